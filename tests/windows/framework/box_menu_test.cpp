// The menu of a row's box offscreen: where it opens against the pointer and the screen, and which
// clicks in it choose, driven by real Qt mouse events.
#include "windows/framework/box_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <memory>
#include <optional>
#include <string>

#include "windows/widget_support.h"

namespace nv::ui {
namespace {

// A box of an action box's size, alone on the screen at a given height, and its menu of
// numbered entries with one of them checked as the current.
class BoxMenuTest : public test::HomeTest {
 protected:
  void TearDown() override {
    if (menu) menu->close();
    QApplication::processEvents();
  }
  QRect screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
  // The box at y (from the screen's top), the pointer on its middle, the menu open.
  void open(int y, int entries, std::optional<int> current) {
    box = std::make_unique<QWidget>();
    box->setFixedSize(144, 32);
    box->move(screen().left() + 200, screen().top() + y);
    box->show();
    QApplication::processEvents();
    menu = new QMenu(box.get());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < entries; ++i) {
      QAction* a = menu->addAction(QString("Entry %1").arg(i));
      if (i % 8 == 7) menu->addSeparator();
      if (current && *current == i) {
        a->setCheckable(true);
        a->setChecked(true);
      }
      QObject::connect(a, &QAction::triggered, [this, i] { chosen = i; });
    }
    pointer = box->mapToGlobal(QPoint(72, 16));
    QCursor::setPos(pointer);
    popUpBoxMenu(menu, box.get(), box->mapToGlobal(QPoint(8, 26)), checkedEntry(menu));
    QApplication::processEvents();
    ASSERT_TRUE(menu && menu->isVisible());
  }
  QAction* entryAt(QPoint global) const { return menu->actionAt(menu->mapFromGlobal(global)); }
  void click(QPoint global) {
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->mapFromGlobal(global));
    QApplication::processEvents();
  }
  std::unique_ptr<QWidget> box;
  QPointer<QMenu> menu;
  QPoint pointer;
  std::optional<int> chosen;
};

// The current entry opens under the pointer wherever the menu then lies whole on the screen;
// where it would not (the room above or below the pointer is short, the menu is taller than the
// screen and Qt lays it out in columns), the menu is moved onto the screen, its current entry in
// sight.
TEST_F(BoxMenuTest, TheCurrentEntryOpensUnderThePointerWhereTheMenuFits) {
  struct Case {
    const char* name;
    int y, entries, current;
    bool under;  // the current entry under the pointer
  };
  const int low = screen().height() - 40;
  for (const Case& c :
       {Case{"fits", 200, 10, 4, true}, Case{"first entry", 200, 10, 0, true},
        Case{"last entry", 300, 10, 9, true}, Case{"short room above", 30, 10, 9, false},
        Case{"short room below", low, 10, 0, false}, Case{"taller than the screen", 100, 60, 40, false},
        Case{"taller, low on the screen", low, 60, 55, false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(open(c.y, c.entries, c.current));
    QAction* current = checkedEntry(menu);
    ASSERT_TRUE(current);
    if (c.under) {
      QAction* under = entryAt(pointer);
      EXPECT_EQ(under, current) << "under the pointer: " << (under ? under->text().toStdString() : "nothing");
    }
    const QRect entry(menu->mapToGlobal(menu->actionGeometry(current).topLeft()),
                      menu->actionGeometry(current).size());
    EXPECT_TRUE(screen().contains(entry)) << "the current entry at " << entry.y() << " to " << entry.bottom();
    EXPECT_TRUE(screen().contains(menu->geometry()))
        << "the menu at " << menu->y() << " to " << menu->geometry().bottom();
    menu->close();
    QApplication::processEvents();
  }
}

// A click of a pointer that has not moved since the menu opened chooses nothing: on the current
// entry it closes the menu, on another it is dropped and the menu stays. The release of the
// opening click is no click. Once the pointer has moved, a click chooses at once.
TEST_F(BoxMenuTest, AClickBeforeThePointerMovesChoosesNothing) {
  // The current entry under the pointer.
  ASSERT_NO_FATAL_FAILURE(open(200, 10, 4));
  QTest::mouseRelease(menu, Qt::LeftButton, {}, menu->mapFromGlobal(pointer));
  QApplication::processEvents();
  EXPECT_TRUE(menu && menu->isVisible()) << "the opening click's release leaves the menu open";
  click(pointer);
  EXPECT_FALSE(chosen);
  EXPECT_TRUE(!menu || !menu->isVisible()) << "a click on the current entry closes the menu";

  // Low on the screen the first entry cannot come under the pointer: another one lies there.
  ASSERT_NO_FATAL_FAILURE(open(screen().height() - 60, 30, 0));
  QAction* under = entryAt(pointer);
  ASSERT_TRUE(under);
  EXPECT_NE(under->text(), "Entry 0");
  const QString underText = under->text();
  click(pointer);
  click(pointer + QPoint(2, 1));
  EXPECT_FALSE(chosen) << "two clicks where the menu opened chose " << underText.toStdString();
  EXPECT_TRUE(menu && menu->isVisible());
  // Moved onto the entry below: chosen.
  const QPoint next = pointer + QPoint(0, menu->actionGeometry(under).height() + 2);
  QAction* target = entryAt(next);
  ASSERT_TRUE(target);
  const QString targetText = target->text();
  click(next);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(QString("Entry %1").arg(*chosen), targetText);

  // No current entry: the menu opens below the box, and the same holds.
  chosen.reset();
  ASSERT_NO_FATAL_FAILURE(open(40, 10, std::nullopt));
  EXPECT_GE(menu->y(), box->mapToGlobal(QPoint(0, 26)).y()) << "below the box";
  const QPoint first = menu->mapToGlobal(menu->actionGeometry(menu->actions().at(0)).center());
  click(first);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, 0);
}

}  // namespace
}  // namespace nv::ui
