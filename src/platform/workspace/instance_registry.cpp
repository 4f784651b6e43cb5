/*
 * Registers the current process as a binary property list named <pid>.plist in the home's
 * run/instances directory, and lists or looks up the registrations of other copies. readRecord
 * parses a file, and check compares the start time recorded in it with the one the kernel reports
 * now, so that a record whose pid was reused is not taken as live. registeredInstances deletes
 * records found Gone but keeps those whose state is Unknown. The destructor removes the file only
 * when it still describes this process.
 */
#include "platform/workspace/instance_registry.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "base/plist_tree.h"
#include "platform/bundle/bundle.h"
#include "platform/defaults/atomic_file.h"
#include "platform/events/plist_read.h"
#include "platform/home/home.h"

namespace nv::platform::workspace {

namespace {

// A registration is a handful of short strings; anything bigger is not ours.
constexpr std::uintmax_t kMaxRecordBytes = 64 * 1024;

// Every lookup and registration uses this one directory, so copies see each other only when they
// share the same platform home.
std::filesystem::path instancesDir() { return homeSubdir("run/instances"); }

struct Record {
  RunningApplication app;
  std::uint64_t startTime = 0;
};

std::optional<Record> readRecord(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // The size is checked before the file is read, so an oversized or unreadable file is skipped
  // without loading it.
  if (ec || size > kMaxRecordBytes) return std::nullopt;
  std::string bytes;
  if (!readWholeFile(path, bytes)) return std::nullopt;
  auto parsed = plist::parse(bytes);
  plist_t root = parsed.root.get();
  if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  auto pid = plist_read::pid(root, "pid");
  auto start = plist_read::integer(root, "startTime");
  // Pids 0 and 1 are never accepted, and a record without a start time is dropped, because
  // liveness cannot be judged without it.
  if (!pid || *pid <= 1 || !start) return std::nullopt;
  Record r;
  r.app.processIdentifier = *pid;
  r.startTime = static_cast<std::uint64_t>(*start);
  r.app.bundleIdentifier = plist_read::text(root, "bundleIdentifier");
  if (auto p = plist_read::text(root, "bundlePath")) r.app.bundlePath = *p;
  r.app.localizedName = plist_read::text(root, "localizedName");
  if (auto p = plist_read::text(root, "executablePath")) r.app.executablePath = *p;
  return r;
}

// The pid a file name stands for ("<pid>.plist"), if it is one.
std::optional<std::int32_t> pidOfName(const std::filesystem::path& p) {
  if (p.extension() != ".plist") return std::nullopt;
  auto stem = p.stem().string();
  // Ten digits at most keeps v within the 64-bit range during the loop, since 9999999999 fits
  // easily.
  if (stem.empty() || stem.size() > 10) return std::nullopt;
  std::int64_t v = 0;
  for (char c : stem) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  // For example, "4294967296.plist" exceeds INT32_MAX and "1.plist" is at most 1, so both are
  // rejected.
  if (v <= 1 || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

enum class Liveness { Live, Gone, Unknown };

// Whether the registered process still runs as the process that registered.
Liveness check(const Record& r) {
  auto start = processStartTime(r.app.processIdentifier);
  if (!start) {
    std::error_code ec;
    bool exists = std::filesystem::exists("/proc/" + std::to_string(r.app.processIdentifier), ec);
    // Without a readable start time, only a /proc entry confirmed absent means Gone; an existing
    // entry or a failed check gives Unknown, so the record is kept.
    return ec ? Liveness::Unknown : (exists ? Liveness::Unknown : Liveness::Gone);
  }
  // A pid reused by another process reports a different start time, so its record counts as Gone.
  return *start == r.startTime ? Liveness::Live : Liveness::Gone;
}

}  // namespace

std::optional<std::uint64_t> processStartTime(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  // The command name (field 2) may hold spaces and parentheses: fields resume after the last ')'.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string token;
  // Field 3 is the state; the start time is field 22.
  for (int field = 3; field <= 22; ++field) {
    if (!(rest >> token)) return std::nullopt;
  }
  try {
    std::size_t used = 0;
    auto v = std::stoull(token, &used);
    // Partly numeric text such as "123x" is rejected rather than being read as 123.
    if (used != token.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

InstanceRegistration::InstanceRegistration() {
  auto pid = static_cast<std::int32_t>(::getpid());
  auto start = processStartTime(pid);
  // Without a start time no file is written and path_ stays empty, so registered() is false and
  // the destructor does nothing.
  if (!start) {
    error_ = "the process's start time cannot be read";
    return;
  }
  plist::Node dict(plist_new_dict());
  plist_dict_set_item(dict.get(), "pid", plist_new_uint(static_cast<std::uint64_t>(pid)));
  plist_dict_set_item(dict.get(), "startTime", plist_new_uint(*start));
  plist_dict_set_item(dict.get(), "bundleIdentifier", plist_new_string(bundle::identifier().c_str()));
  plist_dict_set_item(dict.get(), "bundlePath", plist_new_string(bundle::bundlePath().c_str()));
  plist_dict_set_item(dict.get(), "localizedName", plist_new_string(bundle::name().c_str()));
  plist_dict_set_item(dict.get(), "executablePath", plist_new_string(bundle::executablePath().c_str()));
  auto path = instancesDir() / (std::to_string(pid) + ".plist");
  // Written before the taps go live; a record of a running process needs no sync to disk.
  if (writeFileAtomically(path, plist::toBinary(dict.get()), &error_, Durability::AtomicOnly)) path_ = path;
}

InstanceRegistration::~InstanceRegistration() {
  if (path_.empty()) return;
  // Only our own record: a later process with our pid may have registered in the meantime.
  auto r = readRecord(path_);
  // The record must name this pid and the start time it holds now; a file rewritten by a later
  // process with the same pid has a different start time and is left in place.
  if (r && r->app.processIdentifier == static_cast<std::int32_t>(::getpid()) &&
      processStartTime(r->app.processIdentifier) == r->startTime) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

std::vector<RunningApplication> registeredInstances() {
  std::vector<std::pair<std::int32_t, RunningApplication>> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(instancesDir(), ec)) {
    auto pid = pidOfName(entry.path());
    if (!pid) continue;
    auto r = readRecord(entry.path());
    // A file whose name and contents give different pids is skipped but not deleted.
    if (!r || r->app.processIdentifier != *pid) continue;
    switch (check(*r)) {
      case Liveness::Live:
        found.emplace_back(*pid, r->app);
        break;
      case Liveness::Gone: {
        std::error_code rm;
        std::filesystem::remove(entry.path(), rm);
        break;
      }
      case Liveness::Unknown:
        break;
    }
  }
  // Sorted by pid, since the directory iterator gives no defined order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RunningApplication> out;
  for (auto& [pid, app] : found) out.push_back(std::move(app));
  return out;
}

std::optional<std::uint64_t> registeredStartTime(std::int32_t pid) {
  if (pid <= 1) return std::nullopt;
  auto r = readRecord(instancesDir() / (std::to_string(pid) + ".plist"));
  // The same checks as liveRegisteredInstance, but nothing is deleted here even when the record is
  // Gone.
  if (!r || r->app.processIdentifier != pid || check(*r) != Liveness::Live) return std::nullopt;
  return r->startTime;
}

bool startedAfter(std::uint64_t startTime, std::int32_t pid, std::uint64_t otherStart, std::int32_t otherPid) {
  // Pairs compare start time first and pid second: (100, 50) started after (100, 40), and (99,
  // 900) did not start after (100, 1).
  return std::pair(startTime, pid) > std::pair(otherStart, otherPid);
}

std::optional<RunningApplication> liveRegisteredInstance(std::int32_t pid) {
  if (pid <= 1) return std::nullopt;
  auto r = readRecord(instancesDir() / (std::to_string(pid) + ".plist"));
  if (!r || r->app.processIdentifier != pid || check(*r) != Liveness::Live) return std::nullopt;
  return r->app;
}

}  // namespace nv::platform::workspace
