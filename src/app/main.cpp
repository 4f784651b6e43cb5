#include <string>
#include <vector>

#include "app/quit_signals.h"
#include "platform/runloop/real_loop.h"
#include "settings/persistence.h"

int main(int argc, char** argv) {
  nv::platform::RealLoop loop;
  nv::platform::setMainLoop(&loop);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  nv::settings::loadSettingsAtLaunch(args);
  nv::app::installQuitSignals([&loop] {
    nv::settings::saveSettingsToDefaults();
    loop.quit();
  });
  loop.run();
  nv::platform::setMainLoop(nullptr);
  return 0;
}
