#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/plist_tree.h"

namespace nv::platform {

struct DefaultsValue {
  enum class Kind { Absent, Text, Data, Other };
  Kind kind = Kind::Absent;
  std::string text;                // Kind::Text
  std::vector<std::uint8_t> data;  // Kind::Data
};

// The preferences of one domain, kept in $NIMBREVAXON_HOME/Preferences/<domain>.plist as a binary
// property list of a dictionary. Sets change the in-memory values; synchronize writes them all in
// one atomic replace, so a crash never leaves half a save behind. One object is used by one
// thread at a time; its background writer is the only other thread that touches the file.
class UserDefaults {
 public:
  explicit UserDefaults(std::string domain);
  // Finishes any background write first: nothing handed to it is lost.
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The application's own domain at the current platform home.
  static UserDefaults& standard();
  // The global domain that every application reads (status-item spacing and the like).
  static UserDefaults& global();
  // Forgets cached instances (tests switching homes, or after another process wrote the file).
  static void resetShared();

  DefaultsValue value(const std::string& key) const;
  // Data under key without a copy: the bytes where they lie in the file as loaded, or in the value
  // set since; owner keeps them alive for as long as the result is held. nullopt when absent or
  // not data.
  struct DataBytes {
    std::span<const std::uint8_t> bytes;
    std::shared_ptr<const void> owner;
  };
  std::optional<DataBytes> data(const std::string& key) const;
  std::optional<std::int64_t> integer(const std::string& key) const;
  void setText(const std::string& key, const std::string& text);
  void setData(const std::string& key, std::vector<std::uint8_t> data);
  void setInteger(const std::string& key, std::int64_t v);
  // An array of texts; nullopt when absent, not an array, or holding anything but text.
  std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
  void setStringArray(const std::string& key, const std::vector<std::string>& texts);
  void remove(const std::string& key);
  // Writes pending changes; false when the file could not be replaced (the old one stays).
  // Waits for a background write in flight first, so the file ends with these changes.
  bool synchronize();
  // The same save without its work on the calling thread: the caller only takes a snapshot of the
  // values (the few small ones copied, the data values shared, never copied: they do not change
  // once set), and a single writer on the background queue turns it into bytes, checks that the
  // next load reads them, and replaces the file. Saves land in the order they were asked; a newer
  // one waiting replaces an older one not yet started, and one stored by a synchronous save
  // meanwhile is dropped. Bytes the next load would refuse, or a failed write, are reported on
  // stderr and leave the changes pending, so the next save retries.
  void synchronizeInBackground();
  // Writes what a background save still holds (made into bytes on this thread, also when the
  // writer is still making them: its queue runs at the lowest priority) and waits for a write in
  // flight.
  void finishBackgroundWrites();
  // That, for every shared instance: the program's last step before it ends. Touches only the
  // writers, so it may run while another thread uses an instance.
  static void finishAllBackgroundWrites();
  // True while changes are not known to be in the file (a background write may still land).
  bool dirty() const;
  // Reads the file again, for when another process may have saved it since this one read it
  // (a copy that was asked to quit). Nothing happens while changes are pending, so none is lost.
  void reload();

  const std::filesystem::path& path() const { return path_; }
  // The file's bytes as read at load, while data is still read from them (tests).
  std::span<const std::uint8_t> loadedFileForTesting() const {
    auto b = loadedBytes_ ? loadedBytes_ : inPlaceBytes_.lock();
    return b ? std::span<const std::uint8_t>(*b) : std::span<const std::uint8_t>();
  }
  // Where a damaged file was moved at load, if one was.
  const std::optional<std::filesystem::path>& movedAside() const { return movedAside_; }
  // Keeps a copy of the file as it was loaded (<file>.refused-<time>) before a save can replace
  // data that the reader refused; the first call copies and reports, later ones return that
  // copy. nullopt when nothing was stored, the copy failed, or a save already replaced the file.
  std::optional<std::filesystem::path> keepLoadedCopy(const std::string& why);

 private:
  struct Writer;
  // Data values of the top dictionary, each held where its bytes lie: in the file as loaded, or in
  // the vector it was set from. Never changed in place, so a snapshot shares them with a writer.
  using Blobs = std::map<std::string, DataBytes, std::less<>>;
  struct Snapshot;
  // The file's bytes: the tree, with each blob's bytes where its placeholder stands.
  static std::vector<std::uint8_t> encode(plist_t tree, const Blobs& blobs);
  void load();
  void changed() { ++changes_; }
  // Takes in what the writer has done since: a replaced file no longer holds the loaded bytes.
  void collectWrites();
  // Data values that libplist read into the tree (a file another writer made) become blobs.
  void takeDataOutOfTree();
  std::string domain_;
  std::filesystem::path path_;
  // Every value but the top dictionary's data, which stands here as an empty data placeholder (so
  // that the keys keep their order) while its bytes are in blobs_.
  plist::Node dict_;
  Blobs blobs_;
  // Changes are counted; the writer records the count its newest written bytes held.
  std::uint64_t changes_ = 0;
  std::uint64_t collected_ = 0;
  std::shared_ptr<Writer> writer_;
  std::optional<std::filesystem::path> movedAside_;
  std::shared_ptr<const std::vector<std::uint8_t>> loadedBytes_;  // the file as read at load, for keepLoadedCopy
  std::weak_ptr<const std::vector<std::uint8_t>> inPlaceBytes_;   // the same while blobs lie in it
  std::optional<std::filesystem::path> keptCopy_;
};

// Test hooks of the preferences writer. `write` stands in for the atomic file write of every save
// (background or not); `waiting` runs on a thread about to wait for a write in flight; `encoded`
// runs on the writer's queue once it has made a background save's bytes, before it writes them.
// Set them while no save runs; empty functions restore the usual behaviour.
struct DefaultsWriteHooksForTesting {
  std::function<bool(const std::filesystem::path&, std::span<const std::uint8_t>, std::string*)> write;
  std::function<void()> waiting;
  std::function<void()> encoded;
};
void setDefaultsWriteHooksForTesting(DefaultsWriteHooksForTesting hooks);

}  // namespace nv::platform
