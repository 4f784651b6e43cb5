#pragma once
#include <QColor>
#include <QWidget>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "base/observable.h"
#include "ui/animation.h"

// The on-screen notification: a symbol in a small dark rounded square low in the middle of the
// screen, shown for half a second when the microphone is muted or unmuted and caps lock goes on
// or off. Callers decide whether to show it.
//
// Machine description (read once, the first time a notification is shown):
//   "MainScreenPotentialEDR"  real, the main screen's maximum potential extended-dynamic-range
//                             colour component value; default 1.0 (an ordinary screen). Above
//                             1 the notification is drawn brighter and its backdrop darker.

namespace nv::app {

// Shared by every notification window: their symbols fade in and out together.
class NotificationState {
 public:
  Published<bool> isVisible{false};
};

// The symbol view. From system 12 on it draws the symbol (80 x 80, padding 10) on black at
// notificationBackgroundOpacity, clipped to a rounded square of radius 20, at an opacity that
// follows state.isVisible with a 0.1-second ease-in fade; on system 11 it draws nothing.
class NotifView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSide = 100;

  NotifView(NotificationState& state, std::string symbol, double headroom, bool drawsSymbol);
  ~NotifView() override;

  const std::string& symbol() const { return s_; }
  double opacity() const { return opacity_.value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NotificationState& state_;
  std::string s_;
  double headroom_;
  bool drawsSymbol_;
  ui::AnimatedValue opacity_;
  std::uint64_t observer_ = 0;
};

// The palette of a notification symbol: red and white for a slashed symbol, white otherwise.
std::vector<QColor> notificationPalette(const std::string& symbol);

// The main screen's headroom, read once on first use (0 without a main screen).
double edrHeadroom();

class NotifWinManager {
 public:
  // The program's manager, built on first use (needs the QApplication); lives for the run.
  static NotifWinManager& shared();

  NotifWinManager();
  ~NotifWinManager();
  NotifWinManager(const NotifWinManager&) = delete;
  NotifWinManager& operator=(const NotifWinManager&) = delete;

  NotificationState& state() { return state_; }

  // Opens a window for the symbol s: it fades in on the next turn of the main loop, fades out
  // (with every other notification) 0.5 s after the call, and closes when that fade is done
  // (system 14 and later) or 1.0 s after the call (before).
  void showNotification(const std::string& s);

  // The open windows, oldest first.
  std::vector<QWidget*> windows() const;

 private:
  void close(std::uint64_t id);

  NotificationState state_;
  struct Window {
    std::uint64_t id;
    std::unique_ptr<QWidget> widget;
  };
  std::list<Window> windows_;
  std::uint64_t nextId_ = 1;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace nv::app
