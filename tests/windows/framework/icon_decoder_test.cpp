// The windows' icon decoder in a child process: the real program started as the decoder answers
// as decoding in the caller would, at the lowest CPU priority; children that die, stall or answer
// nonsense give each request one answer, and the decoder's end never waits on them.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "app/gui_layer.h"
#include "support/many_apps.h"
#include "support/temp_home.h"
#include "windows/framework/icon_decode.h"
#include "windows/framework/icon_decoder.h"

namespace nv::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for a sanitizer's build on a busy machine; a hang fails instead of blocking.
constexpr auto kAnswerWithin = 120s;

fs::path program() { return test::binaryDir() / "bin/nimbrevaxon"; }

// The answer to one request, awaited.
std::optional<QImage> decodeOnce(IconDecoder& decoder, const fs::path& file, int size) {
  auto answer = std::make_shared<std::promise<QImage>>();
  auto future = answer->get_future();
  decoder.decode(file, size, [answer](QImage image) { answer->set_value(std::move(image)); });
  if (future.wait_for(kAnswerWithin) != std::future_status::ready) return std::nullopt;
  return future.get();
}

bool processGone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return !(stat >> pidText >> name >> state) || state == "Z" || state == "X";
}

template <typename F>
bool waitUntil(F done) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

struct IconDecoderTest : test::HomeTest {
  fs::path png(const std::string& name, int w, int h) {
    const fs::path file = home_.path() / name;
    EXPECT_TRUE(test::writeTestPng(file, w, h));
    return file;
  }
};

TEST_F(IconDecoderTest, TheProgramsChildAnswersAsTheCallerWouldAtTheLowestPriority) {
  IconDecoderProcess decoder(program(), {app::kIconDecoderArgument}, 60);
  QImage jpeg(40, 20, QImage::Format_RGB32);
  jpeg.fill(Qt::blue);
  const fs::path jpegFile = home_.path() / "blue.jpg";
  ASSERT_TRUE(jpeg.save(QString::fromStdString(jpegFile.string())));
  std::ofstream(home_.path() / "text.png") << "not a picture";
  struct Case {
    const char* what;
    fs::path file;
    int size;
  };
  const Case cases[] = {
      {"a big PNG, reduced", png("big.png", 2048, 512), 32},
      {"a small PNG, made larger", png("small.png", 16, 8), 64},
      {"a JPEG", jpegFile, 24},
      {"text named .png", home_.path() / "text.png", 32},
      {"a missing file", home_.path() / "missing.png", 32},
      {"a size beyond what is served", png("any.png", 8, 8), kMaxDecodedIconSize + 1},
  };
  for (const auto& c : cases) {
    auto answer = decodeOnce(decoder, c.file, c.size);
    ASSERT_TRUE(answer) << c.what;
    const QImage expected =
        c.size <= kMaxDecodedIconSize ? decodeIconFitted(c.file, c.size).convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                      : QImage();
    EXPECT_EQ(answer->isNull(), expected.isNull()) << c.what;
    if (!expected.isNull()) {
      EXPECT_EQ(*answer, expected) << c.what;
    }
  }
  const int pid = decoder.childPid();
  ASSERT_GT(pid, 0) << "one child served them all";
  EXPECT_EQ(::sched_getscheduler(pid), SCHED_IDLE);
  errno = 0;
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), 19);
}

TEST_F(IconDecoderTest, EachRequestGetsOneAnswerWhateverTheChildDoes) {
  const fs::path file = png("p.png", 64, 64);
  const QImage decoded = decodeIconFitted(file, 32);
  struct Case {
    const char* what;
    fs::path program;
    std::vector<std::string> arguments;
    bool decodedAnyway;  // in the caller: no child could be started
  };
  const Case cases[] = {
      {"a child that ends at once", "/bin/true", {}, false},
      {"a child that answers nonsense", "/bin/sh", {"-c", "printf '\\002'; cat >/dev/null"}, false},
      {"a child that sends half a picture", "/bin/sh", {"-c", "printf '\\001abcd'"}, false},
      {"no program to start", home_.path() / "missing", {}, true},
  };
  for (const auto& c : cases) {
    IconDecoderProcess decoder(c.program, c.arguments, 60);
    for (int i = 0; i < 2; ++i) {
      auto answer = decodeOnce(decoder, file, 32);
      ASSERT_TRUE(answer) << c.what;
      if (c.decodedAnyway) {
        EXPECT_EQ(*answer, decoded) << c.what;
      } else {
        EXPECT_TRUE(answer->isNull()) << c.what;
      }
    }
  }
}

TEST_F(IconDecoderTest, AChildThatWasKilledOrWentIdleIsStartedAgain) {
  const fs::path file = png("p.png", 64, 64);
  IconDecoderProcess decoder(program(), {app::kIconDecoderArgument}, 0.3);
  auto first = decodeOnce(decoder, file, 32);
  ASSERT_TRUE(first && !first->isNull());
  const int pid = decoder.childPid();
  ASSERT_GT(pid, 0);
  // Without requests it ends, so that it costs nothing at rest.
  ASSERT_TRUE(waitUntil([&] { return decoder.childPid() == -1 && processGone(pid); }));
  auto second = decodeOnce(decoder, file, 32);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // Killed (out of memory, a crash in a decoder library): the next request starts another.
  const int next = decoder.childPid();
  ASSERT_GT(next, 0);
  ::kill(next, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return processGone(next); }));
  auto third = decodeOnce(decoder, file, 32);
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, *first);
}

TEST_F(IconDecoderTest, ItsEndDoesNotWaitForAChildThatNeverAnswers) {
  const fs::path file = png("p.png", 8, 8);
  auto answer = std::make_shared<std::promise<QImage>>();
  auto future = answer->get_future();
  int pid = -1;
  {
    IconDecoderProcess decoder("/bin/sh", {"-c", "exec cat >/dev/null"}, 60);
    decoder.decode(file, 32, [answer](QImage image) { answer->set_value(std::move(image)); });
    ASSERT_TRUE(waitUntil([&] { return decoder.childPid() > 0; }));
    pid = decoder.childPid();
  }
  ASSERT_EQ(future.wait_for(0s), std::future_status::ready) << "answered at the end";
  EXPECT_TRUE(future.get().isNull());
  EXPECT_TRUE(waitUntil([&] { return processGone(pid); })) << "the child ends with it";
}

}  // namespace
}  // namespace nv::ui
