#include "windows/apps/apps_rows.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/qt/symbols.h"
#include "platform/runloop/main_loop.h"
#include "ui/scroll/scroll_model.h"
#include "windows/apps/app_picker.h"
#include "windows/buttons/buttons_view.h"
#include "windows/framework/control_kind.h"
#include "windows/framework/controls.h"
#include "windows/framework/icon_cache.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_widgets.h"
#include "windows/keys/keys_view.h"
#include "windows/scroll/scroll_view.h"

namespace nv::ui::apps {

namespace {

constexpr int kIconSize = 24;

const AnApp* entryOf(const std::string& id) {
  const auto& m = settings::sharedApps().a.get();
  auto it = m.find(id);
  return it == m.end() ? nullptr : &it->second;
}

void setTextColor(QWidget* w, ColorRole role) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, uiColor(role, w));
  pal.setColor(QPalette::Text, uiColor(role, w));
  w->setPalette(pal);
}

// An application's icon: the cache's (the drawn default until the real one is in), drawn again
// when it arrives.
class IconView : public QWidget {
 public:
  IconView(std::string url, QWidget* parent) : QWidget(parent), url_(std::move(url)) {
    setFixedSize(kIconSize, kIconSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&IconCache::shared(), &IconCache::iconReady, this, [this](const QString& url) {
      if (url.toStdString() == url_) update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(rect(), IconCache::shared().icon(url_, kIconSize));
  }

 private:
  std::string url_;
};

QWidget* iconLabel(const std::string& url, QWidget* parent) {
  auto* icon = new IconView(url, parent);
  icon->setObjectName("appIcon");
  return icon;
}

}  // namespace

ElidedName::ElidedName(QWidget* parent) : QWidget(parent) {
  setFont(uiFont(16, QFont::Light));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedName::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

QFont ElidedName::shownFont() const {
  // Set smaller, down to 80 % of its size, before it is cut.
  QFont f = font();
  if (!shrinks_) return f;
  const double size = f.pixelSize() > 0 ? f.pixelSize() : 16;
  for (double scale = 1.0; scale >= 0.8 - 1e-9; scale -= 0.05) {
    f.setPixelSize(static_cast<int>(std::floor(size * scale)));
    if (QFontMetricsF(f).horizontalAdvance(text_) <= contentsRect().width()) break;
  }
  return f;
}

QString ElidedName::shownText() const {
  return QFontMetricsF(shownFont()).elidedText(text_, Qt::ElideRight, contentsRect().width());
}

QSize ElidedName::sizeHint() const {
  const QFontMetricsF fm(font());
  return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 1, static_cast<int>(std::ceil(fm.height()))};
}

QSize ElidedName::minimumSizeHint() const { return {40, sizeHint().height()}; }

void ElidedName::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFont f = shownFont();
  p.setFont(f);
  p.setPen(palette().color(QPalette::WindowText));
  const QString shown = elideWithTooltip(this, text_, f, contentsRect().width());
  p.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

namespace {


// Whether the pointer is over w now. Qt's own under-mouse flag stays set when a popup took the
// pointer's leave, which left a hover fill behind after a popover closed.
bool pointerOver(const QWidget* w) { return w->underMouse() && w->rect().contains(w->mapFromGlobal(QCursor::pos())); }

// A symbol button of a row: the symbol in the row's colour, a hover fill behind it.
class SymbolButton : public QWidget {
 public:
  SymbolButton(std::string symbol, std::function<void()> action, std::function<QColor()> color, QWidget* parent)
      : QWidget(parent), symbol_(std::move(symbol)), action_(std::move(action)), color_(std::move(color)) {
    setFixedSize(36, 30);
    setAttribute(Qt::WA_Hover);
    setProperty(kControlKind, "button");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (pointerOver(this)) {
      QColor fill = uiColor(ColorRole::hover, this);
      fill.setAlphaF(0.2);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(QRectF(rect()).adjusted(0, 3, 0, -3), 8, 8);
    }
    paintIcon(p, symbol_, QRectF(6, 3, 24, 24), color_());
  }
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() == Qt::LeftButton) action_();
  }

 private:
  std::string symbol_;
  std::function<void()> action_;
  std::function<QColor()> color_;
};

// The enable box: a rounded outline, the checkmark while the exception is on.
class EnableBox : public QWidget {
 public:
  EnableBox(std::string appid, QWidget* parent) : QWidget(parent), appid_(std::move(appid)) {
    setFixedSize(29, 30);
    setProperty(kControlKind, "check");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = uiColor(ColorRole::primary, this);
    const QRectF box(3.5, 5, 20, 20);
    p.setPen(QPen(c, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    const AnApp* e = entryOf(appid_);
    if (e && e->enabled) paintIcon(p, "checkmark", box.adjusted(3, 3, -3, -3), c);
  }
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() == Qt::LeftButton) toggleExceptionEnabled(settings::sharedApps(), appid_);
  }

 private:
  std::string appid_;
};

// The name area: icon, name and the button image; a press opens the button popover.
class NameArea : public QWidget {
 public:
  NameArea(std::function<void()> onPress, QWidget* parent) : QWidget(parent), onPress_(std::move(onPress)) {
    setAttribute(Qt::WA_Hover);
    setProperty(kControlKind, "button");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!pointerOver(this)) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = uiColor(ColorRole::hover, this);
    fill.setAlphaF(0.2);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 3, 0, -3), 8, 8);
  }
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() == Qt::LeftButton) onPress_();
  }

 private:
  std::function<void()> onPress_;
};

}  // namespace

// ---- the popovers ----

AppPopover::AppPopover(Popover kind, std::string appid, QWidget* parent)
    : QFrame(parent), kind_(kind), appid_(std::move(appid)) {
  setObjectName(kind == Popover::buttons ? "buttonPopover" : kind == Popover::scroll ? "scrollPopover" : "keyPopover");
  makePopupWindow(this);
  popoverOpened(kind_, appid_);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  header_ = new QWidget(this);
  header_->setObjectName("popoverHeader");
  auto* h = new QHBoxLayout(header_);
  h->setContentsMargins(12, 12, 12, 12);
  const AnApp* e = entryOf(appid_);
  const std::string url = e ? e->url.absolute() : std::string();
  h->addWidget(iconLabel(url, header_));
  // A long name is cut with "…" before the header's buttons, its whole text in the tooltip.
  auto* name = new ElidedName(header_);
  name->setShrinks(false);
  name->setText(QString::fromStdString(e ? exceptionName(appid_, *e) : appid_));
  name->setObjectName("popoverName");
  setTextColor(name, ColorRole::primary);
  h->addWidget(name);
  h->addSpacing(20);
  h->addStretch(1);
  const std::string id = appid_;
  const auto entryOn = [id] {
    const AnApp* x = entryOf(id);
    return x && x->enabled;
  };
  std::vector<std::pair<const char*, HeaderImageButton::Setup>> setups;
  // name: the button's object name, by which tools find it.
  auto add = [&](const char* name, std::string icon, double size, const char* hint, bool big,
                 std::function<bool()> enabled, std::function<void()> action,
                 std::function<std::string()> iconNow = {}) {
    HeaderImageButton::Setup s;
    s.icon = iconNow ? iconNow : [icon] { return icon; };
    s.size = size;
    s.hintKey = hint ? hint : "";
    s.bigHint = big;
    s.enabled = std::move(enabled);
    s.action = std::move(action);
    setups.emplace_back(name, std::move(s));
  };
  switch (kind_) {
    case Popover::buttons:
      add("loadGlobal", loadGlobalIcon(), 24, "Exception hint load global", false, entryOn, [id] { buttons::copyGlobalEntryToApp(id); });
      add("removeAll", "trash", 20, "Exception hint remove all", false, entryOn, [id] { resetPopoverBindings(settings::sharedApps(), id); });
      add("buttonLock", "", 20, "Exception hint button lock", true, entryOn, [id] { buttons::toggleButtonLock(id); }, [id] {
        const AnApp* x = entryOf(id);
        return std::string(x && x->btnLock ? "lock" : "lock.open");
      });
      break;
    case Popover::scroll:
      add("loadGlobal", loadGlobalIcon(), 24, "Exception hint load global", false,
          [id] {
            const AnApp* x = entryOf(id);
            return x && x->enabled && x->sclEn;
          },
          [id] { scroll::loadGlobalScroll(id); });
      add("scrollSwitch", "", 24, "Exception hint scroll switch", true, entryOn,
          [id] { scroll::toggleScrollException(id); }, [id] {
            const AnApp* x = entryOf(id);
            return x ? scroll::scrollSwitchIcon(*x) : std::string("lightswitch.off.square");
          });
      break;
    case Popover::keys:
      add("loadGlobal", loadGlobalIcon(), 24, "Exception hint load global", false, entryOn,
          [id] { loadGlobalKeys(settings::sharedApps(), id); });
      add("removeAll", "trash", 20, "Exception hint remove all", false, entryOn,
          [id] { removeAllKeys(settings::sharedApps(), id); });
      add("addKeyRow", "plus.app", 20, nullptr, false, entryOn, [this, id] {
        addKeylessRow(settings::sharedApps(), id);
        // The row it added, or the keyless row it found waiting, comes into sight in the list.
        if (auto* keysView = qobject_cast<keys::KeysView*>(content_)) keysView->revealSelectedRow();
      });
      add("keyLock", "", 20, "Exception hint key lock", true, entryOn,
          [id] { toggleKeyLock(settings::sharedApps(), id); }, [id] {
            const AnApp* x = entryOf(id);
            return std::string(x && x->keyLock ? "lock" : "lock.open");
          });
      break;
  }
  for (auto& [name, s] : setups) {
    auto* b = new HeaderImageButton(std::move(s), header_);
    b->setObjectName(name);
    h->addWidget(b);
  }
  v->addWidget(header_);

  switch (kind_) {
    case Popover::buttons: content_ = new buttons::ButtonsView(this, true); break;
    case Popover::scroll: content_ = new scroll::ScrollView(this, true); break;
    case Popover::keys: content_ = new keys::KeysView(this, true); break;
  }
  content_->setObjectName("popoverContent");
  v->addWidget(content_);
  watchAppEntry(subs_, [this] { refreshHeader(); });
  setFixedWidth(400);
}

AppPopover::~AppPopover() {
  if (!closed_) popoverClosed(kind_);
}

void AppPopover::refreshHeader() {
  for (auto* b : header_->findChildren<HeaderImageButton*>()) b->refresh();
}

void AppPopover::closeEvent(QCloseEvent* event) {
  opening_ = false;
  QFrame::closeEvent(event);
}

void AppPopover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  if (anchor_) anchor_->update();
  if (closed_) return;
  closed_ = true;
  popoverClosed(kind_);
}

void AppPopover::showAt(QWidget* anchor) {
  anchor_ = anchor;
  // The key list sets its own height (the tab's rule): here it is held to the room under the
  // panel's top less the header and frame, so that it scrolls within the popover, not past the
  // screen.
  auto* keysView = qobject_cast<keys::KeysView*>(content_);
  const int around = header_->sizeHint().height() + height() - contentsRect().height();
  if (keysView && anchor->screen()) {
    const QRect area = anchor->screen()->availableGeometry();
    const int panelTop = std::clamp(anchor->window()->frameGeometry().top(), area.top(), area.bottom());
    keysView->setHeightLimit(std::max(1, area.bottom() + 1 - panelTop - around));
  }
  // As tall as its content, up to the room under the panel's top: a window sizing itself stops at
  // two thirds of the screen, which on a short screen hid rows under free space.
  int h = sizeHint().height();
  if (auto* list = content_->findChild<QScrollArea*>("bindingsList"); list && list->widget()) {
    // A scroll area's own hint stops at a couple of dozen lines; the bindings get what they
    // need, up to their list's 808.
    const int want = std::min(list->widget()->sizeHint().height(), 808);
    h += std::max(0, want - list->sizeHint().height());
  }
  if (const QScreen* screen = anchor->screen()) {
    const QRect area = screen->availableGeometry();
    const int panelTop = std::clamp(anchor->window()->frameGeometry().top(), area.top(), area.bottom());
    h = std::min(h, area.bottom() + 1 - panelTop);
  }
  resize(width(), std::max(h, minimumSizeHint().height()));
  const QPoint p = anchor->mapToGlobal(QPoint(-4, 20));
  QPoint at(p.x(), std::max(0, p.y() - height() / 2));
  // Kept on the anchor's screen: the panel sits at the screen's right edge under its status item,
  // so there is seldom room on the right; then the popover ends at the anchor point instead.
  if (const QScreen* screen = anchor->screen()) {
    const QRect area = screen->availableGeometry();
    // Where it cannot open rightwards (the panel stands at the screen's right edge under its
    // status item), it stands beside the panel, on its left, at the row's height: never over the
    // list it was opened from. On a screen too narrow for that it ends at the anchor point.
    if (at.x() + width() > area.right() + 1) {
      const QRect panel = anchor->window()->frameGeometry();
      at.setX(panel.left() - width() >= area.left() ? panel.left() - width() : p.x() - width());
    }
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
    // Not above the panel it belongs to when it fits below the panel's top, so that it leaves
    // the menu bar over the panel uncovered.
    int top = area.top();
    const int panelTop = anchor->window()->frameGeometry().top();
    if (panelTop > top && area.bottom() + 1 - panelTop >= height()) top = panelTop;
    at.setY(std::clamp(at.y(), top, std::max(top, area.bottom() + 1 - height())));
    // Placed: the key list may grow (a row added, an editor opened) only down to the screen's
    // bottom, and scrolls beyond it; the popover does not move under the pointer.
    if (keysView) keysView->setHeightLimit(std::max(1, area.bottom() + 1 - at.y() - around));
  }
  move(at);
  show();
  raise();
  activateWindow();
}

void AppPopover::openAt(QWidget* anchor) {
  opening_ = true;
  QPointer<AppPopover> self(this);
  QPointer<QWidget> at(anchor);
  const auto abandoned = [self, at] {
    // Closed before it showed: it goes as any closed popover does.
    if (!self || !self->opening_) return true;
    if (at && at->isVisible()) return false;
    // Its row went first, or the panel closed.
    delete self.data();
    return true;
  };
  platform::mainLoop().post([self, at, abandoned] {
    if (abandoned()) return;
    self->opening_ = false;
    self->showAt(at);
  });
}

// ---- the row ----

AppItemCombo::AppItemCombo(std::string appid, QWidget* parent) : QWidget(parent), appid_(std::move(appid)) {
  setObjectName(QString::fromStdString("appItem_" + appid_));
  // One height for every row, so that the list knows where each one is without making it.
  setFixedHeight(kHeight);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(10, 0, 10, 0);
  h->setSpacing(0);
  enable_ = new EnableBox(appid_, this);
  enable_->setObjectName("enableBox");
  h->addWidget(enable_);
  h->addSpacing(2);
  auto* area = new NameArea([this] { open(Popover::buttons); }, this);
  nameArea_ = area;
  nameArea_->setObjectName("nameArea");
  auto* ah = new QHBoxLayout(nameArea_);
  ah->setContentsMargins(4, 5, 6, 5);
  const AnApp* e = entryOf(appid_);
  icon_ = iconLabel(e ? e->url.absolute() : std::string(), nameArea_);
  ah->addWidget(icon_);
  name_ = new ElidedName(nameArea_);
  name_->setObjectName("appName");
  ah->addWidget(name_, 1);
  auto* sbutton = new QLabel(nameArea_);
  sbutton->setObjectName("sButton");
  sbutton->setFixedSize(20, 20);
  sbutton->setAttribute(Qt::WA_TransparentForMouseEvents);
  ah->addWidget(sbutton);
  h->addWidget(nameArea_, 1);
  const auto rowColour = [this] { return uiColor(rowEnabled() ? ColorRole::primary : ColorRole::tertiary, this); };
  scrollButton_ = new SymbolButton("SScroll", [this] { open(Popover::scroll); }, rowColour, this);
  scrollButton_->setObjectName("scrollButton");
  h->addWidget(scrollButton_);
  keyButton_ = new SymbolButton("keyboard", [this] { open(Popover::keys); }, rowColour, this);
  keyButton_->setObjectName("keyButton");
  h->addWidget(keyButton_);
  h->addSpacing(8);
  delete_ = new ConfirmDelButton(true, [id = appid_] { removeException(settings::sharedApps(), id); }, this);
  h->addWidget(delete_);
  h->addSpacing(3);
  refresh();
}

QString AppItemCombo::name() const { return name_->text(); }

bool AppItemCombo::rowEnabled() const {
  const AnApp* e = entryOf(appid_);
  return e && e->enabled;
}

void AppItemCombo::refresh() {
  const AnApp* e = entryOf(appid_);
  if (!e) return;
  name_->setText(QString::fromStdString(exceptionName(appid_, *e)));
  // Any change of the store refreshes every row: only a row whose exception was switched on or
  // off is drawn again.
  if (shownEnabled_ == e->enabled) return;
  shownEnabled_ = e->enabled;
  const ColorRole role = e->enabled ? ColorRole::primary : ColorRole::tertiary;
  setTextColor(name_, role);
  if (auto* s = findChild<QLabel*>("sButton"))
    s->setPixmap(platform::qt::symbolPixmap("SButton", QSize(20, 20), {uiColor(role, this)}));
  for (QWidget* w : {enable_, scrollButton_, keyButton_}) w->update();
}

AppPopover* AppItemCombo::popover(Popover kind) const { return popovers_[static_cast<int>(kind)].data(); }

AppPopover* AppItemCombo::open(Popover kind) {
  auto& slot = popovers_[static_cast<int>(kind)];
  // While a popover is open, or on its way, its control takes no press.
  if (slot && (slot->isVisible() || slot->opening())) return slot.data();
  auto* pop = new AppPopover(kind, appid_, window());
  slot = pop;
  QWidget* anchor = kind == Popover::buttons ? nameArea_ : kind == Popover::scroll ? scrollButton_ : keyButton_;
  pop->openAt(anchor);
  return pop;
}

}  // namespace nv::ui::apps
