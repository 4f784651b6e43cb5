/*
 * Turns presses seen by the monitor's taps into stored, highlighted binding rows instead of
 * actions. Start and stop swap the live button and key taps for the monitor's taps and back. Each
 * press becomes a record in the held-button list, and a second press while the first is unresolved
 * makes a chord by folding the first button into the modifier word. A record resolves at most
 * once, by its long-press timer, by a move past the threshold, or by its release as a click.
 * Marking it Done stops the other two ways. Each capture stores a default binding in the edited
 * entry only where that place is empty, then highlights it. While the highlighted button is 32,
 * the release of a single held non-left button picks the pan button instead.
 */
#include "engine/button_monitor.h"

#include <cmath>
#include <string>

#include "actions/keystrokes.h"
#include "vocabulary/action_menus.h"
#include "vocabulary/action_table.h"
#include "engine/program.h"
#include "engine/delivered_input.h"
#include "engine/engine_state.h"
#include "engine/held_buttons.h"
#include "engine/key_monitor.h"
#include "engine/key_tap.h"
#include "platform/runloop/main_loop.h"
#include "settings/apps.h"
#include "settings/binding_edits.h"
#include "settings/options.h"
#include "settings/ui_highlights.h"

namespace nv::engine {

namespace events = platform::events;
using events::TapResult;
using settings::ActDir;
using settings::ActGes;
using settings::BtnHilited;

namespace {
// The highlighted-button value that means the chooser waits for a pan button. A pan button below
// it is a real button.
constexpr std::uint64_t kPanChooser = 32;
// In accumulated mouse delta units, per axis. It must be exceeded, not just reached.
constexpr double kGestureThreshold = 40.0;

bool& runningFlag() {
  static bool running = false;
  return running;
}

void tap(EngineTap t, bool on) {
  program().switchTap(t, on);
}
std::string editedId() { return monitorEditedEntry(); }
bool panChooserWaits() { return panChooserWaiting(); }
// Clearing the highlight also ends a pan-chooser wait, since the highlighted button is then no
// longer 32.
void clearButtonHighlight() { settings::sharedBtnHighlighted().h.modify([](BtnHilited& h) { h.btn.reset(); }); }
void highlight(std::uint64_t button, std::uint64_t mod, ActGes ges, ActDir dir) { highlightBinding(button, mod, ges, dir); }

// Invalidates a pending long press and drops the handle, so a later cancel does nothing.
void cancelTimer(BtnStack& r) {
  if (r.longPressTimer) r.longPressTimer->invalidate();
  r.longPressTimer.reset();
}

// With cursorHold on, the cursor is put back at the point saved at the first press, so moves
// measure motion without moving the pointer.
void warpBack() {
  if (settings::sharedOptions().cursorHold.get()) events::warpCursor(savedCursorPoint());
}

void moveTapsOff() {
  tap(EngineTap::leftDragMonitorTap, false);
  tap(EngineTap::rightDragMonitorTap, false);
  tap(EngineTap::moveMonitorTap, false);
}

std::uint64_t maskOf(const events::Event& e) { return (e.flags() >> 16) & 0x9E; }

// Stores the binding at the place of the edited entry when it has none there; false when the
// entry is gone (then nothing is captured).
bool storeIfMissing(std::uint64_t button, std::uint64_t mod, ActGes ges, ActDir dir,
                    const settings::BindAction& binding) {
  const auto& apps = settings::sharedApps().a.get();
  auto id = editedId();
  auto e = apps.find(id);
  if (e == apps.end()) return false;
  if (!settings::findButtonBinding(e->second.btn, button, mod, ges, dir))
    settings::storeBindingEntry(id, button, mod, ges, dir, binding);
  return true;
}

// Only move bindings change; clicks, long presses and scrolls of the button keep their switch.
void setMoveEnabled(settings::AnApp& e, std::uint64_t button, bool enabled) {
  auto b = e.btn.find(button);
  if (b == e.btn.end()) return;
  for (auto& [mod, gestures] : b->second) {
    auto m = gestures.find(ActGes::Move);
    if (m == gestures.end()) continue;
    for (auto& [dir, binding] : m->second) binding.enabled = enabled;
  }
}

// The previous pan button gets its move bindings back, unless it was 32 or above. The new one
// loses them, since a plain drag of it pans.
void choosePanButton(settings::AnApp& e, std::uint64_t old, std::uint64_t button) {
  e.panBtn = button;
  if (old < kPanChooser) setMoveEnabled(e, old, true);
  setMoveEnabled(e, button, false);
}

// Only a single held button other than left can be chosen. The capture is a no-op when the entry
// is gone or already uses that button.
void panButtonCapture(std::uint64_t button) {
  if (heldButtons().size() != 1 || button == 0) return;
  auto id = editedId();
  const auto& apps = settings::sharedApps().a.get();
  auto e = apps.find(id);
  if (e != apps.end() && e->second.panBtn != button) {
    std::uint64_t old = e->second.panBtn;
    // For the global entry, every entry returned by unlockedButtonExceptionKeys that still shared
    // the old pan button follows the change. Other entries do not.
    auto followers = id.empty() ? settings::unlockedButtonExceptionKeys() : std::vector<std::string>{};
    settings::sharedApps().a.modify([&](settings::AppMap& m) {
      choosePanButton(m.at(id), old, button);
      for (const auto& k : followers)
        if (m.at(k).panBtn == old) choosePanButton(m.at(k), old, button);
    });
  }
  // Cleared in every case, so the chooser stops waiting even when nothing changed.
  clearButtonHighlight();
}

// The binding a recorded move starts with: the first action of the move menu.
settings::BindAction newMoveBinding(bool enabled) {
  settings::BindAction b;
  for (const auto& item : actions::gesMenu()) {
    if (item.isSeparator()) continue;
    b.actionSel = item.act;
    break;
  }
  auto flags = actions::actionFlagsFor(b.actionSel).value_or(actions::ActionFlags{});
  b.clickTh = flags.clickTh;
  b.clickThEn = flags.clickThEn;
  b.multiShot = flags.multiShot;
  b.enabled = enabled;
  return b;
}

// Screen y grows downward. (50, 10) gives Right, (10, 50) Down, (-50, 10) Left and (10, -50) Up.
// On the diagonal x == y, a non-negative value gives Right and a negative one gives Up.
std::optional<ActDir> moveDirection(double x, double y, bool flagged) {
  ActDir d = x >= y ? (x >= -y ? ActDir::Right : ActDir::Up) : (x >= -y ? ActDir::Down : ActDir::Left);
  if (!flagged) return d;
  // Flagged motion is horizontal: only left and right have a flagged direction.
  if (d == ActDir::Left) return ActDir::SclL;
  if (d == ActDir::Right) return ActDir::SclR;
  return std::nullopt;
}
}  // namespace

// Calling it again while running does nothing. The drag flags are cleared along with switching
// their taps off. The monitor's button taps come on only after the live records are gone.
void startButtonMonitor() {
  if (runningFlag()) return;
  clearButtonHighlight();
  runningFlag() = true;
  // The live engine's records end as at a time-out: what their bindings hold (a key, a click, a
  // gesture) and the presses the applications got are released now, since the monitor will see
  // their releases instead of the live taps.
  releaseHeldButtons();
  clearHeldButtons();
  renewSharedKeyBind();
  tap(EngineTap::keyTap, false);
  tap(EngineTap::rightTap, false);
  tap(EngineTap::rightDragTap, false);
  tap(EngineTap::otherBtnTap, false);
  tap(EngineTap::otherDragTap, false);
  motionState().rightDragOn = false;
  motionState().otherDragOn = false;
  tap(EngineTap::rightBtnMonitorTap, true);
  tap(EngineTap::otherBtnMonitorTap, true);
  awaitKeyReleasesOfMonitor();
}

// The key tap comes back only when the key monitor is not using it. The program's modifiers are
// followed again only in that case.
void stopButtonMonitor() {
  if (!runningFlag()) return;
  runningFlag() = false;
  clearButtonHighlight();
  // Pending long presses go with their records.
  clearHeldButtons();
  tap(EngineTap::leftDragMonitorTap, false);
  tap(EngineTap::rightBtnMonitorTap, false);
  tap(EngineTap::rightDragMonitorTap, false);
  tap(EngineTap::otherBtnMonitorTap, false);
  tap(EngineTap::moveMonitorTap, false);
  tap(EngineTap::rightTap, true);
  tap(EngineTap::otherBtnTap, true);
  if (!keyMonitorRunning()) {
    tap(EngineTap::keyTap, true);
    followProgramModifiers();
  }
  followHighlights();
}

bool buttonMonitorRunning() { return runningFlag(); }

// A second press while the first is still unresolved forms a chord: the first button goes into the
// chord byte with the chord bit. The first record is resolved so its release records no click.
// Once the first has resolved, a second press is ignored.
void monitorButtonDown(std::uint64_t button, std::uint64_t mod) {
  auto& list = heldButtons();
  if (list.size() >= 2) return;
  if (list.size() == 1) {
    auto& first = list.front();
    if (first.ges.state == GesState::Done) return;
    mod |= ((first.btn << 8) & kChordButtonBits) | kChordBit;
    cancelTimer(first);
    first.ges.state = GesState::Done;
  }
  BtnStack record;
  record.btn = button;
  record.mod = mod;
  auto& r = pushHeldButton(std::move(record));
  // While the chooser waits, the press is only recorded: no timer and no taps, so only its release
  // matters.
  if (panChooserWaits()) return;
  warpBack();
  if (!(list.size() == 1 && button == 0)) {
    auto serial = r.serial;
    double period = settings::sharedOptions().longPressPeriod.get();
    r.longPressTimer = platform::mainLoop().schedule(period, false, [serial, button, mod] {
      monitorLongPressFired(serial, button, mod);
    });
  }
  r.ges.dist = {0, 0};

  // A lone right press is followed by the right-drag tap, and any other lone press by the move
  // tap.
  if (list.size() == 1) {
    tap(button == 1 ? EngineTap::rightDragMonitorTap : EngineTap::moveMonitorTap, true);
    return;
  }
  // For a chord, the second press picks the tap whose events carry the motion while both are held.
  // For example, a right press followed by a left one swaps the right-drag tap for the left-drag
  // tap.
  std::uint64_t first = list.front().btn;
  if (first == 0) {
    tap(EngineTap::leftDragMonitorTap, true);
    if (button == 31) tap(EngineTap::moveMonitorTap, true);
  } else if (first == 1) {
    if (button == 31) tap(EngineTap::moveMonitorTap, true);
    else if (button == 0) {
      tap(EngineTap::rightDragMonitorTap, false);
      tap(EngineTap::leftDragMonitorTap, true);
    }
  } else if (first == 31) {
    if (button == 1) tap(EngineTap::rightDragMonitorTap, true);
    else if (button == 0) tap(EngineTap::leftDragMonitorTap, true);
  } else if (button == 1) {
    tap(EngineTap::moveMonitorTap, false);
    tap(EngineTap::rightDragMonitorTap, true);
  } else if (button == 0) {
    tap(EngineTap::moveMonitorTap, false);
    tap(EngineTap::leftDragMonitorTap, true);
  }
}

// The move taps go off even when the record is gone. Only an unresolved record captures, and
// resolving it keeps its release from also recording a click.
void monitorLongPressFired(std::uint64_t serial, std::uint64_t button, std::uint64_t mod) {
  moveTapsOff();
  auto idx = heldButtonIndex(serial);
  if (!idx) return;
  auto& r = heldButtons()[*idx];
  if (r.ges.state != GesState::NotYet) return;
  r.ges.state = GesState::Done;
  r.longPressTimer.reset();
  if (storeIfMissing(button, mod, ActGes::LongPress, ActDir::None, settings::defaultBindAction()))
    highlight(button, mod, ActGes::LongPress, ActDir::None);
}

// The first record with that button is released. During a chooser wait no click is recorded.
void monitorButtonUp(std::uint64_t button) {
  auto& list = heldButtons();
  auto found = std::find_if(list.begin(), list.end(), [&](const BtnStack& r) { return r.btn == button; });
  if (found == list.end()) return;
  auto serial = found->serial;
  if (panChooserWaits()) {
    panButtonCapture(button);
  } else {
    // Only the newest record can still hold a timer, since a second press cancels the first's.
    cancelTimer(list.back());
    moveTapsOff();
    auto& r = list[*heldButtonIndex(serial)];
    std::uint64_t m = r.mod;
    // A chord release counts, as does a plain release of button 2 or above. A plain left or right
    // release never records a click; for example button 3 with no chord counts, button 1 with no
    // chord does not.
    bool click = ((m & kChordBit) || (!(m & 0x7F00) && button >= 2)) && r.ges.state != GesState::Done;
    if (click && storeIfMissing(button, m, ActGes::Click, ActDir::None, settings::defaultBindAction()))
      highlight(button, m, ActGes::Click, ActDir::None);
  }
  // The record is found again by its serial rather than through found, and is erased whether or
  // not anything was captured.
  if (auto idx = heldButtonIndex(serial)) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*idx));
}

// Left clicks always reach the applications. A lone left press is recorded directly, with no
// long-press timer and no taps, and it only starts a chord.
void monitorLeftButton(events::Event& event, events::EventType type) {
  if (type == events::type::kLeftMouseUp) {
    settings::sharedLeftDown().state = false;
    monitorButtonUp(0);
  } else if (type == events::type::kLeftMouseDown) {
    auto mask = maskOf(event);
    if (!heldButtons().empty()) {
      monitorButtonDown(0, mask);
      return;
    }
    settings::sharedLeftDown().state = true;
    setSavedCursorPoint(event.location());
    BtnStack record;
    record.btn = 0;
    record.mod = mask;
    pushHeldButton(std::move(record));
  }
}

namespace {
// The cursor point is saved only at the first press, so a chord's second press keeps the point of
// the first.
TapResult pressOrRelease(std::uint64_t button, bool down, events::Event& event) {
  if (down) {
    if (heldButtons().empty()) setSavedCursorPoint(event.location());
    monitorButtonDown(button, maskOf(event));
    return TapResult::swallow();
  }
  monitorButtonUp(button);
  // A press the applications got before the monitor ran gets its release; any other release
  // is the monitor's.
  return buttonDownAtApplications(button) ? TapResult::pass() : TapResult::swallow();
}
}  // namespace

void monitorTapTimedOut(EngineTap t) {
  if (!runningFlag()) return;
  if (t == EngineTap::rightBtnMonitorTap || t == EngineTap::otherBtnMonitorTap) tap(t, true);
  else if (!heldButtons().empty()) tap(t, true);
}

// The program's own events are tested after the time-out notice and before the press types.
TapResult monitorRightButton(events::EventType type, events::Event& event) {
  if (type == events::type::kTapDisabledByTimeout) {
    monitorTapTimedOut(EngineTap::rightBtnMonitorTap);
    return TapResult::pass();
  }
  // The program's own clicks (a release at quit, a binding's click) are not captures.
  if (actions::isOwnEvent(event)) return TapResult::pass();
  if (type == events::type::kRightMouseDown || type == events::type::kRightMouseUp)
    return pressOrRelease(1, type == events::type::kRightMouseDown, event);
  return TapResult::pass();
}

TapResult monitorOtherButton(events::EventType type, events::Event& event) {
  if (type == events::type::kTapDisabledByTimeout) {
    monitorTapTimedOut(EngineTap::otherBtnMonitorTap);
    return TapResult::pass();
  }
  if (type != events::type::kOtherMouseDown && type != events::type::kOtherMouseUp) return TapResult::pass();
  if (actions::isOwnEvent(event)) return TapResult::pass();
  auto number = event.integerValueField(events::field::kButtonNumber);
  // A negative button number is swallowed without creating a record.
  if (number < 0) return TapResult::swallow();
  return pressOrRelease(static_cast<std::uint64_t>(number), type == events::type::kOtherMouseDown, event);
}

// Deltas keep accumulating on the newest record after it resolves, but only an unresolved record
// exceeding 40 on either axis captures. For example, a sum of (41, 3) captures Right and ends the
// record's gesture.
TapResult monitorMouseMoved(events::Event& event) {
  warpBack();
  auto& list = heldButtons();
  if (list.empty()) return TapResult::pass();
  auto& r = list.back();
  r.ges.dist.x += static_cast<double>(event.integerValueField(events::field::kMouseDeltaX));
  r.ges.dist.y += static_cast<double>(event.integerValueField(events::field::kMouseDeltaY));
  if (r.ges.state != GesState::NotYet) return TapResult::pass();
  if (!(std::abs(r.ges.dist.x) > kGestureThreshold) && !(std::abs(r.ges.dist.y) > kGestureThreshold))
    return TapResult::pass();
  cancelTimer(r);
  r.ges.state = GesState::Done;
  auto dir = moveDirection(r.ges.dist.x, r.ges.dist.y, (event.flags() & kQuirkFlag) != 0);
  // A vertical move flagged as horizontal captures nothing, yet the record stays resolved.
  if (!dir) return TapResult::pass();
  r.ges.dir = *dir;
  std::uint64_t button = r.btn, mod = r.mod;
  const auto& apps = settings::sharedApps().a.get();
  auto e = apps.find(editedId());
  if (e == apps.end()) return TapResult::pass();
  // A plain move of the entry's pan button is stored switched off, matching choosePanButton.
  bool panPlain = button == e->second.panBtn && mod == 0;
  if (storeIfMissing(button, mod, ActGes::Move, *dir, newMoveBinding(!panPlain)))
    highlight(button, mod, ActGes::Move, *dir);
  return TapResult::pass();
}

std::string monitorEditedEntry() {
  return program().editedAppId();
}

bool panChooserWaiting() { return settings::sharedBtnHighlighted().h.get().btn == kPanChooser; }

void highlightBinding(std::uint64_t button, std::uint64_t mod, ActGes ges, ActDir dir) {
  settings::sharedBtnHighlighted().h = BtnHilited{button, mod, ges, dir};
}

// Only the running flag is reset. The taps and the held records are left as they are.
void resetButtonMonitor() { runningFlag() = false; }

}  // namespace nv::engine
