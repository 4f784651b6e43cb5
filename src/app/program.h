#pragma once

namespace nv::app {

// The program: the application on Qt's event loop, from the accessibility check through
// start-up to the quit path. Returns the exit status.
int runProgram(int argc, char** argv);

}  // namespace nv::app
