#pragma once
#include <QImage>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"

// Who turns an icon file into the picture shown (decodeIconFitted). The program hands the work
// to a child process of its own that runs at the lowest CPU priority the system has, so that
// decoding never takes a core from input or the window system, and a file that breaks the
// decoder breaks only the child. Tests and a machine where the child cannot start decode in the
// caller.

namespace nv::ui {

class IconDecoder {
 public:
  virtual ~IconDecoder() = default;
  // decodeIconFitted(file, size), handed to done on whichever thread finishes it (possibly the
  // caller's, before this returns).
  virtual void decode(std::filesystem::path file, int size, std::function<void(QImage)> done) = 0;
};

// Decodes on the calling thread.
IconDecoder& decoderInCaller();

// The largest size the decoder serves; a larger one is decoded as null.
inline constexpr int kMaxDecodedIconSize = 1024;

// The child's side: serves requests from in and answers on out until in ends, at the lowest CPU
// priority. 0 at the end of input, 2 at a malformed request or a failed write.
int serveIconDecoding(int in, int out);

// The parent's side: one thread of its own writes each request to the child and waits for its
// answer, one at a time. The child starts at the first request and ends after idleSeconds without
// one, so that it costs no memory at rest. A child that dies or answers nonsense is ended; the
// request is tried once more on a new child and is null after that. When no child can be started
// the request is decoded on that thread instead. Destroying it answers the request in hand (null)
// and drops those not yet taken; the program never destroys its own.
class IconDecoderProcess final : public IconDecoder {
 public:
  IconDecoderProcess(std::filesystem::path program, std::vector<std::string> arguments, double idleSeconds);
  ~IconDecoderProcess() override;
  void decode(std::filesystem::path file, int size, std::function<void(QImage)> done) override;
  // The child's process id while one runs, else -1.
  int childPid() const;

 private:
  struct Job {
    std::filesystem::path file;
    int size;
    std::function<void(QImage)> done;
  };
  void run();
  // False when no child could be started.
  bool haveChild();
  // nullopt: the child failed on it (it is then ended) or this is ending.
  std::optional<QImage> askChild(const Job& job);
  // Waits until fd is ready for events or this ends; false when it ends.
  bool await(int fd, short events);
  // n bytes from fd; false at its end, an error or this ending.
  bool receive(int fd, void* to, std::size_t n);
  bool ending() const;
  void endChild();

  const std::filesystem::path program_;
  const std::vector<std::string> arguments_;
  const double idleSeconds_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  platform::process::Connected child_;  // the thread's own
  std::atomic<int> childPid_{-1};
  int wake_ = -1;  // an event counter, readable once this ends
  std::thread thread_;
};

// The program's decoder: itself started with its decoder argument (kIconDecoderArgument).
IconDecoder& programIconDecoder();

// The decoder the windows use: programIconDecoder() once decodeIconsInChild() was called (the
// program's module entry does), decoderInCaller() otherwise (tests that link the windows).
IconDecoder& iconDecoder();
void decodeIconsInChild();

}  // namespace nv::ui
