#include "app/program.h"
#include "app/quit_signals.h"
#include "platform/defaults/atomic_file.h"

namespace {

// The dynamic loader calls the executable's pre-initialisers before any library's constructor
// (Qt's among them, which take a while): from here on a quit signal waits, blocked, for the quit
// path instead of ending the program by its default action.
void blockQuitSignalsFirst(int, char**, char**) { nv::app::blockQuitSignals(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*gBlockQuitSignalsFirst)(int, char**, char**) = blockQuitSignalsFirst;

}  // namespace

int main(int argc, char** argv) {
  // A full disk or a file-size limit fails the write that meets it (the save, a record) and the
  // program says so, rather than being ended by the signal.
  nv::platform::reportFileSizeLimitAsWriteError();
  return nv::app::runProgram(argc, argv);
}
