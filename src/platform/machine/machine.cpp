#include "platform/machine/machine.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/defaults/atomic_file.h"
#include "platform/home/home.h"

namespace nv::platform {

namespace {
std::mutex gMutex;
std::unique_ptr<Machine> gMachine;
std::string gMachineHome;
}  // namespace

std::optional<OsVersion> OsVersion::parse(const std::string& t) {
  OsVersion v{0, 0, 0};
  int* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t i = 0, pos = 0;
  while (pos <= t.size() && i < 3) {
    std::size_t end = t.find('.', pos);
    if (end == std::string::npos) end = t.size();
    if (end == pos || end - pos > 4) return std::nullopt;
    int n = 0;
    for (std::size_t k = pos; k < end; ++k) {
      if (t[k] < '0' || t[k] > '9') return std::nullopt;
      n = n * 10 + (t[k] - '0');
    }
    *parts[i++] = n;
    pos = end + 1;
    if (end == t.size()) break;
  }
  if (i < 2 || pos < t.size()) return std::nullopt;
  return v;
}

Machine::Machine() {
  dict_.reset(plist_new_dict());
  auto path = home() / "machine.plist";
  std::string bytes;
  if (!readWholeFile(path, bytes)) return;
  auto parsed = plist::parse(bytes);
  if (parsed.root && plist_get_node_type(parsed.root.get()) == PLIST_DICT)
    dict_ = std::move(parsed.root);
  else
    std::fprintf(stderr, "nimbrevaxon: %s is not a property-list dictionary; using defaults\n", path.c_str());
}

Machine& Machine::current() {
  std::lock_guard lock(gMutex);
  auto h = home().string();
  if (!gMachine || gMachineHome != h) {
    gMachine.reset(new Machine());
    gMachineHome = h;
  }
  return *gMachine;
}

void Machine::reload() {
  std::lock_guard lock(gMutex);
  gMachine.reset(new Machine());
  gMachineHome = home().string();
}

OsVersion Machine::osVersion() const {
  if (auto t = text("OSVersion"))
    if (auto v = OsVersion::parse(*t)) return *v;
  return OsVersion{};
}

void Machine::setOsVersion(const std::string& t) { set("OSVersion", plist_new_string(t.c_str())); }

plist_t Machine::node(const char* key) const { return plist_dict_get_item(dict_.get(), key); }

std::optional<std::string> Machine::text(const char* key) const {
  plist_t n = node(key);
  if (!n || plist_get_node_type(n) != PLIST_STRING) return std::nullopt;
  std::uint64_t len = 0;
  const char* p = plist_get_string_ptr(n, &len);
  return std::string(p, len);
}

std::optional<std::int64_t> Machine::integer(const char* key) const {
  plist_t n = node(key);
  if (!n || plist_get_node_type(n) != PLIST_UINT) return std::nullopt;
  std::uint64_t u = 0;
  plist_get_uint_val(n, &u);
  return static_cast<std::int64_t>(u);
}

std::optional<double> Machine::real(const char* key) const {
  plist_t n = node(key);
  if (!n) return std::nullopt;
  if (plist_get_node_type(n) == PLIST_REAL) {
    double d = 0;
    plist_get_real_val(n, &d);
    return d;
  }
  if (auto i = integer(key)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<bool> Machine::boolean(const char* key) const {
  plist_t n = node(key);
  if (!n || plist_get_node_type(n) != PLIST_BOOLEAN) return std::nullopt;
  std::uint8_t b = 0;
  plist_get_bool_val(n, &b);
  return b != 0;
}

void Machine::set(const char* key, plist_t value) { plist_dict_set_item(dict_.get(), key, value); }

void Machine::remove(const char* key) {
  if (node(key)) plist_dict_remove_item(dict_.get(), key);
}

}  // namespace nv::platform
