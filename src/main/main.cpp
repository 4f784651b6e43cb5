#include "app/program.h"
#include "platform/defaults/atomic_file.h"

int main(int argc, char** argv) {
  // A full disk or a file-size limit fails the write that meets it (the save, a record) and the
  // program says so, rather than being ended by the signal.
  nv::platform::reportFileSizeLimitAsWriteError();
  return nv::app::runProgram(argc, argv);
}
