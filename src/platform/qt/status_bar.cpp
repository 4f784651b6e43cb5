/*
 * Implements status items shown either as system tray icons or as buttons in a floating menu bar
 * window. Each StatusBar makes that choice once, by whether it builds a MenuBarWindow. Each
 * StatusItem owns its tray icon, or a StatusItemButton parented to the bar window that turns mouse
 * releases into clicks on the item's action. Image, tooltip and visibility changes go to whichever
 * of the two exists. The bar lays out visible buttons right to left in child order, so items must
 * be destroyed before the window that parents their buttons.
 */
#include "platform/qt/status_bar.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <algorithm>

#include "platform/qt/floating_window.h"
#include "platform/qt/symbols.h"

namespace nv::platform::qt {

// One item's button in our menu bar.
class StatusItemButton : public QWidget {
 public:
  StatusItemButton(MenuBarWindow* bar, StatusItem* item) : QWidget(bar), bar_(bar), item_(item) {
    setObjectName(QStringLiteral("statusItem"));
    setMouseTracking(false);
  }

  // After detach the button reports width 0, paints nothing and sends no clicks.
  void detach() { item_ = nullptr; }

  int preferredWidth() const {
    if (!item_) return 0;
    if (item_->length() >= 0) return static_cast<int>(item_->length());
    // A variable-length item fits its icon plus padding on both sides: 18 + 2 × 8 = 34 with the
    // default padding.
    return MenuBarWindow::kIconSize + 2 * bar_->selectionPadding();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!item_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (pressed_) {
      QColor hl = bar_->templateColour();
      hl.setAlphaF(0.18);
      p.setPen(Qt::NoPen);
      p.setBrush(hl);
      p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), 4, 4);
    }
    const auto& image = item_->image();
    if (image.symbol.empty()) return;
    std::vector<QColor> palette = image.isTemplate() ? std::vector<QColor>{bar_->templateColour()} : image.palette;
    const int s = MenuBarWindow::kIconSize;
    QRectF iconRect((width() - s) / 2.0, (height() - s) / 2.0, s, s);
    paintSymbol(p, image.symbol, iconRect, palette);
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
      pressed_ = true;
      update();
    }
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    bool wasPressed = pressed_;
    pressed_ = false;
    update();
    // The action is sent only when this button saw the press and the release lands inside it. A
    // press dragged off and released elsewhere only clears the highlight.
    if (!wasPressed || !item_ || !rect().contains(e->position().toPoint())) return;
    if (e->button() == Qt::LeftButton) item_->click(StatusClick::LeftUp);
    else if (e->button() == Qt::RightButton) item_->click(StatusClick::RightUp);
  }

 private:
  MenuBarWindow* bar_;
  StatusItem* item_;
  bool pressed_ = false;
};

// --- StatusItem ---

StatusItem::StatusItem(StatusBar& bar, double length) : bar_(bar), length_(length) {
  if (auto* menuBar = bar_.menuBar()) {
    button_ = new StatusItemButton(menuBar, this);
    menuBar->insertButton(button_);
  } else {
    tray_ = std::make_unique<QSystemTrayIcon>();
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       // Only the Trigger and Context reasons map to clicks; other activation
                       // reasons send nothing.
                       if (reason == QSystemTrayIcon::Trigger) click(StatusClick::LeftUp);
                       else if (reason == QSystemTrayIcon::Context) click(StatusClick::RightUp);
                     });
    // The tray icon shows once it has an image (a tray entry without one is refused).
  }
}

StatusItem::~StatusItem() {
  if (button_) {
    auto* menuBar = bar_.menuBar();
    // The button is detached and deleted, which takes it out of the window's children. The bar is
    // then laid out again so the remaining buttons close the gap.
    button_->detach();
    delete button_;
    if (menuBar) menuBar->relayout();
  }
}

void StatusItem::setVisible(bool visible) {
  visible_ = visible;
  if (button_) {
    button_->setVisible(visible);
    bar_.menuBar()->relayout();
  }
  if (tray_) tray_->setVisible(visible && !image_.symbol.empty());
}

void StatusItem::setImage(StatusImage image) {
  image_ = std::move(image);
  refreshImage();
}

void StatusItem::refreshImage() {
  if (button_) {
    bar_.menuBar()->relayout();
    button_->update();
  }
  if (tray_) {
    std::vector<QColor> palette = image_.isTemplate()
                                      ? std::vector<QColor>{QGuiApplication::palette().color(QPalette::WindowText)}
                                      : image_.palette;
    // Tray icons are drawn at 22 × 22 with ratio 2, a 44 × 44 pixel image. Template images take
    // the application's text colour, as there is no bar to ask.
    tray_->setIcon(QIcon(symbolPixmap(image_.symbol, QSize(22, 22), palette, 2.0)));
    tray_->setVisible(visible_ && !image_.symbol.empty());
  }
}

void StatusItem::setToolTip(const QString& text) {
  toolTip_ = text;
  if (button_) button_->setToolTip(text);
  if (tray_) tray_->setToolTip(text);
}

void StatusItem::setAction(std::function<void(StatusClick)> action) { action_ = std::move(action); }

void StatusItem::setMenu(QMenu* menu) { menu_ = menu; }

void StatusItem::performClick() {
  if (menu_) {
    QPoint at;
    // The menu opens at the button's bottom-left in global coordinates. Otherwise it opens under
    // the tray icon when its geometry is known, or else at the pointer.
    if (button_) at = button_->mapToGlobal(QPoint(0, button_->height()));
    else if (tray_ && tray_->geometry().isValid()) at = tray_->geometry().bottomLeft();
    else at = QCursor::pos();
    menu_->popup(at);
    return;
  }
  if (action_) action_(StatusClick::None);
}

events::Rect StatusItem::buttonWindowFrame() const {
  if (button_) return globalFrame(button_);
  if (tray_ && tray_->geometry().isValid()) return fromQRect(tray_->geometry());
  return {fromQPoint(QCursor::pos()), 1, 1};
}

QWidget* StatusItem::buttonWidget() const { return button_; }

void StatusItem::click(StatusClick kind) {
  if (action_) action_(kind);
}

// --- StatusBar ---

bool StatusBar::showMessage(const QString& title, const QString& message) {
  // Only the first item with a visible tray icon shows the message. With a menu bar no item has a
  // tray, so this returns false.
  for (const auto& item : items_) {
    if (!item->tray_ || !item->tray_->isVisible()) continue;
    item->tray_->showMessage(title, message, QSystemTrayIcon::Information);
    return true;
  }
  return false;
}

StatusBar& StatusBar::system() {
  // Allocated once and never deleted, so its destructor never runs.
  static StatusBar* bar = new StatusBar(QSystemTrayIcon::isSystemTrayAvailable());  // lives for the run
  return *bar;
}

StatusBar::StatusBar(bool useSystemTray) {
  if (!useSystemTray) {
    menuBar_ = std::make_unique<MenuBarWindow>();
    menuBar_->fitToPrimaryScreen();
    menuBar_->show();
  }
}

StatusBar::~StatusBar() {
  // Items go first, so each deletes its button while the window that parents it still exists.
  // Resetting the window first would delete those buttons out from under the items.
  items_.clear();
  menuBar_.reset();
}

StatusItem* StatusBar::statusItem(double length) {
  // Built with new because the constructor is private, which make_unique cannot reach. The pointer
  // stays valid until removeStatusItem.
  items_.push_back(std::unique_ptr<StatusItem>(new StatusItem(*this, length)));
  return items_.back().get();
}

void StatusBar::removeStatusItem(StatusItem* item) {
  std::erase_if(items_, [item](const auto& p) { return p.get() == item; });
}

// --- MenuBarWindow ---

namespace {
constexpr int kRightMargin = 8;
}

MenuBarWindow::MenuBarWindow() : QWidget(nullptr) {
  makeFloatingWindow(this, {.clickThrough = false, .takesFocus = false});
  setWindowTitle(QStringLiteral("Menu bar"));
}

void MenuBarWindow::setItemSpacing(int spacing, int selectionPadding) {
  // The values come from a preferences file; keep them to what a menu bar can use.
  spacing_ = std::clamp(spacing, 0, 64);
  padding_ = std::clamp(selectionPadding, 0, 32);
  relayout();
}

void MenuBarWindow::fitToPrimaryScreen() {
  QRect screen(0, 0, 800, 600);
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry();
  setGeometry(screen.x(), screen.y(), screen.width(), kHeight);
  relayout();
}

QColor MenuBarWindow::templateColour() const { return QGuiApplication::palette().color(QPalette::WindowText); }

void MenuBarWindow::insertButton(StatusItemButton* button) {
  button->show();
  relayout();
}

void MenuBarWindow::relayout() {
  // Children are kept in creation order; the oldest sits rightmost.
  int x = width() - kRightMargin;
  // Padding eats into the spacing. The defaults 12 and 8 give a gap of max(0, 12 − 16) = 0, so
  // buttons touch; spacing 20 gives a gap of 4.
  const int gap = std::max(0, spacing_ - 2 * padding_);
  for (QObject* child : children()) {
    auto* button = dynamic_cast<StatusItemButton*>(child);
    // Other children and hidden buttons take no room. With width 800, two 34-wide buttons and gap
    // 0, the first sits at 758 and the second at 724.
    if (!button || button->isHidden()) continue;
    int w = button->preferredWidth();
    x -= w;
    button->setGeometry(x, 0, w, kHeight);
    x -= gap;
  }
  update();
}

void MenuBarWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor bg = QGuiApplication::palette().color(QPalette::Window);
  // The window colour at alpha 235 of 255, with a one-unit hairline along the bottom in the text
  // colour at 15%.
  bg.setAlpha(235);
  p.fillRect(rect(), bg);
  QColor line = templateColour();
  line.setAlphaF(0.15);
  p.fillRect(QRect(0, height() - 1, width(), 1), line);
}

}  // namespace nv::platform::qt
