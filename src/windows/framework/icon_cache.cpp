/*
 * Keeps application icons keyed by size and URL, answering each icon() call at once from the cache
 * or with a drawn default while ask() queues a read. startReading() hands at most kMaxReading
 * requests at a time from the waiting deque to the background queue, which reads the icon file's
 * date and size and either decodes it or reports it unchanged. arrived() then runs on the main
 * loop, stores the pixmap, evicts the least recently used entries past kMaxEntries, emits
 * iconReady and starts the next read. asked_ marks keys as waiting (true) or being read (false),
 * and epoch_ lets clear() discard reads already under way.
 */
#include "windows/framework/icon_cache.h"

#include <chrono>
#include <memory>
#include <system_error>

#include "platform/runloop/main_loop.h"
#include "ui/apps/app_lists.h"
#include "windows/framework/app_icon.h"
#include "windows/framework/icon_decoder.h"

namespace nv::ui {

namespace fs = std::filesystem;

namespace {

// The drawn default, one a size.
const QPixmap& defaultIcon(int size) {
  // Each size's default is drawn once and kept for the run; the map grows by one pixmap per
  // distinct size asked for.
  static auto* drawn = new std::unordered_map<int, QPixmap>();
  auto it = drawn->find(size);
  if (it == drawn->end()) it = drawn->emplace(size, defaultApplicationIcon(size)).first;
  return it->second;
}

}  // namespace

IconCache& IconCache::shared() {
  static auto* cache = new IconCache();  // lives for the run
  return *cache;
}

// The size leads the key: url "u" at size 32 gives "32 u", so each size of one application is a
// separate entry.
std::string IconCache::keyOf(const std::string& url, int size) { return std::to_string(size) + " " + url; }

void IconCache::touch(Entry& e, const std::string& key) {
  // e.use must point into lru_; moving the key to the front keeps lru_ most recent first and the
  // entry's iterator current.
  lru_.erase(e.use);
  lru_.push_front(key);
  e.use = lru_.begin();
}

QPixmap IconCache::icon(const std::string& url, int size) {
  const std::string key = keyOf(url, size);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    Entry& e = it->second;
    touch(e, key);
    // After revalidate() raises generation_, the first use of a kept entry sends one check
    // carrying its stamp, and later uses in that generation send none.
    if (e.checked != generation_) {
      e.checked = generation_;  // one check a generation
      ask(key, Request{url, size, e.stamp});
    }
    return e.pixmap.isNull() ? defaultIcon(size) : e.pixmap;
  }
  ask(key, Request{url, size, std::nullopt});
  return defaultIcon(size);
}

bool IconCache::has(const std::string& url, int size) const { return entries_.count(keyOf(url, size)) > 0; }

bool IconCache::shows(const std::string& url, int size) const {
  auto it = entries_.find(keyOf(url, size));
  return it != entries_.end() && !it->second.pixmap.isNull();
}

void IconCache::revalidate() { ++generation_; }

void IconCache::clear() {
  entries_.clear();
  lru_.clear();
  waiting_.clear();
  asked_.clear();
  reading_ = 0;
  ++epoch_;
}

void IconCache::ask(const std::string& key, Request request) {
  auto asked = asked_.find(key);
  if (asked != asked_.end()) {
    // Already waiting: moved to the front, as asked for again now. Being read: nothing to do.
    if (!asked->second) return;
    for (auto w = waiting_.begin(); w != waiting_.end(); ++w)
      if (w->first == key) {
        auto moved = std::move(*w);
        waiting_.erase(w);
        waiting_.push_front(std::move(moved));
        break;
      }
    startReading();
    return;
  }
  waiting_.emplace_front(key, std::move(request));
  asked_[key] = true;
  // What was asked for long ago has scrolled away; it is asked for again when drawn again.
  while (waiting_.size() > kMaxWaiting) {
    asked_.erase(waiting_.back().first);
    waiting_.pop_back();
  }
  startReading();
}

void IconCache::startReading() {
  while (reading_ < kMaxReading && !waiting_.empty()) {
    auto [key, request] = std::move(waiting_.front());
    waiting_.pop_front();
    asked_[key] = false;
    ++reading_;
    // The file the scan found spares a read of the bundle's Info.plist; a record it did not list
    // (a stored exception of a bundle elsewhere) has it read in the background.
    auto scanned = apps::scannedIconFile(request.url);
    platform::backgroundQueue().async([epoch = epoch_, key = std::move(key), request = std::move(request),
                                       scanned = std::move(scanned), decoder = &iconDecoder()] {
      std::optional<fs::path> file = scanned ? *scanned : apps::applicationIconFile(request.url);
      Stamp stamp;
      if (file) {
        std::error_code ec;
        const auto time = fs::last_write_time(*file, ec);
        const auto bytes = fs::file_size(*file, ec);
        if (!ec) {
          stamp.file = file->string();
          stamp.modified = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
          stamp.bytes = bytes;
        }
      }
      // A check whose stamp still matches skips decoding: a null image goes back with unchanged
      // set, and arrived() leaves the kept entry as it is.
      const bool unchanged = request.known && *request.known == stamp;
      auto hand = [epoch, key, url = request.url, stamp, unchanged](QImage image) {
        platform::mainLoop().post([epoch, key, url, stamp, image = std::move(image), unchanged] {
          IconCache::shared().arrived(epoch, key, url, stamp, image, unchanged);
        });
      };
      // An empty file name hands back a null image, stored as a null pixmap so the default shows.
      if (unchanged || stamp.file.empty())
        hand(QImage());
      else
        decoder->decode(stamp.file, request.size, std::move(hand));
    });
  }
}

void IconCache::arrived(std::uint64_t epoch, const std::string& key, const std::string& url,
                        std::optional<Stamp> stamp, const QImage& image, bool unchanged) {
  // reading_ is not decremented here because clear() already reset it to 0.
  if (epoch != epoch_) return;  // cleared meanwhile
  --reading_;
  asked_.erase(key);
  auto it = entries_.find(key);
  // An unchanged reply whose entry was evicted meanwhile is still stored, as a null pixmap with
  // that stamp.
  if (!unchanged || it == entries_.end()) {
    if (it == entries_.end()) {
      lru_.push_front(key);
      it = entries_.emplace(key, Entry{}).first;
      it->second.use = lru_.begin();
    }
    Entry& e = it->second;
    e.pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    e.stamp = stamp.value_or(Stamp{});
    e.checked = generation_;
    while (lru_.size() > kMaxEntries) {
      entries_.erase(lru_.back());
      lru_.pop_back();
    }
    emit iconReady(QString::fromStdString(url));
  }
  // The slot this read held now goes to the next waiting request.
  startReading();
}

}  // namespace nv::ui
