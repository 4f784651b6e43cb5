// The per-event cost of the input paths in the world a user has: one running application with a
// window under the pointer, that application in front, an exception with its bindings; and a
// pointer that moves over six applications' windows, each notch on another application's window.
// Each case runs beside its reference in the same process (paired batches, order swapped every
// round) and is printed as the median of the per-round ratios, with their spread, in CPU time.
//
//   event_cost_bench [--rounds N] [--batch N] [--only SUBSTRING]
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "actions/shell_state.h"
#include "app/lifecycle.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/engine.h"
#include "engine/held_buttons.h"
#include "engine/scroll_tap.h"
#include "engine/smooth_scroll.h"
#include "paired.h"
#include "platform/events/event_tap.h"
#include "platform/home/home.h"
#include "platform/machine/machine.h"
#include "platform/runloop/manual_loop.h"
#include "platform/workspace/workspace.h"
#include "settings/apps.h"
#include "vocabulary/action_table.h"

namespace {

namespace ev = nv::platform::events;
namespace ws = nv::platform::workspace;
using namespace nv::settings;

const char* kUserMachine = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>RunningApplications</key><array>
  <dict><key>pid</key><integer>501</integer><key>bundleIdentifier</key><string>com.example.app1</string></dict>
</array>
<key>FrontmostApplication</key><integer>501</integer>
<key>Windows</key><array>
  <dict><key>number</key><integer>7</integer><key>pid</key><integer>501</integer>
  <key>x</key><real>0</real><key>y</key><real>0</real><key>width</key><real>1400</real><key>height</key><real>880</real></dict>
</array>
</dict></plist>
)";

const char* kEmptyMachine = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict></dict></plist>
)";

constexpr int kMovingApps = 6;
constexpr double kMovingWidth = 600, kMovingHeight = 440;

// Six running applications (pids 501 to 506), one 600 x 440 window each in a grid of three by
// two, 501 in front; behind windows more (of the same applications) lie under them.
std::string movingMachine(int behind) {
  std::string m = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>RunningApplications</key><array>
)";
  for (int i = 0; i < kMovingApps; ++i)
    m += "<dict><key>pid</key><integer>" + std::to_string(501 + i) +
         "</integer><key>bundleIdentifier</key><string>com.example.app" + std::to_string(1 + i) + "</string></dict>\n";
  m += "</array>\n<key>FrontmostApplication</key><integer>501</integer>\n<key>Windows</key><array>\n";
  auto window = [&](int number, int pid, double x, double y, double w, double h) {
    m += "<dict><key>number</key><integer>" + std::to_string(number) + "</integer><key>pid</key><integer>" +
         std::to_string(pid) + "</integer><key>x</key><real>" + std::to_string(x) + "</real><key>y</key><real>" +
         std::to_string(y) + "</real><key>width</key><real>" + std::to_string(w) + "</real><key>height</key><real>" +
         std::to_string(h) + "</real></dict>\n";
  };
  for (int i = 0; i < kMovingApps; ++i)
    window(10 + i, 501 + i, kMovingWidth * (i % 3), kMovingHeight * (i / 3), kMovingWidth, kMovingHeight);
  for (int i = 0; i < behind; ++i)
    window(100 + i, 501 + i % kMovingApps, 37.0 * (i % 40), 23.0 * (i % 30), 500, 400);
  m += "</array>\n</dict></plist>\n";
  return m;
}

nv::platform::events::Point movingCentre(int i) {
  return {kMovingWidth * (i % 3) + kMovingWidth / 2, kMovingHeight * (i / 3) + kMovingHeight / 2};
}

// count button bindings spread over buttons, modifiers, gestures and directions.
void addButtonBindings(AnApp& app, int count) {
  for (int i = 0; i < count; ++i) {
    BindAction b;
    b.actionSel = i % 58;
    auto ges = static_cast<ActGes>(i % 4);
    auto dir = ges == ActGes::Move ? static_cast<ActDir>(std::array{0, 1, 3, 4}[(i / 4) % 4]) : ActDir::None;
    app.btn[4 + i % 24][static_cast<std::uint64_t>(i / 96) * 0x20000][ges][dir] = b;
  }
}

// A platform home of its own with a machine description, the manual loop, the displays' timing,
// the running applications as the program fills them at start, and the stored applications.
struct World {
  std::filesystem::path home;
  nv::platform::ManualLoop loop;
  nv::platform::ManualQueue queue;
  World(const char* machine, AppMap apps) {
    home = std::filesystem::temp_directory_path() / ("nv-event-cost-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    std::ofstream(home / "machine.plist") << machine;
    nv::platform::setHomeOverride(home);
    nv::platform::setMainLoop(&loop);
    nv::platform::setGlobalQueue(&queue);
    nv::platform::Machine::reload();
    ws::control::reset();
    auto& running = nv::actions::runningAppsByPid();
    running.clear();
    for (const auto& app : ws::runningApplications()) running[app.processIdentifier] = app;
    auto store = std::make_shared<Apps>();
    store->a.set(std::move(apps));
    setSharedApps(store);
    nv::engine::refreshDisplayTiming();
  }
  ~World() {
    nv::engine::resetEngine();
    ev::control::reset();
    nv::platform::setMainLoop(nullptr);
    nv::platform::setGlobalQueue(nullptr);
    nv::platform::setHomeOverride(std::nullopt);
    ws::control::reset();
    std::filesystem::remove_all(home);
  }
};

AppMap userApps(int bindings, const BindAction* moveBinding = nullptr) {
  AppMap m;
  m[""] = AnApp{};
  AnApp app;
  addButtonBindings(app, bindings);
  if (moveBinding) app.btn[3][0][ActGes::Move][ActDir::Right] = *moveBinding;
  m["com.example.app1"] = std::move(app);
  for (int i = 2; i <= 10; ++i) m["com.example.app" + std::to_string(i)] = AnApp{};
  return m;
}

// 1,000 stored exceptions: the six applications with 18 bindings each, and 994 others.
AppMap movingApps() {
  AppMap m;
  m[""] = AnApp{};
  for (int i = 1; i <= kMovingApps; ++i) {
    AnApp app;
    addButtonBindings(app, 18);
    m["com.example.app" + std::to_string(i)] = std::move(app);
  }
  for (int i = 0; m.size() < 1001; ++i) m["com.example.other" + std::to_string(i)] = AnApp{};
  return m;
}

ev::Event notch() {
  ev::Event e(ev::type::kScrollWheel);
  e.setLocation({500, 400});
  e.setIntegerValueField(ev::field::kScrollDeltaAxis1, 1);
  e.setDoubleValueField(ev::field::kScrollFixedPtDeltaAxis1, 1.0);
  e.setIntegerValueField(ev::field::kScrollPointDeltaAxis1, 10);
  e.setIntegerValueField(ev::field::kSender, 4242);
  return e;
}

ev::EventTapRef sessionTap(ev::EventMask mask, ev::TapCallback cb) {
  auto tap = ev::createTap(ev::TapLocation::Session, ev::TapPlacement::TailAppend, ev::TapOptions::Default, mask,
                           std::move(cb));
  tap->runLoopSource()->addToMainLoop();
  return tap;
}

struct Options {
  int rounds = 31;
  int batch = 2000;
  std::string only;
};

bool wanted(const Options& o, const std::string& name) { return o.only.empty() || name.find(o.only) != std::string::npos; }

// A notch through the scroll handler against the same notch through a tap that passes it.
void wheelCase(const Options& opt, const std::string& name, const char* machine, AppMap apps) {
  if (!wanted(opt, name)) return;
  World w(machine, std::move(apps));
  auto pass = sessionTap(ev::maskBit(ev::type::kScrollWheel),
                         [](ev::TapProxy, ev::EventType, ev::Event&) { return ev::TapResult::pass(); });
  auto handler = sessionTap(ev::maskBit(ev::type::kScrollWheel), [](ev::TapProxy p, ev::EventType t, ev::Event& e) {
    return nv::engine::handleScrollEvent(p, t, e);
  });
  auto e = notch();
  int sent = 0;
  auto step = [&] {
    ev::control::injectHidEvent(e);
    w.loop.runUntilIdle();
    if (++sent % 256 == 0) ev::control::takeSessionEvents();
  };
  auto r = nv::bench::runPaired(
      name, {[&] { handler->enable(false), pass->enable(true); }, step},
      {[&] { pass->enable(false), handler->enable(true); }, step}, opt.rounds, opt.batch);
  nv::bench::print(r, "(goal <= 2)");
}

// Notches that cycle over the six applications' windows, each resolved to its own application,
// whose window the scroll-through raises and whose application it activates, with the program's
// activation handler observing, against the same notches through a tap that passes them.
void movingCase(const Options& opt, const std::string& name, int behind) {
  if (!wanted(opt, name)) return;
  World w(movingMachine(behind).c_str(), movingApps());
  ws::notificationCenter().addObserver(ws::kDidActivateApplicationNotification, nv::app::onAppActivated);
  auto pass = sessionTap(ev::maskBit(ev::type::kScrollWheel),
                         [](ev::TapProxy, ev::EventType, ev::Event&) { return ev::TapResult::pass(); });
  auto handler = sessionTap(ev::maskBit(ev::type::kScrollWheel), [](ev::TapProxy p, ev::EventType t, ev::Event& e) {
    return nv::engine::handleScrollEvent(p, t, e);
  });
  std::array<ev::Event, kMovingApps> notches;
  for (int i = 0; i < kMovingApps; ++i) {
    notches[i] = notch();
    notches[i].setLocation(movingCentre(i));
  }
  int sent = 0;
  auto step = [&] {
    ev::control::injectHidEvent(notches[sent % kMovingApps]);
    w.loop.runUntilIdle();
    if (++sent % 256 == 0) ev::control::takeSessionEvents();
  };
  auto r = nv::bench::runPaired(
      name, {[&] { handler->enable(false), pass->enable(true); }, step},
      {[&] { pass->enable(false), handler->enable(true); }, step}, opt.rounds, opt.batch);
  nv::bench::print(r, "(goal <= 2)");
}

// One frame of a long smooth stroke (the step computed, then posted from the main queue through
// the scroll tap's proxy) against a notch through a tap that passes it.
void smoothFrameCase(const Options& opt) {
  const std::string name = "smooth-scroll frame";
  if (!wanted(opt, name)) return;
  World w(kUserMachine, userApps(18));
  ev::TapProxy proxy;
  auto pass = sessionTap(ev::maskBit(ev::type::kScrollWheel), [&](ev::TapProxy p, ev::EventType, ev::Event&) {
    proxy = p;
    return ev::TapResult::pass();
  });
  auto e = notch();
  ev::control::injectHidEvent(e);
  w.loop.runUntilIdle();
  nv::engine::setSclTapProxy(proxy);
  OptScl o;
  o.duration = 1000000;
  o.brake = 1;
  o.lpfDura = 1000000;
  nv::engine::startSmoothScrollWith(1e12, o);
  int sent = 0;
  auto drain = [&] {
    if (++sent % 256 == 0) ev::control::takeSessionEvents();
  };
  auto r = nv::bench::runPaired(
      name, {[] {}, [&] {
               ev::control::injectHidEvent(e);
               w.loop.runUntilIdle();
               drain();
             }},
      {[] {}, [&] {
         nv::engine::smoothScrollFrame();
         w.loop.runUntilIdle();
         drain();
       }},
      opt.rounds, opt.batch);
  nv::bench::print(r, "(goal <= 1.5)");
}

// A mouse-moved event during a held button's running move gesture, every event given a frame,
// against the same event passing the stream with the handler's tap switched off.
void heldMoveCase(const Options& opt, const std::string& name, const BindAction& binding) {
  if (!wanted(opt, name)) return;
  World w(kUserMachine, userApps(18, &binding));
  nv::engine::switchLinkClient(nv::engine::LinkClient::Gesture, true);
  auto tap = sessionTap(0x20, nv::engine::handleDragMoveEvent);
  auto press = ev::Event::mouse(ev::SourceState::HidSystem, ev::type::kOtherMouseDown, {500, 400}, 3);
  nv::engine::buttonDown(press, ev::TapProxy());
  auto moved = [](std::int64_t dx) {
    auto e = ev::Event::mouse(ev::SourceState::HidSystem, ev::type::kMouseMoved, {500, 400}, 0);
    e.setIntegerValueField(ev::field::kMouseDeltaX, dx);
    e.setIntegerValueField(ev::field::kMouseDeltaY, 0);
    return e;
  };
  auto start = moved(50);
  nv::engine::sharedDLinkPara().gesVSyncTicket.store(true);
  nv::engine::handleDragMoveEvent(ev::TapProxy(), ev::type::kMouseMoved, start);
  auto e = moved(1);
  int sent = 0;
  auto step = [&] {
    nv::engine::sharedDLinkPara().gesVSyncTicket.store(true);
    ev::control::injectHidEvent(e);
    w.loop.runUntilIdle();
    if (++sent % 256 == 0) ev::control::takeSessionEvents();
  };
  auto r = nv::bench::runPaired(name, {[&] { tap->enable(false); }, step}, {[&] { tap->enable(true); }, step},
                                opt.rounds, opt.batch);
  nv::bench::print(r, "(goal <= 1.5)");
  tap->invalidate();
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) opt.rounds = std::max(20, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--batch")) opt.batch = std::max(100, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--only")) opt.only = argv[i + 1];
  }
  std::printf("per event, CPU time, median of paired ratios to the pass-through (%d pairs of %d events)\n",
              opt.rounds, opt.batch);
  wheelCase(opt, "wheel notch, no window under the pointer", kEmptyMachine, userApps(18));
  wheelCase(opt, "wheel notch, window of the front application", kUserMachine, userApps(18));
  wheelCase(opt, "wheel notch, that application with 1,000 bindings", kUserMachine, userApps(1000));
  movingCase(opt, "wheel notch, each on another application's window", 0);
  movingCase(opt, "the same with 40 more windows behind", 40);
  smoothFrameCase(opt);
  BindAction zoom;
  zoom.actionSel = nv::actions::actionId("Zoom In").value();
  heldMoveCase(opt, "held-button move, zoom", zoom);
  BindAction hot;
  hot.isHotkey = true;
  hot.hotkeyMod = 0x100000;
  hot.hotkeyKey = 48;
  hot.multiShot = true;
  heldMoveCase(opt, "held-button move, stepping hot key", hot);
  return 0;
}
