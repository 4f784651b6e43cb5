#pragma once
#include <optional>
#include <string>
#include <vector>

// Which application opens a URL or a file, and the workspace's requests to open URLs and to
// launch applications. URLs are text; a file URL is "file://" followed by the percent-encoded
// absolute path.
//
// Machine description (read when first used in a platform home):
//   "URLHandlers"       dictionary from a URL scheme (lower case) to the application's path;
//                       default http, https -> /Applications/Safari.app, mailto ->
//                       /System/Applications/Mail.app.
//   "DocumentHandlers"  dictionary from a file extension (lower case) to the application's
//                       path; the key "/" names the application that opens folders; default
//                       txt, md, rtf -> TextEdit; pdf, png, jpg, jpeg, gif -> Preview;
//                       html -> Safari; "/" -> Finder.
// Opened URLs and launched applications are recorded (control::openedURLs,
// control::launchedApplications, and for a test of the real process run/opened-urls.txt and
// run/launched-applications.txt, see open_url.h); nothing else happens on the simulated machine.

namespace nv::platform::launchservices {

// The scheme of text when all of it is a URL with a scheme; nullopt otherwise (empty, blanks or
// control characters inside, no valid scheme before ':').
std::optional<std::string> urlScheme(const std::string& text);
// "file://" + the percent-encoded absolute path; nullopt for a relative path.
std::optional<std::string> fileURL(const std::string& absolutePath);
// The reverse: the percent-decoded path of a file URL ("file:///..." or "file://localhost/...");
// nullopt for anything else and for a path holding NUL.
std::optional<std::string> filePath(const std::string& url);

// The application that opens url, as a file URL of its bundle; nullopt when none does (for a
// file URL: also when the file does not exist).
std::optional<std::string> urlForApplicationToOpenURL(const std::string& url);
// Opens url in its application; false when none opens it.
bool openURL(const std::string& url);
// Launches the application bundle at the file URL; false for a URL that is not a file URL.
bool openApplicationAtURL(const std::string& applicationURL);

namespace control {
std::vector<std::string> openedURLs();
std::vector<std::string> launchedApplications();
void reset();
}  // namespace control

}  // namespace nv::platform::launchservices
