/*
 * Carries framed dictionary messages over Unix-domain stream sockets, with a listener side that
 * accepts and serves peers and a client side that sends one request and waits for its reply.
 * frameMessage and recvMessage are the two ends of the wire format, and every read in the listener
 * goes through recvAll so that it is bound by a deadline and collects the kernel's sender
 * credentials. Listener::run accepts on the calling thread and starts one servePeer thread per
 * peer. peers_ and each Peer's done flag and descriptor are shared between these threads under
 * mutex_; reapFinished joins the threads that have finished.
 */
#include "platform/xpc/xpc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>

#include "base/keyed_coder.h"
#include "platform/daemon/launchd.h"
#include "platform/home/home.h"

#ifndef SO_PEERPIDFD
// Lets the file compile against headers that lack the option; peerCredentials falls back to the
// connect-time pid when the kernel rejects it.
#define SO_PEERPIDFD 77
#endif

namespace nv::platform::xpc {
namespace {

double monotonic() {
  using namespace std::chrono;
  // Seconds on the steady clock as a double, so deadlines compare and subtract without unit
  // conversions.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr, std::string* error) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const auto& s = path.native();
  // sun_path needs room for the terminating NUL, so a path exactly as long as the field is refused
  // too.
  if (s.size() >= sizeof addr.sun_path) {
    if (error) *error = "socket path too long: " + s;
    return false;
  }
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Writes all of data; false when the peer is gone.
bool sendAll(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL makes a vanished peer show up as an error return instead of a SIGPIPE that
    // would end the process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The processes that sent the bytes of one message, as the kernel told them (one entry per
// sender; an entry with pid 0 stands for bytes that came without credentials).
using Senders = std::vector<ucred>;

// Receives up to size bytes once; with senders, also the credentials attached to them (a socket
// with SO_PASSCRED gets them with every read, and one read never mixes two senders' bytes).
ssize_t recvSome(int fd, std::uint8_t* out, std::size_t size, Senders* senders) {
  if (!senders) return ::recv(fd, out, size, 0);
  iovec iov{out, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
  if (n <= 0) return n;
  // Stays pid 0 when the read carried no SCM_CREDENTIALS record, which sendersAllowed then refuses
  // because senderCredentials leaves such a sender with pid -1.
  ucred sender{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred)))
      std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
  bool known = false;
  // Only distinct senders are kept, so a message read in several pieces from one process yields a
  // single entry to check.
  for (const auto& s : *senders) known = known || (s.pid == sender.pid && s.uid == sender.uid && s.gid == sender.gid);
  if (!known) senders->push_back(sender);
  return n;
}

// Reads exactly size bytes before the deadline (a monotonic time; infinity waits without end).
// False on end of stream, error or time-out.
bool recvAll(int fd, std::uint8_t* out, std::size_t size, double deadline, Senders* senders = nullptr) {
  std::size_t done = 0;
  while (done < size) {
    // With an infinite deadline there is no poll, and recv blocks until data, end of stream or
    // error.
    if (std::isfinite(deadline)) {
      double left = deadline - monotonic();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      // Rounds up so that a remainder below a millisecond waits 1 ms instead of polling with a
      // zero timeout and returning at once.
      int r = ::poll(&p, 1, static_cast<int>(std::ceil(left * 1000)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
    }
    ssize_t n = recvSome(fd, out + done, size - done, senders);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One framed message; nullopt when the connection ended or the frame is not a message.
std::optional<Dictionary> recvMessage(int fd, double deadline, bool* ended, Senders* senders = nullptr) {
  std::uint8_t head[4];
  *ended = false;
  if (!recvAll(fd, head, 4, deadline, senders)) {
    *ended = true;
    return std::nullopt;
  }
  // Decodes the big-endian length: bytes 00 00 01 2C give 300.
  std::uint32_t len = (std::uint32_t(head[0]) << 24) | (std::uint32_t(head[1]) << 16) |
                      (std::uint32_t(head[2]) << 8) | head[3];
  // The body is not read here, so the caller must drop the connection, because the stream is no
  // longer at a frame boundary.
  if (len == 0 || len > kMaxMessageBytes) return std::nullopt;
  std::vector<std::uint8_t> body(len);
  if (!recvAll(fd, body.data(), len, deadline, senders)) {
    *ended = true;
    return std::nullopt;
  }
  return decodeMessageBody(body);
}

void setTimeout(int fd, int option, double seconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  // Splits fractional seconds for the timeval: 2.5 gives 2 s and 500000 µs.
  tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// The pid a pidfd refers to, from its fdinfo; -1 when the process has ended.
pid_t pidOfPidfd(int pidfd) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(pidfd));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(4)));
  return -1;
}

std::filesystem::path readExecutable(pid_t pid) {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace

std::vector<std::uint8_t> frameMessage(const Dictionary& message) {
  auto body = coding::encodeToBinary(message);
  std::vector<std::uint8_t> out;
  out.reserve(body.size() + 4);
  auto len = static_cast<std::uint32_t>(body.size());
  // Writes the length most significant byte first, matching the decoder in recvMessage.
  out.push_back(static_cast<std::uint8_t>(len >> 24));
  out.push_back(static_cast<std::uint8_t>(len >> 16));
  out.push_back(static_cast<std::uint8_t>(len >> 8));
  out.push_back(static_cast<std::uint8_t>(len));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::optional<Dictionary> decodeMessageBody(std::span<const std::uint8_t> body) {
  if (body.empty() || body.size() > kMaxMessageBytes) return std::nullopt;
  try {
    // Any decode failure becomes nullopt, so malformed input from a peer never throws out of
    // servePeer.
    return coding::decodeFromBytes<Dictionary>(body);
  } catch (const coding::DecodeError&) {
    return std::nullopt;
  }
}

std::filesystem::path serviceSocketPath(const std::string& machService) {
  return homeSubdir("run") / machService;
}

int bindServiceSocket(const std::string& machService, std::string* error) {
  sockaddr_un addr;
  auto path = serviceSocketPath(machService);
  if (!fillAddress(path, addr, error)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return -1;
  }
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    if (error) *error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  ::chmod(path.c_str(), 0600);
  return fd;
}

namespace {
// Through a pidfd of the process, the executable read from /proc is known to be that process's
// own: the process is still the same one after the read, so its pid was not reused meanwhile.
std::filesystem::path executableThroughPidfd(int pidfd, pid_t pid) {
  // The pid is checked before and after the executable is read. Signal 0 through the pidfd
  // succeeds only while that same process is alive, so the read path cannot belong to a later
  // process that reused the pid.
  if (pidOfPidfd(pidfd) != pid) return {};
  auto exe = readExecutable(pid);
  if (::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0 && pidOfPidfd(pidfd) == pid) return exe;
  return {};
}
}  // namespace

PeerCredentials peerCredentials(int fd) {
  PeerCredentials c;
  ucred cred{};
  socklen_t len = sizeof cred;
  // Without kernel credentials the result keeps its defaults: pid -1 and an empty executable.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return c;
  c.pid = cred.pid;
  c.uid = cred.uid;
  c.gid = cred.gid;

  int pidfd = -1;
  len = sizeof pidfd;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &len) == 0 && pidfd >= 0) {
    c.executable = executableThroughPidfd(pidfd, cred.pid);
    ::close(pidfd);
    return c;
  }
  // Kernels without peer pidfds: the pid as the kernel recorded it at connect.
  if (errno == ENOPROTOOPT || errno == EINVAL) c.executable = readExecutable(cred.pid);
  return c;
}

PeerCredentials senderCredentials(pid_t pid, uid_t uid, gid_t gid) {
  PeerCredentials c;
  // Matches recvSome's placeholder of pid 0 for reads that carried no credentials.
  if (pid <= 0) return c;  // bytes without credentials: nobody
  c.pid = pid;
  c.uid = uid;
  c.gid = gid;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    c.executable = executableThroughPidfd(pidfd, pid);
    ::close(pidfd);
  } else if (errno == ENOSYS) {
    c.executable = readExecutable(pid);
  }
  return c;
}

// ---- Listener ----

struct Listener::Peer final : PeerConnection {
  int fd = -1;
  PeerCredentials creds;
  std::thread thread;
  std::atomic<bool> done{false};
  const PeerCredentials& credentials() const override { return creds; }
  bool sendReply(const Dictionary& reply) override { return sendAll(fd, frameMessage(reply)); }
};

Listener::Listener(std::string machService, PeerCheck check, Handler handler, int listenFd)
    : Listener(std::move(machService), std::move(check), std::move(handler), listenFd, Options{}) {}

Listener::Listener(std::string machService, PeerCheck check, Handler handler, int listenFd, Options options)
    : service_(std::move(machService)), check_(std::move(check)), handler_(std::move(handler)), options_(options) {
  if (listenFd >= 0) {
    listenFd_ = listenFd;
  } else {
    listenFd_ = bindServiceSocket(service_);
    // Only a path this object bound itself is unlinked by the destructor; a handed-over socket's
    // file belongs to the launcher.
    ownsPath_ = listenFd_ >= 0;
  }
  // Connections inherit this from the listening socket, so that even the first bytes a peer
  // sends carry its credentials.
  int on = 1;
  if (listenFd_ >= 0) ::setsockopt(listenFd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  struct stat st{};
  // Inode and device identify this socket file, so socketStillOurs can tell a removed or replaced
  // file from the one that was bound.
  if (::stat(serviceSocketPath(service_).c_str(), &st) == 0) {
    pathInode_ = st.st_ino;
    pathDevice_ = st.st_dev;
  }
  // The read end wakes run()'s poll when stop() writes; if the pipe cannot be made, run polls only
  // the listening socket and notices stop within one check interval.
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
}

Listener::~Listener() {
  stop();
  reapFinished(true);
  // Threads are joined before the file is unlinked and the socket closed, so no servePeer thread
  // still uses this object afterwards.
  if (ownsPath_ && socketStillOurs()) ::unlink(serviceSocketPath(service_).c_str());
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int fd : wakePipe_)
    if (fd >= 0) ::close(fd);
}

bool Listener::socketStillOurs() const {
  struct stat st{};
  if (::stat(serviceSocketPath(service_).c_str(), &st) != 0) return false;
  return st.st_ino == pathInode_ && st.st_dev == pathDevice_;
}

void Listener::stop() {
  stopping_ = true;
  if (wakePipe_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] auto n = ::write(wakePipe_[1], &c, 1);
  }
  // Under the same lock where servePeer closes its descriptor and sets done, so shutdown never
  // reaches a descriptor already closed and possibly reused.
  std::lock_guard lock(mutex_);
  for (auto& p : peers_)
    if (!p->done) ::shutdown(p->fd, SHUT_RDWR);
}

void Listener::reapFinished(bool all) {
  std::vector<std::shared_ptr<Peer>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = peers_.begin(); it != peers_.end();) {
      if (all || (*it)->done) {
        finished.push_back(*it);
        it = peers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock, because each servePeer thread takes mutex_ as its last step and would
  // otherwise wait on the joiner.
  for (auto& p : finished)
    if (p->thread.joinable()) p->thread.join();
}

void Listener::giveUpName() {
  if (socketStillOurs()) ::unlink(serviceSocketPath(service_).c_str());
}

int Listener::activePeers() {
  std::lock_guard lock(mutex_);
  int active = 0;
  for (auto& p : peers_) active += p->done ? 0 : 1;
  return active;
}

void Listener::run() {
  if (listenFd_ < 0) return;
  const double interval = options_.socketCheckIntervalSeconds;
  double lastActivity = monotonic();
  double nextCheck = lastActivity + interval;
  // Once idle: the name is given up, and the listener ends when this comes with no peer left.
  std::optional<double> retireAt;
  while (!stopping_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    // With the default interval of 1.0 this waits at most 1000 ms, so the timed checks below run
    // even when nothing connects.
    int r = ::poll(fds, wakePipe_[0] >= 0 ? 2 : 1, static_cast<int>(std::ceil(interval * 1000)));
    reapFinished(false);
    if (stopping_) break;
    if (r < 0 && errno != EINTR) break;
    const double now = monotonic();
    if (now >= nextCheck) {
      nextCheck = now + interval;
      const int active = activePeers();
      if (active > 0) lastActivity = now;
      // After retiring, the missing socket file is this listener's own doing, so the
      // socket-removal check is skipped. Otherwise it would stop at once and not serve a client
      // that connected just before the name went.
      if (retireAt) {
        if (now >= *retireAt && active == 0) break;
      } else if (options_.stopWhenSocketRemoved && !socketStillOurs()) {
        break;
      }
      if (options_.keepServing && !options_.keepServing()) {
        giveUpName();
        break;
      }
      // For example, with idleExitSeconds 30 and interval 1, after 30 s without a peer the name is
      // unlinked. About a second later, if nothing is connected, the loop ends.
      if (!retireAt && options_.idleExitSeconds > 0 && active == 0 && now - lastActivity >= options_.idleExitSeconds) {
        // A client that connected before the name went is still accepted below.
        giveUpName();
        retireAt = now + interval;
      }
    }
    // A time-out, an error or a wake from the pipe alone does not lead to an accept.
    if (r <= 0 || !(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    // The count excludes this connection, so with the default of 64 a 65th concurrent peer is
    // closed.
    if (activePeers() >= options_.maxConcurrentPeers) {
      ::close(fd);
      continue;
    }
    auto peer = std::make_shared<Peer>();
    peer->fd = fd;
    peer->creds = peerCredentials(fd);
    // Without a check, every peer is refused.
    if (!check_ || !check_(peer->creds)) {
      ::close(fd);
      continue;
    }
    lastActivity = now;
    setTimeout(fd, SO_SNDTIMEO, options_.replyTimeoutSeconds);
    // The thread is stored under the lock, so reapFinished, which only takes a peer after
    // servePeer has marked it done under this lock, always finds a joinable thread.
    std::lock_guard lock(mutex_);
    peers_.push_back(peer);
    peer->thread = std::thread([this, peer] { servePeer(peer); });
  }
  // Lets stop() shut down the remaining peers, and reapFinished joins them before run returns.
  stopping_ = true;
  stop();
  reapFinished(true);
}

// A handler that throws ends its peer's connection, never the service.
bool Listener::deliver(const Event& event, Peer& peer) {
  try {
    handler_(event, peer);
    return true;
  } catch (...) {
    return false;
  }
}

// Whether every process that sent bytes of a message passes the peer check.
bool Listener::sendersAllowed(const std::vector<ucred>& senders) const {
  if (senders.empty()) return false;
  // Each distinct sender of the message is checked on its own; one refusal refuses the whole
  // message.
  for (const auto& s : senders)
    if (!check_(senderCredentials(s.pid, s.uid, s.gid))) return false;
  return true;
}

void Listener::servePeer(const std::shared_ptr<Peer>& peer) {
  for (;;) {
    bool ended = false;
    std::vector<ucred> senders;
    // Every message gets a fresh deadline from the moment its read starts, so a peer idle for more
    // than requestDeadlineSeconds between requests is dropped too.
    auto message = recvMessage(peer->fd, monotonic() + options_.requestDeadlineSeconds, &ended, &senders);
    if (!message || !sendersAllowed(senders)) break;
    if (!deliver(Event::dictionary(std::move(*message)), *peer)) break;
  }
  // Sent exactly once per peer, after the loop ends, however it ended.
  deliver(Event::connectionInvalid(), *peer);
  std::lock_guard lock(mutex_);
  ::close(peer->fd);
  // From here on reapFinished may join this thread, which is about to return.
  peer->done = true;
}

// ---- Session ----

std::unique_ptr<Session> Session::create(const std::string& machService) {
  sockaddr_un addr;
  if (!fillAddress(serviceSocketPath(machService), addr, nullptr)) return nullptr;
  auto tryConnect = [&]() -> int {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    // errno is saved because close may overwrite it, and the caller's retry decision reads it.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  };
  int fd = tryConnect();
  // ENOENT means no socket file and ECONNREFUSED a file with no listener; only these trigger one
  // on-demand start and a single retry.
  if (fd < 0 && (errno == ENOENT || errno == ECONNREFUSED)) {
    if (launchd::startServiceOnDemand(machService)) fd = tryConnect();
  }
  if (fd < 0) return nullptr;
  return std::unique_ptr<Session>(new Session(fd));
}

Session::~Session() { cancel(); }

void Session::cancel() {
  // Setting -1 lets cancel run more than once, here and from the destructor, without closing a
  // reused descriptor.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<Dictionary> Session::sendSync(const Dictionary& message, double timeoutSeconds) {
  if (fd_ < 0) return std::nullopt;
  if (!sendAll(fd_, frameMessage(message))) return std::nullopt;
  bool ended = false;
  // The first complete frame read on the connection is taken as the reply.
  return recvMessage(fd_, monotonic() + timeoutSeconds, &ended);
}

}  // namespace nv::platform::xpc
