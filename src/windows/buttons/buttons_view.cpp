/*
 * Builds the Buttons tab: the application strip (hidden when embedded in a popover), a header
 * rebuilt per entry and help state, the bindings list, and the click-through and pan section.
 * Changes to the entry, the highlighted binding and the help option all call scheduleRebuild,
 * which merges them into one rebuildNow on a later loop turn. rebuildNow redoes the header only
 * when the entry id or the help flag changed. It then updates the list rows in place if the list's
 * shape is unchanged, or replaces the list. A newly highlighted row is scrolled to the centre with
 * a short animation unless a press chose it. A disabled entry dims the content and lays a cover
 * over it.
 */
#include "windows/buttons/buttons_view.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/shell_windows.h"
#include "engine/key_monitor.h"
#include "platform/runloop/main_loop.h"
#include "settings/options.h"
#include "ui/apps/app_lists.h"
#include "ui/shortcut_names_loader.h"
#include "windows/framework/control_kind.h"
#include "windows/framework/controls.h"
#include "windows/framework/sliders.h"
#include "windows/framework/store_binding.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_widgets.h"

namespace nv::ui::buttons {

namespace {

// The panel's screen (infinite for an unknown display: unlimited).
double screenHeight() { return app::screenSize().second; }

// The bindings list shows at least this many rows of this height, when it has them.
constexpr int kListRowsAtLeast = 4, kListRowHeight = 32;

// Looks up sharedUIApp().id in the shared apps map; null when that id has no entry, and rebuildNow
// then leaves everything as it is.
const AnApp* selectedEntry() {
  const auto& map = settings::sharedApps().a.get();
  auto it = map.find(sharedUIApp().id.get());
  return it == map.end() ? nullptr : &it->second;
}

// A hairline between the sections of the list, in the look of the panel it is shown in.
class Divider : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), uiColor(ColorRole::quaternary, this)); }
};

// The show/hide-help button of the global entry: a turning triangle and its caption.
class HelpToggle : public QWidget {
 public:
  HelpToggle() {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(20);
    setProperty(kControlKind, "button");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The option is read at paint time. A change also rebuilds the header, so the triangle and
    // caption follow it.
    const bool shown = settings::sharedOptions().showDescription.get();
    const QColor c = uiColor(ColorRole::primary, this);
    p.save();
    p.translate(8, 10);
    // The icon is drawn around (8, 10), the centre of its 12 px square in the 20 px height; with
    // help hidden it is turned 180°.
    if (!shown) p.rotate(180);
    paintIcon(p, "triangle", QRectF(-6, -6, 12, 12), c);
    p.restore();
    p.setPen(c);
    p.setFont(uiFont(13, QFont::Light));
    p.drawText(QRectF(22, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(localized(shown ? "Button tab Hide help" : "Button tab Show help")));
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    // Changing the option fires the showDescription watch, and the rebuild that follows redraws
    // the header with or without the help pane.
    toggleHelpShown();
  }
};

// The hint shown instead of an empty list: its text pulses between two opacities, eased, 0.5 s
// each way, for as long as it is shown.
class NewItemHint : public QLabel {
 public:
  NewItemHint(double from, double to)
      : QLabel(QString::fromStdString(localized("Button tab new item"))),
        opacity_(from, [this](double a) { paintWith(a); }) {
    setObjectName("newItemHint");
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setFont(uiFont(13, QFont::Light));
    setMinimumHeight(120);
    setContentsMargins(0, 0, 0, 10);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    paintWith(from);
    // Starts at from and heads to to; swing keeps it going back and forth.
    swing(to, from);
  }
  double opacity() const { return opacity_.value(); }

 private:
  void paintWith(double a) {
    QColor c = uiColor(ColorRole::mutedYellow, ColorScheme::Dark);
    // The eased values are clamped into [0, 1] before they become alpha.
    c.setAlphaF(static_cast<float>(std::clamp(a, 0.0, 1.0)));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, c);
    setPalette(pal);
  }
  void swing(double to, double back) {
    // Each leg's end starts the next leg with the targets swapped. This ping-pong runs until the
    // label, and with it opacity_, is destroyed.
    opacity_.animate(to, 0.5, AnimationCurve::EaseInEaseOut, [this, to, back] { swing(back, to); });
  }
  AnimatedValue opacity_;  // destroyed with the label, and its steps with it
};

// Each description is a span in its role's dark-scheme colour (#AARRGGBB), with the text
// HTML-escaped and newlines turned into <br>.
QString helpHtml() {
  QString html;
  for (const auto& [text, role] : buttonTabDescriptions()) {
    const QColor c = uiColor(role, ColorScheme::Dark);
    html += QString("<span style=\"color:%1\">%2</span>")
                .arg(c.name(QColor::HexArgb), QString::fromStdString(text).toHtmlEscaped().replace("\n", "<br>"));
  }
  return html;
}

}  // namespace

// ---- the tab ----

ButtonsView::ButtonsView(QWidget* parent, bool embedded)
    : QWidget(parent),
      embedded_(embedded),
      listScroll_(0, [this](double f) {
        // The target is measured at every step: the list may still be settling its layout.
        if (auto target = centredScroll(centring_))
          scroll_->verticalScrollBar()->setValue(static_cast<int>(std::lround(scrollFrom_ + (*target - scrollFrom_) * f)));
      }) {
  setObjectName("buttonView");
  setMaximumWidth(380);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // The strip reads and writes sharedUIApp().id, and a choice made in it goes through selectApp.
  strip_ = new HScrollBar({[] { return sharedUIApp().id.get(); }, [](std::string id) { sharedUIApp().id = id; }},
                          [this](const std::string& id) { selectApp(id); }, this);
  v->addWidget(strip_);
  // Embedded in a popover, the strip is hidden; the popover sets the application.
  if (embedded_) strip_->hide();
  // rebuildHeader puts each new header into this layout, above the bindings area.
  headerHolder_ = new QVBoxLayout;
  headerHolder_->setContentsMargins(0, 0, 0, 0);
  v->addLayout(headerHolder_);
  bindingsArea_ = new QWidget(this);
  auto* area = new QVBoxLayout(bindingsArea_);
  area->setContentsMargins(0, 10, 0, 0);
  area->setSpacing(0);
  v->addWidget(bindingsArea_, 1);

  // Every watch goes through scheduleRebuild, so several changes in one turn cause one rebuild.
  const auto rebuild = [this] { scheduleRebuild(); };
  watchAppEntry(subs_, rebuild);
  subs_.watch(sharedBtnHighlighted().h, rebuild);
  subs_.watch(&settings::sharedOptionsPointer, &settings::Options::showDescription, rebuild);
  // The highlighted row's action box shows the keys being held as they change.
  subs_.watch(engine::keyBindChanges(), [this] {
    // Only a highlighted row shows live keys (refreshLabel reads them for highlighted rows only),
    // so only those rows are refreshed.
    for (auto* r : rows_)
      if (r->info().highlighted) r->refreshLabel();
  });
  // Built once right away, so the view has content before it is first shown.
  rebuildNow();
}

ButtonsView::~ButtonsView() { disappear(); }

void ButtonsView::selectApp(const std::string& id) { selectEntry(id); }

BindingRowView* ButtonsView::row(const RowKey& key) const {
  for (auto* r : rows_)
    if (r->info().key == key) return r;
  return nullptr;
}

void ButtonsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  appear();
}

void ButtonsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  disappear();
}

void ButtonsView::appear() {
  if (shown_) return;
  shown_ = true;
  // shown_ lets this run once per show after a hide: the shortcut names reload, and the app list
  // updates on the background queue.
  reloadShortcutNamesAsync();
  platform::backgroundQueue().async([] { apps::updateAppList(); });
}

void ButtonsView::disappear() {
  if (!shown_) return;
  shown_ = false;
}

void ButtonsView::mousePressEvent(QMouseEvent* event) {
  // A press that no control took clears the highlighted binding.
  event->accept();
  // Rows accept their own presses, so only presses outside any row or control reach here.
  clearButtonHighlight();
}

void ButtonsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The cover is placed by geometry, not by a layout, so it is placed again on every resize.
  placeCover();
}

void ButtonsView::scheduleRebuild() {
  // While a rebuild is already posted, later requests add nothing.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  // The posted call is tied to alive_, so a view destroyed in the meantime is not touched.
  postWhileAlive(alive_, [this] { rebuildNow(); });
}

void ButtonsView::rebuildNow() {
  rebuildPending_ = false;
  if (!selectedEntry()) return;
  const std::string id = sharedUIApp().id.get();
  const bool help = settings::sharedOptions().showDescription.get();
  // The header is rebuilt on the first build (no header_, and shownHelp_ not set yet), on a new
  // entry id, or when help is toggled.
  if (!header_ || id != shownId_ || !shownHelp_ || *shownHelp_ != help) {
    shownId_ = id;
    shownHelp_ = help;
    rebuildHeader();
  }
  rebuildList();
  // Cleared after rebuildList has used it, so a highlight changed some other way centres its row
  // again.
  pressedRow_.reset();
  refreshSection();
  strip_->update();
  // Run after the list is rebuilt, so the new scroll area or hint gets the dimming effect.
  placeCover();
}

void ButtonsView::rebuildHeader() {
  // Deleting the header deletes its children too; helpPane_ is reset because it may have been one
  // of them.
  if (header_) delete header_;
  header_ = new QWidget(this);
  header_->setObjectName("buttonHeader");
  auto* v = new QVBoxLayout(header_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  helpPane_ = nullptr;
  const std::string id = shownId_;
  // Embedded, the toggles get no help comments.
  const auto comment = [this](HelpTopic t) { return embedded_ ? std::string() : helpText(t); };
  if (embedded_) {
    // The popover draws the header.
  } else if (!id.empty()) {
    // Three header buttons: load global, remove all, and the button lock. Each captures id, and
    // the header is remade when the id changes. All are enabled only while the entry exists and is
    // enabled.
    std::vector<HeaderImageButton::Setup> setups(3);
    const auto enabled = [id] {
      const auto& m = settings::sharedApps().a.get();
      auto it = m.find(id);
      return it != m.end() && it->second.enabled;
    };
    setups[0].icon = [] { return std::string(loadGlobalIcon()); };
    setups[0].size = 24;
    setups[0].hintKey = "Exception hint load global";
    setups[0].enabled = enabled;
    setups[0].action = [id] { copyGlobalEntryToApp(id); };
    setups[1].icon = [] { return std::string("trash"); };
    setups[1].size = 20;
    setups[1].hintKey = "Exception hint remove all";
    setups[1].enabled = enabled;
    setups[1].action = [id] { clearAppButtonSettings(id); };
    // Evaluated each time the icon is asked for, so it shows the current btnLock state.
    setups[2].icon = [id] {
      const auto& m = settings::sharedApps().a.get();
      auto it = m.find(id);
      return std::string(it != m.end() && it->second.btnLock ? "lock" : "lock.open");
    };
    setups[2].size = 20;
    setups[2].hintKey = "Exception hint button lock";
    setups[2].bigHint = true;
    setups[2].trailingPadding = 0;
    setups[2].enabled = enabled;
    setups[2].action = [id] { toggleButtonLock(id); };
    v->addWidget(new ExceptionHeaderRow(id, [id] { toggleAppFlag(id); }, std::move(setups), header_));
  } else {
    // The help pane shows only for the global entry (empty id), and only while help is on.
    if (*shownHelp_) {
      auto* scroll = new FramelessScrollArea(header_);
      scroll->setObjectName("helpPane");
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setFixedWidth(340);
      auto* text = new QLabel(helpHtml());
      text->setWordWrap(true);
      text->setTextFormat(Qt::RichText);
      text->setFont(uiFont(13, QFont::Light));
      text->setFixedWidth(340);
      text->setContentsMargins(0, 0, 0, 8);
      scroll->setWidget(text);
      // The text is measured at the pane's 340 px width; helpPaneHeight then sizes the pane from
      // that height and the screen height.
      const double desc = text->heightForWidth(340);
      scroll->setFixedHeight(static_cast<int>(helpPaneHeight(screenHeight(), desc)));
      // No fills and no style sheet: a style sheet would resolve the pane from the application's
      // palette instead of the panel's.
      text->setObjectName("helpText");
      text->setAutoFillBackground(false);
      scroll->viewport()->setAutoFillBackground(false);
      v->addWidget(scroll, 0, Qt::AlignHCenter);
      helpPane_ = scroll;
    }
    auto* row = new QWidget(header_);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(31, 3, 31, 3);
    h->setSpacing(4);
    h->addWidget(new HelpToggle);
    auto* h1 = new HelpIcon(helpText(HelpTopic::bindingClickThrough), true, row);
    h->addWidget(h1);
    h->addSpacing(5);
    h->addWidget(new HelpIcon(helpText(HelpTopic::multishot), true, row));
    h->addSpacing(25);
    v->addWidget(row);
  }
  headerHolder_->addWidget(header_);

  // The click-through and pan section follows the edited entry.
  auto* area = static_cast<QVBoxLayout*>(bindingsArea_->layout());
  // The previous section is found by its object name and deleted. switches_ and sectionRefresh_
  // pointed into it, so they are emptied.
  if (auto* old = bindingsArea_->findChild<SectionFrame*>("ctPanSection", Qt::FindDirectChildrenOnly)) delete old;
  switches_.clear();
  sectionRefresh_.clear();
  auto* content = new QWidget;
  auto* lines = new QVBoxLayout(content);
  lines->setContentsMargins(6, 0, 0, 0);
  lines->setSpacing(0);
  const bool isGlobal = id.empty();
  // Each switch edits one entry flag. A change goes to propagateGlobalPanFlag for pan flags and to
  // propagateGlobalFlag for the others, for whatever entry is selected at that moment.
  const auto addToggle = [&](QHBoxLayout* line, const char* title, const std::string& comment, BoolField f, bool pan) {
    auto* t = new ToggleCombo(
        entryFlagBinding(f), localized(title), comment,
        [f, pan](bool, bool byClick) {
          if (pan) propagateGlobalPanFlag(sharedUIApp().id.get(), f, byClick);
          else propagateGlobalFlag(sharedUIApp().id.get(), f, byClick);
        },
        ColorRole::primary, content);
    t->setObjectName(title);
    line->addWidget(t, 1);
    switches_.push_back(t);
    sectionRefresh_.push_back([t, f, pan] {
      const AnApp* e = selectedEntry();
      const bool differs = differsFromGlobal(settings::sharedApps().a.get(), sharedUIApp().id.get(), f);
      // Muted yellow when the flag differs from the global entry. Otherwise, a pan flag is
      // tertiary and disabled while the entry's panBtn is 32, and every other flag is primary.
      t->setColor(differs ? ColorRole::mutedYellow : (pan && e && e->panBtn == 32) ? ColorRole::tertiary : ColorRole::primary);
      if (pan) t->setEnabled(!(e && e->panBtn == 32));
      t->refresh();
    });
  };
  // One switch a line: two side by side cut their captions (and longer translations) short.
  const auto line = [lines] {
    auto* l = new QHBoxLayout;
    lines->addLayout(l);
    return l;
  };
  addToggle(line(), "Button tab left click through", comment(HelpTopic::leftClickThrough), &AnApp::leftCTEn, false);
  addToggle(line(), "Button tab right click through", comment(HelpTopic::rightClickThrough), &AnApp::rightCTEn, false);
  // The pan button goes between the click-through switches and the pan switches.
  line()->addWidget(new PanButton(id, isGlobal, comment(HelpTopic::pan), content), 1);
  addToggle(line(), "Button tab pan CT", "", &AnApp::panCT, true);
  addToggle(line(), "Button tab pan invert", "", &AnApp::panInvert, true);
  addToggle(line(), "Button tab pan momentum", comment(HelpTopic::panMomentum), &AnApp::panInertia, true);
  auto* section = new SectionFrame(localized("Button tab CT & Pan"), content, bindingsArea_);
  section->setObjectName("ctPanSection");
  area->addWidget(section);
  section->setContentsMargins(20, 6, 20, 20);
  // The list is rebuilt in front of the section.
  shownShape_.clear();
  shownModel_ = {};
}

void ButtonsView::refreshSection() {
  for (auto& f : sectionRefresh_) f();
}

// The empty-list hint and the long-press timing rows appear only when the view is not embedded.
void ButtonsView::rebuildList() {
  const auto model = bindingsListModel(settings::sharedApps().a.get(), shownId_, sharedBtnHighlighted().h.get(),
                                       {.hintWhenEmpty = !embedded_, .timingRows = !embedded_});
  // Any change in a row's identity, ownership, highlight or editor box means new rows; the editor
  // counts because a row only makes it in its constructor.
  std::vector<std::tuple<std::size_t, bool, bool, bool>> shape;
  for (const auto& s : model.sections)
    for (const auto& r : s) shape.emplace_back(r.identity, r.own, r.highlighted, editorBoxShown(r.highlighted, r.binding));
  // Rows can be updated in place only if something is already shown and its shape, hint, timing
  // and dividers all match.
  const bool same = listContent_ || hint_ ? shape == shownShape_ && model.newItemHint == shownHint_ &&
                                                model.longPressTiming == shownModel_.longPressTiming &&
                                                model.dividers == shownModel_.dividers
                                          : false;
  if (same) {
    std::size_t i = 0;
    for (const auto& s : model.sections)
      for (const auto& r : s) rows_[i++]->update(r);
    shownModel_ = model;
    return;
  }
  auto* area = static_cast<QVBoxLayout*>(bindingsArea_->layout());
  rows_.clear();
  // The new list opens where the old one was scrolled: a selection rebuilds it, and the next
  // click must land on the row it was aimed at.
  const int keptScroll = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  delete scroll_;
  scroll_ = nullptr;
  listContent_ = nullptr;
  timing_ = nullptr;
  delete hint_;
  hint_ = nullptr;
  shownShape_ = shape;
  shownHint_ = model.newItemHint;
  shownModel_ = model;

  if (model.newItemHint) {
    // The flip alternates the direction on each new hint: with bling_ at 1.0 after the flip the
    // hint goes 0.2 → 1.0, and the next hint flips to 0.2 and goes 1.0 → 0.2.
    bling_ = 1.2 - bling_;  // once per appearance: 0.2 -> 1.0 first, then back and forth
    hint_ = new NewItemHint(1.2 - bling_, bling_);
    // Index 0 puts the hint above the click-through and pan section.
    area->insertWidget(0, hint_, 1);
    return;
  }

  scroll_ = new FramelessScrollArea(bindingsArea_);
  scroll_->setObjectName("bindingsList");
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bars are hidden; the list still scrolls by wheel and through its scroll bar's value.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  listContent_ = new QWidget;
  listContent_->setObjectName("bindingsListContent");
  auto* list = new QVBoxLayout(listContent_);
  list->setContentsMargins(0, 0, 8, 0);
  list->setSpacing(0);
  const auto divider = [&] {
    auto* d = new Divider;
    d->setObjectName("divider");
    d->setFixedHeight(1);
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(10, 10, 0, 10);
    h->addWidget(d);
    list->addWidget(holder);
  };
  for (std::size_t si = 0; si < model.sections.size(); ++si) {
    for (const auto& r : model.sections[si]) {
      auto* rv = new BindingRowView(r, listContent_);
      rv->setSelectedByPress([this](std::size_t identity) { pressedRow_ = identity; });
      rows_.push_back(rv);
      list->addWidget(rv);
    }
    // The timing sliders follow the long-press section, and only when the model asks for them.
    if (kSectionOrder[si] == ActGes::LongPress && model.longPressTiming) {
      timing_ = new QWidget;
      timing_->setObjectName("longPressTiming");
      auto* t = new QVBoxLayout(timing_);
      t->setContentsMargins(0, 10, 4, 0);
      t->setSpacing(0);
      // Delay from 50 to 1000 ms in 50 ms steps; interval from 20 to 500 ms in 10 ms steps.
      auto* delay =
          new SliderCombo(50, 1000, 50, millisecondsBinding(&settings::Options::longPressPeriod, 50, 1000), true,
                          ColorRole::primary, localized("Long press delay"), "", [] {});
      auto* interval =
          new SliderCombo(20, 500, 10, millisecondsBinding(&settings::Options::longPressRepeatInterval, 20, 500), true,
                          ColorRole::primary, localized("Long press interval"), "", [] {});
      delay->setFixedWidth(260);
      interval->setFixedWidth(260);
      t->addWidget(delay, 0, Qt::AlignRight);
      t->addWidget(interval, 0, Qt::AlignRight);
      list->addWidget(timing_);
    }
    // model.dividers is read only for the first three sections; a divider then follows that
    // section.
    if (si < 3 && model.dividers[si]) divider();
  }
  list->addStretch(1);
  scroll_->setWidget(listContent_);
  listContent_->setAutoFillBackground(false);  // the panel's backdrop shows through
  // On a short screen the list keeps room for four rows (or all it has): the tab then grows past
  // the panel and the page scrolls, rather than the list shrinking to a row or two.
  listContent_->layout()->activate();
  // With ten rows of 32 px the minimum is 4 × 32 = 128 px; a list shorter than that keeps its own
  // height.
  scroll_->setMinimumHeight(std::min(listContent_->sizeHint().height(), kListRowsAtLeast * kListRowHeight));
  area->insertWidget(0, scroll_, 1);
  // A popover's list without rows takes no room (a scroll area keeps a minimum height of its
  // own): the click-through and pan section follows the header.
  if (rows_.empty() && !timing_) scroll_->hide();
  if (keptScroll > 0) {
    // The layouts are settled and the range set by hand first, so that setValue is not clamped to
    // the new list's empty range.
    bindingsArea_->layout()->activate();
    listContent_->layout()->activate();
    scroll_->verticalScrollBar()->setRange(0, std::max(0, listContent_->sizeHint().height() - scroll_->viewport()->height()));
    scroll_->verticalScrollBar()->setValue(keptScroll);
    // Laid out for good on the next turn: the place is set again there, before any centring.
    postWhileAlive(alive_, [this, keptScroll, list = QPointer<QScrollArea>(scroll_)] {
      // The QPointer is null if the list was deleted, and the comparison catches a list replaced
      // since; in either case nothing is set.
      if (list && list == scroll_) scroll_->verticalScrollBar()->setValue(keptScroll);
    });
  }

  // Keep the highlighted row centred, unless a press on it chose it: the row is in sight where
  // the pointer found it, and centring it would slide another control (the long-press timing
  // rows that come with it) under the pointer for the next click to act on.
  const std::size_t hash = sharedBtnHighlighted().h.get().hash();
  if (hash != lastHighlightHash_) {
    lastHighlightHash_ = hash;
    // Only a highlight that has a button is centred.
    if (sharedBtnHighlighted().h.get().btn && pressedRow_ != hash)
      postWhileAlive(alive_, [this, hash] { centreRow(hash); });
  }
}

void ButtonsView::centreRow(std::size_t identity) {
  if (!centredScroll(identity)) return;  // no such row: nothing scrolls
  centring_ = identity;
  scrollFrom_ = scroll_->verticalScrollBar()->value();
  // listScroll_ runs 0 → 1 linearly in 0.1 s, and each step sets scrollFrom_ + (target −
  // scrollFrom_) × f: from 100 to 300, f = 0.5 gives 200.
  listScroll_.set(0);
  listScroll_.animate(1, 0.1, AnimationCurve::Linear);
}

std::optional<int> ButtonsView::centredScroll(std::size_t identity) {
  if (!scroll_) return std::nullopt;
  for (auto* r : rows_) {
    if (r->info().identity != identity) continue;
    listContent_->layout()->activate();
    auto* bar = scroll_->verticalScrollBar();
    // The row's centre in content coordinates, minus half the viewport, clamped to the bar: centre
    // 500 with a 200 px viewport gives 400, or the maximum if that is lower.
    const int centre = r->mapTo(listContent_, QPoint(0, r->height() / 2)).y();
    return std::clamp(centre - scroll_->viewport()->height() / 2, bar->minimum(), bar->maximum());
  }
  return std::nullopt;
}

void ButtonsView::placeCover() {
  const AnApp* e = selectedEntry();
  // Only an entry that exists and is disabled counts; a missing entry is treated as enabled.
  const bool disabled = e && !e->enabled;
  // The list or hint and the section are dimmed to 0.5 opacity; each effect is added once and
  // removed when the entry is enabled again.
  for (QWidget* w : {static_cast<QWidget*>(scroll_), hint_,
                     static_cast<QWidget*>(bindingsArea_->findChild<SectionFrame*>("ctPanSection"))}) {
    if (!w) continue;
    if (disabled && !w->graphicsEffect()) {
      auto* fx = new QGraphicsOpacityEffect(w);
      fx->setOpacity(0.5);
      w->setGraphicsEffect(fx);
    } else if (!disabled && w->graphicsEffect()) {
      w->setGraphicsEffect(nullptr);
    }
  }
  if (!disabled) {
    // Enabled: the cover is deleted.
    delete cover_;
    cover_ = nullptr;
    return;
  }
  // The cover is made once; every call, including each resize, sets its geometry again.
  if (!cover_) {
    cover_ = new QWidget(bindingsArea_);
    cover_->setObjectName("disabledCover");
    auto* backdrop = new BackdropView(8, Qt::transparent, 0, cover_);
    backdrop->setVeil(true);
    backdrop->setObjectName("coverBackdrop");
    auto* label = new QLabel(QString::fromStdString(localized("Exception tab disabled")), cover_);
    label->setObjectName("coverText");
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFont(uiFont(24, QFont::Normal));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, uiColor(ColorRole::primary, ColorScheme::Dark));
    label->setPalette(pal);
  }
  cover_->setGeometry(bindingsArea_->rect());
  const int h = bindingsArea_->height();
  if (auto* b = cover_->findChild<BackdropView*>("coverBackdrop")) b->setGeometry(cover_->rect());
  if (auto* l = cover_->findChild<QLabel*>("coverText")) {
    // The text starts at disabledCoverSpacer(h) and fills the rest of the height, never less than
    // zero.
    const int top = static_cast<int>(disabledCoverSpacer(h));
    l->setGeometry(0, top, cover_->width(), std::max(0, h - top));
  }
  // Raised so it stays above the list and section, which may have been remade since.
  cover_->raise();
  cover_->show();
}

}  // namespace nv::ui::buttons
