#pragma once
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/events/geometry.h"

class QMenu;
class QSystemTrayIcon;

// Status items on Qt. Where the desktop has a system tray each item is a tray icon; otherwise the
// items live in our own menu bar: a thin borderless window along the top of the primary screen
// that holds them at its right end, newest leftmost, as the platform's menu bar does.
//
// An item's button sends its action when a left or right button is released over it (the
// equivalent of sending on left-mouse-up and right-mouse-up). The menu is not shown by a click:
// the owner attaches it and calls performClick, which pops it up under the item.

namespace nv::platform::qt {

enum class StatusClick { None, LeftUp, RightUp };

// An item's image: a symbol of the icon set (symbols.h). Without a palette it is a template image,
// drawn in the menu bar's text colour.
struct StatusImage {
  std::string symbol;
  std::vector<QColor> palette;
  bool isTemplate() const { return palette.empty(); }
  bool operator==(const StatusImage&) const = default;
};

inline constexpr double kVariableStatusItemLength = -1;

class StatusBar;
class MenuBarWindow;
class StatusItemButton;

class StatusItem {
 public:
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  bool isVisible() const { return visible_; }
  void setVisible(bool visible);

  const StatusImage& image() const { return image_; }
  void setImage(StatusImage image);
  QString toolTip() const { return toolTip_; }
  void setToolTip(const QString& text);
  double length() const { return length_; }

  // The action, with the kind of click that sent it.
  void setAction(std::function<void(StatusClick)> action);

  // The attached menu (not owned); null when none.
  QMenu* menu() const { return menu_; }
  void setMenu(QMenu* menu);

  // With a menu attached: pops it up under the item and returns (the menu tracks on its own).
  // Without one: sends the action as a click that came from no mouse event.
  void performClick();

  // The frame of the window that holds the item's button (global points, top-left origin).
  events::Rect buttonWindowFrame() const;

  // The button widget in our menu bar; null with the system tray.
  QWidget* buttonWidget() const;

  // As if the user released a mouse button over the item.
  void click(StatusClick kind);

 private:
  friend class StatusBar;
  StatusItem(StatusBar& bar, double length);
  void refreshImage();

  StatusBar& bar_;
  double length_;
  bool visible_ = true;
  StatusImage image_;
  QString toolTip_;
  QMenu* menu_ = nullptr;
  std::function<void(StatusClick)> action_;
  StatusItemButton* button_ = nullptr;  // owned by the menu bar window
  std::unique_ptr<QSystemTrayIcon> tray_;
};

class StatusBar {
 public:
  // The desktop's status bar, built on first use (needs the QApplication); lives for the run.
  static StatusBar& system();

  // useSystemTray: tray icons instead of our own menu bar.
  explicit StatusBar(bool useSystemTray);
  ~StatusBar();
  StatusBar(const StatusBar&) = delete;
  StatusBar& operator=(const StatusBar&) = delete;

  // A new visible item, to the left of the existing ones. length: kVariableStatusItemLength (fits
  // its image) or a width in points.
  StatusItem* statusItem(double length = kVariableStatusItemLength);
  void removeStatusItem(StatusItem* item);
  const std::vector<std::unique_ptr<StatusItem>>& items() const { return items_; }

  bool usesSystemTray() const { return !menuBar_; }
  // Shows a message balloon from the first visible tray icon; false without one (our own menu
  // bar has no balloons).
  bool showMessage(const QString& title, const QString& message);
  // Our menu bar window; null with the system tray.
  MenuBarWindow* menuBar() const { return menuBar_.get(); }

 private:
  std::unique_ptr<MenuBarWindow> menuBar_;
  std::vector<std::unique_ptr<StatusItem>> items_;
};

// The thin window along the top of the primary screen.
class MenuBarWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 24;
  static constexpr int kIconSize = 18;

  MenuBarWindow();

  // Gap between items and the selection padding around each icon, in points; the global
  // preferences "NSStatusItemSpacing" and "NSStatusItemSelectionPadding" give them, read by the
  // application when it builds the bar (as the system's menu bar reads them at log-in).
  void setItemSpacing(int spacing, int selectionPadding);
  int itemSpacing() const { return spacing_; }
  int selectionPadding() const { return padding_; }

  // Fits the window to the top of the primary screen.
  void fitToPrimaryScreen();

  // The colour template images are drawn in.
  QColor templateColour() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class StatusItem;
  friend class StatusBar;
  void insertButton(StatusItemButton* button);
  void relayout();
  int spacing_ = 12;
  int padding_ = 8;
};

}  // namespace nv::platform::qt
