// Double clicks in the program's own windows arrive as single clicks.
#include "windows/no_double_click.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>

namespace nv::app {
namespace {

// Counts the press and double-click events that reach each handler, so the test can tell whether a
// double click came in as a press or as a double click.
class ClickCounter : public QWidget {
 public:
  int presses = 0, doubles = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void mouseDoubleClickEvent(QMouseEvent*) override { ++doubles; }
};

TEST(NoDoubleClick, ALeftDoubleClickArrivesAsAPressOtherButtonsKeepTheirs) {
  auto& app = *static_cast<QApplication*>(QCoreApplication::instance());
  NoDoubleClick::shared().install(app);
  NoDoubleClick::shared().install(app);  // once only
  struct Case {
    Qt::MouseButton button;
    int presses, doubles;
  };
  // Left button: the press, then the double click turned into a second press, so two presses and
  // no double click. Every other button keeps one press and one double click.
  for (auto c : {Case{Qt::LeftButton, 2, 0}, Case{Qt::RightButton, 1, 1}, Case{Qt::MiddleButton, 1, 1},
                 Case{Qt::BackButton, 1, 1}}) {
    ClickCounter w;
    QPointF p(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, p, p, p, c.button, c.button, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, p, p, p, c.button, c.button, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    QApplication::sendEvent(&w, &dbl);
    // Streaming the button names the failing case.
    EXPECT_EQ(w.presses, c.presses) << c.button;
    EXPECT_EQ(w.doubles, c.doubles) << c.button;
  }
}

}  // namespace
}  // namespace nv::app

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
