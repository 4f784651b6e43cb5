#pragma once

namespace nv::app {

// The program: the application on Qt's event loop, from the accessibility check through
// start-up to the quit path. Returns the exit status.
int runProgram(int argc, char** argv);

// The program started as the windows' icon decoder (kIconDecoderArgument): the module's decoder
// on the standard input and output. Returns the exit status; 1 when the module cannot be opened.
int runIconDecoder();

}  // namespace nv::app
