/*
 * Applies the tight status item spacing when the extra switch "tightenIcon" is on, reading it from
 * the shared settings or taking it from the caller.
 */
#include "app/status_item_spacing.h"

#include "settings/options.h"
#include "ui/status_item_spacing_prefs.h"

namespace nv::app {

void applyStatusItemSpacing() { applyStatusItemSpacing(settings::sharedEEOpt().isOn("tightenIcon")); }

void applyStatusItemSpacing(bool tightenIcon) {
  if (!tightenIcon) return;
  ui::setStatusItemSpacing(kTightStatusItemSpacing, kTightStatusItemSelectionPadding);
}

}  // namespace nv::app
