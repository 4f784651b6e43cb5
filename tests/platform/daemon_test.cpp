/*
 * Tests registering a launch daemon through DaemonService and what launchd then does with it. They
 * cover status derived from registration and the user's approval, the property list written under
 * the temporary home, and removal of a registration left by a process that has ended. They also
 * check the daemon starts at the first XPC connection and stops on unregistering, starts without
 * forking the client, and takes its listening socket from an environment variable. The fixture
 * registers under one file name, and TearDown unregisters so a failed assertion leaves nothing
 * registered for the next test.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/bundle/bundle.h"
#include "platform/daemon/launchd.h"
#include "platform/daemon/service_management.h"
#include "platform/machine/machine.h"
#include "platform/workspace/instance_registry.h"
#include "platform/xpc/xpc.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace nv::platform::daemon {
namespace {

constexpr const char* kService = "com.example.test.daemon.mach";

DaemonDefinition testDaemon(const std::string& program) {
  DaemonDefinition d;
  d.label = "com.example.test.daemon";
  // The service name and tag-7 are passed to the test daemon, which echoes the tag back, so a
  // reply shows the daemon ran with this argument vector.
  d.programArguments = {program, kService, "tag-7"};
  d.machServices = {{kService, true}};
  d.associatedBundleIdentifiers = {bundle::identifier()};
  d.associatedExecutable = bundle::executablePath();
  return d;
}

std::string testDaemonProgram() { return (test::binaryDir() / "tests/platform/nv_test_daemon").string(); }

// A process has ended once it is gone or only a zombie (whoever reaps orphans may be slow to).
bool waitUntil(const std::function<bool()>& condition) { return test::waitFor(condition, std::chrono::seconds(10)); }

class DaemonServiceTest : public test::HomeTest {
 protected:
  void TearDown() override { service_.unregisterService(); }
  DaemonService service_{"launchd.plist", testDaemon(testDaemonProgram())};
};

TEST_F(DaemonServiceTest, StatusFollowsRegistrationAndTheUsersApproval) {
  struct Case {
    bool approved;
    ServiceStatus registered;
  };
  // Approval is read when registering: approved gives Enabled, otherwise RequiresApproval, and
  // unregistering returns status to NotRegistered in both cases.
  for (Case c : {Case{true, ServiceStatus::Enabled}, Case{false, ServiceStatus::RequiresApproval}}) {
    Machine::current().set("DaemonApproved", plist_new_bool(c.approved));
    EXPECT_EQ(service_.status(), ServiceStatus::NotRegistered);
    std::string error;
    ASSERT_TRUE(service_.registerService(&error)) << error;
    EXPECT_EQ(service_.status(), c.registered);
    EXPECT_TRUE(service_.unregisterService());
    EXPECT_EQ(service_.status(), ServiceStatus::NotRegistered);
  }
  // Unregistering with nothing registered reports false.
  EXPECT_FALSE(service_.unregisterService());
}

TEST_F(DaemonServiceTest, RegistrationWritesTheDaemonPropertyList) {
  ASSERT_TRUE(service_.registerService());
  auto stored = registeredDaemon("launchd.plist");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->label, service_.definition().label);
  EXPECT_EQ(stored->programArguments, service_.definition().programArguments);
  EXPECT_EQ(stored->machServices, service_.definition().machServices);
  EXPECT_EQ(stored->associatedExecutable, service_.definition().associatedExecutable);
  EXPECT_TRUE(std::filesystem::exists(home_.path() / "LaunchDaemons" / "launchd.plist"));
}

TEST_F(DaemonServiceTest, ARegistrationWhoseProgramHasEndedIsRemovedWhenRead) {
  // A process spawned and reaped at once leaves a pid that no longer runs.
  pid_t ended = test::spawn({"/bin/true"});
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const auto self = static_cast<std::int64_t>(::getpid());
  const auto selfStart = workspace::processStartTime(static_cast<std::int32_t>(self)).value_or(0);
  struct Case {
    const char* name;
    std::int64_t pid;
    std::uint64_t start;
    bool kept;
  };
  // A registration is kept only when its pid runs with the recorded start time. A start time off
  // by one marks the pid as taken by another process, and pid 0 means no program was recorded, so
  // that one is kept.
  const std::vector<Case> cases = {
      {"registered by this process", self, selfStart, true},
      {"its pid now another process's", self, selfStart + 1, false},
      {"registered by a process that ended", ended, 1, false},
      {"no program recorded", 0, 0, true},
  };
  auto path = home_.path() / "LaunchDaemons" / "launchd.plist";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = service_.definition();
    d.registeredByPid = c.pid;
    d.registeredByStartTime = c.start;
    std::filesystem::create_directories(path.parent_path());
    // The property list is encoded and written by hand so that registeredByPid and
    // registeredByStartTime hold the case's values.
    auto bytes = coding::encodeToBinary(d);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    // Reading status is what removes a stale file: afterwards registeredDaemons is empty and the
    // file is gone.
    EXPECT_EQ(service_.status() == ServiceStatus::Enabled, c.kept);
    EXPECT_EQ(registeredDaemons().size(), c.kept ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(path), c.kept);
    // A kept registration is unregistered before the next case; a removed one must not be
    // startable on demand.
    if (c.kept)
      service_.unregisterService();
    else
      EXPECT_FALSE(launchd::startServiceOnDemand(kService)) << "a stale registration was started";
  }
  // Registering records this process.
  ASSERT_TRUE(service_.registerService());
  auto stored = registeredDaemon("launchd.plist");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->registeredByPid, self);
  EXPECT_EQ(stored->registeredByStartTime, selfStart);
}

TEST_F(DaemonServiceTest, ADaemonWhoseProgramIsMissingCannotRegister) {
  // A definition whose program does not exist reports NotFound before and after the refused
  // registration, and the refusal fills in an error message.
  DaemonService missing("launchd.plist", testDaemon((home_.path() / "no-such-program").string()));
  EXPECT_EQ(missing.status(), ServiceStatus::NotFound);
  std::string error;
  EXPECT_FALSE(missing.registerService(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(missing.status(), ServiceStatus::NotFound);
}

TEST_F(DaemonServiceTest, LaunchdStartsTheDaemonAtTheFirstConnectionAndUnregisteringStopsIt) {
  ASSERT_TRUE(service_.registerService());
  // Creating the session is what starts the daemon, since nothing runs before the first client
  // connects.
  auto session = xpc::Session::create(kService);
  ASSERT_TRUE(session);
  auto reply = session->sendSync({{"Command", "read"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("tag"), "tag-7");  // started with the property list's argument vector
  pid_t pid = std::stoi(reply->at("pid"));
  EXPECT_NE(pid, ::getpid());
  // runningDaemonPid must find the same pid the daemon reported about itself.
  EXPECT_EQ(launchd::runningDaemonPid(service_.definition()), pid);
  // Launched as a daemon: in a session of its own, away from the client's terminal and signals.
  EXPECT_EQ(::getsid(pid), pid);

  // A second client reaches the same process.
  auto again = xpc::Session::create(kService);
  ASSERT_TRUE(again);
  auto second = again->sendSync({{"Command", "read"}});
  ASSERT_TRUE(second);
  // The second session is served by the process already running, not by a new one.
  EXPECT_EQ(std::stoi(second->at("pid")), pid);

  ASSERT_TRUE(service_.unregisterService());
  // Unregistering stops the daemon, removes its socket file and refuses new sessions; processEnded
  // also accepts a zombie not yet reaped.
  EXPECT_TRUE(waitUntil([&] { return test::processEnded(pid); }));
  EXPECT_FALSE(std::filesystem::exists(xpc::serviceSocketPath(kService)));
  EXPECT_FALSE(xpc::Session::create(kService));
}

std::atomic<int> gForks{0};

TEST_F(DaemonServiceTest, TheDaemonIsSpawnedWithoutForkingTheClient) {
  // A fork copies the whole client (a large program with many threads) only to run another
  // program: the fork handlers count every fork of this process from here on.
  static const bool installed = ::pthread_atfork([] { gForks.fetch_add(1); }, nullptr, nullptr) == 0;
  ASSERT_TRUE(installed);
  const int before = gForks.load();
  ASSERT_TRUE(service_.registerService());
  auto session = xpc::Session::create(kService);
  ASSERT_TRUE(session);
  auto reply = session->sendSync({{"Command", "read"}});
  ASSERT_TRUE(reply);
  // The fork count must not move through registration and the daemon's start.
  EXPECT_EQ(gForks.load(), before) << "the client forked to start the daemon";
  pid_t pid = std::stoi(reply->at("pid"));
  // The /proc entry vanishes only once the process is reaped, not merely once it ends, so this
  // wait checks for a reaped daemon.
  ASSERT_TRUE(service_.unregisterService());
  // It ends, and is reaped: no zombie is left behind.
  EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
}

TEST_F(DaemonServiceTest, ADaemonTheUserHasNotApprovedIsNeverStarted) {
  Machine::current().set("DaemonApproved", plist_new_bool(0));
  ASSERT_TRUE(service_.registerService());
  // Registered but unapproved, the daemon can be neither reached by a session nor found running.
  EXPECT_FALSE(xpc::Session::create(kService));
  EXPECT_FALSE(launchd::runningDaemonPid(service_.definition()));
}

TEST(LaunchdHandOverTest, TakesOnlyAListeningSocket) {
  test::TempHome home;
  int fd = xpc::bindServiceSocket(kService);
  ASSERT_GE(fd, 0);
  struct Case {
    std::string value;
    bool taken;
  };
  // Only the number of a listening socket is taken; 0, the malformed 3x and -1 are refused, and
  // after every call the variable is gone from the environment.
  for (const Case& c : {Case{std::to_string(fd), true}, Case{"0", false}, Case{"3x", false}, Case{"-1", false}}) {
    ::setenv("NV_LAUNCHD_LISTEN_FD", c.value.c_str(), 1);
    EXPECT_EQ(launchd::takeListenSocket() >= 0, c.taken) << c.value;
    EXPECT_EQ(std::getenv("NV_LAUNCHD_LISTEN_FD"), nullptr);
  }
  ::close(fd);
}

}  // namespace
}  // namespace nv::platform::daemon
