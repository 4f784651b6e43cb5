#include "platform/workspace/notification_center.h"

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
    auto state = weak.lock();
    if (!state) return;
    std::vector<Token> tokens;
    {
      std::lock_guard lock(state->mutex);
      for (const auto& [token, entry] : state->observers)
        if (entry.first.empty() || entry.first == n.name) tokens.push_back(token);
    }
    for (Token t : tokens) {
      std::shared_ptr<Handler> h;
      {
        std::lock_guard lock(state->mutex);
        auto it = state->observers.find(t);
        if (it == state->observers.end()) continue;
        h = it->second.second;
      }
      (*h)(n);
    }
  });
}

}  // namespace nv::platform::workspace
