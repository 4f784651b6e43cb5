/*
 * Appends URLs as lines to two files in the home's run directory, one for opened URLs and one for
 * launched applications, and reads them back in the order they were written.
 */
#include "platform/workspace/open_url.h"

#include <fstream>

#include "platform/home/home.h"

namespace nv::platform::workspace {

namespace {
std::filesystem::path recordPath(const char* name) { return homeSubdir("run") / name; }

bool appendLine(const char* name, const std::string& url) {
  // A line break would split one URL into separate entries when the file is read back, so such
  // URLs are refused.
  if (url.empty() || url.find_first_of("\r\n") != std::string::npos) return false;
  std::ofstream out(recordPath(name), std::ios::app);
  out << url << '\n';
  out.flush();
  // The stream's state after the flush reports a failure to open or write the file as false.
  return static_cast<bool>(out);
}

std::vector<std::string> readLines(const char* name) {
  std::vector<std::string> urls;
  std::ifstream in(recordPath(name));
  // A missing file gives an empty list, and blank lines are skipped.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) urls.push_back(line);
  return urls;
}
}  // namespace

bool recordOpenedURL(const std::string& url) { return appendLine("opened-urls.txt", url); }
std::vector<std::string> openedURLs() { return readLines("opened-urls.txt"); }

bool recordLaunchedApplication(const std::string& url) { return appendLine("launched-applications.txt", url); }
std::vector<std::string> launchedApplications() { return readLines("launched-applications.txt"); }

}  // namespace nv::platform::workspace
