#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "devices/device_tables.h"

// The device-initialisation queue: receivers, mice and Logitech keyboards are set up one at a time.
// A step waits 0.2 s on the main loop, then runs on the global queue; its follow-up returns to the
// main loop. A reset of the tables (generation) turns the follow-up of a step still running into
// a no-op, and no second step starts before it ends. Scheduling is main thread only.
namespace nv::devices {

struct InitQueue {
  int i = 0;
  bool waiting = false;
  int retryCount = 0;
  bool isDongle = true;
  bool isMouse = false;
};

enum class DeviceKind { Receiver, Mouse, Keyboard };

std::array<InitQueue, 16>& initQueueSlots();
bool initQueueRunning();
bool initStepInFlight();
// Counts table resets; a step belongs to the generation it started in.
std::uint64_t tablesGeneration();

void enqueueDeviceInit(DeviceKind kind, int i);
void runInitQueue();

// The keyboard routine (keyboardInitStep; tests may replace it).
std::function<int(int slot)>& keyboardInitRoutine();

// Empties the queue and marks a new generation (the wake and power-on reset).
void resetInitQueue();
// Every slot and flag back to the state at start (tests).
void forgetInitQueue();

}  // namespace nv::devices
