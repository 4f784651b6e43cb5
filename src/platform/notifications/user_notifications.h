#pragma once
// User notifications: the program's notices to the user (a device's low battery, for example),
// with the user's permission to show them.
//
// Machine-description key (machine.plist):
//   "UserNotificationsAllowed"  boolean, default true: the user's answer when the program asks
//                               for permission to show notifications.
//
// Every delivered notification is appended to $NIMBREVAXON_HOME/run/notifications.jsonl, one
// JSON object per line: "time" (seconds since 1970), "identifier", "title", "subtitle", "body",
// and "presented" (whether it was shown on the desktop). Where a presenter is installed (the
// tray of the desktop), presented notifications are shown through it.
//
// Each platform home has its own centre state (tests get a fresh one per case).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace nv::platform::notifications {

// Options of an authorization request.
inline constexpr unsigned kAuthorizationBadge = 1;
inline constexpr unsigned kAuthorizationSound = 2;
inline constexpr unsigned kAuthorizationAlert = 4;

// Options with which a delegate lets a notification show while the program is active.
inline constexpr unsigned kPresentationBadge = 1;
inline constexpr unsigned kPresentationSound = 2;
inline constexpr unsigned kPresentationAlert = 4;
inline constexpr unsigned kPresentationList = 8;
inline constexpr unsigned kPresentationBanner = 16;

enum class AuthorizationStatus { NotDetermined, Denied, Authorized };

struct Notification {
  std::string identifier;  // empty: the centre makes one
  std::string title;
  std::string subtitle;
  std::string body;
};

// Decides how a notification shows while this program is the active application (otherwise it
// always shows). Called on the main loop.
class CenterDelegate {
 public:
  virtual ~CenterDelegate() = default;
  // Call completion (once, from the main loop) with the presentation options; 0 shows nothing.
  virtual void willPresent(const Notification& notification, std::function<void(unsigned options)> completion) = 0;
};

// Asks the user for permission, once per run: the machine description holds the answer. The
// completion runs on the global queue with whether notifications are allowed.
void requestAuthorization(unsigned options, std::function<void(bool granted)> completion);
AuthorizationStatus authorizationStatus();

// The centre keeps the delegate weakly; null removes it.
void setDelegate(std::shared_ptr<CenterDelegate> delegate);

// Delivers a notification on the main loop. Only once the user has allowed notifications; the
// completion (main loop) says whether it was delivered. Any thread.
void add(Notification notification, std::function<void(bool delivered)> completion = {});

// Shows a notification on the desktop; the window-system side installs one (main loop).
using Presenter = std::function<void(const Notification&)>;
void setPresenter(Presenter presenter);

// run/notifications.jsonl under the current platform home.
std::filesystem::path deliveredLogPath();

}  // namespace nv::platform::notifications
