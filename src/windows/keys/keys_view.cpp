#include "windows/keys/keys_view.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QPointer>
#include <QWidgetAction>
#include <cmath>
#include <sstream>

#include "actions/open_actions.h"
#include "actions/open_target.h"
#include "actions/shortcut_list.h"
#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/key_mapping.h"
#include "devices/keyboard_setup.h"
#include "devices/keyboards.h"
#include "engine/key_monitor.h"
#include "platform/runloop/main_loop.h"
#include "settings/binding_descriptions.h"
#include "settings/key_table.h"
#include "ui/apps/app_lists.h"
#include "ui/keys/key_map_edits.h"
#include "ui/keys/key_rows.h"
#include "ui/keys/logi_cards.h"
#include "ui/keys/substitution.h"
#include "ui/shortcut_names_loader.h"
#include "ui/ui_state.h"
#include "vocabulary/action_menus.h"
#include "vocabulary/action_table.h"
#include "vocabulary/control_ids.h"
#include "vocabulary/vocabulary_tables.h"
#include "windows/framework/sliders.h"
#include "windows/framework/store_binding.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_host.h"
#include "windows/framework/tab_widgets.h"
#include "windows/framework/url_editor.h"

namespace nv::ui::keys {

namespace {

constexpr const char* kOwnPress = "nvKeysOwnPress";  // presses here do not clear the highlights

QColor accentColor(const QWidget* w) { return uiColor(ColorRole::mutedAccent, w); }
QColor primaryColor(const QWidget* w) { return uiColor(ColorRole::primary, w); }
QColor tertiaryColor(const QWidget* w) { return uiColor(ColorRole::tertiary, w); }

QColor rowColor(int color, const QWidget* w) {
  switch (static_cast<RowColor>(color)) {
    case RowColor::override: return uiColor(ColorRole::mutedYellow, w);
    case RowColor::inherited: return tertiaryColor(w);
    default: return primaryColor(w);
  }
}

void post(std::function<void()> fn) { platform::mainLoop().post(std::move(fn)); }

// Runs fn on the main loop while the object lives.
void postAlive(const std::shared_ptr<char>& alive, std::function<void()> fn) {
  post([weak = std::weak_ptr<char>(alive), fn = std::move(fn)] {
    if (weak.lock()) fn();
  });
}

void closePopups() {
  while (auto* p = QApplication::activePopupWidget()) p->close();
}

// Where the menu's own items (the submenu titles) start their text, past the check column the
// style keeps; the drawn entries start theirs there too, so the two kinds line up.
constexpr int kEntryTextInset = 28;

// A menu entry drawn in the accent colour when it is the current choice.
class EntryLabel : public QWidget {
 public:
  EntryLabel(QString text, bool marked, bool enabled, QAction* action, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), marked_(marked), enabled_(enabled), action_(action) {
    setMouseTracking(true);
    setFont(uiFont(13));
    setMinimumSize(QFontMetrics(font()).horizontalAdvance(text_) + kEntryTextInset + 14, 22);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (hover_ && enabled_) p.fillRect(rect().adjusted(4, 0, -4, 0), uiColor(ColorRole::quaternary, this));
    p.setFont(font());
    p.setPen(!enabled_ ? tertiaryColor(this) : marked_ ? accentColor(this) : primaryColor(this));
    p.drawText(rect().adjusted(kEntryTextInset, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }
  void enterEvent(QEnterEvent*) override {
    hover_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hover_ = false;
    update();
  }
  void mousePressEvent(QMouseEvent* e) override {
    armed_ = true;
    QWidget::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    armed_ = true;
    QWidget::mouseMoveEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The release of the click that opened the menu chooses nothing.
    if (!armed_ || !enabled_ || e->button() != Qt::LeftButton) return;
    QAction* a = action_;
    closePopups();
    a->trigger();
  }

 private:
  QString text_;
  bool marked_, enabled_, hover_ = false, armed_ = false;
  QAction* action_;
};

QAction* addEntry(QMenu* menu, const std::string& text, bool marked, bool enabled, const std::string& hint,
                  std::function<void()> fn) {
  auto* action = new QWidgetAction(menu);
  action->setText(QString::fromStdString(text));
  action->setEnabled(enabled);
  action->setProperty("nvMarked", marked);
  auto* label = new EntryLabel(QString::fromStdString(text), marked, enabled, action, menu);
  action->setDefaultWidget(label);
  if (!hint.empty()) hintPanel().attach(label, hint, true);
  QObject::connect(action, &QAction::triggered, menu, [fn = std::move(fn)] { fn(); });
  menu->addAction(action);
  return action;
}

QMenu* addSubmenu(QMenu* menu, const std::string& title, bool marked) {
  auto* sub = menu->addMenu(QString::fromStdString(title));
  dropHintsWhenShown(sub);
  sub->menuAction()->setProperty("nvMarked", marked);
  if (marked) {
    QFont f = uiFont(13);
    f.setUnderline(true);
    sub->menuAction()->setFont(f);
  }
  return sub;
}

QMenu* makeMenu(QWidget* owner) {
  auto* m = new QMenu(owner);
  m->setAttribute(Qt::WA_DeleteOnClose);
  m->setFont(uiFont(13));
  return m;
}

void drawPlusCircle(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(QPen(c, 1.2));
  p.setBrush(Qt::NoBrush);
  const QRectF box = r.adjusted(1, 1, -1, -1);
  p.drawEllipse(box);
  const QPointF m = box.center();
  const double d = box.width() * 0.27;
  p.drawLine(QPointF(m.x() - d, m.y()), QPointF(m.x() + d, m.y()));
  p.drawLine(QPointF(m.x(), m.y() - d), QPointF(m.x(), m.y() + d));
}

void drawArrow(QPainter& p, const QRectF& r, const QColor& c, bool both) {
  p.setPen(QPen(c, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const double y = r.center().y(), x0 = r.left() + 2, x1 = r.right() - 2;
  auto line = [&](double yy, bool right) {
    p.drawLine(QPointF(x0, yy), QPointF(x1, yy));
    const double tip = right ? x1 : x0, back = right ? x1 - 4 : x0 + 4;
    p.drawLine(QPointF(tip, yy), QPointF(back, yy - 4));
    p.drawLine(QPointF(tip, yy), QPointF(back, yy + 4));
  };
  if (!both) {
    line(y, true);
  } else {
    line(y - 3, true);
    line(y + 3, false);
  }
}

// A small drawn button: "plus.circle", an arrow, the load-global, trash and lock images.
class GlyphButton : public QWidget {
 public:
  using Painter = std::function<void(QPainter&, const QRectF&, const QColor&)>;
  GlyphButton(QSize size, Painter paint, std::function<void()> action, QWidget* parent = nullptr)
      : QWidget(parent), paint_(std::move(paint)), action_(std::move(action)) {
    setFixedSize(size);
    setProperty(kOwnPress, true);
  }
  void setEnabledState(bool en) {
    en_ = en;
    update();
  }
  // Whether the button takes clicks, asked each time it paints or is clicked (it follows the
  // settings without a rebuild); without a rule, the state set last.
  void setEnabledRule(std::function<bool()> rule) {
    rule_ = std::move(rule);
    update();
  }
  bool enabledState() const { return rule_ ? rule_() : en_; }
  void click() {
    if (enabledState() && action_) action_();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_(p, QRectF(rect()),
           enabledState() ? (pressed_ ? uiColor(ColorRole::secondary, this) : primaryColor(this)) : tertiaryColor(this));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool inside = rect().contains(e->position().toPoint());
    pressed_ = false;
    update();
    if (inside) click();
  }

 private:
  Painter paint_;
  std::function<void()> action_;
  std::function<bool()> rule_;
  bool en_ = true, pressed_ = false;
};

GlyphButton* plusButton(std::function<void()> action, QWidget* parent) {
  return new GlyphButton(QSize(18, 18), drawPlusCircle, std::move(action), parent);
}

// A label in one of the shared colours of the appearance it is drawn in.
class RoleLabel : public QLabel {
 public:
  RoleLabel(const QString& text, ColorRole role, QWidget* parent) : QLabel(text, parent), role_(role) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    const QColor want = uiColor(role_, parentWidget() ? parentWidget() : this);
    if (palette().color(QPalette::WindowText) != want) {
      QPalette pal = palette();
      pal.setColor(QPalette::WindowText, want);
      setPalette(pal);
    }
    QLabel::paintEvent(e);
  }

 private:
  ColorRole role_;
};

QLabel* textLabel(const std::string& text, QWidget* parent, ColorRole role = ColorRole::primary, double size = 13) {
  auto* l = new RoleLabel(QString::fromStdString(text), role, parent);
  l->setFont(uiFont(size));
  return l;
}

// A hairline in the tertiary colour, painted rather than filled through the palette, so the
// widget keeps the panel's dark palette.
class DividerLine : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), tertiaryColor(this)); }
};

// A line, a title and trailing controls: the section titles of the tab.
QWidget* titleRow(const std::string& title, std::vector<QWidget*> trailing, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(17, 5, 17, 10);
  h->setSpacing(6);
  auto line = [row] {
    auto* l = new DividerLine(row);
    l->setFixedHeight(1);
    l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return l;
  };
  h->addWidget(line(), 1);
  auto* label = textLabel(title, row, ColorRole::tertiary);
  label->setContentsMargins(8, 0, 4, 0);
  h->addWidget(label, 0);
  for (auto* w : trailing) h->addWidget(w, 0);
  h->addWidget(line(), 1);
  return row;
}

}  // namespace

KeyBox::KeyBox(Setup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
  setFixedSize(setup_.width + 8, 32);
  setProperty(kOwnPress, true);
}
QString KeyBox::text() const { return setup_.label ? setup_.label().first : QString(); }
QColor KeyBox::textColor() const { return setup_.label ? setup_.label().second : QColor(); }
bool KeyBox::active() const { return setup_.active && setup_.active(); }

void KeyBox::press() {
  if (!active()) {
    if (setup_.select) setup_.select();
    return;
  }
  if (!setup_.menu) return;
  menu_ = setup_.menu();
  if (menu_) menu_->popup(mapToGlobal(QPoint(4, height() - 6)));
}

void KeyBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(4.5, 6.5, setup_.width - 1, 19);
  p.setPen(QPen(setup_.outline ? setup_.outline() : primaryColor(this), 1));
  p.drawRoundedRect(box, 4, 4);
  const auto [text, colour] = setup_.label ? setup_.label() : std::pair<QString, QColor>{};
  // A long name keeps the row's size: cut with an ellipsis, whole in the box's tooltip.
  const QFont f = uiFont(13);
  p.setFont(f);
  p.setPen(colour);
  p.drawText(box, Qt::AlignCenter, elideWithTooltip(this, text, f, box.width() - 8));
}

void KeyBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) press();
}

namespace {

// ---------------------------------------------------------------------------------------------
// The action menu of a key row, over its binding.
struct BindingAccess {
  std::function<std::optional<BindAction>()> get;
  std::function<void(const std::function<void(BindAction&)>&)> edit;
};

void fillActionMenu(QMenu* menu, bool general, const BindingAccess& access) {
  const auto binding = access.get();
  const auto entries = actions::localizeMenu(general ? actions::genKeyMenu() : actions::quirkKeyMenu(),
                                             [](std::string_view k) { return localized(k); });
  const auto extraId = *actions::actionId("Extra Keys");
  for (const auto& e : entries) {
    if (e.isSeparator()) {
      menu->addSeparator();
      continue;
    }
    if (e.submenu == actions::Submenu::ModClicks) {
      auto* sub = addSubmenu(menu, e.name, modClicksMarked(binding));
      if (hintPanelInstalled() && !e.hint.empty()) sub->menuAction()->setToolTip(QString::fromStdString(e.hint));
      for (const auto& combo : actions::modSymbolNamesByValue()) {
        const auto mask = actions::modSymbolMasks().at(combo);
        auto* inner = addSubmenu(sub, combo, modCombinationMarked(mask, binding));
        for (const auto& click : actions::clickKindNamesByValue()) {
          const auto kind = actions::clickKinds().at(click);
          addEntry(inner, click, modClickMarked(mask, kind, binding), true, "",
                   [access, mask, kind] { access.edit([&](BindAction& b) { applyModClick(b, mask, kind); }); });
        }
      }
      continue;
    }
    if (e.submenu == actions::Submenu::AppLaunch) {
      auto* sub = addSubmenu(menu, e.name, appLaunchMarked(binding));
      std::vector<LaunchApp> apps;
      for (const auto& a : actions::appList()) apps.push_back({a.name, a.id, a.url});
      for (const auto& a : sortedLaunchApps(std::move(apps))) {
        const std::string name = a.name;
        addEntry(sub, name, appLaunchEntryMarked(name, binding), true, "",
                 [access, name] { access.edit([&](BindAction& b) { applyAppLaunch(b, name); }); });
      }
      continue;
    }
    if (e.act == extraId) {
      auto* sub = addSubmenu(menu, e.name, anyExtraKeyMatches(binding));
      for (const auto& x : extraKeyMenu()) {
        if (x.divider()) {
          sub->addSeparator();
          continue;
        }
        const ExtraKey key = x;
        addEntry(sub, x.name, extraKeyMatches(x, binding), true, "",
                 [access, key] { access.edit([&](BindAction& b) { applyExtraKey(b, key); }); });
      }
      continue;
    }
    const auto act = e.act;
    addEntry(menu, e.name, plainActionMarked(act, binding), true, e.hint,
             [access, act] { access.edit([&](BindAction& b) { applyPlainAction(b, act); }); });
  }
}

HeldChord currentChord() {
  auto& kb = engine::sharedKeyBind();
  return {kb.raw.get(), kb.key.get(), kb.keyDownCount.get(), kb.modAllUp.get()};
}

// The "Url" editor's way to a general key row's binding, by value: its fields commit one turn
// after they leave the window, when the row that made them may be gone. Edits stay in the row's
// own entry; the row copies a global edit to the exceptions when its editor closes.
BindingAccess urlEditorAccess(const std::string& appid, std::uint64_t key, std::uint64_t mod) {
  return {[appid, key, mod] { return keyBinding(settings::sharedApps().a.get(), appid, key, mod); },
          [appid, key, mod](const std::function<void(BindAction&)>& change) {
            settings::sharedApps().a.modify([&](settings::AppMap& apps) {
              auto e = apps.find(appid);
              if (e == apps.end()) return;
              auto kk = e->second.key.find(key);
              if (kk == e->second.key.end()) return;
              auto mm = kk->second.find(mod);
              if (mm != kk->second.end()) change(mm->second);
            });
          }};
}

// The shared "Url" editor over a row's binding: reads it (a fresh one when it has gone) and
// writes it back only where it still exists, to the row's own entry.
QWidget* makeUrlEditor(const std::string& rowId, const BindingAccess& access, QWidget* parent) {
  Binding<BindAction> binding{[access] { return access.get().value_or(BindAction{}); },
                              [access](BindAction b) { access.edit([&](BindAction& cur) { cur = b; }); }};
  auto* box = new UrlEditorBox(std::move(binding), rowId, parent);
  box->setProperty(kOwnPress, true);
  return box;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
GeneralKeyRowWidget::GeneralKeyRowWidget(std::string appid, std::uint64_t key, std::uint64_t mod, int color, bool delEn,
                                         QWidget* parent)
    : QWidget(parent), appid_(std::move(appid)), key_(key), mod_(mod), color_(color), delEn_(delEn) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* line = new QHBoxLayout();
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  auto half = [this] { return highlightedHalf(sharedKeyHighlighted().h.get(), key_, mod_); };
  KeyBox::Setup ks;
  ks.width = 111;
  ks.label = [this, half] {
    const auto l = keyTriggerLabel(key_, mod_, half() == Half::key, currentChord());
    return std::pair{QString::fromStdString(l.text), l.accent ? accentColor(this) : rowColor(color_, this)};
  };
  ks.outline = [this, half] { return half() == Half::key ? accentColor(this) : rowColor(color_, this); };
  ks.active = [half] { return half() == Half::key; };
  ks.select = [this] { selectKeyRow(true); };
  ks.menu = [this] { return buildTriggerMenu(); };
  keyBox_ = new KeyBox(std::move(ks), this);
  KeyBox::Setup as;
  as.width = 117;
  as.label = [this, half] {
    const auto b = keyBinding(settings::sharedApps().a.get(), appid_, key_, mod_);
    const auto desc = b ? withDrawableMarks(settings::keyBindingDescription(true, *b, static_cast<std::uint8_t>(actions::resolveOpenTarget(b->appName)))) : "";
    const auto l = keyBindingLabel(desc, half() == Half::action, currentChord());
    return std::pair{QString::fromStdString(l.text),
                     l.primary ? primaryColor(this) : l.accent ? accentColor(this) : rowColor(color_, this)};
  };
  as.outline = [this, half] { return half() == Half::action ? accentColor(this) : rowColor(color_, this); };
  as.active = [half] { return half() == Half::action; };
  as.select = [this] { selectKeyRow(false); };
  as.menu = [this] { return buildActionMenu(); };
  actionBox_ = new KeyBox(std::move(as), this);
  line->addSpacing(10);
  line->addWidget(keyBox_);
  auto* arrow = new GlyphButton(QSize(36, 20), [](QPainter& p, const QRectF& r, const QColor&) {
    drawArrow(p, r.adjusted(10, 0, -10, 0), QColor(128, 128, 128, 160), false);
  }, {}, this);
  arrow->setProperty(kOwnPress, false);
  line->addWidget(arrow);
  line->addWidget(actionBox_);
  line->addSpacing(10);
  del_ = new ConfirmDelButton(delEn_, [this] { deleteKeyRow(); }, this);
  del_->setProperty(kOwnPress, true);
  line->addWidget(del_);
  line->addStretch(1);
  v->addLayout(line);
  const auto b = keyBinding(settings::sharedApps().a.get(), appid_, key_, mod_);
  if (half() == Half::action && showsUrlEditor(b)) {
    urlOldBinding_ = b;
    editor_ = makeUrlEditor(generalRowId(key_, mod_), urlEditorAccess(appid_, key_, mod_), this);
    v->addWidget(editor_, 0, Qt::AlignRight);
  }
}

GeneralKeyRowWidget::~GeneralKeyRowWidget() { closeEditor(); }

void GeneralKeyRowWidget::closeEditor() {
  if (!editor_ || !appid_.empty()) return;
  // After the fields' own commits (one turn): copy the edited global binding to its followers.
  post([k = key_, m = mod_, old = urlOldBinding_] {
    post([k, m, old] { settings::sharedApps().a.modify([&](settings::AppMap& apps) { propagateUrlEdit(apps, k, m, old); }); });
  });
}

void GeneralKeyRowWidget::editBinding(const std::function<void(BindAction&)>& change) {
  settings::sharedApps().a.modify([&](settings::AppMap& apps) { editKeyBinding(apps, appid_, key_, mod_, change); });
}

QMenu* GeneralKeyRowWidget::buildTriggerMenu() {
  auto* m = makeMenu(this);
  const auto& apps = settings::sharedApps().a.get();
  auto e = apps.find(appid_);
  const settings::KeyBindings empty;
  const auto& map = e == apps.end() ? empty : e->second.key;
  for (const auto& t : triggerKeyMenu()) {
    if (t.divider()) {
      m->addSeparator();
      continue;
    }
    const auto code = t.code;
    addEntry(m, t.name, triggerKeyAccent(code, sharedKeyHighlighted().h.get()), !triggerKeyTaken(code, map), "", [this, code] {
      sharedKeyHighlighted().h = KeyHilited{code, 0, false};
      settings::sharedApps().a.modify([&](settings::AppMap& all) { chooseTriggerKey(all, appid_, key_, mod_, code); });
    });
  }
  return m;
}

QMenu* GeneralKeyRowWidget::buildActionMenu() {
  auto* m = makeMenu(this);
  BindingAccess access{[id = appid_, k = key_, md = mod_] { return keyBinding(settings::sharedApps().a.get(), id, k, md); },
                       [id = appid_, k = key_, md = mod_](const std::function<void(BindAction&)>& change) {
                         settings::sharedApps().a.modify(
                             [&](settings::AppMap& apps) { editKeyBinding(apps, id, k, md, change); });
                       }};
  fillActionMenu(m, true, access);
  return m;
}

void GeneralKeyRowWidget::selectKeyRow(bool src) {
  if (!delEn_) return;
  sharedLogiKeybHighlighted().h.modify([](CidHilited& h) { h.cid.reset(); });
  sharedPhyKeyHighlighted().usage = std::nullopt;
  sharedKeyHighlighted().h = KeyHilited{key_, mod_, src};
}

void GeneralKeyRowWidget::deleteKeyRow() {
  const auto h = sharedKeyHighlighted().h.get();
  if (h.key && *h.key == key_ && h.mod == mod_) sharedKeyHighlighted().h.modify([](KeyHilited& x) { x.key.reset(); });
  settings::sharedApps().a.modify([&](settings::AppMap& apps) { keys::deleteKeyRow(apps, appid_, key_, mod_); });
}

void GeneralKeyRowWidget::refresh() {
  keyBox_->update();
  actionBox_->update();
  if (auto* ed = qobject_cast<UrlEditorBox*>(editor_)) ed->refresh();
}

// ---------------------------------------------------------------------------------------------
// The scroll area's content: rebuilt whole when its shape changes.
class KeysContent : public QWidget {
 public:
  explicit KeysContent(KeysView* view) : QWidget(nullptr), view_(view) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
  }
  void build();
  void refresh() {
    for (auto* r : rows_) r->refresh();
    for (auto* w : findChildren<QWidget*>()) w->update();
    for (auto* t : toggles_) t->refresh();
  }
  std::vector<GeneralKeyRowWidget*> rows_;
  std::vector<QWidget*> cards_;
  std::vector<QWidget*> blocks_;
  std::vector<ToggleCombo*> toggles_;
  ToggleCombo* subSwitch_ = nullptr;
  GlyphButton* add_ = nullptr;
  QWidget* overlay_ = nullptr;

 private:
  void fill();
  QWidget* buildGeneralSection();
  QWidget* generalSectionTitle(QWidget* section);
  QWidget* buildCard(int slot);
  QWidget* buildBlock(std::size_t record, const devices::KeySubData& service);
  KeysView* view_;
  QVBoxLayout* layout_;
};

namespace {

const settings::AnApp* selectedEntry() {
  const auto& apps = settings::sharedApps().a.get();
  auto e = apps.find(sharedUIApp().id.get());
  return e == apps.end() ? nullptr : &e->second;
}

// The record of a listed keyboard service, by its name, manufacturer and descriptor sum.
std::optional<std::size_t> recordOf(const devices::KeySubData& e) {
  const auto manufacturer = devices::serviceManufacturer(e.service);
  const auto sum = devices::reportDescriptorSum(e.service);
  const auto& subs = settings::sharedKeySubOpt().keySub.get();
  for (std::size_t j = 0; j < subs.size(); ++j)
    if (devices::keySubMatches(subs[j], e.name, manufacturer, sum)) return j;
  return std::nullopt;
}

// Changes record j as a whole, writes it once and applies it to its keyboard.
void editRecord(std::size_t j, const std::function<bool(settings::KeySub&)>& change) {
  auto& store = settings::sharedKeySubOpt().keySub;
  if (j >= store.get().size()) return;
  settings::KeySub copy = store.get()[j];
  if (!change(copy)) return;
  store.modify([&](std::vector<settings::KeySub>& all) {
    if (j < all.size()) all[j] = copy;
  });
  devices::applyKeyMapping(copy);
}

void selectSpecialKeyRow(int optIndex, std::uint16_t cid) {
  sharedKeyHighlighted().h.modify([](KeyHilited& h) { h.key.reset(); });
  sharedPhyKeyHighlighted().usage = std::nullopt;
  sharedLogiKeybHighlighted().h = CidHilited{optIndex, cid};
}

void editLogiRecord(int optIndex, const std::function<void(LogiKeyOpt&)>& change) {
  settings::sharedLogiKeysOpt().k.modify([&](std::vector<LogiKeyOpt>& all) {
    if (optIndex >= 0 && static_cast<std::size_t>(optIndex) < all.size()) change(all[static_cast<std::size_t>(optIndex)]);
  });
}

void editSlot(int slot, const std::function<void(devices::LogiKeybUI&)>& change) {
  devices::sharedLogiKeybsUI().k.modify([&](auto& arr) { change(arr[static_cast<std::size_t>(slot)]); });
}

// The brightness gauge: the framework's integer bar with the level the keyboard reports (clamped
// into its levels). It takes no pointer input: the keyboard's own keys set the level.
SliderBar* brightnessGauge(int slot, int levels, QWidget* parent) {
  SliderConfig c;
  c.kind = SliderKind::Int;
  c.low = 0;
  c.high = std::max(1, levels - 1);
  c.step = 1;
  c.value = {[slot] {
               const auto& s = devices::sharedLogiKeybsUI().k.get()[static_cast<std::size_t>(slot)];
               const auto row = brightnessRow(s.backLight, s.backLightOptions);
               return static_cast<std::int64_t>(row ? row->level : 0);
             },
             [slot](std::int64_t v) {
               editSlot(slot, [&](devices::LogiKeybUI& s) {
                 s.backLightOptions = (s.backLightOptions & 0xFFFF00FF) | ((static_cast<std::uint64_t>(v) & 0xFF) << 8);
               });
             }};
  auto* bar = new SliderBar(std::move(c), ColorRole::primary, 16, parent);
  bar->setObjectName("brightnessGauge");
  bar->setFixedWidth(126);
  bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  return bar;
}

// One bound special key of a Logitech keyboard.
class QuirkRow : public QWidget {
 public:
  QuirkRow(int optIndex, std::uint16_t cid, QWidget* parent) : QWidget(parent), optIndex_(optIndex), cid_(cid) {
    setProperty(kOwnPress, true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* line = new QHBoxLayout();
    line->setSpacing(0);
    KeyBox::Setup ids;
    ids.width = 111;
    ids.label = [this] {
      return std::pair{QString::fromStdString(withDrawableMarks(actions::controlIdDisplayName(cid_))), highlighted() ? accentColor(this) : primaryColor(this)};
    };
    ids.outline = [this] { return highlighted() ? accentColor(this) : primaryColor(this); };
    ids.active = [this] { return highlighted(); };
    ids.select = [this] { selectSpecialKeyRow(optIndex_, cid_); };
    ids.menu = [this] {
      auto* m = makeMenu(this);
      const auto* opt = record();
      if (!opt) return m;
      for (auto id : freeControlIds(*opt)) {
        addEntry(m, withDrawableMarks(actions::controlIdDisplayName(id)), controlIdFlagged(*opt, id), true, "", [o = optIndex_, old = cid_, id] {
          editLogiRecord(o, [&](LogiKeyOpt& r) { moveSpecialKey(r, old, id); });
          sharedLogiKeybHighlighted().h.modify([&](CidHilited& h) { h.cid = id; });
        });
      }
      return m;
    };
    KeyBox::Setup act;
    act.width = 117;
    act.label = [this] {
      const auto* opt = record();
      const auto b = opt ? specialKeyBinding(*opt, cid_) : std::nullopt;
      const auto desc = b ? withDrawableMarks(settings::keyBindingDescription(false, *b, static_cast<std::uint8_t>(actions::resolveOpenTarget(b->appName)))) : "";
      const auto l = keyBindingLabel(desc, highlighted(), currentChord());
      return std::pair{QString::fromStdString(l.text), l.primary ? primaryColor(this) : l.accent ? accentColor(this) : primaryColor(this)};
    };
    act.outline = ids.outline;
    act.active = ids.active;
    act.select = ids.select;
    act.menu = [this] {
      auto* m = makeMenu(this);
      fillActionMenu(m, false, access());
      return m;
    };
    line->addSpacing(10);
    line->addWidget(new KeyBox(std::move(ids), this));
    auto* arrow = new GlyphButton(QSize(36, 20), [this](QPainter& p, const QRectF& r, const QColor&) {
      drawArrow(p, r.adjusted(10, 0, -10, 0), highlighted() ? accentColor(this) : QColor(128, 128, 128, 160), false);
    }, {}, this);
    line->addWidget(arrow);
    line->addWidget(new KeyBox(std::move(act), this));
    line->addSpacing(10);
    line->addWidget(new ConfirmDelButton(true, [this] {
      if (highlighted()) sharedLogiKeybHighlighted().h.modify([](CidHilited& h) { h.cid.reset(); });
      editLogiRecord(optIndex_, [&](LogiKeyOpt& r) { deleteSpecialKey(r, cid_); });
    }, this));
    line->addStretch(1);
    v->addLayout(line);
    const auto* opt = record();
    if (highlighted() && opt && showsUrlEditor(specialKeyBinding(*opt, cid_))) {
      editor_ = qobject_cast<UrlEditorBox*>(makeUrlEditor(quirkRowId(cid_, 0), access(), this));
      v->addWidget(editor_, 0, Qt::AlignRight);
    }
  }
  bool highlighted() const {
    const auto h = sharedLogiKeybHighlighted().h.get();
    return h.cid && *h.cid == cid_ && h.optIdx == optIndex_;
  }
  void refresh() {
    for (auto* w : findChildren<QWidget*>()) w->update();
    if (editor_) editor_->refresh();
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) selectSpecialKeyRow(optIndex_, cid_);
  }

 private:
  const LogiKeyOpt* record() const {
    const auto& all = settings::sharedLogiKeysOpt().k.get();
    return optIndex_ >= 0 && static_cast<std::size_t>(optIndex_) < all.size() ? &all[static_cast<std::size_t>(optIndex_)] : nullptr;
  }
  BindingAccess access() const {
    return {[o = optIndex_, c = cid_]() -> std::optional<BindAction> {
              const auto& all = settings::sharedLogiKeysOpt().k.get();
              if (o < 0 || static_cast<std::size_t>(o) >= all.size()) return std::nullopt;
              return specialKeyBinding(all[static_cast<std::size_t>(o)], c);
            },
            [o = optIndex_, c = cid_](const std::function<void(BindAction&)>& change) {
              editLogiRecord(o, [&](LogiKeyOpt& r) {
                if (auto* b = specialKeyBindingPtr(r, c)) change(*b);
              });
            }};
  }
  int optIndex_;
  std::uint16_t cid_;
  UrlEditorBox* editor_ = nullptr;
};

// A frame around a block whose top edge opens under the block's header.
class FramedBlock : public QWidget {
 public:
  FramedBlock(QWidget* header, QWidget* parent) : QWidget(parent), header_(header) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect h = header_->geometry();
    const QRectF frame(10.5, h.center().y() + 0.5, width() - 21, height() - h.center().y() - 30);
    QPainterPath path;
    path.addRoundedRect(frame, 10, 10);
    // The outline leaves the header's own width open.
    QRect titleRect = header_->childrenRect().translated(header_->pos());
    if (titleRect.isEmpty()) titleRect = h;
    QPainterPath all;
    all.addRect(QRectF(rect()));
    QPainterPath hole;
    hole.addRect(QRectF(titleRect.adjusted(-6, -2, 6, 2)));
    p.setClipPath(all.subtracted(hole));
    p.setPen(QPen(tertiaryColor(this), 1));
    p.drawPath(path);
  }

 private:
  QWidget* header_;
};

// One substitution row of a keyboard.
class SubRowWidget : public QWidget {
 public:
  SubRowWidget(std::size_t record, std::size_t idx, QWidget* parent) : QWidget(parent), record_(record), idx_(idx) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addSpacing(10);
    h->addWidget(new KeyBox(box(true), this));
    dir_ = new GlyphButton(QSize(40, 20), [this](QPainter& p, const QRectF& r, const QColor& c) {
      const auto* s = sub();
      const auto row = s ? substitutionRow(*s, idx_) : std::nullopt;
      drawArrow(p, r.adjusted(10, 0, -10, 0), c, row && row->bidir);
    }, [this] { editRecord(record_, [&](settings::KeySub& s) { return toggleSubstitutionDirection(s, idx_); }); }, this);
    dir_->setObjectName("substitutionDirection");
    dir_->setEnabledRule([this] {
      const auto* s = sub();
      return s && !directionDisabled(*s, idx_);
    });
    h->addWidget(dir_);
    h->addWidget(new KeyBox(box(false), this));
    h->addSpacing(10);
    h->addWidget(new ConfirmDelButton(true, [this] {
      editRecord(record_, [&](settings::KeySub& s) { return deleteSubstitutionRow(s, idx_); });
    }, this));
    h->addStretch(1);
    refresh();
  }
  void refresh() {
    for (auto* w : findChildren<QWidget*>()) w->update();
  }

 private:
  const settings::KeySub* sub() const {
    const auto& all = settings::sharedKeySubOpt().keySub.get();
    return record_ < all.size() ? &all[record_] : nullptr;
  }
  bool selected(bool source) const {
    const auto* s = sub();
    const auto row = s ? substitutionRow(*s, idx_) : std::nullopt;
    auto& hl = sharedPhyKeyHighlighted();
    return row && hl.usage.get() && *hl.usage.get() == row->src && hl.name.get() == s->name && hl.src.get() == source;
  }
  KeyBox::Setup box(bool source) {
    KeyBox::Setup setup;
    setup.width = source ? 111 : 117;
    auto colour = [this, source] {
      if (selected(source)) return accentColor(this);
      const auto* s = sub();
      std::vector<HeldUsage> held;
      for (const auto& k : devices::sharedModKeyPressed().v.get()) held.push_back({k.code, k.name});
      return s && modKeyRowColor(*s, idx_, source, held) == BoxColor::primary ? primaryColor(this) : tertiaryColor(this);
    };
    setup.label = [this, source, colour] {
      const auto* s = sub();
      const auto row = s ? substitutionRow(*s, idx_) : std::nullopt;
      return std::pair{row ? QString::fromStdString(substitutionKeyLabel(source ? row->src : row->dst)) : QString(), colour()};
    };
    setup.outline = colour;
    setup.active = [this, source] { return selected(source); };
    setup.select = [this, source] {
      const auto* s = sub();
      const auto row = s ? substitutionRow(*s, idx_) : std::nullopt;
      if (!row) return;
      sharedLogiKeybHighlighted().h.modify([](CidHilited& h) { h.cid.reset(); });
      sharedKeyHighlighted().h.modify([](KeyHilited& h) { h.key.reset(); });
      auto& hl = sharedPhyKeyHighlighted();
      hl.name = s->name;
      hl.src = source;
      hl.usage = row->src;
    };
    setup.menu = [this, source] {
      auto* m = makeMenu(this);
      const auto* s = sub();
      const auto row = s ? substitutionRow(*s, idx_) : std::nullopt;
      if (!row) return m;
      const auto table = settings::subKeyTable();
      for (std::size_t p = 0; p < table.size(); ++p) {
        if (table[p].isSeparator()) {
          m->addSeparator();
          continue;
        }
        const auto current = source ? row->src : row->dst;
        const bool disabled = source ? sourceEntryDisabled(*s, idx_, p) : destinationEntryDisabled(*s, idx_, p);
        addEntry(m, table[p].label, table[p].value() == current, !disabled, "", [r = record_, i = idx_, p, source] {
          std::optional<settings::KeySub> after;
          editRecord(r, [&](settings::KeySub& x) {
            const bool changed = source ? chooseSubstitutionSource(x, i, p) : chooseSubstitutionDestination(x, i, p);
            if (changed) after = x;
            return changed;
          });
          if (!after) return;
          auto& hl = sharedPhyKeyHighlighted();
          if (source) {
            hl.src = false;
            hl.usage = after->subItemsSrc[i];
          } else {
            hl.usage = std::nullopt;
          }
        });
      }
      return m;
    };
    return setup;
  }
  std::size_t record_, idx_;
  GlyphButton* dir_ = nullptr;
};


}  // namespace

QWidget* KeysContent::buildGeneralSection() {
  auto* section = new QWidget(this);
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 10);
  v->setSpacing(0);
  if (!view_->embedded()) v->addWidget(generalSectionTitle(section));
  const auto id = sharedUIApp().id.get();
  for (const auto& r : generalKeyRows(settings::sharedApps().a.get(), id)) {
    auto* row = new GeneralKeyRowWidget(r.appid, r.key, r.mod, static_cast<int>(r.color), r.delEn, section);
    rows_.push_back(row);
    v->addWidget(row, 0, Qt::AlignHCenter);
  }
  return section;
}

QWidget* KeysContent::generalSectionTitle(QWidget* section) {
  auto* help = new HelpIcon(helpText(HelpTopic::generalKeyBind), true, section);
  add_ = plusButton([] {
    const auto id = sharedUIApp().id.get();
    settings::sharedApps().a.modify([&](settings::AppMap& apps) { addGeneralKeyRow(apps, id); });
    sharedLogiKeybHighlighted().h.modify([](CidHilited& h) { h.cid.reset(); });
    sharedPhyKeyHighlighted().usage = std::nullopt;
    sharedKeyHighlighted().h = KeyHilited{kKeylessKey, 0, true};
  }, section);
  add_->setObjectName("addGeneralKeyRow");
  return titleRow(localized("Keys tab General key mapping"), {help, add_}, section);
}

QWidget* KeysContent::buildCard(int slot) {
  const auto slotData = devices::sharedLogiKeybsUI().k.get()[static_cast<std::size_t>(slot)];
  const int optIndex = slotData.optIndex;
  const auto* opt = savedRecord(slotData, settings::sharedLogiKeysOpt().k.get());
  auto* header = new QWidget();
  auto* hh = new QHBoxLayout(header);
  hh->setContentsMargins(10, 0, 10, 0);
  hh->addWidget(textLabel(slotData.name.product, header, ColorRole::tertiary));
  if (slotData.battery >= 1) hh->addWidget(textLabel(std::to_string(slotData.battery) + "%", header, ColorRole::tertiary));
  auto* add = plusButton([optIndex] {
    std::optional<std::uint16_t> added;
    editLogiRecord(optIndex, [&](LogiKeyOpt& r) { added = addSpecialKeyRow(r); });
    if (added) selectSpecialKeyRow(optIndex, *added);
  }, header);
  add->setObjectName("addSpecialKeyRow");
  add->setEnabledState(opt && addSpecialKeyEnabled(*opt));
  hh->addWidget(add);
  header->setFixedSize(header->sizeHint().boundedTo(QSize(294, 40)));
  auto* card = new FramedBlock(header, this);
  card->setObjectName("logiKeyboardCard");
  header->setParent(card);
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(0, 0, 0, 30);
  v->setSpacing(0);
  v->addWidget(header, 0, Qt::AlignHCenter);
  // Backlight switch and effect menu.
  auto* light = new QWidget(card);
  auto* lh = new QHBoxLayout(light);
  lh->setContentsMargins(19, 8, 19, 0);
  lh->setSpacing(0);
  auto* lightSwitch = new ToggleCombo(
      {[slot] { return backlightOn(devices::sharedLogiKeybsUI().k.get()[static_cast<std::size_t>(slot)].backLight); },
       [slot](bool on) { editSlot(slot, [&](devices::LogiKeybUI& s) { s.backLight = backlightSwitched(s.backLight, on); }); }},
      localized("Keys tab Backlight"), "",
      [slot, optIndex](bool, bool byClick) {
        const auto word = devices::sharedLogiKeybsUI().k.get()[static_cast<std::size_t>(slot)].backLight;
        editLogiRecord(optIndex, [&](LogiKeyOpt& r) { r.backLight = word; });
        // A state the keyboard reported is kept, not sent back to it.
        if (byClick) devices::setBackLight(slot);
      },
      ColorRole::primary, light);
  lightSwitch->setObjectName("backlightSwitch");
  lightSwitch->setFixedWidth(155);
  toggles_.push_back(lightSwitch);
  lh->addWidget(lightSwitch);
  if (effectMenuShown(slotData.backLight)) {
    KeyBox::Setup setup;
    setup.width = 117;
    setup.label = [slot, light] {
      const auto name = effectName(devices::sharedLogiKeybsUI().k.get()[static_cast<std::size_t>(slot)].backLightOptions);
      return std::pair{QString::fromStdString(localized(name ? *name : "Unknown")), primaryColor(light)};
    };
    setup.outline = [light] { return primaryColor(light); };
    setup.active = [] { return true; };
    setup.menu = [slot, optIndex, light] {
      auto* m = makeMenu(light);
      const auto current = effectName(devices::sharedLogiKeybsUI().k.get()[static_cast<std::size_t>(slot)].backLightOptions);
      for (const auto& [name, id] : backlightEffectList()) {
        const auto effect = id;
        addEntry(m, localized(name), current && *current == name, true, "", [slot, optIndex, effect] {
          std::uint64_t word = 0;
          editSlot(slot, [&](devices::LogiKeybUI& s) { word = s.backLightOptions = withEffect(s.backLightOptions, effect); });
          editLogiRecord(optIndex, [&](LogiKeyOpt& r) { r.backLightOptions = word; });
          devices::setBackLight(slot);
        });
      }
      return m;
    };
    auto* box = new KeyBox(std::move(setup), light);
    box->setObjectName("backlightEffectMenu");
    lh->addWidget(box);
  } else {
    lh->addSpacing(147);
  }
  lh->addStretch(1);
  v->addWidget(light);
  if (const auto row = brightnessRow(slotData.backLight, slotData.backLightOptions)) {
    auto* b = new QWidget(card);
    b->setObjectName("brightnessRow");
    auto* bh = new QHBoxLayout(b);
    bh->setContentsMargins(19, 4, 19, 0);
    bh->setSpacing(0);
    // The device's own terms, in the interface's language like every other caption.
    bh->addWidget(textLabel(localized(row->title ? row->title : "Unknown"), b));
    bh->addStretch(1);
    bh->addWidget(brightnessGauge(slot, row->levels, b));
    bh->addSpacing(10);
    bh->addWidget(new HelpIcon(helpText(HelpTopic::logiKeybBrightness), true, b));
    v->addWidget(b);
  }
  auto* fn = new QWidget(card);
  auto* fh = new QHBoxLayout(fn);
  fh->setContentsMargins(19, 4, 19, 0);
  auto* fnSwitch = new ToggleCombo(
      {[slot] { return devices::sharedLogiKeybsUI().k.get()[static_cast<std::size_t>(slot)].fnInversion; },
       [slot](bool on) { editSlot(slot, [&](devices::LogiKeybUI& s) { s.fnInversion = on; }); }},
      localized("Keys tab Fn Inversion"), "",
      [slot, optIndex](bool on, bool byClick) {
        if (!byClick) return;
        editLogiRecord(optIndex, [&](LogiKeyOpt& r) { r.fnInversion = on; });
        const auto& all = settings::sharedLogiKeysOpt().k.get();
        if (optIndex < 0 || static_cast<std::size_t>(optIndex) >= all.size()) return;
        const auto calls = fnInversionCalls(all[static_cast<std::size_t>(optIndex)].featureMap);
        if (calls.single) devices::setFnInversion(slot);
        if (calls.multiHost) devices::setFnInversionMultiHost(slot);
      },
      ColorRole::primary, fn);
  fnSwitch->setObjectName("fnInversionSwitch");
  toggles_.push_back(fnSwitch);
  fh->addWidget(fnSwitch);
  fh->addStretch(1);
  v->addWidget(fn);
  if (opt && !opt->key.empty()) {
    auto* rows = new QWidget(card);
    auto* rv = new QVBoxLayout(rows);
    rv->setContentsMargins(0, 4, 0, 0);
    rv->setSpacing(0);
    for (const auto& [cid, _] : opt->key) rv->addWidget(new QuirkRow(optIndex, cid, rows), 0, Qt::AlignHCenter);
    v->addWidget(rows);
  }
  return card;
}

QWidget* KeysContent::buildBlock(std::size_t record, const devices::KeySubData&) {
  const auto sub = settings::sharedKeySubOpt().keySub.get()[record];
  auto* header = new QWidget();
  auto* hh = new QHBoxLayout(header);
  hh->setContentsMargins(10, 0, 10, 0);
  hh->setSpacing(4);
  auto* product = textLabel(sub.name.product, header, ColorRole::tertiary);
  product->setMaximumWidth(160);
  hh->addWidget(product);
  auto* vendor = textLabel(sub.name.vendor, header, ColorRole::tertiary);
  vendor->setMaximumWidth(160);
  vendor->setContentsMargins(10, 0, 0, 0);
  hh->addWidget(vendor);
  auto* add = plusButton([record] { editRecord(record, [](settings::KeySub& s) { return addSubstitutionRow(s); }); }, header);
  add->setObjectName("addSubstitutionRow");
  hh->addWidget(add);
  header->setFixedSize(header->sizeHint().boundedTo(QSize(294, 40)));
  auto* block = new FramedBlock(header, this);
  block->setObjectName("substitutionBlock");
  header->setParent(block);
  auto* v = new QVBoxLayout(block);
  v->setContentsMargins(0, 0, 0, 30);
  v->setSpacing(0);
  v->addWidget(header, 0, Qt::AlignHCenter);
  const auto n = substitutionRowCount(sub);
  // No rows yet: a little room inside the outline, so it reads as an empty frame, not a line.
  if (n == 0) v->addSpacing(24);
  for (std::size_t r = 0; r < n; ++r) {
    auto* row = new SubRowWidget(record, r, block);
    row->setObjectName("substitutionRow");
    v->addWidget(row, 0, Qt::AlignHCenter);
  }
  if (n) v->insertSpacing(1, 4);
  return block;
}

void KeysContent::build() {
  rows_.clear();
  cards_.clear();
  blocks_.clear();
  toggles_.clear();
  subSwitch_ = nullptr;
  add_ = nullptr;
  overlay_ = nullptr;
  rebuildRows(layout_, [this](QBoxLayout*) { fill(); });
  // Shown now, not on the next turn, so that the tab's height counts them at once.
  for (auto* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
}

void KeysContent::fill() {
  const bool global = sharedUIApp().id.get().empty();
  const auto* entry = selectedEntry();
  auto* container = new QWidget(this);
  auto* cv = new QVBoxLayout(container);
  cv->setContentsMargins(0, 10, 0, 0);
  cv->setSpacing(0);
  auto* general = buildGeneralSection();
  cv->addWidget(general);
  layout_->addWidget(container);
  if (entry && !entry->enabled) {
    auto* effect = new QGraphicsOpacityEffect(general);
    effect->setOpacity(0.5);
    general->setGraphicsEffect(effect);
    overlay_ = new QWidget(container);
    overlay_->setObjectName("exceptionDisabledOverlay");
    overlay_->setProperty(kOwnPress, true);
    auto* backdrop = new BackdropView(8, QColor(0, 0, 0, 0), 0, overlay_);
    backdrop->setVeil(true);
    backdrop->lower();
    auto* ov = new QVBoxLayout(overlay_);
    const int h = std::max(container->sizeHint().height(), 0);
    ov->setContentsMargins(0, std::max(0, std::min(100, (h - 65) / 2)), 0, 0);
    auto* notice = textLabel(localized("Exception tab disabled"), overlay_, ColorRole::primary, 24);
    notice->setFont(uiFont(24, QFont::Normal));
    notice->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    notice->setWordWrap(true);  // a long translation wraps instead of running past the panel
    ov->addWidget(notice);
    ov->addStretch(1);
    container->installEventFilter(view_);
    overlay_->raise();
  }
  if (!global) {
    layout_->addSpacing(1);
  } else {
    const auto& slotList = devices::sharedLogiKeybsUI().k.get();
    if (std::any_of(slotList.begin(), slotList.end(), [](const auto& s) { return s.valid; })) {
      layout_->addWidget(titleRow(localized("Keys tab Non-standard key mapping"),
                                  {new HelpIcon(helpText(HelpTopic::logiKeyb), true, this)}, this));
      for (int slot : cardSlots(slotList, settings::sharedLogiKeysOpt().k.get())) {
        auto* card = buildCard(slot);
        cards_.push_back(card);
        layout_->addWidget(card);
      }
    }
    auto& sub = settings::sharedKeySubOpt();
    subSwitch_ = new ToggleCombo({[&sub] { return sub.subGlobalEn.get(); }, [&sub](bool v) { sub.subGlobalEn = v; }},
                                 localized("Keys tab enable modifier key substitution control"), helpText(HelpTopic::keysSub),
                                 [](bool on, bool) {
                                   if (!on) {
                                     devices::clearKeyMappings();
                                     return;
                                   }
                                   for (const auto& e : devices::sharedKeyData().k.get()) devices::applyServiceKeyMapping(e.service);
                                 });
    subSwitch_->setObjectName("substitutionSwitch");
    toggles_.push_back(subSwitch_);
    layout_->addWidget(titleRow("", {subSwitch_}, this));
    if (sub.subGlobalEn.get()) {
      for (const auto& e : devices::sharedKeyData().k.get()) {
        if (auto j = recordOf(e)) {
          auto* block = buildBlock(*j, e);
          blocks_.push_back(block);
          layout_->addWidget(block);
        }
      }
    } else {
      layout_->addSpacing(10);
    }
  }
  layout_->addStretch(1);
}

// ---------------------------------------------------------------------------------------------
namespace {

// What decides the content's layout; the rest is redrawn in place.
std::string contentShape() {
  std::ostringstream s;
  const auto id = sharedUIApp().id.get();
  s << "id:" << id << ';';
  if (const auto* e = selectedEntry()) s << "en:" << e->enabled << ';';
  const auto& apps = settings::sharedApps().a.get();
  const auto kh = sharedKeyHighlighted().h.get();
  for (const auto& r : generalKeyRows(apps, id)) {
    const bool editor = highlightedHalf(kh, r.key, r.mod) == Half::action && showsUrlEditor(keyBinding(apps, r.appid, r.key, r.mod));
    s << 'r' << r.key << '/' << r.mod << '/' << r.own << static_cast<int>(r.color) << editor << ';';
  }
  if (!id.empty()) return s.str();
  const auto& slotList = devices::sharedLogiKeybsUI().k.get();
  const auto& saved = settings::sharedLogiKeysOpt().k.get();
  for (int i = 0; i < 4; ++i) s << 'v' << slotList[static_cast<std::size_t>(i)].valid;
  const auto ch = sharedLogiKeybHighlighted().h.get();
  for (int slot : cardSlots(slotList, saved)) {
    const auto& sl = slotList[static_cast<std::size_t>(slot)];
    const auto* opt = savedRecord(sl, saved);
    s << "c" << slot << '/' << sl.name.product << '/' << sl.battery << '/' << effectMenuShown(sl.backLight) << '/'
      << (brightnessRow(sl.backLight, sl.backLightOptions) ? brightnessRow(sl.backLight, sl.backLightOptions)->levels : -1)
      << '/' << addSpecialKeyEnabled(*opt);
    for (const auto& [cid, _] : opt->key) {
      const bool editor = ch.cid && *ch.cid == cid && ch.optIdx == sl.optIndex && showsUrlEditor(specialKeyBinding(*opt, cid));
      s << 'q' << cid << editor;
    }
    s << ';';
  }
  const auto& sub = settings::sharedKeySubOpt();
  s << "sub:" << sub.subGlobalEn.get() << ';';
  if (sub.subGlobalEn.get()) {
    for (const auto& e : devices::sharedKeyData().k.get()) {
      const auto j = recordOf(e);
      s << 'b' << e.service << '/' << (j ? static_cast<long long>(*j) : -1LL) << '/'
        << (j ? substitutionRowCount(sub.keySub.get()[*j]) : 0) << ';';
    }
  }
  return s.str();
}

}  // namespace

KeysView::KeysView(QWidget* parent, bool embedded) : QWidget(parent), embedded_(embedded) {
  setObjectName("KeysView");
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(0);
  strip_ = new HScrollBar({[] { return sharedUIApp().id.get(); }, [](std::string v) { sharedUIApp().id = std::move(v); }},
                          [this](const std::string& id) { selectKeysTabEntry(id); }, this);
  outer_->addWidget(strip_);
  if (embedded_) strip_->hide();
  buildHeader();
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  content_ = new KeysContent(this);
  content_->setAutoFillBackground(false);
  scroll_->setWidget(content_);
  outer_->addWidget(scroll_, 1);
  setFixedWidth(380);
  content_->build();
  shape_ = contentShape();
  qApp->installEventFilter(this);
  observeAll();
  fitScrollArea();
}

KeysView::~KeysView() {
  qApp->removeEventFilter(this);
  for (auto& u : unobserve_) u();
}

void KeysView::observeAll() {
  auto watch = [this](auto& published) {
    auto* p = &published;
    const auto token = p->observe([this] { scheduleRebuild(); });
    unobserve_.push_back([p, token] { p->removeObserver(token); });
  };
  watch(settings::sharedApps().a);
  watch(sharedUIApp().id);
  watch(sharedKeyHighlighted().h);
  watch(sharedLogiKeybHighlighted().h);
  watch(sharedPhyKeyHighlighted().usage);
  watch(sharedPhyKeyHighlighted().src);
  watch(devices::sharedLogiKeybsUI().k);
  watch(settings::sharedLogiKeysOpt().k);
  watch(settings::sharedKeySubOpt().subGlobalEn);
  watch(settings::sharedKeySubOpt().keySub);
  watch(devices::sharedKeyData().k);
  watch(devices::sharedModKeyPressed().v);
  watch(engine::keyBindChanges());  // the keys held, shown by a recording row
}

void KeysView::buildHeader() {
  delete header_;
  header_ = nullptr;
  const auto id = sharedUIApp().id.get();
  if (embedded_ || id.empty() || !selectedEntry()) return;
  // The framework's exception header: the chip and the three images the other tabs show.
  const auto enabled = [] {
    const auto* e = selectedEntry();
    return e && e->enabled;
  };
  const auto edit = [](void (*change)(settings::AppMap&, const std::string&)) {
    return [change] { settings::sharedApps().a.modify([&](settings::AppMap& m) { change(m, sharedUIApp().id.get()); }); };
  };
  std::vector<HeaderImageButton::Setup> setups(3);
  setups[0].icon = [] { return std::string(loadGlobalIcon()); };
  setups[0].size = 24;
  setups[0].hintKey = "Exception hint load global";
  setups[0].enabled = enabled;
  setups[0].action = edit(loadGlobalKeyBindings);
  setups[1].icon = [] { return std::string("trash"); };
  setups[1].size = 20;
  setups[1].hintKey = "Exception hint remove all";
  setups[1].enabled = enabled;
  setups[1].action = edit(removeAllKeyBindings);
  setups[2].icon = [] {
    const auto* e = selectedEntry();
    return std::string(e && e->keyLock ? "lock" : "lock.open");
  };
  setups[2].size = 20;
  setups[2].hintKey = "Exception hint key lock";
  setups[2].bigHint = true;
  setups[2].trailingPadding = 0;
  setups[2].enabled = enabled;
  setups[2].action = edit(toggleKeyLock);
  auto* row = new ExceptionHeaderRow(id, edit(toggleKeysEntryEnabled), std::move(setups), this);
  row->chip()->setObjectName("keysEntryEnabled");
  const char* names[] = {"loadGlobalKeyBindings", "removeAllKeyBindings", "toggleKeyLock"};
  for (std::size_t i = 0; i < row->buttons().size(); ++i) row->buttons()[i]->setObjectName(names[i]);
  row->setContentsMargins(0, 4, 0, 4);
  header_ = row;
  header_->setObjectName("keysHeader");
  outer_->insertWidget(1, header_);
  header_->show();
}

QWidget* KeysView::overlay() const { return content_->overlay_; }
QWidget* KeysView::addGeneralButton() const { return content_->add_; }
std::vector<GeneralKeyRowWidget*> KeysView::generalRows() const { return content_->rows_; }
std::vector<QWidget*> KeysView::cards() const { return content_->cards_; }
ToggleCombo* KeysView::substitutionSwitch() const { return content_->subSwitch_; }
std::vector<QWidget*> KeysView::substitutionBlocks() const { return content_->blocks_; }

void KeysView::fitScrollArea() {
  // As tall as the sections, within what the tab view may take under the strip and the header;
  // the tab host follows the view's layout from there, and the sections scroll beyond it.
  const double limit = tabViewMaxHeight();
  const int above = (embedded_ ? 0 : strip_->sizeHint().height()) + (header_ ? header_->sizeHint().height() : 0);
  const int room = limit > 0 ? static_cast<int>(limit) - above : QWIDGETSIZE_MAX;
  const int wanted = std::max(0, std::min(content_->sizeHint().height(), room));
  if (scroll_->minimumHeight() != wanted || scroll_->maximumHeight() != wanted) scroll_->setFixedHeight(wanted);
}

void KeysView::selectKeysTabEntry(const std::string& id) {
  sharedKeyHighlighted().h.modify([](KeyHilited& h) { h.key.reset(); });
  sharedLogiKeybHighlighted().h.modify([](CidHilited& h) { h.cid.reset(); });
  sharedPhyKeyHighlighted().usage = std::nullopt;
  engine::renewSharedKeyBind();
  sharedUIApp().id = id;
}

void KeysView::clearKeyHighlights() {
  sharedLogiKeybHighlighted().h.modify([](CidHilited& h) { h.cid.reset(); });
  sharedPhyKeyHighlighted().usage = std::nullopt;
  sharedKeyHighlighted().h.modify([](KeyHilited& h) { h.key.reset(); });
}

void KeysView::scheduleRebuild() {
  if (pending_) return;
  pending_ = true;
  postAlive(alive_, [this] {
    pending_ = false;
    rebuildNow();
  });
}

void KeysView::rebuildNow() {
  const auto shape = contentShape();
  const bool headerWanted = !sharedUIApp().id.get().empty() && selectedEntry();
  const std::string headerShape = headerWanted ? sharedUIApp().id.get() + (selectedEntry()->enabled ? "1" : "0") : "";
  if (headerShape != property("nvHeaderShape").toString().toStdString()) {
    buildHeader();
    setProperty("nvHeaderShape", QString::fromStdString(headerShape));
  } else if (header_) {
    for (auto* w : header_->findChildren<QWidget*>()) w->update();
  }
  if (shape != shape_) {
    shape_ = shape;
    content_->build();
  } else {
    content_->refresh();
  }
  strip_->update();
}

void KeysView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The Shortcuts names are read off the main loop; the menus show them once they arrive.
  reloadShortcutNamesAsync();
  platform::globalQueue().async([] { apps::updateAppList(); });
}

void KeysView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!shown_) return;
  shown_ = false;
  // At quit the device layer is going away: nothing is sent to the keyboards then.
  if (quitting_ || QCoreApplication::closingDown() || devices::deviceLayerStopping()) return;
  devices::divertLogiKeybKeysAsync();
}

bool KeysView::eventFilter(QObject* watched, QEvent* event) {
  // The application closes its windows as it quits: that hide is no leaving of the tab.
  if (event->type() == QEvent::Quit) quitting_ = true;
  // A section that grew or shrank (a row, a card, a block) or a header that came or went.
  if (event->type() == QEvent::LayoutRequest && (watched == content_ || watched == this)) fitScrollArea();
  if (event->type() == QEvent::Resize && watched->parent() == content_) {
    if (auto* overlay = watched->findChild<QWidget*>("exceptionDisabledOverlay", Qt::FindDirectChildrenOnly)) {
      auto* container = static_cast<QWidget*>(watched);
      overlay->setGeometry(container->rect());
      if (auto* backdrop = overlay->findChild<BackdropView*>()) backdrop->setGeometry(overlay->rect());
      overlay->raise();
    }
    return false;
  }
  if (event->type() != QEvent::MouseButtonPress || !scroll_) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || !scroll_->viewport()->isAncestorOf(w)) return false;
  // Rows, boxes and editors make their own selection; a press anywhere else clears it.
  for (auto* p = w; p && p != scroll_->viewport(); p = p->parentWidget())
    if (p->property(kOwnPress).toBool()) return false;
  clearKeyHighlights();
  return false;
}

QWidget* makeKeysView() { return new KeysView(); }

}  // namespace nv::ui::keys
