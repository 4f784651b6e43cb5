#include <malloc.h>
#include <signal.h>

#include <string_view>

#include "app/gui_layer.h"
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

// Blocks from this size up are mapped on their own and go back to the system when freed. The
// allocator would otherwise raise this bound each time such a block is freed, until the lists
// and buffers of a long settings session (a list of 20,000 applications, a window's pixels) stay
// in the heap, resident, long after they were freed.
constexpr int kOwnMappingFrom = 256 * 1024;

int main(int argc, char** argv) {
  // The program's own child that decodes its windows' icons at the lowest CPU priority.
  if (argc == 2 && std::string_view(argv[1]) == nv::app::kIconDecoderArgument) return nv::app::runIconDecoder();
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  // A full disk or a file-size limit fails the write that meets it (the save, a record) and the
  // program says so, rather than being ended by the signal.
  nv::platform::reportFileSizeLimitAsWriteError();
  // Its standard streams may outlive whoever read them (a copy started by a relaunch inherits
  // them from the copy that quit, and the reader may have gone with it): a write there fails
  // instead of ending the program.
  ::signal(SIGPIPE, SIG_IGN);
  return nv::app::runProgram(argc, argv);
}
