// The windows' icon decoder with the real program as its child: it answers as decoding in the
// caller would, at the lowest CPU priority, ends when idle and is started again when killed.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include "app/gui_layer.h"
#include "windows/framework/icon_decode.h"
#include "windows/framework/icon_decoder_support.h"

namespace nv::ui {
namespace {

using namespace test_support;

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

}  // namespace
}  // namespace nv::ui
