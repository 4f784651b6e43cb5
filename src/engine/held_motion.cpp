/*
 * Follows the pointer while mouse buttons are held. The drag and move taps pass each motion event
 * to trackMotion, which adds it up and, once per display-link ticket, feeds it to the pan (if a
 * button pans) and to every held record that still has a gesture or long-press binding. A record
 * whose added-up distance passes the threshold starts a direction gesture: beginDirectionGesture
 * picks the direction, looks up its binding and either fires it once or marks the gesture In.
 * continueGesture turns later motion into magnify, scroll, swipe or stepped actions, and
 * endGesture closes whatever was begun. scanButtonStack picks which taps run, based on the lowest
 * held button number.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "vocabulary/vocabulary_tables.h"
#include "engine/engine_state.h"
#include "engine/held_buttons.h"
#include "engine/held_internal.h"
#include "engine/scroll_event.h"
#include "settings/apps.h"
#include "settings/options.h"

namespace nv::engine {

namespace events = platform::events;
using settings::ActDir;
using settings::BindAction;
using namespace held;

// ---------------------------------------------------------------- drag and move taps

namespace {

// The flag records what the engine last asked of the tap, so a repeated scan with an unchanged
// wish leaves the tap alone.
void switchTap(bool& flag, bool want, EngineTap tap) {
  if (flag == want) return;
  flag = want;
  if (want) program().switchTap(tap, true);
  else program().switchTap(tap, false);
}

// Inclusive on both ends: an id counts as part of a family when it lies anywhere from first to
// last.
bool isFamily(std::int64_t id, std::int64_t first, std::int64_t last) { return id >= first && id <= last; }
bool isHorizontal(ActDir d) {
  return d == ActDir::Right || d == ActDir::Left || d == ActDir::SclR || d == ActDir::SclL;
}
// Signed distance along the gesture's direction, positive when moving that way; Up counts negative
// y as forward, so dist {3, -12} projects to 12 for Up and -12 for Down.
double projection(events::Point dist, ActDir d) {
  switch (d) {
    case ActDir::Up: return -dist.y;
    case ActDir::Down: return dist.y;
    case ActDir::Right:
    case ActDir::SclR: return dist.x;
    case ActDir::Left:
    case ActDir::SclL: return -dist.x;
    case ActDir::None: return 0;
  }
  return 0;
}
double sign(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

void trackMotion(const events::Event& event) {
  // Runs at every move while a button is held: the engine's records are fetched once here.
  auto& mo = motionState();
  auto& link = sharedDLinkPara();
  const std::uint64_t f = event.flags();
  const bool flagged = (f & kQuirkFlag) != 0;
  // When the link is not yet running for gestures, stale deltas are dropped and a ticket is set so
  // this very event gets handled now, before the link starts delivering tickets.
  if (!link.gesLinkEn.load()) {
    mo.dx = mo.dy = mo.flaggedDx = mo.flaggedDy = 0;
    link.gesVSyncTicket.store(true);
    switchLinkClient(LinkClient::Gesture, true);
  }
  const std::int64_t ex = event.integerValueField(events::field::kMouseDeltaX);
  const std::int64_t ey = event.integerValueField(events::field::kMouseDeltaY);
  // Flagged and plain motion add up apart: scroll-direction gestures take only flagged motion,
  // while the pan and the other gestures take only plain motion.
  if (flagged) {
    mo.flaggedDx += ex;
    mo.flaggedDy += ey;
  } else {
    mo.dx += ex;
    mo.dy += ey;
  }
  // Without a ticket the event is only added up; exchange clears the ticket, so each ticket lets
  // one batch of motion through.
  if (!link.gesVSyncTicket.exchange(false)) return;
  // The event passes unless an undecided record or a two-finger scroll claims it below.
  mo.passMoveEvent = true;
  mo.dragEventFlags = f;
  const bool cursorHold = settings::sharedOptions().cursorHold.get();
  auto& pan = panState();
  // The list itself stays; the records in it may change under a gesture.
  auto& list = heldButtons();
  bool warped = false;
  bool usedPlain = false, usedFlagged = false;
  // The pan takes the plain motion first; with cursor hold the pointer is warped back to the saved
  // point so it stays in place while panning.
  if (pan.activeBtn < kNoButton) {
    if (cursorHold) {
      events::warpCursor(savedCursorPoint());
      warped = true;
    }
    panStep();
    usedPlain = true;
  }
  // Taken before any gesture runs, which may change the held list: each record's serial, and
  // where it was then, which is where it still is unless a gesture removed or added records.
  // One or two buttons are held as a rule: they stay on the stack, with no allocation per move.
  struct Candidate {
    std::uint64_t serial;
    std::size_t at;
  };
  // The first eight candidates live in the array; a ninth copies them into the vector, which then
  // holds them all.
  std::array<Candidate, 8> few;
  std::vector<Candidate> many;
  std::size_t count = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const BtnStack& r = list[i];
    // The panning button is skipped because panStep already used its motion; records that bind
    // neither a gesture nor a long press have nothing to decide by motion.
    if (r.btn == pan.activeBtn || !r.bindingMap.hasGesOrLongPress) continue;
    if (count < few.size()) {
      few[count] = {r.serial, i};
    } else {
      if (many.empty()) many.assign(few.begin(), few.end());
      many.push_back({r.serial, i});
    }
    ++count;
  }
  const std::span<const Candidate> candidates =
      count <= few.size() ? std::span<const Candidate>(few.data(), count) : std::span<const Candidate>(many);
  for (const Candidate& c : candidates) {
    std::size_t idx = c.at;
    // If the record is no longer at its old position, it is found again by serial; a record that
    // has been removed is skipped.
    if (idx >= list.size() || list[idx].serial != c.serial) {
      const auto found = heldButtonIndex(c.serial);
      if (!found) continue;
      idx = *found;
    }
    // The warp happens at most once per batch, even when several records take the motion.
    if (cursorHold && !warped) {
      events::warpCursor(savedCursorPoint());
      warped = true;
    }
    BtnStack& r = list[idx];
    // A running gesture takes motion only of its own kind; motion of the other kind stays added up
    // and is not cleared on its account.
    if (r.ges.state == GesState::In) {
      const bool sclDir = r.ges.dir == ActDir::SclL || r.ges.dir == ActDir::SclR;
      if (!sclDir && !flagged) {
        r.ges.dist.x += static_cast<double>(mo.dx);
        r.ges.dist.y += static_cast<double>(mo.dy);
        usedPlain = true;
        continueGesture(idx, false);
      } else if (sclDir && flagged) {
        r.ges.dist.x += static_cast<double>(mo.flaggedDx);
        r.ges.dist.y += static_cast<double>(mo.flaggedDy);
        usedFlagged = true;
        continueGesture(idx, true);
      }
    } else if (r.ges.state == GesState::NotYet) {
      if (flagged) {
        r.ges.dist.x += static_cast<double>(mo.flaggedDx);
        r.ges.dist.y += static_cast<double>(mo.flaggedDy);
        usedFlagged = true;
      } else {
        r.ges.dist.x += static_cast<double>(mo.dx);
        r.ges.dist.y += static_cast<double>(mo.dy);
        usedPlain = true;
      }
      const double d = std::max(std::fabs(r.ges.dist.x), std::fabs(r.ges.dist.y));
      const double threshold = flagged ? mo.flaggedGestureThreshold : 40.0;
      // Passing the threshold turns the press into a gesture, so its pending long press is
      // cancelled before the gesture begins.
      if (d > threshold) {
        cancelLongPress(r);
        r.ges.origin = event.location();
        beginDirectionGesture(idx, flagged);
      }
      // Every undecided record swallows the event, whether or not it crossed the threshold this
      // time.
      mo.passMoveEvent = false;
    }
  }
  // Only the kind of delta that was consumed is cleared, so unused flagged or plain motion carries
  // over to the next ticket.
  if (usedPlain) mo.dx = mo.dy = 0;
  if (usedFlagged) mo.flaggedDx = mo.flaggedDy = 0;
}

}  // namespace

// The lowest held button number decides. Button 0 or 1 uses its own drag tap, with the move tap
// added when button 31 is also held. Higher buttons use the other-drag tap when some record is not
// a quirk button, and the move tap otherwise. An empty list switches all four off; for example,
// with buttons 1 and 31 held, the right-drag and move taps go on.
void scanButtonStack() {
  std::uint64_t m = kNoButton;
  bool thumb = false, somePlain = false;
  for (const auto& r : heldButtons()) {
    m = std::min(m, r.btn);
    if (r.btn == 31) thumb = true;
    if (!r.isQuirkBtn) somePlain = true;
  }
  auto& mo = motionState();
  bool left = false, right = false, other = false, move = false;
  if (m == 0) {
    left = true;
    move = thumb;
  } else if (m == 1) {
    right = true;
    move = thumb;
  } else if (m < kNoButton) {
    other = somePlain;
    move = !somePlain;
  }
  switchTap(mo.leftDragOn, left, EngineTap::leftDragTap);
  switchTap(mo.rightDragOn, right, EngineTap::rightDragTap);
  switchTap(mo.otherDragOn, other, EngineTap::otherDragTap);
  switchTap(mo.moveOn, move, EngineTap::moveTap);
}

// Adds the held modifier flags to the event. A tap time-out ends all held buttons; left drags go
// to trackMotion, and every event passes.
events::TapResult handleLeftDragEvent(events::TapProxy, events::EventType type, events::Event& event) {
  event.setFlags(event.flags() | heldModFlags());
  if (type == events::type::kTapDisabledByTimeout) {
    releaseHeldButtons();
    return events::TapResult::pass();
  }
  if (type != events::type::kLeftMouseDragged) return events::TapResult::pass();
  trackMotion(event);
  return events::TapResult::pass();
}

events::TapResult handleDragMoveEvent(events::TapProxy, events::EventType type, events::Event& event) {
  event.setFlags(event.flags() | heldModFlags());
  // Types numbered above the other-mouse-dragged type are not motion here; of those, only the
  // time-out does anything.
  if (type > events::type::kOtherMouseDragged) {
    if (type == events::type::kTapDisabledByTimeout) releaseHeldButtons();
    return events::TapResult::pass();
  }
  const actions::HeldClick held = actions::heldClick();
  // While a held click simulates a drag, the event is rewritten as that drag and passed on without
  // gesture tracking.
  if (held.dragType != 0) {
    event.setType(held.dragType);
    event.setIntegerValueField(events::field::kButtonNumber, held.button);
    event.setFlags(held.flags);
    return events::TapResult::pass();
  }
  const auto& list = heldButtons();
  // A plain move made while buttons are held becomes an other-button drag of the newest press.
  if (type == events::type::kMouseMoved && !list.empty()) {
    event.setType(events::type::kOtherMouseDragged);
    event.setIntegerValueField(events::field::kButtonNumber, static_cast<std::int64_t>(list.back().btn));
  }
  trackMotion(event);
  // Swallowed only when trackMotion cleared passMoveEvent during this batch.
  return motionState().passMoveEvent ? events::TapResult::pass() : events::TapResult::swallow();
}

// ---------------------------------------------------------------- pan step

void panStep() {
  // Turns the batch's plain deltas into a scroll event at the saved cursor point, or into magnify
  // steps while the zoom modifier is held.
  auto& pan = panState();
  auto& mo = motionState();
  const auto& scl = scrollEntry().scl;
  const std::uint64_t flags = mo.dragEventFlags;
  // The command gain applies when the drag flags include the command-scroll modifier; a non-finite
  // gain falls back to 1, and pan inversion negates it.
  double gain = (flags & scl.cmdSclMod) != 0 ? scl.cmdSclGain : 1.0;
  if (!std::isfinite(gain)) gain = 1.0;
  if (currentEntry().panInvert) gain = -gain;
  const double x = static_cast<double>(mo.dx);
  double y = static_cast<double>(mo.dy);
  // The pan counts as started only after more than 40 points of summed x and y travel; then the
  // panning record's gesture is marked Done and its long press is cancelled.
  if (!pan.started) {
    pan.travel += std::fabs(x) + std::fabs(y);
    if (pan.travel > 40.0) {
      pan.travel = 0;
      pan.started = true;
      for (auto& r : heldButtons()) {
        if (r.btn != pan.activeBtn) continue;
        r.ges.state = GesState::Done;
        cancelLongPress(r);
        break;
      }
    }
  }
  // Only y is scaled here, because the magnify path uses it; x is scaled at the sample step.
  y *= gain;
  const std::uint64_t z = scl.ctrlSclMod;
  // The magnify amount is 1/256 of the scaled vertical delta, negated unless ctrlSclInv is set;
  // for example, y = 10 gives -0.0390625.
  auto magnify = [&] { postMagnifyGesture(false, (scl.ctrlSclInv ? y : -y) * 0.00390625); };
  auto endZoom = [&] {
    pan.zooming = false;
    postMagnifyEnd();
  };
  // kNoModMask means there is no zoom modifier, so any zoom still running is ended.
  if (z == actions::kNoModMask) {
    if (pan.zooming) endZoom();
  } else {
    const bool held = (flags & z) != 0;
    if (held && pan.zooming) {
      magnify();
      return;
    }
    if (!held && pan.zooming) endZoom();
    // A zoom starts only on nonzero vertical motion; while zooming, motion is neither sampled nor
    // scrolled.
    if (held && !pan.zooming) {
      if (y == 0) return;
      pan.zooming = true;
      magnify();
      return;
    }
  }
  // Each scrolled batch goes into the eight-slot ring with its time, which panMomentumAt later
  // reads at the pan's end.
  const double sx = gain * x, sy = y;
  const auto slot = static_cast<std::size_t>(pan.sampleIndex & 7);
  pan.samplesX[slot] = sx;
  pan.samplesY[slot] = sy;
  pan.sampleTimes[slot] = now();
  pan.sampleIndex = (pan.sampleIndex + 1) & 7;
  if (pan.sampleCount < 8) ++pan.sampleCount;
  // Fractions carry over between batches: sx of 0.6 twice posts nothing at first (frac 0.6), then
  // 1 point (frac about 0.2).
  const std::int64_t px = truncateTowardZero(sx + pan.fracX);
  pan.fracX = sx + pan.fracX - static_cast<double>(px);
  const std::int64_t py = truncateTowardZero(sy + pan.fracY);
  pan.fracY = sy + pan.fracY - static_cast<double>(py);
  // Nothing is posted when both whole parts are zero; the fractions keep the remainder.
  if (px == 0 && py == 0) return;
  btnTapProxy().post(makeScrollEvent(true, py, px, savedCursorPoint()));
}

// ---------------------------------------------------------------- direction gestures

void beginDirectionGesture(std::size_t index, bool flagged) {
  // Picks the direction from the added-up distance, resets the distance to a unit vector along it,
  // then starts or fires the binding for that direction.
  if (index >= heldButtons().size()) return;
  BtnStack& r = heldButtons()[index];
  const double x = r.ges.dist.x, y = r.ges.dist.y;
  ActDir dir;
  // Flagged motion gives only SclR or SclL. Plain motion picks the larger axis: {10, -30} fails x
  // >= -y and so gives Up.
  if (flagged) dir = x >= 0 ? ActDir::SclR : ActDir::SclL;
  else if (x >= y) dir = x >= -y ? ActDir::Right : ActDir::Up;
  else dir = x >= -y ? ActDir::Down : ActDir::Left;
  // The distance restarts one point along the direction, so later steps count from the gesture's
  // start.
  r.ges.dir = dir;
  switch (dir) {
    case ActDir::Up: r.ges.dist = {0, -1}; break;
    case ActDir::Down: r.ges.dist = {0, 1}; break;
    case ActDir::Right:
    case ActDir::SclR: r.ges.dist = {1, 0}; break;
    default: r.ges.dist = {-1, 0}; break;
  }
  const FoundBinding found = directionBinding(r.btn, r.mod, dir);
  // Without a binding the state stays NotYet, so motion keeps adding to the unit vector and may
  // cross the threshold again in another direction.
  if (!found.binding) return;
  const BindAction b = *found.binding;
  // The extra modifier bits are shifted back into event-flag position, which undoes modifierWord's
  // shift.
  const std::uint64_t extra = found.extra << 16;
  const auto& id = ids();
  auto& mo = motionState();
  r.gesBinding = b;
  if (b.isHotkey) {
    r.gesKeyMod = extra;
    // A multi-shot hotkey stays In and fires its first key at once. The opposite direction's raw
    // value is 4 minus this one, or 14 minus it for flagged directions; when actDirFromRaw gives
    // none, there is no opposite binding.
    if (b.multiShot) {
      r.ges.state = GesState::In;
      const auto raw = static_cast<std::uint64_t>(dir);
      const std::uint64_t oppoRaw = (flagged ? 14 : 4) - raw;
      if (auto oppoDir = settings::actDirFromRaw(oppoRaw)) {
        const FoundBinding oppo = directionBinding(r.btn, r.mod, *oppoDir);
        r.gesBindingOppo = oppo.binding;
        r.gesKeyModOppo = oppo.extra << 16;
      }
      if (b.clickTh) actions::raiseFocusedWindow();
      postKeyDownUpPair(b.hotkeyKey, b.hotkeyMod | extra);
      devices::playHapticFeedback(1);
    } else {
      // A single-shot hotkey fires its combo once and ends the gesture.
      r.ges.state = GesState::Done;
      actions::postKeyCombo(b.hotkeyMod, extra, b.hotkeyKey, b.clickTh);
      devices::playHapticFeedback(0);
    }
    return;
  }
  const std::int64_t a = b.actionSel;
  if (isFamily(a, id.swipeFirst, id.swipeLast)) {
    r.ges.state = GesState::In;
    // The swipe id is swapped for its counterpart depending on the value dockState returns; the
    // binding copy stored in the record carries the swapped id.
    const int dock = actions::dockState();
    std::int64_t turned = a;
    if (a == id.swipeU && dock == 1) turned = id.swipeD;
    else if (a == id.swipeD && dock == 2) turned = id.swipeU;
    else if (a == id.pinchIn && dock == 3) turned = id.pinchOut;
    else if (a == id.pinchOut && dock == 4) turned = id.pinchIn;
    r.gesBinding->actionSel = turned;
    program().beginButtonSwipe(index);
    devices::playHapticFeedback(0);
  } else if (isFamily(a, id.zoomIn, id.zoomOut)) {
    r.ges.state = GesState::In;
    postMagnifyGesture(false, a == id.zoomIn ? 1.0 / 500 : -1.0 / 500);
    devices::playHapticFeedback(0);
  } else if (isFamily(a, id.scrollLeft, id.scrollRight)) {
    r.ges.state = GesState::In;
    if (b.clickTh) actions::raiseFocusedWindow();
    devices::playHapticFeedback(0);
  } else if (a == id.twoFingerScroll) {
    // The origin tracks how much distance has already been posted. The phase arguments are 128 and
    // then 1 here, 2 in continueGesture and 4 in endGesture.
    r.ges.state = GesState::In;
    mo.passMoveEvent = false;
    const auto proxy = btnTapProxy();
    const auto dist = r.ges.dist;
    r.ges.origin = dist;
    postScrollWheelEvent(std::int64_t{0}, std::int64_t{0}, std::uint32_t{128}, std::uint32_t{0}, proxy);
    postScrollWheelEvent(clampToInt(dist.x), clampToInt(dist.y), std::uint32_t{1}, std::uint32_t{0},
         proxy);
    devices::playHapticFeedback(0);
  } else if (a == id.pan) {
    // The gesture state is left untouched: panStep marks it Done after 40 points of travel, and
    // trackMotion skips this record while it owns the pan. The sample ring restarts with one zero
    // sample.
    const std::uint64_t btn = r.btn;
    if (b.clickTh) actions::raiseFocusedWindow();
    stopPanMomentum();
    auto& pan = panState();
    pan.inertia = currentEntry().panInertia;
    if (gestureMomentumActive()) endGestureMomentum();
    pan.activeBtn = btn;
    pan.travel = 0;
    pan.started = false;
    pan.zooming = false;
    pan.samplesX[0] = pan.samplesY[0] = 0;
    pan.sampleTimes[0] = now();
    pan.sampleIndex = 1;
    pan.sampleCount = 1;
    pan.fracX = pan.fracY = 0;
    devices::playHapticFeedback(0);
  } else if (b.multiShot) {
    r.ges.state = GesState::In;
    r.ges.step = static_cast<std::int64_t>(isHorizontal(dir) ? sign(r.ges.dist.x) : -sign(r.ges.dist.y));
    if (r.ges.step == r.ges.lastStep) return;
    if (a == id.appSwitch) {
      program().runAction(id.appSwitch, b.clickTh, mo.dragEventFlags,
                          std::int64_t{r.ges.lastStep < r.ges.step ? 3 : 4}, std::string());
      return;
    }
    // Continuous volume and backlight actions step back through their counterpart; any other
    // action uses itself as its own opposite.
    BindAction oppo = b;
    if (a == id.volUpCont) oppo.actionSel = id.volDownCont;
    else if (a == id.volDownCont) oppo.actionSel = id.volUpCont;
    else if (a == id.blUpCont) oppo.actionSel = id.blDownCont;
    else if (a == id.blDownCont) oppo.actionSel = id.blUpCont;
    r.gesBindingOppo = oppo;
    program().runAction(a, b.clickTh, mo.dragEventFlags, std::int64_t{0}, std::string());
    devices::playHapticFeedback(1);
  } else {
    r.ges.state = GesState::Done;
    program().runAction(a, b.clickTh, mo.dragEventFlags, std::int64_t{0}, b.appName);
    devices::playHapticFeedback(0);
  }
}

namespace {

// The quirk path posts a pixel-unit event to the session with point, fixed and line deltas. v =
// -23.7 gives points -23, fixed -2.3 and line -2; v = 4 gives fixed 0.4, and the line is raised to
// 1 so that nonzero motion always moves at least one line.
void postHorizontalScroll(double v, bool quirk) {
  if (quirk) {
    const std::int64_t points = truncateTowardZero(v);
    const double fixed = static_cast<double>(points) / 10.0;
    const std::int64_t rounded = roundHalfAwayFromZero(fixed);
    const std::int64_t line = fixed == 0 ? 0 : static_cast<std::int64_t>(sign(fixed)) * std::max<std::int64_t>(1, std::llabs(rounded));
    auto e = events::Event::scrollWheel(events::SourceState::HidSystem, events::ScrollUnit::Pixel, 2, 0, 0);
    e.setFlags(0);
    e.setIntegerValueField(events::field::kScrollIsContinuous, 0);
    e.setIntegerValueField(events::field::kSender, 0);
    e.setIntegerValueField(events::field::kScrollDeltaAxis2, line);
    e.setIntegerValueField(events::field::kScrollPointDeltaAxis2, points);
    e.setDoubleValueField(events::field::kScrollFixedPtDeltaAxis2, fixed);
    events::post(events::TapLocation::Session, e);
    return;
  }
  const std::int64_t points = roundHalfAwayFromZero(v);
  btnTapProxy().post(makeScrollEvent(true, 0, points, savedCursorPoint()));
}

}  // namespace

void continueGesture(std::size_t index, bool flagged) {
  // Runs for a gesture that is In, once per batch, after its distance has grown by that batch;
  // index must be the record's current position.
  auto& list = heldButtons();
  if (index >= list.size()) return;
  BtnStack& r = list[index];
  if (!r.gesBinding) return;
  // What is read of the binding, copied (the actions below may change the held list), without
  // its texts: this runs at every move of a gesture.
  const struct {
    bool isHotkey;
    std::int64_t actionSel;
    std::uint64_t hotkeyMod;
    std::uint16_t hotkeyKey;
  } gb{r.gesBinding->isHotkey, r.gesBinding->actionSel, r.gesBinding->hotkeyMod, r.gesBinding->hotkeyKey};
  const auto& id = ids();
  auto& mo = motionState();
  const std::int64_t a = gb.actionSel;
  const ActDir dir = r.ges.dir;
  // Only the zoom and scroll families scale by the command gain: the settings look-up is made for
  // them alone, not at every move of a stepping binding.
  auto commandGain = [&] {
    const auto& scl = scrollEntry().scl;
    const double gain = (mo.dragEventFlags & scl.cmdSclMod) != 0 ? scl.cmdSclGain : 1.0;
    return std::isfinite(gain) ? gain : 1.0;
  };
  const double proj = projection(r.ges.dist, dir);
  const bool horizontal = isHorizontal(dir);
  const std::uint64_t serial = r.serial;

  if (!gb.isHotkey && isFamily(a, id.swipeFirst, id.swipeLast)) {
    program().updateButtonSwipe(index);
    return;
  }
  // The distance is cleared after each use, so each batch magnifies by its own motion: 25 points
  // Up under zoomIn with gain 1 gives 0.05.
  if (!gb.isHotkey && isFamily(a, id.zoomIn, id.zoomOut)) {
    const double v = (a == id.zoomIn ? 1.0 : -1.0) * proj * commandGain();
    r.ges.dist = {};
    postMagnifyGesture(false, v / 500);
    return;
  }
  // Flagged motion is scaled down by 0.125 before going to the quirk scroll path.
  if (!gb.isHotkey && isFamily(a, id.scrollLeft, id.scrollRight)) {
    const double v = (a == id.scrollLeft ? 1.0 : -1.0) * (flagged ? 0.125 : 1.0) * proj * commandGain();
    r.ges.dist = {};
    postHorizontalScroll(v, flagged);
    return;
  }
  if (!gb.isHotkey && a == id.twoFingerScroll) {
    mo.passMoveEvent = false;
    const std::int64_t dx = truncateTowardZero(r.ges.dist.x - r.ges.origin.x);
    const std::int64_t dy = truncateTowardZero(r.ges.dist.y - r.ges.origin.y);
    r.ges.origin = r.ges.dist;
    if (dx != 0 || dy != 0) postScrollWheelEvent(dx, dy, std::uint32_t{2}, std::uint32_t{0}, btnTapProxy());
    return;
  }
  if (!gb.isHotkey && a == id.pan) {
    panStep();
    return;
  }
  // Steps are counted from the gesture's start, in units of 100 points for app switching and 40
  // otherwise, rounded half to even; vertical divides by -unit so that upward is positive. For
  // example, dist.x = 100 with a unit of 40 is 2.5, which rounds to step 2.
  const double unit = (!gb.isHotkey && a == id.appSwitch) ? 100.0 : 40.0;
  const std::int64_t step =
      roundHalfEven(horizontal ? r.ges.dist.x / unit : r.ges.dist.y / -unit);
  // The clamp bounds how many actions a single batch can fire.
  const std::int64_t diff = std::clamp<std::int64_t>(step - r.ges.lastStep, -1000, 1000);
  // lastStep is written only after the actions, and by serial, because the actions may reorder or
  // remove records.
  r.ges.step = step;
  if (diff == 0) return;
  const std::uint64_t flags = mo.dragEventFlags;
  const std::int64_t units = diff > 0 ? diff : -diff;
  // One app-switch action per unit, with 0 for forward and 1 for backward.
  if (!gb.isHotkey && a == id.appSwitch) {
    for (std::int64_t i = 0; i < units; ++i) {
      program().runAction(id.appSwitch, false, flags, std::int64_t{diff > 0 ? 0 : 1}, std::string());
      devices::playHapticFeedback(1);
    }
    if (auto i = heldButtonIndex(serial)) heldButtons()[*i].ges.lastStep = step;
    return;
  }
  // A positive step means right or up. For a Down gesture whose dist.y grows from 1 to 81, step =
  // round(-2.025) = -2, so diff is -2 and counts as forward.
  const bool forwardDir = dir == ActDir::Right || dir == ActDir::SclR || dir == ActDir::Up;
  const bool forward = (diff > 0) == forwardDir;
  // Copied before the loop, because the actions it runs may change the held list.
  const auto oppo = r.gesBindingOppo;
  const std::uint64_t keyMod = r.gesKeyMod, keyModOppo = r.gesKeyModOppo;
  for (std::int64_t i = 0; i < units; ++i) {
    if (gb.isHotkey) {
      if (forward) {
        postKeyDownUpPair(gb.hotkeyKey, gb.hotkeyMod | keyMod);
        devices::playHapticFeedback(1);
      } else if (oppo && oppo->isHotkey) {
        postKeyDownUpPair(oppo->hotkeyKey, oppo->hotkeyMod | keyModOppo);
        devices::playHapticFeedback(1);
      }
    } else if (forward) {
      program().runAction(a, false, flags, std::int64_t{0}, std::string());
      devices::playHapticFeedback(1);
    } else if (oppo && !oppo->isHotkey) {
      program().runAction(oppo->actionSel, false, flags, std::int64_t{0}, std::string());
      devices::playHapticFeedback(1);
    }
  }
  if (auto i = heldButtonIndex(serial)) heldButtons()[*i].ges.lastStep = step;
}

void endGesture(std::size_t index) {
  // Marks the gesture Done and closes whatever its binding began.
  if (index >= heldButtons().size()) return;
  BtnStack& r = heldButtons()[index];
  r.ges.state = GesState::Done;
  if (!r.gesBinding) return;
  const BindAction gb = *r.gesBinding;
  const auto& id = ids();
  const std::uint64_t serial = r.serial;
  // The key downs of a multi-shot hotkey carried these modifiers, so the release for them is
  // posted here.
  if (gb.isHotkey && gb.multiShot) {
    postModifierRelease(r.gesKeyMod | gb.hotkeyMod);
  } else if (!gb.isHotkey) {
    const std::int64_t a = gb.actionSel;
    if (isFamily(a, id.swipeFirst, id.swipeLast)) {
      program().endButtonSwipe();
    } else if (isFamily(a, id.zoomIn, id.zoomOut)) {
      postMagnifyEnd();
    } else if (a == id.twoFingerScroll) {
      postScrollWheelEvent(std::int64_t{0}, std::int64_t{0}, std::uint32_t{4}, std::uint32_t{0},
           btnTapProxy());
    } else if (a == id.pan) {
      // The pan loses its owner; a running zoom is ended, or momentum starts if the pan had
      // started, inertia is on and no scroll gesture is open.
      auto& pan = panState();
      pan.activeBtn = kNoButton;
      if (pan.zooming) postMagnifyEnd();
      else if (pan.started && pan.inertia && !scrollGestureOpen()) startPanMomentumIfMoving();
    } else if (a == id.appSwitch) {
      program().runAction(id.appSwitch, false, motionState().dragEventFlags, std::int64_t{2},
                          std::string());
    }
  }
  // Found again by serial because the actions above may shift the list. Setting the binding to
  // doNothing keeps any later call for this record from acting on it.
  if (auto i = heldButtonIndex(serial)) {
    if (heldButtons()[*i].gesBinding) heldButtons()[*i].gesBinding->actionSel = id.doNothing;
  }
}

}  // namespace nv::engine
