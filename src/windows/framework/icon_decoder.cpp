#include "windows/framework/icon_decoder.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "app/gui_layer.h"
#include "platform/bundle/bundle.h"
#include "platform/runloop/main_loop.h"
#include "windows/framework/icon_decode.h"

namespace nv::ui {

namespace {

// A request is the size (int32) and the path's length (uint32), then the path; the answer is one
// byte, 1 for a picture and 0 for none, and after a 1 the size × size premultiplied ARGB pixels.
constexpr std::uint32_t kMaxPathBytes = 4096;

std::atomic<bool> gInChild{false};

class InCaller final : public IconDecoder {
 public:
  void decode(std::filesystem::path file, int size, std::function<void(QImage)> done) override {
    done(decodeIconFitted(file, size));
  }
};

// Whole reads and writes on a blocking descriptor. Reads: false at an error or an end before n
// bytes (eofAtStart tells an end before the first byte).
bool readAll(int fd, void* to, std::size_t n, bool* eofAtStart = nullptr) {
  auto* p = static_cast<char*>(to);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (eofAtStart) *eofAtStart = r == 0 && got == 0;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The parent sends (a child that is gone fails the write instead of raising SIGPIPE); the child
// writes, so that it serves on any descriptor.
bool writeAll(int fd, const void* from, std::size_t n, bool sending) {
  const auto* p = static_cast<const char*>(from);
  while (n > 0) {
    const ssize_t w = sending ? ::send(fd, p, n, MSG_NOSIGNAL) : ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool validSize(int size) { return size >= 1 && size <= kMaxDecodedIconSize; }

void takeLowestPriority() {
  // SCHED_IDLE runs only on a core nothing else wants; the niceness is for kernels without it.
  const sched_param param{};
  ::sched_setscheduler(0, SCHED_IDLE, &param);
  ::setpriority(PRIO_PROCESS, 0, 19);
}

}  // namespace

IconDecoder& decoderInCaller() {
  static InCaller decoder;
  return decoder;
}

int serveIconDecoding(int in, int out) {
  takeLowestPriority();
  for (;;) {
    std::int32_t size = 0;
    std::uint32_t length = 0;
    bool ended = false;
    if (!readAll(in, &size, sizeof size, &ended)) return ended ? 0 : 2;
    if (!readAll(in, &length, sizeof length) || length == 0 || length > kMaxPathBytes) return 2;
    std::string path(length, '\0');
    if (!readAll(in, path.data(), length)) return 2;
    QImage image;
    if (validSize(size)) image = decodeIconFitted(path, size);
    if (!image.isNull()) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool whole = !image.isNull() && image.width() == size && image.height() == size;
    const std::uint8_t status = whole ? 1 : 0;
    if (!writeAll(out, &status, 1, false)) return 2;
    for (int y = 0; whole && y < size; ++y)
      if (!writeAll(out, image.constScanLine(y), static_cast<std::size_t>(size) * 4, false)) return 2;
  }
}

IconDecoderProcess::IconDecoderProcess(std::filesystem::path program, std::vector<std::string> arguments,
                                       double idleSeconds)
    : program_(std::move(program)), arguments_(std::move(arguments)), idleSeconds_(idleSeconds) {
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] {
    // It mostly waits on the child; where no child starts it decodes, as background work does.
    platform::runThisThreadAsBatchWork();
    run();
  });
}

IconDecoderProcess::~IconDecoderProcess() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  const std::uint64_t one = 1;
  if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  if (wake_ >= 0) ::close(wake_);
}

void IconDecoderProcess::decode(std::filesystem::path file, int size, std::function<void(QImage)> done) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(file), size, std::move(done)});
  }
  cv_.notify_one();
}

int IconDecoderProcess::childPid() const { return childPid_.load(); }

void IconDecoderProcess::run() {
  const auto idle = std::chrono::duration<double>(idleSeconds_);
  const auto ready = [this] { return stop_ || !jobs_.empty(); };
  std::unique_lock lock(mutex_);
  for (;;) {
    if (child_.pid >= 0) {
      if (!cv_.wait_for(lock, idle, ready)) {
        lock.unlock();
        endChild();
        lock.lock();
        continue;
      }
    } else {
      cv_.wait(lock, ready);
    }
    if (stop_) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    QImage image;
    for (int attempt = 0; attempt < 2 && !ending(); ++attempt) {
      if (!haveChild()) {
        image = decodeIconFitted(job.file, job.size);
        break;
      }
      if (auto answer = askChild(job)) {
        image = std::move(*answer);
        break;
      }
    }
    job.done(std::move(image));
    job = {};  // what it held goes before the next wait
    lock.lock();
  }
  lock.unlock();
  endChild();
}

bool IconDecoderProcess::ending() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

bool IconDecoderProcess::receive(int fd, void* to, std::size_t n) {
  auto* p = static_cast<char*>(to);
  while (n > 0) {
    if (!await(fd, POLLIN)) return false;
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool IconDecoderProcess::haveChild() {
  if (child_.pid >= 0) return true;
  auto started = platform::process::startConnected(program_, arguments_);
  if (!started) return false;
  child_ = *started;
  childPid_.store(child_.pid);
  return true;
}

bool IconDecoderProcess::await(int fd, short events) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wake_, POLLIN, 0}};
    const int n = ::poll(fds, wake_ >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents) return true;
  }
}

std::optional<QImage> IconDecoderProcess::askChild(const Job& job) {
  const std::string path = job.file.string();
  const bool sendable = validSize(job.size) && !path.empty() && path.size() <= kMaxPathBytes;
  if (!sendable) return QImage();
  const std::int32_t size = job.size;
  const auto length = static_cast<std::uint32_t>(path.size());
  std::string request(sizeof size + sizeof length, '\0');
  std::memcpy(request.data(), &size, sizeof size);
  std::memcpy(request.data() + sizeof size, &length, sizeof length);
  request += path;
  // The child may be starved of a core for as long as the machine is busy: every wait also ends
  // when this does.
  const int fd = child_.fd;
  const auto fail = [this]() -> std::optional<QImage> {
    endChild();
    return std::nullopt;
  };
  if (!await(fd, POLLOUT) || !writeAll(fd, request.data(), request.size(), true)) return fail();
  std::uint8_t status = 0;
  if (!receive(fd, &status, 1) || status > 1) return fail();
  if (status == 0) return QImage();
  QImage image(job.size, job.size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return fail();
  for (int y = 0; y < job.size; ++y)
    if (!receive(fd, image.scanLine(y), static_cast<std::size_t>(job.size) * 4)) return fail();
  return image;
}

void IconDecoderProcess::endChild() {
  childPid_.store(-1);
  platform::process::endConnected(child_);
}

IconDecoder& programIconDecoder() {
  // Never destroyed: its thread may be waiting on a starved child as the program ends, and the
  // child ends with its input then.
  static auto* decoder = new IconDecoderProcess(platform::bundle::executablePath(), {app::kIconDecoderArgument}, 5.0);
  return *decoder;
}

IconDecoder& iconDecoder() { return gInChild.load() ? programIconDecoder() : decoderInCaller(); }

void decodeIconsInChild() { gInChild.store(true); }

}  // namespace nv::ui
