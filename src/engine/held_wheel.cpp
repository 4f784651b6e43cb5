/*
 * Routes wheel and tilt events that arrive while mouse buttons are held. While the button monitor
 * records, runScrollDirectionAction creates or highlights a Scroll binding for the last held
 * button. Otherwise it runs each held button's scroll binding. Hotkey, app-switch, volume and
 * backlight bindings step once per threshold. scrollWithHeldButton treats tilt the same way, as
 * Click bindings of button 29 or 30 chorded with the first held button. Both mark the button they
 * use as Done.
 */
#include <cmath>
#include <cstdlib>

#include "vocabulary/action_menus.h"
#include "vocabulary/action_table.h"
#include "engine/engine_state.h"
#include "engine/held_buttons.h"
#include "engine/held_internal.h"
#include "engine/smooth_scroll.h"
#include "settings/apps.h"
#include "settings/binding_edits.h"
#include "settings/options.h"

namespace nv::engine {

using settings::ActDir;
using settings::ActGes;
using settings::BindAction;
using namespace held;

namespace {

std::int64_t signOf(std::int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// A stepping binding fires once per notch, or once per hiResFactor events of a hi-res wheel.
bool stepThresholdMet(const BtnStack& r) {
  double factor = actions::sharedSclAccPara().hiResFactor.load();
  // A non-finite factor counts as 1; otherwise it is clamped and truncated, e.g. 3.7 gives 3, so
  // the third event fires. Any n below 1, e.g. 0.5 giving 0, fires on every event. The count is
  // signed, so events in the other direction count it back down.
  const std::int64_t n = std::isfinite(factor) ? static_cast<std::int64_t>(std::clamp(factor, -1e6, 1e6)) : 1;
  return n < 1 || std::llabs(r.btnScrollHiResCount) >= n;
}

void disableMonitorMoveTaps() {
  program().switchTap(EngineTap::leftDragMonitorTap, false);
  program().switchTap(EngineTap::rightDragMonitorTap, false);
  program().switchTap(EngineTap::moveMonitorTap, false);
}

// Looks up apps[key].btn[button][mod][g] and checks it holds d; any missing level gives false.
bool hasExactBinding(const std::string& key, std::uint64_t button, std::uint64_t mod, ActGes g, ActDir d) {
  const auto& apps = settings::sharedApps().a.get();
  auto e = apps.find(key);
  if (e == apps.end()) return false;
  auto b = e->second.btn.find(button);
  if (b == e->second.btn.end()) return false;
  auto m = b->second.find(mod);
  if (m == b->second.end()) return false;
  auto gi = m->second.find(g);
  return gi != m->second.end() && gi->second.count(d) != 0;
}

// The first non-separator item of the scroll menu, with that action's flags when the table has
// them; with no such item actionSel keeps its default.
BindAction firstScrollMenuBinding() {
  BindAction b;
  for (const auto& item : actions::btnSclMenu()) {
    if (item.isSeparator()) continue;
    b.actionSel = item.act;
    break;
  }
  if (auto f = actions::actionFlagsFor(b.actionSel)) {
    b.clickTh = f->clickTh;
    b.clickThEn = f->clickThEn;
    b.multiShot = f->multiShot;
  }
  b.isHotkey = false;
  b.enabled = true;
  return b;
}

}  // namespace

bool runScrollDirectionAction(std::int64_t v, bool fromDevice, bool& horizontal) {
  // v below 1 is Up, e.g. -1 and 0 give Up, 1 gives Down.
  const ActDir dir = v < 1 ? ActDir::Up : ActDir::Down;
  // The monitor records instead of running anything; with no button held the event is not taken.
  if (buttonMonitorRunning()) {
    if (heldButtons().empty()) return false;
    BtnStack& last = heldButtons().back();
    last.ges.state = GesState::Done;
    const std::uint64_t button = last.btn, mod = last.mod;
    if (settings::sharedOptions().cursorHold.get()) disableMonitorMoveTaps();
    const std::string key = monitorEditedEntry();
    // An existing binding is kept; only a missing one gets the default.
    if (!hasExactBinding(key, button, mod, ActGes::Scroll, dir)) {
      settings::storeBindingEntry(key, button, mod, ActGes::Scroll, dir, firstScrollMenuBinding());
    }
    highlightBinding(button, mod, ActGes::Scroll, dir);
    return true;
  }
  bool result = false;
  bool wantHorizontal = false;
  if (fromDevice && !heldButtons().empty()) {
    const auto& id = ids();
    std::vector<std::uint64_t> serials;
    // Serials are copied because endGesture can change the held stack; each is looked up again and
    // skipped once gone.
    for (const auto& r : heldButtons()) serials.push_back(r.serial);
    for (std::size_t n = 0; n < serials.size(); ++n) {
      auto idx = heldButtonIndex(serials[n]);
      if (!idx) continue;
      // A bottom button carrying the chord base bit runs no scroll binding of its own.
      if (*idx == 0 && (heldButtons()[*idx].mod & kChordBaseBit) != 0) continue;
      const FoundBinding found = scrollBinding(heldButtons()[*idx].btn, heldButtons()[*idx].mod, dir);
      if (!found.binding) continue;
      const BindAction b = *found.binding;
      // The wheel took the button: a gesture it was making ends, and its click is not replayed
      // at the release.
      if (heldButtons()[*idx].ges.state == GesState::In) {
        endGesture(*idx);
        idx = heldButtonIndex(serials[n]);
        if (!idx) continue;
      }
      BtnStack& r = heldButtons()[*idx];
      // Before this event: click-through raises the focused window only while the button was not
      // yet Done.
      const GesState old = r.ges.state;
      r.ges.state = GesState::Done;
      if (b.isHotkey) {
        // result is set on every counted event, so the wheel event is taken even below the
        // threshold; the count resets when it fires.
        r.btnScrollHiResCount += signOf(v);
        result = true;
        if (!stepThresholdMet(r)) continue;
        r.btnScrollHiResCount = 0;
        r.btnScrollHotkey = b.hotkeyMod != 0;
        if (old != GesState::Done && b.clickTh) actions::raiseFocusedWindow();
        postKeyDownUpPair(b.hotkeyKey, b.hotkeyMod);
        devices::playHapticFeedback(1);
        continue;
      }
      const std::int64_t a = b.actionSel;
      // These act on each event and leave result false, so the event still passes; scroll left
      // asks the caller for horizontal scrolling.
      if (a == id.scrollLeft) {
        devices::playHapticFeedback(1);
        wantHorizontal = true;
      } else if (a == id.scrollRight) {
        setCmdGainOnce(true);
        devices::playHapticFeedback(1);
      } else if (a == id.zoomIn) {
        latchZoomToButton(r.btn);
        devices::playHapticFeedback(1);
      } else if (a == id.appSwitch || a == id.volUp || a == id.backlightUp) {
        r.btnScrollHiResCount += signOf(v);
        result = true;
        if (!stepThresholdMet(r)) continue;
        r.btnScrollHiResCount = 0;
        if (a == id.appSwitch) {
          r.btnScrollAppSwitch = true;
          program().runAction(id.appSwitch, false, curModFlags(), std::int64_t{v < 1 ? 1 : 0},
                              std::string());
        } else if (a == id.volUp) {
          program().runAction(v < 1 ? id.volUp : id.volDown, false, curModFlags(), std::int64_t{0},
                              std::string());
        } else {
          program().runAction(v < 1 ? id.backlightUp : id.backlightDown, false, curModFlags(),
                              std::int64_t{0}, std::string());
        }
        devices::playHapticFeedback(1);
      }
    }
  }
  // Once a stepping binding counted, horizontal is left untouched.
  if (result) return true;
  horizontal = wantHorizontal;
  return false;
}

bool scrollWithHeldButton(std::int64_t l, std::int64_t p, std::uint64_t f) {
  // Positive l is button 29; zero or negative l is 30.
  const std::uint64_t tilt = l > 0 ? 29 : 30;
  const std::int64_t lineSign = l >= 1 ? 1 : (l < 0 ? -1 : 0);
  if (buttonMonitorRunning()) {
    // Events whose p differs from the sign of l are taken without recording.
    if (p != lineSign) return true;
    if (panChooserWaiting()) return true;
    std::uint64_t mask = modifierWord(f);
    if (!heldButtons().empty()) {
      BtnStack& first = heldButtons().front();
      if (first.longPressTimer) first.longPressTimer->invalidate();
      first.longPressTimer.reset();
      first.ges.state = GesState::Done;
      // Chord with the first held button: its number shifted left by 8 plus kChordBit, e.g. button
      // 3 adds 0x300.
      mask |= (first.btn << 8) | kChordBit;
    }
    if (settings::sharedOptions().cursorHold.get()) disableMonitorMoveTaps();
    const std::string key = monitorEditedEntry();
    if (!hasExactBinding(key, tilt, mask, ActGes::Click, ActDir::None)) {
      settings::storeBindingEntry(key, tilt, mask, ActGes::Click, ActDir::None, settings::defaultBindAction());
    }
    highlightBinding(tilt, mask, ActGes::Click, ActDir::None);
    return true;
  }
  std::uint64_t mask = modifierWord(curModFlags());
  if (!heldButtons().empty()) {
    cancelLongPress(heldButtons().front());
    // endGesture may empty the stack, hence the second check.
    if (heldButtons().front().ges.state == GesState::In) endGesture(0);
    if (!heldButtons().empty()) {
      BtnStack& first = heldButtons().front();
      auto& pan = panState();
      // A pan driven by this button stops: a zoom ends its magnify, and an inertial pan with no
      // open scroll gesture may go on as momentum.
      if (pan.activeBtn == first.btn) {
        pan.activeBtn = kNoButton;
        if (pan.zooming) postMagnifyEnd();
        else if (pan.started && pan.inertia && !scrollGestureOpen())
          startPanMomentumIfMoving();
      }
      first.ges.state = GesState::Done;
      mask |= (first.btn << 8) | kChordBit;
    }
  }
  const FoundBinding found = clickBinding(tilt, mask);
  // No binding: false lets the event go on.
  if (!found.binding) return false;
  // A binding that is not multi-shot fires only when p matches the sign of l; other events are
  // taken without firing.
  if (p != lineSign && !found.binding->multiShot) return true;
  fireBinding(*found.binding, found.extra << 16, -1);
  return true;
}

}  // namespace nv::engine
