#pragma once
#include <chrono>
#include <functional>
#include <memory>

namespace nv::platform {

// A scheduled callback that can be cancelled. Invalidate from the main thread.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
};
using TimerRef = std::shared_ptr<Timer>;

// The program's main run loop. Times are seconds on a monotonic clock.
// post and postAfter may be called from any thread; everything else from the main thread.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual void post(std::function<void()> fn) = 0;
  virtual void postAfter(double seconds, std::function<void()> fn) = 0;
  // A timer firing after `interval` seconds, and then every `interval` when it repeats.
  virtual TimerRef schedule(double interval, bool repeats, std::function<void()> fn) = 0;
  virtual double now() const = 0;
  // Calls onReadable on the main loop while fd is readable; returns an id for removal.
  virtual int addFdSource(int fd, std::function<void()> onReadable) = 0;
  virtual void removeFdSource(int id) = 0;
  // Asks run() to return after the current callback.
  virtual void quit() = 0;
  // True once quit() was called. Any thread: work off the main loop ends its waits with it.
  virtual bool quitRequested() const = 0;
  // True on the thread that runs this loop.
  virtual bool isMainThread() const = 0;
  // True when queued work is due now or an fd source is readable: work that can wait (the rest
  // of start-up) lets it go first. Main thread only.
  virtual bool workDue() const = 0;
  // Runs once, without waiting, what is ready now (due work, readable fd sources): for a wait on
  // the main thread that must keep the program answering. Main thread only.
  virtual void runPending() = 0;
  // For a wait on the loop's own thread that must keep the loop served (a request waiting for
  // its answer): runs work that is due, or waits for some until `limit` at most (loop clock).
  // False, doing nothing, when called from another thread.
  virtual bool runOnce(double limit) = 0;
  // Work that only hands input on (a pointer's move to the taps, the input script's next step).
  // A loop that serves it may also run it from inside long window work (a window's repaint), in
  // order and never ahead of other work due before it, so that the pointer does not wait for the
  // windows. Any thread.
  virtual void postInput(std::function<void()> fn) { post(std::move(fn)); }
  virtual void postInputAfter(double seconds, std::function<void()> fn) { postAfter(seconds, std::move(fn)); }
  // True while input is served from inside window work: what it would show in the windows waits
  // for the end of that work. Main thread only.
  virtual bool servingInsideWindowWork() const { return false; }
};

// Work off the main thread (start-up scans, helper registration, power-source work).
class GlobalQueue {
 public:
  virtual ~GlobalQueue() = default;
  virtual void async(std::function<void()> fn) = 0;
};

// A timer made of postAfter steps, for loops that have no timers of their own. A repeating
// timer of no interval would spin the loop, so it gets a millisecond.
TimerRef scheduleWithPostAfter(MainLoop& loop, double interval, bool repeats, std::function<void()> fn);

// The loop and queue in force. Until set, a process-wide real loop and thread queue are used.
MainLoop& mainLoop();
GlobalQueue& globalQueue();
// Work only the windows wait for that grows with the user's data (scans of the installed
// applications, icon files looked up, long lists filtered; icons are decoded by the windows' own
// child): its workers run as batch work, so that a waking worker never takes the processor from
// the main thread serving input, at the main thread's weight, since they share the heap's locks
// with it. A queue set with setGlobalQueue (tests) serves it too.
GlobalQueue& backgroundQueue();
// Makes the calling thread batch work, as backgroundQueue()'s workers are.
void runThisThreadAsBatchWork();

// Work that hands memory back (a long list freed, a heap trimmed, pages of files handed back),
// which holds the locks of heaps the main thread allocates from: one worker of its own at the
// main thread's priority, so that on a busy machine it is neither left behind the background
// work, starved with it, nor run on the main loop. A queue set with setGlobalQueue (tests) serves
// it too.
GlobalQueue& memoryReturnQueue();
// Runs fn once the background queue has nothing queued or running (at once when it is idle now):
// briefly, on whichever thread that is. With a queue set by setGlobalQueue (tests), fn is queued
// there, behind the work already queued.
void afterBackgroundWork(std::function<void()> fn);
// At the process's end: waits up to limit for the work of the queues above (their own
// workers, not a queue set for tests) to end, so that none runs on while the process's statics
// are destroyed; false when some was still under way.
bool queuedWorkEnded(std::chrono::milliseconds limit);
void setMainLoop(MainLoop* loop);
void setGlobalQueue(GlobalQueue* queue);

}  // namespace nv::platform
