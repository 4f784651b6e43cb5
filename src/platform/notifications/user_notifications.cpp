/*
 * Implements one notification centre per platform home. Authorization is settled once from the
 * machine description. add posts each notification to the main loop, where it is refused unless
 * authorized, given an identifier if it has none, and then shown, offered to the delegate, or only
 * logged. Every notification that reaches present is appended as a JSON line to the delivered log
 * and, when shown, handed to the installed presenter. CenterState is guarded by its own mutex; the
 * presenter lives in a separate slot under gPresenterMutex.
 */
#include "platform/notifications/user_notifications.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <utility>

#include "base/text.h"
#include "platform/events/per_home.h"
#include "platform/machine/machine.h"
#include "platform/runloop/main_loop.h"
#include "platform/workspace/workspace.h"

namespace nv::platform::notifications {

namespace {

struct CenterState {
  std::mutex mutex;
  AuthorizationStatus status = AuthorizationStatus::NotDetermined;
  std::weak_ptr<CenterDelegate> delegate;
  // A per-home counter, so made identifiers run notification-1, notification-2 and so on.
  unsigned long long made = 0;  // identifiers made so far
};

PerHome<CenterState>& states() {
  // Allocated and never deleted, like the presenter slot below.
  static auto* s = new PerHome<CenterState>();
  return *s;
}

std::mutex gPresenterMutex;
Presenter& presenterSlot() {
  static auto* p = new Presenter();
  return *p;
}

using text::jsonString;

void record(const Notification& n, bool presented) {
  using namespace std::chrono;
  const double time = duration<double>(system_clock::now().time_since_epoch()).count();
  char stamp[32];
  // Seconds since the epoch with three decimals, e.g. "1700000000.250".
  std::snprintf(stamp, sizeof stamp, "%.3f", time);
  std::string line = std::string("{\"time\":") + stamp + ",\"identifier\":" + jsonString(n.identifier) +
                     ",\"title\":" + jsonString(n.title) + ",\"subtitle\":" + jsonString(n.subtitle) +
                     ",\"body\":" + jsonString(n.body) + ",\"presented\":" + (presented ? "true" : "false") + "}\n";
  // The file is opened in append mode on each call; if it cannot be opened, the line is dropped.
  std::ofstream out(deliveredLogPath(), std::ios::app | std::ios::binary);
  out << line;
}

void present(const Notification& n, bool shown) {
  record(n, shown);
  if (!shown) return;
  Presenter p;
  {
    std::lock_guard lock(gPresenterMutex);
    // The presenter is copied under the lock and called outside it, so a presenter that calls
    // setPresenter does not deadlock on the non-recursive mutex.
    p = presenterSlot();
  }
  if (p) p(n);
}

bool programIsActive() {
  namespace ws = platform::workspace;
  auto front = ws::frontmostApplication();
  // With no frontmost application, the program counts as inactive.
  return front && front->processIdentifier == ws::currentApplication().processIdentifier;
}

}  // namespace

void requestAuthorization(unsigned /*options*/, std::function<void(bool granted)> completion) {
  auto state = states().get();
  bool granted;
  {
    std::lock_guard lock(state->mutex);
    // The user answers once; later requests get the same answer without asking again.
    if (state->status == AuthorizationStatus::NotDetermined)
      state->status = Machine::current().boolean("UserNotificationsAllowed").value_or(true)
                          ? AuthorizationStatus::Authorized
                          : AuthorizationStatus::Denied;
    granted = state->status == AuthorizationStatus::Authorized;
  }
  // The completion runs on the global queue after the state lock is released.
  if (completion) globalQueue().async([completion = std::move(completion), granted] { completion(granted); });
}

AuthorizationStatus authorizationStatus() {
  auto state = states().get();
  std::lock_guard lock(state->mutex);
  return state->status;
}

void setDelegate(std::shared_ptr<CenterDelegate> delegate) {
  auto state = states().get();
  std::lock_guard lock(state->mutex);
  state->delegate = delegate;
}

void add(Notification notification, std::function<void(bool delivered)> completion) {
  auto state = states().get();
  // The state looked up now is captured, so the notification goes to the centre of the home that
  // was current when add was called.
  mainLoop().post([state, n = std::move(notification), completion = std::move(completion)]() mutable {
    std::shared_ptr<CenterDelegate> delegate;
    {
      std::lock_guard lock(state->mutex);
      // Authorization is checked when the post runs, not when add is called.
      if (state->status != AuthorizationStatus::Authorized) {
        if (completion) completion(false);
        return;
      }
      if (n.identifier.empty()) n.identifier = "notification-" + std::to_string(++state->made);
      delegate = state->delegate.lock();
    }
    // Delivered is reported before presentation is decided, so true does not mean the notification
    // was shown.
    if (completion) completion(true);
    if (!programIsActive()) {
      present(n, true);
      return;
    }
    // While the program is active only its delegate can let a notification show.
    if (!delegate) {
      present(n, false);
      return;
    }
    auto answered = std::make_shared<bool>(false);
    delegate->willPresent(n, [n, answered](unsigned options) {
      // Only the delegate's first answer is acted on; later calls of the completion do nothing.
      if (std::exchange(*answered, true)) return;
      // Only a banner or alert shows it. Options 10 (sound and list) log it as not presented,
      // while 16 shows it.
      present(n, (options & (kPresentationBanner | kPresentationAlert)) != 0);
    });
  });
}

void setPresenter(Presenter presenter) {
  std::lock_guard lock(gPresenterMutex);
  presenterSlot() = std::move(presenter);
}

std::filesystem::path deliveredLogPath() { return homeSubdir("run") / "notifications.jsonl"; }

}  // namespace nv::platform::notifications
