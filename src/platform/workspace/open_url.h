#pragma once
#include <string>
#include <vector>

// Opening a URL in the user's default program (browser, mail program). There is no desktop to
// hand it to here: the simulated machine records each request, one URL a line, in
// $NIMBREVAXON_HOME/run/opened-urls.txt.

namespace nv::platform::workspace {

// False for an empty URL, one holding a line break, or when the record cannot be written.
bool openURL(const std::string& url);

// The URLs opened so far at the current platform home, oldest first.
std::vector<std::string> openedURLs();

}  // namespace nv::platform::workspace
