#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace nv::test {

// The display link's side on a thread of its own, serving frames as fast as it can, so that the
// end of what the link animates and the main thread's next step meet as often as possible.
class FrameHammer {
 public:
  explicit FrameHammer(std::function<void()> frame)
      : thread_([this, frame = std::move(frame)] {
          while (!stop_.load()) frame();
        }) {}
  ~FrameHammer() {
    stop_.store(true);
    thread_.join();
  }
  FrameHammer(const FrameHammer&) = delete;
  FrameHammer& operator=(const FrameHammer&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace nv::test
