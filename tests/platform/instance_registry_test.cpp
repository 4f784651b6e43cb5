/*
 * Tests the instance registry, which keeps one record per process under the home's run/instances
 * directory holding pid, start time and bundle identifier. A live InstanceRegistration writes its
 * record and removes it when destroyed, and a second copy run as a child process is listed and
 * unregisters on SIGTERM. Records of ended processes, records whose start time disagrees with the
 * live process of that pid, unreadable files and records filed under another pid are not listed,
 * and terminate refuses them. Child kills and reaps each spawned process whatever the test's
 * outcome.
 */
#include "platform/workspace/instance_registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/plist_tree.h"
#include "platform/bundle/bundle.h"
#include "platform/defaults/atomic_file.h"
#include "platform/home/home.h"
#include "platform/workspace/workspace.h"
#include "support/process.h"
#include "support/temp_home.h"

extern char** environ;

namespace nv::platform::workspace {
namespace {

using namespace std::chrono_literals;

// A child process, ended and reaped at the end of the test whatever happens.
class Child {
 public:
  // args points into argv's strings, which live until the constructor returns; args[0] is passed
  // to posix_spawn as a path, and on failure pid stays -1, which the tests assert against.
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  // Killed and waited for only if waitExit has not already reaped it, so no pid is waited for
  // twice.
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Waits up to limit for the child to end; its wait status, or nullopt if it still runs.
  std::optional<int> waitExit(std::chrono::milliseconds limit = 20s) {
    auto status = test::waitExit(pid_, limit);
    // Marked reaped only when a status came back; a child still running past the limit is left for
    // the destructor.
    if (status) reaped_ = true;
    return status;
  }
 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
  return test::waitFor(pred, limit);
}

bool lists(std::int32_t pid) {
  for (const auto& a : runningApplications())
    if (a.processIdentifier == pid) return true;
  return false;
}

std::filesystem::path recordPath(std::int32_t pid) {
  // For pid 4242 this gives home/run/instances/4242.plist.
  return home() / "run" / "instances" / (std::to_string(pid) + ".plist");
}

// A registration written by hand, as a crashed or impostor process would leave it.
void forgeRecord(std::int32_t pid, std::uint64_t startTime) {
  // Written atomically in binary form with the same three keys a registration holds, so only the
  // pid and start time given make it true or false.
  plist::Node dict(plist_new_dict());
  plist_dict_set_item(dict.get(), "pid", plist_new_uint(static_cast<std::uint64_t>(pid)));
  plist_dict_set_item(dict.get(), "startTime", plist_new_uint(startTime));
  plist_dict_set_item(dict.get(), "bundleIdentifier", plist_new_string(bundle::identifier().c_str()));
  homeSubdir("run/instances");
  ASSERT_TRUE(writeFileAtomically(recordPath(pid), plist::toBinary(dict.get())));
}

class InstanceRegistryTest : public test::HomeTest {};

TEST_F(InstanceRegistryTest, ThisProcessRegistersWhileTheRegistrationLives) {
  const auto self = static_cast<std::int32_t>(::getpid());
  {
    InstanceRegistration registration;
    ASSERT_TRUE(registration.registered());
    EXPECT_TRUE(std::filesystem::exists(recordPath(self)));
    auto instances = registeredInstances();
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(instances[0], currentApplication());
    // The bundle lookup finds this process once, not once as itself and again from its record.
    EXPECT_EQ(runningApplications(bundle::identifier()).size(), 1u) << "listed once, not twice";
  }
  EXPECT_FALSE(std::filesystem::exists(recordPath(self)));
}

TEST_F(InstanceRegistryTest, AnotherCopyIsListedAndQuitsCleanlyWhenTerminated) {
  Child other({NV_INSTANCE_STUB});
  ASSERT_GT(other.pid(), 0);
  // The child registers on its own schedule, so the test polls until it shows up.
  ASSERT_TRUE(waitFor([&] { return lists(other.pid()); })) << "the copy never registered";

  auto copies = runningApplications(bundle::identifier());
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[1].processIdentifier, other.pid());
  EXPECT_EQ(copies[1].executablePath, std::filesystem::path(NV_INSTANCE_STUB));
  EXPECT_EQ(copies[1].localizedName, bundle::name());

  EXPECT_TRUE(terminate(other.pid()));
  auto status = other.waitExit();
  ASSERT_TRUE(status) << "SIGTERM did not end the copy";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(std::filesystem::exists(recordPath(other.pid()))) << "it unregistered on its way out";
  EXPECT_FALSE(lists(other.pid()));
}

TEST_F(InstanceRegistryTest, TheRegistrationOfAnEndedProcessIsDropped) {
  Child ended({"/bin/true"});
  ASSERT_GT(ended.pid(), 0);
  // Reaping /bin/true ends its pid, so the forged record with start time 12345 points at no live
  // process.
  ASSERT_TRUE(ended.waitExit());
  forgeRecord(ended.pid(), 12345);
  EXPECT_FALSE(lists(ended.pid()));
  // Listing removes the stale record as well as skipping it.
  EXPECT_FALSE(std::filesystem::exists(recordPath(ended.pid())));
  EXPECT_FALSE(terminate(ended.pid()));
}

TEST_F(InstanceRegistryTest, AProcessThatReusedARegisteredPidIsNeverSignalled) {
  Child unrelated({"/bin/sleep", "30"});
  ASSERT_GT(unrelated.pid(), 0);
  auto start = processStartTime(unrelated.pid());
  ASSERT_TRUE(start);
  // One more than the real start time, so the record looks like it belongs to an earlier process
  // that had the same pid.
  forgeRecord(unrelated.pid(), *start + 1);

  EXPECT_FALSE(terminate(unrelated.pid()));
  // Still running after 50 ms, so no signal reached it.
  EXPECT_FALSE(unrelated.waitExit(50ms)) << "the unrelated process was signalled";
  EXPECT_FALSE(lists(unrelated.pid()));
}

TEST_F(InstanceRegistryTest, RecordsThatAreNotRegistrationsAreIgnored) {
  homeSubdir("run/instances");
  const auto self = static_cast<std::int32_t>(::getpid());
  std::string junk = "not a property list";
  // A non-plist record under this process's own pid, plus a file whose name is no pid at all.
  ASSERT_TRUE(writeFileAtomically(recordPath(self), std::vector<std::uint8_t>(junk.begin(), junk.end())));
  ASSERT_TRUE(writeFileAtomically(home() / "run" / "instances" / "notes.txt", std::vector<std::uint8_t>{'x'}));
  EXPECT_TRUE(registeredInstances().empty());
  // A record filed under another pid than its own is not believed either.
  forgeRecord(self, *processStartTime(self));
  // The record inside still says pid self, so filed as self + 1 it does not match its name and is
  // rejected.
  std::filesystem::rename(recordPath(self), recordPath(self + 1));
  EXPECT_TRUE(registeredInstances().empty());
  EXPECT_FALSE(liveRegisteredInstance(self + 1));
}

}  // namespace
}  // namespace nv::platform::workspace
