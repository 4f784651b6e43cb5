// libFuzzer harness of the input script's reader: any bytes get a list of events or a refusal,
// never a crash, every event read has a finite time of 0 or more, and what cannot be delivered
// is said in one line for each kind of fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/events/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto events = nv::platform::events::parseInputScript(bytes, error);
  if (events) {
    for (const auto& e : *events)
      if (!std::isfinite(e.time) || e.time < 0) std::abort();
    // At most one line for each kind of fault, whatever the script.
    if (nv::platform::events::undeliverableEntries(*events).size() > 2) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
