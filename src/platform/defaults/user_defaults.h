#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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
// one atomic replace, so a crash never leaves half a save behind.
class UserDefaults {
 public:
  explicit UserDefaults(std::string domain);

  // The application's own domain at the current platform home.
  static UserDefaults& standard();
  // The global domain that every application reads (status-item spacing and the like).
  static UserDefaults& global();
  // Forgets cached instances (tests switching homes, or after another process wrote the file).
  static void resetShared();

  DefaultsValue value(const std::string& key) const;
  std::optional<std::int64_t> integer(const std::string& key) const;
  void setText(const std::string& key, const std::string& text);
  void setData(const std::string& key, std::vector<std::uint8_t> data);
  void setInteger(const std::string& key, std::int64_t v);
  // An array of texts; nullopt when absent, not an array, or holding anything but text.
  std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
  void setStringArray(const std::string& key, const std::vector<std::string>& texts);
  void remove(const std::string& key);
  // Writes pending changes; false when the file could not be replaced (the old one stays).
  bool synchronize();
  // Reads the file again, for when another process may have saved it since this one read it
  // (a copy that was asked to quit). Nothing happens while changes are pending, so none is lost.
  void reload();

  const std::filesystem::path& path() const { return path_; }
  // Where a damaged file was moved at load, if one was.
  const std::optional<std::filesystem::path>& movedAside() const { return movedAside_; }
  // Keeps a copy of the file as it was loaded (<file>.refused-<time>) before a save can replace
  // data that the reader refused; the first call copies and reports, later ones return that
  // copy. nullopt when nothing was stored, the copy failed, or a save already replaced the file.
  std::optional<std::filesystem::path> keepLoadedCopy(const std::string& why);

 private:
  void load();
  std::string domain_;
  std::filesystem::path path_;
  plist::Node dict_;
  bool dirty_ = false;
  std::optional<std::filesystem::path> movedAside_;
  std::string loadedBytes_;  // the file as read at load, for keepLoadedCopy
  std::optional<std::filesystem::path> keptCopy_;
};

}  // namespace nv::platform
