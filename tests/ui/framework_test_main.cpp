/*
 * Runs every UI test inside one offscreen QApplication with the program's appearance installed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/appearance.h"

// The program's own appearance, installed once as the program does at start.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The lambda captures nothing so it converts to a handler pointer, and it reaches the previous
  // handler through the static.
  static QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith(QLatin1String("This plugin does not support"))) return;
        if (previous) previous(type, context, message);
      });
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  nv::ui::installAppearance();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
