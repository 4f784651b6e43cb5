#include "platform/defaults/user_defaults.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "base/binary_view.h"
#include "base/plist_tree.h"
#include "platform/bundle/bundle.h"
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
// A copy of one hook, so that it runs without the hooks' lock.
template <class Hook>
Hook hook(Hook DefaultsWriteHooksForTesting::*which) {
  std::lock_guard lock(hooksMutex());
  return hooks().*which;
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

using InPlace = std::map<std::string, std::span<const std::uint8_t>, std::less<>>;

// The data values of the top dictionary of a binary file that nothing else refers to, found by a
// view of the scanned bytes: where each one's length is written, and its content. None when
// anything is not as our writer makes it.
struct InPlaceValue {
  std::string key;
  std::uint64_t lengthAt = 0, lengthBytes = 0;  // the marker's low nibble, or the length integer
  std::span<const std::uint8_t> content;
};
std::vector<InPlaceValue> findInPlaceValues(std::span<const std::uint8_t> bytes) {
  std::vector<InPlaceValue> found;
  try {
    plist::BinaryView view(bytes);
    auto top = view.top();
    if (top.kind != plist::BinaryView::Dict) return {};
    std::map<std::uint64_t, std::size_t> byIndex;
    std::map<std::string, int, std::less<>> keys;
    for (std::uint64_t i = 0; i < top.count; ++i) {
      std::string key;
      view.text(view.child(top, i), key);
      ++keys[key];
      auto v = view.child(top, top.count + i);
      if (v.kind != plist::BinaryView::Data) continue;
      InPlaceValue iv;
      iv.key = std::move(key);
      iv.lengthAt = v.off;
      if (v.low == 0xF) {
        iv.lengthAt = v.off + 2;
        iv.lengthBytes = 1u << (bytes[v.off + 1] & 0xF);
      }
      iv.content = bytes.subspan(v.pos, v.count);
      if (byIndex.contains(v.index)) return {};
      byIndex[v.index] = found.size();
      found.push_back(std::move(iv));
    }
    // A key given twice, or a data object that anything else refers to too, stays with libplist.
    std::vector<int> refs(found.size(), 0);
    for (std::uint64_t o = 0; o < view.objectCount(); ++o) {
      auto obj = view.object(o);
      if (obj.kind == 0xC) return {};
      if (obj.kind != plist::BinaryView::Array && obj.kind != plist::BinaryView::Dict) continue;
      std::uint64_t n = obj.kind == plist::BinaryView::Dict ? obj.count * 2 : obj.count;
      for (std::uint64_t r = 0; r < n; ++r)
        if (auto it = byIndex.find(view.child(obj, r).index); it != byIndex.end()) ++refs[it->second];
    }
    std::vector<InPlaceValue> kept;
    for (std::size_t i = 0; i < found.size(); ++i)
      if (refs[i] == 1 && keys[found[i].key] == 1) kept.push_back(std::move(found[i]));
    return kept;
  } catch (const plist::NotFast&) {
    return {};
  }
}

// Parses the preferences with libplist, leaving the data values of the top dictionary (the
// stores, megabytes each) where they lie in bytes: libplist copies every data value into its
// tree, and its readers copied it again. Their lengths read as zero while libplist reads, and are
// put back afterwards; the tree holds an empty value in their place.
plist::ParseResult parseLeavingDataInPlace(std::vector<std::uint8_t>& bytes, InPlace& inPlace) {
  inPlace.clear();
  std::span<const std::uint8_t> all(bytes);
  std::vector<InPlaceValue> values;
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0 && bytes.size() <= plist::kMaxBytes &&
      plist::scan(all))
    values = findInPlaceValues(all);
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> saved;
  for (const auto& v : values) {
    std::uint64_t n = v.lengthBytes ? v.lengthBytes : 1;
    saved.emplace_back(v.lengthAt, std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(v.lengthAt),
                                                             bytes.begin() + static_cast<long>(v.lengthAt + n)));
    if (v.lengthBytes) std::memset(bytes.data() + v.lengthAt, 0, n);
    else bytes[v.lengthAt] = 0x40;
  }
  auto parsed = plist::parse(all);
  for (auto& [at, original] : saved) std::memcpy(bytes.data() + at, original.data(), original.size());
  if (values.empty()) return parsed;
  bool placeholders = parsed.root && plist_get_node_type(parsed.root.get()) == PLIST_DICT;
  for (const auto& v : values) {
    plist_t n = placeholders ? plist_dict_get_item(parsed.root.get(), v.key.c_str()) : nullptr;
    std::uint64_t len = 1;
    if (n && plist_get_node_type(n) == PLIST_DATA) plist_get_data_ptr(n, &len);
    placeholders = placeholders && len == 0;
  }
  // Anything unexpected: read as a whole, as libplist reads it.
  if (!placeholders) return plist::parse(all);
  for (auto& v : values) inPlace.emplace(std::move(v.key), v.content);
  return parsed;
}
// A data node with a copy of bytes (libplist copies from the pointer even when there are none).
plist_t newData(std::span<const std::uint8_t> bytes) {
  static const char none = 0;
  return plist_new_data(bytes.empty() ? &none : reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

void setDefaultsWriteHooksForTesting(DefaultsWriteHooksForTesting h) {
  std::lock_guard lock(hooksMutex());
  hooks() = std::move(h);
}

// What a background save hands to the writer: the values as they were when it was asked.
struct UserDefaults::Snapshot {
  plist::Node tree;
  Blobs blobs;
};

std::vector<std::uint8_t> UserDefaults::encode(plist_t tree, const Blobs& blobs) {
  plist::BinaryBuilder builder;
  builder.beginDict();
  bool ok = plist::forEachEntry(tree, [&](const std::string& key, plist_t value) {
    builder.key(key);
    if (auto it = blobs.find(key); it != blobs.end()) {
      const auto& bytes = it->second.bytes;
      builder.data(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      return true;
    }
    return builder.tree(value);
  });
  if (ok) {
    builder.end();
    return builder.finish();
  }
  // A kind the builder does not write (a date): libplist writes a whole tree, the data put in.
  plist::Node whole(plist_copy(tree));
  for (const auto& [key, blob] : blobs) plist_dict_set_item(whole.get(), key.c_str(), newData(blob.bytes));
  return plist::toBinary(whole.get());
}

// The one writer of a domain's file. The owner's thread hands it snapshots, which it turns into
// bytes on the background queue; this state is all that thread and the writer share, under the
// mutex. A write in flight holds `writing`, so writes never overlap and land in the order they
// were claimed; bytes are made before the claim, so a save on the owner's thread never waits for
// the writer's encoding, only for its disk.
struct UserDefaults::Writer {
  struct Save {
    std::uint64_t changes = 0;  // the change count the snapshot holds
    std::shared_ptr<const Snapshot> snapshot;
  };

  explicit Writer(std::filesystem::path p) : path(std::move(p)) {}

  const std::filesystem::path path;
  std::mutex mutex;
  std::condition_variable idle;
  std::optional<Save> pending;   // handed over, not yet taken by the job
  std::optional<Save> encoding;  // taken by the job, being made into bytes
  bool queued = false;           // a job that takes pending is on the queue
  bool writing = false;
  std::uint64_t inFlight = 0;  // change count of the write in flight
  std::uint64_t written = 0;   // change count of the newest bytes in the file
  std::uint64_t claimed = 0;   // change count of the newest write begun, whether it landed or not

  // The file's bytes for the values, or nullopt when the next load would refuse (and move aside)
  // them: they are not written over a file it reads, and the changes stay pending.
  std::optional<std::vector<std::uint8_t>> bytesOf(plist_t tree, const Blobs& blobs) const {
    auto bytes = encode(tree, blobs);
    if (auto why = plist::whyRefused(bytes)) {
      std::fprintf(stderr, "nimbrevaxon: preferences %s not saved: they could not be read back (%s)\n",
                   path.c_str(), why->c_str());
      return std::nullopt;
    }
    return bytes;
  }

  // Waits until no write is in flight, then holds the file for the caller.
  void claim(std::unique_lock<std::mutex>& lock, std::uint64_t changes) {
    while (writing) {
      if (auto waiting = hook(&DefaultsWriteHooksForTesting::waiting)) waiting();
      idle.wait(lock);
    }
    writing = true;
    inFlight = changes;
  }

  void release() {
    writing = false;
    inFlight = 0;
    idle.notify_all();
  }

  // Writes with the mutex released; then lets the next writer in.
  bool writeClaimed(std::unique_lock<std::mutex>& lock, std::uint64_t changes, std::span<const std::uint8_t> bytes) {
    claimed = std::max(claimed, changes);
    lock.unlock();
    auto write = hook(&DefaultsWriteHooksForTesting::write);
    std::string error;
    bool ok = write ? write(path, bytes, &error) : writeFileAtomically(path, bytes, &error);
    if (!ok) std::fprintf(stderr, "nimbrevaxon: cannot save preferences %s: %s\n", path.c_str(), error.c_str());
    lock.lock();
    if (ok && changes > written) written = changes;
    release();
    return ok;
  }

  // A save on the owner's thread: what waits in pending is older, so it goes.
  bool writeNow(std::uint64_t changes, std::span<const std::uint8_t> bytes) {
    std::unique_lock lock(mutex);
    pending.reset();
    claim(lock, changes);
    if (written >= changes) {
      // The write that was in flight already stored these changes.
      release();
      return true;
    }
    return writeClaimed(lock, changes, bytes);
  }

  // The newest save handed over is written here; one the job is still encoding is encoded here
  // too, rather than waited for.
  void finish() {
    std::unique_lock lock(mutex);
    std::uint64_t changes = 0;
    std::shared_ptr<const Snapshot> snapshot;
    if (pending) {
      changes = pending->changes;
      snapshot = std::move(pending->snapshot);
      pending.reset();
    } else if (encoding && encoding->changes > written) {
      changes = encoding->changes;
      snapshot = encoding->snapshot;
    }
    std::optional<std::vector<std::uint8_t>> bytes;
    if (snapshot) {
      lock.unlock();
      bytes = bytesOf(snapshot->tree.get(), snapshot->blobs);
      lock.lock();
    }
    claim(lock, changes);
    if (bytes && changes > written) writeClaimed(lock, changes, *bytes);
    else release();
  }

  // The queue's job: makes the newest pending snapshot into bytes and writes them, until none is
  // left. A save stored meanwhile by a newer one is dropped.
  static void drain(Writer& w) {
    std::unique_lock lock(w.mutex);
    for (;;) {
      if (!w.pending) {
        w.queued = false;
        return;
      }
      Save save = std::move(*w.pending);
      w.pending.reset();
      w.encoding = save;
      lock.unlock();
      auto bytes = w.bytesOf(save.snapshot->tree.get(), save.snapshot->blobs);
      if (auto encoded = hook(&DefaultsWriteHooksForTesting::encoded)) encoded();
      lock.lock();
      w.encoding.reset();
      if (!bytes) continue;
      while (w.writing) w.idle.wait(lock);
      if (save.changes <= w.written || save.changes < w.claimed) continue;
      w.writing = true;
      w.inFlight = save.changes;
      w.writeClaimed(lock, save.changes, *bytes);
    }
  }

  void hand(Save save) {
    std::unique_lock lock(mutex);
    // These very changes are being written, or made into bytes.
    if (writing && inFlight == save.changes) return;
    if (encoding && encoding->changes == save.changes) return;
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
    // Encoding a large file is work nobody waits on: the lowest priority the queues give.
    backgroundQueue().async([ticket = std::move(ticket)] {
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
  loadedBytes_.reset();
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
  blobs_.clear();
  inPlaceBytes_.reset();
  loadedBytes_.reset();
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  bool ok = readWholeFile(path_, *bytes);
  if (ok) {
    InPlace inPlace;
    auto parsed = parseLeavingDataInPlace(*bytes, inPlace);
    if (parsed.root && plist_get_node_type(parsed.root.get()) == PLIST_DICT) {
      dict_ = std::move(parsed.root);
      loadedBytes_ = bytes;
      if (!inPlace.empty()) inPlaceBytes_ = bytes;
      for (auto& [key, content] : inPlace) blobs_.emplace(key, DataBytes{content, bytes});
      takeDataOutOfTree();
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

void UserDefaults::takeDataOutOfTree() {
  std::vector<std::string> keys;
  plist::forEachEntry(dict_.get(), [&](const std::string& key, plist_t value) {
    if (plist_get_node_type(value) == PLIST_DATA && !blobs_.contains(key)) keys.push_back(key);
    return true;
  });
  for (const auto& key : keys) {
    plist_t n = plist_dict_get_item(dict_.get(), key.c_str());
    std::uint64_t len = 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(n, &len));
    auto owned = std::make_shared<const std::vector<std::uint8_t>>(p, p + len);
    blobs_[key] = DataBytes{std::span<const std::uint8_t>(*owned), owned};
    plist_dict_set_item(dict_.get(), key.c_str(), newData({}));
  }
}

std::optional<std::filesystem::path> UserDefaults::keepLoadedCopy(const std::string& why) {
  collectWrites();
  if (keptCopy_ || !loadedBytes_ || loadedBytes_->empty()) return keptCopy_;
  auto copy = path_;
  copy += ".refused-" + timestamp();
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(copy, ec); ++n) {
    copy = path_;
    copy += ".refused-" + timestamp() + "-" + std::to_string(n);
  }
  std::string error;
  if (!writeFileAtomically(copy, *loadedBytes_, &error)) {
    std::fprintf(stderr, "nimbrevaxon: preferences %s: %s; could not keep a copy: %s\n", path_.c_str(), why.c_str(),
                 error.c_str());
    return std::nullopt;
  }
  keptCopy_ = copy;
  loadedBytes_.reset();
  std::fprintf(stderr, "nimbrevaxon: preferences %s: %s; the stored data is kept as %s\n", path_.c_str(), why.c_str(),
               copy.c_str());
  return keptCopy_;
}

DefaultsValue UserDefaults::value(const std::string& key) const {
  DefaultsValue v;
  if (auto it = blobs_.find(key); it != blobs_.end()) {
    v.kind = DefaultsValue::Kind::Data;
    v.data.assign(it->second.bytes.begin(), it->second.bytes.end());
    return v;
  }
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

std::optional<UserDefaults::DataBytes> UserDefaults::data(const std::string& key) const {
  if (auto it = blobs_.find(key); it != blobs_.end()) return it->second;
  plist_t n = plist_dict_get_item(dict_.get(), key.c_str());
  if (!n || plist_get_node_type(n) != PLIST_DATA) return std::nullopt;
  std::uint64_t len = 0;
  const char* p = plist_get_data_ptr(n, &len);
  return DataBytes{std::span(reinterpret_cast<const std::uint8_t*>(p), len), nullptr};
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
  plist_t n = plist_dict_get_item(dict_.get(), key.c_str());
  if (!n || plist_get_node_type(n) != PLIST_UINT) return std::nullopt;
  std::uint64_t u = 0;
  plist_get_uint_val(n, &u);
  return static_cast<std::int64_t>(u);
}

void UserDefaults::setText(const std::string& key, const std::string& text) {
  blobs_.erase(key);
  plist_dict_set_item(dict_.get(), key.c_str(), plist_new_string(text.c_str()));
  changed();
}

void UserDefaults::setData(const std::string& key, std::vector<std::uint8_t> data) {
  // Kept as it came, not copied into the tree: a save shares it with the writer.
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
  blobs_[key] = DataBytes{std::span<const std::uint8_t>(*owned), owned};
  plist_dict_set_item(dict_.get(), key.c_str(), newData({}));
  changed();
}

void UserDefaults::setInteger(const std::string& key, std::int64_t v) {
  blobs_.erase(key);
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
  blobs_.erase(key);
  plist_t array = plist_new_array();
  for (const auto& t : texts) plist_array_append_item(array, plist_new_string(t.c_str()));
  plist_dict_set_item(dict_.get(), key.c_str(), array);
  changed();
}

void UserDefaults::remove(const std::string& key) {
  blobs_.erase(key);
  if (plist_dict_get_item(dict_.get(), key.c_str())) {
    plist_dict_remove_item(dict_.get(), key.c_str());
    changed();
  }
}

bool UserDefaults::synchronize() {
  collectWrites();
  if (!dirty()) return true;
  auto bytes = writer_->bytesOf(dict_.get(), blobs_);
  if (!bytes) return false;
  bool ok = writer_->writeNow(changes_, *bytes);
  collectWrites();
  return ok;
}

void UserDefaults::synchronizeInBackground() {
  collectWrites();
  if (!dirty()) return;
  // The tree holds only the small values; the data is shared, not copied.
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->tree.reset(plist_copy(dict_.get()));
  snapshot->blobs = blobs_;
  writer_->hand({changes_, std::move(snapshot)});
}

}  // namespace nv::platform
