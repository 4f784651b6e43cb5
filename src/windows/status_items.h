#pragma once
#include <QMenu>
#include <memory>

#include "platform/qt/status_bar.h"

namespace nv::app {

class MainWinManager;

// The program's two status items: the main item, which toggles the settings panel with a left
// click and opens its menu ("Button restart", "Button quit") with a right click, and the
// microphone-mute indicator, hidden until the program mutes the microphone.
class StatusItems {
 public:
  StatusItems(platform::qt::StatusBar& bar, MainWinManager& panel);
  ~StatusItems();
  StatusItems(const StatusItems&) = delete;
  StatusItems& operator=(const StatusItems&) = delete;

  // Creates the microphone item (hidden), then the main item (visible unless Options.hideIcon)
  // with the two menu entries.
  void create();

  platform::qt::StatusItem* mainStatusItem() const { return main_; }
  platform::qt::StatusItem* micStatusItem() const { return mic_; }
  // The main item's menu; attached to the item only while a right click opens it.
  QMenu& menu() { return *menu_; }

  // The main item's action: a right click opens the menu; anything else toggles the panel
  // (hiding it also hides the program).
  void statusBarButtonClicked(platform::qt::StatusClick click);
  void restartClick();
  void quitClick();
  // The microphone item's action: from system 15 on, toggles the microphone on the next turn of
  // the main loop; before, nothing.
  void micMute();

  // Makes Options.hideIcon show and hide the main item, and hide the program (with its panel).
  void installOptionHooks();

 private:
  platform::qt::StatusBar& bar_;
  MainWinManager& panel_;
  std::unique_ptr<QMenu> menu_;
  platform::qt::StatusItem* main_ = nullptr;
  platform::qt::StatusItem* mic_ = nullptr;
};

// The program's items on the desktop's status bar, built on first use; lives for the run.
StatusItems& sharedStatusItems();

// Start-up: spaces our menu bar by the status-item preferences, creates both items with the
// menu, and installs the hideIcon hooks. Main thread, once.
void createStatusItems();

// The program's items (null before createStatusItems).
platform::qt::StatusItem* mainStatusItem();
platform::qt::StatusItem* micStatusItem();

}  // namespace nv::app
