#include "platform/memory/resident_pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "support/temp_home.h"

namespace nv::platform {
namespace {

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
constexpr std::size_t kPages = 256;

bool resident(const void* p) { return ResidentFilePages::resident(p); }

// A file of kPages pages, each filled with its own number.
class ResidentPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = home_.path() / "pages.bin";
    std::ofstream out(path_, std::ios::binary);
    std::string page(kPage, '\0');
    for (std::size_t i = 0; i < kPages; ++i) {
      std::memset(page.data(), static_cast<int>(i & 0xff), kPage);
      out.write(page.data(), static_cast<std::streamsize>(kPage));
    }
  }
  // The file mapped as the loader maps a library's code or constants.
  char* map(int protection, int flags) {
    const int fd = ::open(path_.c_str(), protection & PROT_WRITE ? O_RDWR : O_RDONLY);
    EXPECT_GE(fd, 0);
    void* p = ::mmap(nullptr, kPages * kPage, protection, flags, fd, 0);
    ::close(fd);
    EXPECT_NE(p, MAP_FAILED);
    mapped_ = static_cast<char*>(p);
    return mapped_;
  }
  void TearDown() override {
    if (mapped_) ::munmap(mapped_, kPages * kPage);
  }
  static int touch(const char* page) { return *reinterpret_cast<const volatile unsigned char*>(page); }

  test::TempHome home_;
  std::filesystem::path path_;
  char* mapped_ = nullptr;
};

TEST_F(ResidentPagesTest, PagesBroughtInSinceTheMarkGoBackAndTheOthersStay) {
  for (int protection : {PROT_READ, PROT_READ | PROT_EXEC}) {
    SCOPED_TRACE(protection);
    char* file = map(protection, MAP_PRIVATE);
    ASSERT_EQ(touch(file), 0);
    const auto mark = ResidentFilePages::now();
    EXPECT_GE(mark.bytes(), kPage);
    ASSERT_EQ(touch(file + 128 * kPage), 128);
    ASSERT_EQ(touch(file + 200 * kPage), 200);
    ASSERT_TRUE(resident(file + 128 * kPage));
    EXPECT_GE(mark.releaseSince(), 2 * kPage);
    EXPECT_FALSE(resident(file + 128 * kPage));
    EXPECT_FALSE(resident(file + 200 * kPage));
    EXPECT_TRUE(resident(file)) << "resident at the mark, it stays";
    // Touched again, the pages read as before.
    EXPECT_EQ(touch(file + 128 * kPage), 128);
    EXPECT_EQ(touch(file + 255 * kPage), 255);
    ::munmap(file, kPages * kPage);
    mapped_ = nullptr;
  }
}

// With no mark (an empty one), every read-only file page resident now goes, those touched before
// as well: what start-up hands back once it is over. A copy made on write still stays.
TEST_F(ResidentPagesTest, AnEmptyMarkHandsBackEveryReadOnlyFilePageButNoCopy) {
  char* file = map(PROT_READ | PROT_WRITE, MAP_PRIVATE);
  file[3 * kPage] = 'x';  // copied on write
  ASSERT_EQ(::mprotect(file, kPages * kPage, PROT_READ), 0);
  for (std::size_t page : {0, 100, 255}) ASSERT_EQ(touch(file + page * kPage), static_cast<int>(page));
  ASSERT_TRUE(resident(file));

  EXPECT_GE(ResidentFilePages().releaseSince(), 3 * kPage);
  for (std::size_t page : {0, 100, 255}) EXPECT_FALSE(resident(file + page * kPage)) << page;
  EXPECT_TRUE(resident(file + 3 * kPage));
  EXPECT_EQ(file[3 * kPage], 'x');
  EXPECT_EQ(touch(file + 100 * kPage), 100) << "touched again, the page reads as before";
}

// A page copied on write (as the loader's relocated constants are) holds what exists nowhere
// else, and writable mappings and the program's own memory are not file pages at all: none of
// them is ever handed back, even in a mapping made since the mark.
TEST_F(ResidentPagesTest, CopiedWritableAndAnonymousPagesAreNeverHandedBack) {
  const auto mark = ResidentFilePages::now();
  char* file = map(PROT_READ | PROT_WRITE, MAP_PRIVATE);
  file[3 * kPage] = 'x';  // copied on write
  ASSERT_EQ(touch(file + 100 * kPage), 100);
  ASSERT_EQ(::mprotect(file, kPages * kPage, PROT_READ), 0);  // read-only now, as relocated constants become
  void* anon = ::mmap(nullptr, 4 * kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(anon, MAP_FAILED);
  touch(static_cast<char*>(anon));
  char* writable = static_cast<char*>(::mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE, MAP_SHARED,
                                             ::open(path_.c_str(), O_RDWR | O_CLOEXEC), 0));
  ASSERT_NE(writable, MAP_FAILED);
  ASSERT_EQ(touch(writable + 50 * kPage), 50);

  mark.releaseSince();
  EXPECT_TRUE(resident(file + 3 * kPage));
  EXPECT_EQ(file[3 * kPage], 'x') << "the copy made on write is kept";
  EXPECT_FALSE(resident(file + 100 * kPage)) << "its file pages beside it go";
  EXPECT_TRUE(resident(anon));
  EXPECT_TRUE(resident(writable + 50 * kPage));
  ::munmap(anon, 4 * kPage);
  ::munmap(writable, kPages * kPage);
}

}  // namespace
}  // namespace nv::platform
