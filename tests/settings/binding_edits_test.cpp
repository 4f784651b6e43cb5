/*
 * Tests how binding edits on the shared app store spread from the global entry, keyed "", to the
 * exception entries, keyed by any other name, and how emptied levels are pruned. Each test seeds
 * sharedApps() with an AppMap, edits through the thin store and remove wrappers around
 * storeBindingEntry and removeBindingEntry, and then reads the result back. It reads with
 * findButtonBinding through bindingAt, or walks the nested button, modifier, gesture and direction
 * maps through btnOf. SetUp resets the shared stores before each test, so no state carries over
 * between tests. publications counts the store's notifications during a single edit.
 */
#include "settings/binding_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "vocabulary/action_table.h"
#include "settings/apps.h"
#include "settings/persistence.h"
#include "settings_fixtures.h"
#include "support/temp_home.h"

namespace nv::settings {
namespace {

using fixtures::action;
using fixtures::modClick;

// Names one place in the four-level binding tree of an entry: button number, modifier mask,
// gesture, then direction.
struct Place {
  std::uint64_t button;
  std::uint64_t mod;
  ActGes ges;
  ActDir dir;
};

// kClick3 and kLong3 share the button and modifier levels and differ at the gesture level.
// kMoveUp4 and kMoveDown4 share everything down to the gesture and differ only in direction. This
// lets the prune tests leave a sibling at each depth.
constexpr Place kClick3{3, 0, ActGes::Click, ActDir::None};
constexpr Place kLong3{3, 0, ActGes::LongPress, ActDir::None};
constexpr Place kMoveUp4{4, 0x10, ActGes::Move, ActDir::Up};
constexpr Place kMoveDown4{4, 0x10, ActGes::Move, ActDir::Down};

// Writes straight into the entry through operator[], so any missing level is created. The edit
// functions are bypassed, so fixtures built with it publish nothing until setApps.
void put(AnApp& e, Place p, const BindAction& b) { e.btn[p.button][p.mod][p.ges][p.dir] = b; }

// at(key) throws when the entry is absent, so call this only for keys the store holds. A nullopt
// result means findButtonBinding found no binding at that place. A found binding is copied out.
std::optional<BindAction> bindingAt(const std::string& key, Place p) {
  const auto* b = findButtonBinding(sharedApps().a.get().at(key).btn, p.button, p.mod, p.ges, p.dir);
  return b ? std::optional<BindAction>(*b) : std::nullopt;
}

// Gives the raw level maps, so tests can check which levels exist, including empty ones that
// findButtonBinding cannot show.
const ButtonBindings& btnOf(const std::string& key) { return sharedApps().a.get().at(key).btn; }

void store(const std::string& key, Place p, const BindAction& b) {
  storeBindingEntry(key, p.button, p.mod, p.ges, p.dir, b);
}
void remove(const std::string& key, Place p) { removeBindingEntry(key, p.button, p.mod, p.ges, p.dir); }

class BindingEdits : public test::HomeTest {
 protected:
  // Clears every shared store before each test, so edits and observers from an earlier test cannot
  // change the counts or bindings checked here.
  void SetUp() override { resetSharedStores(); }

  void setApps(AppMap m) { sharedApps().a.set(std::move(m)); }

  // Counts the notifications of the store while f runs.
  template <class F>
  int publications(F&& f) {
    int count = 0;
    // The observer is registered just before f and removed right after it. Only notifications
    // raised by f are counted, and no observer is left holding a reference to the local count once
    // this returns.
    auto token = sharedApps().a.observe([&] { ++count; });
    f();
    sharedApps().a.removeObserver(token);
    return count;
  }
};

// ---- the lock rule over one global entry and exceptions of every kind ----

// The global entry binds G at button 3 click; N is the binding a global edit brings.
const BindAction kG = modClick(0x100100, 1);  // ⌘ L Click
const BindAction kN = action("Look Up");

// One exception entry: its locks, its enabled flag, its binding at kClick3 before any edit, and
// the binding expected after each global edit. nullopt means nothing is bound there.
struct ExceptionCase {
  const char* key;
  bool btnLock;
  bool keyLock;
  bool enabled;
  std::optional<BindAction> before;
  std::optional<BindAction> afterStore;   // after storing N on the global entry
  std::optional<BindAction> afterRemove;  // after removing G from the global entry
};

// Works on a copy, so kG itself stays enabled. The bindingOff row shows that a disabled copy does
// not count as equal to the global binding.
BindAction disabled(BindAction b) {
  b.enabled = false;
  return b;
}

// Read each row like this. A global store reaches an exception only when btnLock is false and the
// exception has no binding at kClick3, so "without" gets kN. A global remove clears an exception
// only when it is unlocked and its binding equals kG, so "same" loses it and "otherClick" keeps
// its own. keyLock and enabled change neither outcome.
const std::vector<ExceptionCase>& lockRuleCases() {
  static const std::vector<ExceptionCase> cases = {
      {"locked", true, false, true, kG, kG, kG},
      {"lockedWithout", true, false, true, std::nullopt, std::nullopt, std::nullopt},
      {"same", false, false, true, kG, kG, std::nullopt},
      {"sameKeysLocked", false, true, true, kG, kG, std::nullopt},
      // "Mod Clicks" bindings that click another button are different bindings.
      {"otherClick", false, false, true, modClick(0x100100, 2), modClick(0x100100, 2), modClick(0x100100, 2)},
      {"otherAction", false, false, true, action("Smart Zoom"), action("Smart Zoom"), action("Smart Zoom")},
      {"bindingOff", false, false, true, disabled(kG), disabled(kG), disabled(kG)},
      {"without", false, false, true, std::nullopt, kN, std::nullopt},
      // A switched-off exception still follows the global entry, ready for when it is on again.
      {"appOffSame", false, false, false, kG, kG, std::nullopt},
      {"appOffWithout", false, false, false, std::nullopt, kN, std::nullopt},
  };
  return cases;
}

// m[c.key] creates every listed entry even when it has no "before" binding, so "lockedWithout"
// exists with an empty button map.
AppMap lockRuleFixture() {
  AppMap m;
  put(m[""], kClick3, kG);
  for (const auto& c : lockRuleCases()) {
    AnApp& e = m[c.key];
    e.btnLock = c.btnLock;
    e.keyLock = c.keyLock;
    e.enabled = c.enabled;
    if (c.before) put(e, kClick3, *c.before);
  }
  // Shares levels 1 and 2 with the edited place, so a store creates only the gesture level.
  put(m["without"], kLong3, action("Swipe Back"));
  return m;
}

TEST_F(BindingEdits, GlobalStoreReachesOnlyUnlockedExceptionsWithoutABindingThere) {
  setApps(lockRuleFixture());
  // The edit targets the global entry, which is what lets it spread to the exceptions.
  store("", kClick3, kN);

  EXPECT_EQ(bindingAt("", kClick3), kN) << "the global binding is replaced";
  for (const auto& c : lockRuleCases()) EXPECT_EQ(bindingAt(c.key, kClick3), c.afterStore) << c.key;
  EXPECT_TRUE(btnOf("lockedWithout").empty()) << "a locked exception gets no levels either";
  EXPECT_EQ(bindingAt("without", kLong3), action("Swipe Back"));
}

TEST_F(BindingEdits, GlobalRemoveReachesOnlyUnlockedExceptionsWithAnEqualBinding) {
  setApps(lockRuleFixture());
  remove("", kClick3);

  // kClick3 was the global entry's only binding, so its gesture, modifier and button levels all
  // go.
  EXPECT_TRUE(btnOf("").empty()) << "the global entry's emptied levels are dropped";
  for (const auto& c : lockRuleCases()) EXPECT_EQ(bindingAt(c.key, kClick3), c.afterRemove) << c.key;
  // In these three entries the removed binding was their only one, so pruning leaves their button
  // maps empty.
  for (const char* key : {"same", "sameKeysLocked", "appOffSame"}) EXPECT_TRUE(btnOf(key).empty()) << key;
  EXPECT_EQ(bindingAt("without", kLong3), action("Swipe Back"));
}

TEST_F(BindingEdits, GlobalRemoveOfAnAbsentBindingPrunesExceptionsThatLackOneToo) {
  // Two absent bindings are equal: exceptions without a binding there take the removal (which only
  // drops their empty levels); an exception that bound the place itself keeps its binding.
  AppMap m;
  // The global entry exists but binds nothing, so the removal below targets an absent binding.
  m[""];
  m["emptyLevels"].btn[3][0][ActGes::Click];
  put(m["own"], kClick3, kN);
  // The lock keeps the removal away from this entry, so its empty levels stay: size 1 is the
  // single button-3 level.
  m["lockedEmpty"].btn[3][0][ActGes::Click];
  m["lockedEmpty"].btnLock = true;
  setApps(std::move(m));

  remove("", kClick3);

  EXPECT_TRUE(btnOf("emptyLevels").empty());
  EXPECT_EQ(bindingAt("own", kClick3), kN);
  EXPECT_EQ(btnOf("lockedEmpty").size(), 1u);
}

// ---- the levels of one entry ----

TEST_F(BindingEdits, StoreCreatesOnlyMissingLevelsAndKeepsOneBindingPerPlace) {
  AppMap m;
  put(m[""], kMoveUp4, action("Swipe Back"));
  setApps(std::move(m));

  // Storing the same binding twice at one place still leaves a single binding there. The third
  // store adds a second button.
  store("", kMoveDown4, action("Pan"));
  store("", kMoveDown4, action("Pan"));
  store("", kClick3, kN);

  const auto& btn = btnOf("");
  // The expected shape is two buttons (3 and 4). Button 4 holds one modifier and one gesture
  // level, with both directions under Move.
  ASSERT_EQ(btn.size(), 2u);
  ASSERT_EQ(btn.at(4).size(), 1u);
  ASSERT_EQ(btn.at(4).at(0x10).size(), 1u);
  EXPECT_EQ(btn.at(4).at(0x10).at(ActGes::Move).size(), 2u);
  EXPECT_EQ(bindingAt("", kMoveUp4), action("Swipe Back"));
  EXPECT_EQ(bindingAt("", kMoveDown4), action("Pan"));
  EXPECT_EQ(bindingAt("", kClick3), kN);
}

TEST_F(BindingEdits, ExceptionStoreTakesTheGlobalBindingWhereThereIsOne) {
  AppMap m;
  put(m[""], kClick3, kG);
  put(m["app"], kClick3, action("Smart Zoom"));
  m["other"];
  setApps(std::move(m));

  // "app" already bound Smart Zoom here, yet it ends with kG, because the global entry binds this
  // place.
  store("app", kClick3, kN);
  store("app", kLong3, kN);
  store("other", kClick3, action("Pan"));

  EXPECT_EQ(bindingAt("app", kClick3), kG) << "a copy of the global binding, whatever was passed";
  EXPECT_EQ(bindingAt("app", kLong3), kN) << "no global binding: the passed one";
  EXPECT_EQ(bindingAt("other", kClick3), kG);
  EXPECT_EQ(bindingAt("", kLong3), std::nullopt) << "an exception's edit stays in the exception";
}

// Each case is run twice, once on the global entry and once on the exception "app", because
// pruning must give the same result for both.
TEST_F(BindingEdits, RemovePrunesEmptiedLevelsInnermostFirst) {
  struct Case {
    const char* name;
    std::function<void(AnApp&)> setup;
    Place removed;
    std::function<void(const ButtonBindings&)> check;
  };
  const std::vector<Case> cases = {
      {"only binding of a button", [](AnApp& e) { put(e, kClick3, kN); }, kClick3,
       [](const ButtonBindings& b) { EXPECT_TRUE(b.empty()); }},
      {"one of two directions",
       [](AnApp& e) {
         put(e, kMoveUp4, kN);
         put(e, kMoveDown4, kN);
       },
       kMoveUp4,
       [](const ButtonBindings& b) {
         ASSERT_EQ(b.at(4).at(0x10).at(ActGes::Move).size(), 1u);
         EXPECT_TRUE(b.at(4).at(0x10).at(ActGes::Move).count(ActDir::Down));
       }},
      {"one of two gestures",
       [](AnApp& e) {
         put(e, kClick3, kN);
         put(e, kLong3, kN);
       },
       kClick3,
       [](const ButtonBindings& b) {
         ASSERT_EQ(b.at(3).at(0).size(), 1u);
         EXPECT_TRUE(b.at(3).at(0).count(ActGes::LongPress));
       }},
      {"empty levels left by earlier edits, nothing bound", [](AnApp& e) { e.btn[3][0][ActGes::Click]; }, kClick3,
       [](const ButtonBindings& b) { EXPECT_TRUE(b.empty()); }},
      {"empty modifier level only", [](AnApp& e) { e.btn[3][0]; }, kClick3,
       [](const ButtonBindings& b) { EXPECT_TRUE(b.empty()); }},
      {"other button untouched",
       [](AnApp& e) {
         put(e, kMoveUp4, kN);
         e.btn[3];
       },
       kClick3,
       [](const ButtonBindings& b) {
         EXPECT_EQ(b.size(), 1u);
         EXPECT_TRUE(b.count(4));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* key : {"", "app"}) {
      SCOPED_TRACE(key);
      AppMap m;
      // Makes sure the global entry exists even when the edited key is "app". When the key is ""
      // the setup writes into this same entry.
      m[""];
      c.setup(m[key]);
      setApps(std::move(m));
      remove(key, c.removed);
      c.check(btnOf(key));
    }
  }
}

TEST_F(BindingEdits, ExceptionRemoveLeavesTheGlobalEntryAlone) {
  AppMap m;
  put(m[""], kClick3, kG);
  put(m["app"], kClick3, kG);
  put(m["other"], kClick3, kG);
  setApps(std::move(m));

  remove("app", kClick3);

  EXPECT_TRUE(btnOf("app").empty());
  EXPECT_EQ(bindingAt("", kClick3), kG);
  EXPECT_EQ(bindingAt("other", kClick3), kG);
}

// ---- publications ----

TEST_F(BindingEdits, EachCreatedLevelWrittenBindingAndDroppedLevelPublishesOnce) {
  // fixture builds the store, edit performs one operation, and expected is the number of
  // notifications that operation must raise.
  struct Case {
    const char* name;
    std::function<AppMap()> fixture;
    std::function<void()> edit;
    int expected;
  };
  auto globalOnly = [] {
    AppMap m;
    m[""];
    return m;
  };
  auto globalBound = [] {
    AppMap m;
    put(m[""], kClick3, kG);
    return m;
  };
  auto globalAndExceptions = [] {
    AppMap m;
    put(m[""], kClick3, kG);
    m["follows"];
    m["locked"].btnLock = true;
    put(m["own"], kClick3, kN);
    return m;
  };
  // Each created level, written leaf and dropped level counts once. For example, removing kClick3
  // from globalBound erases the leaf and then drops the gesture, modifier and button levels: 4.
  // Removing kLong3 from globalAndExceptions finds no binding and no level to drop in any entry:
  // 0.
  const std::vector<Case> cases = {
      {"store at a new place: three levels and the leaf", globalOnly, [] { store("", kClick3, kN); }, 4},
      {"store at a bound place: the leaf", globalBound, [] { store("", kClick3, kN); }, 1},
      // Global: gesture level and leaf; "follows": three levels and leaf; "own": gesture level and leaf.
      {"store carried to the unlocked exceptions", globalAndExceptions, [] { store("", kLong3, kN); },
       (1 + 1) + (3 + 1) + (1 + 1)},
      {"remove the only binding: leaf and three levels", globalBound, [] { remove("", kClick3); }, 4},
      {"remove where nothing is: nothing to change", globalOnly, [] { remove("", kClick3); }, 0},
      {"remove of an absent binding, no empty levels", globalAndExceptions, [] { remove("", kLong3); }, 0},
      {"store on an unknown entry", globalOnly, [] { store("missing", kClick3, kN); }, 0},
      {"remove on an unknown entry", globalBound, [] { remove("missing", kClick3); }, 0},
  };
  for (const auto& c : cases) {
    // The fixture is installed before counting starts, so its own set is not included in the
    // count.
    setApps(c.fixture());
    EXPECT_EQ(publications(c.edit), c.expected) << c.name;
  }
}

TEST_F(BindingEdits, EditsOfAnUnknownEntryChangeNothing) {
  AppMap m;
  put(m[""], kClick3, kG);
  // The global entry binds kClick3 and no other entry exists, so both edits below name a key the
  // store lacks.
  setApps(m);
  store("missing", kLong3, kN);
  remove("missing", kClick3);
  EXPECT_EQ(sharedApps().a.get().size(), 1u);
  EXPECT_EQ(bindingAt("", kClick3), kG);

  // With no entries at all, even an edit on the global key "" adds nothing.
  setApps({});
  store("", kClick3, kN);
  remove("", kClick3);
  EXPECT_TRUE(sharedApps().a.get().empty());
}

// ---- listing of unlocked exceptions ----

TEST_F(BindingEdits, UnlockedListsLookAtTheirOwnLockOnly) {
  AppMap m;
  m[""];  // never listed, whatever its locks
  m["none"];
  m["btn"].btnLock = true;
  m["key"].keyLock = true;
  m["both"].btnLock = m["both"].keyLock = true;
  m["off"].enabled = false;
  setApps(std::move(m));

  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // The button list skips entries with btnLock and the key list skips entries with keyLock. "off"
  // is in both, so enabled is not consulted, and "" is never in either. Sorting makes the check
  // independent of the order the lists come back in.
  EXPECT_EQ(sorted(unlockedButtonExceptionKeys()), (std::vector<std::string>{"key", "none", "off"}));
  EXPECT_EQ(sorted(unlockedKeyExceptionKeys()), (std::vector<std::string>{"btn", "none", "off"}));

  setApps({});
  EXPECT_TRUE(unlockedButtonExceptionKeys().empty());
}

}  // namespace
}  // namespace nv::settings
