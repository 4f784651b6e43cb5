#pragma once
// Driving the real program from outside, as a person would, on a virtual X display.
//
// How a whole-program check uses it (tests/app/xvfb_program_test.cpp is an example):
//   test::TempHome home;                       // write machine.plist / Preferences first if needed
//   test::XvfbSession x;                       // Xvfb on a free display, 1440 x 900
//   if (!x.ok()) GTEST_SKIP() << x.error();    // Xvfb, xdotool or ImageMagick missing
//   ASSERT_TRUE(x.startProgram(home));         // nimbrevaxon with Qt's xcb platform, waits for its menu bar
//   ASSERT_TRUE(x.openPanel());                // a real click on the status item; waits for the panel
//   auto tab = x.waitForEntry("tab", "2");     // frames from run/ui-map.jsonl (screen pixels)
//   x.click(tab->centerX(), tab->centerY());   // real X pointer motion, press and release
//   auto row = x.waitForEntry("widget", "Setting tab hide icon");
//   auto png = x.grabScreen(dir / "shot.png"); // the whole screen, menus and dialogs included
//   x.quitProgram();                           // SIGTERM, the program's own quit path; 0 when clean
// Input scripts (machine.plist) and the run records (run/session.jsonl) work as in other
// process tests. Every wait has a timeout; nothing sleeps for a fixed time.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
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

// One line of run/ui-map.jsonl: kind "window" (name = title), "widget" (name = object name) or
// "tab" (name = index), with its class and frame.
struct UiEntry {
  std::string kind, name, className;
  ScreenRect frame;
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

  // Starts build/src/app/nimbrevaxon in home (fresh platform home, Qt's xcb platform, the ui map
  // on) and waits until its quit path is ready and its menu bar is on screen.
  bool startProgram(const TempHome& home, std::vector<std::string> args = {},
                    const std::map<std::string, std::string>& env = {});
  pid_t pid() const { return program_; }
  // SIGTERM and wait: the exit status (128 + signal when killed), -1 after a timeout.
  int quitProgram();

  // The ui map of the running program.
  std::vector<UiEntry> uiMap() const;
  std::optional<UiEntry> waitForEntry(const std::string& kind, const std::string& name,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool waitForNoEntry(const std::string& kind, const std::string& name,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The status item: the right end of the program's menu bar. openPanel clicks it and waits for
  // the panel ("Nimbrevaxon") to be mapped.
  std::optional<ScreenRect> statusItem() const;
  bool openPanel();

  // Real X input through xdotool.
  bool moveTo(int x, int y);
  bool click(int x, int y, int button = 1);
  bool key(const std::string& keysym);  // "Escape", "Return"
  // The whole screen as a PNG (ImageMagick's import); nullopt when it failed.
  std::optional<std::filesystem::path> grabScreen(const std::filesystem::path& png);

 private:
  std::map<std::string, std::string> xenv() const { return {{"DISPLAY", display_}}; }
  int width_, height_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
  std::string display_;
  std::string error_;
  std::filesystem::path home_;
};

}  // namespace nv::test
