/*
 * Tests the simulated power sources built from the machine description's InternalBattery entry.
 * copyPowerSourcesInfo returns an array holding one battery dictionary, or an empty one once the
 * battery is set as absent, and setInternalBattery or a rewrite of machine.plist changes that
 * entry. Notification sources added to the main loop get their callback from the loop, not inside
 * the change. A file rewrite fires them only when its battery differs from the one last announced.
 */
#include <gtest/gtest.h>

#include "platform/defaults/atomic_file.h"
#include "platform/machine/machine.h"
#include "platform/power/power_sources.h"
#include "support/temp_home.h"

namespace nv::platform::power {
namespace {

class PowerSourcesTest : public test::HomeTest {};

// Returns an owned copy of the single entry, or nullptr when the list does not hold exactly one,
// so callers wrap it in plist::Node and assert on it.
plist_t batteryEntry() {
  auto list = copyPowerSourcesInfo();
  if (plist_array_get_size(list.get()) != 1) return nullptr;
  return plist_copy(plist_array_get_item(list.get(), 0));
}

std::int64_t uintValue(plist_t dict, const char* key) {
  std::uint64_t v = 0;
  plist_get_uint_val(plist_dict_get_item(dict, key), &v);
  return static_cast<std::int64_t>(v);
}
bool boolValue(plist_t dict, const char* key) {
  std::uint8_t v = 0;
  plist_get_bool_val(plist_dict_get_item(dict, key), &v);
  return v;
}
std::string textValue(plist_t dict, const char* key) {
  std::uint64_t len = 0;
  const char* p = plist_get_string_ptr(plist_dict_get_item(dict, key), &len);
  return std::string(p, len);
}

TEST_F(PowerSourcesTest, TheBatteryComesFromTheMachineDescription) {
  plist::Node defaults(batteryEntry());
  ASSERT_TRUE(defaults);
  EXPECT_EQ(textValue(defaults.get(), "Type"), "InternalBattery");
  EXPECT_EQ(uintValue(defaults.get(), "Current Capacity"), 100);
  EXPECT_FALSE(boolValue(defaults.get(), "Is Charging"));
  EXPECT_EQ(textValue(defaults.get(), "Power Source State"), "AC Power");

  // Going by the checks, the fields are present, capacity, charging and state: 42 and charging
  // become visible, and present false below empties the list.
  setInternalBattery({true, 42, true, "Battery Power"});
  plist::Node set(batteryEntry());
  ASSERT_TRUE(set);
  EXPECT_EQ(uintValue(set.get(), "Current Capacity"), 42);
  EXPECT_TRUE(boolValue(set.get(), "Is Charging"));
  EXPECT_EQ(textValue(set.get(), "Power Source State"), "Battery Power");

  setInternalBattery({false, 42, true, "AC Power"});
  EXPECT_EQ(plist_array_get_size(copyPowerSourcesInfo().get()), 0u);
}

TEST_F(PowerSourcesTest, MissingBatteryFieldsTakeDefaultsAndOthersPassAsStored) {
  plist_t battery = plist_new_dict();
  // The capacity is stored as text; it passes through unchanged, while the missing state is filled
  // in as AC Power.
  plist_dict_set_item(battery, "Current Capacity", plist_new_string("full"));
  Machine::current().set("InternalBattery", battery);
  plist::Node entry(batteryEntry());
  ASSERT_TRUE(entry);
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(entry.get(), "Current Capacity")), PLIST_STRING);
  EXPECT_EQ(textValue(entry.get(), "Power Source State"), "AC Power");
}

TEST_F(PowerSourcesTest, CallbacksOfInstalledSourcesRunOnTheMainLoop) {
  int installed = 0, removed = 0, neverAdded = 0;
  auto a = createNotificationRunLoopSource([&] { ++installed; });
  auto b = createNotificationRunLoopSource([&] { ++removed; });
  auto c = createNotificationRunLoopSource([&] { ++neverAdded; });
  a->addToMainLoop();
  // A second add is a no-op: after one change, installed is 1, not 2.
  a->addToMainLoop();
  b->addToMainLoop();
  // Removed before the change, b gets no callback, and c was never added.
  b->removeFromMainLoop();
  EXPECT_TRUE(a->inMainLoop());
  EXPECT_FALSE(b->inMainLoop());

  setInternalBattery({true, 50, false, "AC Power"});
  EXPECT_EQ(installed, 0);  // not inside the change, but from the loop
  loop().runUntilIdle();
  EXPECT_EQ(installed, 1);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(neverAdded, 0);
}

TEST_F(PowerSourcesTest, AChangedMachineFileFiresTheCallbackWithTheNewState) {
  int calls = 0;
  auto source = createNotificationRunLoopSource([&] { ++calls; });
  source->addToMainLoop();

  plist::Node machine(plist_new_dict());
  plist_t battery = plist_new_dict();
  plist_dict_set_item(battery, "Current Capacity", plist_new_uint(77));
  plist_dict_set_item(machine.get(), "InternalBattery", battery);
  ASSERT_TRUE(writeFileAtomically(home_.path() / "machine.plist", plist::toBinary(machine.get())));
  // The second file lives in the same home but is not the machine description, so it must not add
  // a call.
  ASSERT_TRUE(writeFileAtomically(home_.path() / "unrelated.plist", plist::toBinary(machine.get())));

  // Notices the file change first, then runs the callbacks that queues.
  loop().pollFdSources();
  loop().runUntilIdle();
  EXPECT_EQ(calls, 1);
  plist::Node entry(batteryEntry());
  EXPECT_EQ(uintValue(entry.get(), "Current Capacity"), 77);
}

TEST_F(PowerSourcesTest, ARewriteThatLeavesTheBatteryAsItWasFiresNothing) {
  int calls = 0;
  auto source = createNotificationRunLoopSource([&] { ++calls; });
  source->addToMainLoop();
  const auto write = [&](int capacity, const char* other) {
    plist::Node machine(plist_new_dict());
    plist_t battery = plist_new_dict();
    plist_dict_set_item(battery, "Current Capacity", plist_new_uint(static_cast<std::uint64_t>(capacity)));
    plist_dict_set_item(machine.get(), "InternalBattery", battery);
    plist_dict_set_item(machine.get(), "OSVersion", plist_new_string(other));
    ASSERT_TRUE(writeFileAtomically(home_.path() / "machine.plist", plist::toBinary(machine.get())));
    loop().pollFdSources();
    loop().runUntilIdle();
  };
  struct Step {
    const char* name;
    int capacity;
    const char* os;
    int calls;
  };
  // Rewriting the same bytes or changing only OSVersion adds no call. Capacity 78 makes 2, and
  // going back to 77 makes 3 because the comparison is with the last battery told, not the first.
  for (const Step& s : {Step{"the battery changes", 77, "15.0", 1}, Step{"the same bytes again", 77, "15.0", 1},
                        Step{"another key changes", 77, "14.7", 1}, Step{"the battery changes again", 78, "14.7", 2},
                        Step{"and back", 77, "14.7", 3}}) {
    write(s.capacity, s.os);
    EXPECT_EQ(calls, s.calls) << s.name;
  }
  // The control surface tells every time; the file compares with what it told.
  setInternalBattery({true, 50, false, "AC Power"});
  loop().runUntilIdle();
  EXPECT_EQ(calls, 4);
  write(77, "14.7");
  EXPECT_EQ(calls, 5) << "the file's battery differs from the one last told";
}

}  // namespace
}  // namespace nv::platform::power
