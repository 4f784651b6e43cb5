#pragma once
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runloop/main_loop.h"

namespace nv::platform {

// A main loop for tests: nothing runs until the test says so, and time only moves when the
// test advances the virtual clock. Callbacks due at the same time run in the order scheduled.
class ManualLoop final : public MainLoop {
 public:
  ManualLoop();
  ~ManualLoop() override;

  void post(std::function<void()> fn) override;
  void postAfter(double seconds, std::function<void()> fn) override;
  TimerRef schedule(double interval, bool repeats, std::function<void()> fn) override;
  double now() const override;
  int addFdSource(int fd, std::function<void()> onReadable) override;
  void removeFdSource(int id) override;
  void quit() override;
  bool quitRequested() const override { return quitRequested_; }
  // Forgets a quit: a test that runs the program's quit path more than once starts each here.
  void clearQuitRequest() { quitRequested_ = false; }
  // The thread that made the loop (the test's).
  bool isMainThread() const override { return std::this_thread::get_id() == owner_; }
  // runUntilIdle and pollFdSources; the clock stays where it is.
  bool workDue() const override;
  void runPending() override;
  // From the thread that made the loop: runs one due item, or else moves the clock to the next
  // item (or to limit when none is due before it).
  bool runOnce(double limit) override;

  // Runs everything that is due now, including work that due work posts. Returns how many ran.
  int runUntilIdle();
  // Moves the clock forward in steps to each due item, running it, up to now() + seconds.
  void advance(double seconds);
  // Polls the fd sources once without blocking and runs the handlers of readable ones.
  int pollFdSources();
  std::size_t pendingCount() const;
  // Drops every scheduled callback (timers included) without running it: a harness that starts
  // each input afresh leaves nothing behind.
  void discardPending();
  // Stands for input handed on from inside a window's repaint, which the manual loop never paints.
  bool servingInsideWindowWork() const override { return insideWindowWork_; }
  void setServingInsideWindowWork(bool inside) { insideWindowWork_ = inside; }

 private:
  bool insideWindowWork_ = false;
  using Key = std::pair<double, std::uint64_t>;
  // Work due when it was queued, oldest first, in storage that is reused: most work is posted
  // for now (an event's notices), and this spares it a node of the timer queue. The clock only
  // moves forward, so its keys stay in order; it is served merged with the timers by key.
  struct NowItem {
    Key key;
    std::function<void()> fn;
  };
  bool runOneDue();
  std::uint64_t enqueue(double due, std::function<void()> fn);
  // The earliest queued key (due, sequence), or null when nothing is queued. Under mutex_.
  const Key* frontKeyLocked() const;
  // Moves the earliest queued work out. Under mutex_, with something queued.
  std::function<void()> popFrontLocked();
  std::size_t nowCountLocked() const { return nowTail_ - nowHead_; }
  NowItem& nowSlot(std::size_t i) { return nowRing_[i & (nowRing_.size() - 1)]; }
  const NowItem& nowSlot(std::size_t i) const { return nowRing_[i & (nowRing_.size() - 1)]; }

  mutable std::mutex mutex_;
  std::atomic<double> now_{0};  // written under mutex_, read without it
  std::uint64_t seq_ = 0;
  std::multimap<Key, std::function<void()>> queue_;
  // A ring of now-work: slots [nowHead_, nowTail_) modulo its size (a power of two).
  std::vector<NowItem> nowRing_;
  std::size_t nowHead_ = 0;
  std::size_t nowTail_ = 0;
  std::map<int, std::pair<int, std::function<void()>>> fds_;
  int nextFdId_ = 1;
  std::atomic<bool> quitRequested_{false};
  std::thread::id owner_ = std::this_thread::get_id();
};

// A global queue for tests: blocks run when the test drains it, on the test's thread.
class ManualQueue final : public GlobalQueue {
 public:
  void async(std::function<void()> fn) override;
  int drain();
  std::size_t pendingCount() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> items_;
};

// Installs a manual loop and queue for one test and restores the previous ones after.
class ScopedManualLoop {
 public:
  ScopedManualLoop();
  ~ScopedManualLoop();
  ManualLoop& loop() { return loop_; }
  ManualQueue& queue() { return queue_; }

 private:
  ManualLoop loop_;
  ManualQueue queue_;
};

}  // namespace nv::platform
