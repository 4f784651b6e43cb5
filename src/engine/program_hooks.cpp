/*
 * Holds the one table of program callbacks the engine calls, created on first use and never
 * destroyed, and reports which of its members are still empty so the program can name them at
 * start. Resetting assigns an empty table in place, which tests use between cases.
 */
#include "engine/program_hooks.h"

namespace nv::engine {

ProgramHooks& programHooks() {
  // Never deleted, so calls made while other statics are being destroyed still reach a live table.
  static ProgramHooks* h = new ProgramHooks();
  return *h;
}

std::vector<std::string> missingProgramHooks() {
  const auto& h = programHooks();
  std::vector<std::string> missing;
  // An empty std::function converts to false, so its name is appended, in the order of the checks
  // below.
  auto need = [&missing](bool present, const char* name) {
    if (!present) missing.emplace_back(name);
  };
  need(bool(h.runAction), "runAction");
  need(bool(h.postKeyCombo), "postKeyCombo");
  need(bool(h.postKeyDown), "postKeyDown");
  need(bool(h.postKeyUp), "postKeyUp");
  need(bool(h.postModClick), "postModClick");
  need(bool(h.heldClick), "heldClick");
  need(bool(h.releaseHeldClick), "releaseHeldClick");
  need(bool(h.raiseFocusedWindow), "raiseFocusedWindow");
  need(bool(h.updateAppUnderCursor), "updateAppUnderCursor");
  need(bool(h.beginButtonSwipe), "beginButtonSwipe");
  need(bool(h.updateButtonSwipe), "updateButtonSwipe");
  need(bool(h.endButtonSwipe), "endButtonSwipe");
  need(bool(h.dockState), "dockState");
  need(bool(h.playHapticFeedback), "playHapticFeedback");
  need(bool(h.showNotification), "showNotification");
  need(bool(h.switchTap), "switchTap");
  need(bool(h.editedAppId), "editedAppId");
  need(bool(h.capslockNotif), "capslockNotif");
  need(bool(h.clearHeldKeys), "clearHeldKeys");
  need(bool(h.spinRunLoop), "spinRunLoop");
  return missing;
}
// Every member is a std::function and is listed above: a member added without its line fails here.
static_assert(sizeof(ProgramHooks) == 20 * sizeof(std::function<void()>));

// Assigning a default-constructed table empties every member in place; references already returned
// by programHooks() stay valid.
void resetProgramHooks() { programHooks() = ProgramHooks{}; }

}  // namespace nv::engine
