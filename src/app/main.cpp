#include <cstdio>

#include "app/quit_signals.h"
#include "platform/runloop/real_loop.h"

int main(int /*argc*/, char** /*argv*/) {
  nv::platform::RealLoop loop;
  nv::platform::setMainLoop(&loop);
  nv::app::installQuitSignals([&loop] { loop.quit(); });
  loop.run();
  nv::platform::setMainLoop(nullptr);
  return 0;
}
