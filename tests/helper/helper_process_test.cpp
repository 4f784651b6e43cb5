// The application's client and the helper as two real processes, through the launchd stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/charge_limit.h"
#include "helper/helper_service.h"
#include "helper/smc_kit.h"
#include "platform/bundle/bundle.h"
#include "platform/daemon/launchd.h"
#include "platform/daemon/service_management.h"
#include "platform/smc/power_setting.h"
#include "platform/smc/smc_user_client.h"
#include "platform/xpc/xpc.h"
#include "support/process.h"
#include "support/temp_home.h"

extern char** environ;

namespace nv::app {
namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  return test::waitFor(condition, limit);
}

// Gone, or a zombie that whoever adopts orphans has not reaped yet.
// Runs the probe client to its end; its exit status, or -1 when it did not end in time.
int runProbe(const std::vector<std::string>& args) {
  std::vector<std::string> all{(test::binaryDir() / "tests/helper/nv_helper_probe").string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (!waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HelperProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    helperPath_ = test::binaryDir() / "bin/QVHelper";
    ASSERT_TRUE(std::filesystem::exists(helperPath_)) << helperPath_;
    setHelperProgramPath(helperPath_);
  }
  void TearDown() override {
    auto pid = helperPid();
    SMCommands::unregisterHelper();
    if (pid) {
      EXPECT_TRUE(waitUntil([&] { return test::processEnded(*pid); })) << "the helper outlived its registration";
    }
    setHelperProgramPath(std::nullopt);
  }
  std::optional<pid_t> helperPid() {
    platform::daemon::DaemonDefinition d;
    d.label = helper::kHelperLabel;
    d.programArguments = {helperPath_.string()};
    return platform::launchd::runningDaemonPid(d);
  }

  test::TempHome home_;
  std::filesystem::path helperPath_;
};

TEST_F(HelperProcessTest, TheApplicationStartsTheHelperWritesAKeyAndReadsItBack) {
  ASSERT_EQ(SMCommands::registerHelper(), 1);
  EXPECT_FALSE(helperPid()) << "started before anyone asked";

  EXPECT_EQ(SMCommands::write("CHWA", 1), 0);
  EXPECT_EQ(helper::readSMCByte("CHWA"), 1);
  auto pid = helperPid();
  ASSERT_TRUE(pid);
  EXPECT_NE(*pid, ::getpid());

  EXPECT_EQ(SMCommands::limiter(17), 0);
  EXPECT_EQ(helper::readSMCByte("CH0C"), 1);
  EXPECT_EQ(helper::readSMCByte("CH0I"), 1);
  EXPECT_EQ(platform::smc::systemPowerSetting("SleepDisabled"), true);
  EXPECT_EQ(helperPid(), pid) << "one helper serves every exchange while registered";

  // The whole charge-limit exchange: register, write, unregister (which stops the helper), read back.
  EXPECT_EQ(setChargeLimit(0), 0);
  EXPECT_EQ(helper::readSMCByte("CHWA"), 0);
  EXPECT_TRUE(waitUntil([&] { return test::processEnded(*pid); }));
}

TEST_F(HelperProcessTest, AClientThatIsNotTheRegisteredApplicationIsRefused) {
  ASSERT_EQ(SMCommands::registerHelper(), 1);
  ASSERT_EQ(SMCommands::write("CHWA", 1), 0);
  auto pid = helperPid();
  ASSERT_TRUE(pid);

  EXPECT_EQ(runProbe({"write", "CHWA", "0"}), 4) << "the probe got a reply";
  EXPECT_EQ(runProbe({"read", "CHWA", ""}), 4);
  EXPECT_EQ(helper::readSMCByte("CHWA"), 1);

  // The helper goes on serving its application.
  EXPECT_EQ(helperPid(), pid);
  EXPECT_EQ(SMCommands::write("ACLC", 4), 0);
  EXPECT_EQ(helper::readSMCByte("ACLC"), 4);
}

// A raw connection to the helper's service from this process (the registered application),
// inherited by processes this one starts.
int connectToHelper(bool inheritable = false) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | (inheritable ? 0 : SOCK_CLOEXEC), 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  auto path = platform::xpc::serviceSocketPath(helper::kHelperMachService).native();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendFrame(int fd, const platform::xpc::Dictionary& message) {
  auto frame = platform::xpc::frameMessage(message);
  return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// The "ReturnVal" of the next reply on fd; nullopt when the helper closed the connection first.
std::optional<std::string> replyOn(int fd) {
  std::vector<std::uint8_t> got;
  auto complete = [&] {
    if (got.size() < 4) return false;
    std::size_t len = (std::size_t(got[0]) << 24) | (std::size_t(got[1]) << 16) | (std::size_t(got[2]) << 8) | got[3];
    return got.size() >= 4 + len;
  };
  while (!complete()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
    std::uint8_t buf[256];
    auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    got.insert(got.end(), buf, buf + n);
  }
  auto body = platform::xpc::decodeMessageBody(std::span(got).subspan(4));
  if (!body || !body->count("ReturnVal")) return std::nullopt;
  return body->at("ReturnVal");
}

// Whether the helper ends the connection (within 10 s) without sending anything.
bool closedByHelper(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 10000) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

TEST_F(HelperProcessTest, ARequestFromAnotherProgramOverTheApplicationsConnectionIsRefused) {
  ASSERT_EQ(SMCommands::registerHelper(), 1);
  ASSERT_EQ(SMCommands::write("CHWA", 1), 0);
  int fd = connectToHelper(/*inheritable=*/true);
  ASSERT_GE(fd, 0);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // Another program holds the connection too (as after a fork whose parent execs the
  // application), and speaks once told to.
  pid_t probe = test::spawn({(test::binaryDir() / "tests/helper/nv_helper_probe").string(), "--fd", std::to_string(fd),
                             std::to_string(go[0]), "write", "CHWA", "0"});
  ASSERT_GT(probe, 0);
  // The connection was made, and is served, as the application's.
  ASSERT_TRUE(sendFrame(fd, {{"Command", "read"}, {"Code", "CHWA"}}));
  EXPECT_EQ(replyOn(fd), "1");
  // The other program's request is refused unread, and the connection ends.
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  auto status = test::waitExit(probe, 30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 4) << "0: the probe got a reply; 5: the connection had ended before it spoke";
  EXPECT_TRUE(closedByHelper(fd));
  ::close(fd);
  ::close(go[0]);
  ::close(go[1]);
  EXPECT_EQ(helper::readSMCByte("CHWA"), 1);
  EXPECT_EQ(SMCommands::write("ACLC", 3), 0) << "the helper goes on serving the application";
}

TEST_F(HelperProcessTest, StalledPeersDoNotHoldUpTheApplicationAndAreDropped) {
  ASSERT_EQ(SMCommands::registerHelper(), 1);
  ASSERT_EQ(SMCommands::write("CHWA", 1), 0);
  // Twenty accepted peers: half send nothing, half stop in the middle of a request.
  std::vector<int> stalled;
  for (int i = 0; i < 20; ++i) {
    int fd = connectToHelper();
    ASSERT_GE(fd, 0);
    if (i % 2) {
      auto frame = platform::xpc::frameMessage({{"Command", "read"}, {"Code", "CHWA"}});
      ASSERT_EQ(::send(fd, frame.data(), frame.size() / 2, MSG_NOSIGNAL), static_cast<ssize_t>(frame.size() / 2));
    }
    stalled.push_back(fd);
  }
  EXPECT_EQ(SMCommands::write("ACLC", 4), 0);
  EXPECT_EQ(helper::readSMCByte("ACLC"), 4);
  for (int fd : stalled) {
    EXPECT_TRUE(closedByHelper(fd)) << "a stalled peer keeps its connection";
    ::close(fd);
  }
}

TEST_F(HelperProcessTest, WithoutRegistrationThereIsNoHelper) {
  EXPECT_EQ(SMCommands::write("CHWA", 1), -3);
  EXPECT_EQ(runProbe({"write", "CHWA", "1"}), 3);
  EXPECT_EQ(helper::readSMCByte("CHWA"), 0);
}

// A program killed before it could unregister the helper leaves neither the helper, nor its
// registration, nor its socket behind.
TEST_F(HelperProcessTest, TheHelperAndItsRegistrationGoWhenTheProgramThatMadeThemIsKilled) {
  pid_t program = test::spawn({(test::binaryDir() / "tests/helper/nv_helper_probe").string(), "--register",
                               helperPath_.string()});
  ASSERT_GT(program, 0);
  auto registration = platform::daemon::launchDaemonsDir() / helper::kHelperDaemonPlist;
  auto socket = platform::xpc::serviceSocketPath(helper::kHelperMachService);
  ASSERT_TRUE(waitUntil([&] { return helperPid().has_value() && helper::readSMCByte("ACLC") == 3; }));
  auto pid = *helperPid();
  EXPECT_TRUE(std::filesystem::exists(registration));

  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  EXPECT_TRUE(waitUntil([&] { return test::processEnded(pid); })) << "the helper outlived its program";
  EXPECT_FALSE(std::filesystem::exists(registration));
  EXPECT_FALSE(std::filesystem::exists(socket));
  // Nobody can have it started again in that program's name.
  EXPECT_EQ(runProbe({"write", "CHWA", "1"}), 3);
  EXPECT_FALSE(helperPid());
}

}  // namespace
}  // namespace nv::app
