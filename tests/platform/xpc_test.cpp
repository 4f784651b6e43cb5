/*
 * Tests the framed message codec and the Unix-socket listener and session of the xpc layer. A
 * length-prefixed frame decodes back to a dictionary of strings, and any other body is refused.
 * RunningListener runs a Listener on a worker thread for the length of one test. Sessions, or raw
 * sockets that write hand-made frames, then drive it through peer checks, concurrent and stalled
 * peers, and the three ways a listener ends: its socket removed, idling, or being told to stop.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "base/plist_tree.h"
#include "platform/bundle/bundle.h"
#include "platform/xpc/xpc.h"
#include "support/hostile_plist.h"
#include "support/temp_home.h"

namespace nv::platform::xpc {
namespace {

constexpr const char* kService = "com.example.test.xpc";
using namespace std::chrono_literals;

// Drops the 4-byte length prefix so that only the property list body goes to decodeMessageBody.
std::vector<std::uint8_t> body(const std::vector<std::uint8_t>& frame) { return {frame.begin() + 4, frame.end()}; }

TEST(XpcMessageTest, FramesCarryTheLengthAndADictionaryOfStrings) {
  Dictionary m{{"Command", "write"}, {"Code", "CHWA"}, {"Value", "1"}};
  auto frame = frameMessage(m);
  ASSERT_GT(frame.size(), 4u);
  // The prefix is big-endian: the bytes 0,0,0,3 read as 3, so the prefix counts only the body and
  // not itself.
  std::uint32_t len = (frame[0] << 24) | (frame[1] << 16) | (frame[2] << 8) | frame[3];
  EXPECT_EQ(len, frame.size() - 4);
  EXPECT_EQ(decodeMessageBody(body(frame)), m);
}

TEST(XpcMessageTest, BodiesThatAreNotDictionariesOfStringsAreRefused) {
  auto encode = [](plist_t root) {
    auto bytes = plist::toBinary(root);
    plist_free(root);
    return bytes;
  };
  plist_t withNumber = plist_new_dict();
  plist_dict_set_item(withNumber, "Value", plist_new_uint(1));
  plist_t array = plist_new_array();
  plist_array_append_item(array, plist_new_string("read"));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> body;
  };
  // Each body breaks one rule: a non-string value, a non-dictionary root, a damaged body, nothing
  // at all, or one byte more than kMaxMessageBytes.
  std::vector<Case> cases{{"number value", encode(withNumber)},
                          {"array", encode(array)},
                          {"garbage", {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3}},
                          {"empty", {}},
                          {"too long", std::vector<std::uint8_t>(kMaxMessageBytes + 1, 0)},
                          // 200 bytes that would expand to 2^40 strings, and a key libplist aborts on.
                          {"shared references", test::sharedReferenceDictionary("Command", 40)},
                          {"NUL in a key", test::nulKeyDictionary({{"Command", "read"}, {"Code", "CHWA"}})}};
  for (const auto& c : cases) EXPECT_FALSE(decodeMessageBody(c.body)) << c.name;
}

// A listener on its own thread for one test.
class RunningListener {
 public:
  // The constructor body runs after every member is built, so the thread cannot reach done_ before
  // the promise exists.
  RunningListener(Listener::PeerCheck check, Listener::Handler handler, Listener::Options options = {})
      : listener_(kService, std::move(check), std::move(handler), -1, options) {
    EXPECT_TRUE(listener_.listening());
    // done_ is set only when run() returns, which is how endsWithin sees a listener that ended by
    // itself.
    thread_ = std::thread([this] {
      listener_.run();
      done_.set_value();
    });
  }
  // stop() has to come before join(), or join would wait forever on a listener that is still
  // running.
  ~RunningListener() {
    listener_.stop();
    thread_.join();
  }
  // Waits on the future, not on the thread, so a test can check for the end without joining.
  bool endsWithin(std::chrono::seconds limit) { return doneFuture_.wait_for(limit) == std::future_status::ready; }

 private:
  Listener listener_;
  std::promise<void> done_;
  // done_ is declared before this member, so get_future() is called on a promise that has already
  // been built.
  std::future<void> doneFuture_ = done_.get_future();
  std::thread thread_;
};

// Connects straight to the service socket, bypassing Session, so that tests can write bytes that
// are not well-formed frames; returns -1 when nothing listens.
int rawConnect() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  auto path = serviceSocketPath(kService).native();
  // Copying size() + 1 bytes brings the terminating NUL along into sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits for the end of the stream; false if data came or nothing happened within the limit.
bool closedByPeer(int fd) {
  // recv returns 0 on an orderly close, 1 when a byte arrives, and -1 once the five-second receive
  // timeout runs out.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

// HomeTest gives each test its own home directory, so socket paths never collide between tests.
class XpcListenerTest : public test::HomeTest {};

TEST_F(XpcListenerTest, SessionGetsTheReplyAndTheListenerKnowsThePeer) {
  std::mutex m;
  PeerCredentials seen;
  // The check runs on the listener's threads, so the mutex guards seen against the read at the end
  // of the test.
  RunningListener running(
      [&](const PeerCredentials& c) {
        std::lock_guard lock(m);
        seen = c;
        return true;
      },
      [](const Event& e, PeerConnection& peer) {
        if (e.isDictionary()) peer.sendReply({{"echo", e.message.at("Command")}});
      });
  auto session = Session::create(kService);
  ASSERT_TRUE(session);
  // Two round trips on one session show that it stays usable after the first reply.
  for (const char* command : {"read", "write"}) {
    auto reply = session->sendSync({{"Command", command}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("echo"), command);
  }
  std::lock_guard lock(m);
  EXPECT_EQ(seen.pid, ::getpid());
  EXPECT_EQ(seen.uid, ::geteuid());
  EXPECT_EQ(seen.executable, bundle::executablePath());
}

TEST_F(XpcListenerTest, RefusedPeerIsClosedBeforeItsMessageIsRead) {
  std::atomic<int> messages{0};
  RunningListener running([](const PeerCredentials&) { return false; },
                          [&](const Event& e, PeerConnection&) { messages += e.isDictionary(); });
  auto session = Session::create(kService);
  ASSERT_TRUE(session);
  // A refused peer is closed, so sendSync returns no reply rather than waiting.
  EXPECT_FALSE(session->sendSync({{"Command", "read"}}));
  EXPECT_EQ(messages, 0);
}

TEST_F(XpcListenerTest, AFrameThatIsNotAMessageEndsTheConnection) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Event::Type> events;
  RunningListener running([](const PeerCredentials&) { return true; },
                          [&](const Event& e, PeerConnection&) {
                            std::lock_guard lock(m);
                            events.push_back(e.type);
                            cv.notify_all();
                          });
  struct Case {
    const char* name;
    std::vector<std::uint8_t> frame;
  };
  // The third frame claims about 2 GiB and sends no body, so the listener must close on the length
  // alone rather than wait for the data.
  std::vector<Case> cases{{"not a property list", {0, 0, 0, 3, 'a', 'b', 'c'}},
                          {"empty frame", {0, 0, 0, 0}},
                          {"length above the limit", {0x7f, 0xff, 0xff, 0xff}}};
  for (const auto& c : cases) {
    int fd = rawConnect();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, c.frame.data(), c.frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.frame.size()));
    EXPECT_TRUE(closedByPeer(fd)) << c.name;
    ::close(fd);
  }
  // The last peer's thread may still be reporting its end.
  std::unique_lock lock(m);
  // Each connection should produce exactly one event; the next line also shows that none of them
  // was a dictionary.
  cv.wait_for(lock, 10s, [&] { return events.size() >= cases.size(); });
  EXPECT_EQ(events, std::vector<Event::Type>(cases.size(), Event::Type::ConnectionInvalid));
}

TEST_F(XpcListenerTest, DifferentPeersAreServedAtTheSameTime) {
  // The first peer's handler only answers once the second peer's message has arrived.
  std::mutex m;
  std::condition_variable cv;
  bool secondArrived = false;
  RunningListener running([](const PeerCredentials&) { return true; },
                          [&](const Event& e, PeerConnection& peer) {
                            if (!e.isDictionary()) return;
                            std::unique_lock lock(m);
                            if (e.message.at("n") == "1") {
                              // If peers were served one after another, the second message could
                              // not arrive while this handler blocks, and the wait would time out
                              // and answer "0".
                              bool ok = cv.wait_for(lock, 10s, [&] { return secondArrived; });
                              peer.sendReply({{"ok", ok ? "1" : "0"}});
                            } else {
                              secondArrived = true;
                              cv.notify_all();
                              peer.sendReply({{"ok", "1"}});
                            }
                          });
  auto first = Session::create(kService);
  auto second = Session::create(kService);
  ASSERT_TRUE(first && second);
  // The first request goes from another thread so that the test thread can send the second while
  // the first is still pending; either order of arrival ends in "1".
  auto firstReply = std::async(std::launch::async, [&] { return first->sendSync({{"n", "1"}}, 20); });
  auto secondReply = second->sendSync({{"n", "2"}}, 20);
  ASSERT_TRUE(secondReply);
  auto r = firstReply.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->at("ok"), "1");
}

TEST_F(XpcListenerTest, TheSenderOfEveryMessageIsCheckedAsThePeerWas) {
  // The check passes the connection and the first message, then refuses: the second message is
  // never handled and the connection ends.
  std::mutex m;
  std::vector<PeerCredentials> checked;
  std::atomic<int> handled{0};
  RunningListener running(
      [&](const PeerCredentials& c) {
        std::lock_guard lock(m);
        checked.push_back(c);
        // The first call covers the connection and the second covers message 1; the third, for
        // message 2, is refused.
        return checked.size() <= 2;
      },
      [&](const Event& e, PeerConnection& peer) {
        if (!e.isDictionary()) return;
        ++handled;
        peer.sendReply({{"ok", "1"}});
      });
  auto session = Session::create(kService);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->sendSync({{"n", "1"}}));
  EXPECT_FALSE(session->sendSync({{"n", "2"}}));
  EXPECT_EQ(handled, 1);
  std::lock_guard lock(m);
  // Three calls: one for the connection and one for each message.
  ASSERT_EQ(checked.size(), 3u);
  for (const auto& c : checked) {
    EXPECT_EQ(c.pid, ::getpid()) << "the kernel names the sending process";
    EXPECT_EQ(c.uid, ::geteuid());
    EXPECT_EQ(c.executable, bundle::executablePath());
  }
}

TEST_F(XpcListenerTest, PeersThatStallAreDroppedAndDoNotHoldUpOthers) {
  Listener::Options options;
  // A deadline of 0.3 is far below closedByPeer's five-second timeout, so each stalled socket
  // should be closed long before the read gives up.
  options.requestDeadlineSeconds = 0.3;
  options.maxConcurrentPeers = 4;
  RunningListener running([](const PeerCredentials&) { return true; },
                          [](const Event& e, PeerConnection& peer) {
                            if (e.isDictionary()) peer.sendReply({{"ok", "1"}});
                          },
                          options);
  // More stalled peers than may be served at once: silent ones and one that stops mid-frame.
  std::vector<int> stalled;
  for (int i = 0; i < 6; ++i) {
    int fd = rawConnect();
    ASSERT_GE(fd, 0);
    stalled.push_back(fd);
  }
  // The header announces a 40-byte body, but only two body bytes follow.
  std::uint8_t half[] = {0, 0, 0, 40, 'b', 'p'};
  ASSERT_EQ(::send(stalled[0], half, sizeof half, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof half));
  for (int fd : stalled) {
    EXPECT_TRUE(closedByPeer(fd));
    ::close(fd);
  }
  // Once they are gone a new peer is served; while they held every slot it was closed, not queued.
  bool served = false;
  // Retries because a session created while stalled peers still fill all four slots is closed;
  // after 100 tries the test fails.
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    auto session = Session::create(kService);
    ASSERT_TRUE(session);
    served = session->sendSync({{"n", "1"}}, 5).has_value();
  }
  EXPECT_TRUE(served);
}

TEST_F(XpcListenerTest, ListenerEndsWhenItsSocketIsRemoved) {
  Listener::Options options;
  // The short interval lets the listener notice the deleted socket file soon after removal.
  options.socketCheckIntervalSeconds = 0.05;
  RunningListener running([](const PeerCredentials&) { return true; }, [](const Event&, PeerConnection&) {},
                          options);
  ASSERT_TRUE(std::filesystem::remove(serviceSocketPath(kService)));
  EXPECT_TRUE(running.endsWithin(10s));
}

TEST_F(XpcListenerTest, AnIdleListenerGivesUpItsNameAfterServingWhatIsUnderWay) {
  Listener::Options options;
  options.socketCheckIntervalSeconds = 0.05;
  // The idle limit of 0.2 is far shorter than the one-second wait below, so only the request in
  // flight can keep the listener alive.
  options.idleExitSeconds = 0.2;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  RunningListener running([](const PeerCredentials&) { return true; },
                          [&](const Event& e, PeerConnection& peer) {
                            if (!e.isDictionary()) return;
                            std::unique_lock lock(m);
                            cv.wait(lock, [&] { return release; });
                            peer.sendReply({{"ok", "1"}});
                          },
                          options);
  auto session = Session::create(kService);
  ASSERT_TRUE(session);
  std::optional<Dictionary> reply;
  std::thread client([&] { reply = session->sendSync({{"n", "1"}}, 30); });
  // A request being handled keeps the listener, however long it takes.
  EXPECT_FALSE(running.endsWithin(1s));
  EXPECT_TRUE(std::filesystem::exists(serviceSocketPath(kService)));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  client.join();
  EXPECT_EQ(reply, (Dictionary{{"ok", "1"}}));
  // Closing the session leaves the listener with no peer, and only then does the idle exit apply.
  session.reset();
  EXPECT_TRUE(running.endsWithin(10s));
  EXPECT_FALSE(std::filesystem::exists(serviceSocketPath(kService)));
}

TEST_F(XpcListenerTest, AListenerToldToStopServingEndsAndGivesUpItsName) {
  Listener::Options options;
  options.socketCheckIntervalSeconds = 0.05;
  std::atomic<bool> keep{true};
  // The callback runs on the listener's side, so an atomic is needed for the write from the test
  // thread.
  options.keepServing = [&] { return keep.load(); };
  RunningListener running([](const PeerCredentials&) { return true; }, [](const Event&, PeerConnection&) {},
                          options);
  // A successful session first shows that the listener is serving before it is told to stop.
  ASSERT_TRUE(Session::create(kService));
  keep = false;
  EXPECT_TRUE(running.endsWithin(10s));
  EXPECT_FALSE(std::filesystem::exists(serviceSocketPath(kService)));
}

TEST_F(XpcListenerTest, NoSessionWithoutAListenerOrARegisteredDaemon) {
  // The fresh home from HomeTest holds no socket and no daemon registration, so create returns
  // nothing.
  EXPECT_FALSE(Session::create(kService));
}

}  // namespace
}  // namespace nv::platform::xpc
