#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#ifdef NV_TEST_APPEARANCE
#include "windows/framework/appearance.h"
#endif

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
