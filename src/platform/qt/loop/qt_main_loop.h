#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/runloop/main_loop.h"
#include "platform/runloop/real_loop.h"

class QObject;
class QSocketNotifier;
class QTimer;

namespace nv::platform::qt {

// The program's main loop. Its work (posts, timers, fd sources) lives in one queue of its own,
// served by the loop itself until the Qt application exists and is handed over, and from Qt's
// event loop after that: the program can take input before the toolkit has loaded, and nothing
// queued meanwhile is moved or reordered at the hand-over. Made on the main thread; made when a
// QCoreApplication already exists, it is served by Qt's event loop from the start.
class QtMainLoop final : public MainLoop {
 public:
  QtMainLoop();
  ~QtMainLoop() override;

  void post(std::function<void()> fn) override;
  void postAfter(double seconds, std::function<void()> fn) override;
  void postInput(std::function<void()> fn) override { postInputAfter(0, std::move(fn)); }
  void postInputAfter(double seconds, std::function<void()> fn) override;
  bool servingInsideWindowWork() const override { return insideWindowWork_; }
  TimerRef schedule(double interval, bool repeats, std::function<void()> fn) override;
  double now() const override;
  int addFdSource(int fd, std::function<void()> onReadable) override;
  void removeFdSource(int id) override;
  void quit() override;
  bool quitRequested() const override { return quitRequested_; }
  bool isMainThread() const override { return std::this_thread::get_id() == owner_; }
  bool workDue() const override { return queue_.workDue(); }
  void runPending() override;
  bool runOnce(double limit) override;

  // Runs the loop until quit(): on its own until handOverToQt(), then in QCoreApplication::exec().
  // Returns exec's status, or 0 when the quit came before the hand-over.
  int run();
  // From the main thread once the QCoreApplication exists: the loop goes on under Qt's event loop
  // (inside run(), after the current round; asked before run(), from its start).
  void handOverToQt();
  bool servedByQt() const { return notifier_ != nullptr; }
  // From now on work posted from any thread is dropped. For the end of the program: a worker
  // may still post its answer after the event loop is gone, so the loop object outlives it.
  void close();

 private:
  void attachToQt();
  void postItem(double seconds, std::function<void()> fn, bool input);
  void serve();
  // Serves the input due now from inside a widget's paint.
  void serveInputInsidePaint();
  bool insideWindowWork_ = false;
  class PaintWatch;
  std::unique_ptr<PaintWatch> paintWatch_;
  class Trace;
  std::unique_ptr<Trace> trace_;
  void armForNextDue();

  RealLoop queue_;
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex postMutex_;
  bool closed_ = false;
  std::atomic<bool> quitRequested_{false};
  bool handOver_ = false;
  std::unique_ptr<QObject> context_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* dueTimer_ = nullptr;
};

}  // namespace nv::platform::qt
