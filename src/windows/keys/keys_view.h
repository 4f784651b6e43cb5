#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "windows/framework/controls.h"
#include "windows/framework/store_binding.h"
#include "windows/keys/key_box.h"
#include "windows/keys/key_rows_view.h"

class QScrollArea;
class QVBoxLayout;

// The Keys tab: the application strip, the exception header, the general key rows, the Logitech
// keyboard cards and the modifier-substitution blocks. Every part reads the stores when drawn;
// the content is laid out again only when the set of rows, cards or blocks changes, so a row
// being edited keeps its fields (and their focus) across store changes.
namespace nv::ui::keys {

class KeysContent;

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
  // The most the whole view may take, in place of the tab view's limit (a popover's room on its
  // screen); 0: the tab view's limit.
  void setHeightLimit(int pixels);

  // The strip's choice: clears the highlights, starts a fresh key monitor state, then switches.
  void selectKeysTabEntry(const std::string& id);
  // A press in the scroll area.
  void clearKeyHighlights();
  // Lays the content out again now when its shape changed, else redraws it.
  void rebuildNow();
  // A "+" of the view's lists was clicked: once the content follows its edit, the selected row
  // (the one it added, or the keyless row it found waiting) is brought whole into sight.
  void revealSelectedRow();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleRebuild();
  void buildHeader();
  void followStores();
  void fitScrollArea();
  // The selected row, general or special, as laid out now (none: nullptr).
  QWidget* selectedRow() const;
  // Scrolls row, with its editor, whole into sight when it is not.
  void reveal(QWidget* row);
  // Reveals the selected row now and again once the panel has followed the new height.
  void revealSelectedNowAndNext();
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
  bool revealAsked_ = false;
  int heightLimit_ = 0;
  Subscriptions subs_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

QWidget* makeKeysView();

}  // namespace nv::ui::keys
