// The real program on a virtual X display, driven with real X input as a person would: the panel
// opened from the status item, the language menu and the settings-file dialog opened from the
// Setting tab, and the whole screen grabbed to check that every pop-up has the panel's dark look.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"

namespace nv {
namespace {

using namespace std::chrono_literals;

// The mean lightness (0-255) of the pixels of r in the picture.
double meanLightness(const QImage& img, const test::ScreenRect& r) {
  double sum = 0;
  long n = 0;
  for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, img.height()); y += 2)
    for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, img.width()); x += 2) {
      sum += QColor(img.pixel(x, y)).lightness();
      ++n;
    }
  return n ? sum / n : 255;
}

TEST(XvfbProgram, PanelMenusAndDialogsOpenedByRealClicksAreAllDark) {
  test::TempHome home;
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  const auto shots = test::binaryDir() / "screenshots";

  ASSERT_TRUE(x.openPanel()) << "a real click on the status item opens the panel";
  auto panel = x.waitForEntry("window", "Nimbrevaxon");
  ASSERT_TRUE(panel);
  ASSERT_TRUE(x.clickEntry("tab", "5", [&] { return x.hasEntry("widget", "languageMenu"); }))
      << "the Setting tab is shown";

  // The language menu: a pop-up window of its own.
  ASSERT_TRUE(x.clickEntry("widget", "languageMenu", [&] { return x.windowOfClass("QMenu").has_value(); }));
  auto menu = x.waitForWindowOfClass("QMenu");
  ASSERT_TRUE(menu) << "the language menu opened";
  auto png = x.grabScreen(shots / "xvfb-language-menu.png", {*panel, *menu});
  ASSERT_TRUE(png);
  QImage screen(QString::fromStdString(png->string()));
  ASSERT_FALSE(screen.isNull());
  EXPECT_EQ(screen.width(), x.width());
  EXPECT_LT(meanLightness(screen, menu->frame), 90) << "the menu is dark like the panel";
  EXPECT_LT(meanLightness(screen, panel->frame), 90) << "the panel is dark";
  ASSERT_TRUE(x.key("Escape"));
  ASSERT_TRUE(x.waitForNoWindowOfClass("QMenu"));

  // The settings-file dialog.
  ASSERT_TRUE(x.clickEntry("widget", "Button load settings from file",
                           [&] { return x.windowOfClass("QFileDialog").has_value(); }));
  auto dialog = x.waitForWindowOfClass("QFileDialog");
  ASSERT_TRUE(dialog) << "the file dialog opened";
  png = x.grabScreen(shots / "xvfb-file-dialog.png", {*dialog});
  ASSERT_TRUE(png);
  screen.load(QString::fromStdString(png->string()));
  EXPECT_LT(meanLightness(screen, dialog->frame), 90) << "the dialog is dark like the panel";
  ASSERT_TRUE(x.key("Escape"));
  ASSERT_TRUE(x.waitForNoWindowOfClass("QFileDialog"));

  EXPECT_EQ(x.quitProgram(), 0);
}

// A settings file named on the command line builds the windows before the main loop runs (the
// import may have to ask something): the loop still goes on under the windows' event loop, so
// the status item answers a real click and the panel opens, on the tab the file chose.
TEST(XvfbProgram, ASettingsFileOnTheCommandLineLeavesTheWindowsAnswering) {
  test::TempHome home;
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home, {(test::fixturesDir() / "settings_8700.plist").string()}))
      << "the menu bar and its status item are shown";
  ASSERT_TRUE(x.openPanel()) << "a real click on the status item opens the panel";
  EXPECT_TRUE(x.waitForEntry("widget", "addGeneralKeyRow").has_value()) << "the file's tab (Keys) is shown";
  ASSERT_TRUE(x.clickEntry("tab", "5", [&] { return x.hasEntry("widget", "languageMenu"); }))
      << "the panel answers: the Setting tab is shown";
  EXPECT_EQ(x.quitProgram(), 0);
}

// A person whose pointer already rests where the status item appears clicks without moving: X
// sends the item no enter or motion before the press, and that first click opens the panel; a
// second one, still without motion, closes it. (The display keeps its pointer between clients:
// a server that resets when its last client leaves would put it back in the middle of the screen
// before the program connects, and the click would land on the root window.)
TEST(XvfbProgram, AClickWithoutMotionOnTheItemThePointerRestedOnFromTheStartOpensThePanel) {
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  const std::map<std::string, std::string> env{{"DISPLAY", x.display()}};
  // Where the item appears, from a first run; the pointer goes there while no program runs.
  std::optional<test::ScreenRect> item;
  {
    test::TempHome first;
    ASSERT_TRUE(x.startProgram(first));
    item = x.statusItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(x.quitProgram(), 0);
  }
  const int px = item->centerX(), py = item->centerY();
  ASSERT_TRUE(x.moveTo(px, py));

  test::TempHome home;
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.waitForRest());
  auto again = x.statusItem();
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->contains(px, py)) << "the item appears where it did";
  auto bar = x.waitForEntry("window", "Menu bar");
  ASSERT_TRUE(bar);
  auto where = test::capture({"xdotool", "getmouselocation", "--shell"}, env);
  ASSERT_TRUE(where);
  EXPECT_NE(where->find("X=" + std::to_string(px) + "\nY=" + std::to_string(py) + "\n"), std::string::npos)
      << "the pointer has not moved: " << *where;
  EXPECT_NE(where->find("WINDOW=" + std::to_string(bar->window) + "\n"), std::string::npos)
      << "X finds the menu bar under the pointer: " << *where;

  ASSERT_TRUE(test::capture({"xdotool", "click", "1"}, env));  // one click, no retry
  ASSERT_TRUE(x.settle());
  EXPECT_TRUE(x.waitForEntry("window", "Nimbrevaxon", 10s)) << "the first click opened the panel";
  ASSERT_TRUE(x.pointerAt(px, py));
  ASSERT_TRUE(test::capture({"xdotool", "click", "1"}, env));
  ASSERT_TRUE(x.settle());
  EXPECT_TRUE(x.waitForNoEntry("window", "Nimbrevaxon", 10s)) << "the second click closed it";
  EXPECT_EQ(x.quitProgram(), 0);
}

// Whether the process was started for home: the program's copies get their platform home in their
// environment, and a relaunch's forks and the copy it starts inherit it. (Copies of other tests,
// run beside this one from the same build, have homes of their own.)
bool ofHome(pid_t pid, const std::filesystem::path& home) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string wanted = "NIMBREVAXON_HOME=" + home.string();
  for (std::string entry; std::getline(in, entry, '\0');)
    if (entry == wanted) return true;
  return false;
}

bool runsTheProgram(pid_t pid) {
  std::error_code ec;
  static const auto program = std::filesystem::canonical(test::binaryDir() / "bin/nimbrevaxon", ec);
  std::error_code link;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", link) == program;
}

// The processes running the program for home other than except: a copy a relaunch forked, before
// and after it started the program again.
std::vector<pid_t> otherCopies(pid_t except, const std::filesystem::path& home) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid != except && runsTheProgram(pid) && !test::processEnded(pid) && ofHome(pid, home)) out.push_back(pid);
  }
  return out;
}

// The process that made an X window, as its toolkit sets it on the window.
pid_t windowOwner(const test::XvfbSession& x, unsigned long window) {
  auto out = test::capture({"xprop", "-id", std::to_string(window), "_NET_WM_PID"}, {{"DISPLAY", x.display()}});
  const auto at = out ? out->find(" = ") : std::string::npos;
  return at == std::string::npos ? -1 : static_cast<pid_t>(std::atol(out->c_str() + at + 3));
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  const auto part = path.string() + ".part";
  std::ofstream(part, std::ios::trunc) << text;
  std::filesystem::rename(part, path);
}

// Whether the process's main thread (where a relaunch runs) has a child now that runs the program
// for home, as the relaunch's fork does until it has started the new copy.
bool hasCopyForked(pid_t pid, const std::filesystem::path& home) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child = 0; in >> child;)
    if (runsTheProgram(child) && ofHome(child, home)) return true;
  return false;
}

// The pids registered under run/instances.
std::vector<pid_t> registeredCopies(const test::TempHome& home) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(home.path() / "run/instances", ec)) {
    const auto p = entry.path();
    if (p.extension() == ".plist" && p.stem().string().find_first_not_of("0123456789") == std::string::npos)
      out.push_back(static_cast<pid_t>(std::stol(p.stem().string())));
  }
  return out;
}

// "Restart" after choosing another language: the copy that clicked quits and a new one starts
// 0.3 s later and takes over, once with the old copy quitting at its own pace and once with the
// old copy held (stopped) until the new one is up, as a loaded machine may leave it (the new copy
// then says on standard error that it goes on without waiting longer). The new copy inherits the
// old one's standard error, a pipe here whose reader stops reading as the old copy quits: what it
// writes there must not end it. Either way the person ends with one running program, the new
// one, which answers.
TEST(XvfbProgram, RestartInAnotherLanguageEndsWithOneRunningCopy) {
  for (bool oldCopySlow : {false, true}) {
    SCOPED_TRACE(oldCopySlow ? "the old copy slow to quit" : "the old copy quitting at its pace");
    test::TempHome home;
    test::XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.error();
    const auto pipe = home.path() / "stderr.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // A session's runtime folder, as a desktop gives one: the toolkit then starts without a word.
    const auto runtime = home.path() / "xdg-runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_TRUE(x.startProgram(home, {}, {{"XDG_RUNTIME_DIR", runtime.string()}}, pipe.string()));
    const pid_t old = x.pid();
    ASSERT_EQ(windowOwner(x, x.entry("widget", "statusItem")->window), old) << "a window's owner is known";
    ASSERT_TRUE(x.openPanel());
    ASSERT_TRUE(x.clickEntry("tab", "5", [&] { return x.hasEntry("widget", "languageMenu"); }));
    ASSERT_TRUE(x.clickEntry("widget", "languageMenu", [&] { return x.windowOfClass("QMenu").has_value(); }));
    ASSERT_TRUE(x.clickEntry("menuItem", "Deutsch", [&] { return !x.windowOfClass("QMenu").has_value(); }));
    // The copy that takes the click quits, so it is not settled after; a click is repeated only
    // when it was lost (nothing forked while the copy went on), as one that lands while the
    // closing menu still holds the pointer is. The panel is laid out again in the new language:
    // the button is looked up once the copy has settled, before each click, not where it was.
    bool forked = false;
    for (int attempt = 0; attempt < 3 && !forked; ++attempt) {
      ASSERT_TRUE(x.settle()) << "the old copy answers before the click";
      const auto restart = x.waitForEntry("widget", "Button restart");
      ASSERT_TRUE(restart);
      ASSERT_TRUE(x.moveTo(restart->frame.centerX(), restart->frame.centerY()));
      const pid_t click = test::spawn({"/usr/bin/xdotool", "click", "1"}, {{"DISPLAY", x.display()}});
      ASSERT_GT(click, 0);
      if (oldCopySlow) {
        // Held the moment it forks, before it begins to quit (its first child lives a few
        // milliseconds: looked for without a pause, from before the click; the new copy, which
        // stays, now and then in case this thread was not running then). A child that only
        // looked like the fork (a program it starts is the program until it replaced itself)
        // leaves no copy behind: the old copy then goes on.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (long n = 1; !forked && std::chrono::steady_clock::now() < deadline; ++n) {
          if (!hasCopyForked(old, home.path()) && (n % 2000 != 0 || otherCopies(old, home.path()).empty())) continue;
          ::kill(old, SIGSTOP);
          forked = test::waitFor([&] { return !otherCopies(old, home.path()).empty(); }, 10s);
          if (!forked) ::kill(old, SIGCONT);
        }
      } else {
        forked = test::waitFor([&] { return !otherCopies(old, home.path()).empty(); }, 10s);
      }
      ASSERT_TRUE(test::waitExit(click, 30s).has_value());
    }
    ASSERT_TRUE(forked) << "the new copy was forked";
    ::close(reader);
    pid_t fresh = -1;
    ASSERT_TRUE(test::waitFor(
        [&] {
          for (pid_t p : registeredCopies(home))
            if (p != old) fresh = p;
          return fresh > 0;
        },
        60s))
        << "the new copy registered";
    // The new copy's status item: in a window of the new copy's.
    auto newItemShown = [&] {
      auto item = x.entry("widget", "statusItem");
      return item && windowOwner(x, item->window) == fresh;
    };
    const bool shown = test::waitFor([&] { return newItemShown() || test::processEnded(fresh); }, 60s);
    if (oldCopySlow) ::kill(old, SIGCONT);
    EXPECT_TRUE(shown && newItemShown()) << "the new copy's status item came";
    EXPECT_EQ(x.quitProgram(), 0) << "the old copy quit by its quit path";
    ASSERT_FALSE(test::processEnded(fresh)) << "the new copy still runs after the old one ended";
    EXPECT_EQ(registeredCopies(home), std::vector<pid_t>{fresh}) << "one copy, the new one, is registered";
    // The old copy may have written the ui map last, on its way out: the new one writes it again
    // once asked (as the session's settle asks the copy it started).
    writeFile(home.path() / "run/ui-map-sync", "after the old copy\n");
    EXPECT_TRUE(test::waitFor(
        [&] {
          const auto map = x.uiMap();
          return !map.empty() && map.front().kind == "sync" && map.front().name == "after the old copy";
        },
        60s));
    EXPECT_TRUE(test::waitFor(newItemShown, 60s));
    // It answers a real click on its status item: its panel opens. (The session drives the copy
    // it started, which is gone: the click is sent as it is.)
    const auto item = x.statusItem();
    ASSERT_TRUE(item);
    bool panel = false;
    for (int attempt = 0; attempt < 3 && !panel; ++attempt) {
      test::capture({"xdotool", "mousemove", "--sync", std::to_string(item->centerX()), std::to_string(item->centerY()),
                     "click", "1"},
                    {{"DISPLAY", x.display()}});
      panel = test::waitFor(
          [&] {
            auto window = x.entry("window", "Nimbrevaxon");
            return window && windowOwner(x, window->window) == fresh;
          },
          10s);
    }
    EXPECT_TRUE(panel) << "the new copy's panel opens";
    ::kill(fresh, SIGTERM);
    EXPECT_TRUE(test::waitFor([&] { return test::processEnded(fresh); }, 30s)) << "the new copy quit";
  }
}

}  // namespace
}  // namespace nv
