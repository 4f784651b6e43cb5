/*
 * Loads the Shortcuts names on the global queue and publishes them on the main loop. A flag shared
 * on the main thread lets only the first of the names or the time-out settle a load.
 */
#include "ui/shortcut_names_loader.h"

#include <memory>
#include <string>
#include <vector>

#include "actions/shortcut_list.h"
#include "platform/process/child_process.h"
#include "platform/runloop/main_loop.h"

namespace nv::ui {

void reloadShortcutNamesAsync(double timeout) {
  // Main-thread state of one load: whichever comes first, the names or the time-out, settles it.
  auto settled = std::make_shared<bool>(false);
  // If this fires first, names that arrive later are dropped and the previous list stays.
  platform::mainLoop().postAfter(timeout, [settled] { *settled = true; });
  platform::globalQueue().async([settled] {
    // Without the tool, the load settles at once with no names set.
    if (!platform::process::isExecutableFile("/usr/bin/shortcuts")) {
      platform::mainLoop().post([settled] { *settled = true; });
      return;
    }
    auto names = actions::loadShortcutNames();
    platform::mainLoop().post([settled, names = std::move(names)]() mutable {
      if (*settled) return;
      *settled = true;
      actions::ShortcutList::shared().setNames(std::move(names));
    });
  });
}

}  // namespace nv::ui
