#pragma once
#include <string>
#include <vector>

// The record of URLs the program asked the desktop to open (launch services write it). There is
// no desktop to hand them to here: each request is one URL a line in
// $NIMBREVAXON_HOME/run/opened-urls.txt, so a test of the real process can read it.

namespace nv::platform::workspace {

// False for an empty URL, one holding a line break, or when the record cannot be written.
bool recordOpenedURL(const std::string& url);

// The URLs opened so far at the current platform home, oldest first.
std::vector<std::string> openedURLs();

// The same for applications launched: one file URL of a bundle a line in
// $NIMBREVAXON_HOME/run/launched-applications.txt.
bool recordLaunchedApplication(const std::string& url);
std::vector<std::string> launchedApplications();

}  // namespace nv::platform::workspace
