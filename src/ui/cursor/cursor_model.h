#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/device_tables.h"
#include "settings/device_options.h"
#include "ui/localization_helpers.h"

// The Cursor tab as data: the pointer override's numbers, which mice and receivers get a card and
// what each card shows, and the handlers of every control (the saved record written first, then
// the device layer's request). Slot contents, saved records and receiver answers are outside
// input, so every index read from them is checked before use. No Qt. Main thread.
namespace nv::ui::cursor {

// ---- Pointer section ----

// The override's values from the user's pointer options (element 1 of acc and res) into the
// engine's override state, then applied. A value that cannot be converted (short array, not
// finite, a speed of 0 or below, a negative acceleration) keeps the state's previous value.
void applyPointerOverride();
// The override switch changed: off writes the system's values back, on applies the override.
void cursorControlChanged(bool on);
// The global entry's modified resolution: the override's resolution times its cursorGain.
void updateModifiedResolution();

// The modifier speed factor shown for a gain (1 / gain); a gain that is not a positive finite
// number shows the lowest factor.
double speedFactor(double cursorGain);
// Stores the gain for a factor (1 / factor); a factor that is not positive and finite is ignored.
void setSpeedFactor(double factor);

// The pointer section's controls, each read and written at call time on the store in place:
// the override switch (optCsr.en), the acceleration (acc) or speed (res) bar whose lowest value
// is low, the global entry's modifier combination (cursorMod; a missing global entry is not
// created by a write), its speed factor (the reciprocal of cursorGain), enabled while a
// combination is chosen, and the hold-in-gesture switch.
Binding<bool> cursorControlBinding();
Binding<std::int64_t> pointerBarBinding(bool acc, std::int64_t low);
Binding<std::uint64_t> cursorModBinding();
Binding<double> speedFactorBinding();
bool speedFactorEnabled();
Binding<bool> cursorHoldBinding();

// An element of the pointer options as the sliders show it (truncated toward zero), the low
// bound for a missing or non-finite element; and its write (the array grows to hold it).
std::int64_t pointerSliderValue(const std::vector<double>& values, std::size_t index, std::int64_t low);
void setPointerValue(std::vector<double>& values, std::size_t index, std::int64_t v);

// ---- Mouse cards ----

// Whether slot gets a card; savedCount is the number of saved records.
bool cardShown(const devices::MouseUI& slot, std::size_t savedCount);
std::vector<int> cardSlots(const std::array<devices::MouseUI, 4>& slots, std::size_t savedCount);

struct CardSections {
  bool resolution = false, reportRate = false, onboardProfile = false, extraButtons = false;
  bool mainWheelBar = false, mainWheelBlock = false, hiResAlone = false, torque = false;
  bool thumbWheel = false, actionRingBar = false, pressure = false, haptic = false;
  bool battery = false;
  bool operator==(const CardSections&) const = default;
};
CardSections cardSections(const devices::MouseUI& slot);

// The resolution the card sends: the list's value at dpiIndex (two or more values), else the
// range's minimum + step x dpiIndex; none when the index lies outside the list or the range, or
// the range is not [minimum, step > 0, maximum].
std::optional<int> currentDpi(const devices::MouseUI& slot);

// How the resolution row shows its value.
enum class DpiControl { LabelOnly, Text, ListSlider, RangeSlider };
struct DpiRow {
  DpiControl control = DpiControl::LabelOnly;
  std::optional<int> text;  // the value of a Text row (none when the index is outside)
};
DpiRow dpiRow(const devices::MouseUI& slot);

// The report-rate tables of the two features, in reports per second by position.
const std::vector<int>& reportRates8060();
const std::vector<int>& reportRates8061();
// The position the saved record holds for a rate: its place in the table of the feature the mouse
// lists (0 when the rate is not there); none when the mouse lists neither feature.
std::optional<std::int64_t> reportRatePosition(const settings::FeatureMap& featureMap, int rate);
// The report-rate row: a text for a one-value list, else a slider.
bool reportRateIsText(const devices::MouseUI& slot);

// The extra buttons: the control ids of quirks ascending.
std::vector<std::uint16_t> extraButtonIds(const devices::MouseUI& slot);

// The force thresholds of the action ring button.
const std::array<std::uint16_t, 4>& pressureLevels();
std::int64_t pressurePosition(std::uint16_t pressure);
std::uint16_t pressureForPosition(std::int64_t position);
// Haptic strength 1..10 from entry 0 of haptic (0 for a missing entry).
std::int64_t hapticStrength(const std::vector<std::uint16_t>& haptic);
// The thumb-wheel use of options 1 to 4.
settings::TWUsage thumbWheelOptionUse(int option);

// Handlers. Each takes the slot index; a slot outside 0..3 or whose saved index is not one of the
// saved list's does nothing. A handler that gets byClick false (the value was changed by the
// device layer, not by a person) sends nothing; the resolution and onboard-profile switches save
// it (the record follows the device), the others save nothing either.
void dpiSwitchChanged(int slot, bool on, bool byClick);
void dpiSliderEnded(int slot);
void reportRateSliderEnded(int slot);
void onboardProfileChanged(int slot, bool on, bool byClick);
void extraButtonChanged(int slot, std::uint16_t cid, bool on, bool byClick);
void hiResWheelChanged(int slot, bool on, bool byClick);
void ratchetModeChanged(int slot, bool on, bool byClick);
void disengageSliderEnded(int slot);
void torqueSliderEnded(int slot);
void thumbWheelOptionChosen(int slot);
void thumbWheelGainEnded(int slot);
void thumbWheelDirectionChanged(int slot);
void pressureSliderEnded(int slot);
void hapticStrengthEnded(int slot);
void patternEnableChanged(int slot, int kind, bool on, bool byClick);
void patternSliderEnded(int slot, int kind);

// Writes one slot of the mouse table (one published change); nothing for a slot outside 0..3.
template <class F>
void editSlot(int slot, F&& change) {
  if (slot < 0 || slot >= 4) return;
  devices::sharedMiceUI().m.modify([&](auto& m) { change(m[static_cast<std::size_t>(slot)]); });
}
devices::MouseUI slotAt(int slot);

// A card's controls on one slot of the mouse table, read at call time and written as one
// published change of the slot (nothing for a slot outside 0..3): a switch on a field; the
// resolution and report-rate positions; an extra button's quirk; the disengage point (stored in
// 4...50) and the torque (the low byte); a thumb-wheel option (any write chooses its use), the
// gain and direction of the use in force; the pressure and haptic-strength positions (stored as
// ten times 1...10 in element 0, the list grown to four); pattern k's switch and value (0...14),
// the lists grown to four.
Binding<bool> slotFlagBinding(int slot, bool devices::MouseUI::*field);
Binding<std::int64_t> dpiIndexBinding(int slot);
Binding<std::int64_t> reportRateIndexBinding(int slot);
Binding<bool> quirkBinding(int slot, std::uint16_t cid);
Binding<std::int64_t> disengageBinding(int slot);
Binding<std::int64_t> torqueBinding(int slot);
Binding<bool> thumbWheelOptionBinding(int slot, settings::TWUsage use);
Binding<double> thumbWheelGainBinding(int slot);
Binding<bool> thumbWheelDirectionBinding(int slot);
Binding<std::int64_t> pressureBinding(int slot);
Binding<std::int64_t> hapticStrengthBinding(int slot);
Binding<bool> patternEnBinding(int slot, std::size_t k);
Binding<std::int64_t> patternBinding(int slot, std::size_t k);

// ---- Receiver cards ----

int receiverSlotCount(devices::DongleType type);
const char* receiverTitleKey(devices::DongleType type);
const char* receiverHelpKey(devices::DongleType type);
// The card takes presses while pairing is closed and again once the countdown has run out.
bool receiverCardEnabled(const devices::Dongle& d);
// The pair button: disabled while every slot is taken.
bool pairButtonEnabled(const devices::Dongle& d);
// "Button pair", or "Button pairing" localised followed by the seconds left.
std::string pairButtonLabel(const devices::Dongle& d);
// The passkey line: the entered characters and the rest (the position clamped into the text).
std::optional<std::pair<std::string, std::string>> passkeySplit(const devices::Dongle& d);
struct ReceiverSlotRow {
  std::string text;     // number, tab, name
  bool bright = false;  // primary colour: connected and not pairing
  bool unpair = false;  // the unpair button is shown
};
std::vector<ReceiverSlotRow> receiverSlotRows(const devices::Dongle& d);

}  // namespace nv::ui::cursor
