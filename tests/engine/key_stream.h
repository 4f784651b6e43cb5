#pragma once
#include <string>
#include <vector>

#include "key_engine_fixture.h"
#include "golden_stream.h"

namespace nv::engine::test {

// Runs keyboard events through a real tap of the event stream and records, step by step, what
// the handler called out of the engine, the pointer-service writes and what reached the
// applications.
class KeyStreamTest : public EngineTest {
 protected:
  KeyStreamTest();
  // A tap with the handler, its source in the main loop.
  platform::events::EventTapRef addTap(platform::events::EventMask mask, platform::events::TapCallback handler);
  // Sends each event at its time and returns the recorded lines.
  std::vector<std::string> run(const std::vector<TimedEvent>& in);
  std::vector<std::string> log;
  std::vector<std::pair<EngineTap, bool>> tapSwitches;

 private:
  std::vector<platform::events::EventTapRef> taps_;
  std::size_t hidSeen_ = 0;
};

}  // namespace nv::engine::test
