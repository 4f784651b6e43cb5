// Faults a person met within minutes in the real panel, each driven with real X input on a
// virtual display: what crashed, what ignored a real click, what went stale, what stopped the
// panel from opening.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/keyed_coder.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/manual_loop.h"
#include "settings/apps.h"
#include "settings/device_options.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"
#include "vocabulary/action_table.h"

namespace nv {
namespace {

using namespace std::chrono_literals;

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

settings::AppMap storedApps() {
  platform::UserDefaults::resetShared();
  settings::Apps stored;
  coding::decodeInto(platform::UserDefaults::standard().value("appitems").data, stored);
  return stored.a.get();
}

// Stores the fresh settings changed by edit, as the program finds them at its start.
void storeSettings(const std::function<void(settings::AppMap&)>& edit) {
  platform::ScopedManualLoop loop;
  settings::resetSharedStores();
  settings::sharedApps().a.modify(edit);
  loop.loop().runUntilIdle();
  ASSERT_TRUE(settings::saveSettingsToDefaults());
}

bool running(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

std::vector<test::UiEntry> entriesOfKind(const test::XvfbSession& x, const std::string& kind) {
  std::vector<test::UiEntry> out;
  for (auto& e : x.uiMap())
    if (e.kind == kind && e.frame.w > 0) out.push_back(e);
  return out;
}

// A Keys tab row: its key box (whose text holds keyText) and the action box on its line.
std::optional<std::pair<test::UiEntry, test::UiEntry>> keyRow(const test::XvfbSession& x, const std::string& keyText) {
  const auto boxes = entriesOfKind(x, "keyBox");
  for (auto& k : boxes)
    if (k.name.find(keyText) != std::string::npos)
      for (auto& a : boxes)
        if (a.frame.y == k.frame.y && a.frame.x > k.frame.x) return std::pair{k, a};
  return std::nullopt;
}

// ---- Keys tab: the "Url" editor of a row left for another entry ----

constexpr std::uint64_t kKeyF1 = 122;
constexpr const char* kExceptionId = "com.example.Foo";

// The global F1 row of kind "Url" opened in its editor, then an exception chosen in the strip:
// the row and its editor go while the editor's fields still commit what they hold. The program
// goes on, and the global binding is stored as it was.
TEST(XvfbFaults, UrlEditorOfAGlobalKeyRowLeftForAnExceptionKeepsTheBindingAndTheProgram) {
  test::TempHome home;
  settings::BindAction docs;
  docs.actionSel = *actions::actionId("Url");
  docs.hotkeyName = "Docs";
  docs.appName = "https://example.com/docs";
  storeSettings([&](settings::AppMap& m) {
    m[""].key[kKeyF1][0] = docs;
    m[kExceptionId] = settings::AnApp{};
  });
  const auto before = storedApps();
  ASSERT_TRUE(before.count("") && before.at("").key.count(kKeyF1));

  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel());
  ASSERT_TRUE(x.clickEntry("tab", "3", [&] { return x.hasEntry("widget", "addGeneralKeyRow"); }))
      << "the Keys tab is shown";
  std::optional<std::pair<test::UiEntry, test::UiEntry>> row;
  ASSERT_TRUE(test::waitFor([&] { return (row = keyRow(x, "F1")).has_value(); }, 20s)) << "the F1 row shows";
  EXPECT_NE(row->second.name.find("Docs"), std::string::npos) << "its action box names the binding: " << row->second.name;
  const auto& action = row->second.frame;
  ASSERT_TRUE(x.clickUntil(action.centerX(), action.centerY(), [&] { return x.hasEntry("widget", "pasteName"); }))
      << "the action box opened the editor";

  ASSERT_TRUE(x.clickEntry("widget", std::string("stripCell_") + kExceptionId,
                           [&] { return !x.hasEntry("widget", "pasteName"); }))
      << "the exception is shown and the global row's editor is gone";
  ASSERT_TRUE(x.settle()) << "the program still runs after the editor's commits";
  ASSERT_TRUE(running(x.pid()));
  ASSERT_EQ(x.quitProgram(), 0);

  const auto after = storedApps();
  ASSERT_TRUE(after.count("") && after.at("").key.count(kKeyF1) && after.at("").key.at(kKeyF1).count(0))
      << "the global F1 binding is still stored";
  const auto& stored = after.at("").key.at(kKeyF1).at(0);
  EXPECT_EQ(stored.actionSel, docs.actionSel);
  EXPECT_EQ(stored.hotkeyName, "Docs");
  EXPECT_EQ(stored.appName, docs.appName);
  EXPECT_TRUE(after.count(kExceptionId));
}

// ---- A display the window server names without a uuid ----

// The menu-bar display then has no size (infinite): the panel still opens, and every tab that
// fits its height to the display shows.
TEST(XvfbFaults, PanelOpensOnADisplayWithoutUuid) {
  test::TempHome home;
  writeFile(home.path() / "machine.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>Displays</key><array>
  <dict><key>id</key><integer>1</integer><key>width</key><real>1440</real><key>height</key><real>900</real></dict>
</array></dict></plist>)");
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  ASSERT_TRUE(x.openPanel()) << "the panel opened";
  struct Tab {
    const char* index;
    const char* kind;  // an entry of the tab's view
    const char* shows;
  };
  for (const Tab& t : {Tab{"0", "slider", "Speed"}, Tab{"3", "widget", "addGeneralKeyRow"},
                       Tab{"4", "widget", "addInstalled"}, Tab{"2", "widget", "buttonView"}}) {
    ASSERT_TRUE(x.clickEntry("tab", t.index, [&] { return x.hasEntry(t.kind, t.shows); }))
        << "tab " << t.index << " is shown";
    const auto panel = x.entry("window", "Nimbrevaxon");
    ASSERT_TRUE(panel);
    EXPECT_GT(panel->frame.h, 100) << "tab " << t.index;
    EXPECT_LE(panel->frame.h, x.height()) << "tab " << t.index << ": the panel fits the screen";
  }
  ASSERT_TRUE(running(x.pid()));
  EXPECT_EQ(x.quitProgram(), 0);
}

}  // namespace
}  // namespace nv
