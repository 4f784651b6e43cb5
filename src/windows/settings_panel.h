#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/events/geometry.h"
#include "ui/ui_state.h"

namespace nv::platform::qt {
class StatusItem;
}

namespace nv::app {

// The settings panel: borderless, floating, able to take the keyboard. Its layer has rounded
// corners (radius 20) that clip the content.
class QVPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kCornerRadius = 20;

  QVPanel();
  // The content view (owned); null when there is none.
  QWidget* contentView() const { return content_; }
  // Replaces the content view (the previous one is destroyed); null removes it. The panel takes
  // the content's size.
  void setContentView(QWidget* view);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* content_ = nullptr;
};

// The panel's root view: the tab host, 380 points wide, in the dark appearance with the light
// window font of size 13 as default. It reports the system's own appearance to
// UIState.systemTheme when first shown and whenever that appearance changes, while everything
// inside is drawn dark.
class MyView : public QWidget {
  Q_OBJECT

 public:
  explicit MyView(QWidget* tabHost);
  ~MyView() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void reportSystemTheme(bool always);
  std::optional<ui::ColorScheme> reported_;
  std::uint64_t themeToken_ = 0;
};

// The desktop's colour scheme (not the program's own dark one; see ui/appearance.h).
ui::ColorScheme systemColorScheme();

// Makes the tab host of the settings window; the panel calls it at every show. Until the tab
// host is installed the panel shows an empty content view.
using SettingsContentFactory = std::function<QWidget*()>;
void setSettingsContentFactory(SettingsContentFactory factory);
QWidget* makeSettingsContent();
bool settingsContentInstalled();

class MainWinManager {
 public:
  // The program's panel manager, built on first use (needs the QApplication); lives for the run.
  static MainWinManager& shared();

  MainWinManager();
  ~MainWinManager();
  MainWinManager(const MainWinManager&) = delete;
  MainWinManager& operator=(const MainWinManager&) = delete;

  QVPanel& win() { return *win_; }
  bool showing() const { return showing_; }

  // Builds the content (whose selected tab starts its monitor once on screen), places the panel under the status
  // item's button, activates the program and brings the panel to the front as the key window.
  void showSettingsPanel(const platform::qt::StatusItem& button);
  void showSettingsPanel(const platform::events::Rect& buttonWindowFrame);
  // The same for a click on the status item, over several turns of the main loop so that input is
  // served in between: the tab host is built now; then, a turn each, the order of the tabs'
  // application strips, the selected tab's view, the panel's window, its picture drawn off screen
  // a band a turn, the panel placed and shown, and drawn.
  // It counts as showing from now on; closed before that turn, it is never shown.
  void openSettingsPanel(const platform::qt::StatusItem& button);

  // Orders the panel out, stops the monitors, drops the content 0.1 s later (unless the panel
  // was shown again meanwhile) and saves the settings 0.3 s later.
  void hideSettingsPanel();

 private:
  void buildContent(const platform::events::Rect& buttonWindowFrame);
  void present(const platform::events::Rect& buttonWindowFrame);
  // Runs the steps on the next turns, one a turn, while the opening that posted them lasts; a
  // step that returns false runs again on the next turn before the following one.
  void inTurns(std::vector<std::function<bool()>> steps);
  void stepFrom(std::shared_ptr<std::vector<std::function<bool()>>> steps, std::size_t i, std::uint64_t shows);
  // Draws the panel's band from top down (100 points) into a picture that is thrown away; returns
  // where the next band begins.
  int drawBandOffScreen(int top);
  std::unique_ptr<QVPanel> win_;
  bool showing_ = false;
  std::uint64_t shows_ = 0;  // counts shows, so a late release spares a newer view
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace nv::app
