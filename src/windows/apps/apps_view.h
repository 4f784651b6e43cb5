#pragma once
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/apps/app_lists.h"
#include "ui/apps/apps_model.h"
#include "windows/apps/app_picker.h"
#include "windows/framework/store_binding.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The Apps tab: the three add buttons over the exceptions list, one row per exception; the
// pickers of installed and running applications; and each row's button, scroll and key popovers.
// The popovers are popup windows anchored to the row; their content is the Buttons, Scroll or
// Keys tab's own view, embedded, over the entry UIApp.id names (the row sets it to the popover's
// application as the popover opens, and nothing else changes it while the popup holds the input).

namespace nv::ui {
class ConfirmDelButton;
}

namespace nv::ui::apps {

// A row's popover: the application's header and the embedded tab view.
class AppPopover : public QFrame {
  Q_OBJECT

 public:
  AppPopover(Popover kind, std::string appid, QWidget* parent = nullptr);
  ~AppPopover() override;
  Popover kind() const { return kind_; }
  const std::string& appid() const { return appid_; }
  QWidget* header() const { return header_; }
  QWidget* content() const { return content_; }
  // Places the popup to the right of the anchor point, its middle at the point's height; where
  // the screen has no room for it there, to the left of the point, and always on the screen.
  void showAt(QWidget* anchor);

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void refreshHeader();
  Popover kind_;
  std::string appid_;
  QWidget* header_ = nullptr;
  QWidget* content_ = nullptr;
  bool closed_ = false;
  // The control the popover opened from: repainted when it closes, since the popup took the
  // pointer's leave from it.
  QPointer<QWidget> anchor_;
  Subscriptions subs_;
};

// One exception: enable box, name area (button popover), scroll and key buttons, delete.
class AppItemCombo : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 34;

  explicit AppItemCombo(std::string appid, QWidget* parent = nullptr);
  const std::string& appid() const { return appid_; }
  QWidget* enableBox() const { return enable_; }
  QWidget* nameArea() const { return nameArea_; }
  QWidget* scrollButton() const { return scrollButton_; }
  QWidget* keyButton() const { return keyButton_; }
  ConfirmDelButton* deleteButton() const { return delete_; }
  QString name() const;
  bool rowEnabled() const;
  // Opens the popover as a press on its control does (nothing while it is open).
  AppPopover* open(Popover kind);
  AppPopover* popover(Popover kind) const;
  void refresh();

 private:
  std::string appid_;
  QWidget* enable_ = nullptr;
  QWidget* nameArea_ = nullptr;
  QWidget* icon_ = nullptr;
  QLabel* name_ = nullptr;
  QWidget* scrollButton_ = nullptr;
  QWidget* keyButton_ = nullptr;
  ConfirmDelButton* delete_ = nullptr;
  QPointer<AppPopover> popovers_[3];
};

// The open panel of the add-manually button: one bundle (a folder), modal; nothing when cancelled.
std::optional<std::filesystem::path> chooseBundleWithPanel();

class AppsView : public QWidget {
  Q_OBJECT

 public:
  explicit AppsView(QWidget* parent = nullptr);
  ~AppsView() override;
  QAbstractButton* installedButton() const { return installed_; }
  QAbstractButton* runningButton() const { return running_; }
  QAbstractButton* manualButton() const { return manual_; }
  // The rows made now, in order: those on screen and a few beside them (a row is made as it
  // scrolls into view, so that a thousand exceptions cost what a screenful does).
  const std::vector<AppItemCombo*>& rows() const { return rows_; }
  AppItemCombo* row(const std::string& appid) const;
  // The exceptions listed, in order (made into rows or not).
  const std::vector<std::string>& listedKeys() const { return shownKeys_; }
  // Scrolls the list so that the exception's row is made and on screen; false when not listed.
  bool scrollToRow(const std::string& appid);
  // Opens a picker as its button does; the picker open now, if any.
  AppPicker* openPicker(bool running);
  AppPicker* picker() const { return picker_; }
  void rebuildNow();
  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleRebuild();
  // Makes the rows of the exceptions in view (and a few more), drops the others.
  void placeRows(bool keysChanged);
  QAbstractButton* installed_ = nullptr;
  QAbstractButton* running_ = nullptr;
  QAbstractButton* manual_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  std::vector<AppItemCombo*> rows_;
  std::vector<std::string> shownKeys_;
  QWidget* topPad_ = nullptr;     // stands for the rows above those made
  QWidget* bottomPad_ = nullptr;  // and below
  int first_ = 0, last_ = 0;      // the indices of the rows made, [first_, last_)
  QPointer<AppPicker> picker_;
  bool pending_ = false;
  Subscriptions subs_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace nv::ui::apps
