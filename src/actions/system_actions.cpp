#include "actions/system_actions.h"

#include <pwd.h>
#include <unistd.h>

#include <mutex>

#include "actions/shell.h"
#include "platform/audio/audio_hardware.h"
#include "platform/events/event_tap.h"
#include "platform/events/system_defined.h"
#include "platform/process/child_process.h"
#include "platform/runloop/main_loop.h"
#include "platform/system/system_requests.h"

namespace nv::actions {

namespace ev = platform::events;

namespace {
std::uint64_t nowNanoseconds() {
  double s = platform::mainLoop().now();
  return s > 0 ? static_cast<std::uint64_t>(s * 1e9) : 0;
}
constexpr std::int64_t kKeyPress = 0xA00;
constexpr std::int64_t kKeyRelease = 0xB00;
// The main thread reads the command's output; a command that keeps it open is left running.
constexpr double kShellOutputTimeout = 5.0;
}  // namespace

void postSystemKey(int nxKey, std::uint64_t flags) {
  const std::int64_t key = static_cast<std::int64_t>(nxKey) << 16;
  for (std::int64_t state : {kKeyPress, kKeyRelease}) {
    auto e = ev::otherEvent(ev::cursorLocation(), flags, nowNanoseconds(), ev::kAuxControlButtonsSubtype, key | state, -1);
    ev::post(ev::TapLocation::Session, e);
  }
}

void sendSystemAppleEvent(std::uint32_t eventId) {
  namespace sys = platform::system;
  sys::sendAppleEvent(sys::kSystemProcess, {sys::fourCharCode("aevt"), eventId});
}

std::optional<std::string> runShellCommand(const std::string& command) {
  return platform::process::runCollectingOutput("/bin/zsh", {"-c", command}, kShellOutputTimeout);
}

bool launchProcess(const std::string& path, const std::vector<std::string>& arguments) {
  return platform::process::launchDetached(path, arguments);
}

namespace {
constexpr const char* kLoginLibrary = "/System/Library/PrivateFrameworks/login.framework/Versions/Current/login";
using LockFunction = void (*)();

// The screen-lock function as looked up for the library's place (tests give each case its own);
// null when the library or the function was missing.
struct LockLookup {
  std::mutex mutex;
  std::string library;
  bool done = false;
  LockFunction function = nullptr;
};
LockLookup& lockLookup() {
  static auto* l = new LockLookup();
  return *l;
}

LockFunction lockFunction() {
  namespace sys = platform::system;
  auto& l = lockLookup();
  const std::string library = platform::process::resolve(kLoginLibrary).string();
  std::lock_guard lock(l.mutex);
  if (!l.done || l.library != library) {
    // Bound whole as it loads: a function bound at its first call asks the loader then.
    void* symbol = sys::findSymbol(sys::openLibrary(kLoginLibrary), "SACLockScreenImmediate");
    l.library = library;
    l.done = true;
    l.function = reinterpret_cast<LockFunction>(symbol);
  }
  return l.function;
}

// The user database's modules loaded by a look-up of a name nobody has (every module is asked)
// and of this user.
void loadUserDatabase() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  ::getpwnam_r("nimbrevaxon-no-such-user", &entry, buffer.data(), buffer.size(), &found);
  ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
}
}  // namespace

void lockScreen() {
  if (LockFunction lock = lockFunction()) lock();
}

void prepareSystemActions() {
  lockFunction();
  loadUserDatabase();
}

void toggleMicMute() {
  platform::globalQueue().async([] {
    namespace audio = platform::audio;
    auto device = audio::defaultInputDevice();
    if (!device) return;
    for (auto control : audio::controls(*device)) {
      auto classId = audio::classId(control);
      auto scope = audio::scope(control);
      // An error ends the walk, as a thrown one would.
      if (!classId || !scope) return;
      if (*classId != audio::kMuteClass || *scope != audio::kInputScope) continue;
      auto value = audio::booleanValue(control);
      if (!value || !audio::setBooleanValue(control, !*value)) return;
      auto now = audio::booleanValue(control);
      if (!now) return;
      platform::mainLoop().post([muted = *now] { showMicMuteState(muted); });
    }
  });
}

void showMicMuteState(bool muted) {
  shell().setMicItemVisible(muted);
  if (shell().micMuteNotif()) shell().showNotification(muted ? "microphone.slash" : "microphone");
}

}  // namespace nv::actions
