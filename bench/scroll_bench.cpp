// One wheel event through the scroll handler and one smooth-scroll frame, each beside the event
// stream's own pass-through of the same event, with the costs printed in nanoseconds and as
// ratios. A mouse reporting at 8000 Hz sends an event every 125 µs; the handler must stay far
// below that.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/engine.h"
#include "engine/scroll_tap.h"
#include "engine/smooth_scroll.h"
#include "platform/events/event_tap.h"
#include "platform/home/home.h"
#include "platform/machine/machine.h"
#include "platform/runloop/manual_loop.h"
#include "settings/apps.h"

namespace {

namespace ev = nv::platform::events;

// A home of its own, the manual loop, a 60 Hz display, the global scroll options.
struct World {
  std::filesystem::path home;
  nv::platform::ManualLoop loop;
  nv::platform::ManualQueue queue;
  World() {
    home = std::filesystem::temp_directory_path() / ("nv-scroll-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    nv::platform::setHomeOverride(home);
    nv::platform::setMainLoop(&loop);
    nv::platform::setGlobalQueue(&queue);
    nv::platform::Machine::reload();
    nv::settings::setSharedApps(std::make_shared<nv::settings::Apps>());
    nv::settings::sharedApps().a.modify([](nv::settings::AppMap& m) { m[""] = nv::settings::AnApp{}; });
    nv::engine::refreshDisplayTiming();
  }
  ~World() {
    nv::engine::resetEngine();
    ev::control::reset();
    nv::platform::setMainLoop(nullptr);
    nv::platform::setGlobalQueue(nullptr);
    nv::platform::setHomeOverride(std::nullopt);
    std::filesystem::remove_all(home);
  }
};

ev::Event notch() {
  ev::Event e(ev::type::kScrollWheel);
  e.setLocation({500, 400});
  e.setIntegerValueField(ev::field::kScrollDeltaAxis1, 1);
  e.setDoubleValueField(ev::field::kScrollFixedPtDeltaAxis1, 1.0);
  e.setIntegerValueField(ev::field::kScrollPointDeltaAxis1, 10);
  e.setIntegerValueField(ev::field::kSender, 4242);
  return e;
}

ev::EventTapRef sessionTap(ev::TapCallback cb) {
  auto tap = ev::createTap(ev::TapLocation::Session, ev::TapPlacement::TailAppend, ev::TapOptions::Default,
                           ev::maskBit(ev::type::kScrollWheel), std::move(cb));
  tap->runLoopSource()->addToMainLoop();
  return tap;
}

// The stream alone: the notch through a tap that passes it, to the applications.
void PassThrough(benchmark::State& state) {
  World w;
  auto tap = sessionTap([](ev::TapProxy, ev::EventType, ev::Event&) { return ev::TapResult::pass(); });
  auto e = notch();
  for (auto _ : state) {
    ev::control::injectHidEvent(e);
    w.loop.runUntilIdle();
  }
  ev::control::takeSessionEvents();
}
BENCHMARK(PassThrough);

// The notch through the scroll handler, which starts (or extends) a smooth stroke and swallows it.
void ScrollHandler(benchmark::State& state) {
  World w;
  auto tap = sessionTap([](ev::TapProxy p, ev::EventType t, ev::Event& e) { return nv::engine::handleScrollEvent(p, t, e); });
  auto e = notch();
  for (auto _ : state) {
    ev::control::injectHidEvent(e);
    w.loop.runUntilIdle();
  }
  ev::control::takeSessionEvents();
}
BENCHMARK(ScrollHandler);

// The handler by itself, without the stream around it.
void ScrollHandlerCallOnly(benchmark::State& state) {
  World w;
  ev::TapProxy proxy;
  auto e = notch();
  for (auto _ : state) {
    auto copy = e;
    auto r = nv::engine::handleScrollEvent(proxy, ev::type::kScrollWheel, copy);
    benchmark::DoNotOptimize(&r);
  }
}
BENCHMARK(ScrollHandlerCallOnly);

// One frame of a long stroke: the step computed on the link's side, then posted from the main
// queue through the scroll tap's proxy to the applications.
void SmoothFrame(benchmark::State& state) {
  World w;
  ev::TapProxy proxy;
  auto tap = sessionTap([&](ev::TapProxy p, ev::EventType, ev::Event&) {
    proxy = p;
    return ev::TapResult::pass();
  });
  ev::post(ev::TapLocation::Session, notch());
  w.loop.runUntilIdle();
  nv::engine::setSclTapProxy(proxy);
  nv::settings::OptScl o;
  o.duration = 1000000;
  o.brake = 1;
  o.lpfDura = 1000000;
  nv::engine::startSmoothScrollWith(1e12, o);
  for (auto _ : state) {
    nv::engine::smoothScrollFrame();
    w.loop.runUntilIdle();
  }
  ev::control::takeSessionEvents();
}
BENCHMARK(SmoothFrame);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  double pass = t.count("PassThrough") ? t["PassThrough"] : 0;
  if (pass > 0) {
    for (const char* name : {"ScrollHandler", "SmoothFrame"})
      if (t.count(name)) std::printf("%s: %.0f ns, %.2f × the stream's pass-through (%.0f ns)\n", name, t[name], t[name] / pass, pass);
  }
  if (t.count("ScrollHandler"))
    std::printf("one wheel event takes %.3f%% of an 8000 Hz report interval (125 µs)\n", t["ScrollHandler"] / 125000.0 * 100);
  benchmark::Shutdown();
  return 0;
}
