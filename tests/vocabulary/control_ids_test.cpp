/*
 * Checks the control-id name map. It must know exactly the listed ids, each with a non-empty name
 * kept verbatim, repeats included. controlIdDisplayName must fall back to "Key " followed by the
 * number for any id the map lacks.
 */
#include "vocabulary/control_ids.h"

#include <gtest/gtest.h>

#include <set>

namespace nv::actions {
namespace {

TEST(ControlIdNames, KnownIdsAreExactlyTheListedRanges) {
  std::set<std::uint16_t> expected;
  // These ranges are inclusive. Their lengths sum to 60+90+9+4+1+171+3+1 = 339, the map size
  // checked below. The gaps (61, 152..158, 168, 173, 175..182, 354..418, 422) must be absent.
  const std::pair<int, int> ranges[] = {{1, 60}, {62, 151}, {159, 167}, {169, 172}, {174, 174},
                                        {183, 353}, {419, 421}, {423, 423}};
  for (const auto& [from, to] : ranges) {
    for (int id = from; id <= to; ++id) expected.insert(static_cast<std::uint16_t>(id));
  }
  std::set<std::uint16_t> present;
  for (const auto& [id, name] : controlIdNames()) {
    present.insert(id);
    EXPECT_FALSE(name.empty()) << id;
  }
  EXPECT_EQ(controlIdNames().size(), 339u);
  EXPECT_EQ(present, expected);
}

TEST(ControlIdNames, NamesAreKeptAsTheMakerSpellsThem) {
  // Doubled underscores, "Cltr" and the doubled slashes are expected character for character, so
  // the display name does no clean-up of the stored spelling.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {1, "Volume_Up"},
      {4, "Play__Pause"},
      {70, "Zoom_In_As_Cltr_Plus"},
      {147, "Win7_Monitor_Switch_As_Win_Shift_LeftArrow"},
      {184, "2nd L-Click"},
      {226, "Backlight -"},
      {258, "Left+Right Click"},
      {260, "\U0001F60D"},
      {339, "`//~"},
      {343, "=//+"},
      {349, "'//"},
      {350, "////?"},
      {352, ",//<"},
      {353, "Space"},
      {419, "()"},
      {421, "\U001002C2"},
      {423, "\U001001EE"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(controlIdDisplayName(id), name) << id;
}

TEST(ControlIdNames, SomeNamesRepeat) {
  // Several ids share one display name, so a name cannot be mapped back to a single id.
  for (std::uint16_t id : {84, 189, 206}) EXPECT_EQ(controlIdDisplayName(id), "Back");
  for (std::uint16_t id : {275, 316, 318}) EXPECT_EQ(controlIdDisplayName(id), "R Option");
}

TEST(ControlIdNames, UnknownIdsShowTheirNumber) {
  // The ids 0 and 65535 are the ends of the uint16 range, while 61 and 422 are gaps inside the
  // known ranges. All of them get the numeric fallback.
  EXPECT_EQ(controlIdDisplayName(61), "Key 61");
  EXPECT_EQ(controlIdDisplayName(0), "Key 0");
  EXPECT_EQ(controlIdDisplayName(422), "Key 422");
  EXPECT_EQ(controlIdDisplayName(65535), "Key 65535");
}

}  // namespace
}  // namespace nv::actions
