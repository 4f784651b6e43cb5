#pragma once

namespace nv::engine {

// Back to the state at start of every engine component and of the platform services it keeps
// (tests: each case has its own platform home).
void resetEngine();

}  // namespace nv::engine
