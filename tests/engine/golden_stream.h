#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/events/event.h"

namespace nv::engine::test {

// One keyboard event of a golden stream's input, at a time on the virtual clock.
struct TimedEvent {
  double time = 0;
  platform::events::Event event;
};

// A golden stream file: "in" lines "<t> down|up|flags key=<n> flags=0x<hex> [repeat]", then
// "out" lines kept as text; "#" starts a comment line.
struct GoldenStream {
  std::vector<TimedEvent> in;
  std::vector<std::string> out;
};
GoldenStream readGoldenStream(const std::filesystem::path& file);

// The canonical line of an event that reached the applications.
std::string describeKeyEvent(double time, const platform::events::Event& event);
// "<t> " before any other line.
std::string at(double time, const std::string& text);
std::string hex(std::uint64_t v);

}  // namespace nv::engine::test
