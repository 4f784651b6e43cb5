#pragma once
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/runloop/manual_loop.h"

namespace nv::test {

// A fresh platform home for one test, removed afterwards. Sets $NIMBREVAXON_HOME too, so that
// processes the test starts share it.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The usual fixture: its own home, and the manual loop with its virtual clock.
class HomeTest : public ::testing::Test {
 protected:
  TempHome home_;
  platform::ScopedManualLoop loop_;
  platform::ManualLoop& loop() { return loop_.loop(); }
  // Runs the work due now one item at a time until the program ends its main loop, where the
  // real loop stops running anything; false when the work ran out first.
  bool runUntilQuit() {
    for (int i = 0; i < 100000 && !loop().quitRequested() && loop().workDue(); ++i) loop().runOnce(loop().now());
    return loop().quitRequested();
  }
  // Runs the work handed off the main loop and what it hands back to the loop (due now), until
  // neither has any: a background save's encoding, then its write.
  void drainBackground() {
    for (int i = 0; i < 100; ++i)
      if (loop_.queue().drain() + loop().runUntilIdle() == 0) return;
  }
};

// tests/fixtures, and the build tree (for executables and pictures).
std::filesystem::path fixturesDir();
std::filesystem::path binaryDir();

}  // namespace nv::test
