#include "app/gui_layer.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "base/sha256.h"

namespace nv::app {

namespace {

class NullGuiLayer final : public GuiLayer {
 public:
  void buildApplication(int&, char**) override {}
  void destroyApplication() override {}
  bool installLook() override { return false; }
  void showNotification(const std::string&) override {}
  void setMicItemVisible(bool) override {}
  void createStatusItems() override {}
  bool settingsPanelShowing() override { return false; }
  void hideSettingsPanel() override {}
  std::vector<std::string> missingSettingsWindowHooks() override { return {}; }
  std::optional<platform::events::Rect> screenContainingPoint(platform::events::Point) override {
    return std::nullopt;
  }
  std::optional<platform::events::Point> mouseLocation() override { return std::nullopt; }
};

// Constant-initialised: the windows linked statically install themselves from a static
// constructor, which may run before this file's.
constinit GuiLayer* gInstalled = nullptr;

GuiLayer& nullLayer() {
  static auto* layer = new NullGuiLayer();
  return *layer;
}

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#else
constexpr int kMachine = -1;  // not checked
#endif

// a + b <= limit without overflow.
bool within(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
  return a <= limit && b <= limit - a;
}

bool readAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
  auto* out = static_cast<char*>(into);
  while (size > 0) {
    ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
int openForReading(const std::filesystem::path& path, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) error = path.string() + ": " + std::strerror(errno);
  return fd;
}

// A FIFO or a device would block or never end.
bool regularFile(int fd, const std::filesystem::path& path, std::string& error, struct stat* into = nullptr) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = path.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path.string() + " is not a regular file";
    return false;
  }
  if (into) *into = st;
  return true;
}

// a + b, or the largest value where that would overflow.
std::uint64_t endOf(std::uint64_t offset, std::uint64_t size) {
  return size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
}

// What a shared object's headers say of its file: the bytes the loader reads and all the bytes
// any header points at, which is how large the file is (a linker writes nothing else).
struct ElfLayout {
  ElfW(Ehdr) header{};
  std::vector<ElfW(Phdr)> segments;
  // Empty where the file has none or they are not within it (a file cut short).
  std::vector<ElfW(Shdr)> sections;
  std::uint64_t loaded = 0;  // where its program headers and segments end
  std::uint64_t size = 0;    // where the last bytes its headers point at end
};

// The headers of the file at fd, of size bytes: false with the reason where it cannot be mapped
// as a shared object of this machine without touching a byte beyond its end.
bool readLayout(int fd, std::uint64_t size, const std::filesystem::path& path, ElfLayout& layout,
                std::string& error) {
  const std::string damaged = path.string() + " is damaged: ";
  auto& header = layout.header;
  if (size < sizeof header || !readAt(fd, &header, sizeof header, 0)) {
    error = damaged + "shorter than an ELF header (" + std::to_string(size) + " bytes)";
    return false;
  }
  const bool wide = sizeof(void*) == 8;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (wide ? ELFCLASS64 : ELFCLASS32) ||
      header.e_ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB) ||
      header.e_type != ET_DYN || (kMachine >= 0 && header.e_machine != kMachine)) {
    error = damaged + "not a shared object for this machine";
    return false;
  }
  const std::uint64_t programHeaders = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
      !within(header.e_phoff, programHeaders, size)) {
    error = damaged + "its program headers are not within its " + std::to_string(size) + " bytes";
    return false;
  }
  layout.segments.assign(header.e_phnum, {});
  if (!readAt(fd, layout.segments.data(), programHeaders, header.e_phoff)) {
    error = damaged + "cannot read its program headers";
    return false;
  }
  bool loads = false;
  layout.loaded = header.e_phoff + programHeaders;
  for (const auto& s : layout.segments) {
    layout.loaded = std::max(layout.loaded, endOf(s.p_offset, s.p_filesz));
    if (s.p_type != PT_LOAD && s.p_type != PT_DYNAMIC) continue;
    loads = loads || s.p_type == PT_LOAD;
    if (!within(s.p_offset, s.p_filesz, size)) {
      error = damaged + "a segment ends at byte " + std::to_string(s.p_offset + s.p_filesz) +
              ", beyond its " + std::to_string(size) + " bytes (truncated)";
      return false;
    }
  }
  if (!loads) {
    error = damaged + "nothing to load";
    return false;
  }
  layout.size = std::max<std::uint64_t>(layout.loaded, sizeof header);
  layout.sections.clear();
  if (header.e_shoff != 0) {
    // With no count, the first entry would hold it (a file of more sections than the field
    // holds, which no shared object has): only that entry is counted then.
    const std::uint64_t count = std::max<std::uint64_t>(header.e_shnum, 1);
    layout.size = std::max(layout.size, endOf(header.e_shoff, count * header.e_shentsize));
    if (header.e_shnum != 0 && header.e_shentsize == sizeof(ElfW(Shdr)) &&
        within(header.e_shoff, count * sizeof(ElfW(Shdr)), size)) {
      layout.sections.assign(header.e_shnum, {});
      if (!readAt(fd, layout.sections.data(), count * sizeof(ElfW(Shdr)), header.e_shoff)) layout.sections.clear();
    }
    for (const auto& s : layout.sections)
      if (s.sh_type != SHT_NOBITS) layout.size = std::max(layout.size, endOf(s.sh_offset, s.sh_size));
  }
  // A file may fall short of what its headers say (its digest says whether it was built so); one
  // longer holds bytes nothing points at, and would be read whole for nothing.
  if (size > layout.size) {
    error = damaged + "it holds " + std::to_string(size) + " bytes, more than the " + std::to_string(layout.size) +
            " its headers account for";
    return false;
  }
  return true;
}

// The digest recorded beside path, or empty with the reason.
std::string recordedDigest(const std::filesystem::path& path, std::string& error) {
  const auto digestPath = moduleDigestPath(path);
  Fd digest(::open(digestPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (digest.get() < 0 || ::fstat(digest.get(), &st) != 0) {
    error = path.string() + " cannot be checked: its digest " + digestPath.string() + " is missing (" +
            std::strerror(errno) + ")";
    return {};
  }
  // 64 digits and the file's name; anything longer is not a digest.
  char text[64 + 1 + 4096];
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string notOne = path.string() + " cannot be checked: " + digestPath.string() + " holds no digest";
  if (!S_ISREG(st.st_mode) || size < 64 || size > sizeof text || !readAt(digest.get(), text, size, 0)) {
    error = notOne;
    return {};
  }
  std::string recorded(text, 64);
  const bool hex = std::all_of(recorded.begin(), recorded.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (!hex || (size > 64 && text[64] != ' ' && text[64] != '\n')) {
    error = notOne;
    return {};
  }
  return recorded;
}

// Reads the file at fd from its start, each piece handed to take(offset, bytes), and no more than
// limit bytes: false with the reason where it holds more (it grew since its size was taken) or
// cannot be read. take returns false to stop, having said why.
template <class Take>
bool readUpTo(int fd, std::uint64_t limit, const std::filesystem::path& path, std::string& error, Take take) {
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::uint64_t offset = 0;;) {
    // One byte past the limit, to learn whether there is more.
    const std::uint64_t left = limit - offset;
    const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) + 1 : buffer.size();
    ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path.string() + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (offset + static_cast<std::uint64_t>(n) > limit) {
      error = path.string() + " is damaged: it grew past " + std::to_string(limit) + " bytes while it was read";
      return false;
    }
    if (!take(offset, std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) return false;
    offset += static_cast<std::uint64_t>(n);
  }
}

bool sameDigest(Sha256& hash, const std::string& recorded, const std::filesystem::path& path, std::string& error) {
  if (hexDigest(hash.finish()) == recorded) return true;
  error = path.string() + " is damaged: its bytes are not those that were built (their SHA-256 differs from " +
          moduleDigestPath(path).string() + ")";
  return false;
}

bool writeAll(int fd, const void* bytes, std::size_t size, int& failure) {
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t w = ::write(fd, p, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failure = w < 0 ? errno : EIO;
      return false;
    }
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  return true;
}

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// What the copy holds after its first `copied` bytes: 8-aligned, the section headers (where they
// were read whole), then their names (where given); header is made to point at them. A section
// whose bytes lie past `copied` holds none in the copy, which says so.
std::vector<std::uint8_t> sectionsAfter(const ElfLayout& layout, std::uint64_t copied, bool sectionsRead,
                                        const std::vector<std::uint8_t>* names, ElfW(Ehdr)& header) {
  std::vector<ElfW(Shdr)> kept = sectionsRead ? layout.sections : std::vector<ElfW(Shdr)>{};
  const std::uint64_t at = (copied + 7) & ~std::uint64_t{7};
  const std::uint64_t namesAt = at + kept.size() * sizeof(ElfW(Shdr));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    auto& s = kept[i];
    if (s.sh_type == SHT_NOBITS || s.sh_type == SHT_NULL || within(s.sh_offset, s.sh_size, copied)) continue;
    s.sh_offset = namesAt;
    if (names && i == header.e_shstrndx) continue;
    s.sh_type = SHT_NOBITS;
    s.sh_size = 0;
  }
  std::vector<std::uint8_t> tail(namesAt - copied, 0);
  if (!kept.empty()) std::memcpy(tail.data() + (at - copied), kept.data(), kept.size() * sizeof(ElfW(Shdr)));
  if (names) tail.insert(tail.end(), names->begin(), names->end());
  header.e_shoff = kept.empty() ? 0 : at;
  header.e_shnum = static_cast<ElfW(Half)>(kept.size());
  if (kept.empty()) header.e_shstrndx = SHN_UNDEF;
  return tail;
}

// Where no memory file can be had, or no room for one.
constexpr int kNoMemoryCopy = -2;

// The module's bytes in memory that nobody can change any more (a sealed memory file), checked
// against its digest as they are read: loaded from there, the module is what was checked,
// whatever happens to the file meanwhile (replaced, rewritten in place, cut short: a loaded file
// cut short ends the program at the first touch of a missing page). The copy is held for the
// whole run and cannot be paged out, so it keeps what the loader maps, then the section headers
// and their names, not the symbols and debugging sections the loader never reads (most of a
// build with debugging information): their headers say they hold nothing here, so that any other
// reader (a sanitizer's symbolizer, a debugger) meets a whole file. kNoMemoryCopy where the
// system gives no memory file that may hold code, or no room for the copy (a file size limit
// counts against memory files too); -1 with the reason where the module is refused.
int sealedCopy(int file, std::uint64_t fileSize, const ElfLayout& layout, const std::filesystem::path& path,
               std::string& error) {
  const std::string recorded = recordedDigest(path, error);
  if (recorded.empty()) return -1;
  const std::string name = path.filename().string();
  // Asked to be executable where the kernel knows the request (it may make them not by default).
  int memory = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (memory < 0 && errno == EINVAL) memory = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memory < 0) return kNoMemoryCopy;
  Fd copy(memory);
  int failure = 0;
  auto failed = [&] {
    if (failure == EFBIG || failure == ENOSPC || failure == ENOMEM || failure == EDQUOT) return kNoMemoryCopy;
    error = path.string() + " cannot be copied into memory: " + std::strerror(failure);
    return -1;
  };

  // Kept past the loaded bytes, as they are read: the section headers and their names.
  const auto& header = layout.header;
  const std::uint64_t sectionsSize = layout.sections.size() * sizeof(ElfW(Shdr));
  const ElfW(Shdr)* names = header.e_shstrndx < layout.sections.size() ? &layout.sections[header.e_shstrndx] : nullptr;
  if (names && (names->sh_type == SHT_NOBITS || within(names->sh_offset, names->sh_size, layout.loaded) ||
                !within(names->sh_offset, names->sh_size, fileSize)))
    names = nullptr;
  std::vector<std::uint8_t> sections(sectionsSize), nameBytes(names ? names->sh_size : 0);
  auto keep = [](std::vector<std::uint8_t>& into, std::uint64_t from, std::uint64_t offset,
                 std::span<const std::uint8_t> bytes) {
    const std::uint64_t begin = std::max(from, offset), end = std::min(from + into.size(), offset + bytes.size());
    if (begin < end) std::memcpy(into.data() + (begin - from), bytes.data() + (begin - offset), end - begin);
  };
  Sha256 hash;
  std::uint64_t read = 0;
  const bool whole = readUpTo(file, layout.size, path, error, [&](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    hash.update(bytes);
    read = offset + bytes.size();
    if (offset < layout.loaded) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), layout.loaded - offset));
      if (!writeAll(copy.get(), bytes.data(), n, failure)) return false;
    }
    if (!sections.empty()) keep(sections, header.e_shoff, offset, bytes);
    if (names) keep(nameBytes, names->sh_offset, offset, bytes);
    return true;
  });
  if (failure != 0) return failed();
  if (!whole || !sameDigest(hash, recorded, path, error)) return -1;

  // The headers read before the copy are those in it (the file did not change in between), so the
  // section headers kept after it are the checked file's.
  const std::uint64_t copied = std::min(read, layout.loaded);
  const bool sectionsRead = !sections.empty() && read >= header.e_shoff + sectionsSize;
  const bool namesRead = names && sectionsRead && read >= names->sh_offset + names->sh_size;
  ElfLayout again;
  std::string ignored;
  if (!readLayout(copy.get(), copied, path, again, ignored) || std::memcmp(&again.header, &header, sizeof header) != 0 ||
      std::memcmp(again.segments.data(), layout.segments.data(), layout.segments.size() * sizeof(ElfW(Phdr))) != 0 ||
      (sectionsRead && std::memcmp(sections.data(), layout.sections.data(), sectionsSize) != 0)) {
    error = path.string() + " changed while it was read";
    return -1;
  }

  ElfW(Ehdr) cut = header;
  const std::vector<std::uint8_t> tail =
      sectionsAfter(layout, copied, sectionsRead, namesRead ? &nameBytes : nullptr, cut);
  if (::pwrite(copy.get(), &cut, sizeof cut, 0) != static_cast<ssize_t>(sizeof cut)) {
    failure = errno != 0 ? errno : EIO;
    return failed();
  }
  if (!writeAll(copy.get(), tail.data(), tail.size(), failure)) return failed();
  if (::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    error = path.string() + " cannot be sealed in memory: " + std::strerror(errno);
    return -1;
  }
  return copy.release();
}

}  // namespace

GuiLayer& guiLayer() {
  return gInstalled ? *gInstalled : nullLayer();
}

bool guiLayerInstalled() {
  return gInstalled != nullptr;
}

void setGuiLayer(GuiLayer* layer) {
  gInstalled = layer;
}

std::filesystem::path guiModulePath(std::string& error) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    error = "cannot find the program's own path: " + ec.message();
    return {};
  }
  return self.parent_path() / "libnimbrevaxon-gui.so";
}

bool checkSharedObjectFile(const std::filesystem::path& path, std::string& error) {
  Fd fd(openForReading(path, error));
  return fd.get() >= 0 && checkSharedObject(fd.get(), path, error);
}

bool checkSharedObject(int fd, const std::filesystem::path& path, std::string& error) {
  struct stat st {};
  if (!regularFile(fd, path, error, &st)) return false;
  ElfLayout layout;
  return readLayout(fd, static_cast<std::uint64_t>(st.st_size), path, layout, error);
}

std::filesystem::path moduleDigestPath(const std::filesystem::path& module) {
  auto digest = module;
  digest += ".sha256";
  return digest;
}

bool checkModuleDigest(const std::filesystem::path& path, std::string& error) {
  Fd fd(openForReading(path, error));
  return fd.get() >= 0 && checkDigest(fd.get(), path, error);
}

bool checkDigest(int fd, const std::filesystem::path& path, std::string& error) {
  const std::string recorded = recordedDigest(path, error);
  struct stat st {};
  if (recorded.empty() || !regularFile(fd, path, error, &st)) return false;
  Sha256 hash;
  return readUpTo(fd, static_cast<std::uint64_t>(st.st_size), path, error,
                  [&](std::uint64_t, std::span<const std::uint8_t> bytes) {
                    hash.update(bytes);
                    return true;
                  }) &&
         sameDigest(hash, recorded, path, error);
}

int openCheckedModule(const std::filesystem::path& path, std::string& error) {
  Fd file(openForReading(path, error));
  struct stat st {};
  if (file.get() < 0 || !regularFile(file.get(), path, error, &st)) return -1;
  // What its headers say bounds what is read: a file longer than that is refused unread.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  ElfLayout layout;
  if (!readLayout(file.get(), size, path, layout, error)) return -1;
  const int copy = sealedCopy(file.get(), size, layout, path, error);
  if (copy >= 0) {
    Fd checked(copy);
    return checkSharedObject(checked.get(), path, error) ? checked.release() : -1;
  }
  if (copy != kNoMemoryCopy) return -1;
  // The file's own descriptor: a file put in the path's place afterwards still does not count.
  if (!checkDigest(file.get(), path, error)) return -1;
  return ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0);
}

GuiLayerEntry openGuiModule(std::string& error) {
  auto path = guiModulePath(error);
  if (path.empty()) return nullptr;
  return openGuiModuleAt(path, error);
}

GuiLayerEntry openGuiModuleAt(const std::filesystem::path& path, std::string& error) {
  return reinterpret_cast<GuiLayerEntry>(openGuiModuleSymbol(path, kGuiLayerEntryName, error));
}

void* openGuiModuleSymbol(const std::filesystem::path& path, const char* name, std::string& error) {
  // Checked first: what the loader maps is then there to read, and its bytes are those that were
  // built (damage within the file would crash the loader). The loader is handed the checked copy
  // itself, not the path, which may name another file by then.
  const int checked = openCheckedModule(path, error);
  if (checked < 0) return nullptr;
  const std::string copy = "/proc/self/fd/" + std::to_string(checked);
  void* module = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    error = path.string() + ": " + (why ? why : "cannot be loaded");
    ::close(checked);
    return nullptr;
  }
  // Left open for the rest of the run: the loader knows the module by that name, and whoever
  // reads the module by it (a debugger's or a sanitizer's symbols) still finds it there.
  void* symbol = ::dlsym(module, name);
  if (!symbol) error = path.string() + " has no entry point " + name;
  return symbol;
}

bool installGuiModule(GuiLayerEntry entry, std::string& error) {
  if (guiLayerInstalled()) return true;
  if (!entry) return false;
  GuiLayer* layer = entry();
  if (!layer) {
    error = "the windows' module did not return its windows";
    return false;
  }
  setGuiLayer(layer);
  return true;
}

}  // namespace nv::app
