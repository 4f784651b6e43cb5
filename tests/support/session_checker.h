#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Reads a session record (run/session.jsonl) and reports what the applications were left with:
// a button or key down without its up, an up without a down before it (among them the user's up
// of a press the program released already, or a second release of the program's), a scroll, momentum or gesture
// phase begun and never ended (or ended without a beginning), a Dock swipe begun while another
// is open, a modifier flag still set by the last flags-changed event, and anything that arrived
// after the input had stopped.

namespace nv::test {

struct SessionEvent {
  double time = 0;
  std::uint32_t type = 0;
  std::uint64_t flags = 0;
  std::map<int, double> fields;
  double field(int n) const {
    auto it = fields.find(n);
    return it == fields.end() ? 0.0 : it->second;
  }
};

// One line of the record; false when the line is not one.
bool parseSessionLine(const std::string& line, SessionEvent& out);
std::vector<SessionEvent> readSession(const std::filesystem::path& file);

struct CheckOptions {
  // Events later than this (seconds after the taps went live) are faults; negative: no limit.
  double quietAfter = -1;
};

// Every fault found, one line each; empty when the record is sound.
std::vector<std::string> checkSession(const std::vector<SessionEvent>& events, const CheckOptions& options = {});

}  // namespace nv::test
