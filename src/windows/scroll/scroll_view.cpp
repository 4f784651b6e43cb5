/*
 * Builds the Scroll tab for the edited app entry. At the top is a strip that picks the app and an
 * optional exception header, and below them a scroll area with three sections: vertical (chart and
 * sliders), horizontal and modifier keys. The sections can sit under a dimmed block with a notice.
 * Two snapshots are kept: Shown, the five slider values, and Shape, the app id and everything that
 * decides which controls exist and their colours. Store changes schedule one deferred syncNow. It
 * rebuilds the chart when Shown changed, rebuilds the whole body when Shape changed (waiting while
 * a mouse button is held), and otherwise only refreshes the existing rows. ScrollChart paints the
 * speed and distance curves with their grid, labels and titles, and texts() lays out the same
 * texts so paintedTexts can report them.
 */
#include "windows/scroll/scroll_view.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/runloop/main_loop.h"
#include "ui/ui_state.h"
#include "vocabulary/vocabulary_tables.h"
#include "windows/framework/controls.h"
#include "windows/framework/sliders.h"
#include "windows/framework/store_binding.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_host.h"
#include "windows/framework/tab_widgets.h"

namespace nv::ui::scroll {

namespace {

constexpr double kMaxWidth = 380;
constexpr int kChartHeight = 150;

// Rows whose Shape colour flag is set are drawn muted yellow; the others use primary.
ColorRole rowColor(bool overridden) { return overridden ? ColorRole::mutedYellow : ColorRole::primary; }

// A block drawn at a lower opacity under a clear backdrop, with optional text over it.
class DimmedBlock : public QWidget {
 public:
  // Without dimming the block is only a wrapper: no opacity effect, no backdrop. With dimming the
  // child gets the given opacity and a clear backdrop with the given radius is raised over it.
  DimmedBlock(QWidget* child, bool dimmed, double opacity, double radius, QLabel* text = nullptr) : text_(text) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child);
    if (!dimmed) return;
    auto* effect = new QGraphicsOpacityEffect(child);
    effect->setOpacity(opacity);
    child->setGraphicsEffect(effect);
    backdrop_ = new BackdropView(radius, QColor(0, 0, 0, 0), 0, this);
    // A notice over the block needs a veil to read first; a plain dimmed block stays clear.
    backdrop_->setVeil(text_ != nullptr);
    // Under a notice the block is out of use: the backdrop takes the presses meant for its
    // controls. A plain dimmed block leaves that to its rows.
    backdrop_->setAttribute(Qt::WA_TransparentForMouseEvents, text_ == nullptr);
    backdrop_->raise();
    if (text_) {
      text_->setParent(this);
      text_->raise();
    }
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (backdrop_) backdrop_->setGeometry(rect());
    if (text_) {
      // The notice runs full width from coverSpacer(height()) down to the bottom. Its height is
      // clamped at 0 when the spacer is taller than the block.
      const int top = static_cast<int>(coverSpacer(height()));
      text_->setGeometry(0, top, width(), std::max(0, height() - top));
    }
  }

 private:
  BackdropView* backdrop_ = nullptr;
  QLabel* text_ = nullptr;
};

// A column of rows with the given margins; its layout is handed back for the rows.
QVBoxLayout* column(QWidget*& box, int left, int top, int right, int bottom) {
  box = new QWidget;
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(left, top, right, bottom);
  l->setSpacing(0);
  return l;
}

QWidget* padded(QWidget* w, int left, int top, int right, int bottom) {
  QWidget* box = nullptr;
  column(box, left, top, right, bottom)->addWidget(w);
  return box;
}

// Two switches (or a chooser and a switch) with the left one in the fixed-width column.
QWidget* pairRow(QWidget* left, QWidget* right) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  // The fixed left width lines up the right-hand controls across all pair rows.
  left->setFixedWidth(static_cast<int>(kLeftToggleWidth));
  h->addWidget(left, 0, Qt::AlignVCenter | Qt::AlignLeft);
  // Air between a long left caption's help icon and the right check box.
  h->addSpacing(8);
  // A null right control leaves the row with the left control and the stretch only.
  if (right) h->addWidget(right, 0, Qt::AlignVCenter);
  h->addStretch(1);
  return row;
}

QColor blended(const QColor& toward, const QColor& base, double fraction) {
  return toQColor(blendColors(toRgba(toward), toRgba(base), fraction));
}

// Copies every entry of the name table into a list for the modifier choosers.
ModifierList listOf(const actions::NameTable<std::uint64_t>& t) { return ModifierList(t.begin(), t.end()); }

}  // namespace

// --- ScrollChart ---

namespace {
// Room for the axis labels and titles around the plot.
constexpr double kLeftTitle = 14, kLeftLabels = 22, kRightLabels = 30, kRightTitle = 14, kBottomLabels = 14;
}  // namespace

ScrollChart::ScrollChart(QWidget* parent) : QWidget(parent) {
  // 150 for the chart plus 10 of top padding. The chart takes no mouse input and starts with an
  // empty graph drawn as if smoothing were on.
  setFixedHeight(kChartHeight + 10);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGraph(emptyCurveGraph(), true);
}

QColor ScrollChart::speedColor() const {
  // Speed and distance blend the highlight colour with primary at 0.4 and 0.8, so the two series
  // get different colours from the same pair.
  return blended(palette().color(QPalette::Highlight), uiColor(ColorRole::primary, this), 0.4);
}
QColor ScrollChart::distanceColor() const {
  return blended(palette().color(QPalette::Highlight), uiColor(ColorRole::primary, this), 0.8);
}

void ScrollChart::setGraph(const CurveGraph& graph, bool smoothEn) {
  graph_ = graph;
  smoothEn_ = smoothEn;
  // The scale drives the grid, the labels and the value-to-pixel mapping, so it is recomputed with
  // every new graph before the repaint.
  scale_ = chartScale(graph_);
  update();
}

QRectF ScrollChart::plotRect() const {
  // 10 of padding left, right and on top; the chart fills the rest of its 150. Under the plot go
  // the axis labels and the two title lines, whole, descenders included.
  const QRectF area(10, 10, width() - 20.0, kChartHeight);
  // Worked example: width 340 and a line height of 12. The titles take 4 + 24 = 28. The plot
  // starts at x 10 + 36 = 46 and is 340 - 20 - 36 - 44 = 240 wide. It starts at y 16 and is 150 -
  // 6 - 14 - 28 = 102 tall.
  const double titles = 4 + 2 * QFontMetricsF(uiFont(10, QFont::Normal)).height();
  return area.adjusted(kLeftTitle + kLeftLabels, 6, -(kRightLabels + kRightTitle), -(kBottomLabels + titles));
}

void ScrollChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF plot = plotRect();
  const QColor clear(0, 0, 0, 0);
  // With smoothing off both series colours are transparent. The loop below skips those series, and
  // the side titles are painted invisibly while keeping their place in texts().
  const QColor speedC = smoothEn_ ? speedColor() : clear, distC = smoothEn_ ? distanceColor() : clear;
  const QColor secondary = uiColor(ColorRole::secondary, this), tertiary = uiColor(ColorRole::tertiary, this);
  // A zero or negative xMax or yTop gives a span of 0, and every point then maps to the plot's
  // left or bottom edge rather than dividing by zero.
  const double xSpan = scale_.xMax > 0 ? double(scale_.xMax) : 0;
  const double ySpan = scale_.yTop > 0 ? scale_.yTop : 0;
  // A collapsed domain puts everything at its start.
  auto px = [&](double x) { return xSpan > 0 ? plot.left() + x / xSpan * plot.width() : plot.left(); };
  auto py = [&](double y) { return ySpan > 0 ? plot.bottom() - y / ySpan * plot.height() : plot.bottom(); };

  QPen grid(tertiary, 0.5, Qt::CustomDashLine);
  grid.setDashPattern({6, 6});  // 3 points at a width of 0.5
  // One dashed line per xStride from 0 up to and including xMax. For example, xMax 60 with stride
  // 10 gives 7 lines.
  for (std::int64_t x = 0; x <= scale_.xMax; x += scale_.xStride) {
    p.setPen(grid);
    p.drawLine(QPointF(px(double(x)), plot.top()), QPointF(px(double(x)), plot.bottom()));
  }
  // One horizontal line per speed label, at k times yStep, so the labels and lines share their
  // heights.
  for (std::size_t k = 0; k < scale_.speedLabels.size(); ++k) {
    const double y = py(double(k) * double(scale_.yStep));
    p.setPen(grid);
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }

  // The series: lines of 0.5 with a circle of 5 at every point.
  for (std::size_t k = 0; k < graph_.size() && k < 2; ++k) {
    const QColor c = k == 0 ? speedC : distC;
    if (c.alpha() == 0 || graph_[k].dot.empty()) continue;
    QPen pen(c, 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    QPolygonF line;
    for (std::size_t i = 0; i < graph_[k].dot.size(); ++i) line << QPointF(px(double(i)), py(plottedValue(graph_[k], i)));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // A radius of 2.5 gives the 5-wide dots.
    for (const QPointF& pt : line) p.drawEllipse(pt, 2.5, 2.5);
  }

  for (const ChartText& t : texts()) {
    // Notes take tertiary, the two side titles take their series colour, and axis labels and the
    // frames title take secondary.
    QColor c = t.role == ChartText::Role::Speed      ? speedC
               : t.role == ChartText::Role::Distance ? distC
               : t.role == ChartText::Role::Note     ? tertiary
                                                     : secondary;
    p.save();
    // Translate then rotate, the same order texts() uses for box. save and restore keep each
    // text's turn from affecting the next.
    p.translate(t.origin);
    p.rotate(t.angle);
    p.setFont(t.shown.font);
    p.setPen(c);
    p.drawText(t.room, t.flags, t.shown.text);
    p.restore();
  }
}

// Repeats paintEvent's mapping from plotRect and scale_. The two must stay the same, or the
// reported boxes drift from what is painted.
std::vector<ScrollChart::ChartText> ScrollChart::texts() const {
  const QRectF plot = plotRect();
  const double xSpan = scale_.xMax > 0 ? double(scale_.xMax) : 0;
  const double ySpan = scale_.yTop > 0 ? scale_.yTop : 0;
  auto px = [&](double x) { return xSpan > 0 ? plot.left() + x / xSpan * plot.width() : plot.left(); };
  auto py = [&](double y) { return ySpan > 0 ? plot.bottom() - y / ySpan * plot.height() : plot.bottom(); };
  const QFont labels = uiFont(10, QFont::Normal);
  const QFontMetricsF fm(labels);
  std::vector<ChartText> out;
  // Each text with the room it is drawn in (in coordinates turned by angle about origin), and
  // where it lies in the chart as drawn: what it covers of its room, turned back.
  auto add = [&](const QString& text, QPointF origin, double angle, QRectF room, int flags, ChartText::Role role) {
    ChartText t;
    t.shown.text = text;
    t.shown.font = labels;
    t.shown.vertical = angle != 0;
    t.origin = origin;
    t.angle = angle;
    t.room = room;
    t.flags = flags;
    t.role = role;
    QTransform turn;
    turn.translate(origin.x(), origin.y());
    turn.rotate(angle);
    // box is the text's bounding rect inside its room, mapped through the same translate and
    // rotate. For angle 0 and origin (0,0) it is the plain text rect.
    t.shown.box = turn.mapRect(fm.boundingRect(room, flags, text));
    out.push_back(std::move(t));
  };
  // Each x label is 40 wide, centred on its grid line and 2 below the plot.
  for (std::int64_t x = 0; x <= scale_.xMax; x += scale_.xStride)
    add(QString::number(x), {}, 0, QRectF(px(double(x)) - 20, plot.bottom() + 2, 40, fm.height()),
        Qt::AlignHCenter | Qt::AlignTop, ChartText::Role::Label);
  // distanceLabels is read with the same k as speedLabels, so it needs at least as many entries.
  for (std::size_t k = 0; k < scale_.speedLabels.size(); ++k) {
    const double y = py(double(k) * double(scale_.yStep));
    add(QString::fromStdString(scale_.speedLabels[k]), {}, 0,
        QRectF(plot.left() - kLeftLabels - 2, y - fm.height() / 2, kLeftLabels, fm.height()),
        Qt::AlignRight | Qt::AlignVCenter, ChartText::Role::Label);
    add(QString::fromStdString(scale_.distanceLabels[k]), {}, 0,
        QRectF(plot.right() + 3, y - fm.height() / 2, kRightLabels, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        ChartText::Role::Label);
  }
  // Titles: the frames under the plot with the note under them, speed on the left and distance on
  // the right, each centred on its axis.
  const double titleTop = plot.bottom() + kBottomLabels + 4;
  add(QString::fromStdString(localized("duration(frames)")), {}, 0,
      QRectF(plot.left(), titleTop, plot.width(), fm.height()), Qt::AlignCenter, ChartText::Role::Label);
  add(QString::fromStdString(localized("A simple graph to visualize what you're tweaking")), {}, 0,
      QRectF(0, titleTop + fm.height(), width(), fm.height()), Qt::AlignCenter, ChartText::Role::Note);
  // The room is centred on the origin and is the plot's height plus 40 long, so a turned title may
  // reach 20 past each end of the plot.
  const QRectF side(-plot.height() / 2 - 20, -fm.height() / 2, plot.height() + 40, fm.height());
  // Speed is turned -90, reading upward at x = 10 + 7 = 17. Distance is turned 90 at width - 17.
  add(QString::fromStdString(localized(" speed(pixels/frame)")), QPointF(10 + kLeftTitle / 2, plot.center().y()), -90,
      side, Qt::AlignCenter, ChartText::Role::Speed);
  add(QString::fromStdString(localized("distance(pixels)")), QPointF(width() - 10 - kRightTitle / 2, plot.center().y()),
      90, side, Qt::AlignCenter, ChartText::Role::Distance);
  return out;
}

// Reports only the shown part of each text: text, font, whether it is vertical, and its box.
std::vector<PaintedText> ScrollChart::paintedTexts() const {
  std::vector<PaintedText> out;
  for (auto& t : texts()) out.push_back(t.shown);
  return out;
}

// --- ScrollView ---

ScrollView::ScrollView(QWidget* parent, bool embedded) : QWidget(parent), embedded_(embedded) {
  setMaximumWidth(static_cast<int>(kMaxWidth));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto& uiApp = sharedUIApp();
  // Picking an app in the strip writes sharedUIApp().id, which the sections and Shape read.
  // Embedded views hide the strip and leave its height out of the sizing.
  strip_ = new HScrollBar({[&uiApp] { return uiApp.id.get(); }, [&uiApp](std::string id) { uiApp.id = id; }},
                          [&uiApp](const std::string& id) { uiApp.id = id; });
  v->addWidget(strip_);
  if (embedded_) strip_->hide();
  headerHolder_ = new QVBoxLayout;
  headerHolder_->setContentsMargins(0, 0, 0, 0);
  v->addLayout(headerHolder_);
  scroll_ = new FramelessScrollArea;
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  v->addWidget(scroll_);
  // App-entry changes and store replacement both go through scheduleSync. Replacement also sets a
  // flag so the new store is read as a fresh appearance.
  watchAppEntry(subs_, [this] { scheduleSync(); });
  subs_.onStoresReplaced([this] {
    storeReplaced_ = true;
    scheduleSync();
  });
  // Building the body here records the first Shape.
  rebuildBody();
}

ScrollView::~ScrollView() = default;

const AnApp& ScrollView::entry() const { return editedEntry(); }

ScrollView::Shown ScrollView::shownNow() const {
  const OptScl& o = entry().scl;
  // The order matters: syncNow treats sliders[0] as the duration.
  return {{shownDuration(o), shownBrake(o), shownSpeed(o), shownAcc(o), shownLpf(o)}};
}

ScrollView::Shape ScrollView::shapeNow() const {
  const auto& id = sharedUIApp().id.get();
  const AnApp& e = entry();
  const AppMap& apps = settings::sharedApps().a.get();
  return {id, overriddenRows(apps, id), e.scl.smoothEn, e.enabled, e.sclEn, gainRowShown(e.scl), brakeHigh(e.scl)};
}

// shown_ is set only here and in sync, so until the first showing syncNow never rebuilds the chart
// for slider changes.
void ScrollView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each appearance rebuilds the chart and stores the curve's frame count.
  shown_ = shownNow();
  rebuildGraph();
}

void ScrollView::scheduleSync() {
  // Coalesces changes made in one turn into a single sync, posted under the alive_ token.
  if (syncPending_) return;
  syncPending_ = true;
  postWhileAlive(alive_, [this] { syncNow(); });
}

void ScrollView::syncNow() {
  syncPending_ = false;
  if (storeReplaced_) {
    // Another store took the old one's place: re-read it as on a fresh appearance, without
    // taking its numbers for an edit.
    storeReplaced_ = false;
    if (shown_) {
      shown_ = shownNow();
      rebuildGraph();
    }
  }
  // A change of a number the five sliders show rebuilds the chart; a changed duration first
  // pulls the brake point in.
  const Shown now = shownNow();
  // For example, duration going from 30 to 40 calls durationEdited, rebuilds the graph, then reads
  // Shown again. The brake value durationEdited may have changed is then not mistaken for a new
  // edit on the next sync.
  if (shown_ && !(now == *shown_)) {
    const bool durationChanged = now.sliders[0] != shown_->sliders[0];
    shown_ = now;
    if (durationChanged) durationEdited();
    rebuildGraph();
    shown_ = shownNow();
  }
  if (!shape_ || !(shapeNow() == *shape_)) {
    // Never pull a control out from under a held button: wait for the release.
    if (QApplication::mouseButtons() != Qt::NoButton) {
      postAfterWhileAlive(alive_, 0.05, [this] { syncNow(); });
      refreshRows();
      return;
    }
    rebuildBody();
  } else {
    refreshRows();
  }
  // The chart is always handed the current graph and smoothing state, whichever branch ran.
  if (chart_) chart_->setGraph(graph_, entry().scl.smoothEn);
}

void ScrollView::rebuildGraph() {
  rebuildEditedCurve(graph_);
  if (chart_) chart_->setGraph(graph_, entry().scl.smoothEn);
}

void ScrollView::refreshRows() {
  for (auto* s : findChildren<SliderBar*>()) s->refresh();
  for (auto* t : findChildren<ToggleCombo*>()) t->refresh();
  for (auto* m : findChildren<ModifierSelectCombo*>()) m->update();
}

// Embedded views pass no help text to their rows.
std::string ScrollView::comment(HelpTopic topic) const { return embedded_ ? std::string() : helpText(topic); }

QString ScrollView::coverText() const { return cover_ ? cover_->text() : QString(); }

void ScrollView::rebuildBody() {
  // Recorded first because the section builders read shape_.
  shape_ = shapeNow();
  const std::string id = shape_->id;
  delete header_;
  header_ = nullptr;
  // The header is rebuilt each time, and only for a non-empty id in a view that is not embedded.
  if (!id.empty() && !embedded_) {
    HeaderImageButton::Setup load, sw;
    load.icon = [] { return std::string(loadGlobalIcon()); };
    load.hintKey = "Exception hint load global";
    load.enabled = [this] { return loadGlobalEnabled(entry()); };
    // Actions capture the id by value, so they act on the app the header was built for.
    load.action = [id] { loadGlobalScroll(id); };
    sw.icon = [this] { return scrollSwitchIcon(entry()); };
    sw.hintKey = "Exception hint scroll switch";
    sw.bigHint = true;
    sw.trailingPadding = 0;
    sw.enabled = [this] { return scrollSwitchEnabled(entry()); };
    sw.action = [id] { toggleScrollException(id); };
    header_ =
        new ExceptionHeaderRow(id, [id] { toggleEntryEnabled(id); }, {load, sw});
    headerHolder_->addWidget(header_);
  }

  // The scroll position is kept, then restored after the content is replaced.
  const int scrollY = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
  // The old chart and notice die with the old sections. verticalSection sets chart_ again when the
  // view is not embedded.
  chart_ = nullptr;
  cover_ = nullptr;
  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  for (QWidget* s : {verticalSection(), horizontalSection(), modifierSection()}) v->addWidget(padded(s, 20, 0, 20, 19));
  v->addStretch(1);

  const ScrollCover cover = scrollCover(entry());
  QLabel* text = nullptr;
  if (cover != ScrollCover::None) {
    text = new QLabel(QString::fromStdString(localized(scrollCoverKey(cover))));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    text->setFont(uiFont(24, QFont::Normal));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover_ = text;
  }
  // The body is dimmed to 0.5 with a radius of 8 only when there is a notice, and then the
  // backdrop takes the presses.
  sections_ = padded(new DimmedBlock(content, cover != ScrollCover::None, 0.5, 8, text), 0, 10, 0, 0);
  scroll_->setWidget(sections_);  // deletes the previous sections
  sections_->setAutoFillBackground(false);  // the tab's backdrop shows through
  // A freshly built chart starts empty, so it gets the current graph here.
  if (chart_) chart_->setGraph(graph_, entry().scl.smoothEn);

  // As tall as the content, up to the tab view's height limit (none while it is not known).
  const double limit = tabViewMaxHeight();
  const int maxHeight = limit > 0 ? static_cast<int>(limit) : QWIDGETSIZE_MAX;
  const int headerHeight = (embedded_ ? 0 : strip_->sizeHint().height()) + (header_ ? header_->sizeHint().height() : 0);
  // Worked example: content 900, limit 700, strip 30 and header 40 give a height of min(900, 630)
  // = 630. The result is clamped at 0.
  scroll_->setFixedHeight(std::max(0, std::min(sections_->sizeHint().height(), maxHeight - headerHeight)));
  scroll_->verticalScrollBar()->setValue(scrollY);
  updateGeometry();
}

QWidget* ScrollView::verticalSection() {
  const std::string id = shape_->id;
  const auto& c = shape_->colours;
  const AnApp& e = entry();
  const bool smooth = e.scl.smoothEn;
  // When dimmed, the chart, the duration and brake pair and the smoothing slider are drawn at 0.4
  // with no notice, so their controls still take presses.
  const bool dim = smoothOffDimmed(e);
  auto* body = new QWidget;
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  if (!embedded_) {
    chart_ = new ScrollChart;
    v->addWidget(new DimmedBlock(chart_, dim, 0.4, 4));
  }

  auto* pair = new QWidget;
  auto* pv = new QVBoxLayout(pair);
  pv->setContentsMargins(0, 0, 0, 0);
  pv->setSpacing(0);
  // Duration runs 2 to 60 in steps of 1 and is live only while smoothing is on.
  pv->addWidget(new SliderCombo(2, 60, 1, sharedBinding(durationBinding, id), smooth, rowColor(c.duration),
                                localized("Scroll tab duration"), comment(HelpTopic::scrollDuration),
                                [] {}));
  // The brake's upper bound comes from shape_, so a change of brakeHigh goes through a full
  // rebuild rather than a refresh.
  pv->addWidget(new SliderCombo(1, shape_->brakeHigh, 1, sharedBinding(brakeBinding, id), brakeRowLive(e.scl),
                                rowColor(c.brake), localized("Scroll tab brake Point"),
                                comment(HelpTopic::scrollBrake), [] {}));
  v->addWidget(padded(new DimmedBlock(pair, dim, 0.4, 4), 15, 20, 15, 0));
  // Speed and acceleration are always enabled, whatever the smoothing state.
  v->addWidget(
      padded(new SliderCombo(1, 50, 1, sharedBinding(speedBinding, id), true, rowColor(c.speed),
                             localized("Scroll tab speed"), comment(HelpTopic::scrollDistance), [] {}),
             15, 0, 15, 0));
  v->addWidget(
      padded(new SliderCombo(0, 60, 1, sharedBinding(accBinding, id), true, rowColor(c.acc),
                             localized("Scroll tab acceleration"), comment(HelpTopic::scrollAcc), [] {}),
             15, 0, 15, 0));
  v->addWidget(padded(new DimmedBlock(new SliderCombo(0, 5, 1, sharedBinding(lpfBinding, id), smooth,
                                                      rowColor(c.lpf), localized("Scroll tab more smooth"),
                                                      comment(HelpTopic::scrollMoreSmooth), [] {}),
                                      dim, 0.4, 4),
                      15, 0, 15, 0));

  // Makes a switch bound to one bool member of the app's OptScl; all edits go through the binding.
  auto toggle = [&](bool OptScl::*field, const char* key, HelpTopic topic, bool overridden) {
    return new ToggleCombo(
        sharedBinding(sclBoolBinding, id, field), localized(key), comment(topic), [](bool, bool) {},
        rowColor(overridden));
  };
  QWidget* rows = nullptr;
  auto* rv = column(rows, 15, 10, 15, 0);
  rv->addWidget(pairRow(toggle(&OptScl::smoothEn, "Scroll tab enable Smooth Scroll", HelpTopic::scrollSmooth, c.smoothEn),
                        toggle(&OptScl::vertInvEn, "Scroll tab vert invert", HelpTopic::scrollVertInvert, c.vertInvEn)));
  rv->addWidget(pairRow(toggle(&OptScl::sclThrough, "Scroll tab scroll Raise", HelpTopic::scrollToRaise, c.sclThrough),
                        toggle(&OptScl::vSclSliderEn, "Scroll tab v scroll sliders", HelpTopic::vScrollSliders,
                               c.vSclSliderEn)));
  v->addWidget(rows);
  return new SectionFrame(localized("Scroll tab Physical V Scroll"), body);
}

QWidget* ScrollView::horizontalSection() {
  const std::string id = shape_->id;
  const auto& c = shape_->colours;
  QWidget* body = nullptr;
  auto* v = column(body, 15, 10, 15, 0);
  v->addWidget(new SliderCombo(1, 50, 1, sharedBinding(horiSpeedBinding, id), true, rowColor(c.horiSpeed),
                               localized("Scroll tab hori speed"), comment(HelpTopic::scrollHoriSpeed),
                               [] {}));
  // The horizontal invert switch has no help text.
  auto* invert = new ToggleCombo(
      sharedBinding(sclBoolBinding, id, &OptScl::horiInvEn), localized("Scroll tab hori invert"), "",
      [](bool, bool) {}, rowColor(c.horiInvEn));
  auto* sliders = new ToggleCombo(
      sharedBinding(sclBoolBinding, id, &OptScl::hSclSliderEn), localized("Scroll tab h scroll sliders"),
      comment(HelpTopic::hScrollSliders), [](bool, bool) {}, rowColor(c.hSclSliderEn));
  v->addWidget(padded(pairRow(invert, sliders), 0, 10, 0, 0));
  return new SectionFrame(localized("Scroll tab Physical H Scroll"), body);
}

QWidget* ScrollView::modifierSection() {
  const std::string id = shape_->id;
  const auto& c = shape_->colours;
  QWidget* body = nullptr;
  auto* v = column(body, 15, 10, 15, 0);
  // A chosen modifier goes through chooseModifier with the row's handler rather than straight into
  // the binding.
  auto chooser = [&](std::uint64_t OptScl::*field, const ModifierList& list, const char* key, HelpTopic topic,
                     ModifierChoice handler, bool overridden) {
    return new ModifierSelectCombo(
        sharedBinding(sclMaskBinding, id, field), list, localized(key), comment(topic),
        [id, handler](std::uint64_t m) { chooseModifier(handler, id, m); }, rowColor(overridden));
  };
  auto invert = [&](bool OptScl::*field, const char* key, bool overridden) {
    return new ToggleCombo(
        sharedBinding(sclBoolBinding, id, field), localized(key), "", [](bool, bool) {}, rowColor(overridden));
  };
  // Shift and control choose from the cursor modifier masks; the command row chooses from the
  // plain modifier masks.
  const auto cursorList = listOf(actions::cursorModMasks()), cmdList = listOf(actions::modMasks());
  v->addWidget(pairRow(chooser(&OptScl::shiftSclMod, cursorList, "Scroll tab shift scroll", HelpTopic::shiftScroll,
                               onShiftModChange, c.shiftSclMod),
                       invert(&OptScl::shiftSclInv, "Scroll tab shift scroll invert", c.shiftSclInv)));
  v->addWidget(pairRow(chooser(&OptScl::ctrlSclMod, cursorList, "Scroll tab ctrl scroll", HelpTopic::ctrlScrollZoom,
                               onCtrlModChange, c.ctrlSclMod),
                       invert(&OptScl::ctrlSclInv, "Scroll tab ctrl scroll invert", c.ctrlSclInv)));
  v->addWidget(chooser(&OptScl::cmdSclMod, cmdList, "Scroll tab cmd scroll", HelpTopic::cmdScroll, onCmdModChange,
                       c.cmdSclMod),
               0, Qt::AlignLeft);
  // The gain row exists only when Shape says so, so showing or hiding it rebuilds the body. It
  // runs from -12 to 12.
  if (shape_->gainRow)
    v->addWidget(padded(
        new GainSliderCombo(
            -12, 12, 12, sharedBinding(cmdGainBinding, id), true, rowColor(c.cmdSclGain),
            localized("Scroll tab cmd scroll speed"), comment(HelpTopic::cmdScrollSpeed), [] {}, [] {}),
        0, 10, 0, 0));
  return new SectionFrame(localized("Scroll tab Modified V Scroll"), body);
}

}  // namespace nv::ui::scroll
