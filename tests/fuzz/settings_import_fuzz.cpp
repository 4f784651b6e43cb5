// Settings-file bytes in: the importer takes or refuses them, and whatever it took encodes again.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "base/keyed_coder.h"
#include "platform/alert/alert.h"
#include "platform/home/home.h"
#include "settings/apps.h"
#include "settings/device_options.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "settings/settings_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A home of its own, so that nothing the importer touches reaches the user's.
  std::string tmpl = (std::filesystem::temp_directory_path() / "nv-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  ::setenv("NIMBREVAXON_HOME", tmpl.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
  nv::platform::setHomeOverride(std::filesystem::path(tmpl));
  // The refusal alert is answered at once.
  nv::platform::setAlertPresenter([](const nv::platform::AlertRequest&) { return 0; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nv::settings;
  resetSharedStores();
  if (importSettings(std::span(data, size))) {
    nv::coding::encodeToBinary(sharedOptions());
    nv::coding::encodeToBinary(sharedApps());
    nv::coding::encodeToBinary(sharedKeySubOpt());
    nv::coding::encodeToBinary(sharedMiceOpt());
    nv::coding::encodeToBinary(sharedLogiKeysOpt());
    nv::coding::encodeToBinary(sharedEEOpt());
  }
  return 0;
}
