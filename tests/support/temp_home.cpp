/*
 * Gives each test a temporary home. The constructor makes the directory, points the platform and
 * started processes at it and resets cached platform state; the destructor undoes this and deletes
 * the directory.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <string>

#include "platform/defaults/user_defaults.h"
#include "platform/home/home.h"
#include "platform/hid/event_system.h"
#include "platform/machine/machine.h"

namespace nv::test {

TempHome::TempHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "nv-home-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  platform::setHomeOverride(path_);
  ::setenv("NIMBREVAXON_HOME", path_.c_str(), 1);
  // These resets run after the override and variable are set, so anything they reload sees the new
  // home.
  platform::UserDefaults::resetShared();
  platform::Machine::reload();
  platform::hid::EventSystem::reset();
}

TempHome::~TempHome() {
  platform::UserDefaults::resetShared();
  platform::setHomeOverride(std::nullopt);
  ::unsetenv("NIMBREVAXON_HOME");
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path fixturesDir() {
  const char* d = std::getenv("NV_FIXTURES");
  return d ? d : NV_DEFAULT_FIXTURES;
}
std::filesystem::path binaryDir() {
  const char* d = std::getenv("NV_BINARY_DIR");
  return d ? d : NV_DEFAULT_BINARY_DIR;
}

}  // namespace nv::test
