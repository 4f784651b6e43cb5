#pragma once
#include <QObject>
#include <QPixmap>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

// Application icons for the windows, read off the main loop at the size they are shown.
//
// icon() answers at once, from the cache or with the drawn default, and when the icon is not in
// yet asks the global queue to read it; the result comes back through the main loop, is kept, and
// iconReady tells the views to draw again. The bundle's icon file is the one the last installed
// scan found (its Info.plist is not read again), or read from the bundle for a record the scan did
// not list. What is kept is bounded (kMaxEntries, least recently used go first), and so is the
// work asked for: at most kMaxReading files are read at once, and of those waiting only the
// kMaxWaiting asked for last (what is on screen now) are kept. An icon kept from an earlier
// opening of the windows (revalidate) is shown at once and its file's date checked again in the
// background: a changed file is read again. Pictures are decoded by iconDecoder() (in the program
// a child process at the lowest CPU priority).
//
// Main thread only, but for the reading itself, which touches nothing here.

namespace nv::ui {

class IconCache : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kMaxEntries = 256;
  static constexpr std::size_t kMaxWaiting = 64;
  static constexpr int kMaxReading = 2;

  static IconCache& shared();

  // The icon of the application at url, size × size pixels: the one read, or the drawn default
  // until it is in (and for good when the bundle has none that can be read).
  QPixmap icon(const std::string& url, int size);
  // Whether the answer for url and size is in (the icon read, or that there is none).
  bool has(const std::string& url, int size) const;
  // Whether the icon read from the bundle is in for url and size (not the default).
  bool shows(const std::string& url, int size) const;
  // Icons kept so far are checked against their files' dates at their next use.
  void revalidate();
  // Forgets every icon and every request (what is being read now is dropped when it arrives).
  void clear();
  std::size_t entries() const { return lru_.size(); }
  std::size_t waiting() const { return waiting_.size(); }
  int reading() const { return reading_; }

 signals:
  // The icon of url has arrived or changed.
  void iconReady(const QString& url);

 private:
  IconCache() = default;
  struct Stamp {
    std::string file;  // empty: the bundle names no icon file
    std::int64_t modified = 0;
    std::uintmax_t bytes = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    QPixmap pixmap;  // null: none, the default shows
    Stamp stamp;
    std::uint64_t checked = 0;  // the generation its stamp was last checked in
    std::list<std::string>::iterator use;
  };
  struct Request {
    std::string url;
    int size = 0;
    std::optional<Stamp> known;  // a check: the stamp of the kept icon
  };
  static std::string keyOf(const std::string& url, int size);
  void ask(const std::string& key, Request request);
  void startReading();
  void arrived(std::uint64_t epoch, const std::string& key, const std::string& url, std::optional<Stamp> stamp,
               const QImage& image, bool unchanged);
  void touch(Entry& e, const std::string& key);

  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> lru_;  // most recent first
  std::deque<std::pair<std::string, Request>> waiting_;  // asked for last at the front
  std::unordered_map<std::string, bool> asked_;          // keys waiting or being read
  int reading_ = 0;
  std::uint64_t generation_ = 1;
  std::uint64_t epoch_ = 0;
};

}  // namespace nv::ui
