/*
 * Keeps the installed Program pointer and a do-nothing fallback, so program() returns the
 * installed object when one is set and NoProgram otherwise.
 */
#include "engine/program.h"

namespace nv::engine {

namespace {

class NoProgram final : public Program {
 public:
  void runAction(std::int64_t, bool, std::uint64_t, std::int64_t, const std::string&) override {}
  void beginButtonSwipe(std::size_t) override {}
  void updateButtonSwipe(std::size_t) override {}
  void endButtonSwipe() override {}
  void showNotification(const std::string&) override {}
  void switchTap(EngineTap, bool) override {}
  std::string editedAppId() override { return {}; }
  bool capslockNotif() override { return false; }
};

NoProgram gNoProgram;
Program* gProgram = nullptr;

}  // namespace

// Reads the pointer on every call, so a later installProgram applies to the engine's next call
// without anything fetched again.
Program& program() { return gProgram ? *gProgram : gNoProgram; }
void installProgram(Program* p) { gProgram = p; }
bool programInstalled() { return gProgram != nullptr; }

}  // namespace nv::engine
