#include "app/gui_layer.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace nv::app {

GuiLayer& guiLayer() {
  static auto* layer = new GuiLayer();
  return *layer;
}

GuiInstall openGuiModule(std::string& error) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    error = "cannot find the program's own path: " + ec.message();
    return nullptr;
  }
  auto path = self.parent_path() / "libnimbrevaxon-gui.so";
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    error = why ? why : ("cannot load " + path.string());
    return nullptr;
  }
  auto install = reinterpret_cast<GuiInstall>(::dlsym(module, "nimbrevaxon_install_gui"));
  if (!install) error = path.string() + " has no entry point";
  return install;
}

bool installGuiModule(GuiInstall install, std::string& error) {
  if (guiLayer().buildApplication) return true;
  if (!install) return false;
  install();
  if (!guiLayer().buildApplication) {
    error = "the windows' module did not install its windows";
    return false;
  }
  return true;
}

}  // namespace nv::app
