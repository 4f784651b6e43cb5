#pragma once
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
#include "windows/apps/apps_rows.h"
#include "windows/framework/store_binding.h"

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

// The Apps tab: the three add buttons over the exceptions list, one row per exception; the
// pickers of installed and running applications; and each row's button, scroll and key popovers.
// The popovers are popup windows anchored to the row; their content is the Buttons, Scroll or
// Keys tab's own view, embedded, over the entry UIApp.id names (the row sets it to the popover's
// application as the popover opens, and nothing else changes it while the popup holds the input).

namespace nv::ui::apps {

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
  // Opens a picker as its button does (it shows on the next turn of the loop); the picker open
  // now, or on its way, if any.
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
