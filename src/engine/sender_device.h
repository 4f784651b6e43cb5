#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "platform/events/event.h"

// The device that sent an event (field 87 holds its HID service's registry id; 0: none), with a
// cache for the whole run, and the trackpad test of the button taps. Main thread.

namespace nv::engine {

struct SenderNames {
  std::string product;
  std::string manufacturer;
  bool operator==(const SenderNames&) const = default;
};

// Cached; on a miss searches the registry (the service, then its ancestors breadth-first).
SenderNames senderDevice(std::uint64_t senderId);
// True for an Apple trackpad, and always for sender 1.
bool isTrackpadEvent(const platform::events::Event& event);
std::size_t senderDeviceCacheSize();
void resetSenderDeviceCache();

}  // namespace nv::engine
