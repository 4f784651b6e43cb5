/*
 * The Scroll tab's edits, each routed to the Apps store that sharedApps() returns when it runs.
 * editedEntry and the two curve and duration calls also read the entry id from the shared UI state
 * at call time.
 */
#include "ui/scroll/scroll_model.h"

#include "ui/ui_state.h"

namespace nv::ui::scroll {

const AnApp& editedEntry() { return settings::entryOrFresh(settings::sharedApps().a.get(), sharedUIApp().id.get()); }

void loadGlobalScroll(const std::string& id) { loadGlobalScroll(settings::sharedApps(), id); }
void toggleScrollException(const std::string& id) { toggleScrollException(settings::sharedApps(), id); }
void toggleEntryEnabled(const std::string& id) { toggleEntryEnabled(settings::sharedApps(), id); }

void chooseModifier(ModifierChoice choice, const std::string& id, std::uint64_t mask) {
  choice(settings::sharedApps(), id, mask);
}

// The id is read again here, so the clamp goes to the entry the tab shows now.
void durationEdited() { clampBrakeToDuration(settings::sharedApps(), sharedUIApp().id.get()); }

void rebuildEditedCurve(CurveGraph& graph) { buildScrollCurveGraph(graph, settings::sharedApps(), sharedUIApp().id.get()); }

}  // namespace nv::ui::scroll
