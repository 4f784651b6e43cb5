#pragma once
#include <cstdint>
#include <string>

#include "settings/apps.h"
#include "ui/localization_helpers.h"

// What the Scroll tab's rows show and write, without the drawing. Every read takes the entry
// under the id afresh; every write is one published change of the store. Stored values outside
// a row's range are shown clamped and only rewritten by an edit of that row.

namespace nv::ui::scroll {

using settings::AnApp;
using settings::AppMap;
using settings::Apps;
using settings::OptScl;

// The entry a write goes to: the one under id; a missing global entry is stored fresh first;
// null for a missing application entry (nothing is written).
AnApp* editableEntry(AppMap& apps, const std::string& id);

// The width of the left column of the tab's switch rows.
inline constexpr double kLeftToggleWidth = 142.0;

// ---- smooth-scroll sliders ----

// The element of speed and acc in force: 1 with smooth scrolling on, else 0.
std::size_t selectedElement(const OptScl& o);

// The acceleration's 0...60 scale: shown trunc(sqrt(acc * 0.5) * 60), stored (v/60)*(v/60)*2.
std::int64_t accToSlider(double acc);
double sliderToAcc(std::int64_t v);

std::int64_t shownDuration(const OptScl& o);  // 2...60
std::int64_t shownBrake(const OptScl& o);     // 1...brakeHigh
std::int64_t brakeHigh(const OptScl& o);      // the stored duration, at least 1
bool brakeRowLive(const OptScl& o);           // smooth scrolling on and a duration of at least 1
std::int64_t shownSpeed(const OptScl& o);     // 1...50
std::int64_t shownAcc(const OptScl& o);       // 0...60
std::int64_t shownLpf(const OptScl& o);       // 0...5
std::int64_t shownHoriSpeed(double h);        // 1...50
double shownGain(double g);                   // 0.1...10

// The smooth-scroll rows and the horizontal speed: bindings to the entry under id. A write to
// a list shorter than two elements fills it with the fresh entry's elements first.
Binding<std::int64_t> durationBinding(Apps& apps, const std::string& id);
Binding<std::int64_t> brakeBinding(Apps& apps, const std::string& id);
Binding<std::int64_t> speedBinding(Apps& apps, const std::string& id);
Binding<std::int64_t> accBinding(Apps& apps, const std::string& id);
Binding<std::int64_t> lpfBinding(Apps& apps, const std::string& id);
Binding<std::int64_t> horiSpeedBinding(Apps& apps, const std::string& id);
Binding<double> cmdGainBinding(Apps& apps, const std::string& id);
// A switch or chooser bound to one field of the entry's scroll options, stored as chosen.
Binding<bool> sclBoolBinding(Apps& apps, const std::string& id, bool OptScl::*field);
Binding<std::uint64_t> sclMaskBinding(Apps& apps, const std::string& id, std::uint64_t OptScl::*field);

// After a duration edit: the brake point is pulled into 0...duration (always written).
void clampBrakeToDuration(Apps& apps, const std::string& id);

// ---- colours ----

// The rows whose value differs from the global entry's (drawn in the override colour).
struct ScrollRowsOverridden {
  bool duration = false, brake = false, speed = false, acc = false, lpf = false;
  bool smoothEn = false, vertInvEn = false, sclThrough = false, vSclSliderEn = false;
  bool horiSpeed = false, horiInvEn = false, hSclSliderEn = false;
  bool shiftSclMod = false, shiftSclInv = false, ctrlSclMod = false, ctrlSclInv = false, cmdSclMod = false,
       cmdSclGain = false;
  bool operator==(const ScrollRowsOverridden&) const = default;
};
ScrollRowsOverridden overriddenRows(const AppMap& apps, const std::string& id);

// ---- the modifier choosers ----

// Choosing a mask for one chooser takes it away from the other two (each a write of its own).
void onShiftModChange(Apps& apps, const std::string& id, std::uint64_t mask);
void onCtrlModChange(Apps& apps, const std::string& id, std::uint64_t mask);
void onCmdModChange(Apps& apps, const std::string& id, std::uint64_t mask);
bool gainRowShown(const OptScl& o);

// ---- header, dimming and cover ----

void toggleEntryEnabled(Apps& apps, const std::string& id);
void toggleScrollException(Apps& apps, const std::string& id);
// The whole scroll options of the global entry copied into the entry.
void loadGlobalScroll(Apps& apps, const std::string& id);
bool loadGlobalEnabled(const AnApp& e);
bool scrollSwitchEnabled(const AnApp& e);
std::string scrollSwitchIcon(const AnApp& e);

// The chart and the duration, brake and smoothing rows are dimmed while smooth scrolling is off
// on an entry whose own scroll options are in force (otherwise the tab's cover dims them).
bool smoothOffDimmed(const AnApp& e);

enum class ScrollCover { None, Disabled, UsingGlobal };
ScrollCover scrollCover(const AnApp& e);
// The cover's localisation key ("" for none).
const char* scrollCoverKey(ScrollCover c);
// The space above the cover's text in an area h high.
double coverSpacer(double h);

}  // namespace nv::ui::scroll
