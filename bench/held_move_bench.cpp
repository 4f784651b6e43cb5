// The cost of one mouse-moved event through the move handler while a held button's gesture runs,
// as a ratio to the same event passing the stream with no tap of ours in the way.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "actions/shell_state.h"
#include "vocabulary/action_table.h"
#include "engine/display_link.h"
#include "engine/engine.h"
#include "engine/held_buttons.h"
#include "platform/events/event_tap.h"
#include "platform/runloop/manual_loop.h"
#include "settings/apps.h"

namespace ev = nv::platform::events;

namespace {

nv::settings::BindAction zoomIn() {
  nv::settings::BindAction zoom;
  zoom.actionSel = nv::actions::actionId("Zoom In").value();
  return zoom;
}

struct Setup {
  explicit Setup(nv::settings::BindAction binding = zoomIn()) {
    home = std::filesystem::temp_directory_path() / ("nv_held_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("NIMBREVAXON_HOME", home.c_str(), 1);
    auto apps = std::make_shared<nv::settings::Apps>();
    apps->a.modify([&](nv::settings::AppMap& m) {
      m[""].btn[3][0][nv::settings::ActGes::Move][nv::settings::ActDir::Right] = binding;
    });
    nv::settings::setSharedApps(apps);
    // The gesture client on, and every event gets a frame (below): the worst case, the
    // candidate walk runs each time.
    nv::engine::switchLinkClient(nv::engine::LinkClient::Gesture, true);
  }
  ~Setup() { std::filesystem::remove_all(home); }
  std::filesystem::path home;
};

void grantFrame() { nv::engine::sharedDLinkPara().gesVSyncTicket.store(true); }

ev::Event moved() {
  auto e = ev::Event::mouse(ev::SourceState::HidSystem, ev::type::kMouseMoved, {100, 100}, 0);
  e.setIntegerValueField(ev::field::kMouseDeltaX, 1);
  e.setIntegerValueField(ev::field::kMouseDeltaY, 0);
  return e;
}

double perEvent(nv::platform::ManualLoop& loop, int n) {
  auto e = moved();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    grantFrame();
    ev::control::injectHidEvent(e);
    loop.runUntilIdle();
  }
  ev::control::takeSessionEvents();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

void BM_StreamPassThrough(benchmark::State& state) {
  Setup setup;
  nv::platform::ScopedManualLoop scoped;
  auto e = moved();
  for (auto _ : state) {
    grantFrame();
    ev::control::injectHidEvent(e);
    scoped.loop().runUntilIdle();
  }
  ev::control::takeSessionEvents();
  ev::control::reset();
}
BENCHMARK(BM_StreamPassThrough);

// Button 3 held and moved past the threshold runs its move gesture; each further move goes
// through the handler with a frame.
void gestureMoves(benchmark::State& state, nv::settings::BindAction binding) {
  Setup setup(binding);
  nv::platform::ScopedManualLoop scoped;
  auto& loop = scoped.loop();
  const double base = perEvent(loop, 2000);
  auto tap = ev::createTap(ev::TapLocation::Session, ev::TapPlacement::TailAppend, ev::TapOptions::Default, 0x20,
                           nv::engine::handleDragMoveEvent);
  tap->runLoopSource()->addToMainLoop();
  auto press = ev::Event::mouse(ev::SourceState::HidSystem, ev::type::kOtherMouseDown, {100, 100}, 3);
  nv::engine::buttonDown(press, ev::TapProxy());
  auto e = moved();
  e.setIntegerValueField(ev::field::kMouseDeltaX, 50);
  nv::engine::handleDragMoveEvent(ev::TapProxy(), ev::type::kMouseMoved, e);
  e = moved();
  for (auto _ : state) {
    grantFrame();
    ev::control::injectHidEvent(e);
    loop.runUntilIdle();
  }
  ev::control::takeSessionEvents();
  const double withHandler = perEvent(loop, 2000);
  state.counters["ratio_to_pass_through"] = base > 0 ? withHandler / base : 0;
  nv::engine::resetEngine();
  tap->invalidate();
  ev::control::reset();
}
// A zoom: every move also posts the engine's magnify event to the session.
void BM_GestureMoveThroughHandler(benchmark::State& state) { gestureMoves(state, zoomIn()); }
BENCHMARK(BM_GestureMoveThroughHandler);

// A stepping hot key: the moves only count towards the next step, whose keys go out through
// the program's hook (none here), so this is the handler's own cost.
void BM_SteppedMoveThroughHandler(benchmark::State& state) {
  nv::settings::BindAction hot;
  hot.isHotkey = true;
  hot.hotkeyMod = 0x100000;
  hot.hotkeyKey = 48;
  hot.multiShot = true;
  gestureMoves(state, hot);
}
BENCHMARK(BM_SteppedMoveThroughHandler);

}  // namespace

BENCHMARK_MAIN();
