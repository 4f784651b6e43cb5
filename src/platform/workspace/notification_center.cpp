#include "platform/workspace/notification_center.h"

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/runloop/main_loop.h"

namespace nv::platform::workspace {

struct NotificationCenter::State {
  std::mutex mutex;
  Token next = 0;
  std::map<Token, std::pair<std::string, std::shared_ptr<Handler>>> observers;
  // Moved on, under the mutex, at each change of the observers, and 0 once the centre has gone.
  // Shared with the notices it kept: one posted again finds its observers as before without the
  // lock while this has not moved.
  std::shared_ptr<std::atomic<std::uint64_t>> version = std::make_shared<std::atomic<std::uint64_t>>(1);
  ~State() { version->store(0, std::memory_order_release); }
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Handler handler) {
  std::lock_guard lock(state_->mutex);
  Token t = ++state_->next;
  state_->observers.emplace(t, std::make_pair(std::move(name), std::make_shared<Handler>(std::move(handler))));
  state_->version->fetch_add(1, std::memory_order_acq_rel);
  return t;
}

void NotificationCenter::removeObserver(Token token) {
  std::shared_ptr<Handler> released;  // destroyed outside the lock
  std::lock_guard lock(state_->mutex);
  auto it = state_->observers.find(token);
  if (it == state_->observers.end()) return;
  released = std::move(it->second.second);
  state_->observers.erase(it);
  state_->version->fetch_add(1, std::memory_order_acq_rel);
}

void NotificationCenter::post(Notification notification) const {
  mainLoop().post([weak = std::weak_ptr<State>(state_), n = std::move(notification)] {
    if (auto state = weak.lock()) deliver(state, n);
  });
}

// A kept notice counts its holders itself: the handles together (one count, given back when the
// last goes) and each post the main loop has not run yet. A post's function then holds a plain
// pointer, which the function keeps in place, where a shared pointer would make it allocate.
struct NotificationCenter::Kept::Posting {
  std::weak_ptr<NotificationCenter::State> centre;
  std::shared_ptr<const std::atomic<std::uint64_t>> version;  // the centre's
  Notification notification;
  mutable std::atomic<std::uint32_t> holders{1};
  // The centre's observers of this notice when it was last delivered, at the centre's version
  // seen (0: none yet). Used only by the delivery, on the main loop.
  mutable std::uint64_t seen = 0;
  mutable std::vector<std::pair<Token, std::shared_ptr<Handler>>> observers;
  mutable bool delivering = false;  // a handler that serves the loop may post it again
};

namespace {

// Every kept notice until its last holder lets it go: one whose post the main loop dropped unrun
// stays here, reachable, instead of being lost.
struct Postings {
  std::mutex mutex;
  std::unordered_set<const void*> live;
};
Postings& postings() {
  static auto* p = new Postings();
  return *p;
}

}  // namespace

void NotificationCenter::release(const Kept::Posting* p) {
  if (p->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  {
    auto& all = postings();
    std::lock_guard lock(all.mutex);
    all.live.erase(p);
  }
  delete p;
}

const Notification& NotificationCenter::Kept::notification() const { return posting_->notification; }

NotificationCenter::Kept NotificationCenter::keep(Notification notification) const {
  auto* p = new Kept::Posting;
  p->centre = state_;
  p->version = state_->version;
  p->notification = std::move(notification);
  {
    auto& all = postings();
    std::lock_guard lock(all.mutex);
    all.live.insert(p);
  }
  Kept k;
  k.posting_ = std::shared_ptr<const Kept::Posting>(p, [](const Kept::Posting* q) { release(q); });
  return k;
}

void NotificationCenter::post(Kept kept) const { post(KeptPost(kept)); }

NotificationCenter::KeptPost::KeptPost(const Kept& kept) : posting_(kept.posting_.get()) {
  if (posting_) posting_->holders.fetch_add(1, std::memory_order_relaxed);
}

void NotificationCenter::post(KeptPost post) {
  // The count the post holds goes with the main loop's function.
  const Kept::Posting* p = std::exchange(post.posting_, nullptr);
  if (!p) return;
  mainLoop().post([p] {
    deliverKept(*p);
    release(p);
  });
}

void NotificationCenter::deliverKept(const Kept::Posting& p) {
  const auto version = p.version->load(std::memory_order_acquire);
  if (version == 0) return;  // the centre has gone
  if (p.delivering) {
    if (auto state = p.centre.lock()) deliver(state, p.notification);
    return;
  }
  if (version != p.seen) {
    auto state = p.centre.lock();
    if (!state) return;
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> released;  // destroyed outside the lock
    released.swap(p.observers);
    std::lock_guard lock(state->mutex);
    for (const auto& [token, entry] : state->observers)
      if (entry.first.empty() || entry.first == p.notification.name) p.observers.emplace_back(token, entry.second);
    p.seen = state->version->load(std::memory_order_relaxed);
  }
  p.delivering = true;
  struct Done {
    const Kept::Posting& p;
    ~Done() { p.delivering = false; }
  } done{p};
  for (std::size_t i = 0; i < p.observers.size(); ++i) {
    if (i > 0 && p.version->load(std::memory_order_acquire) != p.seen) {
      // The observers changed during the delivery: the rest only while they are still there.
      auto state = p.centre.lock();
      if (!state) return;
      for (; i < p.observers.size(); ++i) callIfObserving(state, p.observers[i].first, p.notification);
      return;
    }
    (*p.observers[i].second)(p.notification);
  }
}

void NotificationCenter::callIfObserving(const std::shared_ptr<State>& state, Token t, const Notification& n) {
  std::shared_ptr<Handler> h;
  {
    std::lock_guard lock(state->mutex);
    auto it = state->observers.find(t);
    if (it == state->observers.end()) return;
    h = it->second.second;
  }
  (*h)(n);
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
  auto call = [&](Token t) { callIfObserving(state, t, n); };
  if (first) (*first)(n);
  for (std::size_t i = 1; i < count; ++i) call(few[i]);
  for (Token t : more) call(t);
}

}  // namespace nv::platform::workspace
