#include "platform/workspace/open_url.h"

#include <fstream>

#include "platform/home/home.h"

namespace nv::platform::workspace {

namespace {
std::filesystem::path recordPath() { return homeSubdir("run") / "opened-urls.txt"; }
}  // namespace

bool recordOpenedURL(const std::string& url) {
  if (url.empty() || url.find_first_of("\r\n") != std::string::npos) return false;
  std::ofstream out(recordPath(), std::ios::app);
  out << url << '\n';
  out.flush();
  return static_cast<bool>(out);
}

std::vector<std::string> openedURLs() {
  std::vector<std::string> urls;
  std::ifstream in(recordPath());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) urls.push_back(line);
  return urls;
}

}  // namespace nv::platform::workspace
