#include "platform/defaults/user_defaults.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/bundle/bundle.h"
#include "base/plist_tree.h"
#include "platform/defaults/atomic_file.h"
#include "platform/home/home.h"
#include "platform/runloop/main_loop.h"

namespace nv::platform {

namespace {
// Never destroyed: shared instances finish their writes in their destructors at exit.
std::mutex& hooksMutex() {
  static auto* m = new std::mutex;
  return *m;
}
DefaultsWriteHooksForTesting& hooks() {
  static auto* h = new DefaultsWriteHooksForTesting;
  return *h;
}

std::mutex gSharedMutex;
std::map<std::string, std::unique_ptr<UserDefaults>> gShared;

UserDefaults& sharedFor(const std::string& domain) {
  std::lock_guard lock(gSharedMutex);
  std::string k = (home() / domain).string();
  auto& slot = gShared[k];
  if (!slot) slot = std::make_unique<UserDefaults>(domain);
  return *slot;
}

std::string timestamp() {
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}
}  // namespace

void setDefaultsWriteHooksForTesting(DefaultsWriteHooksForTesting h) {
  std::lock_guard lock(hooksMutex());
  hooks() = std::move(h);
}

// The one writer of a domain's file. The bytes it writes are copies made by the thread that owns
// the dictionary; this state is all that thread and the writer share, under the mutex. A write
// in flight holds `writing`, so writes never overlap and land in the order they were claimed.
struct UserDefaults::Writer {
  struct Save {
    std::uint64_t changes = 0;  // the change count the bytes hold
    std::vector<std::uint8_t> bytes;
  };

  explicit Writer(std::filesystem::path p) : path(std::move(p)) {}

  const std::filesystem::path path;
  std::mutex mutex;
  std::condition_variable idle;
  std::optional<Save> pending;  // handed over, not yet taken by a write
  bool queued = false;          // a job that takes pending is on the global queue
  bool writing = false;
  std::uint64_t inFlight = 0;  // change count of the write in flight
  std::uint64_t written = 0;   // change count of the newest bytes in the file

  // Waits until no write is in flight, then holds the file for the caller.
  void claim(std::unique_lock<std::mutex>& lock, std::uint64_t changes) {
    while (writing) {
      std::function<void()> waiting;
      {
        std::lock_guard h(hooksMutex());
        waiting = hooks().waiting;
      }
      if (waiting) waiting();
      idle.wait(lock);
    }
    writing = true;
    inFlight = changes;
  }

  // Writes with the mutex released; then lets the next writer in.
  bool writeClaimed(std::unique_lock<std::mutex>& lock, const Save& save) {
    lock.unlock();
    std::function<bool(const std::filesystem::path&, std::span<const std::uint8_t>, std::string*)> write;
    {
      std::lock_guard h(hooksMutex());
      write = hooks().write;
    }
    std::string error;
    bool ok = write ? write(path, save.bytes, &error) : writeFileAtomically(path, save.bytes, &error);
    if (!ok) std::fprintf(stderr, "nimbrevaxon: cannot save preferences %s: %s\n", path.c_str(), error.c_str());
    lock.lock();
    if (ok && save.changes > written) written = save.changes;
    writing = false;
    inFlight = 0;
    idle.notify_all();
    return ok;
  }

  // A save on the calling thread: what waits in pending is older, so it goes.
  bool writeNow(Save save) {
    std::unique_lock lock(mutex);
    pending.reset();
    claim(lock, save.changes);
    if (written >= save.changes) {
      // The write that was in flight already stored these changes.
      writing = false;
      inFlight = 0;
      idle.notify_all();
      return true;
    }
    return writeClaimed(lock, save);
  }

  void finish() {
    std::unique_lock lock(mutex);
    std::optional<Save> save = std::move(pending);
    pending.reset();
    claim(lock, save ? save->changes : 0);
    if (save && save->changes > written) {
      writeClaimed(lock, *save);
    } else {
      writing = false;
      inFlight = 0;
      idle.notify_all();
    }
  }

  // The global queue's job: writes the newest pending bytes until none are left.
  static void drain(Writer& w) {
    std::unique_lock lock(w.mutex);
    for (;;) {
      while (w.writing) w.idle.wait(lock);
      if (!w.pending) {
        w.queued = false;
        return;
      }
      Save save = std::move(*w.pending);
      w.pending.reset();
      w.writing = true;
      w.inFlight = save.changes;
      w.writeClaimed(lock, save);
    }
  }

  void hand(Save save) {
    std::unique_lock lock(mutex);
    if (writing && inFlight == save.changes) return;  // these very changes are being written
    if (!pending || pending->changes != save.changes) pending = std::move(save);
    // Pending bytes whose job was dropped get a job now.
    if (queued) return;
    queued = true;
    lock.unlock();
    // A job that a queue drops unrun (a test's queue going away) must not leave the next
    // background save waiting for it.
    struct Ticket {
      std::shared_ptr<Writer> writer;
      std::atomic<bool> ran{false};
      ~Ticket() {
        if (ran) return;
        std::lock_guard l(writer->mutex);
        writer->queued = false;
      }
    };
    auto ticket = std::make_shared<Ticket>();
    ticket->writer = self.lock();
    globalQueue().async([ticket = std::move(ticket)] {
      ticket->ran = true;
      drain(*ticket->writer);
    });
  }

  std::weak_ptr<Writer> self;
};

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {
  path_ = home() / "Preferences" / (domain_ + ".plist");
  writer_ = std::make_shared<Writer>(path_);
  writer_->self = writer_;
  load();
}

UserDefaults::~UserDefaults() { writer_->finish(); }

UserDefaults& UserDefaults::standard() { return sharedFor(bundle::identifier()); }
UserDefaults& UserDefaults::global() { return sharedFor(".GlobalPreferences"); }

void UserDefaults::resetShared() {
  std::lock_guard lock(gSharedMutex);
  gShared.clear();
}

void UserDefaults::finishAllBackgroundWrites() {
  std::lock_guard lock(gSharedMutex);
  // Only the writers: another thread may be using an instance (the global domain is written
  // from a background queue at start), and the writer is what is safe to share.
  for (auto& [key, d] : gShared)
    if (d) d->writer_->finish();
}

void UserDefaults::finishBackgroundWrites() {
  writer_->finish();
  collectWrites();
}

bool UserDefaults::dirty() const {
  std::lock_guard lock(writer_->mutex);
  return changes_ != writer_->written;
}

void UserDefaults::collectWrites() {
  std::uint64_t written = 0;
  {
    std::lock_guard lock(writer_->mutex);
    written = writer_->written;
  }
  if (written == collected_) return;
  collected_ = written;
  // The file no longer holds what was loaded.
  loadedBytes_.clear();
  loadedBytes_.shrink_to_fit();
}

void UserDefaults::reload() {
  collectWrites();
  if (dirty()) return;
  movedAside_.reset();
  keptCopy_.reset();
  load();
}

void UserDefaults::load() {
  dict_.reset(plist_new_dict());
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return;
  std::string bytes;
  bool ok = readWholeFile(path_, bytes);
  if (ok) {
    auto parsed = plist::parse(bytes);
    if (parsed.root && plist_get_node_type(parsed.root.get()) == PLIST_DICT) {
      dict_ = std::move(parsed.root);
      loadedBytes_ = std::move(bytes);
      return;
    }
  }
  // Keep what we could not read for the user; never write over it.
  auto aside = path_;
  aside += ".damaged-" + timestamp();
  std::filesystem::rename(path_, aside, ec);
  if (!ec) movedAside_ = aside;
  std::fprintf(stderr, "nimbrevaxon: preferences %s could not be read; %s\n", path_.c_str(),
               ec ? "left in place" : ("kept as " + aside.string()).c_str());
}

std::optional<std::filesystem::path> UserDefaults::keepLoadedCopy(const std::string& why) {
  collectWrites();
  if (keptCopy_ || loadedBytes_.empty()) return keptCopy_;
  auto copy = path_;
  copy += ".refused-" + timestamp();
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(copy, ec); ++n) {
    copy = path_;
    copy += ".refused-" + timestamp() + "-" + std::to_string(n);
  }
  std::string error;
  auto data = std::span(reinterpret_cast<const std::uint8_t*>(loadedBytes_.data()), loadedBytes_.size());
  if (!writeFileAtomically(copy, data, &error)) {
    std::fprintf(stderr, "nimbrevaxon: preferences %s: %s; could not keep a copy: %s\n", path_.c_str(), why.c_str(),
                 error.c_str());
    return std::nullopt;
  }
  keptCopy_ = copy;
  loadedBytes_.clear();
  loadedBytes_.shrink_to_fit();
  std::fprintf(stderr, "nimbrevaxon: preferences %s: %s; the stored data is kept as %s\n", path_.c_str(), why.c_str(),
               copy.c_str());
  return keptCopy_;
}

DefaultsValue UserDefaults::value(const std::string& key) const {
  DefaultsValue v;
  plist_t n = plist_dict_get_item(dict_.get(), key.c_str());
  if (!n) return v;
  switch (plist_get_node_type(n)) {
    case PLIST_STRING: {
      v.kind = DefaultsValue::Kind::Text;
      std::uint64_t len = 0;
      const char* p = plist_get_string_ptr(n, &len);
      v.text.assign(p, len);
      break;
    }
    case PLIST_DATA: {
      v.kind = DefaultsValue::Kind::Data;
      std::uint64_t len = 0;
      const char* p = plist_get_data_ptr(n, &len);
      v.data.assign(p, p + len);
      break;
    }
    default: v.kind = DefaultsValue::Kind::Other;
  }
  return v;
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
  plist_t n = plist_dict_get_item(dict_.get(), key.c_str());
  if (!n || plist_get_node_type(n) != PLIST_UINT) return std::nullopt;
  std::uint64_t u = 0;
  plist_get_uint_val(n, &u);
  return static_cast<std::int64_t>(u);
}

void UserDefaults::setText(const std::string& key, const std::string& text) {
  plist_dict_set_item(dict_.get(), key.c_str(), plist_new_string(text.c_str()));
  changed();
}

void UserDefaults::setData(const std::string& key, std::vector<std::uint8_t> data) {
  plist_dict_set_item(dict_.get(), key.c_str(),
                      plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
  changed();
}

void UserDefaults::setInteger(const std::string& key, std::int64_t v) {
  plist_dict_set_item(dict_.get(), key.c_str(), plist_new_uint(static_cast<std::uint64_t>(v)));
  changed();
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
  plist_t n = plist_dict_get_item(dict_.get(), key.c_str());
  if (!n || plist_get_node_type(n) != PLIST_ARRAY) return std::nullopt;
  std::vector<std::string> out;
  bool allTexts = plist::forEachElement(n, [&](plist_t item) {
    if (plist_get_node_type(item) != PLIST_STRING) return false;
    std::uint64_t len = 0;
    const char* p = plist_get_string_ptr(item, &len);
    out.emplace_back(p, len);
    return true;
  });
  if (!allTexts) return std::nullopt;
  return out;
}

void UserDefaults::setStringArray(const std::string& key, const std::vector<std::string>& texts) {
  plist_t array = plist_new_array();
  for (const auto& t : texts) plist_array_append_item(array, plist_new_string(t.c_str()));
  plist_dict_set_item(dict_.get(), key.c_str(), array);
  changed();
}

void UserDefaults::remove(const std::string& key) {
  if (plist_dict_get_item(dict_.get(), key.c_str())) {
    plist_dict_remove_item(dict_.get(), key.c_str());
    changed();
  }
}

bool UserDefaults::synchronize() {
  collectWrites();
  if (!dirty()) return true;
  bool ok = writer_->writeNow({changes_, plist::toBinary(dict_.get())});
  collectWrites();
  return ok;
}

void UserDefaults::synchronizeInBackground() {
  collectWrites();
  if (!dirty()) return;
  writer_->hand({changes_, plist::toBinary(dict_.get())});
}

}  // namespace nv::platform
