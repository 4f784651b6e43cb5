// The windows' module that cannot be had, and quit signals from the program's first instruction:
// the real program each time ends by its quit path (what it holds released, the settings saved).
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/gui_layer.h"
#include "base/sha256.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/manual_loop.h"
#include "settings/apps.h"
#include "settings/persistence.h"
#include "vocabulary/action_table.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path programPath() {
  return test::binaryDir() / "bin/nimbrevaxon";
}
fs::path modulePath() {
  return test::binaryDir() / "bin/libnimbrevaxon-gui.so";
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Where the module's loadable segments end: a file cut before that is missing pages the loader
// would map.
std::uint64_t loadedExtent(const std::string& image) {
  ElfW(Ehdr) header;
  std::memcpy(&header, image.data(), sizeof header);
  std::uint64_t end = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD) end = std::max<std::uint64_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
}

// The bytes, then a tail of zeros that takes no room on disk (a sparse file).
void writeWithTail(const fs::path& path, const std::string& bytes, std::uint64_t tail) {
  writeText(path, bytes);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size() + tail)), 0) << std::strerror(errno);
}

TEST(ModuleCheck, ASharedObjectIsCheckedBeforeItIsMapped) {
  test::TempHome home;
  const std::string image = readText(modulePath());
  ASSERT_GT(image.size(), sizeof(ElfW(Ehdr)));
  ElfW(Ehdr) header;
  std::memcpy(&header, image.data(), sizeof header);
  const std::uint64_t extent = loadedExtent(image);
  ASSERT_GT(extent, header.e_phoff);
  auto patched = [&](std::size_t offset, const void* bytes, std::size_t size) {
    std::string copy = image;
    std::memcpy(copy.data() + offset, bytes, size);
    return copy;
  };
  const std::uint16_t otherMachine = header.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  const std::uint16_t executable = ET_EXEC;
  const std::uint64_t farAway = image.size() + 4096;

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;  // nullptr: accepted
  };
  const std::vector<Case> cases{
      {"the built module", [&](const fs::path& p) { writeText(p, image); }, nullptr},
      {"cut after its loaded segments", [&](const fs::path& p) { writeText(p, image.substr(0, extent)); },
       nullptr},
      {"one byte more than its headers say", [&](const fs::path& p) { writeText(p, image + '\0'); },
       "its headers account for"},
      {"4 GiB of zeros after it", [&](const fs::path& p) { writeWithTail(p, image, 4ull << 30); },
       "its headers account for"},
      {"cut one byte short", [&](const fs::path& p) { writeText(p, image.substr(0, extent - 1)); },
       "truncated"},
      {"cut in half", [&](const fs::path& p) { writeText(p, image.substr(0, extent / 2)); }, "truncated"},
      {"cut within its program headers",
       [&](const fs::path& p) { writeText(p, image.substr(0, header.e_phoff + sizeof(ElfW(Phdr)) + 3)); },
       "program headers"},
      {"cut within its ELF header", [&](const fs::path& p) { writeText(p, image.substr(0, 20)); },
       "ELF header"},
      {"empty", [&](const fs::path& p) { writeText(p, ""); }, "ELF header"},
      {"text", [&](const fs::path& p) { writeText(p, std::string(4096, 'x')); }, "not a shared object"},
      {"another machine's",
       [&](const fs::path& p) { writeText(p, patched(offsetof(ElfW(Ehdr), e_machine), &otherMachine, 2)); },
       "not a shared object"},
      {"an executable",
       [&](const fs::path& p) { writeText(p, patched(offsetof(ElfW(Ehdr), e_type), &executable, 2)); },
       "not a shared object"},
      {"program headers beyond the end",
       [&](const fs::path& p) {
         writeText(p, patched(offsetof(ElfW(Ehdr), e_phoff), &farAway, sizeof farAway));
       },
       "program headers"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
      {"missing", [](const fs::path&) {}, "No such file"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path path = home.path() / ("module" + std::to_string(n++) + ".so");
    c.make(path);
    std::string error;
    const bool accepted = checkSharedObjectFile(path, error);
    EXPECT_EQ(accepted, c.reason == nullptr) << c.name << ": " << error;
    if (c.reason) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
  }
}

// The module's digest as the build records it beside the module.
void writeDigest(const fs::path& module, const std::string& image) {
  Sha256 hash;
  hash.update(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
  writeText(moduleDigestPath(module), hexDigest(hash.finish()) + "  " + module.filename().string() + "\n");
}

// Damage inside the file that its headers do not show (bytes changed, a region zeroed, the part
// after the loaded segments cut) crashed the dynamic loader: the module's bytes are checked
// against the digest the build recorded, before they are mapped.
TEST(ModuleCheck, AModuleWhoseBytesAreNotThoseBuiltIsRefused) {
  test::TempHome home;
  const fs::path built = modulePath();
  const std::string image = readText(built);
  ASSERT_GT(image.size(), 4096u);
  const std::string recorded = readText(moduleDigestPath(built));
  ASSERT_EQ(recorded.size(), 64 + 2 + built.filename().string().size() + 1) << "the build records the digest";
  const std::uint64_t extent = loadedExtent(image);

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // writes the module and its digest
    const char* reason;                         // nullptr: accepted
  };
  auto withBuiltDigest = [&](std::string bytes) {
    return [&, bytes = std::move(bytes)](const fs::path& p) {
      writeText(p, bytes);
      writeText(moduleDigestPath(p), recorded);
    };
  };
  std::string flipped = image;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
  std::string zeroedTail = image;
  std::fill(zeroedTail.begin() + static_cast<std::ptrdiff_t>(zeroedTail.size() * 85 / 100), zeroedTail.end(), '\0');
  const std::vector<Case> cases{
      {"the built module", withBuiltDigest(image), nullptr},
      {"the built module, its digest written as sha256sum writes it",
       [&](const fs::path& p) {
         writeText(p, image);
         writeDigest(p, image);
       },
       nullptr},
      {"a byte flipped in the middle", withBuiltDigest(flipped), "its bytes are not those that were built"},
      {"its last 15 % zeroed", withBuiltDigest(zeroedTail), "its bytes are not those that were built"},
      {"cut after its loaded segments", withBuiltDigest(image.substr(0, extent)),
       "its bytes are not those that were built"},
      {"cut in half", withBuiltDigest(image.substr(0, extent / 2)), "truncated"},
      {"no digest", [&](const fs::path& p) { writeText(p, image); }, "is missing"},
      {"an empty digest",
       [&](const fs::path& p) {
         writeText(p, image);
         writeText(moduleDigestPath(p), "");
       },
       "holds no digest"},
      {"a digest that is not one",
       [&](const fs::path& p) {
         writeText(p, image);
         writeText(moduleDigestPath(p), std::string(64, 'z') + "  x\n");
       },
       "holds no digest"},
      {"a digest folder",
       [&](const fs::path& p) {
         writeText(p, image);
         fs::create_directory(moduleDigestPath(p));
       },
       "holds no digest"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path path = home.path() / ("module" + std::to_string(n++) + ".so");
    c.make(path);
    std::string error;
    const bool accepted = checkSharedObjectFile(path, error) && checkModuleDigest(path, error);
    EXPECT_EQ(accepted, c.reason == nullptr) << c.name << ": " << error;
    if (c.reason) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    // The same answer for the copy the program loads from.
    std::string copyError;
    const int copy = openCheckedModule(path, copyError);
    EXPECT_EQ(copy >= 0, accepted) << c.name << ": " << copyError;
    if (copy >= 0) ::close(copy);
    if (c.reason) {
      EXPECT_NE(copyError.find(c.reason), std::string::npos) << c.name << ": " << copyError;
    }
  }
}

// A shared object's ELF header, its section headers and their names, where its header places them.
struct CopyHeaders {
  ElfW(Ehdr) header;
  std::vector<ElfW(Shdr)> sections;
  std::string names;
};

CopyHeaders headersOf(const std::string& bytes) {
  CopyHeaders out;
  std::memcpy(&out.header, bytes.data(), sizeof out.header);
  if (out.header.e_shoff == 0) return out;
  out.sections.resize(out.header.e_shnum);
  std::memcpy(out.sections.data(), bytes.data() + out.header.e_shoff, out.sections.size() * sizeof(ElfW(Shdr)));
  const auto& names = out.sections.at(out.header.e_shstrndx);
  out.names = bytes.substr(names.sh_offset, names.sh_size);
  return out;
}

std::string sectionName(const CopyHeaders& h, const ElfW(Shdr)& s) {
  return s.sh_name < h.names.size() ? std::string(h.names.c_str() + s.sh_name) : "?";
}

std::string readAll(int fd) {
  std::string out;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// What the program loads is the copy that was checked: the module's file replaced or rewritten
// afterwards changes nothing in it, and nobody can write to it, cut it or grow it. It holds what
// the loader maps, not the sections after it (held for the whole run, they would be memory spent
// on nothing).
TEST(ModuleCheck, TheCheckedCopyKeepsTheBytesThatWereChecked) {
  test::TempHome home;
  const std::string file = readText(modulePath());
  const std::uint64_t extent = loadedExtent(file);
  ASSERT_LT(extent, file.size()) << "the module has sections after its segments";
  const std::string recorded = readText(moduleDigestPath(modulePath()));
  int n = 0;
  for (const char* how : {"rewritten in place", "replaced"}) {
    SCOPED_TRACE(how);
    const fs::path path = home.path() / ("module" + std::to_string(n++) + ".so");
    writeText(path, file);
    writeText(moduleDigestPath(path), recorded);
    std::string error;
    const int copy = openCheckedModule(path, error);
    ASSERT_GE(copy, 0) << error;
    if (std::string(how) == "replaced") {
      writeText(home.path() / "other.so", std::string(file.size(), 'x'));
      fs::rename(home.path() / "other.so", path);
    } else {
      writeText(path, std::string(file.size() / 2, '\0'));
    }
    const std::string loaded = readAll(copy);
    ASSERT_GE(loaded.size(), extent);
    EXPECT_LT(loaded.size(), extent + 64 * 1024) << "the copy keeps little more than what is loaded";
    EXPECT_TRUE(loaded.compare(sizeof(ElfW(Ehdr)), extent - sizeof(ElfW(Ehdr)), file, sizeof(ElfW(Ehdr)),
                               extent - sizeof(ElfW(Ehdr))) == 0)
        << "the checked bytes";
    ElfW(Ehdr) built, kept;
    std::memcpy(&built, file.data(), sizeof built);
    std::memcpy(&kept, loaded.data(), sizeof kept);
    kept.e_shoff = built.e_shoff;
    EXPECT_EQ(std::memcmp(&kept, &built, sizeof built), 0) << "the ELF header but where its section headers are";
    EXPECT_EQ(::pwrite(copy, "x", 1, 0), -1);
    EXPECT_NE(::ftruncate(copy, 1), 0);
    EXPECT_NE(::ftruncate(copy, static_cast<off_t>(file.size() * 2)), 0);
    const int seals = ::fcntl(copy, F_GET_SEALS);
    EXPECT_EQ(seals & (F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL),
              F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    ::close(copy);
  }
}

// Whoever reads the loaded module besides the loader (a sanitizer's symbolizer, a debugger, a
// profiler) follows its ELF header: everything the copy's headers point at is within the copy.
// The sections it keeps are those it holds, the dynamic symbols among them, with their names; those
// it left behind (debugging information, the full symbol table) say they hold nothing.
TEST(ModuleCheck, TheCheckedCopyIsAWholeFile) {
  test::TempHome home;
  const std::string file = readText(modulePath());
  const CopyHeaders built = headersOf(file);
  ASSERT_FALSE(built.sections.empty());
  const fs::path path = home.path() / "module.so";
  writeText(path, file);
  fs::copy_file(moduleDigestPath(modulePath()), moduleDigestPath(path));
  std::string error;
  const int copy = openCheckedModule(path, error);
  ASSERT_GE(copy, 0) << error;
  const std::string bytes = readAll(copy);
  ::close(copy);
  ElfW(Ehdr) header;
  std::memcpy(&header, bytes.data(), sizeof header);
  ASSERT_EQ(header.e_shnum, built.header.e_shnum);
  ASSERT_EQ(header.e_shentsize, sizeof(ElfW(Shdr)));
  ASSERT_LE(header.e_shoff + header.e_shnum * sizeof(ElfW(Shdr)), bytes.size()) << "its section headers";
  ASSERT_LT(header.e_shstrndx, header.e_shnum);
  const CopyHeaders kept = headersOf(bytes);
  ASSERT_LE(kept.sections[header.e_shstrndx].sh_offset + kept.sections[header.e_shstrndx].sh_size, bytes.size());
  std::set<std::string> held, leftOut;
  for (std::size_t i = 0; i < kept.sections.size(); ++i) {
    const auto &s = kept.sections[i], &was = built.sections[i];
    const std::string name = sectionName(kept, s);
    SCOPED_TRACE(name);
    EXPECT_EQ(name, sectionName(built, was));
    if (s.sh_type == SHT_NOBITS) {
      if (was.sh_type != SHT_NOBITS) {
        leftOut.insert(name);
        EXPECT_EQ(s.sh_size, 0u) << "a section left behind holds nothing";
      }
      continue;
    }
    EXPECT_LE(s.sh_offset + s.sh_size, bytes.size()) << "a section within the copy";
    EXPECT_EQ(s.sh_type, was.sh_type);
    EXPECT_EQ(bytes.substr(s.sh_offset, s.sh_size), file.substr(was.sh_offset, was.sh_size)) << "its bytes";
    if (s.sh_size > 0) held.insert(name);
  }
  for (const char* name : {".dynsym", ".dynstr", ".text", ".shstrtab"}) EXPECT_TRUE(held.count(name)) << name;
  for (const char* name : {".symtab", ".strtab", ".comment"}) EXPECT_TRUE(leftOut.count(name)) << name;
  // The copy is a shared object of its own size by the same check the module passed.
  const fs::path again = home.path() / "copy.so";
  writeText(again, bytes);
  EXPECT_TRUE(checkSharedObjectFile(again, error)) << error;
}

// A module file far longer than what it loads (the built module, then gigabytes of zeros, beside
// the built module's digest) is refused by what its headers say, without being read: no more of
// it is read than the built module's size.
TEST(ModuleCheck, AFileLongerThanItsHeadersSayIsRefusedUnread) {
  test::TempHome home;
  const std::string image = readText(modulePath());
  const fs::path path = home.path() / "module.so";
  writeWithTail(path, image, 4ull << 30);
  fs::copy_file(moduleDigestPath(modulePath()), moduleDigestPath(path));
  auto bytesRead = [] {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
      std::uint64_t value = 0;
      io >> value;
      if (key == "rchar:") return value;
    }
    return std::uint64_t{0};
  };
  const std::uint64_t before = bytesRead();
  std::string error;
  const int copy = openCheckedModule(path, error);
  const std::uint64_t read = bytesRead() - before;
  EXPECT_LT(copy, 0);
  if (copy >= 0) ::close(copy);
  EXPECT_NE(error.find("more than the " + std::to_string(image.size()) + " its headers account for"),
            std::string::npos)
      << error;
  EXPECT_LT(read, image.size()) << "bytes read before the refusal";
}

// A file size limit (a full disk's test, a user's ulimit) counts against memory files too: the
// module is then checked and loaded from its own file rather than refused.
TEST(ModuleCheck, AFileSizeLimitBelowTheModulesSizeStillOpensIt) {
  test::TempHome home;
  const fs::path path = home.path() / "module.so";
  fs::copy_file(modulePath(), path);
  fs::copy_file(moduleDigestPath(modulePath()), moduleDigestPath(path));
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    std::string error;
    const int copy = openCheckedModule(path, error);
    if (copy < 0 && ::write(pipeFds[1], error.data(), error.size()) < 0) ::_exit(125);
    ::_exit(copy >= 0 ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
}

// ---- the real program ----

// A copy of the program in its own folder (the module is looked for beside the executable):
// a hard link where the file system allows.
fs::path programCopy(const test::TempHome& home) {
  const fs::path copy = home.path() / "bin" / "nimbrevaxon";
  fs::create_directories(copy.parent_path());
  std::error_code ec;
  fs::create_hard_link(programPath(), copy, ec);
  if (ec) fs::copy_file(programPath(), copy);
  return copy;
}

// The machine and an input script that presses the left button and never lets it go.
void holdAButton(const test::TempHome& home) {
  writeText(home.path() / "script.plist",
            R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>
<dict><key>time</key><real>0</real><key>type</key><integer>1</integer><key>location</key><array><real>70</real><real>80</real></array></dict>
</array></plist>)");
  writeText(home.path() / "machine.plist",
            R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string></dict></plist>)");
}

std::vector<std::string> sessionLines(const test::TempHome& home) {
  std::ifstream in(home.path() / "run" / "session.jsonl");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The line of the first event of that type at the script's location, or -1.
long lineOf(const std::vector<std::string>& lines, const std::string& type) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("\"type\":" + type + ",\"location\":[70.0,80.0]") != std::string::npos)
      return static_cast<long>(i);
  return -1;
}

bool settingsSaved() {
  platform::UserDefaults::resetShared();
  return platform::UserDefaults::standard().value("config").kind == platform::DefaultsValue::Kind::Data;
}

int exitCode(const std::optional<int>& status) {
  if (!status) return -1;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

std::optional<int> waitOrKill(pid_t pid) {
  auto status = test::waitExit(pid, 60s);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return status;
}

// The program at program started with its own home on Qt's offscreen platform, extra laid over
// that environment, its standard error written to errors.
pid_t startProgram(const fs::path& program, const test::TempHome& home, const fs::path& errors,
                   const std::map<std::string, std::string>& extra = {}) {
  std::map<std::string, std::string> env{{"NIMBREVAXON_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}};
  for (const auto& [name, value] : extra) env[name] = value;
  return test::spawn({program.string()}, env, errors.string());
}

// A module that is refused (a FIFO, a truncated file, one far longer than its headers say: refused
// unread) makes the program say why and quit by
// itself, as a missing one does; one that never finishes loading (its constructor blocks) leaves
// the program serving input and answering SIGTERM. Either way the held button is released and
// the settings are saved.
TEST(ProgramModule, AModuleThatCannotBeHadEndsInAnOrderlyQuit) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& module)> make;
    bool quitsByItself;
    int status;
    const char* message;
  };
  const std::vector<Case> cases{
      {"a FIFO", [](const fs::path& m) { ASSERT_EQ(::mkfifo(m.c_str(), 0644), 0); }, true, 1,
       "is not a regular file"},
      {"a truncated module",
       [](const fs::path& m) {
         const std::string image = readText(modulePath());
         writeText(m, image.substr(0, loadedExtent(image) / 2));
       },
       true, 1, "(truncated)"},
      {"a module with a byte changed",
       [](const fs::path& m) {
         std::string image = readText(modulePath());
         image[image.size() / 2] = static_cast<char>(image[image.size() / 2] ^ 0x10);
         writeText(m, image);
         fs::copy_file(moduleDigestPath(modulePath()), moduleDigestPath(m));
       },
       true, 1, "its bytes are not those that were built"},
      {"a module without its digest", [](const fs::path& m) { fs::copy_file(modulePath(), m); }, true, 1,
       "is missing"},
      {"a module followed by 4 GiB of zeros",
       [](const fs::path& m) {
         writeWithTail(m, readText(modulePath()), 4ull << 30);
         fs::copy_file(moduleDigestPath(modulePath()), moduleDigestPath(m));
       },
       true, 1, "its headers account for"},
      {"a module whose constructor blocks",
       [](const fs::path& m) {
         fs::copy_file(NV_TEST_BLOCKING_MODULE, m);
         writeDigest(m, readText(m));
       },
       false, 0, "did not finish loading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    holdAButton(home);
    const fs::path program = programCopy(home);
    c.make(program.parent_path() / "libnimbrevaxon-gui.so");
    const fs::path marker = home.path() / "module-loading";
    const fs::path errors = home.path() / "stderr.txt";
    pid_t pid = startProgram(program, home, errors, {{"NV_TEST_MARKER", marker.string()}});
    ASSERT_GT(pid, 0);
    if (!c.quitsByItself) {
      // The button is down and the module's load under way: the program still serves input.
      EXPECT_TRUE(
          test::waitFor([&] { return fs::exists(marker) && lineOf(sessionLines(home), "1") >= 0; }, 60s));
      ::kill(pid, SIGTERM);
    }
    EXPECT_EQ(exitCode(waitOrKill(pid)), c.status);
    auto lines = sessionLines(home);
    const long down = lineOf(lines, "1"), up = lineOf(lines, "2");
    EXPECT_GE(down, 0);
    EXPECT_GT(up, down) << "the held button is released";
    EXPECT_TRUE(settingsSaved());
    EXPECT_NE(readText(errors).find(c.message), std::string::npos) << readText(errors);
  }
}

// Every action bound to a key of its own (and "Url" once more, to a path under another user's home
// folder, which the user database looks up), all pressed while the windows' module blocks in its
// constructor, where the dynamic loader holds its lock: each runs then, not once the load is over
// (it never is), and a quit signal afterwards releases the button held last and ends the program.
TEST(ProgramModule, EveryActionRunsAtOnceWhileTheModuleBlocksInItsConstructor) {
  test::TempHome home;
  const fs::path program = programCopy(home);
  const fs::path module = program.parent_path() / "libnimbrevaxon-gui.so";
  fs::copy_file(NV_TEST_BLOCKING_MODULE, module);
  writeDigest(module, readText(module));
  // The stand-ins of the system's login library and shell leave a mark each.
  const fs::path login = home.path() / "Root/System/Library/PrivateFrameworks/login.framework/Versions/Current/login";
  fs::create_directories(login.parent_path());
  fs::copy_file(NV_LOGIN_STANDIN, login);
  fs::create_directories(home.path() / "Root/bin");
  writeText(home.path() / "Root/bin/zsh", "#!/bin/sh\necho \"$*\" >> \"" + (home.path() / "screen-off").string() + "\"\n");
  fs::permissions(home.path() / "Root/bin/zsh", fs::perms::owner_all);

  const std::string url = "https://example.org/pressed-while-loading";
  std::vector<std::uint16_t> keys;
  for (std::uint16_t k = 0; k < 54; ++k) keys.push_back(k);  // the modifiers begin at 54
  for (std::uint16_t k : {65, 67, 69, 75, 76}) keys.push_back(k);
  ASSERT_EQ(keys.size(), actions::kActionCount + 1);
  {
    platform::ScopedManualLoop loop;
    settings::resetSharedStores();
    settings::sharedApps().a.modify([&](settings::AppMap& apps) {
      auto& global = apps[""];
      global.key.clear();
      for (std::size_t id = 0; id <= actions::kActionCount; ++id) {
        settings::BindAction binding;
        binding.actionSel = static_cast<std::int64_t>(id < actions::kActionCount ? id : *actions::actionId("Url"));
        if (binding.actionSel == *actions::actionId("Url"))
          binding.appName = id < actions::kActionCount ? url : "~nimbrevaxon-nobody/page";
        if (binding.actionSel == *actions::actionId("App Launch")) binding.appName = "Notes";
        global.key[keys[id]][0] = binding;
      }
    });
    loop.loop().runUntilIdle();
    ASSERT_TRUE(settings::saveSettingsToDefaults());
    settings::resetSharedStores();
  }
  // Once the module's constructor runs: the pointer moved away, every key pressed and let go in
  // turn, then the left button pressed and held.
  std::string script = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>
<dict><key>time</key><real>0</real><key>await</key><string>module-loading</string></dict>
<dict><key>time</key><real>0</real><key>type</key><integer>5</integer><key>location</key><array><real>300</real><real>200</real></array></dict>
)";
  double t = 0.05;
  for (std::uint16_t k : keys) {
    for (int type : {10, 11}) {
      script += "<dict><key>time</key><real>" + std::to_string(t) + "</real><key>type</key><integer>" +
                std::to_string(type) + "</integer><key>location</key><array><real>300</real><real>200</real></array>" +
                "<key>fields</key><dict><key>9</key><integer>" + std::to_string(k) + "</integer></dict></dict>\n";
      t += 0.01;
    }
  }
  script += "<dict><key>time</key><real>" + std::to_string(t + 0.05) +
            "</real><key>type</key><integer>1</integer><key>location</key><array><real>70</real><real>80</real></array></dict>\n"
            "</array></plist>";
  writeText(home.path() / "script.plist", script);
  writeText(home.path() / "machine.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string></dict></plist>)");

  const fs::path marker = home.path() / "run" / "module-loading";
  const fs::path errors = home.path() / "stderr.txt";
  pid_t pid = startProgram(program, home, errors, {{"NV_TEST_MARKER", marker.string()}});
  ASSERT_GT(pid, 0);
  auto systemKeys = [&] {
    int n = 0;
    for (const auto& line : sessionLines(home)) n += line.find("\"type\":14,") != std::string::npos;
    return n;
  };
  auto opened = [&] { return readText(home.path() / "run" / "opened-urls.txt").find(url) != std::string::npos; };
  // The button held last is down while the module still loads: nothing before it waited.
  EXPECT_TRUE(test::waitFor([&] { return lineOf(sessionLines(home), "1") >= 0; }, 60s))
      << "the input after the presses was served: " << readText(errors);
  EXPECT_TRUE(fs::exists(marker)) << "the module's constructor runs";
  EXPECT_EQ(readText(home.path() / "screen-locked"), "locked\n") << "Lock Screen";
  EXPECT_EQ(readText(home.path() / "screen-off"), "-c pmset displaysleepnow\n") << "Screen Off";
  EXPECT_TRUE(test::waitFor(opened, 10s)) << "Url";
  // Media, volume and brightness keys, continuous ones included: a press and a release each.
  EXPECT_TRUE(test::waitFor([&] { return systemKeys() == 24; }, 10s)) << systemKeys();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(exitCode(waitOrKill(pid)), 0);
  auto lines = sessionLines(home);
  EXPECT_GT(lineOf(lines, "2"), lineOf(lines, "1")) << "the held button is released";
  EXPECT_NE(readText(errors).find("did not finish loading"), std::string::npos) << readText(errors);
}

// The module's file changed after its check, at the moment the program loads it (another file
// renamed over it, or its own file rewritten), with a damaged copy that would crash the dynamic
// loader: what is loaded is what was checked, and its windows come.
TEST(ProgramModule, AModuleChangedAfterItsCheckIsNotWhatLoads) {
  const std::string image = readText(modulePath());
  std::string zeroedTail = image;
  std::fill(zeroedTail.begin() + static_cast<std::ptrdiff_t>(zeroedTail.size() * 85 / 100), zeroedTail.end(), '\0');
  struct Case {
    const char* how;
    std::string bytes;
  };
  const std::vector<Case> cases{
      {"rename", zeroedTail},
      {"in place", zeroedTail},
      {"in place", image.substr(0, loadedExtent(image) / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + ", " + std::to_string(c.bytes.size()) + " bytes");
    test::TempHome home;
    holdAButton(home);
    const fs::path program = programCopy(home);
    const fs::path module = program.parent_path() / "libnimbrevaxon-gui.so";
    fs::copy_file(modulePath(), module);
    fs::copy_file(moduleDigestPath(modulePath()), moduleDigestPath(module));
    const fs::path damaged = home.path() / "damaged.so";
    writeText(damaged, c.bytes);
    const fs::path errors = home.path() / "stderr.txt";
    const char* asan = std::getenv("ASAN_OPTIONS");
    pid_t pid = startProgram(program, home, errors,
                             {{"NIMBREVAXON_UI_MAP", "1"},
                              {"LD_PRELOAD", NV_TEST_SWAP_LIBRARY},
                              {"NV_TEST_SWAP_MODULE", module.string()},
                              {"NV_TEST_SWAP_WITH", damaged.string()},
                              {"NV_TEST_SWAP_HOW", c.how},
                              // The sanitizer's runtime would otherwise insist on coming first.
                              {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::waitFor(
        [&] {
          return test::processEnded(pid) ||
                 readText(home.path() / "run" / "ui-map.jsonl").find("statusItem") != std::string::npos;
        },
        60s));
    EXPECT_TRUE(fs::exists(module.string() + ".swapped")) << "the file was changed after its check";
    EXPECT_EQ(readText(module), c.bytes);
    EXPECT_NE(readText(home.path() / "run" / "ui-map.jsonl").find("statusItem"), std::string::npos)
        << "the checked module's windows came: " << readText(errors);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(exitCode(waitOrKill(pid)), 0) << readText(errors);
    auto lines = sessionLines(home);
    EXPECT_GT(lineOf(lines, "2"), lineOf(lines, "1")) << "the held button is released";
  }
}

// The module as built, with its digest, beside a copy of the program: its windows come.
TEST(ProgramModule, TheBuiltModuleWithItsDigestLoads) {
  test::TempHome home;
  const fs::path program = programCopy(home);
  for (const fs::path& file : {modulePath(), moduleDigestPath(modulePath())}) {
    std::error_code ec;
    fs::create_hard_link(file, program.parent_path() / file.filename(), ec);
    if (ec) fs::copy_file(file, program.parent_path() / file.filename());
  }
  const fs::path errors = home.path() / "stderr.txt";
  pid_t pid = startProgram(program, home, errors, {{"NIMBREVAXON_UI_MAP", "1"}});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(test::waitFor(
      [&] { return readText(home.path() / "run" / "ui-map.jsonl").find("statusItem") != std::string::npos; }, 60s))
      << "its status item is shown: " << readText(errors);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(exitCode(waitOrKill(pid)), 0);
  EXPECT_EQ(readText(errors).find("cannot load the windows"), std::string::npos) << readText(errors);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A sanitizer's report raised after the windows' module is loaded (a leak, reported as the program
// ends) prints whole with its stack read back into names, and the program ends: the symbolizer
// reads every module the program holds, the module's copy among them.
TEST(ProgramModule, ASanitizerReportAfterTheModuleLoadsIsPrintedAndTheProgramEnds) {
  if (!kAddressSanitizer) GTEST_SKIP() << "built without the address sanitizer";
  test::TempHome home;
  const fs::path program = programCopy(home);
  for (const fs::path& file : {modulePath(), moduleDigestPath(modulePath())})
    fs::copy_file(file, program.parent_path() / file.filename());
  const fs::path errors = home.path() / "stderr.txt";
  const char* asan = std::getenv("ASAN_OPTIONS");
  pid_t pid = startProgram(program, home, errors,
                           {{"NIMBREVAXON_UI_MAP", "1"},
                            {"LD_PRELOAD", NV_TEST_LEAK_LIBRARY},
                            // The sanitizer's runtime would otherwise insist on coming first.
                            {"ASAN_OPTIONS", std::string(asan ? asan : "") +
                                                 ":detect_leaks=1:symbolize=1:verify_asan_link_order=0"}});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(test::waitFor(
      [&] { return readText(home.path() / "run" / "ui-map.jsonl").find("statusItem") != std::string::npos; }, 60s))
      << "the windows came: " << readText(errors);
  ::kill(pid, SIGTERM);
  const auto status = waitOrKill(pid);
  const std::string said = readText(errors);
  EXPECT_TRUE(status.has_value()) << "the program ended after its report: " << said;
  EXPECT_NE(said.find("Direct leak of 4242 byte(s)"), std::string::npos) << said;
  EXPECT_NE(said.find("in nv_test_leak_at_start"), std::string::npos) << "its stack, symbolised: " << said;
  EXPECT_EQ(said.find("BUS"), std::string::npos) << said;
}

// The program blocks the quit signals before any library's constructor runs, and hands a signal
// that came meanwhile to its quit path once its loop runs: sent the moment the signal is blocked,
// or while a library's constructor still runs, SIGTERM, SIGINT and SIGHUP (a closed terminal)
// end the program by its quit path.
TEST(ProgramModule, AQuitSignalFromTheFirstInstructionOnTakesTheQuitPath) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    for (bool inALibrarysConstructor : {false, true}) {
      if (signal == SIGINT && inALibrarysConstructor) continue;
      SCOPED_TRACE(std::string(strsignal(signal)) + ", " +
                   (inALibrarysConstructor ? "in a library's constructor" : "the moment it is blocked"));
      test::TempHome home;
      std::map<std::string, std::string> env{{"NIMBREVAXON_HOME", home.path().string()},
                                             {"QT_QPA_PLATFORM", "offscreen"}};
      if (inALibrarysConstructor) {
        env["LD_PRELOAD"] = NV_TEST_HOLD_LIBRARY;
        env["NV_TEST_HOLD_DIR"] = home.path().string();
        // The sanitizer's runtime would otherwise insist on coming first.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
      }
      pid_t pid = test::spawn({programPath().string()}, env);
      ASSERT_GT(pid, 0);
      if (inALibrarysConstructor) {
        ASSERT_TRUE(test::waitFor([&] { return fs::exists(home.path() / "held"); }, 60s));
        EXPECT_TRUE(test::blocksQuitSignal(pid, signal)) << "blocked before the libraries' constructors";
        ::kill(pid, signal);
        writeText(home.path() / "go", "");
      } else {
        // Polled without a pause: the signal goes the moment the program blocks it.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!test::blocksQuitSignal(pid, signal) && !test::processEnded(pid) &&
               std::chrono::steady_clock::now() < deadline) {
        }
        ::kill(pid, signal);
      }
      EXPECT_EQ(exitCode(waitOrKill(pid)), 0);
      EXPECT_TRUE(settingsSaved());
    }
  }
}

// Each quit signal, sent while the user holds a button, releases it on the way out.
TEST(ProgramModule, EachQuitSignalReleasesAHeldButton) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    test::TempHome home;
    holdAButton(home);
    pid_t pid = test::spawn({programPath().string()},
                            {{"NIMBREVAXON_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::waitFor([&] { return lineOf(sessionLines(home), "1") >= 0; }, 60s));
    ::kill(pid, signal);
    EXPECT_EQ(exitCode(waitOrKill(pid)), 0);
    auto lines = sessionLines(home);
    EXPECT_GT(lineOf(lines, "2"), lineOf(lines, "1")) << "the held button is released";
    EXPECT_TRUE(settingsSaved());
  }
}

}  // namespace
}  // namespace nv::app
