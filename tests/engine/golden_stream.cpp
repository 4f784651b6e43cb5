/*
 * Turns events into the text lines of a golden stream and reads golden stream files back into
 * timed key events and expected lines. `describeKeyEvent` builds each line from `hex` for flags
 * and `at` for the time prefix. `readGoldenStream` parses the "in" and "out" sections and throws
 * `std::runtime_error` on any line it cannot place.
 */
#include "golden_stream.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nv::engine::test {

namespace events = platform::events;

std::string hex(std::uint64_t v) {
  char buf[32];
  // Lowercase hex with a "0x" prefix and no padding, so 255 gives "0xff".
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string at(double time, const std::string& text) {
  char buf[32];
  // Three decimals and a trailing space, so 1.5 gives "1.500 " before the text.
  std::snprintf(buf, sizeof buf, "%.3f ", time);
  return buf + text;
}

std::string describeKeyEvent(double time, const events::Event& e) {
  std::string kind;
  switch (e.type()) {
    case events::type::kKeyDown: kind = "down"; break;
    case events::type::kKeyUp: kind = "up"; break;
    case events::type::kFlagsChanged: kind = "flags"; break;
    case events::type::kLeftMouseDown:
    case events::type::kRightMouseDown:
    case events::type::kOtherMouseDown:
    case events::type::kLeftMouseUp:
    case events::type::kRightMouseUp:
    case events::type::kOtherMouseUp: {
      // The clicks a binding posts.
      const bool down = e.type() == events::type::kLeftMouseDown || e.type() == events::type::kRightMouseDown ||
                        e.type() == events::type::kOtherMouseDown;
      // Mouse button events return their own line here, without the key code or repeat mark.
      return at(time, std::string(down ? "mousedown" : "mouseup") +
                          " button=" + std::to_string(e.integerValueField(events::field::kButtonNumber)) +
                          " flags=" + hex(e.flags()));
    }
    // Any other type falls through to the key line, named by its number.
    default: kind = "type=" + std::to_string(e.type());
  }
  std::string line = kind + " key=" + std::to_string(e.integerValueField(events::field::kKeyboardKeycode)) +
                     " flags=" + hex(e.flags());
  if (e.integerValueField(events::field::kKeyboardAutorepeat)) line += " repeat";
  return at(time, line);
}

GoldenStream readGoldenStream(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  GoldenStream g;
  // A data line seen before any "in" or "out" header throws.
  enum { None, In, Out } section = None;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "in") { section = In; continue; }
    if (line == "out") { section = Out; continue; }
    // Lines after "out" are kept verbatim and never parsed.
    if (section == Out) { g.out.push_back(line); continue; }
    if (section != In) throw std::runtime_error("line outside a section: " + line);
    std::istringstream s(line);
    TimedEvent te;
    std::string kind;
    // If the time does not parse, the stream fails, `kind` stays empty and the kind check below
    // throws.
    s >> te.time >> kind;
    events::EventType type = kind == "down" ? events::type::kKeyDown
                             : kind == "up" ? events::type::kKeyUp
                             : kind == "flags" ? events::type::kFlagsChanged
                                               : throw std::runtime_error("bad kind: " + line);
    te.event = events::Event(type);
    std::string word;
    while (s >> word) {
      // `key=` is read as decimal; `flags=` as base 16, where `stoull` accepts the "0x" prefix. A
      // non-numeric value makes these conversions throw.
      if (word.rfind("key=", 0) == 0)
        te.event.setIntegerValueField(events::field::kKeyboardKeycode, std::stoll(word.substr(4)));
      else if (word.rfind("flags=", 0) == 0) te.event.setFlags(std::stoull(word.substr(6), nullptr, 16));
      else if (word == "repeat") te.event.setIntegerValueField(events::field::kKeyboardAutorepeat, 1);
      else throw std::runtime_error("bad word: " + line);
    }
    g.in.push_back(std::move(te));
  }
  return g;
}

}  // namespace nv::engine::test
