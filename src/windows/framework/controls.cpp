/*
 * Implements the panel's small custom controls: check rows, a modifier pop-up box, a pan button, a
 * two-step delete button, a text field, a battery gauge, backdrop and titled-group painting, and a
 * horizontally scrolled strip of app icons. Most controls hold a Binding or watch the shared apps
 * store through subs_, and repaint or resync when it changes. RowControl gives the classes that
 * inherit it their enable, dim and follow-entry behaviour. Deferred work goes through
 * platform::mainLoop(), either as posts guarded by QPointer or a weak pointer, or as repeating
 * timers for the blink and snap animations. Help icons and menus share one process-wide HintPanel,
 * and the icon strips share one sorted key order, keyed by a hash of what their cells show.
 */
#include "windows/framework/controls.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/qt/symbols.h"
#include "platform/runloop/main_loop.h"
#include "settings/apps.h"
#include "windows/framework/icon_cache.h"
#include "windows/framework/store_binding.h"

namespace nv::ui {

namespace {
// What hintPanel() returns while none is installed: every call does nothing and it never reports
// itself visible, so callers need no null checks.
class NoHintPanel final : public HintPanel {
 public:
  bool isVisible() override { return false; }
  void show(const std::string&, bool, const QRect&) override {}
  void hide() override {}
  void setCurrentText(const std::string&) override {}
  void attach(QWidget*, const std::string&, bool) override {}
  void attachMenuEntry(QMenu*, QAction*, const std::string&, bool) override {}
};
// A single static slot read by hintPanel and written by setHintPanel; returning a reference lets
// the setter write it in place.
HintPanel*& installedHintPanel() {
  static HintPanel* panel = nullptr;
  return panel;
}
}  // namespace

// Falls back to the inert panel when setHintPanel was never called or was last given nullptr.
HintPanel& hintPanel() {
  static NoHintPanel none;
  if (auto* p = installedHintPanel()) return *p;
  return none;
}
bool hintPanelInstalled() { return installedHintPanel() != nullptr; }
// Only stores the pointer and nothing in this file deletes it, so the caller keeps ownership and
// must reset it with nullptr before the panel goes away.
void setHintPanel(HintPanel* panel) { installedHintPanel() = panel; }

namespace {

// Plain Qt rounded rectangle with equal x and y radii.
QPainterPath continuousRoundedRect(const QRectF& r, double radius) {
  QPainterPath p;
  p.addRoundedRect(r, radius, radius);
  return p;
}

// The half-pixel inset centres a 1-pixel pen on pixel rows just inside r instead of across its
// edge; the miter join keeps corners of straight runs sharp.
void strokeRounded(QPainter& p, const QRectF& r, double radius, const QColor& c) {
  QPen pen(c, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(continuousRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius));
}

// One-line rows: 4 points above, 8 below, 16 for the control between.
constexpr int kRowTop = 4, kRowBottom = 8, kRowLine = 16;

}  // namespace

// --- HelpIcon ---

HelpIcon::HelpIcon(std::string comment, bool fixedFrame, QWidget* parent) : QWidget(parent), comment_(std::move(comment)) {
  // makeHelpIcon always passes true, so every icon it makes is 16 by 16.
  if (fixedFrame) setFixedSize(16, 16);
  else setFixedSize(18, 18);
  setCursor(Qt::PointingHandCursor);
  // No Qt tool tip: the hint comes only from the panel attached on the next line.
  setToolTip({});
  hintPanel().attach(this, comment_, true);
}

// A press while the panel shows anything hides it, whatever text it shows; otherwise the panel
// opens with this icon's comment beside rect1_, the global frame last recorded by reportFrame.
void HelpIcon::toggleHelp() {
  auto& h = hintPanel();
  if (h.isVisible()) {
    h.hide();
    return;
  }
  h.setCurrentText(comment_);
  h.show(comment_, true, rect1_);
}

void HelpIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintIcon(p, "questionmark.circle", QRectF(rect()), uiColor(ColorRole::tertiary, this));
}

void HelpIcon::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) toggleHelp();
  event->accept();
}

void HelpIcon::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  reportFrame();
}
void HelpIcon::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  reportFrame();
}
void HelpIcon::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  reportFrame();
}

void HelpIcon::reportFrame() {
  // Delivered later, as a size report after layout is.
  QPointer<HelpIcon> self(this);
  // The QPointer guards the posted task: if the icon is deleted first, self is null and nothing is
  // written. Mapping to global coordinates after layout gives the screen position the panel opens
  // beside.
  platform::mainLoop().post([self] {
    if (self) self->rect1_ = QRect(self->mapToGlobal(QPoint(0, 0)), self->size());
  });
}

// Returns nullptr for an empty comment, so every caller tests help_ before sizing or placing the
// icon.
HelpIcon* makeHelpIcon(const std::string& comment, QWidget* parent) {
  if (comment.empty()) return nullptr;  // exactly "": a single blank still gets an icon
  return new HelpIcon(comment, true, parent);
}

// --- RowControl ---

void RowControl::setRowEnabled(bool en) {
  // Disabling the widget also disables its children, such as the help icon; the repaint is needed
  // because drawn colours depend on isEnabled().
  self_->setEnabled(en);
  self_->update();
}

bool RowControl::rowEnabled() const { return self_->isEnabled(); }

// Returns early when nothing changes, so the effect is not rebuilt. setGraphicsEffect gives the
// effect to the widget, and passing nullptr removes and deletes the installed one.
void RowControl::setDimmed(bool dimmed) {
  if (dimmed == dimmed_) return;
  dimmed_ = dimmed;
  if (dimmed) {
    auto* effect = new QGraphicsOpacityEffect(self_);
    effect->setOpacity(0.5);
    self_->setGraphicsEffect(effect);
  } else {
    self_->setGraphicsEffect(nullptr);
  }
}

// Each change to the watched app entry calls refresh(); the subscription is held in subs_.
void RowControl::followAppEntry() { watchAppEntry(subs_, [this] { refresh(); }); }

// --- ToggleCombo ---

ToggleCombo::ToggleCombo(Binding<bool> ctrlVar, std::string title, std::string comment,
                         std::function<void(bool, bool)> onChangeFunc, ColorRole color, QWidget* parent)
    : QWidget(parent), RowControl(this), model_(std::move(ctrlVar), std::move(onChangeFunc)), title_(std::move(title)),
      color_(color) {
  // help_ stays null for an empty comment; sizing and painting add the 6 + 16 pixels for the icon
  // only when it exists.
  help_ = makeHelpIcon(comment, this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ToggleCombo::~ToggleCombo() = default;

QRect ToggleCombo::boxRect() const { return QRect(1, kRowTop, 16, 16); }

QSize ToggleCombo::sizeHint() const {
  // Width is 1 margin, 16 box, 8 gap, the caption, 3 slack, a 4-pixel right margin and, with help,
  // 6 + 16; height is 4 + 16 + 8 = 28.
  QFontMetrics fm(font());
  // A little slack: the advance is rounded, and a caption that exactly fits must not be cut.
  int w = 1 + 16 + 8 + fm.horizontalAdvance(QString::fromStdString(title_)) + 3 + 4 + (help_ ? 6 + 16 : 0);
  return {w, kRowTop + kRowLine + kRowBottom};
}

// The narrowest row still keeps 20 pixels of elided caption after the box.
QSize ToggleCombo::minimumSizeHint() const { return {1 + 16 + 8 + 20, kRowTop + kRowLine + kRowBottom}; }

void ToggleCombo::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (!help_) return;
  QFontMetrics fm(font());
  // Puts the help icon right after the caption as drawn: the caption gets its advance plus 3,
  // capped at what is left after 51 fixed pixels. Example: width 200 with an 80-pixel advance
  // gives captionMax 149, caption 83 and the icon at x 118; width 100 gives caption 49 and the
  // icon at x 84.
  int captionMax = width() - (1 + 16 + 8 + 4 + 6 + 16);
  int caption = std::min(fm.horizontalAdvance(QString::fromStdString(title_)) + 3, std::max(captionMax, 0));
  help_->move(1 + 16 + 8 + caption + 4 + 6, kRowTop);
}

void ToggleCombo::setColor(ColorRole color) {
  color_ = color;
  update();
}

QColor ToggleCombo::drawnColor() const {
  // A disabled row turns tertiary unless keepColorWhenDisabled_ is set, which ToggleEnCombo does
  // when it is given an explicit colour.
  if (!isEnabled() && !keepColorWhenDisabled_) return uiColor(ColorRole::tertiary, this);
  return uiColor(color_, this);
}

// Uses the same room as paintEvent, so it is true exactly when paintEvent elides the caption.
bool ToggleCombo::captionElided() const {
  QFontMetrics fm(font());
  const int avail = width() - (1 + 16 + 8) - 4 - (help_ ? 6 + 16 : 0);
  return fm.horizontalAdvance(QString::fromStdString(title_)) > avail;
}

void ToggleCombo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor c = drawnColor();
  const QRectF box = boxRect();
  strokeRounded(p, box, 3, c);
  // The tick sits 3.5 pixels inside the box and takes the outline's colour.
  if (model_.value()) paintIcon(p, "checkmark", box.adjusted(3.5, 3.5, -3.5, -3.5), c);
  p.setPen(c);
  p.setFont(font());
  QFontMetrics fm(font());
  const int x = 1 + 16 + 8;
  const int avail = width() - x - 4 - (help_ ? 6 + 16 : 0);
  // The caption is elided to the room left of the help icon. Its text rect reaches 2 pixels above
  // and below the 16-pixel line and is centred vertically on it.
  const QString caption = fm.elidedText(QString::fromStdString(title_), Qt::ElideRight, std::max(avail, 0));
  p.drawText(QRect(x, kRowTop - 2, std::max(avail, 0), kRowLine + 4), Qt::AlignLeft | Qt::AlignVCenter, caption);
}

void ToggleCombo::mousePressEvent(QMouseEvent* event) {
  // The whole padded row takes the press, and the setting flips at once, not at release.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // clickToggle flips the bound value, while the change handler runs later through scheduleSync,
  // after this press has been handled.
  model_.clickToggle();
  scheduleSync();
  update();
  event->accept();
}

// Runs on outside changes: it repaints and queues the same deferred sync that a click queues.
void ToggleCombo::refresh() {
  update();
  scheduleSync();
}

void ToggleCombo::scheduleSync() {
  // Coalesces: any number of clicks and refreshes before the posted task runs lead to a single
  // sync.
  if (syncPending_) return;
  syncPending_ = true;
  postWhileAlive(alive_, [this] {
    syncPending_ = false;
    // The change handler may rebuild what holds this control, and this control with it.
    const std::weak_ptr<char> alive = alive_;
    // The handler run by sync() may destroy this control; only the weak copy taken before it is
    // read afterwards, and update() runs only if the control still lives.
    model_.sync();
    if (!alive.expired()) update();
  });
}

// --- ToggleEnCombo ---

ToggleEnCombo::ToggleEnCombo(Binding<bool> ctrlVar, bool disEn, std::optional<ColorRole> color, std::string title,
                             std::string comment, std::function<void(bool, bool)> onChangeFunc, QWidget* parent)
    : ToggleCombo(std::move(ctrlVar), std::move(title), std::move(comment), std::move(onChangeFunc),
                  color.value_or(ColorRole::primary), parent) {
  // With no colour the row draws in primary and turns tertiary when disabled; with a colour it
  // keeps that colour even when disabled.
  keepColorWhenDisabled_ = color.has_value();
  // disEn true starts the row disabled.
  setRowEnabled(!disEn);
}

void ToggleEnCombo::setOptionalColor(std::optional<ColorRole> color) {
  keepColorWhenDisabled_ = color.has_value();
  setColor(color.value_or(ColorRole::primary));
}

// --- ModifierSelectCombo ---

ModifierSelectCombo::ModifierSelectCombo(Binding<std::uint64_t> mod, ModifierList list, std::string label,
                                         std::string comment, std::function<void(std::uint64_t)> onChangeFunc,
                                         ColorRole color, QWidget* parent)
    : QWidget(parent), RowControl(this), mod_(std::move(mod)), list_(std::move(list)), label_(std::move(label)),
      onChange_(std::move(onChangeFunc)), color_(color) {
  menu_ = new QMenu(this);
  menu_->setFont(uiFont(13));
  // One entry per name in modifierMenuOrder(list_), titled by modifierTitle; each lambda captures
  // its name by value for its select() call.
  for (const auto& name : modifierMenuOrder(list_)) {
    auto* action = menu_->addAction(QString::fromStdString(modifierTitle(name)));
    connect(action, &QAction::triggered, this, [this, name] { select(name); });
  }
  help_ = makeHelpIcon(comment, this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Read afresh on each call from the bound value, so changes made elsewhere show on the next paint.
std::string ModifierSelectCombo::shownName() const { return modifierTitle(modifierNameFor(list_, mod_.get())); }

void ModifierSelectCombo::select(const std::string& name) {
  selectModifier(list_, name, mod_, onChange_);
  // Recording the shown name here keeps the next paint from calling updateGeometry a second time
  // for the same change.
  measuredName_ = shownName();
  updateGeometry();
  update();
}

QRect ModifierSelectCombo::boxRect() const {
  QFontMetrics fm(uiFont(13));
  // The box is the name's advance plus 12, and at least 22 wide. Example: a 40-pixel name gives a
  // 52-pixel box, so the label starts at 1 + 52 + 4 = 57.
  int w = std::max(fm.horizontalAdvance(QString::fromStdString(shownName())) + 12, 22);
  return QRect(1, kRowTop, w, kRowLine);
}

// The box, 4 px, the caption, 4 px, the help icon.
int ModifierSelectCombo::helpLeft() const {
  return boxRect().right() + 1 + 4 + QFontMetrics(font()).horizontalAdvance(QString::fromStdString(label_)) + 4;
}

QSize ModifierSelectCombo::sizeHint() const {
  // The width ends where the help icon would begin, plus 16 for the icon when there is one.
  return {help_ ? helpLeft() + 16 : helpLeft(), kRowTop + kRowLine + kRowBottom};
}

void ModifierSelectCombo::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (help_) help_->move(helpLeft(), kRowTop);
}

void ModifierSelectCombo::setColor(ColorRole color) {
  color_ = color;
  update();
}

QColor ModifierSelectCombo::drawnColor() const {
  // Unlike ToggleCombo, a disabled box here always turns tertiary.
  return uiColor(isEnabled() ? color_ : ColorRole::tertiary, this);
}

void ModifierSelectCombo::paintEvent(QPaintEvent*) {
  // The box is as wide as the chosen name, which may have changed by a choice here or anywhere
  // else: the row asks its layout for the new width.
  if (const std::string name = shownName(); name != measuredName_) {
    measuredName_ = name;
    updateGeometry();
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor c = drawnColor();
  const QRect box = boxRect();
  strokeRounded(p, box, 4, c);
  p.setPen(c);
  p.setFont(uiFont(13));
  p.drawText(box.adjusted(0, -2, 0, 2), Qt::AlignCenter, QString::fromStdString(shownName()));
  p.setFont(font());
  // The icon moves on every paint, not only on resize, because the box width, and with it
  // helpLeft(), can change without a resize.
  if (help_) help_->move(helpLeft(), kRowTop);
  p.drawText(QRect(box.right() + 1 + 4, kRowTop - 2, width(), kRowLine + 4), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromStdString(label_));
}

void ModifierSelectCombo::mousePressEvent(QMouseEvent* event) {
  // Only a left press inside the box opens the menu, at the box's bottom-left corner in screen
  // coordinates; every press is accepted, so none reaches the parent.
  if (event->button() == Qt::LeftButton && boxRect().contains(event->position().toPoint()))
    menu_->popup(mapToGlobal(boxRect().bottomLeft()));
  event->accept();
}

// --- PanButton ---

PanButton::PanButton(std::string key, bool isGlobal, std::string comment, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), isGlobal_(isGlobal), leftDown_(&sharedLeftDown()),
      btnHi_(&sharedBtnHighlighted()) {
  setObjectName("panButton");
  // Tracking with no button held keeps hoverIn_ current, and the left-button watcher below passes
  // hoverIn_ on to panButtonPress.
  setMouseTracking(true);
  help_ = makeHelpIcon(comment, this);
  // The shared left-button state changes for presses outside this button too; panButtonPress gets
  // hoverIn_, the shared highlight, the store and this button's key and scope.
  subs_.watch(leftDown_->state, [this] {
    panButtonPress(leftDown_->state.get(), hoverIn_, *btnHi_, settings::sharedApps(), key_, isGlobal_);
    update();
  });
  // Title and pill colour are read from the store and the highlight at paint time, so a change in
  // either needs only a repaint.
  subs_.watch(&settings::sharedAppsPointer, &settings::Apps::a, [this] { update(); });
  subs_.watch(btnHi_->h, [this] { update(); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PanButton::~PanButton() = default;

QString PanButton::title() const {
  const auto& apps = settings::sharedApps().a.get();
  // Read from the store entry for key_ on every call, so a store change needs only a repaint.
  return QString::fromStdString(panButtonTitle(settings::entryOrFresh(apps, key_).panBtn));
}

QRect PanButton::pillRect() const {
  QFontMetrics fm(font());
  // The pill is the title's advance plus 8 wide and 18 high, starting 1 pixel in.
  return QRect(1, 0, fm.horizontalAdvance(title()) + 8, 18);
}

QColor PanButton::pillColor() const {
  const auto& apps = settings::sharedApps().a.get();
  return uiColor(panPillColor(btnHi_->h.get(), settings::entryOrFresh(apps, key_), apps), this);
}

// Pill, then a 6-pixel gap and 16 for a help icon; the height is 18 + 4.
QSize PanButton::sizeHint() const { return {pillRect().right() + 1 + 6 + (help_ ? 16 : 0), 18 + 4}; }

void PanButton::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (help_) help_->move(pillRect().right() + 1 + 6, 1);
}

void PanButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor c = pillColor();
  const QRect pill = pillRect();
  strokeRounded(p, pill, 4, c);
  p.setPen(c);
  p.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, title());
  if (help_) help_->move(pill.right() + 1 + 6, 1);
}

// hoverIn_ is true only while the pointer is over the pill, not over the margin or the help icon.
void PanButton::enterEvent(QEnterEvent* e) { hoverIn_ = pillRect().contains(e->position().toPoint()); }
void PanButton::leaveEvent(QEvent*) { hoverIn_ = false; }
void PanButton::mouseMoveEvent(QMouseEvent* e) { hoverIn_ = pillRect().contains(e->position().toPoint()); }
// The left-button state has already acted on the press; a press on the pill goes no further, or
// the tab behind it would clear the highlight (and so the waiting) it has just set. A press
// beside the pill goes on to the tab as any other.
void PanButton::mousePressEvent(QMouseEvent* e) {
  if (pillRect().contains(e->position().toPoint())) e->accept();
  else e->ignore();
}

// --- ConfirmDelButton ---

ConfirmDelButton::ConfirmDelButton(bool en, std::function<void()> action, QWidget* parent)
    : QWidget(parent), en_(en), model_(std::move(action), [this] { blink(); }), leftDown_(&sharedLeftDown()) {
  setObjectName("confirmDelete");  // in the ui map, for drivers; a caller may name it otherwise
  setFixedSize(22, 22);
  setMouseTracking(true);
  // Each change of the shared left-button state is handed to the model with its new value.
  subs_.watch(leftDown_->state, [this] { model_.leftDownChanged(leftDown_->state.get()); });
}

ConfirmDelButton::~ConfirmDelButton() {
  // Subscriptions and the blink timer end first, so no watcher or tick that captured this runs on
  // a button being destroyed.
  subs_.clear();
  if (blinkTimer_) blinkTimer_->invalidate();
}

void ConfirmDelButton::blink() {
  // Phase 0 is the resting state: any blink stops and the plain icon is painted.
  if (model_.phase() == 0) {
    if (blinkTimer_) blinkTimer_->invalidate();
    blinkTimer_.reset();
    update();
    return;
  }
  // A running timer keeps the opacities of its arming; a new pair is taken only when blinking
  // starts.
  if (blinkTimer_) return;
  // Linear 0.3 s, repeating and reversing, between the two opacities of this arming.
  blingTo_ = model_.nextBling();
  // The two ends add up to 1.1. Example: blingTo_ 0.8 gives blingFrom_ 0.3.
  blingFrom_ = 1.1 - blingTo_;
  blingStart_ = platform::mainLoop().now();
  blinkTimer_ = platform::mainLoop().schedule(1.0 / 30, true, [this] {
    // Triangle wave: t runs from 0 to 2 every 0.6 s, and f rises from 0 to 1 and falls back.
    // Example: 0.45 s in gives t 1.5, f 0.5, and bling_ halfway between the ends.
    double t = std::fmod((platform::mainLoop().now() - blingStart_) / 0.3, 2.0);
    double f = t <= 1.0 ? t : 2.0 - t;
    bling_ = blingFrom_ + (blingTo_ - blingFrom_) * f;
    update();
  });
  // Paints the starting value at once instead of waiting for the first tick.
  bling_ = blingFrom_;
  update();
}

void ConfirmDelButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
  // Dimmed with the rest of a card or row that takes no presses.
  const bool live = isEnabled();
  // At rest the cross is drawn only when en_ is set; otherwise the button paints nothing.
  if (model_.phase() == 0) {
    if (en_) paintIcon(p, "xmark.circle", r, uiColor(live ? ColorRole::primary : ColorRole::tertiary, this));
    return;
  }
  const QColor accent = uiColor(live ? ColorRole::mutedAccent : ColorRole::tertiary, this);
  // Armed, the cross and the question mark cross-fade, at bling_ and 1 - bling_. Both are clamped
  // to 0..1 because 1.1 - blingTo_ can fall outside that range.
  p.setOpacity(std::clamp(bling_, 0.0, 1.0));
  paintIcon(p, "xmark.circle", r, accent);
  p.setOpacity(std::clamp(1.0 - bling_, 0.0, 1.0));
  paintIcon(p, "questionmark.circle", r, accent);
}

void ConfirmDelButton::mousePressEvent(QMouseEvent* event) {
  // Only left presses reach the model; all presses are accepted.
  if (event->button() == Qt::LeftButton) model_.click();
  event->accept();
}

void ConfirmDelButton::enterEvent(QEnterEvent*) { model_.hover(true); }
void ConfirmDelButton::leaveEvent(QEvent*) { model_.hover(false); }

// --- QVTextField ---

namespace {
// The entry the field registry holds for a tag; its QPointer turns every call into a no-op once
// the field is deleted.
class FieldHandle : public FocusableField {
 public:
  explicit FieldHandle(QVTextField* f) : field_(f) {}
  // Counts as focusable only while the field sits in a visible window.
  bool hasWindow() const override { return field_ && field_->window() && field_->window()->isVisible(); }
  void focusAndSelectAll() override {
    if (!field_) return;
    field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
  }

 private:
  QPointer<QVTextField> field_;
};
}  // namespace

QVTextField::QVTextField(std::string placeholder, bool autoFocus, std::string fieldTag, ColorRole color,
                         Binding<std::string> text, std::function<void(const std::string&)> onEndEditing,
                         std::function<void(const std::string&)> onDisappear, QWidget* parent)
    : QLineEdit(parent), RowControl(this), text_(std::move(text)), tag_(std::move(fieldTag)), autoFocus_(autoFocus),
      color_(color),
      onEndEditing_(std::move(onEndEditing)), onDisappear_(std::move(onDisappear)) {
  // Registered under tag_ at construction; registered_ makes leaveWindow undo this exactly once.
  FieldRegistry::shared().add(tag_, std::make_shared<FieldHandle>(this));
  registered_ = true;
  setFrame(false);
  setPlaceholderText(QString::fromStdString(placeholder));
  setFont(uiFont(13, QFont::Normal));
  setAttribute(Qt::WA_MacShowFocusRect, false);
  QPalette pal = palette();
  // A transparent base shows whatever is painted behind the frameless field.
  pal.setColor(QPalette::Base, Qt::transparent);
  setPalette(pal);
  // Fills the text and colour from the binding before the first show.
  refresh();
  // textEdited fires for a person's edits and not for setText, so refresh() never writes back into
  // the binding.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { text_.set(t.toStdString()); });
  // editingFinished, on Return or loss of focus, runs the trimming and then the caller's end
  // handler.
  connect(this, &QLineEdit::editingFinished, this, [this] { endEditing(); });
}

// Unregisters and reports the text unless losing its parent already did.
QVTextField::~QVTextField() { leaveWindow(); }

void QVTextField::refresh() {
  const QString want = QString::fromStdString(text_.get());
  // setText runs only when the text differs, so a refresh while typing keeps the cursor and the
  // selection.
  if (text() != want) {
    setText(want);
    if (!hasFocus()) setCursorPosition(0);  // show the beginning of a long text
  }
  QPalette pal = palette();
  // The colour is resolved against the parent when there is one; the palette is replaced only when
  // the colour changed.
  const QColor c = uiColor(color_, parentWidget() ? parentWidget() : this);
  if (pal.color(QPalette::Text) != c) {
    pal.setColor(QPalette::Text, c);
    setPalette(pal);
  }
}

void QVTextField::endEditing() {
  const std::string current = text().toStdString();
  // Whatever trimmedCommandText returns is what the handler gets; the widget and the binding are
  // rewritten only when trimming changed something.
  const std::string trimmed = trimmedCommandText(current);
  if (trimmed != current) {
    setText(QString::fromStdString(trimmed));
    text_.set(trimmed);
  }
  if (onEndEditing_) onEndEditing_(trimmed);
}

void QVTextField::focusOutEvent(QFocusEvent* event) { QLineEdit::focusOutEvent(event); }

void QVTextField::showEvent(QShowEvent* event) {
  QLineEdit::showEvent(event);
  refresh();
  // Auto-focus happens once, on the first show; later shows only refresh.
  if (!autoFocus_ || didSetup_) return;
  didSetup_ = true;
  QPointer<QVTextField> self(this);
  // Posted so that focus is taken after the window is shown; the QPointer and visibility checks
  // skip it if the field or its window went away meanwhile.
  platform::mainLoop().post([self] {
    if (!self || !self->window() || !self->window()->isVisible()) return;
    self->setFocus(Qt::OtherFocusReason);
    self->selectAll();
  });
}

void QVTextField::hideEvent(QHideEvent* event) { QLineEdit::hideEvent(event); }

void QVTextField::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // Losing its parent counts as leaving the window, as destruction does.
  if (event->type() == QEvent::ParentChange && !parentWidget()) leaveWindow();
}

void QVTextField::leaveWindow() {
  // Runs at most once, and onDisappear_ gets the text as it is at that moment.
  if (!registered_) return;
  registered_ = false;
  FieldRegistry::shared().remove(tag_);
  if (onDisappear_) onDisappear_(text().toStdString());
}

// Before a submenu opens, hides any Qt tool tip and, if shown, the hint panel with its text
// cleared, so no hint stays over the submenu.
void dropHintsWhenShown(QMenu* submenu) {
  QObject::connect(submenu, &QMenu::aboutToShow, submenu, [] {
    QToolTip::hideText();
    auto& h = hintPanel();
    if (h.isVisible()) {
      h.setCurrentText("");
      h.hide();
    }
  });
}

// --- BatteryIcon ---

BatteryIcon::BatteryIcon(Binding<std::int64_t> batt, QWidget* parent)
    : QWidget(parent), RowControl(this), batt_(std::move(batt)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BatteryIcon::refresh() {
  // updateGeometry is needed because the level text changes the width that sizeHint gives.
  updateGeometry();
  update();
}

QString BatteryIcon::levelText() const {
  // Empty while the level is hidden or there is no symbol. The level is the low 8 bits of the
  // bound value, capped at 100: for example 0x1FF gives 255 and is shown as 100. '%@' in the
  // localized text becomes the number.
  if (!levelShown_ || symbolName().empty()) return {};
  const auto level = std::min<std::int64_t>(batt_.get() & 0xFF, 100);
  return QString::fromStdString(localized("Battery level")).replace(QLatin1String("%@"), QString::number(level));
}

void BatteryIcon::setLevelShown(bool shown) {
  levelShown_ = shown;
  refresh();
}

void BatteryIcon::setColorRole(ColorRole role) {
  role_ = role;
  update();
}

QSize BatteryIcon::sizeHint() const {
  const QString level = levelText();
  if (level.isEmpty()) return {28, 16};
  // 28 pixels for the gauge, then 4 and the text's width rounded up.
  return {28 + 4 + static_cast<int>(std::ceil(QFontMetricsF(uiFont(13)).horizontalAdvance(level))), 16};
}

void BatteryIcon::paintEvent(QPaintEvent*) {
  const std::string name = symbolName();
  if (name.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor c = uiColor(isEnabled() ? role_ : ColorRole::tertiary, this);
  const QString levelShown = levelText();
  if (!levelShown.isEmpty()) {
    p.setPen(c);
    p.setFont(uiFont(13));
    p.drawText(QRectF(32, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, levelShown);
  }
  // Body 22 x 11 with a terminal cap on the right: centred in the widget, or at its start when
  // the level follows it.
  const double left = levelShown.isEmpty() ? (width() - 25) / 2.0 : 1.5;
  // The centred left edge is (width - 25) / 2, which covers 22 for the body, 1 gap and 2 for the
  // cap.
  const QRectF body(QPointF(left, (height() - 11) / 2.0), QSizeF(22, 11));
  p.setPen(QPen(c, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(body.right() + 1, body.center().y() - 2, 2, 4), 1, 1);
  // The level is the number in the name from index 8 up to the next dot, and std::stoi throws if
  // none is there. The fill is (22 - 4) * level / 100 wide, for example 9 pixels at 50.
  const int level = std::stoi(name.substr(8, name.find('.', 8) - 8));
  if (level > 0) p.drawRoundedRect(QRectF(body.left() + 2, body.top() + 2, (body.width() - 4) * level / 100.0, 7), 1.5, 1.5);
  // A name ending in '.bolt' adds a bolt shape over the body's centre.
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".bolt") == 0) {
    QPainterPath bolt;
    const QPointF o = body.center();
    bolt.moveTo(o + QPointF(1.5, -6.5));
    bolt.lineTo(o + QPointF(-3, 1));
    bolt.lineTo(o + QPointF(0, 1));
    bolt.lineTo(o + QPointF(-1.5, 6.5));
    bolt.lineTo(o + QPointF(3, -1));
    bolt.lineTo(o + QPointF(0, -1));
    bolt.closeSubpath();
    p.setPen(QPen(uiColor(ColorRole::quaternary, this), 1));
    p.setBrush(QColor(255, 214, 10));
    p.drawPath(bolt);
  }
}

// --- BackdropView ---

BackdropView::BackdropView(double radius, QColor tint, double cornerRadius, QWidget* parent)
    : QWidget(parent), radius_(radius), tint_(tint), cornerRadius_(cornerRadius) {
  // Draws only, so presses pass through to the widgets beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BackdropView::setVeil(bool on) {
  veil_ = on;
  update();
}

void BackdropView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  const QRectF r(rect());
  // Tint first, then the veil when it is on; a fully transparent colour is skipped.
  for (const QColor& c : {tint_, veil_ ? coverVeil(this) : QColor(Qt::transparent)}) {
    if (c.alpha() == 0) continue;
    p.setBrush(c);
    if (cornerRadius_ > 0) p.drawRoundedRect(r, cornerRadius_, cornerRadius_);
    else p.drawRect(r);
  }
}

QColor coverVeil(const QWidget* over) {
  // The window colour of the covered widget at 85% opacity, or black when given null.
  QColor c = over ? over->palette().color(QPalette::Window) : QColor(Qt::black);
  c.setAlphaF(0.85f);
  return c;
}

// --- TitledSection ---

TitledSection::TitledSection(const std::string& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
  auto* label = new QLabel(QString::fromStdString(title));
  // title_ keeps the label so that paintEvent can route the outline around its geometry.
  title_ = label;
  auto* layout = new QVBoxLayout(this);
  // The outline stands 10 outside the group on the left, right and bottom.
  layout->setContentsMargins(10, 0, 10, 10);
  layout->setSpacing(2);
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(14, 0, 0, 0);
  titleRow->addWidget(label);
  titleRow->addStretch(1);
  layout->addLayout(titleRow);
  layout->addWidget(content);
}

void TitledSection::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The outline's top edge runs through the middle of the title and opens under it.
  const QRect t = title_->geometry();
  // The outline's top lies on the title's vertical centre, and the gap runs from 4 pixels left of
  // the title to 4 past it. Example: a title at x 24, 60 wide, opens a gap from 20 that is 68
  // wide.
  const double top = t.center().y() + 0.5;
  const double w = width() - 1.0, h = height() - 1.0 - top + 0.5;
  QPainterPath path;
  for (const auto& s : gapRoundedRectPath(w, h, 16, t.left() - 4.0, t.width() + 8.0)) {
    if (s.kind == PathSegment::Move) path.moveTo(s.x, s.y);
    else if (s.kind == PathSegment::Line) path.lineTo(s.x, s.y);
    else path.cubicTo(s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y);
  }
  // The path is built from (0, 0); the shift puts it on half-pixel lines at the title's centre.
  path.translate(0.5, top);
  QPen pen(uiColor(ColorRole::tertiary, this), 1.0);
  pen.setMiterLimit(10);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// --- FramelessScrollArea ---

FramelessScrollArea::FramelessScrollArea(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
}

// Nothing to draw: the focus changes nothing shown.
void FramelessScrollArea::focusInEvent(QFocusEvent* event) { event->accept(); }
void FramelessScrollArea::focusOutEvent(QFocusEvent* event) { event->accept(); }

// --- RemappedScrollView ---

RemappedScrollView::RemappedScrollView(std::int64_t iconCount, QWidget* content, QWidget* parent)
    : FramelessScrollArea(parent), model_(iconCount), iconCount_(iconCount) {
  // The bars are never shown, but the horizontal one still holds the origin that originX and
  // setOriginX read and write.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The content keeps its own size, so it can be wider than the view.
  setWidgetResizable(false);
  setWidget(content);
  viewport()->setAutoFillBackground(false);
  setStyleSheet("QScrollArea { background: transparent; }");
  if (content) content->setAutoFillBackground(false);
}

double RemappedScrollView::originX() const { return horizontalScrollBar()->value(); }
void RemappedScrollView::setOriginX(double x) { horizontalScrollBar()->setValue(static_cast<int>(std::lround(x))); }

void RemappedScrollView::wheelEvent(QWheelEvent* event) {
  // Without remapping, the wheel scrolls as in any scroll area.
  if (!model_.remaps()) return QScrollArea::wheelEvent(event);
  event->accept();
  QWidget* doc = widget();
  if (!doc) return;
  // Points of travel: a trackpad's pixel deltas, else 10 points per notch of the wheel.
  const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                       : QPointF(event->angleDelta()) / 120.0 * 10.0;
  // Any wheel input stops a running snap, so the snap does not fight the new position.
  if (snapTimer_) {
    snapTimer_->invalidate();
    snapTimer_.reset();
  }
  // The model gets the origin, both deltas and both widths and returns the new origin. Through the
  // callback it may also ask for a snap, which animates from the origin at the moment it is asked.
  double x = model_.wheel(originX(), delta.x(), delta.y(), doc->width(), viewport()->width(),
                          [this](double snapped) { animateTo(snapped); });
  setOriginX(x);
}

void RemappedScrollView::animateTo(double x) {
  snapFrom_ = originX();
  snapTo_ = x;
  snapStart_ = platform::mainLoop().now();
  if (snapTimer_) snapTimer_->invalidate();
  // Smoothstep over 0.25 s at 60 ticks a second, so at half time eased is 0.5. The timer stops
  // itself once it reaches the target.
  snapTimer_ = platform::mainLoop().schedule(1.0 / 60, true, [this] {
    constexpr double kDuration = 0.25;
    double t = std::clamp((platform::mainLoop().now() - snapStart_) / kDuration, 0.0, 1.0);
    double eased = t * t * (3 - 2 * t);
    setOriginX(snapFrom_ + (snapTo_ - snapFrom_) * eased);
    if (t >= 1.0) {
      snapTimer_->invalidate();
      snapTimer_.reset();
    }
  });
}

// --- HScrollBar ---

namespace {

// Cells are 32 + 2 * 5 = 42 pixels square.
constexpr int kIconSide = 32, kCellPadding = 5;

// The globe or an application's icon, with its selection shade and hint.
class StripCell : public QWidget {
 public:
  StripCell(std::string symbol, bool enabled, std::function<bool()> selected, std::string hint,
            std::function<void()> press, int iconSide, QWidget* parent = nullptr)
      : QWidget(parent), symbol_(std::move(symbol)), enabled_(enabled), selected_(std::move(selected)) {
    // A fixed square of iconSide plus padding; the press goes through attachPressReader and the
    // hint through the panel.
    setFixedSize(iconSide + 2 * kCellPadding, iconSide + 2 * kCellPadding);
    hintPanel().attach(this, hint, false);
    attachPressReader(this, std::move(press));
  }
  // An application's cell: its own icon through the shared cache (read off the main loop, the
  // drawn default until it is in), drawn again when it arrives.
  StripCell(std::string url, bool enabled, std::function<bool()> selected, std::string hint, std::function<void()> press,
            QWidget* parent)
      : StripCell({}, enabled, std::move(selected), std::move(hint), std::move(press), kIconSide, parent) {
    url_ = std::move(url);
    // Repaints when the cache reports this cell's url.
    connect(&IconCache::shared(), &IconCache::iconReady, this, [this](const QString& url) {
      if (url.toStdString() == url_) update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r(rect());
    QColor shade = uiColor(ColorRole::primary, this);
    shade.setAlphaF(0.2f);
    // The selection is asked for on each paint, so a repaint is enough to follow it.
    const bool sel = selected_ && selected_();
    // Enabled cells show the shade behind the icon; a disabled app cell draws it over its veil
    // below.
    if (enabled_ && sel) {
      p.setPen(Qt::NoPen);
      p.setBrush(shade);
      p.drawRoundedRect(r, 8, 8);
    }
    const QRectF icon = r.adjusted(kCellPadding, kCellPadding, -kCellPadding, -kCellPadding);
    if (symbol_ == "globe") {
      paintIcon(p, "globe", icon, uiColor(ColorRole::primary, this));
    } else if (symbol_.empty()) {
      // The cache is asked for an icon as wide as the cell's icon rect.
      const QPixmap image = IconCache::shared().icon(url_, static_cast<int>(icon.width()));
      if (enabled_) {
        p.drawPixmap(icon.toRect(), image);
      } else {
        // Switched off: fully grey, faded, under a slight veil.
        p.setOpacity(0.4);
        p.drawImage(icon.toRect(), greyed(image.toImage()));
        p.setOpacity(1.0);
        QColor veil = uiColor(ColorRole::quaternary, this);
        p.setPen(Qt::NoPen);
        p.setBrush(veil);
        p.drawRoundedRect(icon, 6, 6);
        if (sel) {
          p.setBrush(shade);
          p.drawRoundedRect(r, 8, 8);
        }
      }
    }
  }

 private:
  // The image in grey, its transparency kept.
  static QImage greyed(QImage image) {
    // Converted to ARGB32 first so each scan line is a row of QRgb; each pixel gets its qGray
    // level in all three channels and keeps its alpha.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int g = qGray(line[x]);
        line[x] = qRgba(g, g, g, qAlpha(line[x]));
      }
    }
    return image;
  }
  std::string symbol_;  // empty: an application's cell, its icon that of url_
  std::string url_;
  bool enabled_;
  std::function<bool()> selected_;
};

// The sorted keys every strip shares, with the signature of the store they were sorted from.
struct StripKeys {
  std::optional<std::size_t> signature;  // of the store the keys were sorted from; none when let go
  std::vector<std::string> keys;
};
StripKeys& sharedStripKeys() {
  // Allocated once and never deleted.
  static auto* keys = new StripKeys();  // lives for the run
  return *keys;
}

// What the cells show of the store: its entries, named by key and url, switched on or off.
std::size_t stripSignature(const settings::AppMap& apps) {
  // Mixes the entry count and, for each entry in map order, its key, url parts and enabled flag.
  // An unset base adds 0 and a set one its hash plus 1; enabled adds 1 and disabled 2. Other
  // fields of an entry leave the value unchanged.
  std::size_t h = apps.size();
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  const std::hash<std::string> text;
  for (const auto& [key, app] : apps) {
    mix(text(key));
    mix(text(app.url.relative));
    mix(app.url.base ? text(*app.url.base) + 1 : 0);
    mix(app.enabled ? 1 : 2);
  }
  return h;
}

}  // namespace

HScrollBar::HScrollBar(Binding<std::string> appid, std::function<void(const std::string&)> update, QWidget* parent)
    : QWidget(parent), appid_(std::move(appid)), update_(std::move(update)) {
  // Margins are 6 left and right, 4 top and 8 bottom, with no spacing between the globe and the
  // scroller.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 8);
  layout->setSpacing(0);
  rebuild();
  subs_.watch(&settings::sharedAppsPointer, &settings::Apps::a, [this] {
    // Most writes to the store (a slider's setting, the chart's frame count) change nothing the
    // cells show: those only repaint them, rather than remaking a stripful of cells.
    if (stripSignature(settings::sharedApps().a.get()) != signature_) return rebuild();
    repaintCells();
  });
  // The shade follows the edited entry however it is chosen (this strip, another tab's, the Apps
  // tab): the cells draw it from the selection when they paint, so a change repaints them.
  subs_.watch(sharedUIApp().id, [this] { repaintCells(); });
}

void HScrollBar::repaintCells() {
  // Only repaints; the cells read the selection and the store themselves.
  for (auto& [key, cell] : cells_) cell->update();
  if (globe_) globe_->update();
}

HScrollBar::~HScrollBar() = default;

void HScrollBar::releaseSharedOrder() {
  // A reset signature makes the next sharedOrder call sort again; swapping with an empty vector
  // frees the keys' storage, which clear() would keep.
  auto& shared = sharedStripKeys();
  shared.signature.reset();
  std::vector<std::string>().swap(shared.keys);
}

// Every tab's strip shows the same store: sorted once (a thousand entries take milliseconds), the
// order is shared by the strips made until the store changes what they show.
const std::vector<std::string>& HScrollBar::sharedOrder(const settings::AppMap& apps, std::size_t signature) {
  auto& shared = sharedStripKeys();
  // Sorts again only when the signature differs. Empty keys are left out, because the globe cell
  // stands for the empty key.
  if (shared.signature != signature) {
    shared.keys.clear();
    for (auto& key : sortedAppKeys(apps))
      if (!key.empty()) shared.keys.push_back(std::move(key));
    shared.signature = signature;
  }
  return shared.keys;
}

void HScrollBar::prepareSharedOrder() {
  // Sorts ahead of time, so the next strip built finds the order ready.
  const auto& apps = settings::sharedApps().a.get();
  sharedOrder(apps, stripSignature(apps));
}

void HScrollBar::rebuild() {
  auto* layout = static_cast<QHBoxLayout*>(this->layout());
  // signature_ is what the store watcher compares against to choose between a rebuild and a
  // repaint.
  signature_ = stripSignature(settings::sharedApps().a.get());
  // Drops the old cell pointers before the old rows go.
  cells_.clear();
  // The old cells hide at once: left on screen until their deletion, they stack under the new ones.
  rebuildRows(layout, [&](QBoxLayout* l) { fillStrip(static_cast<QHBoxLayout*>(l)); });
  // The new cells show now, not on the next turn: a tab that measures the strip while it rebuilds
  // (a store edit rebuilds both) gets its whole height, not its margins only.
  for (auto* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
}

void HScrollBar::fillStrip(QHBoxLayout* layout) {
  const auto& apps = settings::sharedApps().a.get();
  // The globe is selected while the bound id is empty, and a press on it selects the empty key.
  globe_ = new StripCell("globe", true, [this] { return appid_.get().empty(); }, "global",
                         [this] { pressed(""); }, 27);
  globe_->setObjectName("globe");
  layout->addWidget(globe_);

  // keys_ is a copy, so sorting for a changed store leaves this strip's order as it was.
  keys_ = sharedOrder(apps, signature_);
  // One cell per entry, the global one included (its cell is a hidden one at the end), also when
  // a stored map lacks the global entry. Cells are placed by hand, each at its index.
  constexpr int side = kIconSide + 2 * kCellPadding;
  row_ = new QWidget;
  // The row is wide enough for n + 1 cells; first_ and last_ are reset so placeCells starts from
  // an empty window.
  row_->setFixedSize(static_cast<int>(keys_.size() + 1) * side, side);
  first_ = last_ = 0;
  // The scroll model is told n + 1 icons, matching the row.
  scroller_ = new RemappedScrollView(static_cast<std::int64_t>(keys_.size() + 1), row_);
  scroller_->setFixedHeight(side);
  layout->addWidget(scroller_, 1);
  // Scrolling moves the window of placed cells.
  connect(scroller_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeCells(); });
  // A view laid out wider than the cells were made for gets the missing ones.
  scroller_->viewport()->installEventFilter(this);
  placeCells();
}

bool HScrollBar::eventFilter(QObject* watched, QEvent* event) {
  // A resize of the viewport places cells again; the event is always passed on.
  if (scroller_ && watched == scroller_->viewport() && event->type() == QEvent::Resize) placeCells();
  return QWidget::eventFilter(watched, event);
}

void HScrollBar::placeCells() {
  constexpr int side = kIconSide + 2 * kCellPadding;
  // Cells for the view's width, and as many again on either side. Before the view is laid out its
  // width is a placeholder: the settings panel's width stands in (the strip is never wider there),
  // and a wider layout comes back here through its resize.
  constexpr int kPanelWidth = 400;
  const int width = std::max(scroller_->viewport()->width(), kPanelWidth);
  const int origin = scroller_->horizontalScrollBar()->value();
  const auto n = keys_.size();
  // The window covers one view width before the origin and two after it. Example: width 400 and
  // side 42 give cells 0 to 19 at origin 0, and 10 to 39 at origin 840. With the same window and
  // cells already present, nothing is done.
  const auto first = static_cast<std::size_t>(std::max(0, (origin - width) / side));
  const auto last = std::min(n, static_cast<std::size_t>((origin + 2 * width) / side + 1));
  if (first == first_ && last == last_ && !cells_.empty()) return;
  first_ = first;
  last_ = std::max(first, last);
  const auto& apps = settings::sharedApps().a.get();
  // Old cells are matched by key: a match moves to the new list, and its slot is nulled so it
  // survives the delete below. A key the store lacks gets no cell.
  std::vector<std::pair<std::string, QWidget*>> old = std::move(cells_);
  cells_.clear();
  for (std::size_t i = first_; i < last_; ++i) {
    const std::string& key = keys_[i];
    auto reuse = std::find_if(old.begin(), old.end(), [&](const auto& c) { return c.second && c.first == key; });
    QWidget* cell = nullptr;
    if (reuse != old.end()) {
      cell = reuse->second;
      reuse->second = nullptr;
    } else {
      auto it = apps.find(key);
      if (it == apps.end()) continue;
      const auto& app = it->second;
      cell = new StripCell(app.url.absolute(), app.enabled, [this, key] { return appid_.get() == key; },
                           appCellHint(key, app), [this, key] { pressed(key); }, row_);
      cell->setObjectName(QString::fromStdString("stripCell_" + key));
      // Placed by hand at its index in the row; reused cells keep the geometry they were given.
      cell->setGeometry(static_cast<int>(i) * side, 0, side, side);
      cell->show();
    }
    cells_.emplace_back(key, cell);
  }
  // Deletes the cells that left the window; moved cells are null here.
  for (auto& [key, cell] : old) delete cell;
}

void HScrollBar::pressed(const std::string& key) {
  // The caller's update may select through something this strip does not follow.
  QPointer<HScrollBar> self(this);
  // update_ may delete this strip, and the QPointer check keeps the repaint from running then.
  update_(key);
  if (self) repaintCells();
}

QWidget* HScrollBar::cell(const std::string& key) const {
  for (auto& [k, w] : cells_)
    if (k == key) return w;
  return nullptr;
}

// A copy of the whole order, not only of the cells placed.
std::vector<std::string> HScrollBar::cellKeys() const { return keys_; }

}  // namespace nv::ui
