#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

// Accessibility observers: a program watches another application's accessibility notices (the
// Dock's "AXExposeShowAllWindows" and the like) through an observer of that application's
// process, whose source it adds to the main loop. Needs accessibility trust.
//
// Notices are sent by the application (on the simulated machine: by a test through
// control::postNotification) and reach every observer of its process that registered the name
// and whose source is in the main loop, on the main loop. Main thread.

namespace nv::platform::axobserver {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = -25200;
inline constexpr int kCannotComplete = -25204;
inline constexpr int kNotificationUnsupported = -25206;
inline constexpr int kNotificationAlreadyRegistered = -25209;
inline constexpr int kNotificationNotRegistered = -25210;

using Callback = std::function<void(std::int32_t pid, const std::string& notification)>;

class Observer : public std::enable_shared_from_this<Observer> {
 public:
  // An observer of the application with that pid; null (with the error in *error) without trust
  // or for a pid that is not a running application.
  static std::shared_ptr<Observer> create(std::int32_t pid, Callback callback, int* error = nullptr);

  std::int32_t pid() const { return pid_; }
  // On the application's own element. kNotificationAlreadyRegistered / NotRegistered as the
  // names say; kCannotComplete when the application has quit.
  int addNotification(const std::string& name);
  int removeNotification(const std::string& name);
  void addSourceToMainLoop();
  void removeSourceFromMainLoop();
  bool sourceInMainLoop() const { return inLoop_; }
  const std::set<std::string>& notifications() const { return names_; }

 private:
  Observer() = default;
  friend void deliver(std::int32_t, const std::string&);
  std::int32_t pid_ = 0;
  Callback callback_;
  std::set<std::string> names_;
  bool inLoop_ = false;
};
using ObserverRef = std::shared_ptr<Observer>;

namespace control {
// The application with that pid sends a notice from its application element.
void postNotification(std::int32_t pid, const std::string& name);
// Observers of pid whose source is in the main loop and that registered name.
int listenerCount(std::int32_t pid, const std::string& name);
void reset();
}  // namespace control

}  // namespace nv::platform::axobserver
