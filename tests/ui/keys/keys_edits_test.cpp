/*
 * Exercises the key-map edit functions on one AppMap fixture: a global entry under the empty id
 * and exceptions that match it at (kKey, kMod) or differ from it by lock, action, mask, presence
 * or enabled flag. Every case rebuilds the fixture, applies one edit, then reads each entry back
 * through keyBinding and compares with sameAs. Taken together, the cases pin down which exceptions
 * follow an edit made on the global entry: unlocked ones holding an equal binding follow it,
 * disabled ones included, while locked, different, empty and other-mask entries keep what they
 * had. An edit made inside an exception stays in that exception.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ui/keys/key_map_edits.h"
#include "ui/keys/key_rows.h"
#include "vocabulary/action_table.h"

namespace nv::ui::keys {
namespace {

using settings::AnApp;

// The table lookup is dereferenced unchecked, so each name passed here must exist in the action
// table.
BindAction act(const char* name) {
  BindAction b;
  b.actionSel = *actions::actionId(name);
  return b;
}

constexpr std::uint64_t kKey = 0x7A;  // F1
constexpr std::uint64_t kMod = 0x10;  // command
// kGlobal and kOther differ only in their action, which is enough for sameAs to tell them apart.
const BindAction kGlobal = act("Sleep");
const BindAction kOther = act("Logout");

// The global entry binds F1 with command; the exceptions hold it in every way that matters.
AppMap fixture() {
  AppMap m;
  m[""].key[kKey][kMod] = kGlobal;
  // "locked" holds a binding equal to the global one, so only keyLock can explain why global edits
  // skip it.
  m["locked"].keyLock = true;
  m["locked"].key[kKey][kMod] = kGlobal;
  m["equal"].key[kKey][kMod] = kGlobal;
  m["different"].key[kKey][kMod] = kOther;
  // operator[] creates "without" with no bindings, so the entry exists but has nothing at kKey.
  m["without"];
  // The key level exists here, but the kMod slot under it is empty.
  m["othermask"].key[kKey][0x02] = kGlobal;
  // Disabling does not stop an entry from following: the expected results give "disabled" the same
  // outcome as "equal".
  m["disabled"].enabled = false;
  m["disabled"].key[kKey][kMod] = kGlobal;
  return m;
}

// A nullopt result stands for "no binding at that place", the "-" of the expected strings.
std::optional<BindAction> at(const AppMap& m, const std::string& id, std::uint64_t key, std::uint64_t mod) {
  return keyBinding(m, id, key, mod);
}

// Two empty optionals count as equal and one empty one does not; otherwise actionSel is checked on
// top of bindActionEqual.
bool sameAs(const std::optional<BindAction>& got, const std::optional<BindAction>& want) {
  if (!got || !want) return !got && !want;
  return settings::bindActionEqual(*got, *want) && got->actionSel == want->actionSel;
}

// Each expected string below is read position by position in this order, so "NGNO--N" means:
// global new, locked G, equal new, different O, without none, othermask none, disabled new.
const char* const kIds[] = {"", "locked", "equal", "different", "without", "othermask", "disabled"};

// Describes one edit and the state every fixture entry must hold at (kKey, kMod) once it has run.
struct EditCase {
  const char* name;
  std::function<void(AppMap&)> edit;
  // What each entry holds at (kKey, kMod) afterwards (in kIds order); "-" none, "G" kGlobal,
  // "O" kOther, "N" the new binding.
  const char* expect;
};

TEST(KeyMapEdits, GlobalEditsReachUnlockedEqualExceptionsOnly) {
  // The 'N' result carries multiShot, so applyPlainAction has to produce a binding that compares
  // equal to this one, not just one with the same action.
  BindAction volumeUp = act("Volume Up");
  volumeUp.multiShot = true;
  const EditCase cases[] = {
      {"plain action from the global entry",
       [](AppMap& m) { editKeyBinding(m, "", kKey, kMod, [](BindAction& b) { applyPlainAction(b, *actions::actionId("Volume Up")); }); },
       "NGNO--N"},
      {"plain action in an exception",
       [](AppMap& m) { editKeyBinding(m, "equal", kKey, kMod, [](BindAction& b) { applyPlainAction(b, *actions::actionId("Volume Up")); }); },
       "GGNO--G"},
      {"delete from the global entry",
       [](AppMap& m) { deleteKeyRow(m, "", kKey, kMod); },
       "-G-O---"},
      {"delete in an exception", [](AppMap& m) { deleteKeyRow(m, "equal", kKey, kMod); }, "GG-O--G"},
      {"edit of a missing binding changes nothing",
       [](AppMap& m) { editKeyBinding(m, "", 0x35, 0, [](BindAction& b) { b.actionSel = 17; }); },
       "GGGO--G"},
  };
  // A fresh fixture is built per case, so no edit leaks into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = fixture();
    c.edit(m);
    for (std::size_t i = 0; i < std::size(kIds); ++i) {
      SCOPED_TRACE(kIds[i]);
      std::optional<BindAction> want;
      // Any other character, such as '-', leaves want empty, which expects no binding.
      switch (c.expect[i]) {
        case 'G': want = kGlobal; break;
        case 'O': want = kOther; break;
        case 'N': want = volumeUp; break;
        default: break;
      }
      EXPECT_TRUE(sameAs(at(m, kIds[i], kKey, kMod), want));
    }
    // A deleted binding takes its key level with it when nothing else is left there.
    if (!at(m, "equal", kKey, kMod)) {
      EXPECT_EQ(m["equal"].key.count(kKey), 0u);
    }
    // The exception with another mask under the key is never touched.
    EXPECT_TRUE(sameAs(at(m, "othermask", kKey, 0x02), kGlobal));
  }
}

// Calling addGeneralKeyRow twice must still leave exactly one keyless row, holding the default
// binding under mask 0. A global add reaches every unlocked entry, "without" and "disabled"
// included. An add on an id that has no entry creates nothing.
TEST(KeyMapEdits, AddPutsOneKeylessRowWhereTheGlobalEntryReaches) {
  struct Case {
    const char* id;
    std::map<std::string, bool> gets;
  } cases[] = {
      {"", {{"", true}, {"locked", false}, {"equal", true}, {"without", true}, {"disabled", true}}},
      {"locked", {{"", false}, {"locked", true}, {"equal", false}, {"without", false}}},
      {"missing", {{"", false}, {"equal", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto m = fixture();
    m["equal"].key[kKeylessKey][0x10] = kOther;  // replaced whole by the add
    // The second call checks that a repeated add neither duplicates the row nor changes it.
    addGeneralKeyRow(m, c.id);
    addGeneralKeyRow(m, c.id);
    for (const auto& [id, gets] : c.gets) {
      SCOPED_TRACE(id);
      auto k = m[id].key.find(kKeylessKey);
      // "equal" may keep its pre-seeded keyless row when the add did not reach it; any other entry
      // must have no keyless level.
      if (!gets) {
        EXPECT_TRUE(k == m[id].key.end() || id == "equal");
        continue;
      }
      ASSERT_NE(k, m[id].key.end());
      ASSERT_EQ(k->second.size(), 1u);
      // at(0) confirms the single remaining mask is 0, so the seeded mask-0x10 row was replaced
      // rather than kept beside the new one.
      EXPECT_TRUE(sameAs(k->second.at(0), settings::defaultBindAction()));
    }
    EXPECT_EQ(m.count("missing"), 0u);
  }
}

constexpr std::uint64_t kF13 = 0x69;

// chooseTriggerKey moves the binding at (key, mod) to (target, 0), and a global move carries equal
// unlocked exceptions along with it. A taken target leaves an ordinary row where it was, but drops
// a keyless row. Moving a row onto its own key only clears its mask. Each entry decides on its own
// whether its target is free.
TEST(KeyMapEdits, TriggerMoveBranches) {
  struct Case {
    const char* name;
    std::function<void(AppMap&)> prepare;
    std::string id;
    // target is the new key; the moved binding always lands under mask 0 in the expectations.
    std::uint64_t key, mod, target;
    // (id, key, mod) -> expected binding ('-' none, 'G', 'O', 'D' default)
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, char>> expect;
  } cases[] = {
      {"global move follows unlocked equal exceptions", [](AppMap&) {}, "", kKey, kMod, kF13,
       {{"", kF13, 0, 'G'}, {"", kKey, kMod, '-'}, {"equal", kF13, 0, 'G'}, {"equal", kKey, kMod, '-'},
        {"disabled", kF13, 0, 'G'}, {"locked", kKey, kMod, 'G'}, {"locked", kF13, 0, '-'},
        {"different", kKey, kMod, 'O'}, {"different", kF13, 0, '-'}, {"othermask", kKey, 0x02, 'G'}}},
      {"an exception whose target is taken keeps its map",
       [](AppMap& m) { m["equal"].key[kF13][0] = kOther; }, "", kKey, kMod, kF13,
       {{"", kF13, 0, 'G'}, {"equal", kF13, 0, 'O'}, {"equal", kKey, kMod, 'G'}}},
      {"own key under mask 0 changes nothing", [](AppMap& m) { m[""].key[kKey][0] = kOther; }, "", kKey, 0, kKey,
       {{"", kKey, 0, 'O'}, {"", kKey, kMod, 'G'}}},
      {"own key with a mask moves to mask 0", [](AppMap&) {}, "", kKey, kMod, kKey,
       {{"", kKey, 0, 'G'}, {"", kKey, kMod, '-'}, {"equal", kKey, 0, 'G'}, {"equal", kKey, kMod, '-'}}},
      {"a taken global target keeps the row; followers with a free target move", [](AppMap& m) { m[""].key[kF13][0] = kOther; }, "", kKey,
       kMod, kF13, {{"", kF13, 0, 'O'}, {"", kKey, kMod, 'G'}, {"equal", kF13, 0, 'G'}, {"equal", kKey, kMod, '-'}}},
      {"a keyless row moves to its key", [](AppMap& m) { addGeneralKeyRow(m, ""); }, "", kKeylessKey, 0, 0x35,
       {{"", 0x35, 0, 'D'}, {"", kKeylessKey, 0, '-'}, {"equal", 0x35, 0, 'D'}, {"locked", 0x35, 0, '-'}}},
      {"a keyless row is dropped at a taken key",
       [](AppMap& m) {
         // Global and "equal" both already hold kOther at 0x35, so the keyless row is dropped in
         // both, while "without" has a free 0x35 and gets the default binding.
         addGeneralKeyRow(m, "");
         m[""].key[0x35][0] = kOther;
         m["equal"].key[0x35][0] = kOther;
       },
       "", kKeylessKey, 0, 0x35,
       {{"", 0x35, 0, 'O'}, {"", kKeylessKey, 0, '-'}, {"equal", 0x35, 0, 'O'}, {"equal", kKeylessKey, 0, '-'},
        {"without", 0x35, 0, 'D'}, {"without", kKeylessKey, 0, '-'}}},
      {"an exception's own move stays there", [](AppMap&) {}, "equal", kKey, kMod, kF13,
       {{"equal", kF13, 0, 'G'}, {"", kKey, kMod, 'G'}, {"", kF13, 0, '-'}, {"disabled", kKey, kMod, 'G'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = fixture();
    c.prepare(m);
    // The checks below list only the places each case cares about; places not listed are not
    // checked.
    chooseTriggerKey(m, c.id, c.key, c.mod, c.target);
    for (const auto& [id, key, mod, e] : c.expect) {
      SCOPED_TRACE(id + " " + std::to_string(key) + "/" + std::to_string(mod));
      std::optional<BindAction> want;
      if (e == 'G') want = kGlobal;
      if (e == 'O') want = kOther;
      if (e == 'D') want = settings::defaultBindAction();
      EXPECT_TRUE(sameAs(at(m, id, key, mod), want));
    }
    // No entry is left with an empty key level.
    for (const auto& [id, app] : m)
      for (const auto& [key, mods] : app.key) EXPECT_FALSE(mods.empty()) << id << " " << key;
  }
}

// propagateUrlEdit copies the global's current binding into each unlocked exception whose binding
// still equals the starting copy. Locked and differing exceptions keep theirs, and nothing is
// created in entries without a binding.
TEST(KeyMapEdits, UrlEditReachesExceptionsThatHeldTheStartingBinding) {
  BindAction start = act("Url");
  start.hotkeyName = "N1";
  start.appName = "T";
  BindAction n2 = start;
  n2.hotkeyName = "N2";
  auto m = fixture();
  m[""].key[kKey][kMod] = start;
  m["equal"].key[kKey][kMod] = start;
  m["locked"].key[kKey][kMod] = start;
  m["different"].key[kKey][kMod] = n2;
  editKeyBinding(m, "", kKey, kMod, [](BindAction& b) { b.hotkeyName = "N3"; });
  // Field writes of the editor do not reach the exceptions one by one...
  auto m2 = m;
  // Resetting "equal" to the starting copy means the N3 checked next can only come from
  // propagateUrlEdit, whatever editKeyBinding did.
  m2["equal"].key[kKey][kMod] = start;
  propagateUrlEdit(m2, kKey, kMod, start);
  EXPECT_EQ(at(m2, "equal", kKey, kMod)->hotkeyName, "N3");
  EXPECT_EQ(at(m2, "locked", kKey, kMod)->hotkeyName, "N1");
  EXPECT_EQ(at(m2, "different", kKey, kMod)->hotkeyName, "N2");
  EXPECT_FALSE(at(m2, "without", kKey, kMod));
  // ...and nothing happens without a starting copy or a global binding.
  auto m3 = m2;
  // With the lock removed, the only thing that keeps "locked" at N1 is the missing start, and
  // after that the missing global binding.
  m3["locked"].keyLock = false;
  propagateUrlEdit(m3, kKey, kMod, std::nullopt);
  EXPECT_EQ(at(m3, "locked", kKey, kMod)->hotkeyName, "N1");
  m3[""].key.clear();
  propagateUrlEdit(m3, kKey, kMod, start);
  EXPECT_EQ(at(m3, "locked", kKey, kMod)->hotkeyName, "N1");
}

// loadGlobalKeyBindings replaces the exception's keys with the global's, leaving one key level.
// The two toggles flip keyLock and enabled, and removing all bindings leaves the lock set. None of
// these calls creates an entry for an unknown id.
TEST(KeyMapEdits, HeaderSwitches) {
  auto m = fixture();
  m["equal"].key[0x35][0] = kOther;
  loadGlobalKeyBindings(m, "equal");
  EXPECT_EQ(m["equal"].key.size(), 1u);  // replaced, not merged
  EXPECT_FALSE(m["equal"].keyLock);
  toggleKeyLock(m, "equal");
  EXPECT_TRUE(m["equal"].keyLock);
  toggleKeysEntryEnabled(m, "equal");
  EXPECT_FALSE(m["equal"].enabled);
  removeAllKeyBindings(m, "equal");
  EXPECT_TRUE(m["equal"].key.empty());
  EXPECT_TRUE(m["equal"].keyLock);
  const auto before = m.size();
  toggleKeyLock(m, "nosuch");
  loadGlobalKeyBindings(m, "nosuch");
  EXPECT_EQ(m.size(), before);
}

}  // namespace
}  // namespace nv::ui::keys
