#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef NV_TEST_APPEARANCE
#include "windows/framework/appearance.h"
#endif

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt keeps the file dialogs' views and other state under the configuration folder: a folder
  // of this run's own, so that neither the user's settings nor an earlier run's decide a result.
  std::string config = (std::filesystem::temp_directory_path() / "nv-widget-config-XXXXXX").string();
  const bool own = ::mkdtemp(config.data()) != nullptr;
  if (own) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  struct RemoveAtExit {
    std::string path;
    ~RemoveAtExit() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  } removeAtExit{own ? config : std::string()};
  // Offscreen windows cannot be raised or grab the keyboard; Qt says so at every try.
  static QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith(QLatin1String("This plugin does not support"))) return;
        if (previous) previous(type, context, message);
      });
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
#ifdef NV_TEST_APPEARANCE
  // The program's own appearance, installed once as the program does at start.
  nv::ui::installAppearance();
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
