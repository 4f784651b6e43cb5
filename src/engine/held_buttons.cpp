#include "engine/held_buttons.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "actions/keystrokes.h"
#include "actions/shell_state.h"
#include "vocabulary/action_table.h"
#include "engine/delivered_input.h"
#include "engine/engine_state.h"
#include "engine/held_internal.h"
#include "engine/scroll_event.h"
#include "engine/smooth_scroll.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "settings/ui_highlights.h"

namespace nv::engine {

namespace events = platform::events;
using settings::ActDir;
using settings::BindAction;

namespace {

struct Engine {
  std::vector<BtnStack> list;
  std::uint64_t nextSerial = 1;
  PanState pan;
  MotionState motion;
  bool clickThroughWaiting = false;
};
Engine& engine() {
  static Engine* e = new Engine();
  return *e;
}

// A press posted behind a stale record's release that has not reached the applications yet.
bool pressInFlight(std::uint64_t button) { return inFlightToApplications(InFlight::Press, button); }

// Whether the applications hold the record's press (a press of a button is the record's: a
// second press of a held button ends the old record first).
bool pressReachedApplications(const BtnStack& r) { return buttonPressReachedApplications(r.btn); }

// The old press's release is queued in the stream; passed now, a new press would reach the
// applications before it and be cut short by it. It goes on behind it instead, and until it has
// arrived, a release of the button that the engine lets go follows it there too.
void postPressBehind(std::uint64_t button, const events::Event& event, const events::TapProxy& proxy) {
  postInFlight(InFlight::Press, button, [&](std::uint32_t) { proxy.post(event); });
}

// A release that goes on while its button's press is still on its way goes behind it.
bool passBehindPressInFlight(std::uint64_t button, const events::Event& event, const events::TapProxy& proxy) {
  if (!pressInFlight(button)) return false;
  proxy.post(event);
  return true;
}

void cancelTimer(BtnStack& r) {
  if (r.longPressTimer) r.longPressTimer->invalidate();
  r.longPressTimer.reset();
}

}  // namespace

// ---------------------------------------------------------------- shared pieces

namespace held {

const Ids& ids() {
  static const Ids table = [] {
    auto id = [](const char* name) { return actions::actionId(name).value_or(-1); };
    return Ids{id("Do Nothing"),
               id("App Switch"),
               id("Mod Clicks"),
               id("Pan"),
               id("2 Finger Scroll"),
               id("3 Finger Swipe L"),
               id("3 Finger Pinch out"),
               id("3 Finger Swipe U"),
               id("3 Finger Swipe D"),
               id("3 Finger Pinch in"),
               id("3 Finger Pinch out"),
               id("Zoom In"),
               id("Zoom Out"),
               id("Scroll Left"),
               id("Scroll Right"),
               id("Volume Up"),
               id("Volume Down"),
               id("Backlight Up"),
               id("Backlight Down"),
               id("Volume Up Continuous"),
               id("Volume Down Continuous"),
               id("Backlight Up Continuous"),
               id("Backlight Down Continuous")};
  }();
  return table;
}

double now() { return platform::mainLoop().now(); }

void postCommandRelease() { postModifierRelease(0); }

void postModifierRelease(std::uint64_t flags) {
  auto e = events::Event::keyboard(events::SourceState::HidSystem, actions::modifierKeyCode(flags), false);
  e.setType(events::type::kFlagsChanged);
  e.setFlags(events::flag::kNonCoalesced);
  actions::postOwnEvent(e);
}

void postKeyDownUpPair(std::uint16_t key, std::uint64_t flags) {
  auto down = events::Event::keyboard(events::SourceState::HidSystem, key, true);
  down.setFlags(flags);
  actions::postOwnEvent(down);
  // The up right behind it: nothing between them can leave the key down.
  down.setType(events::type::kKeyUp);
  actions::postOwnEvent(down);
}

void cancelLongPress(BtnStack& r) {
  if (!r.longPressTimer) return;
  cancelTimer(r);
  const auto& lp = r.bindingMap.longPress;
  if (lp && lp->isHotkey && lp->multiShot) postCommandRelease();
}

const settings::AnApp& currentEntry() {
  return settings::entryOrFresh(settings::sharedApps().a.get(), actions::curApp().appKey);
}
const settings::AnApp& scrollEntry() {
  return settings::entryOrFresh(settings::sharedApps().a.get(), actions::curApp().sclKey);
}

void startPanMomentumIfMoving() {
  auto m = panMomentumAt(engine().pan, now(), refreshFactor());
  if (m) startPanMomentum(m->vx, m->vy, static_cast<int>(m->frames), m->decX, m->decY);
}

void endPan(bool inPlaceMagnifyEnd) {
  auto& pan = engine().pan;
  if (pan.activeBtn >= kNoButton) return;
  pan.activeBtn = kNoButton;
  if (pan.zooming) {
    if (inPlaceMagnifyEnd) postMagnifyEnd();
    else postMagnifyGesture(true, 0.0);
    return;
  }
  if (pan.started && pan.inertia && !scrollGestureOpen()) startPanMomentumIfMoving();
}

void fireBinding(const BindAction& b, std::uint64_t extraFlags, int haptic) {
  if (b.isHotkey) {
    actions::postKeyCombo(b.hotkeyMod, extraFlags, b.hotkeyKey, b.clickTh);
  } else if (b.actionSel == ids().modClicks) {
    actions::postModClick(b.hotkeyMod, extraFlags, static_cast<std::uint32_t>(b.hotkeyKey), std::uint64_t{0},
                          b.clickTh);
  } else {
    program().runAction(b.actionSel, b.clickTh, extraFlags, std::int64_t{0}, b.appName);
  }
  if (haptic >= 0) devices::playHapticFeedback(haptic);
}

// A quick release is handled before the press goes on.
void spinMainLoop(double seconds) {
  auto& loop = platform::mainLoop();
  const double until = loop.now() + seconds;
  while (loop.now() < until && !loop.quitRequested() && loop.runOnce(until)) {
  }
}

}  // namespace held

using namespace held;

// ---------------------------------------------------------------- records

std::vector<BtnStack>& heldButtons() { return engine().list; }

BtnStack& pushHeldButton(BtnStack record) {
  record.serial = engine().nextSerial++;
  engine().list.push_back(std::move(record));
  return engine().list.back();
}

std::optional<std::size_t> heldButtonIndex(std::uint64_t serial) {
  auto& list = engine().list;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].serial == serial) return i;
  }
  return std::nullopt;
}

void clearHeldButtons() {
  for (auto& r : engine().list) cancelTimer(r);
  engine().list.clear();
}

PanState& panState() { return engine().pan; }
bool panInProgress() { return engine().pan.activeBtn < kNoButton; }
MotionState& motionState() { return engine().motion; }

std::optional<PanMomentum> panMomentumAt(const PanState& pan, double nowTime, double refreshFactor) {
  if (pan.sampleIndex < 0 || pan.sampleIndex > 7) return std::nullopt;
  double newest = pan.sampleTimes[static_cast<std::size_t>((pan.sampleIndex - 1) & 7)];
  if (!(newest > nowTime - 0.03)) return std::nullopt;
  double sx = 0, sy = 0, t0 = 0;
  if (pan.sampleCount > 7) {
    for (std::size_t i = 0; i < 8; ++i) {
      if (static_cast<int>(i) == pan.sampleIndex) continue;
      sx += pan.samplesX[i];
      sy += pan.samplesY[i];
    }
    t0 = pan.sampleTimes[static_cast<std::size_t>(pan.sampleIndex)];
  } else {
    if (pan.sampleIndex < 2) return std::nullopt;
    for (int i = 1; i < pan.sampleIndex; ++i) {
      sx += pan.samplesX[static_cast<std::size_t>(i)];
      sy += pan.samplesY[static_cast<std::size_t>(i)];
    }
    t0 = pan.sampleTimes[0];
  }
  double dt = newest - t0;
  // Samples taken at one instant give no speed, not an infinite one.
  if (!(dt > 0)) return std::nullopt;
  PanMomentum m;
  m.vx = sx / dt / 60.0;
  m.vy = sy / dt / 60.0;
  if (!std::isfinite(m.vx) || !std::isfinite(m.vy)) return std::nullopt;
  if (m.vx == 0 && m.vy == 0) return std::nullopt;
  double n = std::max({std::fabs(m.vx), std::fabs(m.vy), 30.0});
  m.frames = std::clamp<std::int64_t>(roundHalfAwayFromZero(n * refreshFactor), 1, 1'000'000);
  m.decX = m.vx / static_cast<double>(m.frames);
  m.decY = m.vy / static_cast<double>(m.frames);
  return m;
}

// ---------------------------------------------------------------- long press

namespace {

void fireLongPressAction(const BindAction& lp, std::uint64_t x, bool raise) {
  if (lp.actionSel == ids().modClicks) {
    actions::postModClick(lp.hotkeyMod, x, static_cast<std::uint32_t>(lp.hotkeyKey), std::uint64_t{0}, raise);
  } else {
    program().runAction(lp.actionSel, raise, x, std::int64_t{0}, lp.appName);
  }
}

void firePressAction(std::uint64_t serial, std::uint64_t remainMod) {
  auto idx = heldButtonIndex(serial);
  if (!idx) return;
  auto& r = heldButtons()[*idx];
  if (!r.bindingMap.longPress) return;
  const auto lp = *r.bindingMap.longPress;
  if (lp.isHotkey) {
    postKeyDownUpPair(lp.hotkeyKey, lp.hotkeyMod | (r.bindingMap.remainMod << 16));
  } else {
    fireLongPressAction(lp, remainMod << 16, false);
  }
  devices::playHapticFeedback(1);
}

double repeatInterval() {
  // A stored interval of zero or less would spin the loop.
  double v = settings::sharedOptions().longPressRepeatInterval.get();
  return std::isfinite(v) && v >= 0.01 ? v : 0.01;
}
double longPressPeriod() {
  double v = settings::sharedOptions().longPressPeriod.get();
  return std::isfinite(v) && v >= 0 ? v : 0.5;
}

void longPressFired(std::uint64_t serial, bool panPress) {
  auto idx = heldButtonIndex(serial);
  if (!idx) return;
  auto* r = &heldButtons()[*idx];
  if (r->ges.state != GesState::NotYet || !r->bindingMap.longPress) return;
  r->ges.state = GesState::Done;
  const BindAction lp = *r->bindingMap.longPress;
  const std::uint64_t remain = r->bindingMap.remainMod;
  const std::uint64_t x = remain << 16;
  if (panPress) {
    endPan(true);
    idx = heldButtonIndex(serial);
    if (!idx) return;
    r = &heldButtons()[*idx];
  }
  if (lp.multiShot) {
    if (lp.isHotkey) {
      if (lp.clickTh) actions::raiseFocusedWindow();
      postKeyDownUpPair(lp.hotkeyKey, lp.hotkeyMod | x);
    } else {
      fireLongPressAction(lp, x, lp.clickTh);
    }
    devices::playHapticFeedback(1);
    idx = heldButtonIndex(serial);
    if (!idx) return;
    r = &heldButtons()[*idx];
    auto timer = platform::mainLoop().schedule(repeatInterval(), true,
                                               [serial, remain] { firePressAction(serial, remain); });
    r->longPressTimer = std::move(timer);
    return;
  }
  if (lp.isHotkey) actions::postKeyCombo(lp.hotkeyMod, x, lp.hotkeyKey, lp.clickTh);
  else fireLongPressAction(lp, x, lp.clickTh);
  devices::playHapticFeedback(0);
}

void armLongPress(BtnStack& r, bool panPress) {
  cancelTimer(r);
  std::uint64_t serial = r.serial;
  r.longPressTimer =
      platform::mainLoop().schedule(longPressPeriod(), false, [serial, panPress] { longPressFired(serial, panPress); });
}

void warpToSaved() { events::warpCursor(savedCursorPoint()); }

// The up of a replayed click, posted 0.02 s after its down unless something posts it first.
struct PendingUp {
  events::Event up;
  events::TapProxy proxy;
  bool pending = false;
  std::uint64_t button = 0;
  // The down took the release's place: when the system let the release go on as it came (its
  // callback ran past the time-out), the down never went, and neither does this up.
  bool inPlace = false;
  // Counted on its way to the applications from the click's replay on.
  std::uint32_t stamp = 0;
  void flush() {
    if (!pending) return;
    pending = false;
    if (!inPlace || !deliveredInputWatched() || ownButtonDownAtApplications(button)) proxy.post(up);
    endInFlight(InFlight::ReplayedUp, button, stamp);
  }
};
std::map<std::uint64_t, std::shared_ptr<PendingUp>>& pendingUps() {
  static auto* m = new std::map<std::uint64_t, std::shared_ptr<PendingUp>>();
  return *m;
}

// The swallowed click comes back: its down at once and its up 0.02 s later, behind the tap. With
// inPlace, the down takes the release's place in the stream (true returned: the caller passes the
// changed event), ahead of input already queued behind the release; otherwise it is posted.
bool repostClick(events::Event& release, const events::TapProxy& proxy, std::uint64_t b, bool inPlace) {
  if (b == 1 && currentEntry().rightCTEn) actions::raiseFocusedWindow();
  auto down = release;
  down.setType(b == 1 ? events::type::kRightMouseDown : events::type::kOtherMouseDown);
  auto up = release;
  up.setType(b == 1 ? events::type::kRightMouseUp : events::type::kOtherMouseUp);
  if (b == 0) {
    down.setType(events::type::kLeftMouseDown);
    up.setType(events::type::kLeftMouseUp);
  }
  actions::markOwnEvent(down);
  actions::markOwnEvent(up);
  // Only while no replayed click of the button is unfinished at the applications: its up, still
  // to come, must not come after this down.
  const bool unfinished =
      inFlightToApplications(InFlight::ReplayedUp, b) || (deliveredInputWatched() && ownButtonDownAtApplications(b));
  auto pending = std::make_shared<PendingUp>(PendingUp{up, proxy, true, b, false, beginInFlight(InFlight::ReplayedUp, b)});
  auto& slot = pendingUps()[b];
  if (inPlace && !unfinished) {
    pending->inPlace = true;
    slot = pending;
    release = down;
    platform::mainLoop().postAfter(0.02, [pending] { pending->flush(); });
    return true;
  }
  platform::mainLoop().post([down, proxy, pending, b] {
    // A replay of the button whose up still waits: that up goes first, one up per down.
    auto& slot = pendingUps()[b];
    if (slot && slot != pending) slot->flush();
    slot = pending;
    proxy.post(down);
  });
  platform::mainLoop().postAfter(0.02, [pending] { pending->flush(); });
  return false;
}

}  // namespace

// ---------------------------------------------------------------- press and release

namespace {
bool pressButton(events::Event& event, const events::TapProxy& proxy, std::uint64_t b);

enum class Press { Pass, Swallow, PostedBehindStaleRelease };

// passAnyway: the caller lets the press go on whatever the engine decides (the left button).
Press buttonPress(events::Event& event, const events::TapProxy& proxy, bool passAnyway) {
  const std::int64_t rawButton = event.integerValueField(events::field::kButtonNumber);
  if (rawButton < 0) return Press::Pass;
  const auto b = static_cast<std::uint64_t>(rawButton);
  // A press of a button already held means its release was missed: end that record first.
  bool staleReleasePosted = false;
  if (std::any_of(heldButtons().begin(), heldButtons().end(), [b](const BtnStack& r) { return r.btn == b; }))
    staleReleasePosted = releaseButtonOfGoneDevice(b);
  // A press of this button still on its way to the applications goes first too, and so does the
  // program's release of its last press.
  const bool behind = staleReleasePosted || pressInFlight(b) || inFlightToApplications(InFlight::ProgramRelease, b);
  const bool pass = pressButton(event, proxy, b) || passAnyway;
  buttonPressDecided(b, pass);
  if (!pass || !behind) return pass ? Press::Pass : Press::Swallow;
  postPressBehind(b, event, proxy);
  return Press::PostedBehindStaleRelease;
}
}  // namespace

bool buttonDown(events::Event& event, const events::TapProxy& proxy) {
  return buttonPress(event, proxy, false) == Press::Pass;
}

namespace {
bool pressButton(events::Event& event, const events::TapProxy& proxy, std::uint64_t b) {
  std::uint64_t m = modifierWord(event.flags());
  setBtnTapProxy(proxy);
  auto& list = heldButtons();
  if (list.empty()) {
    setSavedCursorPoint(event.location());
  } else {
    const auto& entry = currentEntry();
    bool chord = false;
    if (auto it = entry.btn.find(b); it != entry.btn.end()) {
      for (const auto& [k, g] : it->second) {
        if ((k & kChordBit) != 0 && ((k >> 8) & 0x7F) == list.front().btn) chord = true;
      }
    }
    if (chord) {
      cancelLongPress(list.front());
      if (list.front().ges.state == GesState::In) endGesture(0);
      endPan(false);
      auto& f = heldButtons().front();
      f.ges.state = GesState::Done;
      f.mod |= kChordBaseBit;
      m = ((f.btn << 8) + m) | kChordBit;
    }
  }
  BtnStack fresh;
  fresh.btn = b;
  fresh.mod = m;
  fresh.isQuirkBtn = (event.flags() & kQuirkFlag) != 0;
  const std::uint64_t serial = pushHeldButton(std::move(fresh)).serial;
  actions::updateAppUnderCursor(event.location().x, event.location().y);
  scanButtonStack();
  auto idx = heldButtonIndex(serial);
  if (!idx) return true;
  BtnStack& r = heldButtons()[*idx];
  r.bindingMap = bindingMapFor(b, m);
  const auto& entry = currentEntry();
  const bool cursorHold = settings::sharedOptions().cursorHold.get();

  if (entry.panBtn == b && (m & kChordButtonBits) == 0) {
    r.panPress = true;
    if (cursorHold) warpToSaved();
    if (r.bindingMap.longPress) {
      armLongPress(r, true);
      r.ges.dist = {};
    }
    if (entry.panCT) actions::raiseFocusedWindow();
    stopPanMomentum();
    auto& pan = panState();
    pan.inertia = entry.panInertia;
    if (gestureMomentumActive()) endGestureMomentum();
    pan.activeBtn = b;
    pan.travel = 0;
    pan.started = false;
    pan.zooming = false;
    pan.samplesX[0] = 0;
    pan.samplesY[0] = 0;
    pan.sampleTimes[0] = now();
    pan.sampleCount = 1;
    pan.sampleIndex = 1;
    pan.fracX = pan.fracY = 0;
    return false;
  }

  if (r.bindingMap.longPress) armLongPress(r, false);
  if (r.bindingMap.hasGesOrLongPress || r.bindingMap.hasScroll || r.bindingMap.hasModBtn) {
    if (cursorHold) warpToSaved();
    r.ges.step = 0;
    r.ges.lastStep = 0;
    r.ges.dist = {};
    return false;
  }
  auto found = clickBinding(b, m);
  if (found.binding) {
    const BindAction bind = *found.binding;
    const std::uint64_t extra = found.extra << 16;
    r.ges.state = GesState::Done;
    r.gesBinding = bind;
    r.gesKeyMod = extra;
    if (bind.isHotkey) {
      actions::postKeyDown(bind.hotkeyMod, extra, bind.hotkeyKey, bind.clickTh);
    } else if (bind.actionSel == ids().modClicks) {
      actions::postModClick(bind.hotkeyMod, extra, static_cast<std::uint32_t>(bind.hotkeyKey), std::uint64_t{1},
                            bind.clickTh);
    } else {
      program().runAction(bind.actionSel, bind.clickTh, extra, std::int64_t{0}, bind.appName);
    }
    devices::playHapticFeedback(0);
    return false;
  }
  if (b == 1 && entry.rightCTEn) actions::raiseFocusedWindow();
  return true;
}
}  // namespace

namespace {
// replayInPlace: a replayed click may take the release's place (nothing else lets it pass).
bool releaseRecord(events::Event& event, const events::TapProxy& proxy, std::vector<BtnStack>::iterator it,
                   bool replayInPlace);
}

namespace {
enum class Release { Pass, Swallow, PostedBehindPressInFlight };
Release buttonRelease(events::Event& event, const events::TapProxy& proxy, bool passAnyway, bool mayReplayInPlace);
}  // namespace

bool buttonUp(events::Event& event, const events::TapProxy& proxy) {
  return buttonRelease(event, proxy, false, true) == Release::Pass;
}

namespace {
// passAnyway: the caller lets the release go on whatever the engine decides (the left button).
// mayReplayInPlace: the release is a real one in the stream, whose place a replayed click may take.
Release buttonRelease(events::Event& event, const events::TapProxy& proxy, bool passAnyway, bool mayReplayInPlace) {
  const auto verdict = [](bool pass) { return pass ? Release::Pass : Release::Swallow; };
  const std::int64_t rawButton = event.integerValueField(events::field::kButtonNumber);
  if (rawButton < 0) return Release::Pass;
  const auto b = static_cast<std::uint64_t>(rawButton);
  auto& list = heldButtons();
  auto it = std::find_if(list.begin(), list.end(), [b](const BtnStack& r) { return r.btn == b; });
  if (it == list.end()) {
    // A release without a record passes only to a press the applications got: not to one a
    // monitor of the settings window swallowed, nor to one the program released already.
    const bool goesOn = buttonReleaseGoesOn(b);
    buttonReleaseSeen(b);
    return verdict(goesOn || passAnyway);
  }
  // Whatever the release does, a press the applications saw gets its release: also one the
  // engine swallowed whose callback ran so long that the system let the press go on.
  const bool passed = pressReachedApplications(*it);
  // A made-up release (a gone device's) is not the user's: the user's own may still come.
  if (mayReplayInPlace) buttonReleaseSeen(b);
  const bool replayInPlace = mayReplayInPlace && !passed && !passAnyway && !pressInFlight(b);
  const bool pass = releaseRecord(event, proxy, it, replayInPlace) || passed || passAnyway;
  if (pass && passBehindPressInFlight(b, event, proxy)) return Release::PostedBehindPressInFlight;
  return verdict(pass);
}
}  // namespace

namespace {
bool releaseRecord(events::Event& event, const events::TapProxy& proxy, std::vector<BtnStack>::iterator it,
                   bool replayInPlace) {
  const auto b = it->btn;
  auto& list = heldButtons();
  if (list.size() == 1) switchLinkClient(LinkClient::Gesture, false);
  const std::uint64_t serial = it->serial;
  cancelLongPress(*it);
  if (it->btnScrollAppSwitch) {
    program().runAction(ids().appSwitch, false, event.flags(), std::int64_t{2}, std::string());
  }
  if (it->btnScrollHotkey) postCommandRelease();
  releaseZoomOfButton(b);

  auto idx = heldButtonIndex(serial);
  if (!idx) return true;
  auto removeRecord = [serial] {
    if (auto i = heldButtonIndex(serial)) {
      cancelTimer(heldButtons()[*i]);
      heldButtons().erase(heldButtons().begin() + static_cast<std::ptrdiff_t>(*i));
    }
    scanButtonStack();
  };
  auto fireOnRelease = [](const FoundBinding& f) { fireBinding(*f.binding, f.extra << 16, 0); };

  if (b == panState().activeBtn || heldButtons()[*idx].panPress) {
    const GesState s = heldButtons()[*idx].ges.state;
    const std::uint64_t mod = heldButtons()[*idx].mod;
    if (b == panState().activeBtn) endPan(true);
    removeRecord();
    if (s != GesState::NotYet) return false;
    auto found = clickBinding(b, mod);
    if (found.binding) {
      fireOnRelease(found);
      return false;
    }
    return repostClick(event, proxy, b, replayInPlace);
  }

  const BtnStack r = heldButtons()[*idx];
  const bool g = r.bindingMap.hasGesOrLongPress || r.bindingMap.hasScroll;
  switch (r.ges.state) {
    case GesState::In:
      endGesture(*idx);
      removeRecord();
      return false;
    case GesState::Done:
      if (!g && !r.bindingMap.hasModBtn && r.gesBinding) {
        const auto& gb = *r.gesBinding;
        if (gb.isHotkey) actions::postKeyUp(gb.hotkeyMod, r.gesKeyMod, gb.hotkeyKey);
        else if (gb.actionSel == ids().modClicks)
          actions::postModClick(gb.hotkeyMod, r.gesKeyMod, static_cast<std::uint32_t>(gb.hotkeyKey),
                                std::uint64_t{2}, false);
      }
      removeRecord();
      return false;
    case GesState::NotYet:
      break;
  }
  removeRecord();
  const bool swallowedPress = g || r.bindingMap.hasModBtn;
  auto found = clickBinding(b, r.mod);
  if (found.binding) {
    fireOnRelease(found);
    return false;
  }
  if ((r.mod & kChordButtonBits) != 0) return false;
  if (swallowedPress) return repostClick(event, proxy, b, replayInPlace);
  return true;
}
}  // namespace

events::TapResult handleOtherMouseEvent(events::TapProxy proxy, events::EventType type, events::Event& event) {
  if (actions::isOwnEvent(event)) return events::TapResult::pass();
  event.setFlags(event.flags() | heldModFlags());
  if (type == events::type::kTapDisabledByTimeout) {
    releaseHeldButtons();
    program().switchTap(EngineTap::otherBtnTap, true);
    return events::TapResult::pass();
  }
  if (type == events::type::kOtherMouseDown) {
    return buttonDown(event, proxy) ? events::TapResult::pass() : events::TapResult::swallow();
  }
  if (type == events::type::kOtherMouseUp) {
    return buttonUp(event, proxy) ? events::TapResult::pass() : events::TapResult::swallow();
  }
  return events::TapResult::pass();
}

// ---------------------------------------------------------------- left and right taps

events::TapResult handleLeftButtonEvent(events::TapProxy proxy, events::EventType type, events::Event& event) {
  if (type == events::type::kTapDisabledByTimeout) {
    // The monitor ignores time-outs; the live tap must come back whatever the monitor state.
    if (!buttonMonitorRunning()) releaseHeldButtons();
    program().switchTap(EngineTap::leftTap, true);
    return events::TapResult::pass();
  }
  if (actions::isOwnEvent(event)) return events::TapResult::pass();
  if (buttonMonitorRunning()) {
    monitorLeftButton(event, type);
    // Left clicks go on to the settings window; a release whose press the applications never
    // got (the program released it when the monitor began) does not.
    if (type == events::type::kLeftMouseUp && deliveredInputWatched() && !buttonDownAtApplications(0))
      return events::TapResult::swallow();
    return events::TapResult::pass();
  }
  event.setFlags(event.flags() | heldModFlags());
  auto& e = engine();
  if (type == events::type::kLeftMouseUp) {
    if (isTrackpadEvent(event)) return events::TapResult::pass();
    settings::sharedLeftDown().state = false;
    auto& list = heldButtons();
    auto it = std::find_if(list.begin(), list.end(), [](const BtnStack& r) { return r.btn == 0; });
    if (it == list.end()) {
      const bool pass = buttonReleaseGoesOn(0);
      buttonReleaseSeen(0);
      return pass ? events::TapResult::pass() : events::TapResult::swallow();
    }
    if (!it->plainLeft) {
      // What its bindings began at the press (a key held, a gesture) ends here.
      if (buttonRelease(event, proxy, true, true) == Release::PostedBehindPressInFlight)
        return events::TapResult::swallow();
    } else {
      buttonReleaseSeen(0);
      cancelTimer(*it);
      list.erase(it);
      // The motion tracking stops with the last held button, as it does for the other buttons.
      if (list.empty()) switchLinkClient(LinkClient::Gesture, false);
      scanButtonStack();
      if (passBehindPressInFlight(0, event, proxy)) return events::TapResult::swallow();
    }
    // A release during the click-through wait is replayed with its press once the wait ends, so
    // that the application sees the down before the up.
    if (e.clickThroughWaiting) return events::TapResult::swallow();
    return events::TapResult::pass();
  }
  if (type != events::type::kLeftMouseDown) return events::TapResult::pass();
  if (isTrackpadEvent(event)) return events::TapResult::pass();
  if (!heldButtons().empty()) {
    const Press press = buttonPress(event, proxy, true);
    return press == Press::PostedBehindStaleRelease ? events::TapResult::swallow() : events::TapResult::pass();
  }
  settings::sharedLeftDown().state = true;
  buttonPressDecided(0, true);
  setSavedCursorPoint(event.location());
  stopPanMomentum();
  BtnStack plain;
  plain.btn = 0;
  plain.mod = modifierWord(event.flags());
  plain.plainLeft = true;
  pushHeldButton(std::move(plain));
  if (inFlightToApplications(InFlight::ProgramRelease, 0)) {
    postPressBehind(0, event, proxy);
    return events::TapResult::swallow();
  }
  if ((event.flags() & events::flag::kAlternate) != 0) return events::TapResult::pass();
  actions::updateAppUnderCursor(event.location().x, event.location().y);
  if (!currentEntry().leftCTEn) return events::TapResult::pass();
  actions::raiseFocusedWindow();
  if (actions::curApp().appId.rfind("com.apple", 0) != 0) return events::TapResult::pass();
  engine().clickThroughWaiting = true;
  spinMainLoop(0.015);
  engine().clickThroughWaiting = false;
  if (!settings::sharedLeftDown().state.get()) {
    // The release came during the wait: press and release go behind the tap in that order, so
    // the application gets a whole click after its window came forward.
    auto up = event;
    up.setType(events::type::kLeftMouseUp);
    proxy.post(event);
    proxy.post(up);
    return events::TapResult::swallow();
  }
  return events::TapResult::pass();
}

events::TapResult handleRightButtonEvent(events::TapProxy proxy, events::EventType type, events::Event& event) {
  if (actions::isOwnEvent(event)) return events::TapResult::pass();
  event.setFlags(event.flags() | heldModFlags());
  if (type == events::type::kTapDisabledByTimeout) {
    releaseHeldButtons();
    program().switchTap(EngineTap::rightTap, true);
    return events::TapResult::pass();
  }
  if (type == events::type::kRightMouseUp) {
    if (isTrackpadEvent(event)) return events::TapResult::pass();
    return buttonUp(event, proxy) ? events::TapResult::pass() : events::TapResult::swallow();
  }
  if (type == events::type::kRightMouseDown) {
    if (isTrackpadEvent(event)) return events::TapResult::pass();
    return buttonDown(event, proxy) ? events::TapResult::pass() : events::TapResult::swallow();
  }
  return events::TapResult::pass();
}

// ---------------------------------------------------------------- releasing every button

void releaseHeldButtons() {
  // A replayed click's up that still waits goes now.
  for (auto& [button, up] : pendingUps())
    if (up) up->flush();
  auto& list = heldButtons();
  if (list.empty()) return;
  // What the records started ends with them, each release posted now (a quit may follow at
  // once): their timers, a running gesture, a zoom they latched, a key or click a binding holds
  // since the press, the pan, and the release of every press the applications saw.
  for (std::size_t i = 0; i < heldButtons().size(); ++i) {
    cancelLongPress(heldButtons()[i]);
    // The Command that the wheel's bindings hold, once for each record that holds it: a release
    // of a modifier nothing holds would be a second release of one the program let go already.
    if (heldButtons()[i].btnScrollAppSwitch) {
      heldButtons()[i].btnScrollAppSwitch = false;
      program().runAction(ids().appSwitch, false, curModFlags(), std::int64_t{2}, std::string());
    }
    if (heldButtons()[i].btnScrollHotkey) {
      heldButtons()[i].btnScrollHotkey = false;
      postCommandRelease();
    }
    if (heldButtons()[i].ges.state == GesState::In && heldButtons()[i].gesBinding) endGesture(i);
    releaseZoomOfButton(heldButtons()[i].btn);
    const auto& r = heldButtons()[i];
    const bool g = r.bindingMap.hasGesOrLongPress || r.bindingMap.hasScroll;
    if (r.ges.state == GesState::Done && !g && !r.bindingMap.hasModBtn && r.gesBinding) {
      const auto gb = *r.gesBinding;
      if (gb.isHotkey) actions::postKeyUp(gb.hotkeyMod, r.gesKeyMod, gb.hotkeyKey);
      else if (gb.actionSel == ids().modClicks)
        actions::postModClick(gb.hotkeyMod, r.gesKeyMod, static_cast<std::uint32_t>(gb.hotkeyKey),
                              std::uint64_t{2}, false);
    }
  }
  endPan(true);
  const auto records = heldButtons();
  for (const auto& r : records) {
    // Not a press the applications got, or one whose release they got already (it passed a tap
    // that was off).
    if (!pressReachedApplications(r)) continue;
    postReleaseOfDeliveredButton(r.btn);
  }
  // A synthetic press held for a binding goes up too.
  actions::releaseHeldClick();
  clearHeldButtons();
  switchLinkClient(LinkClient::Gesture, false);
  scanButtonStack();
}

bool releaseButtonOfGoneDevice(std::uint64_t button) {
  auto& list = heldButtons();
  auto it = std::find_if(list.begin(), list.end(), [button](const BtnStack& r) { return r.btn == button; });
  if (it == list.end()) return false;
  events::EventType upType = button == 0   ? events::type::kLeftMouseUp
                             : button == 1 ? events::type::kRightMouseUp
                                           : events::type::kOtherMouseUp;
  auto up = events::Event::mouse(events::SourceState::HidSystem, upType, events::cursorLocation(),
                                 static_cast<std::int64_t>(button));
  auto proxy = btnTapProxy();
  bool pass = true;
  if (button == 0 && it->plainLeft) {
    pass = pressReachedApplications(*it);
    cancelTimer(*it);
    list.erase(it);
    scanButtonStack();
  } else {
    // A made-up release: a click it replays is posted, not passed in its place.
    pass = buttonRelease(up, proxy, false, false) == Release::Pass;
  }
  // The press reached the applications: so must its release.
  if (pass) postReleaseOfDeliveredButton(button);
  return pass;
}

void resetHeldButtons() {
  clearHeldButtons();
  pendingUps().clear();
  forgetInFlight(InFlight::Press);
  forgetInFlight(InFlight::ReplayedUp);
  engine() = Engine{};
}

}  // namespace nv::engine
