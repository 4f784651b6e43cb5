// The preferences writer on real threads: a save that waits for the write in flight, and many
// background saves racing the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "base/plist_tree.h"
#include "platform/defaults/atomic_file.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/real_loop.h"
#include "support/temp_home.h"

namespace nv::platform {
namespace {

using namespace std::chrono_literals;

std::int64_t storedNumber(std::span<const std::uint8_t> bytes) {
  auto parsed = plist::parse(bytes);
  plist_t n = parsed.root ? plist_dict_get_item(parsed.root.get(), "n") : nullptr;
  std::uint64_t v = 0;
  if (n) plist_get_uint_val(n, &v);
  return static_cast<std::int64_t>(v);
}

// Every write of the test's files passes here: how many overlap, and which values land in what
// order. It can stop the writer once: at its first write, until a save waits for it, or once its
// first background save's bytes are made, until the test lets it go.
enum class Hold { Nothing, FirstWrite, FirstEncoding };
class WriteLog {
 public:
  explicit WriteLog(Hold hold) : hold_(hold), held_(hold == Hold::Nothing) {
    setDefaultsWriteHooksForTesting({[this](const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                            std::string* error) { return write(path, bytes, error); },
                                     [this] {
                                       if (hold_ == Hold::FirstWrite) release();
                                     },
                                     [this] {
                                       if (hold_ == Hold::FirstEncoding) stopOnce();
                                     }});
  }
  ~WriteLog() {
    release();
    setDefaultsWriteHooksForTesting({});
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = true;
    cv_.notify_all();
  }
  // Whether a stop gave up waiting to be let go.
  bool gaveUp() {
    std::lock_guard lock(mutex_);
    return gaveUp_;
  }
  bool waitForFirstStop() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 30s, [this] { return entered_; });
  }
  int mostAtOnce() {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
  }
  std::vector<std::int64_t> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  bool write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string* error) {
    {
      std::lock_guard lock(mutex_);
      mostAtOnce_ = std::max(mostAtOnce_, ++active_);
    }
    if (hold_ == Hold::FirstWrite) stopOnce();
    bool ok = writeFileAtomically(path, bytes, error);
    std::lock_guard lock(mutex_);
    --active_;
    if (ok) written_.push_back(storedNumber(bytes));
    return ok;
  }
  void stopOnce() {
    std::unique_lock lock(mutex_);
    if (entered_) return;
    entered_ = true;
    cv_.notify_all();
    // A save that did not wait would have written by the time this gives up.
    if (!cv_.wait_for(lock, 30s, [this] { return held_; })) gaveUp_ = true;
  }

  const Hold hold_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_;
  bool entered_ = false;
  bool gaveUp_ = false;
  int active_ = 0;
  int mostAtOnce_ = 0;
  std::vector<std::int64_t> written_;
};

class UserDefaultsThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { setGlobalQueue(&queue_); }
  void TearDown() override { setGlobalQueue(nullptr); }
  static std::optional<std::int64_t> stored(const std::filesystem::path& file) {
    return UserDefaults(file.stem().string()).integer("n");
  }
  test::TempHome home_;
  ThreadQueue queue_;
};

// Quit and the explicit save come while an older background write is in flight: they wait for it
// and the file ends with the newest settings.
TEST_F(UserDefaultsThreadTest, AnEndOrASaveWaitsForTheWriteInFlight) {
  enum class End { Synchronize, Finish, FinishAll, Destroy };
  struct Case {
    const char* name;
    End end;
    std::vector<std::int64_t> written;
  };
  const Case cases[] = {
      {"a synchronous save drops the waiting background one and writes the newest", End::Synchronize, {1, 3}},
      {"finishing writes the waiting background save after the one in flight", End::Finish, {1, 2}},
      {"the program's end finishes every domain", End::FinishAll, {1, 2}},
      {"an instance going away finishes too", End::Destroy, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserDefaults::resetShared();
    WriteLog log(Hold::FirstWrite);
    auto own = std::make_unique<UserDefaults>("com.example.test");
    UserDefaults& d = c.end == End::FinishAll ? UserDefaults::standard() : *own;
    const auto file = d.path();
    std::filesystem::remove(file);
    d.setInteger("n", 1);
    d.synchronizeInBackground();
    ASSERT_TRUE(log.waitForFirstStop());
    d.setInteger("n", 2);
    d.synchronizeInBackground();
    switch (c.end) {
      case End::Synchronize:
        d.setInteger("n", 3);
        EXPECT_TRUE(d.synchronize());
        EXPECT_FALSE(d.dirty());
        break;
      case End::Finish: d.finishBackgroundWrites(); break;
      case End::FinishAll: UserDefaults::finishAllBackgroundWrites(); break;
      case End::Destroy: own.reset(); break;
    }
    EXPECT_EQ(stored(file), c.written.back());
    EXPECT_EQ(log.mostAtOnce(), 1) << "writes never overlap";
    EXPECT_EQ(log.written(), c.written);
  }
  UserDefaults::resetShared();
}

// The writer stopped once it has made a background save's bytes (its queue runs at the lowest
// priority, and may not run for a long time on a busy machine): the quit's finish and the
// explicit save store the newest values without waiting for it, and the job, let go, writes
// nothing older.
TEST_F(UserDefaultsThreadTest, AnEndOrASaveDoesNotWaitForTheWritersEncoding) {
  enum class End { Synchronize, Finish, Destroy };
  struct Case {
    const char* name;
    End end;
    std::int64_t newest;
  };
  const Case cases[] = {
      {"a synchronous save stores newer values itself", End::Synchronize, 2},
      {"finishing makes the bytes the writer is making, and writes them", End::Finish, 1},
      {"an instance going away does the same", End::Destroy, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLog log(Hold::FirstEncoding);
    auto d = std::make_unique<UserDefaults>("com.example.test");
    const auto file = d->path();
    std::filesystem::remove(file);
    d->setData("blob", std::vector<std::uint8_t>(100000, 7));
    d->setInteger("n", 1);
    d->synchronizeInBackground();
    ASSERT_TRUE(log.waitForFirstStop());
    switch (c.end) {
      case End::Synchronize:
        d->setInteger("n", 2);
        EXPECT_TRUE(d->synchronize());
        EXPECT_FALSE(d->dirty());
        break;
      case End::Finish:
        d->finishBackgroundWrites();
        EXPECT_FALSE(d->dirty());
        break;
      case End::Destroy: d.reset(); break;
    }
    EXPECT_EQ(stored(file), c.newest);
    EXPECT_EQ(log.written(), std::vector<std::int64_t>{c.newest});
    log.release();
    ASSERT_TRUE(queue_.waitIdleUntil(std::chrono::steady_clock::now() + 30s));
    EXPECT_FALSE(log.gaveUp()) << "the save waited for the stopped writer";
    EXPECT_EQ(log.written(), std::vector<std::int64_t>{c.newest}) << "the job let go wrote again";
    EXPECT_EQ(stored(file), c.newest);
    EXPECT_EQ(UserDefaults("com.example.test").value("blob").data, std::vector<std::uint8_t>(100000, 7));
  }
}

// Background saves as fast as the caller can make them, racing a writer on a pool of threads:
// what lands only ever gets newer, and the end leaves the newest. The data values the caller
// replaces meanwhile are the ones the writer is reading from.
TEST_F(UserDefaultsThreadTest, ManyBackgroundSavesLandInOrder) {
  for (bool syncLast : {false, true}) {
    SCOPED_TRACE(syncLast);
    WriteLog log(Hold::Nothing);
    UserDefaults d("com.example.test");
    const auto file = d.path();
    std::filesystem::remove(file);
    const std::int64_t last = 300;
    for (std::int64_t i = 1; i <= last; ++i) {
      d.setInteger("n", i);
      d.setData("blob", std::vector<std::uint8_t>(static_cast<std::size_t>(i) * 100, static_cast<std::uint8_t>(i)));
      if (i % 7 == 0) d.remove("blob");
      d.synchronizeInBackground();
      (void)d.dirty();  // read while the writer may be recording a write
    }
    if (syncLast) {
      d.setInteger("n", last + 1);
      EXPECT_TRUE(d.synchronize());
    } else {
      d.finishBackgroundWrites();
    }
    EXPECT_FALSE(d.dirty());
    const std::int64_t newest = syncLast ? last + 1 : last;
    EXPECT_EQ(stored(file), newest);
    auto written = log.written();
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()) &&
                std::adjacent_find(written.begin(), written.end()) == written.end())
        << "each write newer than the one before";
    EXPECT_EQ(written.back(), newest);
    EXPECT_EQ(log.mostAtOnce(), 1);
    EXPECT_EQ(UserDefaults("com.example.test").value("blob").data,
              std::vector<std::uint8_t>(static_cast<std::size_t>(last) * 100, static_cast<std::uint8_t>(last)));
  }
}

}  // namespace
}  // namespace nv::platform
