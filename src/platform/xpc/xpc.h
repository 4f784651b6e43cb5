#pragma once
// The XPC substitute: a mach service is a Unix-domain stream socket named after it under
// $NIMBREVAXON_HOME/run/. A message is a dictionary of strings, sent as a 4-byte big-endian
// length and then a binary property list. A client session sends a message and waits for the
// reply on the same connection; the listener hands each message of a peer to its handler, one at
// a time and in order, while different peers are served independently at the same time.

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace nv::platform::xpc {

using Dictionary = std::map<std::string, std::string>;

// Far above any request or reply (a few dozen bytes); a longer frame ends the connection.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;

// The bytes of one framed message.
std::vector<std::uint8_t> frameMessage(const Dictionary& message);
// The dictionary of a frame's body; nullopt unless it is a dictionary whose values are all strings.
std::optional<Dictionary> decodeMessageBody(std::span<const std::uint8_t> body);

// $NIMBREVAXON_HOME/run/<machService>.
std::filesystem::path serviceSocketPath(const std::string& machService);
// A listening socket bound at the service's path (a stale file there is replaced); -1 on failure.
int bindServiceSocket(const std::string& machService, std::string* error = nullptr);

// Who is at the other end of a connection, taken from the kernel when it was accepted.
struct PeerCredentials {
  pid_t pid = -1;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  // The peer process's executable; empty when it could not be told for certain.
  std::filesystem::path executable;
};
// The credentials of the process connected at fd; the executable is read so that a process that
// went away (its pid possibly reused) leaves it empty.
PeerCredentials peerCredentials(int fd);
// The credentials of a process as the kernel reported them with a message it sent, with its
// executable read in the same way.
PeerCredentials senderCredentials(pid_t pid, uid_t uid, gid_t gid);

// What a peer's handler receives: a message, or the end of the connection (the peer went away,
// was refused, or sent something that is not a message).
struct Event {
  enum class Type { Dictionary, ConnectionInvalid };
  Type type = Type::ConnectionInvalid;
  Dictionary message;
  bool isDictionary() const { return type == Type::Dictionary; }
  static Event dictionary(Dictionary m) { return Event{Type::Dictionary, std::move(m)}; }
  static Event connectionInvalid() { return Event{}; }
};

// One peer as its handler sees it.
class PeerConnection {
 public:
  virtual ~PeerConnection() = default;
  virtual const PeerCredentials& credentials() const = 0;
  // Sends the reply to the message being handled; false when the peer is gone.
  virtual bool sendReply(const Dictionary& reply) = 0;
};

class Listener {
 public:
  // Decides, before anything is read, whether a new peer is served; a refused peer is closed.
  // The same check is then made of the sender of every message (the kernel attaches the sending
  // process's credentials to what it sends): a connection may be handed to another process after
  // it was accepted. A message from a refused sender ends the connection unread.
  using PeerCheck = std::function<bool(const PeerCredentials&)>;
  using Handler = std::function<void(const Event&, PeerConnection&)>;
  struct Options {
    // Peers served at once; a connection beyond them is closed at once rather than queued, so that
    // stalled peers never hold up a new one.
    int maxConcurrentPeers = 64;
    // A peer must deliver each whole request within this long of its connection or of the
    // previous reply; one that sends slowly or not at all is dropped.
    double requestDeadlineSeconds = 2.0;
    // A reply that cannot be sent within this long (the peer does not read) ends the connection.
    double replyTimeoutSeconds = 10.0;
    // Stop when the service socket's file is removed or replaced (the daemon was unloaded),
    // looked at this often.
    bool stopWhenSocketRemoved = true;
    double socketCheckIntervalSeconds = 1.0;
    // With no peer connected for this long, give up the service's name (so that the next client
    // has a fresh listener started) and stop once the connections already under way are served.
    // 0: never.
    double idleExitSeconds = 0;
    // Looked at as often as the socket: false stops serving at once and gives up the name.
    std::function<bool()> keepServing;
  };

  // Serves machService on listenFd (a socket the launcher bound and handed over), or binds the
  // service socket itself when listenFd is -1.
  Listener(std::string machService, PeerCheck check, Handler handler, int listenFd = -1);
  Listener(std::string machService, PeerCheck check, Handler handler, int listenFd, Options options);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool listening() const { return listenFd_ >= 0; }
  // Accepts peers on the calling thread until stop(), or until the service socket is removed;
  // each peer is served on a thread of its own.
  void run();
  // From any thread: ends run() and closes every peer.
  void stop();

 private:
  struct Peer;
  void servePeer(const std::shared_ptr<Peer>& peer);
  bool deliver(const Event& event, Peer& peer);
  bool sendersAllowed(const std::vector<ucred>& senders) const;
  bool socketStillOurs() const;
  void giveUpName();
  int activePeers();
  void reapFinished(bool all);

  std::string service_;
  PeerCheck check_;
  Handler handler_;
  Options options_;
  int listenFd_ = -1;
  bool ownsPath_ = false;
  std::uint64_t pathInode_ = 0, pathDevice_ = 0;
  int wakePipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::vector<std::shared_ptr<Peer>> peers_;
};

// The client's session with one service: one connection.
class Session {
 public:
  // Connects to the service; when nothing listens, asks the launchd stand-in to start the
  // registered daemon that offers it. nullptr when no one serves the service.
  static std::unique_ptr<Session> create(const std::string& machService);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends one message and waits for its reply. nullopt when the connection closed first (the
  // service refused the client, or went away), failed, or no reply came within the timeout.
  std::optional<Dictionary> sendSync(const Dictionary& message, double timeoutSeconds = 10.0);
  void cancel();

 private:
  explicit Session(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace nv::platform::xpc
