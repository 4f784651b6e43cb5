#include "actions/open_actions.h"

#include <algorithm>
#include <mutex>

#include "actions/command_text.h"
#include "actions/open_target.h"
#include "actions/system_actions.h"
#include "base/text_case.h"
#include "platform/launchservices/launch_services.h"
#include "platform/runloop/main_loop.h"

namespace nv::actions {

namespace ls = platform::launchservices;

namespace {
struct AppListState {
  std::mutex mutex;
  LaunchListSnapshot apps = std::make_shared<const LaunchList>();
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

void sortApplicationsByName(std::vector<Application>& list) {
  // The keys and an order of indices are sorted, not the records: for twenty thousand
  // applications that is a fraction of the memory the records would take twice over. UTF-8's
  // byte order is its scalar values' order.
  std::vector<std::string> keys;
  keys.reserve(list.size());
  for (const auto& a : list) keys.push_back(text::lowercased(a.name));
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return keys[x] < keys[y]; });
  keys = {};
  // The records moved into their places in place, a cycle of the order at a time.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Application held = std::move(list[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      list[at] = std::move(list[from]);
      order[at] = at;
      at = from;
    }
    list[at] = std::move(held);
    order[at] = at;
  }
}

LaunchList::LaunchList(Sorted base, std::vector<Application> others) : base_(std::move(base)) {
  sortApplicationsByName(others);
  const std::size_t n = base_ ? base_->size() : 0;
  others_.reserve(others.size());
  // Each goes after the base entries that sort before it or equal to it: a few names looked up
  // in the sorted base, not the whole base lower-cased.
  for (auto& app : others) {
    const std::string key = text::lowercased(app.name);
    std::size_t lo = others_.empty() ? 0 : others_.back().first, hi = n;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (text::lowercased((*base_)[mid].name) <= key) lo = mid + 1;
      else hi = mid;
    }
    others_.emplace_back(lo, std::move(app));
  }
}

const Application* LaunchList::findNamed(const std::string& name) const {
  if (base_)
    for (const auto& a : *base_)
      if (a.name == name) return &a;
  for (const auto& [_, a] : others_)
    if (a.name == name) return &a;
  return nullptr;
}

LaunchListSnapshot appList() {
  auto& s = appListState();
  std::lock_guard lock(s.mutex);
  return s.apps;
}

void setLaunchList(LaunchListSnapshot list) {
  if (!list) list = std::make_shared<const LaunchList>();
  auto& s = appListState();
  LaunchListSnapshot old;
  {
    std::lock_guard lock(s.mutex);
    old = std::exchange(s.apps, std::move(list));
  }
  // Freeing thousands of records takes milliseconds: on the main loop a long list is freed
  // beside it, at the main thread's priority, as it holds the lock of the heap it came from.
  if (old && old->size() >= 1000 && platform::mainLoop().isMainThread())
    platform::memoryReturnQueue().async([old = std::move(old)] {});
}

void setAppList(std::vector<Application> apps) {
  setLaunchList(std::make_shared<const LaunchList>(nullptr, std::move(apps)));
}

void launchApplicationNamed(const std::string& name) {
  const auto apps = appList();
  if (const Application* app = apps->findNamed(name)) ls::openApplicationAtURL(app->url);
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
