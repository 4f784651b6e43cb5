#pragma once
#include <cstdint>

// Whether the process is trusted for accessibility, which event taps need. On the simulated
// machine the answer comes from its description:
//   "AccessibilityTrusted"        boolean, the process is trusted; default true
//   "AccessibilityGrantOnPrompt"  boolean, the user grants trust at the permission prompt;
//                                 default false
// The control surface changes these values in memory (Machine::current()).

namespace nv::platform::accessibility {

bool isProcessTrusted();
// The same for a caller that has just read homeGeneration() (a wheel notch's window look-up
// keys on both): the home is not read twice.
bool isProcessTrustedInHome(std::uint64_t homeGeneration);

// With prompt, an untrusted process shows the system's permission prompt (once per call) and
// returns whether the user granted trust there; a trusted one shows nothing. Main thread.
bool isProcessTrustedWithOptions(bool prompt);

namespace control {
void setTrusted(bool trusted);
void setGrantOnPrompt(bool grant);
// Prompts shown since the platform home was set up.
int promptCount();
}  // namespace control

}  // namespace nv::platform::accessibility
