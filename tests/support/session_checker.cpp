#include "support/session_checker.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace nv::test {

namespace {

// Field numbers and values as the event stream writes them.
constexpr int kButtonNumber = 3;
constexpr int kAutorepeat = 8;
constexpr int kKeyCode = 9;
constexpr int kScrollPhase = 99;
constexpr int kMomentumPhase = 123;
constexpr int kGestureKind = 110;
constexpr int kGesturePhase = 132;
constexpr int kSender = 87;
constexpr std::uint64_t kModifierFlags = 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x800000;

// The program's own clicks and keys carry its marker as their sender; they are paired among
// themselves, apart from the input it let through (a key the user holds may also be one a binding
// posts).
long ownOffset(const SessionEvent& e) { return e.field(kSender) > 1e18 ? 1'000'000 : 0; }
std::string nameOf(const char* what, long code) {
  return std::string(code >= 1'000'000 ? "the program's " : "") + what + " " + std::to_string(code % 1'000'000);
}

bool skipTo(const std::string& s, std::size_t& i, char c) {
  i = s.find(c, i);
  if (i == std::string::npos) return false;
  ++i;
  return true;
}

double numberAt(const std::string& s, std::size_t& i) {
  const char* begin = s.c_str() + i;
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  i += static_cast<std::size_t>(end - begin);
  return v;
}

std::string at(double t) {
  std::ostringstream o;
  o << "at " << t << ": ";
  return o.str();
}

}  // namespace

bool parseSessionLine(const std::string& line, SessionEvent& out) {
  out = SessionEvent{};
  auto value = [&](const char* key, double& v) {
    std::size_t i = line.find(std::string("\"") + key + "\":");
    if (i == std::string::npos) return false;
    i += std::string(key).size() + 3;
    v = numberAt(line, i);
    return true;
  };
  double t = 0, type = 0, flags = 0;
  if (!value("time", t) || !value("type", type) || !value("flags", flags)) return false;
  out.time = t;
  out.type = static_cast<std::uint32_t>(type);
  out.flags = static_cast<std::uint64_t>(flags);
  std::size_t i = line.find("\"fields\":{");
  if (i == std::string::npos) return true;
  i += 10;
  while (i < line.size() && line[i] == '"') {
    ++i;
    int n = std::atoi(line.c_str() + i);
    if (!skipTo(line, i, ':')) return false;
    out.fields[n] = numberAt(line, i);
    if (i < line.size() && line[i] == ',') ++i;
  }
  return true;
}

std::vector<SessionEvent> readSession(const std::filesystem::path& file) {
  std::vector<SessionEvent> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    SessionEvent e;
    if (!line.empty() && parseSessionLine(line, e)) out.push_back(e);
  }
  return out;
}

std::vector<std::string> checkSession(const std::vector<SessionEvent>& events, const CheckOptions& options) {
  std::vector<std::string> faults;
  std::map<long, double> buttons;  // button -> time of its down
  std::map<long, double> keys;     // key code -> time of its down
  // The user's presses and keys the program released itself (at a time-out, sleep or quit), until
  // the next down: an up of one of them is a second up of one down, whoever sends it.
  std::set<long> buttonsReleasedByProgram, keysReleasedByProgram;
  bool scrollOpen = false, momentumOpen = false;
  std::map<long, int> gestureOpen;  // by gesture kind: how many began and have not ended
  // The Dock follows one swipe at a time: the next begins only after the last ended.
  bool swipeOpen = false, swipeMayBegin = false;
  std::uint64_t modifiers = 0;
  double modifiersAt = 0;
  bool late = false;
  // No up without a down before it. The program may release a press it let through (at a
  // time-out, sleep or quit); the user's own up of that press must then not follow, nor a second
  // one of the program's.
  auto upWithItsDown = [&](std::map<long, double>& down, std::set<long>& releasedByProgram, const char* what,
                           long code, long own, const std::string& here) {
    const long user = code - own;
    if (down.erase(code)) return;
    if (own && down.erase(user)) {
      releasedByProgram.insert(user);
      return;
    }
    if (releasedByProgram.count(user)) {
      faults.push_back(here + nameOf(what, code) + " up again after the program's release of its down");
      return;
    }
    faults.push_back(here + nameOf(what, code) + " up without its down");
  };

  for (const auto& e : events) {
    const std::string here = at(e.time);
    if (options.quietAfter >= 0 && e.time > options.quietAfter && !late) {
      faults.push_back(here + "event of type " + std::to_string(e.type) + " after the input stopped");
      late = true;
    }
    const long own = ownOffset(e);
    const long button = static_cast<long>(e.field(kButtonNumber));
    switch (e.type) {
      case 1: case 3: case 25: {
        long b = (e.type == 1 ? 0 : e.type == 3 ? 1 : button) + own;
        if (buttons.count(b)) faults.push_back(here + nameOf("button", b) + " down while down");
        buttons[b] = e.time;
        if (!own) buttonsReleasedByProgram.erase(b);
        break;
      }
      case 2: case 4: case 26: {
        long b = (e.type == 2 ? 0 : e.type == 4 ? 1 : button) + own;
        upWithItsDown(buttons, buttonsReleasedByProgram, "button", b, own, here);
        break;
      }
      case 10: {
        long k = static_cast<long>(e.field(kKeyCode)) + own;
        if (keys.count(k) && e.field(kAutorepeat) == 0) faults.push_back(here + nameOf("key", k) + " down while down");
        keys[k] = e.time;
        if (!own) keysReleasedByProgram.erase(k);
        break;
      }
      case 11: {
        long k = static_cast<long>(e.field(kKeyCode)) + own;
        upWithItsDown(keys, keysReleasedByProgram, "key", k, own, here);
        break;
      }
      case 12:
        modifiers = e.flags & kModifierFlags;
        modifiersAt = e.time;
        break;
      case 22: {
        auto ph = static_cast<long>(e.field(kScrollPhase));
        if (ph == 1 || ph == 128) {
          // A may-begin followed by its began is one gesture.
          if (scrollOpen && ph == 128) faults.push_back(here + "scroll gesture began while one is open");
          scrollOpen = true;
        } else if (ph == 4 || ph == 8) {
          if (!scrollOpen) faults.push_back(here + "scroll phase ended without a beginning");
          scrollOpen = false;
        } else if (ph == 2 && !scrollOpen) {
          faults.push_back(here + "scroll phase changed without a beginning");
        }
        auto mom = static_cast<long>(e.field(kMomentumPhase));
        if (mom == 1) {
          if (momentumOpen) faults.push_back(here + "momentum began while running");
          momentumOpen = true;
        } else if (mom == 3 || mom == 4) {
          if (!momentumOpen) faults.push_back(here + "momentum ended without a beginning");
          momentumOpen = false;
        }
        break;
      }
      case 29: {
        long kind = static_cast<long>(e.field(kGestureKind));
        auto ph = static_cast<long>(e.field(kGesturePhase));
        // The scroll gesture's companion events follow the scroll phases checked above.
        if (kind == 6 || ph == 0) break;
        int& open = gestureOpen[kind];
        if (ph == 1 || ph == 128) {
          // Discrete gestures (swipes) may overlap: each beginning needs its own end.
          ++open;
        } else if (ph == 4 || ph == 8) {
          if (open == 0)
            faults.push_back(here + "gesture " + std::to_string(kind) + " ended without a beginning");
          else
            --open;
        } else if (ph == 2 && open == 0) {
          faults.push_back(here + "gesture " + std::to_string(kind) + " changed without a beginning");
        }
        break;
      }
      case 30: {
        auto ph = static_cast<long>(e.field(kGesturePhase));
        if (ph == 1 || ph == 128) {
          // A may-begin followed by its began is one swipe.
          if (swipeOpen && !(ph == 1 && swipeMayBegin)) faults.push_back(here + "dock swipe began while one is open");
          swipeOpen = true;
          swipeMayBegin = ph == 128;
        } else if (ph == 4 || ph == 8) {
          if (!swipeOpen) faults.push_back(here + "dock swipe ended without a beginning");
          swipeOpen = swipeMayBegin = false;
        } else if (ph == 2) {
          if (!swipeOpen) faults.push_back(here + "dock swipe changed without a beginning");
          swipeMayBegin = false;
        }
        break;
      }
      default:
        break;
    }
  }
  for (const auto& [b, t] : buttons) faults.push_back(at(t) + nameOf("button", b) + " left down");
  for (const auto& [k, t] : keys) faults.push_back(at(t) + nameOf("key", k) + " left down");
  if (scrollOpen) faults.push_back("scroll phase left open");
  if (momentumOpen) faults.push_back("momentum left running");
  if (swipeOpen) faults.push_back("dock swipe left open");
  for (const auto& [kind, open] : gestureOpen)
    if (open > 0) faults.push_back("gesture " + std::to_string(kind) + " left open");
  if (modifiers != 0) {
    std::ostringstream o;
    o << at(modifiersAt) << "modifier flags 0x" << std::hex << modifiers << " left set";
    faults.push_back(o.str());
  }
  return faults;
}

}  // namespace nv::test
