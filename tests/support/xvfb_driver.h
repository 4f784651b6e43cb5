#pragma once
// Driving the real program from outside, as a person would, on a virtual X display.
//
// How a whole-program check uses it (tests/app/xvfb_program_test.cpp is an example):
//   test::TempHome home;                       // write machine.plist / Preferences first if needed
//   test::XvfbSession x;                       // Xvfb on a free display, 1440 x 900
//   if (!x.ok()) GTEST_SKIP() << x.error();    // Xvfb, xdotool, xwininfo or ImageMagick missing
//   ASSERT_TRUE(x.startProgram(home));         // nimbrevaxon with Qt's xcb platform, waits for its menu bar
//   ASSERT_TRUE(x.openPanel());                // a real click on the status item; waits for the panel
//   ASSERT_TRUE(x.clickEntry("tab", "2", [&] { return x.hasEntry("widget", "some row"); }));
//   auto menu = x.waitForWindowOfClass("QMenu");
//   auto png = x.grabScreen(dir / "shot.png", {*menu});  // the whole screen, once the menu is mapped
//   x.quitProgram();                           // SIGTERM, the program's own quit path; 0 when clean
// Input scripts (machine.plist) and the run records (run/session.jsonl) work as in other
// process tests. Every wait has a timeout; nothing sleeps for a fixed time.
//
// Why clicks are not lost: a click waits until the window of the program that the ui map places
// at the point is mapped and is the one X finds under the pointer (so it never lands on the root
// window, an unmapped pop-up or a stale frame), and afterwards settle() waits until the program's
// main loop has come round (it echoes a token the driver writes), so the click has been handled
// when the caller looks for its effect. clickUntil repeats a click whose effect did not show, a
// bounded number of times: that covers a press that landed while a closing pop-up still held the
// pointer grab. Grabs wait for the windows they must show to be viewable and for the program to
// settle, and are checked (size) and repeated when ImageMagick fails.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace nv::test {

// Runs a command (no shell) with extra environment; its standard output, or nullopt when it
// could not run, failed, or outlived timeout.
std::optional<std::string> capture(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                                   std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A rectangle in screen pixels.
struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  int centerX() const { return x + w / 2; }
  int centerY() const { return y + h / 2; }
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// One line of run/ui-map.jsonl: kind "window" (name = title), "widget" (name = object name; a
// switch has value "on" or "off", a slider bar what it shows) or
// "tab" (name = index), "slider" (name = its row's caption, value = what the bar shows, frame =
// the bar), "menuItem" (an entry of an open menu, name = its text) or "keyBox" (a key or action
// box of the Keys tab, name = its text), with its class, frame and the X window of its top-level; or kind "sync" (first line,
// name = the last token the driver wrote).
// Kind "control" is every control a person can act on, whatever its class: value is what one does
// with it ("switch", "slider", "delete", "text", "rowMenu", "check", "help", "leaves", "button"),
// name its object name (else its class) led by the nearest named widget around it, text what it
// shows, class its own C++ class, frame the part of it that takes presses and is on screen (empty
// when scrolled away), scroll the point where the wheel scrolls it into view (the middle of the
// scroller around it; 0, 0 for none), state "on"/"off" for a switch, enabled false when it takes
// no input. A "menuItem" has value "submenu" when it opens one, "disabled"
// when it cannot be chosen; the shown "tab" has value "shown".
struct UiEntry {
  std::string kind, name, className, value, state, text;
  ScreenRect frame;
  unsigned long window = 0;
  bool enabled = true;
  int scrollX = 0, scrollY = 0;
};
std::vector<UiEntry> readUiMap(const std::filesystem::path& home);

class XvfbSession {
 public:
  explicit XvfbSession(int width = 1440, int height = 900);
  ~XvfbSession();  // quits the program if it still runs, then stops Xvfb
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  bool ok() const { return xvfb_ > 0 && error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }  // ":N"
  int width() const { return width_; }
  int height() const { return height_; }

  // Starts build/bin/nimbrevaxon in home (fresh platform home, Qt's xcb platform, the ui map
  // on, XDG_CONFIG_HOME in the home) and waits until its quit path is ready and its menu bar is
  // on screen. Its standard error goes to stderrPath when one is given (a file, or a FIFO the
  // caller reads).
  bool startProgram(const TempHome& home, std::vector<std::string> args = {},
                    const std::map<std::string, std::string>& env = {}, const std::string& stderrPath = {});
  pid_t pid() const { return program_; }
  // The X server's process (a benchmark places it on cores of its own).
  pid_t serverPid() const { return xvfb_; }
  // SIGTERM and wait: the exit status (128 + signal when killed), -1 after a timeout.
  int quitProgram();

  // The ui map of the running program.
  std::vector<UiEntry> uiMap() const;
  // The entry with a frame (the rightmost of several: the main status item is the rightmost).
  std::optional<UiEntry> entry(const std::string& kind, const std::string& name) const;
  bool hasEntry(const std::string& kind, const std::string& name) const { return entry(kind, name).has_value(); }
  std::optional<UiEntry> waitForEntry(const std::string& kind, const std::string& name,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool waitForNoEntry(const std::string& kind, const std::string& name,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // A window of the program of that class (QMenu, QFileDialog, QMessageBox...).
  std::optional<UiEntry> windowOfClass(const std::string& className) const;
  std::optional<UiEntry> waitForWindowOfClass(const std::string& className,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool waitForNoWindowOfClass(const std::string& className,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Waits until start-up's work beside the main loop is over (the ui map's "state" "atRest": the
  // installed applications scanned and their lists in), then settles: the program's memory at
  // rest is measured after this. False after the timeout or when the program ended.
  bool waitForRest(std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // Waits until the program's main loop has come round twice since now: input sent before has
  // been handled, and what it changed is in the ui map.
  bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Whether X reports the window viewable (mapped, and its parents too).
  bool viewable(unsigned long window) const;

  // The status item: the right end of the program's menu bar. openPanel clicks it until the
  // panel ("Nimbrevaxon") is shown.
  std::optional<ScreenRect> statusItem() const;
  bool openPanel();

  // Real X input through xdotool. A click or drag at a point first waits until a window of the
  // program is mapped there and X finds it under the pointer, and settles afterwards; false
  // when that window never came or xdotool failed.
  bool moveTo(int x, int y);
  // Whether the pointer is at (x, y) now. A move there with xdotool's --sync would wait for the
  // pointer to leave where it is, and so wait out xdotool's own time-out (about 15 seconds) when
  // it is already there (a second click on the same control): such a move is left out.
  bool pointerAt(int x, int y) const;
  bool click(int x, int y, int button = 1);
  // Clicks until effect holds, at most attempts times; effect is looked at after each click has
  // settled, for up to effectTimeout.
  bool clickUntil(int x, int y, const std::function<bool()>& effect, int button = 1, int attempts = 3,
                  std::chrono::milliseconds effectTimeout = std::chrono::seconds(5));
  // The same at the centre of an entry of the ui map (waited for).
  bool clickEntry(const std::string& kind, const std::string& name, const std::function<bool()>& effect,
                  int button = 1, int attempts = 3);
  // Press at (x0, y0), move in steps to (x1, y1), release; dragUntil repeats a drag whose effect
  // did not show, as clickUntil does.
  bool drag(int x0, int y0, int x1, int y1, int button = 1);
  bool dragUntil(int x0, int y0, int x1, int y1, const std::function<bool()>& effect, int button = 1,
                 int attempts = 3);
  // A key or chord ("Escape", "Return", "ctrl+shift+k") to the focused window, then settles.
  bool key(const std::string& keysyms);
  // Types text into the focused window, then settles.
  bool type(const std::string& text);
  // Whether the program has ended (crashed, or quit by itself); its exit status then, as
  // quitProgram reports it, in *status.
  bool programEnded(int* status = nullptr);
  // The whole screen as a PNG (ImageMagick's import) once every window in mustShow is viewable
  // and the program has settled; the grab is kept in the session's home (the returned path, read
  // it from there) and copied to png. nullopt when it failed three times.
  std::optional<std::filesystem::path> grabScreen(const std::filesystem::path& png,
                                                  const std::vector<UiEntry>& mustShow = {});

 private:
  std::map<std::string, std::string> xenv() const { return {{"DISPLAY", display_}}; }
  // Moves the pointer to (x, y) and waits until X finds there a window the ui map places there.
  bool pointAtProgramWindow(int x, int y);
  int width_, height_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
  std::string display_;
  std::string error_;
  std::filesystem::path home_;
  int syncCount_ = 0;
  int grabCount_ = 0;
};

}  // namespace nv::test
