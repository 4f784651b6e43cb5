// Double clicks in the program's own windows arrive as single clicks.
#include "app/no_double_click.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>

namespace nv::app {
namespace {

// Counts presses and double clicks apart, so a double click that gets through shows up in doubles
// rather than in presses.
class ClickCounter : public QWidget {
 public:
  int presses = 0, doubles = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void mouseDoubleClickEvent(QMouseEvent*) override { ++doubles; }
};

TEST(NoDoubleClick, ADoubleClickArrivesAsAPress) {
  // main creates a QApplication before any test runs, so the static_cast is valid here.
  auto& app = *static_cast<QApplication*>(QCoreApplication::instance());
  NoDoubleClick::shared().install(app);
  NoDoubleClick::shared().install(app);  // once only
  ClickCounter w;
  QPointF p(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, p, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, p, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &press);
  QApplication::sendEvent(&w, &dbl);
  // The real press plus the double click delivered as a press make 2, and doubles stays 0 because
  // no double click reaches the widget.
  EXPECT_EQ(w.presses, 2);
  EXPECT_EQ(w.doubles, 0);
}

}  // namespace
}  // namespace nv::app

// The platform is set before QApplication is built, since the constructor reads it; offscreen
// needs no display.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
