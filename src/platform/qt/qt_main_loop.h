#pragma once
#include <QObject>
#include <atomic>
#include <map>
#include <mutex>
#include <memory>

#include "platform/runloop/main_loop.h"

class QSocketNotifier;

namespace nv::platform::qt {

// The main loop of the program on Qt's event loop: posted work, timers and fd sources all run
// on the thread of the QCoreApplication.
class QtMainLoop final : public QObject, public MainLoop {
 public:
  QtMainLoop();
  ~QtMainLoop() override;

  void post(std::function<void()> fn) override;
  void postAfter(double seconds, std::function<void()> fn) override;
  TimerRef schedule(double interval, bool repeats, std::function<void()> fn) override;
  double now() const override;
  int addFdSource(int fd, std::function<void()> onReadable) override;
  void removeFdSource(int id) override;
  void quit() override;
  bool quitRequested() const override { return quitRequested_; }
  bool isMainThread() const override;
  void runPending() override;
  bool runOnce(double limit) override;
  // From now on work posted from any thread is dropped. For the end of the program: a worker
  // may still post its answer after the event loop is gone, so the loop object outlives it.
  void close();

 private:
  std::mutex postMutex_;
  bool closed_ = false;
  std::atomic<bool> quitRequested_{false};
  std::map<int, std::unique_ptr<QSocketNotifier>> notifiers_;
  int nextId_ = 1;
};

}  // namespace nv::platform::qt
