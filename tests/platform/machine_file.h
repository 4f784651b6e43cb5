#pragma once
#include <fstream>
#include <string>

#include "platform/accessibility/trust.h"
#include "platform/events/event_tap.h"
#include "platform/home/home.h"
#include "platform/inputsources/input_sources.h"
#include "platform/machine/machine.h"
#include "platform/workspace/workspace.h"

namespace nv::test {

// Writes the simulated machine's description (the body of its root dictionary, as XML) into the
// current platform home and makes the platform read it afresh.
inline void writeMachineDescription(const std::string& dictBody) {
  std::ofstream out(platform::home() / "machine.plist", std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << dictBody
      << "</dict></plist>\n";
  out.close();
  platform::Machine::reload();
  platform::events::control::reset();
  platform::workspace::control::reset();
  platform::inputsources::control::reset();
}

}  // namespace nv::test
