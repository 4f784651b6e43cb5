#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "settings/bindings.h"

namespace nv::settings {

// Edits of the button-binding map of one entry of the shared Apps store.
//
// An edit of the global entry ("") is carried to every exception whose btnLock is off, as far as
// the exception has not been changed at that place itself. Every change goes through the store's
// in-place modify access, one access (and one notification) per created level, per written or
// removed binding and per dropped level. An appKey that names no entry changes nothing.

// Puts a binding at (button, mod, ges, dir) of the entry under appKey, creating the levels it
// lacks. On the global entry, unlocked exceptions without a binding there get the same one. On an
// exception, a binding the global entry has at that place wins over action.
void storeBindingEntry(const std::string& appKey, std::uint64_t button, std::uint64_t mod, ActGes ges, ActDir dir,
                       const BindAction& action);

// Removes the binding at (button, mod, ges, dir) of the entry under appKey and drops the levels on
// that path that are empty afterwards. On the global entry, unlocked exceptions whose binding there
// equals the removed one (two absent bindings count as equal) lose theirs too.
void removeBindingEntry(const std::string& appKey, std::uint64_t button, std::uint64_t mod, ActGes ges, ActDir dir);

// The keys of the exceptions (never "") whose btnLock, resp. keyLock, is off, in map order.
std::vector<std::string> unlockedButtonExceptionKeys();
std::vector<std::string> unlockedKeyExceptionKeys();

// The binding at a place of a button map, or null when any level or the leaf is missing.
const BindAction* findButtonBinding(const ButtonBindings& btn, std::uint64_t button, std::uint64_t mod, ActGes ges,
                                    ActDir dir);

}  // namespace nv::settings
