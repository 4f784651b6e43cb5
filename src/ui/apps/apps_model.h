#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "actions/open_actions.h"
#include "settings/apps.h"
#include "ui/buttons/buttons_model.h"

// The Apps tab without the drawing: the order of the exception rows, a new exception's values,
// adding one from a picked application or a chosen bundle, what an exception row's popovers do
// as they open and close, its removal, and the header actions the popovers add to the other
// tabs' models. Main thread.

namespace nv::ui::apps {

using settings::AnApp;
using settings::AppMap;
using settings::Apps;


// ---- the list ----

// The name a row and the popovers' headers show: the key for an entry without an application
// file (the file URL of "/"), else the application file's name without its extension.
std::string exceptionName(const std::string& key, const AnApp& entry);

// The exceptions' keys in list order: by the shown name in the Unicode default lower case,
// stable over the map's order. The global entry is never listed.
std::vector<std::string> exceptionKeys(const AppMap& apps);

// ---- adding ----

// A new exception: switched on, with the application's url, the global entry's scroll, button,
// key, click-through and pan settings, its own scroll options in force, no locks, no pointer
// modifier, and the pointer override's current resolution.
AnApp newException(const AnApp& global, const coding::Url& url);

// The file URL of an application record or chosen bundle, as the store codes it.
coding::Url urlOf(const std::string& fileUrl);

// Stores a new exception under id unless id is empty or already taken; then the engines and
// the other tabs fall back to the global entry. True when one was added.
bool addException(Apps& apps, const std::string& id, const std::string& fileUrl);

// A picker's pick: the highlighted record, if any, is added (its id is the key).
bool addPickedApp(Apps& apps, const std::optional<actions::Application>& picked);

// A bundle chosen in the open panel.
enum class ManualAdd {
  added,
  ignored,  // not an executable application, no identifier text, or already an exception
  invalid,  // an application that cannot be read as a bundle or names no identifier: alert
};
// What the open panel's choice at path means (nothing is stored).
struct BundleFacts {
  bool application = false;  // a folder named "*.app"
  bool executable = false;   // searchable by the user (a folder's execute bit)
  std::optional<std::string> identifier;  // CFBundleIdentifier of Contents/Info.plist
};
BundleFacts readBundleFacts(const std::filesystem::path& path);
ManualAdd addChosenBundle(Apps& apps, const std::filesystem::path& path);

// The add-manually button: nothing while another dialog of the window is up; else the panel
// (chooseBundle: the bundle chosen, nothing when cancelled), then the alert for an invalid
// bundle.
void addAppManually(Apps& apps, const std::function<std::optional<std::filesystem::path>()>& chooseBundle);

// ---- the row ----

enum class Popover { buttons, scroll, keys };
// A popover opens: the window edits this exception; the button and key popovers start their
// monitor. Closing stops that monitor and leaves the edited entry as it is.
void popoverOpened(Popover p, const std::string& appid);
void popoverClosed(Popover p);

void toggleExceptionEnabled(Apps& apps, const std::string& appid);
// The entry is gone; the engines and the window fall back to the global entry.
void removeException(Apps& apps, const std::string& appid);

// ---- the button popover ----

// The exception's rows beside the global entry's: never the new-binding hint (an exception
// without bindings shows the global ones, grey) and no long-press timing rows.
buttons::BindingsListModel popoverBindings(const AppMap& apps, const std::string& appid, const settings::BtnHilited& h);

// The popover's remove-all: no bindings, no click-through, no pan button, pan momentum and pan
// click-through on; the lock stays.
void resetPopoverBindings(Apps& apps, const std::string& appid);

// ---- the key popover's header ----

// The global entry's key bindings copied into the exception; all of them removed; its lock
// switched (each one published write).
void loadGlobalKeys(Apps& apps, const std::string& appid);
void removeAllKeys(Apps& apps, const std::string& appid);
void toggleKeyLock(Apps& apps, const std::string& appid);
// A keyless row for this exception alone (the global entry's add reaches the others), then
// highlighted so that the next key pressed becomes its trigger.
void addKeylessRow(Apps& apps, const std::string& appid);

}  // namespace nv::ui::apps
