/*
 * Implements the Apps tab's model: the order and names of exception rows, a new exception built
 * from the global entry, adding one from a picked record or a bundle chosen in the open panel, and
 * the row and popover actions. Every change to the store goes through apps.a.modify, one call per
 * published write. Adding or removing an exception then clears the engines' current application
 * key and the window's edited id, so both fall back to the global entry (key ""). A chosen bundle
 * goes readBundleFacts, then addChosenBundle, and only addAppManually shows an alert.
 */
#include "ui/apps/apps_model.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "actions/shell_state.h"
#include "base/plist_tree.h"
#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "platform/alert/alert.h"
#include "settings/ui_highlights.h"
#include "ui/apps/app_lists.h"
#include "ui/keys/key_map_edits.h"
#include "ui/control_models.h"
#include "ui/localization_helpers.h"
#include "ui/ui_state.h"

namespace nv::ui::apps {


// ---- the list ----

std::string exceptionName(const std::string& key, const AnApp& entry) { return appCellHint(key, entry); }

std::vector<std::string> exceptionKeys(const AppMap& apps) { return sortedExceptionKeys(apps); }

// ---- adding ----

AnApp newException(const AnApp& global, const coding::Url& url) {
  AnApp e;  // a fresh entry holds the pointer override's current resolution
  e.enabled = true;
  e.url = url;
  // Scroll, button, key, click-through and pan settings start as the global entry's, so the new
  // exception first behaves like the global entry in these fields.
  e.scl = global.scl;
  e.btn = global.btn;
  e.key = global.key;
  e.leftCTEn = global.leftCTEn;
  e.rightCTEn = global.rightCTEn;
  e.panInertia = global.panInertia;
  e.panInvert = global.panInvert;
  e.panCT = global.panCT;
  e.panBtn = global.panBtn;
  e.panMod = global.panMod;
  // Its own scroll options are in force from the start; both locks are off and the pointer
  // modifier is 0 with gain 1.0.
  e.sclEn = true;
  e.btnLock = false;
  e.keyLock = false;
  e.cursorMod = 0;
  e.cursorGain = 1.0;
  e.cursorModifiedRes = AnApp::currentCursorModifiedRes();
  return e;
}

// No second component: the stored url carries only the file URL string.
coding::Url urlOf(const std::string& fileUrl) { return {fileUrl, std::nullopt}; }

namespace {
// An empty string selects the global entry in both places, so neither points at an entry that was
// just removed or newly added.
void fallBackToGlobal() {
  actions::curApp().appKey.clear();
  sharedUIApp().id = std::string();
}

std::string fileUrlOfPath(const std::filesystem::path& path) {
  // Percent-encoded where a URL needs it, so the lists' decoder reads the path back.
  std::string out = "file://";
  // Upper-case hex digits; each byte outside ASCII letters, digits and the listed marks becomes
  // %XX, e.g. a space (0x20) gives "%20", and each byte of a multibyte UTF-8 character is encoded
  // on its own.
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : path.string()) {
    const bool plain = std::isalnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  if (out.back() != '/') out.push_back('/');
  return out;
}
}  // namespace

bool addException(Apps& apps, const std::string& id, const std::string& fileUrl) {
  // The empty id is the global entry's key, so it can never become an exception; a taken id keeps
  // its entry unchanged.
  if (id.empty() || apps.a.get().count(id)) return false;
  const AnApp& global = settings::entryOrFresh(apps.a.get(), "");
  AnApp entry = newException(global, urlOf(fileUrl));
  // The count check above guarantees that emplace inserts rather than finding an existing key.
  apps.a.modify([&](AppMap& m) { m.emplace(id, std::move(entry)); });
  fallBackToGlobal();
  return true;
}

bool addPickedApp(Apps& apps, const std::optional<actions::Application>& picked) {
  // Nothing highlighted in the picker adds nothing.
  if (!picked) return false;
  return addException(apps, picked->id, picked->url);
}

BundleFacts readBundleFacts(const std::filesystem::path& path) {
  BundleFacts facts;
  std::error_code ec;
  // A missing path, a plain file or a failed status leave every field false or empty, which
  // addChosenBundle treats as ignored.
  if (!std::filesystem::is_directory(path, ec)) return facts;
  facts.application = path.extension() == ".app";
  // The execute bits, not access(): a privileged process may enter any folder.
  using std::filesystem::perms;
  const auto mode = std::filesystem::status(path, ec).permissions();
  facts.executable = (mode & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
  // A missing or unparsable Info.plist, a root that is not a dictionary, or an identifier that is
  // not a string leave identifier empty.
  std::ifstream in(path / "Contents" / "Info.plist", std::ios::binary);
  if (!in) return facts;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto parsed = nv::plist::parse(bytes);
  if (!parsed.root || plist_get_node_type(parsed.root.get()) != PLIST_DICT) return facts;
  plist_t node = plist_dict_get_item(parsed.root.get(), "CFBundleIdentifier");
  if (!node || plist_get_node_type(node) != PLIST_STRING) return facts;
  char* s = nullptr;
  plist_get_string_val(node, &s);
  if (s) {
    facts.identifier = std::string(s);
    std::free(s);
  }
  return facts;
}

ManualAdd addChosenBundle(Apps& apps, const std::filesystem::path& path) {
  const BundleFacts facts = readBundleFacts(path);
  // Non-applications and non-executables are checked first, so a plain folder never raises the
  // alert; only an executable "*.app" without a readable identifier is invalid.
  if (!facts.application || !facts.executable) return ManualAdd::ignored;
  if (!facts.identifier) return ManualAdd::invalid;
  // An empty identifier or one that is already an exception is ignored without an alert.
  if (facts.identifier->empty() || apps.a.get().count(*facts.identifier)) return ManualAdd::ignored;
  addException(apps, *facts.identifier, fileUrlOfPath(path));
  return ManualAdd::added;
}

void addAppManually(Apps& apps, const std::function<std::optional<std::filesystem::path>()>& chooseBundle) {
  auto& showing = sharedUIState().dialogShowing;
  // dialogShowing counts the window's open dialogs; raising it before chooseBundle keeps a second
  // click from opening another panel while this one is up.
  if (showing.get() != 0) return;
  showing = showing.get() + 1;
  if (const auto chosen = chooseBundle()) {
    if (addChosenBundle(apps, *chosen) == ManualAdd::invalid)
      platform::runModalAlert({"Nimbrevaxon", localized("Message invalid"), {localized("Button ok")}});
  }
  // Lowered only while positive, so the count never goes below zero.
  if (showing.get() > 0) showing = showing.get() - 1;
}

// ---- the row ----

void popoverOpened(Popover p, const std::string& appid) {
  // Every popover kind, scroll included, makes the window edit this exception.
  sharedUIApp().id = appid;
  if (p == Popover::buttons) engine::startButtonMonitor();
  if (p == Popover::keys) engine::startKeyMonitor();
}

void popoverClosed(Popover p) {
  if (p == Popover::buttons) engine::stopButtonMonitor();
  if (p == Popover::keys) engine::stopKeyMonitor();
}

void toggleExceptionEnabled(Apps& apps, const std::string& appid) {
  // An appid not in the map leaves it unchanged.
  apps.a.modify([&](AppMap& m) {
    auto it = m.find(appid);
    if (it != m.end()) it->second.enabled = !it->second.enabled;
  });
}

void removeException(Apps& apps, const std::string& appid) {
  if (appid.empty()) return;  // the global entry is never removed
  apps.a.modify([&](AppMap& m) { m.erase(appid); });
  fallBackToGlobal();
}

// ---- the button popover ----

buttons::BindingsListModel popoverBindings(const AppMap& apps, const std::string& appid, const settings::BtnHilited& h) {
  return buttons::bindingsListModel(apps, appid, h, {.hintWhenEmpty = false, .timingRows = false});
}

void resetPopoverBindings(Apps& apps, const std::string& appid) {
  // One published write per field, as the other header actions make them.
  const auto set = [&](auto field, auto value) {
    apps.a.modify([&](AppMap& m) {
      auto it = m.find(appid);
      if (it != m.end()) it->second.*field = value;
    });
  };
  set(&AnApp::btn, settings::ButtonBindings{});
  set(&AnApp::leftCTEn, false);
  set(&AnApp::rightCTEn, false);
  set(&AnApp::panInertia, true);
  set(&AnApp::panInvert, false);
  set(&AnApp::panCT, true);
  set(&AnApp::panBtn, std::uint64_t{32});
  set(&AnApp::panMod, std::uint64_t{0});
}

// ---- the key popover's header ----

void loadGlobalKeys(Apps& apps, const std::string& appid) {
  apps.a.modify([&](AppMap& m) { keys::loadGlobalKeyBindings(m, appid); });
}

void removeAllKeys(Apps& apps, const std::string& appid) {
  apps.a.modify([&](AppMap& m) { keys::removeAllKeyBindings(m, appid); });
}

void toggleKeyLock(Apps& apps, const std::string& appid) {
  apps.a.modify([&](AppMap& m) { keys::toggleKeyLock(m, appid); });
}

void addKeylessRow(Apps& apps, const std::string& appid) {
  apps.a.modify([&](AppMap& m) {
    auto it = m.find(appid);
    if (it == m.end()) return;
    // Assigning the whole key's list replaces any keyless bindings the entry had with one default
    // binding at index 0.
    it->second.key[keys::kKeylessKey] = {{0, settings::defaultBindAction()}};
  });
  // Highlighting that row at index 0 is what makes the next key pressed its trigger.
  settings::sharedKeyHighlighted().h = settings::KeyHilited{keys::kKeylessKey, 0, true};
}

}  // namespace nv::ui::apps
