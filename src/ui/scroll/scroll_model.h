#pragma once
#include <cstdint>
#include <string>

#include "settings/apps.h"
#include "ui/scroll/scroll_curve.h"
#include "ui/scroll/scroll_rows.h"

// The Scroll tab on the shared stores: the entry the tab edits and every write the tab makes,
// each fetching the Apps store in place at the time it runs, so that a row or button made
// before the loader or the importer replaced the store edits the store in place. No Qt.

namespace nv::ui::scroll {

// The entry UIApp.id names in the store in place, or a fresh one when there is none.
const AnApp& editedEntry();

// A row's binding (one of scroll_rows' makers) on the entry under id of the store in place at
// each read and write.
template <class T, class... Extra>
Binding<T> sharedBinding(Binding<T> (*make)(Apps&, const std::string&, Extra...), std::string id, Extra... extra) {
  return {[=] { return make(settings::sharedApps(), id, extra...).get(); },
          [=](T v) { make(settings::sharedApps(), id, extra...).set(std::move(v)); }};
}

// The header's buttons and chip on the entry under id.
void loadGlobalScroll(const std::string& id);
void toggleScrollException(const std::string& id);
void toggleEntryEnabled(const std::string& id);

// A modifier chooser's choice for the entry under id (one of scroll_rows' handlers, which takes
// the mask from the other choosers).
using ModifierChoice = void (*)(Apps&, const std::string&, std::uint64_t);
void chooseModifier(ModifierChoice choice, const std::string& id, std::uint64_t mask);

// After an edit of the edited entry's duration: its brake point pulled into the duration.
void durationEdited();

// The chart's curve of the edited entry (the rebuild stores the frame count).
void rebuildEditedCurve(CurveGraph& graph);

}  // namespace nv::ui::scroll
