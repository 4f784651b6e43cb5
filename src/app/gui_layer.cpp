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
#include <cstring>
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

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// The file's bytes in memory that nobody can change any more: a sealed memory file. Checked and
// loaded from there, the module is what was checked, whatever happens to the file meanwhile
// (replaced, rewritten in place, cut short: a loaded file cut short ends the program at the
// first touch of a missing page). Where no memory file can be had, or none that may hold code,
// the file's own descriptor: a replaced file then still cannot reach the loader.
int sealedCopy(int file, const std::filesystem::path& path, std::string& error, bool& inMemory) {
  inMemory = false;
  const std::string name = path.filename().string();
  // Asked to be executable where the kernel knows the request (it may make them not by default).
  int memory = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (memory < 0 && errno == EINVAL) memory = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memory < 0) return ::fcntl(file, F_DUPFD_CLOEXEC, 0);
  inMemory = true;
  Fd copy(memory);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(file, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path.string() + ": " + std::strerror(errno);
      return -1;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(copy.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EFBIG || errno == ENOSPC || errno == ENOMEM || errno == EDQUOT)) {
        // No room for the copy (a file size limit counts against memory files too): the file's
        // own descriptor, as where no memory file can be had.
        inMemory = false;
        return ::fcntl(file, F_DUPFD_CLOEXEC, 0);
      }
      if (w <= 0) {
        error = path.string() + " cannot be copied into memory: " + std::strerror(errno);
        return -1;
      }
      done += w;
    }
  }
  // It may still be cut short (see keepLoadedBytes); nothing can be written or added any more.
  if (::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_GROW | F_SEAL_WRITE) != 0) {
    error = path.string() + " cannot be sealed in memory: " + std::strerror(errno);
    return -1;
  }
  return copy.release();
}

// Where the last of the segments the loader reads ends (a checked shared object).
std::uint64_t loadedExtent(int fd) {
  ElfW(Ehdr) header{};
  if (!readAt(fd, &header, sizeof header, 0)) return 0;
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!readAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff)) return 0;
  std::uint64_t end = header.e_phoff + segments.size() * sizeof(ElfW(Phdr));
  for (const auto& s : segments) end = std::max<std::uint64_t>(end, s.p_offset + s.p_filesz);
  return end;
}

// The memory copy is held for the whole run and cannot be paged out: it keeps the bytes the
// loader maps and lets go of what follows them (the symbol table and debugging sections, most of
// a build with debugging information), then nothing can change it any more.
bool keepLoadedBytes(int copy, const std::filesystem::path& path, std::string& error) {
  struct stat st {};
  const std::uint64_t extent = loadedExtent(copy);
  if (extent == 0 || ::fstat(copy, &st) != 0) {
    error = path.string() + ": cannot read its program headers again";
    return false;
  }
  if (extent < static_cast<std::uint64_t>(st.st_size) && ::ftruncate(copy, static_cast<off_t>(extent)) != 0) {
    error = path.string() + " cannot be cut to what is loaded: " + std::strerror(errno);
    return false;
  }
  if (::fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    error = path.string() + " cannot be sealed in memory: " + std::strerror(errno);
    return false;
  }
  return true;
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
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string damaged = path.string() + " is damaged: ";
  ElfW(Ehdr) header{};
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
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
      !within(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)), size)) {
    error = damaged + "its program headers are not within its " + std::to_string(size) + " bytes";
    return false;
  }
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!readAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff)) {
    error = damaged + "cannot read its program headers";
    return false;
  }
  bool loads = false;
  for (const auto& s : segments) {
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
  return true;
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
  const auto digestPath = moduleDigestPath(path);
  std::string recorded;
  {
    Fd digest(::open(digestPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (digest.get() < 0 || ::fstat(digest.get(), &st) != 0) {
      error = path.string() + " cannot be checked: its digest " + digestPath.string() + " is missing (" +
              std::strerror(errno) + ")";
      return false;
    }
    // 64 digits and the file's name; anything longer is not a digest.
    char text[64 + 1 + 4096];
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (!S_ISREG(st.st_mode) || size < 64 || size > sizeof text || !readAt(digest.get(), text, size, 0)) {
      error = path.string() + " cannot be checked: " + digestPath.string() + " holds no digest";
      return false;
    }
    recorded.assign(text, 64);
    const bool hex = std::all_of(recorded.begin(), recorded.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (!hex || (size > 64 && text[64] != ' ' && text[64] != '\n')) {
      error = path.string() + " cannot be checked: " + digestPath.string() + " holds no digest";
      return false;
    }
  }
  Sha256 hash;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::uint64_t offset = 0;;) {
    ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path.string() + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    hash.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
    offset += static_cast<std::uint64_t>(n);
  }
  if (hexDigest(hash.finish()) != recorded) {
    error = path.string() + " is damaged: its bytes are not those that were built (their SHA-256 differs from " +
            digestPath.string() + ")";
    return false;
  }
  return true;
}

int openCheckedModule(const std::filesystem::path& path, std::string& error) {
  Fd file(openForReading(path, error));
  if (file.get() < 0 || !regularFile(file.get(), path, error)) return -1;
  bool inMemory = false;
  Fd copy(sealedCopy(file.get(), path, error, inMemory));
  if (copy.get() < 0) return -1;
  if (!checkSharedObject(copy.get(), path, error) || !checkDigest(copy.get(), path, error)) return -1;
  if (inMemory && !keepLoadedBytes(copy.get(), path, error)) return -1;
  return copy.release();
}

GuiLayerEntry openGuiModule(std::string& error) {
  auto path = guiModulePath(error);
  if (path.empty()) return nullptr;
  return openGuiModuleAt(path, error);
}

GuiLayerEntry openGuiModuleAt(const std::filesystem::path& path, std::string& error) {
  // Checked first: what the loader maps is then there to read, and its bytes are those that were
  // built (damage within the file would crash the loader). The loader is handed the checked copy
  // itself, not the path, which may name another file by then.
  const int checked = openCheckedModule(path, error);
  if (checked < 0) return nullptr;
  const std::string name = "/proc/self/fd/" + std::to_string(checked);
  void* module = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    error = path.string() + ": " + (why ? why : "cannot be loaded");
    ::close(checked);
    return nullptr;
  }
  // Left open for the rest of the run: the loader knows the module by that name, and whoever
  // reads the module by it (a debugger's or a sanitizer's symbols) still finds it there.
  auto entry = reinterpret_cast<GuiLayerEntry>(::dlsym(module, kGuiLayerEntryName));
  if (!entry) error = path.string() + " has no entry point";
  return entry;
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
