#include "platform/workspace/notification_center.h"

#include <array>
#include <mutex>
#include <vector>

#include "platform/runloop/main_loop.h"

namespace nv::platform::workspace {

struct NotificationCenter::State {
  std::mutex mutex;
  Token next = 0;
  std::map<Token, std::pair<std::string, std::shared_ptr<Handler>>> observers;
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Handler handler) {
  std::lock_guard lock(state_->mutex);
  Token t = ++state_->next;
  state_->observers.emplace(t, std::make_pair(std::move(name), std::make_shared<Handler>(std::move(handler))));
  return t;
}

void NotificationCenter::removeObserver(Token token) {
  std::shared_ptr<Handler> released;  // destroyed outside the lock
  std::lock_guard lock(state_->mutex);
  auto it = state_->observers.find(token);
  if (it == state_->observers.end()) return;
  released = std::move(it->second.second);
  state_->observers.erase(it);
}

void NotificationCenter::post(Notification notification) const {
  mainLoop().post([weak = std::weak_ptr<State>(state_), n = std::move(notification)] {
    if (auto state = weak.lock()) deliver(state, n);
  });
}

struct NotificationCenter::Kept::Posting {
  std::weak_ptr<NotificationCenter::State> centre;
  Notification notification;
};

const Notification& NotificationCenter::Kept::notification() const { return posting_->notification; }

NotificationCenter::Kept NotificationCenter::keep(Notification notification) const {
  Kept k;
  k.posting_ = std::make_shared<const Kept::Posting>(Kept::Posting{state_, std::move(notification)});
  return k;
}

void NotificationCenter::post(Kept kept) const {
  if (!kept) return;
  mainLoop().post([p = std::move(kept.posting_)] {
    if (auto state = p->centre.lock()) deliver(state, p->notification);
  });
}

void NotificationCenter::deliver(const std::shared_ptr<State>& state, const Notification& n) {
  // The observers as they were when the notice came to be delivered, in the order they were
  // added. A name has few observers: the first ones are kept without an allocation (an
  // activation is posted at each wheel notch that lands on another application's window), and
  // the first one's handler is taken under the same lock.
  constexpr std::size_t kFew = 8;
  std::array<Token, kFew> few;
  std::size_t count = 0;
  std::vector<Token> more;
  std::shared_ptr<Handler> first;
  {
    std::lock_guard lock(state->mutex);
    for (const auto& [token, entry] : state->observers)
      if (entry.first.empty() || entry.first == n.name) {
        if (count == 0) first = entry.second;
        if (count < kFew) few[count++] = token;
        else more.push_back(token);
      }
  }
  auto call = [&](Token t) {
    std::shared_ptr<Handler> h;
    {
      std::lock_guard lock(state->mutex);
      auto it = state->observers.find(t);
      if (it == state->observers.end()) return;
      h = it->second.second;
    }
    (*h)(n);
  };
  if (first) (*first)(n);
  for (std::size_t i = 1; i < count; ++i) call(few[i]);
  for (Token t : more) call(t);
}

}  // namespace nv::platform::workspace
