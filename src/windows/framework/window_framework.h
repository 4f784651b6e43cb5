#pragma once
// The settings window framework: include this header to build a tab.
//
// How a tab uses it
// - Register the view and the monitor once, in app/settings_window.cpp (installSettingsWindow):
//     ui::setTabView(ui::kButtonsTab, [] { return new ButtonsView; });
//     ui::setTabMonitor(ui::kButtonsTab, start, stop);   // started while the view is on screen,
//                                                       // stopped on a tab switch, panel close, or destruction
//   The host puts the view in a scroller with the backdrop behind it; the view, the backdrop and
//   the panel follow the view's layout as rows appear and disappear, up to the height - 105 of the
//   screen the panel opens on (no limit while it is unknown), and scroll beyond without a scroll
//   bar. Give the view a QVBoxLayout and let rows take their size hints; do not fill its
//   background (the host turns that off: a filled page is scrolled by copying its pixels).
// - Appearance: decided once for every window (appearance.h). Do not set palettes or fonts on
//   widgets; draw with uiColor(ColorRole::..., this) and uiFont(size, weight). Sizes are points
//   drawn as pixels (kBodyTextSize = 13). Named colours: accentText, highlight, hover (accent
//   toward primary), override, globalDiff (yellow toward primary), plus the ten shared ones.
// - Rows (controls.h, sliders.h) all are RowControls:
//     auto* row = new ToggleCombo(appEntryBinding(&settings::AnApp::panCT), localized("..."),
//                                 helpText("Help pan momentum"), onChange);
//     row->followAppEntry();              // refresh on any change of the Apps store or UIApp.id
//     row->follow(&settings::sharedOptionsPointer, &settings::Options::hideIcon);  // a store field
//     row->follow(sharedUIState().cpuType);                     // a long-lived published value
//     row->setRowEnabled(false); row->setDimmed(true); row->setColor(ColorRole::override);
//   appEntryBinding reads and writes the field of the entry UIApp.id names at call time;
//   globalEntryValue reads the global entry's. Observers go with the row and move to the new
//   store when the loader or importer replaces one. ToggleEnCombo is the row with disEn;
//   BatteryIcon shows a battery word. For a view of your own, keep a Subscriptions member: it is
//   the one way a view follows the stores (subs_.watch(&settings::sharedAppsPointer,
//   &settings::Apps::a, fn) moves to a replaced store and runs fn once; onStoresReplaced(fn) tells
//   a view that must tell an imported store from an edit). Views write no store themselves: the
//   tab's model (src/ui/<tab>/<tab>_model.*) holds every write, bindings included.
// - Lists of rows: rebuildRows(layout, [&](QBoxLayout* l) { ... add rows ... }) empties the layout
//   (the old rows hide at once and are deleted after the current event) and fills it again.
// - Help: helpText("Help ...") by localisation key; every key a built view uses must be in every
//   shipped language (tests/ui/localization_coverage_test.cpp checks the keys you list there).
// - Whole-program checks under Xvfb with real X input: tests/support/xvfb_driver.h.

#include "ui/localization_helpers.h"
#include "ui/ui_state.h"
#include "windows/framework/appearance.h"
#include "windows/framework/controls.h"
#include "windows/framework/sliders.h"
#include "windows/framework/store_binding.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_host.h"
