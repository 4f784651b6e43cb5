// The display link on its own thread against the main thread: strokes, settings changes,
// momentum and client switches must not race (run under ThreadSanitizer), and no start is lost
// between a stop on the link's thread and a start on the main thread.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/engine_state.h"
#include "engine/smooth_scroll.h"
#include "engine/synthetic_gestures.h"
#include "engine_fixture.h"
#include "support/frame_hammer.h"
#include "support/process.h"
#include "support/session_checker.h"

namespace nv::test {
namespace {

using namespace std::chrono_literals;
using engine::LinkClient;

class EngineThreadTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::display::control::setTicksOnMainLoop(false);
    machine("<key>Displays</key><array><dict><key>id</key><integer>1</integer><key>refreshRate</key><real>240</real>"
            "</dict></array>");
    engine::refreshDisplayTiming();
    tap([this](ev::TapProxy p, ev::EventType, ev::Event&) {
      proxy_ = p;
      return ev::TapResult::pass();
    });
    ev::post(ev::TapLocation::Session, ev::Event(ev::type::kScrollWheel));
    take();
    engine::setSclTapProxy(proxy_);
    engine::setBtnTapProxy(proxy_);
  }
  void TearDown() override {
    engine::resetEngine();  // stops and joins the link's thread
    platform::display::control::setTicksOnMainLoop(std::nullopt);
    EngineTest::TearDown();
  }
  // Serves the main loop (the link hands steps to it) until the condition holds.
  bool serveUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return waitFor(
        [&] {
          loop().runUntilIdle();
          ev::control::takeSessionEvents();
          return condition();
        },
        timeout);
  }
  ev::TapProxy proxy_;
};

TEST_F(EngineThreadTest, StrokesMomentumAndSettingsChangesWhileTheLinkTicks) {
  auto deadline = std::chrono::steady_clock::now() + 400ms;
  int i = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    ++i;
    settings::sharedApps().a.modify([&](settings::AppMap& m) {
      m[""].scl.duration = 5 + i % 20;
      m[""].scl.brake = 1 + i % 7;
      m[""].scl.panelLpf = i % 6;
      m[""].scl.ctrlSclMod = (i % 50 == 0) ? 0xFFFFFFFF : 0x40000;
    });
    engine::setCurModFlags(i % 40 == 0 ? 0x40000 : 0);
    engine::startSmoothScroll(i % 3 == 0 ? -120.0 : 90.0);
    engine::setOtherAxisPoints(i % 5 == 0 ? 2 : 0);
    engine::setHorizontalFactor(i % 7 == 0 ? 1 : 0);
    if (i % 10 == 0) {
      engine::postScrollWheelEvent(0, 0, engine::phase::kMayBegin, 0, proxy_);
      engine::postScrollWheelEvent(30, 10, engine::phase::kBegan, 0, proxy_);
      engine::postScrollWheelEvent(30, 10, engine::phase::kChanged, 0, proxy_);
    }
    if (i % 10 == 5) engine::postScrollWheelEvent(0, 0, engine::phase::kEnded, 0, proxy_);
    if (i % 13 == 0) engine::startPanMomentum(3.5, -2.25, 20, 0.1, -0.1);
    if (i % 17 == 0) engine::endGestureMomentum();
    loop().runUntilIdle();
    ev::control::takeSessionEvents();
  }
  EXPECT_TRUE(engine::displayLinkRunning());
  engine::setZoomLatch(0);
  // Everything runs out, then the link stops by itself.
  EXPECT_TRUE(serveUntil([] { return !engine::displayLinkRunning(); }, 10s));
  auto& d = engine::sharedDLinkPara();
  EXPECT_FALSE(d.scrollLinkEn || d.panLinkEn || d.gesScrollLinkEn);
}

TEST_F(EngineThreadTest, AStartNearTheIdleStopIsNeverLost) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    engine::switchLinkClient(LinkClient::Gesture, true);
    engine::switchLinkClient(LinkClient::Gesture, false);
    // Switch a client on and off again and again while the link heads for its idle stop.
    auto until = std::chrono::steady_clock::now() + 700ms;
    while (std::chrono::steady_clock::now() < until) {
      engine::switchLinkClient(LinkClient::Swipe, true);
      engine::switchLinkClient(LinkClient::Swipe, false);
    }
    engine::switchLinkClient(LinkClient::Swipe, true);
    // With a client on, the link runs (it may have stopped and been started again meanwhile).
    EXPECT_TRUE(serveUntil([] { return engine::displayLinkRunning(); }, 2s));
    EXPECT_TRUE(engine::displayLinkRunning());
    engine::switchLinkClient(LinkClient::Swipe, false);
    EXPECT_TRUE(serveUntil([] { return !engine::displayLinkRunning(); }, 5s));
  }
}



TEST_F(EngineThreadTest, ANotchArrivingAsTheLinkEndsAStrokeIsNeverStranded) {
  global().duration = 1;
  global().brake = 0;
  global().lpfDura = 0;
  auto& d = engine::sharedDLinkPara();
  // As many rounds as fit the time, at most kRounds: under the thread sanitizer on two busy
  // cores a round can take tens of milliseconds.
  constexpr int kRounds = 20000;
  const auto until = std::chrono::steady_clock::now() + 30s;
  int stranded = 0, served = 0, round = 0;
  {
    FrameHammer link([&d] {
      if (d.scrollLinkEn.load()) engine::smoothScrollFrame();
    });
    for (; round < kRounds && std::chrono::steady_clock::now() < until; ++round) {
      engine::startSmoothScroll(round % 2 ? 40.0 : -40.0);
      // Once its last step is out, the link's next frame ends the stroke: the next notch comes
      // just then (or a little later).
      auto deadline = std::chrono::steady_clock::now() + 2s;
      while (d.scrollLinkEn.load() && std::chrono::steady_clock::now() < deadline) {
        auto v = engine::strokeView();
        if (v.strokeFrame >= v.strokeFrames) break;
      }
      for (int spin = round % 8; spin > 0; --spin) std::this_thread::yield();
      engine::startSmoothScroll(round % 2 ? 40.0 : -40.0);
      deadline = std::chrono::steady_clock::now() + 2s;
      bool strandedHere = false;
      while (std::chrono::steady_clock::now() < deadline) {
        if (d.scrollLinkEn.load()) continue;
        // The client is off: the stroke must be over, or nothing will ever serve it.
        auto v = engine::strokeView();
        if (v.strokeFrame < v.strokeFrames) {
          strandedHere = true;
          // Served again, so that the next round starts from an ended stroke.
          engine::switchLinkClient(LinkClient::Scroll, true);
          continue;
        }
        ++served;
        break;
      }
      stranded += strandedHere;
      if (round % 64 == 0) loop().runUntilIdle();
    }
  }
  loop().runUntilIdle();
  EXPECT_EQ(stranded, 0) << "rounds with a stranded notch, of " << round;
  EXPECT_GT(served, 0);
}


// A scroll gesture's may-begin on the main thread ends the momentum the link's thread runs: each
// momentum that began ends once, whether the may-begin comes while it runs or just as it runs out.
TEST_F(EngineThreadTest, AMayBeginDuringMomentumEndsTheMomentumOnce) {
  auto& d = engine::sharedDLinkPara();
  // Every scroll event as it reaches the applications (the session's own buffer keeps only the
  // newest few thousand).
  std::vector<SessionEvent> record;
  int round = 0;  // each event is timed by the round it arrived in
  ev::setSessionObserver([&record, &round](const ev::Event& e) {
    if (e.type() != ev::type::kScrollWheel) return;
    SessionEvent s;
    s.time = round;
    s.type = e.type();
    s.fields[99] = static_cast<double>(e.integerValueField(ev::field::kScrollPhase));
    s.fields[123] = static_cast<double>(e.integerValueField(ev::field::kScrollMomentumPhase));
    record.push_back(s);
  });
  {
    FrameHammer link([&d] {
      if (d.gesScrollLinkEn.load()) engine::gestureScrollFrame();
    });
    const auto until = std::chrono::steady_clock::now() + 20s;
    for (; round < 1000 && std::chrono::steady_clock::now() < until; ++round) {
      engine::postScrollWheelEvent(0, 0, engine::phase::kMayBegin, 0, proxy_);
      engine::postScrollWheelEvent(0, -10, engine::phase::kBegan, 0, proxy_);
      for (int i = 0; i < 3; ++i) {
        loop().advance(0.01);
        engine::postScrollWheelEvent(0, -40, engine::phase::kChanged, 0, proxy_);
      }
      engine::postScrollWheelEvent(0, 0, engine::phase::kEnded, 0, proxy_);
      // The next gesture begins while the momentum runs, or just as it ends.
      for (int spin = round % 200; spin > 0; --spin) std::this_thread::yield();
      loop().runUntilIdle();
    }
    engine::postScrollWheelEvent(0, 0, engine::phase::kMayBegin, 0, proxy_);
    engine::postScrollWheelEvent(0, 0, engine::phase::kEnded, 0, proxy_);
    engine::endGestureMomentum();
  }
  loop().runUntilIdle();
  ev::setSessionObserver(nullptr);
  std::size_t began = 0;
  for (const auto& s : record) began += s.field(123) == engine::momentum::kBegin;
  EXPECT_GT(began, 0u) << "no momentum ran";
  auto faults = checkSession(record);
  // The rounds the faults arrived in (one left at the end counts as the last round's).
  std::set<int> faulty;
  for (const auto& f : faults) faulty.insert(f.rfind("at ", 0) == 0 ? std::atoi(f.c_str() + 3) : round);
  EXPECT_TRUE(faults.empty()) << faulty.size() << " of " << round << " rounds with faults, " << faults.size()
                              << " faults, first: " << faults.front();
}

// The saved pointer location is written on the main thread at every notch and read on others
// without a lock: a reader never gets one half of a location with the other half of another.
TEST(SavedCursorPointTest, AReaderOnAnotherThreadNeverGetsHalvesOfTwoLocations) {
  constexpr int kReads = 100000;
  engine::setSavedCursorPoint({0, 0});
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  int torn = 0;
  double last = 0;
  bool backwards = false;
  std::thread reader([&] {
    while (!done.load()) {
      const auto p = engine::savedCursorPoint();
      if (p.y != -p.x) ++torn;
      if (p.x < last) backwards = true;  // the writes only move on
      last = p.x;
      reads.fetch_add(1);
    }
  });
  // Written while the reader reads, for as long as it takes it to read that often; at least once,
  // since on a busy machine the reader may read that often before this thread gets a core.
  double x = 0;
  do {
    x += 1;
    engine::setSavedCursorPoint({x + 0.5, -(x + 0.5)});
  } while (reads.load() < kReads);
  done.store(true);
  reader.join();
  EXPECT_EQ(torn, 0) << "of " << reads.load() << " reads";
  EXPECT_FALSE(backwards);
  EXPECT_EQ(engine::savedCursorPoint(), (ev::Point{x + 0.5, -(x + 0.5)}));
  engine::resetEngineState();
  EXPECT_EQ(engine::savedCursorPoint(), ev::Point{});
}

}  // namespace
}  // namespace nv::test
