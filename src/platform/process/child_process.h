#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Child processes, started from an argument vector (never through a shell of ours).
//
// The macOS programs the program runs do not exist here. Their paths resolve to stand-ins under
// the platform home: "/bin/zsh" is <home>/Root/bin/zsh, and likewise "/usr/bin/shortcuts",
// "/usr/bin/osascript", "/usr/bin/pmset" and every path under "/System/". A test or the
// machine's owner puts an executable (or library) there; absent, the program is missing. Every
// other path (the user's files, /bin/sh) is used as it is.

namespace nv::platform::process {

// Where a path really is: the stand-in for a system path, the path itself otherwise.
std::filesystem::path resolve(const std::filesystem::path& path);

// A regular file (after resolution) that this user may execute.
bool isExecutableFile(const std::filesystem::path& path);

// Children start with only standard input, output and error open, no signal blocked and every
// signal at its default action, and with the environment this process was given: a variable it
// set for itself through setForThisProcessOnly does not reach them.

// Sets an environment variable for this process alone. Call it before any other thread starts
// (the environment is not safe to change beside readers).
void setForThisProcessOnly(const char* name, const char* value);
// This process's environment less those variables, null-terminated, for a child started by other
// means (a relaunch); its texts are this process's, valid while the environment is unchanged.
std::vector<char*> childEnvironment();

// Starts the program with standard input, output and error on the null device; does not wait
// for it (it is reaped in the background when it ends). False when it could not be started
// (missing, not executable, not a program).
bool launchDetached(const std::filesystem::path& path, const std::vector<std::string>& arguments);

// Starts the program with standard output and standard error on one pipe and standard input on
// the null device, and reads the pipe to its end, or for timeoutSeconds at most (the process then
// runs on unwatched). The bytes read; nullopt when it could not be started. The process is
// reaped in the background.
std::optional<std::string> runCollectingOutput(const std::filesystem::path& path, const std::vector<std::string>& arguments,
                                               double timeoutSeconds);

// Starts the program with standard output on a pipe and standard error on the null device,
// reads the pipe to its end and waits for the process to exit, all within timeoutSeconds. Nullopt
// when it could not be started or did not end in time (it is then killed with its process group).
std::optional<std::string> runReadingOutput(const std::filesystem::path& path, const std::vector<std::string>& arguments,
                                            double timeoutSeconds);

// A child that this process talks to over a stream socket: the child's standard input and output
// are its end, fd is ours (close-on-exec, blocking); the child's standard error is ours. Written
// with send(..., MSG_NOSIGNAL), a child that is gone fails the write instead of raising SIGPIPE.
struct Connected {
  int pid = -1;
  int fd = -1;
};
// Nullopt when it could not be started.
std::optional<Connected> startConnected(const std::filesystem::path& path, const std::vector<std::string>& arguments);
// Closes our end, kills the child and reaps it in the background; leaves child empty.
void endConnected(Connected& child);

}  // namespace nv::platform::process
