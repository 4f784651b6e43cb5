#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/event.h"

// The whole program driven and watched from outside.
//
// Input script: machine-description key "InputScript", the path (absolute, or relative to the
// platform home) of a property list whose root is an array of dictionaries, one input event each,
// posted at the HID level as the simulated devices send them:
//   "time"      real, seconds after the program's event taps are live (required, 0 or more)
//   "type"      integer, the event type (required)
//   "location"  array of two reals, x and y in points (default the origin)
//   "flags"     integer (default 0)
//   "fields"    dictionary from the field number written in decimal to an integer or a real;
//               absent fields are 0
//   "system"    instead of "type": "sleep", "wake" or "tapTimeout", done by the system at that
//               time, in script order: after the events before it have gone through the taps,
//               and before the events after it
//   "await"     instead of "type": a file name; at that time the script waits until a file of
//               that name is in the platform home's run folder, and the entries after it are
//               timed from the moment it is found (a test driving the program's windows lets
//               the input follow what it did there)
// An unreadable script is reported on standard error and ignored. Entries that are read but
// cannot act as the input they stand for (a wheel notch without the fields a device's notch
// carries) are said on standard error, one line for each kind of fault, and posted as they are.
//
// Session record: run/session.jsonl under the platform home, started afresh at each start; every
// event that reaches the applications is appended as it arrives, one JSON object per line:
//   {"time":T,"type":N,"location":[X,Y],"flags":F,"fields":{"11":3,"93":3.0}}
// with the time in seconds after the taps are live (rounded to microseconds), and every field set
// on the event (integers as integers, reals with a decimal point).

namespace nv::platform::events {

struct ScriptedEvent {
  double time = 0;
  Event event;
  // Instead of an event, something the system does: "sleep", "wake" (the workspace's
  // notifications) or "tapTimeout" (every enabled tap switched off by a time-out).
  std::string system;
  // Instead of an event, a file name under run/ to wait for.
  std::string await;
};

// The script's events in file order, or nullopt with the reason.
std::optional<std::vector<ScriptedEvent>> readInputScript(const std::filesystem::path& path, std::string& error);
// The same from the file's bytes.
std::optional<std::vector<ScriptedEvent>> parseInputScript(const std::string& bytes, std::string& error);

// What in the script (in file order) cannot be delivered as the input it stands for: one line for
// each kind of fault, naming its first entry and how many more there are; empty when none.
// A wheel notch (a scroll-wheel event of no phase that is not continuous) is delivered as a
// device's: for each axis it moves, the line delta (fields 11 and 12), the fixed-point delta (93
// and 94, the distance the program scrolls) and the point delta (96 and 97), none of them 0.
std::vector<std::string> undeliverableEntries(const std::vector<ScriptedEvent>& script);

// One line of the session record (no newline).
std::string sessionLine(const Event& event, double time);

// Called once the program's taps are live: starts run/session.jsonl afresh and schedules the
// machine's input script on the main loop. Main thread.
void startHarness();
// The program has begun to quit: the script plays nothing further. It stands for the user's
// hands, and what it holds for later would reach the applications after the program ended (a
// press's release with it), so a press played now would stay down in the record. Main thread.
void stopInputScript();
// Stops recording (the file stays).
void stopHarness();

}  // namespace nv::platform::events
