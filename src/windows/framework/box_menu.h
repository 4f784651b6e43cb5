#pragma once
#include <QPoint>

class QAction;
class QMenu;
class QWidget;

// The menu of a row's box (an action box, a key box): a pop-up menu of the value the box shows.
namespace nv::ui {

// Opens menu for a press on box. With a current entry it opens as pop-up menus of a value do:
// that entry over the box and under the pointer, where the menu then lies whole on the screen;
// where it would not, the menu is moved onto the screen, its current entry as near the pointer
// as the screen lets it be. Without one it opens at below, moved onto the screen.
// Until the pointer has moved from where the menu opened, a click in it chooses nothing: on the
// current entry it closes the menu, elsewhere it is dropped. So the second click of the habit a
// list teaches (a first click selects, the next opens) never chooses an entry that merely lay
// under the pointer; a person who moves onto an entry gets it at once.
void popUpBoxMenu(QMenu* menu, QWidget* box, QPoint below, QAction* current);

// The entry the menu marks as current: the first of its own entries that is checked.
QAction* checkedEntry(const QMenu* menu);

}  // namespace nv::ui
