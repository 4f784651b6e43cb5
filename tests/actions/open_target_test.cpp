/*
 * Exercises how a line of text is classified and carried out. trimmedCommandText and
 * firstCommandWord split the text, isScriptOrBinary reads a file's first bytes, and
 * resolveOpenTarget picks run, open, appleScript, shortcut or none. performOpenTarget then acts on
 * that choice by running a program, opening a URL through launch services, or calling the
 * osascript and shortcuts tools under the platform home. Real files are built under the platform
 * home, and HOME points there so "~" resolves. Further tests cover LaunchList's merge of a shared
 * sorted list with extra applications, and loading shortcut names from the tool, including ending
 * a tool that hangs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/open_actions.h"
#include "actions/open_target.h"
#include "actions/shortcut_list.h"
#include "platform/home/home.h"
#include "platform/launchservices/launch_services.h"
#include "support/process.h"
#include "platform/machine_file.h"
#include "synthesis_fixture.h"

namespace nv::actions {
namespace {

namespace fs = std::filesystem;
namespace ls = platform::launchservices;

// Creates parent directories first. Executable files get owner read, write and execute; other
// files get only owner read and write.
void writeFile(const fs::path& path, const std::string& bytes, bool executable) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// A missing file yields an empty string, which the wait loops below treat as not yet written.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// HOME points into the test's platform home while the test runs, so "~" names files there.
class OpenTargetTest : public test::SynthesisTest {
 protected:
  OpenTargetTest() : root(platform::home() / "files"), userHome(platform::home() / "user") {
    fs::create_directories(root);
    fs::create_directories(userHome);
    // An unset HOME is remembered as an empty optional, so the destructor unsets it rather than
    // setting it to an empty string.
    if (const char* h = std::getenv("HOME")) savedHome = h;
    ::setenv("HOME", userHome.c_str(), 1);
  }
  ~OpenTargetTest() override {
    if (savedHome)
      ::setenv("HOME", savedHome->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  std::string at(const std::string& name) const { return (root / name).string(); }

  fs::path root, userHome;
  std::optional<std::string> savedHome;
};

TEST_F(OpenTargetTest, TrimmedCommandTextDropsEveryLineBreakAndOuterBlanks) {
  struct Case {
    std::string in, out;
  } cases[] = {{"  a b \n", "a b"},
               {"\n \t ", ""},
               {"/pa\nth/to\r\nx", "/path/tox"},
               {"\xE2\x80\xA8name\xC2\xA0", "name"},
               {"inner\xE2\x80\xA9 part", "inner part"}};
  // Line breaks anywhere are dropped, not replaced, so "/pa\nth/to\r\nx" becomes "/path/tox";
  // blanks are trimmed only at the two ends.
  for (const auto& c : cases) EXPECT_EQ(trimmedCommandText(c.in), c.out) << c.in;
}

TEST_F(OpenTargetTest, FirstCommandWordSplitsQuotedExistingAndPlainPaths) {
  writeFile(root / "My Tool", "#!/bin/sh\n", true);
  struct Case {
    std::string text;
    CommandWord expected;
  } cases[] = {
      {"\"" + at("My Tool") + "\" --verbose", {at("My Tool"), true}},
      {"\"" + at("My Tool") + "\"", {at("My Tool"), false}},
      {"\"" + at("My Tool") + "\" \t ", {at("My Tool"), false}},
      {"\"" + at("no closing"), {at("no closing"), false}},
      {"\"", {"", false}},
      {at("My Tool"), {at("My Tool"), false}},
      {at("Not There") + " x", {at("Not"), true}},
      {"plain", {"plain", false}},
      {"cmd\targ", {"cmd\targ", false}},
      {"~/missing arg", {"~/missing", true}},
  };
  // A quoted word's flag is true only when non-blank text follows the closing quote, and an
  // unclosed quote takes everything after it. Unquoted text is kept whole when it names an
  // existing file or contains no blank, so a tab does not split it. Otherwise it splits at the
  // first blank, with the flag set.
  for (const auto& c : cases) EXPECT_EQ(firstCommandWord(c.text), c.expected) << c.text;
  writeFile(userHome / "dir with space/tool", "#!/bin/sh\n", true);
  // "~" is expanded for the existence check, but the returned word keeps it as written.
  EXPECT_EQ(firstCommandWord("~/dir with space/tool"), (CommandWord{"~/dir with space/tool", false}));
}

TEST_F(OpenTargetTest, ScriptsAndBinariesAreKnownByTheirFirstBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    bool expected;
  } cases[] = {
      {"interpreter line", "#!/bin/sh\necho\n", true},
      {"just the mark", "#!", true},
      {"Mach-O 32", "\xFE\xED\xFA\xCE", true},
      {"Mach-O 64", "\xFE\xED\xFA\xCF....", true},
      {"Mach-O 32 swapped", "\xCE\xFA\xED\xFE", true},
      {"Mach-O 64 swapped", "\xCF\xFA\xED\xFE", true},
      {"universal", "\xCA\xFE\xBA\xBE", true},
      {"universal swapped", "\xBE\xBA\xFE\xCA", true},
      {"ELF", "\x7F" "ELF\x02\x01", true},
      {"magic cut short", "\xFE\xED\xFA", false},
      {"one byte", "#", false},
      {"empty", "", false},
      {"plain shell text", "echo hi\n", false},
      {"mark not at the start", " #!/bin/sh", false},
  };
  // Only the listed marks count, and only at the very start; three bytes of a four-byte mark, one
  // byte, or an empty file do not.
  for (const auto& c : cases) {
    writeFile(root / c.name, c.bytes, true);
    EXPECT_EQ(isScriptOrBinary(at(c.name)), c.expected) << c.name;
  }
  EXPECT_FALSE(isScriptOrBinary(at("missing")));
  EXPECT_FALSE(isScriptOrBinary(root.string()));
}

TEST_F(OpenTargetTest, AnExecutableFifoIsNeitherReadNorRun) {
  // Nobody writes to it: a blocking open or read would never return.
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0700), 0);
  EXPECT_FALSE(isScriptOrBinary(at("pipe")));
  EXPECT_EQ(resolveOpenTarget(at("pipe")), OpenTargetKind::none);
  EXPECT_EQ(resolveOpenTarget(at("pipe") + " arg"), OpenTargetKind::none);
}

TEST_F(OpenTargetTest, ResolveOpenTargetClassifiesRealFiles) {
  writeFile(root / "run.sh", "#!/bin/sh\n", true);
  writeFile(root / "tool", "\xCF\xFA\xED\xFE rest", true);
  writeFile(root / "plain.sh", "echo hi\n", true);
  writeFile(root / "notes.txt", "hi\n", true);
  writeFile(root / "notes.TXT.bin", "\x01\x02", false);
  writeFile(root / "Script.SCPT", "x", false);
  writeFile(root / "Say.applescript", "x", true);
  writeFile(root / "script not run.sh", "#!/bin/sh\n", false);
  writeFile(root / "has \"quote\".sh", "#!/bin/sh\n", true);
  fs::create_directories(root / "Bundle.scptd");
  fs::create_directories(root / "folder");
  fs::create_directories(root / "exec.dir");
  writeFile(userHome / "bin/prog", "#!/bin/sh\n", true);

  struct Case {
    std::string text;
    OpenTargetKind expected;
  } cases[] = {
      {"", OpenTargetKind::none},
      {" \n\t", OpenTargetKind::none},
      {at("run.sh"), OpenTargetKind::run},
      {at("run.sh") + " --flag", OpenTargetKind::run},
      {at("tool"), OpenTargetKind::run},
      {"  ~/bin/prog arg\n", OpenTargetKind::run},
      {"\"" + at("has \"quote\".sh"), OpenTargetKind::none},
      {at("has \"quote\".sh"), OpenTargetKind::run},
      // Executable text without an interpreter line is not run; no application opens ".sh".
      {at("plain.sh"), OpenTargetKind::none},
      {at("notes.txt"), OpenTargetKind::open},
      {at("notes.TXT.bin"), OpenTargetKind::none},
      {at("script not run.sh"), OpenTargetKind::none},
      {at("Script.SCPT"), OpenTargetKind::appleScript},
      {at("Say.applescript") + " arg", OpenTargetKind::appleScript},
      {at("Bundle.scptd"), OpenTargetKind::appleScript},
      {at("folder"), OpenTargetKind::open},
      {at("exec.dir"), OpenTargetKind::open},
      // A path that does not exist falls through to the URL and shortcut tests.
      {at("Gone.scpt"), OpenTargetKind::none},
      {"https://example.com/a?b=c", OpenTargetKind::open},
      {"mailto:someone@example.com", OpenTargetKind::open},
      {"unknownscheme://x", OpenTargetKind::none},
      {"https://example.com/with space", OpenTargetKind::none},
      {"relative/path", OpenTargetKind::none},
  };
  // Extensions match regardless of case, as Script.SCPT shows. A .scptd directory counts as
  // AppleScript, while other directories, executable or not, are opened. A leading quote before a
  // name that contains quotes ends the path at the inner quote, which names no file.
  for (const auto& c : cases) EXPECT_EQ(resolveOpenTarget(c.text), c.expected) << c.text;
}

TEST_F(OpenTargetTest, ShortcutNamesMatchExactlyAfterTrimmingAndFilesAndUrlsComeFirst) {
  writeFile(root / "notes.txt", "hi\n", true);
  ShortcutList::shared().setNames({"Make GIF", "https://example.com", at("notes.txt"), "  "});
  struct Case {
    std::string text;
    OpenTargetKind expected;
  } cases[] = {
      {"Make GIF", OpenTargetKind::shortcut},
      {"  Make GIF\n", OpenTargetKind::shortcut},
      {"make gif", OpenTargetKind::none},
      {"Make", OpenTargetKind::none},
      {"https://example.com", OpenTargetKind::open},
      {at("notes.txt"), OpenTargetKind::open},
  };
  // Matching is exact and case-sensitive once the text is trimmed. Text that is also a file path
  // or URL resolves as open even when it is listed as a shortcut name.
  for (const auto& c : cases) EXPECT_EQ(resolveOpenTarget(c.text), c.expected) << c.text;
}

// The "Url" action over real programs.
class UrlActionTest : public OpenTargetTest {
 protected:
  // A script that writes its arguments, one a line, into "args" beside itself.
  fs::path recorder(const fs::path& path) {
    // Writes to args.tmp and then renames it, so args appears only once complete and waitForFile
    // never reads half a file.
    writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                    "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n",
              true);
    return path.parent_path() / "args";
  }
  static bool waitForFile(const fs::path& p) {
    // Polls for up to ten seconds, since the program runs in its own process.
    return test::waitFor([&] { return fs::exists(p); }, std::chrono::seconds(10));
  }
};

TEST_F(UrlActionTest, ProgramsRunWithTheirArgumentsAndThePathIsNeverPartOfTheCommand) {
  struct Case {
    const char* name;
    std::string path;  // under root
    bool quoted;
    std::string arguments;
    std::string expected;  // "@" stands for the program's path
  } cases[] = {
      {"quote, dollar and backquote in the path", "a\"b$HOME`id`/runme", false, " one 'two words'", "one\ntwo words\n"},
      {"blanks, dollar and semicolon, quoted", "my $dir; rm/run me.sh", true, " --flag", "--flag\n"},
      {"the user's own \"$0\" is the program", "zero/runme", false, " \"$0\"", "@\n"},
      {"no arguments: started directly", "bare $x/run me", false, "", "\n"},
  };
  for (const auto& c : cases) {
    auto script = root / c.path;
    auto args = recorder(script);
    // The paths hold shell-active characters, and the expected lines show these are never
    // evaluated. The arguments, though, are split shell-style, so 'two words' stays one argument
    // and "$0" becomes the program's path. With no arguments, printf still prints one empty line.
    performOpenTarget(c.quoted ? "\"" + script.string() + "\"" + c.arguments : script.string() + c.arguments);
    ASSERT_TRUE(waitForFile(args)) << c.name;
    std::string expected = c.expected;
    // Replaces the "@" placeholder with the script's full path before comparing.
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, script.string());
    EXPECT_EQ(readFile(args), expected) << c.name;
  }
}

TEST_F(UrlActionTest, TildeProgramWithArgumentsRunsThroughTheShell) {
  auto args = recorder(userHome / "bin/prog");
  // Leading blanks and the trailing newline are trimmed, "~" expands to the test's HOME, and alpha
  // and beta arrive as two arguments.
  performOpenTarget("  ~/bin/prog alpha beta\n");
  ASSERT_TRUE(waitForFile(args));
  EXPECT_EQ(readFile(args), "alpha\nbeta\n");
}

TEST_F(UrlActionTest, OpenTargetsGoToTheirApplications) {
  writeFile(root / "notes.txt", "hi\n", false);
  performOpenTarget("https://example.com/page");
  performOpenTarget(" " + at("notes.txt") + "\n");
  performOpenTarget("unknownscheme:x");
  // The unknown scheme is not opened, and the trimmed file path is sent as its file URL.
  EXPECT_EQ(ls::control::openedURLs(),
            (std::vector<std::string>{"https://example.com/page", *ls::fileURL(at("notes.txt"))}));
}

TEST_F(UrlActionTest, AppleScriptsAndShortcutsRunThroughTheirTools) {
  auto home = platform::home();
  auto log = home / "tools.log";
  for (const char* tool : {"Root/usr/bin/osascript", "Root/usr/bin/shortcuts"})
    writeFile(home / tool, "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"" + log.string() + "\"\n", true);
  writeFile(root / "Say.scpt", "x", false);
  ShortcutList::shared().setNames({"Make GIF"});
  performOpenTarget(at("Say.scpt"));
  // Waits for the AppleScript line before starting the shortcut, so the order of lines in the log
  // is fixed.
  ASSERT_TRUE(test::waitFor([&] { return readFile(log).size() > 0; }, std::chrono::seconds(10)));
  performOpenTarget(" Make GIF ");
  ASSERT_TRUE(test::waitFor([&] { return readFile(log).find("shortcuts") != std::string::npos; }, std::chrono::seconds(10)));
  // The shortcut name arrives trimmed, after the word run.
  EXPECT_EQ(readFile(log), "osascript " + at("Say.scpt") + "\nshortcuts run Make GIF\n");
}

TEST_F(UrlActionTest, AProgramThatCannotStartIsOpenedAsAFileInstead) {
  // A binary magic on a file that is not a real program: starting it fails, so it is opened.
  test::writeMachineDescription("<key>DocumentHandlers</key><dict><key>bin</key><string>/Applications/Hex.app</string></dict>");
  // Reloads launch services so the new handler for .bin files is known.
  ls::control::reset();
  writeFile(root / "broken.bin", "\xCF\xFA\xED\xFE", true);
  // The file carries a binary mark and is executable, so a start is tried; it fails, and the file
  // is opened instead.
  performOpenTarget(at("broken.bin"));
  EXPECT_EQ(ls::control::openedURLs(), std::vector<std::string>{*ls::fileURL(at("broken.bin"))});
}

TEST_F(UrlActionTest, AppLaunchOpensTheNamedApplicationOnly) {
  setAppList({{"file:///Applications/Safari.app", "Safari", "com.apple.Safari"},
              {"file:///Applications/Notes.app", "Notes", "com.apple.Notes"}});
  launchApplicationNamed("Notes");
  launchApplicationNamed("Missing");
  launchApplicationNamed("");
  // Only an exact name launches; a missing name and the empty string launch nothing.
  EXPECT_EQ(ls::control::launchedApplications(), std::vector<std::string>{"file:///Applications/Notes.app"});
  setAppList({});
}

// The launch list shares a sorted list and slots the few others in where the sort puts them.
TEST(LaunchListTest, OthersAreSlottedIntoTheSharedSortedList) {
  const auto app = [](const char* name) { return Application{std::string("file:///") + name, name, name}; };
  const auto base = std::make_shared<const std::vector<Application>>(
      std::vector<Application>{app("Alpha"), app("beta"), app("Mail"), app("zeta")});
  struct Case {
    std::vector<const char*> others;
    std::vector<std::string> order;
  };
  // Sorting ignores case, so aardvark precedes Alpha and Zulu follows zeta. An entry equal to a
  // shared one apart from case goes after it, as ALPHA after Alpha and mail after Mail.
  for (const Case& c : std::vector<Case>{
           {{}, {"Alpha", "beta", "Mail", "zeta"}},
           {{"Zulu", "aardvark"}, {"aardvark", "Alpha", "beta", "Mail", "zeta", "Zulu"}},
           {{"mail", "Cat", "ALPHA"}, {"Alpha", "ALPHA", "beta", "Cat", "Mail", "mail", "zeta"}},  // after equals
           {{"\xC3\x89mile", "ecole"}, {"Alpha", "beta", "ecole", "Mail", "zeta", "\xC3\x89mile"}},
       }) {
    std::vector<Application> others;
    for (const char* o : c.others) others.push_back(app(o));
    const LaunchList list(base, others);
    std::vector<std::string> order;
    list.forEach([&](const Application& a) { order.push_back(a.name); });
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(list.size(), c.order.size());
    // The list must hold the very same shared vector it was given.
    EXPECT_EQ(list.base(), base) << "shared, not copied";
  }
  // With a null base, the others alone are sorted, and findNamed matches case-sensitively, so B is
  // not found.
  const LaunchList alone(nullptr, {app("b"), app("A")});
  std::vector<std::string> order;
  alone.forEach([&](const Application& a) { order.push_back(a.name); });
  EXPECT_EQ(order, (std::vector<std::string>{"A", "b"}));
  EXPECT_TRUE(LaunchList().empty());
  ASSERT_TRUE(alone.findNamed("b"));
  EXPECT_EQ(alone.findNamed("b")->url, "file:///b");
  EXPECT_FALSE(alone.findNamed("B"));
}

class ShortcutListTest : public test::SynthesisTest {};

TEST_F(ShortcutListTest, NamesComeFromTheToolOneALine) {
  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> expected;
  } cases[] = {
      {"line feeds", "One\nTwo\n", {"One", "Two"}},
      {"carriage returns and blank lines", "One\r\nTwo\r\n\r\n\n", {"One", "Two"}},
      {"blanks trimmed, duplicates kept", "  Make GIF \t\nMake GIF\n", {"Make GIF", "Make GIF"}},
      {"unicode line separators", "A\xE2\x80\xA8" "B\xE2\x80\xA9" "C\xC2\x85" "D", {"A", "B", "C", "D"}},
      {"nothing", "", {}},
      {"not UTF-8", "Good\n\xFF\xFE\n", {}},
  };
  auto tool = platform::home() / "Root/usr/bin/shortcuts";
  auto data = platform::home() / "shortcuts-output";
  for (const auto& c : cases) {
    std::ofstream(data, std::ios::binary | std::ios::trunc) << c.output;
    // The tool script exits with status 2 unless its first argument is list, and writes noise to
    // its error stream, which must not show up among the names.
    writeFile(tool, "#!/bin/sh\n[ \"$1\" = list ] || exit 2\necho noise >&2\ncat \"" + data.string() + "\"\n", true);
    // Lines are split and trimmed, blank ones are dropped and duplicates kept. Output that is not
    // valid UTF-8 gives an empty list, even though a good line comes first.
    EXPECT_EQ(loadShortcutNames(), c.expected) << c.name;
  }
}

TEST_F(ShortcutListTest, AToolThatHangsGivesAnEmptyListAndIsEnded) {
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"prints nothing and never ends", "echo $$ > \"$PIDS\"\nexec sleep 1000\n"},
      {"prints a name, closes its output and never ends", "echo $$ > \"$PIDS\"\necho Name\nexec sleep 1000 >&-\n"},
  };
  auto tool = platform::home() / "Root/usr/bin/shortcuts";
  auto pids = platform::home() / "tool.pid";
  ::setenv("PIDS", pids.c_str(), 1);
  for (const auto& c : cases) {
    fs::remove(pids);
    writeFile(tool, "#!/bin/sh\n" + c.body, true);
    // Whether the tool prints nothing or prints a name before closing its output, a run that never
    // finishes gives no names.
    EXPECT_TRUE(loadShortcutNames().empty()) << c.name;
    pid_t pid = std::stoi(readFile(pids));
    // The tool wrote its pid to $PIDS, so the test can see that the process was ended.
    EXPECT_TRUE(test::waitFor([&] { return test::processEnded(pid); }, std::chrono::seconds(10))) << c.name;
  }
  ::unsetenv("PIDS");
}

TEST_F(ShortcutListTest, AMissingToolGivesAnEmptyList) {
  ShortcutList::shared().setNames({"stale"});
  // With no tool at its path, a reload replaces the stale names with an empty list.
  reloadShortcutNames();
  EXPECT_TRUE(ShortcutList::shared().names().empty());
  // A tool file that is not executable also gives an empty list.
  writeFile(platform::home() / "Root/usr/bin/shortcuts", "#!/bin/sh\necho x\n", false);
  EXPECT_TRUE(loadShortcutNames().empty());
}

}  // namespace
}  // namespace nv::actions
