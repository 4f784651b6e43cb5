/*
 * Checks UserDefaults: values for a domain kept in a property list under the home's Preferences
 * folder and written only by synchronize or by a background save. A background save hands the
 * values to a job on the loop's queue; nothing reaches disk until the test drains that queue. The
 * first tests cover types across a reload, data handed out as views into the loaded file, refusal
 * to write a file the next load would refuse, reload keeping pending changes, a crash before
 * rename, and damaged files moved aside. BackgroundSaveTest counts writes through a hook, so later
 * tests can check how jobs and synchronous saves interleave and that waiting bytes are written
 * when the program ends.
 */
#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/defaults/atomic_file.h"
#include "support/temp_home.h"

namespace nv::platform {
namespace {

using Kind = DefaultsValue::Kind;

class UserDefaultsTest : public test::HomeTest {};

// The text with é survives as UTF-8 and the data keeps its 255 byte. An integer is reported as
// Kind::Other by value() but still read back by integer(), and an unknown key is Absent. Removing
// a key and saving makes it Absent for a fresh reader.
TEST_F(UserDefaultsTest, KeepsTypesAcrossAReload) {
  {
    UserDefaults d("com.example.test");
    d.setText("text", "caf\u00e9");
    d.setData("data", {0, 1, 2, 255});
    d.setInteger("number", -7);
    ASSERT_TRUE(d.synchronize());
  }
  UserDefaults d("com.example.test");
  EXPECT_EQ(d.path(), home_.path() / "Preferences/com.example.test.plist");
  EXPECT_EQ(d.value("text").kind, Kind::Text);
  EXPECT_EQ(d.value("text").text, "caf\u00e9");
  EXPECT_EQ(d.value("data").kind, Kind::Data);
  EXPECT_EQ(d.value("data").data, (std::vector<std::uint8_t>{0, 1, 2, 255}));
  EXPECT_EQ(d.value("number").kind, Kind::Other);
  EXPECT_EQ(d.integer("number"), -7);
  EXPECT_EQ(d.value("missing").kind, Kind::Absent);
  d.remove("text");
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(UserDefaults("com.example.test").value("text").kind, Kind::Absent);
}

// Stored data is handed out where it lies in the file as read, and a save that leaves a key alone
// writes its bytes unchanged; the copy kept aside is the file byte for byte.
TEST_F(UserDefaultsTest, DataIsReadWhereItLiesAndSavedUnchanged) {
  // Each byte of big is i * 31 + 5 cut to eight bits, e.g. i = 1 gives 36 and i = 9 gives 284 -
  // 256 = 28; small holds a zero in the middle.
  std::vector<std::uint8_t> big(70000), small{7, 0, 9};
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + 5);
  {
    UserDefaults d("com.example.test");
    d.setData("big", big);
    d.setData("small", small);
    d.setData("empty", {});
    d.setText("version", "9000");
    ASSERT_TRUE(d.synchronize());
  }
  std::vector<std::uint8_t> file;
  // These raw file bytes are the reference both for what was loaded and for the kept copy.
  ASSERT_TRUE(readWholeFile(home_.path() / "Preferences/com.example.test.plist", file));
  {
    UserDefaults d("com.example.test");
    auto loaded = d.loadedFileForTesting();
    ASSERT_EQ(std::vector<std::uint8_t>(loaded.begin(), loaded.end()), file) << "the lengths are put back";
    for (const char* key : {"big", "small", "empty"}) {
      SCOPED_TRACE(key);
      auto in = d.data(key);
      ASSERT_TRUE(in);
      // A view of zero length is accepted wherever it points; any other view must lie wholly
      // inside the loaded buffer.
      EXPECT_TRUE(in->bytes.empty() || (in->bytes.data() >= loaded.data() &&
                                        in->bytes.data() + in->bytes.size() <= loaded.data() + loaded.size()));
      EXPECT_EQ(d.value(key).kind, Kind::Data);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(d.data("big")->bytes.begin(), d.data("big")->bytes.end()), big);
    EXPECT_EQ(d.value("small").data, small);
    // Asking for data under a text key gives nullopt, not an empty view.
    EXPECT_EQ(d.data("version"), std::nullopt);
    // The kept copy must equal the file on disk byte for byte, not a re-encoding of the values.
    auto kept = d.keepLoadedCopy("test");
    ASSERT_TRUE(kept);
    std::vector<std::uint8_t> copy;
    ASSERT_TRUE(readWholeFile(*kept, copy));
    EXPECT_EQ(copy, file);
    // Held bytes outlive the object that read them.
    auto held = d.data("big");
    d.remove("small");
    d.setText("other", "x");
    ASSERT_TRUE(d.synchronize());
    // Checked after synchronize rewrote the file, so held stays valid across the save as well as
    // past the removal of another key.
    EXPECT_EQ(std::vector<std::uint8_t>(held->bytes.begin(), held->bytes.end()), big);
  }
  UserDefaults d("com.example.test");
  EXPECT_EQ(d.value("big").data, big);
  EXPECT_EQ(d.value("small").kind, Kind::Absent);
  // An empty data value is kept as Data, not dropped as Absent.
  EXPECT_EQ(d.value("empty").kind, Kind::Data);
  EXPECT_EQ(d.value("other").text, "x");
}

// A file that loading would refuse (and move aside, every key with it) is never written over one
// it reads: the save fails and the changes stay pending.
TEST_F(UserDefaultsTest, AFileTheNextLoadWouldRefuseIsNotWritten) {
  {
    UserDefaults d("com.example.test");
    d.setText("version", "9000");
    ASSERT_TRUE(d.synchronize());
    // This adds one more key than kMaxDictionaryEntries on top of version, so the dictionary is
    // past the limit. The save is refused before anything is written, and dirty stays true.
    for (std::uint64_t i = 0; i <= plist::kMaxDictionaryEntries; ++i) d.setInteger("k" + std::to_string(i), 1);
    EXPECT_FALSE(d.synchronize());
    EXPECT_TRUE(d.dirty());
  }
  UserDefaults d("com.example.test");
  // The earlier file was never replaced: it loads without being moved aside, still holds version,
  // and none of the k keys.
  EXPECT_EQ(d.movedAside(), std::nullopt);
  EXPECT_EQ(d.value("version").text, "9000");
  EXPECT_EQ(d.integer("k0"), std::nullopt);
}

// With no pending change, reload takes the other writer's n = 3. Once mine sets n = 4, a reload
// that finds 5 on disk keeps the pending 4.
TEST_F(UserDefaultsTest, ReloadReadsAnotherWritersSaveButNeverDropsPendingChanges) {
  UserDefaults mine("com.example.test");
  EXPECT_EQ(mine.integer("n"), std::nullopt);
  {
    UserDefaults other("com.example.test");  // another process saving on its way out
    other.setInteger("n", 3);
    ASSERT_TRUE(other.synchronize());
  }
  mine.reload();
  EXPECT_EQ(mine.integer("n"), 3);

  mine.setInteger("n", 4);
  {
    UserDefaults other("com.example.test");
    other.setInteger("n", 5);
    ASSERT_TRUE(other.synchronize());
  }
  mine.reload();
  EXPECT_EQ(mine.integer("n"), 4) << "a pending change is kept";
}

TEST_F(UserDefaultsTest, NothingIsWrittenUntilSynchronize) {
  UserDefaults d("com.example.test");
  d.setText("k", "v");
  EXPECT_FALSE(std::filesystem::exists(d.path()));
  ASSERT_TRUE(d.synchronize());
  EXPECT_TRUE(std::filesystem::exists(d.path()));
}

// The hook makes synchronize fail after the temporary file is written but before the rename. It is
// switched off before the fresh load, which still reads "old".
TEST_F(UserDefaultsTest, ACrashBeforeTheRenameLeavesTheOldFile) {
  UserDefaults d("com.example.test");
  d.setText("k", "old");
  ASSERT_TRUE(d.synchronize());
  d.setText("k", "new");
  setAtomicWriteCrashBeforeRenameForTesting(true);
  EXPECT_FALSE(d.synchronize());
  setAtomicWriteCrashBeforeRenameForTesting(false);
  EXPECT_EQ(UserDefaults("com.example.test").value("k").text, "old");
}

// Loading moves the damaged file away from its path, keeping its bytes unchanged, and starts with
// no values. A later save writes a new file at the path and leaves the moved copy as it was.
TEST_F(UserDefaultsTest, ADamagedFileIsMovedAsideNeverOverwritten) {
  auto path = home_.path() / "Preferences/com.example.test.plist";
  std::filesystem::create_directories(path.parent_path());
  const std::string garbage = "this is not a property list";
  std::ofstream(path) << garbage;
  UserDefaults d("com.example.test");
  ASSERT_TRUE(d.movedAside());
  EXPECT_FALSE(std::filesystem::exists(path));
  std::string kept;
  ASSERT_TRUE(readWholeFile(*d.movedAside(), kept));
  EXPECT_EQ(kept, garbage);
  EXPECT_EQ(d.value("k").kind, Kind::Absent);
  d.setText("k", "v");
  ASSERT_TRUE(d.synchronize());
  ASSERT_TRUE(readWholeFile(*d.movedAside(), kept));
  EXPECT_EQ(kept, garbage);
}

TEST_F(UserDefaultsTest, ARootThatIsNotADictionaryCountsAsDamaged) {
  auto path = home_.path() / "Preferences/com.example.test.plist";
  std::filesystem::create_directories(path.parent_path());
  // This is a well-formed property list, but its root is an array rather than a dictionary.
  std::ofstream(path) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
  UserDefaults d("com.example.test");
  EXPECT_TRUE(d.movedAside());
}

// Background saves on the test's queue: the writer's job runs when the test drains it.
class BackgroundSaveTest : public UserDefaultsTest {
 protected:
  // The first hook counts each write and then writes atomically as usual; the other two slots stay
  // empty. TearDown puts empty hooks back so later tests do not count through this object.
  void SetUp() override {
    setDefaultsWriteHooksForTesting({[this](const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                            std::string* error) {
                                       ++writes;
                                       return writeFileAtomically(path, bytes, error);
                                     },
                                     {},
                                     {}});
  }
  void TearDown() override { setDefaultsWriteHooksForTesting({}); }
  // A fresh object reads only what is on disk, not d's pending values.
  static std::optional<std::int64_t> stored() { return UserDefaults("com.example.test").integer("n"); }
  int writes = 0;
};

// The background save queues one job and writes nothing yet, so d stays dirty; draining runs that
// job, stores 1 and clears dirty. A second request with nothing changed queues no job, so the hook
// ran once.
TEST_F(BackgroundSaveTest, TheCallerOnlyHandsTheBytesOverAndTheWriterStoresThem) {
  UserDefaults d("com.example.test");
  d.setInteger("n", 1);
  d.synchronizeInBackground();
  EXPECT_FALSE(std::filesystem::exists(d.path()));
  EXPECT_TRUE(d.dirty());
  EXPECT_EQ(loop_.queue().pendingCount(), 1u);
  EXPECT_EQ(loop_.queue().drain(), 1);
  EXPECT_EQ(stored(), 1);
  EXPECT_FALSE(d.dirty());
  d.synchronizeInBackground();
  EXPECT_EQ(loop_.queue().pendingCount(), 0u) << "nothing changed, nothing to write";
  EXPECT_EQ(writes, 1);
}

// The caller only takes the values as they are: the writer's job makes the bytes and checks that
// the next load reads them. What the caller changes after asking is not in that save.
TEST_F(BackgroundSaveTest, TheWriterMakesAndChecksTheBytesFromTheValuesAsAsked) {
  // The job saves the values as they were when the save was asked: big and n = 1. Later changes to
  // big and n, and the removal, stay pending.
  std::vector<std::uint8_t> big(300000, 0x5A), other{1, 2, 3};
  UserDefaults d("com.example.test");
  d.setData("big", big);
  d.setInteger("n", 1);
  d.synchronizeInBackground();
  d.setData("big", other);
  d.setInteger("n", 2);
  d.remove("gone-before-the-write");
  EXPECT_EQ(loop_.queue().drain(), 1);
  {
    UserDefaults stored("com.example.test");
    EXPECT_EQ(stored.value("big").data, big);
    EXPECT_EQ(stored.integer("n"), 1);
  }
  EXPECT_TRUE(d.dirty()) << "the changes made after the save are still to be written";

  // Bytes the next load would refuse: found by the writer, not the caller, and nothing stored.
  for (std::uint64_t i = 0; i <= plist::kMaxDictionaryEntries; ++i) d.setInteger("k" + std::to_string(i), 1);
  // Stderr stays empty while asking, showing that the caller neither encodes nor checks the
  // oversized dictionary.
  testing::internal::CaptureStderr();
  d.synchronizeInBackground();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the caller neither made nor checked the bytes";
  EXPECT_EQ(loop_.queue().pendingCount(), 1u);
  testing::internal::CaptureStderr();
  // The job finds the bytes would not load back, reports it, stores nothing and never calls the
  // write hook: writes stays 1 and the file still holds n = 1.
  loop_.queue().drain();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not be read back"), std::string::npos) << err;
  EXPECT_TRUE(d.dirty());
  EXPECT_EQ(stored(), 1) << "the file the next load reads stays";
  EXPECT_EQ(writes, 1);
  // Once the extra keys are gone, the next save stores the pending n = 2 and the replaced big
  // together.
  for (std::uint64_t i = 0; i <= plist::kMaxDictionaryEntries; ++i) d.remove("k" + std::to_string(i));
  d.synchronizeInBackground();
  loop_.queue().drain();
  EXPECT_EQ(stored(), 2);
  EXPECT_EQ(UserDefaults("com.example.test").value("big").data, other);
  EXPECT_FALSE(d.dirty());
}

// A file another writer made (XML, with a date, which our builder does not write): its data values
// are read as any other, and a save keeps every value it holds.
TEST_F(BackgroundSaveTest, AFileAnotherWriterMadeKeepsEveryValueThroughASave) {
  // The XML file holds a date, a base64 data value that decodes to {0, 1, 2, 255}, and a string.
  // It runs once with a background save and once with a synchronous one, the second reading the
  // file the first wrote. Each save must keep the date, readable as Kind::Other, beside the new n.
  const auto path = home_.path() / "Preferences/com.example.test.plist";
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>when</key><date>2024-03-01T12:00:00Z</date>
<key>blob</key><data>AAEC/w==</data>
<key>text</key><string>kept</string>
</dict></plist>)";
  const std::vector<std::uint8_t> blob{0, 1, 2, 255};
  for (bool background : {true, false}) {
    SCOPED_TRACE(background);
    UserDefaults d("com.example.test");
    ASSERT_EQ(d.movedAside(), std::nullopt);
    ASSERT_TRUE(d.data("blob"));
    EXPECT_EQ(std::vector<std::uint8_t>(d.data("blob")->bytes.begin(), d.data("blob")->bytes.end()), blob);
    d.setInteger("n", background ? 1 : 2);
    if (background) {
      d.synchronizeInBackground();
      loop_.queue().drain();
    } else {
      ASSERT_TRUE(d.synchronize());
    }
    EXPECT_FALSE(d.dirty());
    UserDefaults again("com.example.test");
    EXPECT_EQ(again.value("when").kind, Kind::Other);
    EXPECT_EQ(again.value("blob").data, blob);
    EXPECT_EQ(again.value("text").text, "kept");
    EXPECT_EQ(again.integer("n"), background ? 1 : 2);
  }
}

// Saves land in the order they were asked, however the writer's job and later saves interleave.
TEST_F(BackgroundSaveTest, TheNewestSaveIsTheOneTheFileHolds) {
  struct Case {
    const char* name;
    bool syncLast;    // the third save is a synchronous one (quit, the explicit save)
    bool drainFirst;  // the writer runs its job between the two background saves
    int writesExpected;
  };
  // Traced: with no drain, the two background requests give one job that writes n = 2. Draining
  // between them writes n = 1 and then n = 2. A synchronous save while a job is still waiting
  // writes n = 3 alone, and the late job writes nothing. After a drain, the n = 1 write plus the
  // synchronous n = 3 write make two.
  const Case cases[] = {
      {"two waiting background saves collapse to the newest", false, false, 1},
      {"background saves one after the other", false, true, 2},
      {"a synchronous save replaces a background one not yet started", true, false, 1},
      {"a synchronous save after a background one was written", true, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writes = 0;
    // Each case starts with no file, so stored() sees only this case's saves.
    std::filesystem::remove(home_.path() / "Preferences/com.example.test.plist");
    UserDefaults d("com.example.test");
    d.setInteger("n", 1);
    d.synchronizeInBackground();
    if (c.drainFirst) loop_.queue().drain();
    d.setInteger("n", 2);
    d.synchronizeInBackground();
    if (c.syncLast) {
      d.setInteger("n", 3);
      ASSERT_TRUE(d.synchronize());
      EXPECT_EQ(stored(), 3);
    }
    loop_.queue().drain();
    EXPECT_EQ(stored(), c.syncLast ? 3 : 2) << "the job that runs late writes nothing older";
    EXPECT_EQ(writes, c.writesExpected);
    EXPECT_FALSE(d.dirty());
  }
}

// Replacing the folder with a plain file makes the write fail with "cannot save preferences". The
// changes stay pending and survive a reload.
TEST_F(BackgroundSaveTest, AFailedWriteLeavesTheChangesPendingAndTheNextSaveWritesThem) {
  const auto prefs = home_.path() / "Preferences";
  UserDefaults d("com.example.test");
  d.setInteger("n", 1);
  ASSERT_TRUE(d.synchronize());
  // A plain file where the folder should be: nothing can be written inside it, even by root.
  std::filesystem::remove_all(prefs);
  std::ofstream(prefs) << "in the way";
  d.setInteger("n", 2);
  testing::internal::CaptureStderr();
  d.synchronizeInBackground();
  loop_.queue().drain();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot save preferences"), std::string::npos) << err;
  EXPECT_TRUE(d.dirty()) << "a failed write is not taken for a save";
  d.reload();
  EXPECT_EQ(d.integer("n"), 2) << "pending changes survive a reload";

  std::filesystem::remove(prefs);
  std::filesystem::create_directories(prefs);
  // Once the folder is back, a request with no new change still queues one job for the failed
  // bytes, and it stores n = 2.
  d.synchronizeInBackground();  // no new change: the failed one is retried
  EXPECT_EQ(loop_.queue().drain(), 1);
  EXPECT_EQ(stored(), 2);
  EXPECT_FALSE(d.dirty());
}

// The background job is never drained. The synchronous save fails while the folder's path is a
// plain file and returns false, keeping dirty. Once the file is removed it succeeds and stores n =
// 1.
TEST_F(BackgroundSaveTest, AFailedSynchronousSaveAfterABackgroundOneReportsTheFailure) {
  const auto prefs = home_.path() / "Preferences";
  UserDefaults d("com.example.test");
  d.setInteger("n", 1);
  d.synchronizeInBackground();
  std::ofstream(prefs) << "in the way";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(d.synchronize());
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(d.dirty());
  std::filesystem::remove(prefs);
  EXPECT_TRUE(d.synchronize());
  EXPECT_EQ(stored(), 1);
}

// What a background save still holds reaches the file when the program ends, whichever way.
TEST_F(BackgroundSaveTest, FinishingWritesWhatIsStillWaiting) {
  // Each ending must put the waiting n = 7 on disk at once with exactly one write, and the job
  // still on the queue must add no second write. resetShared gives each pass a fresh standard()
  // object.
  enum class End { Finish, FinishAll, Destroy };
  for (End end : {End::Finish, End::FinishAll, End::Destroy}) {
    SCOPED_TRACE(static_cast<int>(end));
    writes = 0;
    UserDefaults::resetShared();
    auto own = std::make_unique<UserDefaults>("com.example.test");
    UserDefaults& d = end == End::FinishAll ? UserDefaults::standard() : *own;
    const auto file = d.path();
    std::filesystem::remove(file);
    d.setInteger("n", 7);
    d.synchronizeInBackground();
    switch (end) {
      case End::Finish: d.finishBackgroundWrites(); break;
      case End::FinishAll: UserDefaults::finishAllBackgroundWrites(); break;
      case End::Destroy: own.reset(); break;
    }
    // The file's stem is the domain, so this reopens whichever file d used, including the shared
    // object's.
    EXPECT_EQ(UserDefaults(file.stem().string()).integer("n"), 7);
    EXPECT_EQ(writes, 1);
    loop_.queue().drain();
    EXPECT_EQ(writes, 1) << "the job that runs after writes nothing";
  }
}

// The job is queued on a ManualQueue that is destroyed with the job still unrun. After the global
// queue is restored, a request with nothing new still gets a job for the waiting bytes, and the
// next change saves normally.
TEST_F(BackgroundSaveTest, AJobItsQueueDroppedUnrunDoesNotHoldUpTheNextSave) {
  UserDefaults d("com.example.test");
  {
    ManualQueue gone;
    setGlobalQueue(&gone);
    d.setInteger("n", 1);
    d.synchronizeInBackground();
    EXPECT_EQ(gone.pendingCount(), 1u);
  }
  setGlobalQueue(&loop_.queue());
  d.synchronizeInBackground();  // nothing new: the waiting bytes get a job of their own
  EXPECT_EQ(loop_.queue().drain(), 1);
  EXPECT_EQ(stored(), 1);
  d.setInteger("n", 2);
  d.synchronizeInBackground();
  EXPECT_EQ(loop_.queue().drain(), 1);
  EXPECT_EQ(stored(), 2);
}

}  // namespace
}  // namespace nv::platform
