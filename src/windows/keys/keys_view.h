#pragma once
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/bindings.h"
#include "windows/framework/controls.h"

#include <QMenu>
class QScrollArea;
class QVBoxLayout;

// The Keys tab: the application strip, the exception header, the general key rows, the Logitech
// keyboard cards and the modifier-substitution blocks. Every part reads the stores when drawn;
// the content is laid out again only when the set of rows, cards or blocks changes, so a row
// being edited keeps its fields (and their focus) across store changes.
namespace nv::ui::keys {

class KeysContent;

// The outlined box of a key menu: a press selects its half; once selected, a press opens its menu.
class KeyBox : public QWidget {
  Q_OBJECT

 public:
  struct Setup {
    int width = 111;
    std::function<std::pair<QString, QColor>()> label;
    std::function<QColor()> outline;
    std::function<bool()> active;
    std::function<void()> select;
    std::function<QMenu*()> menu;
  };
  KeyBox(Setup setup, QWidget* parent);
  QString text() const;
  QColor textColor() const;
  bool active() const;
  // The menu the last press opened.
  QMenu* lastMenu() const { return menu_; }
  // A press as a person makes it: selects, or opens the menu once selected.
  void press();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  Setup setup_;
  QPointer<QMenu> menu_;
};

// One general key row: key box, arrow, action box, delete button, and the "Url" editor below.
class GeneralKeyRowWidget : public QWidget {
  Q_OBJECT

 public:
  GeneralKeyRowWidget(std::string appid, std::uint64_t key, std::uint64_t mod, int color, bool delEn,
                      QWidget* parent = nullptr);
  ~GeneralKeyRowWidget() override;
  std::uint64_t key() const { return key_; }
  std::uint64_t mod() const { return mod_; }
  const std::string& appid() const { return appid_; }
  KeyBox* keyBox() const { return keyBox_; }
  KeyBox* actionBox() const { return actionBox_; }
  ConfirmDelButton* deleteButton() const { return del_; }
  QWidget* editor() const { return editor_; }
  // The menus as last built (for the tests and the Apps tab's key popover).
  QMenu* buildTriggerMenu();
  QMenu* buildActionMenu();
  void selectKeyRow(bool src);
  void deleteKeyRow();
  void refresh();

 private:
  void editBinding(const std::function<void(settings::BindAction&)>& change);
  void closeEditor();
  std::string appid_;
  std::uint64_t key_, mod_;
  int color_;
  bool delEn_;
  KeyBox* keyBox_ = nullptr;
  KeyBox* actionBox_ = nullptr;
  ConfirmDelButton* del_ = nullptr;
  QWidget* editor_ = nullptr;
  std::optional<settings::BindAction> urlOldBinding_;
};

class KeysView : public QWidget {
  Q_OBJECT

 public:
  // Embedded (the Apps tab's key popover): the entry UIApp.id names, without the strip, the
  // header and the rows' section title (with its help and add button); the popover draws its own
  // header, whose add button is the only one.
  explicit KeysView(QWidget* parent = nullptr, bool embedded = false);
  ~KeysView() override;

  bool embedded() const { return embedded_; }
  HScrollBar* strip() const { return strip_; }
  QWidget* header() const { return header_; }
  QWidget* overlay() const;
  QWidget* addGeneralButton() const;
  std::vector<GeneralKeyRowWidget*> generalRows() const;
  std::vector<QWidget*> cards() const;
  ToggleCombo* substitutionSwitch() const;
  std::vector<QWidget*> substitutionBlocks() const;
  QScrollArea* scrollArea() const { return scroll_; }

  // The strip's choice: clears the highlights, starts a fresh key monitor state, then switches.
  void selectKeysTabEntry(const std::string& id);
  // A press in the scroll area.
  void clearKeyHighlights();
  // Lays the content out again now when its shape changed, else redraws it.
  void rebuildNow();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleRebuild();
  void buildHeader();
  void observeAll();
  void fitScrollArea();
  QVBoxLayout* outer_ = nullptr;
  HScrollBar* strip_ = nullptr;
  QWidget* header_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  KeysContent* content_ = nullptr;
  std::string shape_;
  bool pending_ = false;
  bool shown_ = false;
  bool quitting_ = false;
  bool embedded_ = false;
  std::vector<std::function<void()>> unobserve_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

QWidget* makeKeysView();

}  // namespace nv::ui::keys
