#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/program.h"

// The program as the engine's tests stand in for it: each call does what the test set in `on`,
// else nothing (answering "" and false).

namespace nv::engine::test {

class FakeProgram final : public Program {
 public:
  struct Calls {
    std::function<void(std::int64_t, bool, std::uint64_t, std::int64_t, const std::string&)> runAction;
    std::function<void(std::size_t)> beginButtonSwipe;
    std::function<void(std::size_t)> updateButtonSwipe;
    std::function<void()> endButtonSwipe;
    std::function<void(const std::string&)> showNotification;
    std::function<void(EngineTap, bool)> switchTap;
    std::function<std::string()> editedAppId;
    std::function<bool()> capslockNotif;
  } on;

  void runAction(std::int64_t id, bool raise, std::uint64_t flags, std::int64_t phase,
                 const std::string& text) override {
    if (on.runAction) on.runAction(id, raise, flags, phase, text);
  }
  void beginButtonSwipe(std::size_t index) override {
    if (on.beginButtonSwipe) on.beginButtonSwipe(index);
  }
  void updateButtonSwipe(std::size_t index) override {
    if (on.updateButtonSwipe) on.updateButtonSwipe(index);
  }
  void endButtonSwipe() override {
    if (on.endButtonSwipe) on.endButtonSwipe();
  }
  void showNotification(const std::string& symbol) override {
    if (on.showNotification) on.showNotification(symbol);
  }
  void switchTap(EngineTap tap, bool enable) override {
    if (on.switchTap) on.switchTap(tap, enable);
  }
  std::string editedAppId() override { return on.editedAppId ? on.editedAppId() : std::string(); }
  bool capslockNotif() override { return on.capslockNotif && on.capslockNotif(); }
};

// The one fake, installed as the engine's program.
inline FakeProgram& fakeProgram() {
  static FakeProgram* fake = new FakeProgram();
  installProgram(fake);
  return *fake;
}
// Nothing set, and installed.
inline void resetFakeProgram() { fakeProgram().on = {}; }

}  // namespace nv::engine::test
