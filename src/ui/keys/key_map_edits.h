#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "settings/apps.h"

// Edits of the key bindings of the per-application store, as plain functions over the map of
// entries. An edit of the global entry ("") is followed by the exceptions whose keyLock is off,
// where their binding still equals the global one it replaces. Callers hand the store's map in one
// in-place change, so an edit and its follow-up reach observers together.
namespace nv::ui::keys {

using settings::AppMap;
using settings::BindAction;

// Key code of the row the add button makes before a key is chosen.
inline constexpr std::uint64_t kKeylessKey = 0xFFFF;

// The binding at (key, mod) of an entry's key map, if both levels exist.
std::optional<BindAction> keyBinding(const AppMap& apps, const std::string& id, std::uint64_t key, std::uint64_t mod);

// The entry under id gets the keyless row {0xFFFF: {0: "Do Nothing"}} (replacing what it held
// there); from the global entry, every unlocked exception gets it too.
void addGeneralKeyRow(AppMap& apps, const std::string& id);

// Removes (key, mod) from the entry; from the global entry also from unlocked exceptions whose
// binding there equals it. Key levels left empty go.
void deleteKeyRow(AppMap& apps, const std::string& id, std::uint64_t key, std::uint64_t mod);

// Changes the existing binding at (key, mod) of the entry in place (nothing when it is missing);
// from the global entry the new binding then replaces the old one in unlocked exceptions.
void editKeyBinding(AppMap& apps, const std::string& id, std::uint64_t key, std::uint64_t mod,
                    const std::function<void(BindAction&)>& change);

// After the global binding at (key, mod) changed from old: unlocked exceptions whose binding
// there equals old (both missing counts) take the new one; exceptions without a map for key stay.
void propagateGlobalKeyBinding(AppMap& apps, std::uint64_t key, std::uint64_t mod, const std::optional<BindAction>& old);

// After the "Url" editor of a global row closes: unlocked exceptions whose binding equals the one
// the editor started from take the edited one. Nothing changes when any of the three is missing.
void propagateUrlEdit(AppMap& apps, std::uint64_t key, std::uint64_t mod, const std::optional<BindAction>& urlOld);

// Moves the binding at (key, mod) to (newKey, 0); from the global entry the move is repeated in
// unlocked exceptions holding the same binding. A taken target keeps its binding: an ordinary row
// then stays, a keyless row is dropped.
void chooseTriggerKey(AppMap& apps, const std::string& id, std::uint64_t key, std::uint64_t mod, std::uint64_t newKey);

// The exception header's four switches; each does nothing when the entry is missing.
void toggleKeysEntryEnabled(AppMap& apps, const std::string& id);
void loadGlobalKeyBindings(AppMap& apps, const std::string& id);
void removeAllKeyBindings(AppMap& apps, const std::string& id);
void toggleKeyLock(AppMap& apps, const std::string& id);

}  // namespace nv::ui::keys
