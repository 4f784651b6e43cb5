// The windows' icon decoder's side in this process, with children that die, stall or answer
// nonsense: each request gets one answer, and the decoder's end never waits on a child.
#include <gtest/gtest.h>
#include <signal.h>

#include "windows/framework/icon_decode.h"
#include "windows/framework/icon_decoder_support.h"

namespace nv::ui {
namespace {

using namespace test_support;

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
