/*
 * Checks that localized lookups on four reader threads, made while the main thread switches the
 * language 200 times between two tables written into a temporary Resources directory, always
 * return one table's text or the other, and that a missing key returns itself. The override and
 * language are reset at the end so later tests see the defaults.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/bundle/localization.h"
#include "support/temp_home.h"

namespace nv::platform::bundle {
namespace {

TEST(LocalizationThreads, LookupsWhileTheLanguageChangesSeeOneTableOrTheOther) {
  test::TempHome home;
  const auto res = home.path() / "Resources";
  for (const auto& [code, text] : {std::pair{"en", "Quit"}, std::pair{"de", "Beenden"}}) {
    std::filesystem::create_directories(res / (std::string(code) + ".lproj"));
    std::ofstream(res / (std::string(code) + ".lproj") / "Localizable.strings")
        << "\"Button quit\" = \"" << text << "\";\n";
  }
  setResourcesOverride(res);

  std::atomic<bool> wrong{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const auto s = localized("Button quit");
        // Any other text means a lookup read a table that was only partly replaced.
        if (s != "Quit" && s != "Beenden") wrong = true;
        if (localized("Missing") != "Missing") wrong = true;
      }
    });
  }
  for (int i = 0; i < 200; ++i) setLanguage(i % 2 ? "de" : "en");
  for (auto& r : readers) r.join();

  EXPECT_FALSE(wrong);
  setResourcesOverride(std::nullopt);
  setLanguage("");
}

}  // namespace
}  // namespace nv::platform::bundle
