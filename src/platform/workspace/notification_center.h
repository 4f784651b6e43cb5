#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/workspace/running_application.h"

namespace nv::platform::workspace {

using UserInfoValue = std::variant<std::int64_t, double, bool, std::string, RunningApplication>;

struct Notification {
  std::string name;
  // Looked up by any text, without making a string of the key (handlers ask at every notice).
  std::map<std::string, UserInfoValue, std::less<>> userInfo;

  // The user-information entry under key when it holds a T; null when absent or of another kind.
  // A notice has a few entries: they are looked through, lengths first, so that the text is
  // compared once where a search of the map compares it twice.
  template <class T>
  const T* value(std::string_view key) const {
    for (const auto& [k, v] : userInfo)
      if (k.size() == key.size() && k == key) return std::get_if<T>(&v);
    return nullptr;
  }
};

// Named notifications to observers. A handle: copies refer to the same centre.
// Posting is safe from any thread; handlers always run on the main loop, in the order they were
// added, and a handler removed before its turn is not called.
class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;
  using Token = std::uint64_t;

  NotificationCenter();

  // Observes notifications of that name; an empty name observes every notification.
  Token addObserver(std::string name, Handler handler);
  void removeObserver(Token token);
  void post(Notification notification) const;

  // A notice made once to be posted through the centre that kept it again and again (one that
  // is the same each time): posting it allocates nothing, neither for the notice nor for the
  // main loop's function (which holds a plain pointer and a count on it).
  class Kept {
   public:
    Kept() = default;
    explicit operator bool() const { return posting_ != nullptr; }
    const Notification& notification() const;

   private:
    friend class NotificationCenter;
    struct Posting;
    std::shared_ptr<const Posting> posting_;
  };
  Kept keep(Notification notification) const;
  // Posts a notice kept by this centre (one kept by another goes through that one).
  void post(Kept kept) const;

  // A post of a kept notice readied while something else keeps the notice (a lock over the
  // handle): it counts itself on the notice without a copy of the handle, and is posted later,
  // or given back when dropped unposted.
  class KeptPost {
   public:
    KeptPost() = default;
    explicit KeptPost(const Kept& kept);
    KeptPost(KeptPost&& other) noexcept : posting_(std::exchange(other.posting_, nullptr)) {}
    KeptPost& operator=(KeptPost&& other) noexcept {
      if (this != &other) {
        if (posting_) release(posting_);
        posting_ = std::exchange(other.posting_, nullptr);
      }
      return *this;
    }
    KeptPost(const KeptPost&) = delete;
    KeptPost& operator=(const KeptPost&) = delete;
    ~KeptPost() {
      if (posting_) release(posting_);
    }
    explicit operator bool() const { return posting_ != nullptr; }

   private:
    friend class NotificationCenter;
    const Kept::Posting* posting_ = nullptr;
  };
  // Through the centre that kept the notice (without one at hand).
  static void post(KeptPost post);

 private:
  struct State;
  static void deliver(const std::shared_ptr<State>& state, const Notification& n);
  // Delivers a kept notice, to the observers it found the last time while the centre's are the
  // same.
  static void deliverKept(const Kept::Posting& p);
  // Calls the observer's handler if it is still there.
  static void callIfObserving(const std::shared_ptr<State>& state, Token t, const Notification& n);
  // Gives back one count on a kept notice; the last frees it.
  static void release(const Kept::Posting* p);
  std::shared_ptr<State> state_;
};

}  // namespace nv::platform::workspace
