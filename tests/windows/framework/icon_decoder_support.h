#pragma once
// What the icon decoder's tests share: an answer awaited, a process's end awaited, a PNG per case.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "support/many_apps.h"
#include "support/temp_home.h"
#include "windows/framework/icon_decoder.h"

namespace nv::ui::test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for a sanitizer's build on a busy machine; a hang fails instead of blocking.
inline constexpr auto kAnswerWithin = 120s;

inline fs::path program() { return nv::test::binaryDir() / "bin/nimbrevaxon"; }

// The answer to one request, awaited.
inline std::optional<QImage> decodeOnce(IconDecoder& decoder, const fs::path& file, int size) {
  auto answer = std::make_shared<std::promise<QImage>>();
  auto future = answer->get_future();
  decoder.decode(file, size, [answer](QImage image) { answer->set_value(std::move(image)); });
  if (future.wait_for(kAnswerWithin) != std::future_status::ready) return std::nullopt;
  return future.get();
}

inline bool processGone(int pid) {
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

struct IconDecoderTest : nv::test::HomeTest {
  fs::path png(const std::string& name, int w, int h) {
    const fs::path file = home_.path() / name;
    EXPECT_TRUE(nv::test::writeTestPng(file, w, h));
    return file;
  }
};

}  // namespace nv::ui::test_support
