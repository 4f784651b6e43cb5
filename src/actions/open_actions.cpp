#include "actions/open_actions.h"

#include <algorithm>
#include <mutex>

#include "actions/command_text.h"
#include "actions/open_target.h"
#include "actions/system_actions.h"
#include "platform/launchservices/launch_services.h"

namespace nv::actions {

namespace ls = platform::launchservices;

namespace {
struct AppListState {
  std::mutex mutex;
  std::vector<Application> apps;
};
AppListState& appListState() {
  static auto* s = new AppListState();
  return *s;
}

// What follows the program's word: after the closing quote of a quoted word (nothing without
// one), else from the blank after the word on.
std::string argumentText(const std::string& t, const CommandWord& w) {
  if (!t.empty() && t[0] == '"') {
    auto close = t.find('"', 1);
    return close == std::string::npos ? std::string() : t.substr(close + 1);
  }
  return t.size() > w.word.size() ? t.substr(w.word.size()) : std::string();
}
}  // namespace

std::vector<Application> appList() {
  auto& s = appListState();
  std::lock_guard lock(s.mutex);
  return s.apps;
}

void setAppList(std::vector<Application> apps) {
  auto& s = appListState();
  std::lock_guard lock(s.mutex);
  s.apps = std::move(apps);
}

void launchApplicationNamed(const std::string& name) {
  auto apps = appList();
  auto it = std::find_if(apps.begin(), apps.end(), [&](const Application& a) { return a.name == name; });
  if (it != apps.end()) ls::openApplicationAtURL(it->url);
}

void performOpenTarget(const std::string& text) {
  // The text as the classification saw it: blanks and line breaks around it are not part of it.
  const std::string t = trimmedCommandText(text);
  if (t.empty()) return;
  const CommandWord word = firstCommandWord(t);
  const std::string path = expandTilde(word.word);
  switch (resolveOpenTarget(t)) {
    case OpenTargetKind::none:
      return;
    case OpenTargetKind::open: {
      auto url = !path.empty() && path[0] == '/' ? ls::fileURL(path) : std::optional<std::string>(t);
      if (url) ls::openURL(*url);
      return;
    }
    case OpenTargetKind::run:
      if (!word.hasArguments) {
        if (!launchProcess(path, {})) {
          if (auto url = ls::fileURL(path)) ls::openURL(*url);
        }
        return;
      }
      // "$0" is the path, handed over as the shell's own parameter.
      launchProcess("/bin/sh", {"-c", "\"$0\"" + argumentText(t, word), path});
      return;
    case OpenTargetKind::appleScript:
      launchProcess("/usr/bin/osascript", {path});
      return;
    case OpenTargetKind::shortcut:
      launchProcess("/usr/bin/shortcuts", {"run", t});
      return;
  }
}

}  // namespace nv::actions
