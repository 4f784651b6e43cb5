#include "platform/bundle/bundle.h"

#include <system_error>

#ifndef NV_BUILD_NUMBER
#error "NV_BUILD_NUMBER must be defined by the build"
#endif
#ifndef NV_SHORT_VERSION
#error "NV_SHORT_VERSION must be defined by the build"
#endif

namespace nv::platform::bundle {

const std::string& identifier() {
  static const std::string id = "com.quelbrastino.Nimbrevaxon";
  return id;
}
const std::string& shortVersion() {
  static const std::string v = NV_SHORT_VERSION;
  return v;
}
const std::string& buildNumber() {
  static const std::string v = NV_BUILD_NUMBER;
  return v;
}
const std::string& name() {
  static const std::string n = "Nimbrevaxon";
  return n;
}
std::filesystem::path executablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}
std::filesystem::path bundlePath() { return executablePath().parent_path(); }

}  // namespace nv::platform::bundle
