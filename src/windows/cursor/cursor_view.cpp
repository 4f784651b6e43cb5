#include "windows/cursor/cursor_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "devices/receiver.h"
#include "engine/report_rate.h"
#include "platform/runloop/main_loop.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "ui/cursor/cursor_model.h"
#include "vocabulary/vocabulary_tables.h"
#include "windows/framework/controls.h"
#include "windows/framework/sliders.h"
#include "windows/framework/store_binding.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_widgets.h"

namespace nv::ui::cursor {

using devices::MouseUI;
using settings::TWUsage;

namespace {

constexpr int kSwitchWidth = 211;  // 210.5: every switch of the tab starts in one column
constexpr int kSliderWidth = 200;
constexpr int kMaxWidth = 380;

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}
std::function<ColorRole()> fixed(ColorRole r) {
  return [r] { return r; };
}

// The outline of a titled box drawn around its header and body, open over the header.
class CardFrame : public QWidget {
 public:
  CardFrame(QWidget* header, QWidget* body, double yOffset) : header_(header), yOffset_(yOffset) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 0, 10, 11);
    v->setSpacing(0);
    auto* h = new QHBoxLayout;
    h->setContentsMargins(10, 0, 10, 0);
    h->addStretch(1);
    h->addWidget(header);
    h->addStretch(1);
    v->addLayout(h);
    v->addWidget(body);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto m = layout()->contentsMargins();
    const QRect g = rect().adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const QRect t = header_->geometry().translated(-g.topLeft());
    auto geo = outterFrameGeometry(
        g.width(), g.height(), yOffset_,
        FrameRect{double(t.x()), double(t.y()), double(t.width()), double(t.height())}, 10, 10);
    QPainterPath path;
    for (const auto& s :
         gapRoundedRectPath(geo.outline.w - 1, geo.outline.h, 16, geo.gapStart, geo.gapWidth)) {
      if (s.kind == PathSegment::Move)
        path.moveTo(s.x, s.y);
      else if (s.kind == PathSegment::Line)
        path.lineTo(s.x, s.y);
      else
        path.cubicTo(s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y);
    }
    path.translate(geo.outline.x + g.x() + 0.5, geo.outline.y + g.y() + 0.5);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(uiColor(ColorRole::tertiary, this), 1.0));
    p.drawPath(path);
  }

 private:
  QWidget* header_;
  double yOffset_;
};

// A titled rule: line, title, line, in the tertiary colour.
class SectionBar : public QWidget {
 public:
  explicit SectionBar(const std::string& key) : title_(qs(localized(key))) {
    setContentsMargins(40, 10, 40, 10);
    setObjectName(qs(key));
  }
  QSize sizeHint() const override {
    QFontMetrics fm(uiFont(13));
    return {fm.horizontalAdvance(title_) + 80 + 20, fm.height() + 20};
  }
  // The page scrolls rather than squeeze the rules away.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor c = uiColor(ColorRole::tertiary, this);
    p.setFont(uiFont(13));
    QFontMetrics fm(p.font());
    const QRect r = contentsRect();
    const int tw = fm.horizontalAdvance(title_) + 16;
    const int x0 = r.left() + (r.width() - tw) / 2, y = r.center().y();
    p.fillRect(QRect(r.left(), y, x0 - r.left(), 1), c);
    p.fillRect(QRect(x0 + tw, y, r.right() - x0 - tw, 1), c);
    p.setPen(c);
    p.drawText(QRect(x0, r.top(), tw, r.height()), Qt::AlignCenter, title_);
  }

 private:
  QString title_;
};

// The passkey of a Bolt pairing: entered characters tertiary, the rest yellow.
class PasskeyLine : public QWidget {
 public:
  explicit PasskeyLine(int slot) : slot_(slot) { setObjectName("passkey"); }
  QSize sizeHint() const override {
    QFontMetrics fm(font20());
    auto s = split();
    return {fm.horizontalAdvance(qs(s.first + s.second)) + 2, fm.height() + 4};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }
  std::pair<std::string, std::string> split() const {
    auto s = passkeySplit(devices::sharedDongles().d.get()[static_cast<std::size_t>(slot_)]);
    return s ? *s : std::pair<std::string, std::string>{};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font20());
    QFontMetrics fm(p.font());
    const auto [done, rest] = split();
    int x = (width() - fm.horizontalAdvance(qs(done + rest))) / 2;
    p.setPen(uiColor(ColorRole::tertiary, this));
    p.drawText(QRect(x, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, qs(done));
    x += fm.horizontalAdvance(qs(done));
    p.setPen(uiColor(ColorRole::paleYellow, this));
    p.drawText(QRect(x, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, qs(rest));
  }

 private:
  static QFont font20() { return uiFont(20, QFont::Normal); }
  int slot_;
};

QWidget* hbox(std::initializer_list<QWidget*> widgets, QMargins margins = {});

// A card in its padding. Shown at once (not on the next turn, as a layout would), so the panel's
// size follows the new cards in the same pass that drops the old ones.
void addCardRow(QBoxLayout* l, QWidget* card) {
  auto* row = hbox({card}, QMargins(20, 0, 20, 30));
  l->addWidget(row);
  row->show();
}

QWidget* hbox(std::initializer_list<QWidget*> widgets, QMargins margins) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(margins);
  h->setSpacing(0);
  for (auto* w : widgets) {
    if (w)
      h->addWidget(w);
    else
      h->addStretch(1);
  }
  return row;
}

// A switch row: a spacer, then the switch in the right-hand column.
QWidget* switchRow(QWidget* toggle) {
  toggle->setMinimumWidth(kSwitchWidth);
  return hbox({nullptr, toggle});
}

// A slider row: the caption right-aligned against the value control.
QWidget* sliderRow(const std::string& key, std::function<ColorRole()> role, QWidget* control,
                   int bottom = 6) {
  auto* label = new Caption([t = qs(localized(key))] { return t; }, std::move(role), Qt::AlignRight);
  label->setObjectName(qs(key));
  label->setContentsMargins(0, 0, 4, bottom);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  label->setMinimumWidth(std::min(label->sizeHint().width(), 190));
  // The bar gives way to a long caption rather than pass the card's edge.
  if (auto* bar = dynamic_cast<SliderBar*>(control)) {
    bar->setMinimumWidth(kSliderWidth * 3 / 5);
    bar->setMaximumWidth(kSliderWidth);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  return hbox({label, control}, QMargins(0, 0, 10, 0));
}

SliderBar* slider(SliderConfig c) {
  auto* bar = new SliderBar(std::move(c), ColorRole::primary, 16);
  bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return bar;
}

std::vector<std::int64_t> wide(const std::vector<int>& v) {
  return {v.begin(), v.end()};
}

}  // namespace

// ---- Caption ----

Caption::Caption(std::function<QString()> text, std::function<ColorRole()> role, Qt::Alignment align,
                 double size, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), role_(std::move(role)), align_(align), size_(size) {}

void Caption::refresh() {
  updateGeometry();
  update();
}

QSize Caption::sizeHint() const {
  QFontMetrics fm(uiFont(size_));
  const auto m = contentsMargins();
  return {fm.horizontalAdvance(text_()) + 2 + m.left() + m.right(), fm.height() + m.top() + m.bottom()};
}
QSize Caption::minimumSizeHint() const {
  const QSize s = sizeHint();
  return {std::min(s.width(), 60), s.height()};
}

void Caption::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(uiFont(size_));
  p.setPen(uiColor(role_(), this));
  const QRect r = contentsRect();
  p.drawText(r, static_cast<int>(align_ | Qt::AlignVCenter),
             p.fontMetrics().elidedText(text_(), Qt::ElideRight, r.width()));
}

// ---- CursorView ----

CursorView::CursorView(QWidget* parent) : QWidget(parent) {
  setObjectName("cursorView");
  setMaximumWidth(kMaxWidth);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  pointer_ = buildPointerSection();
  auto* pad = hbox({pointer_}, QMargins(20, 10, 20, 30));
  v->addWidget(pad);
  cardsLayout_ = new QVBoxLayout;
  cardsLayout_->setContentsMargins(0, 0, 0, 0);
  cardsLayout_->setSpacing(0);
  v->addLayout(cardsLayout_);
  v->addStretch(1);

  auto changed = [this] { scheduleSync(); };
  subs_.watch(devices::sharedMiceUI().m, changed);
  subs_.watch(devices::sharedDongles().d, changed);
  subs_.watch(engine::sharedFPS().value, [this] {
    if (fps_) fps_->refresh();
  });
  subs_.watch(&settings::sharedOptionsPointer, &settings::Options::optCsr, changed);
  subs_.watch(&settings::sharedOptionsPointer, &settings::Options::cursorHold, changed);
  subs_.watch(&settings::sharedAppsPointer, &settings::Apps::a, changed);
  subs_.watch(&settings::sharedMiceOptPointer, &settings::MiceOpt::m, changed);
  syncNow();
}

CursorView::~CursorView() = default;

QString CursorView::reportRateText() const {
  return fps_ ? fps_->text() : QString();
}

QWidget* CursorView::mouseCard(int slot) const {
  for (std::size_t k = 0; k < mouseSlots_.size(); ++k)
    if (mouseSlots_[k] == slot) return mouseCards_[k];
  return nullptr;
}
QWidget* CursorView::receiverCard(int slot) const {
  for (std::size_t k = 0; k < receiverSlots_.size(); ++k)
    if (receiverSlots_[k] == slot) return receiverCards_[k];
  return nullptr;
}

void CursorView::scheduleSync() {
  if (syncPending_) return;
  syncPending_ = true;
  postWhileAlive(alive_, [this] { syncNow(); });
}

void CursorView::syncNow() {
  syncPending_ = false;
  const std::string shape = shapeNow();
  if (shape != shape_) {
    shape_ = shape;
    rebuildCards();
  }
  refreshAll();
}

// What decides the rows of the cards: a change here lays them out again.
std::string CursorView::shapeNow() const {
  std::string s;
  const auto& mice = devices::sharedMiceUI().m.get();
  for (int i : cardSlots(mice, settings::sharedMiceOpt().m.get().size())) {
    const MouseUI& m = mice[static_cast<std::size_t>(i)];
    const auto c = cardSections(m);
    s += "m" + std::to_string(i) + m.name.product + "|";
    for (bool b :
         {c.battery, c.resolution, c.reportRate, c.onboardProfile, c.extraButtons, c.mainWheelBar,
          c.mainWheelBlock, c.hiResAlone, c.torque, c.thumbWheel, c.actionRingBar, c.pressure, c.haptic})
      s += b ? '1' : '0';
    s += std::to_string(static_cast<int>(dpiRow(m).control)) + (reportRateIsText(m) ? "t" : "s");
    for (auto cid : extraButtonIds(m)) s += "," + std::to_string(cid);
    s += ";";
  }
  const auto& dongles = devices::sharedDongles().d.get();
  for (int i = 0; i < 4; ++i) {
    const auto& d = dongles[static_cast<std::size_t>(i)];
    if (!d.valid) continue;
    s +=
        "r" + std::to_string(i) + std::to_string(static_cast<int>(d.dongleType)) + (d.passkeyStr ? "p" : "-");
    for (const auto& row : receiverSlotRows(d)) s += row.unpair ? 'u' : '-';
    s += ";";
  }
  return s;
}

void CursorView::refreshAll() {
  for (auto& r : refreshers_) r();
}

void CursorView::rebuildCards() {
  // The pointer section's refreshers (built once, first in the list) stay.
  refreshers_.erase(refreshers_.begin() + static_cast<std::ptrdiff_t>(pointerRefreshers_), refreshers_.end());
  mouseCards_.clear();
  receiverCards_.clear();
  mouseSlots_.clear();
  receiverSlots_.clear();
  rebuildRows(cardsLayout_, [this](QBoxLayout* l) {
    for (int i : cardSlots(devices::sharedMiceUI().m.get(), settings::sharedMiceOpt().m.get().size())) {
      auto* card = buildMouseCard(i);
      mouseCards_.push_back(card);
      mouseSlots_.push_back(i);
      addCardRow(l, card);
    }
    const auto& dongles = devices::sharedDongles().d.get();
    for (int i = 0; i < 4; ++i) {
      if (!dongles[static_cast<std::size_t>(i)].valid) continue;
      auto* card = buildReceiverCard(i);
      receiverCards_.push_back(card);
      receiverSlots_.push_back(i);
      addCardRow(l, card);
    }
  });
}

QWidget* CursorView::buildPointerSection() {
  auto on = [] { return cursorControlBinding().get(); };

  auto* toggle =
      new ToggleCombo(cursorControlBinding(), localized("Cursor tab enable Cursor Control"), helpText("Help cursor switch"),
                      [](bool v, bool) { cursorControlChanged(v); });
  toggle->setObjectName("cursorControl");
  fps_ = new Caption([] { return QString::asprintf("%.0f FPS", engine::sharedFPS().value.get()); },
                     fixed(ColorRole::secondary), Qt::AlignRight);
  fps_->setObjectName("reportRate");
  fps_->setContentsMargins(0, 0, 0, 4);
  fps_->setFixedWidth(52);
  auto* title = hbox({toggle, fps_});

  auto* body = new QWidget;
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(0, 10, 0, 0);
  v->setSpacing(0);
  auto labelRole = [on] { return on() ? ColorRole::primary : ColorRole::tertiary; };
  struct Row {
    const char* key;
    bool acc;
    std::int64_t low, high;
  };
  // The captions of the three bars share one column, so that the bars start and end together
  // whatever the length of a translated caption.
  std::vector<QWidget*> captions;
  for (const Row& r :
       {Row{"Cursor tab acceleration", true, 0, 100}, Row{"Cursor tab speed", false, 1, 120}}) {
    SliderConfig c;
    c.kind = SliderKind::Int;
    c.low = r.low;
    c.high = r.high;
    c.step = 1;
    const bool acc = r.acc;
    c.value = pointerBarBinding(acc, r.low);
    c.en = on;
    c.rtUpdate = [] { applyPointerOverride(); };
    auto* bar = slider(std::move(c));
    bar->setObjectName(acc ? "accelerationSlider" : "speedSlider");
    refreshers_.push_back([bar] { bar->refresh(); });
    auto* row = sliderRow(r.key, labelRole, bar);
    captions.push_back(row->findChild<QWidget*>(qs(r.key)));
    v->addWidget(row);
  }

  // The speed factor while a modifier combination is held.
  const auto& masks = actions::modSymbolMasks();
  auto* mod = new ModifierSelectCombo(cursorModBinding(), ModifierList(masks.begin(), masks.end()),
                                      " " + localized("Cursor tab speed"), "", {});
  mod->setObjectName("cursorMod");
  SliderConfig g;
  g.kind = SliderKind::Gain;
  g.low = -14;
  g.high = 6;
  g.step = 10;
  g.gain = speedFactorBinding();
  g.en = [] { return speedFactorEnabled(); };
  g.update = [] { updateModifiedResolution(); };
  auto* gain = slider(std::move(g));
  gain->setObjectName("factorSlider");
  gain->setMinimumWidth(kSliderWidth * 3 / 5);
  gain->setMaximumWidth(kSliderWidth);
  auto* modColumn = hbox({nullptr, mod});
  modColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  captions.push_back(modColumn);
  int column = 0;
  for (auto* c : captions)
    if (c) column = std::max(column, std::min(c->sizeHint().width(), 190));
  for (auto* c : captions)
    if (c) c->setMinimumWidth(column);
  v->addWidget(hbox({modColumn, gain}, QMargins(0, 0, 10, 0)));
  refreshers_.push_back([mod, gain] {
    mod->refresh();
    gain->refresh();
  });

  auto* hold =
      new ToggleCombo(cursorHoldBinding(), localized("Cursor tab Cursor hold in gesture"), helpText("Help cursor hold"), {});
  hold->setObjectName("cursorHold");
  v->addWidget(switchRow(hold));
  refreshers_.push_back([toggle, hold, body] {
    toggle->refresh();
    hold->refresh();
    body->update();
  });
  pointerRefreshers_ = refreshers_.size();
  return new CardFrame(title, body, -2);
}

QWidget* CursorView::buildMouseCard(int i) {
  const MouseUI m = slotAt(i);
  const CardSections sec = cardSections(m);
  auto* header = new QWidget;
  {
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(10, 0, 10, 10);
    h->setSpacing(0);
    auto* name = new Caption([i] { return qs(slotAt(i).name.product); }, fixed(ColorRole::tertiary));
    name->setObjectName("mouseName");
    h->addWidget(name);
    if (sec.battery) {
      auto* batt = new BatteryIcon({[i] { return std::int64_t{slotAt(i).battery}; }, [](std::int64_t) {}});
      batt->setObjectName("battery");
      // The level beside the symbol, both in the header's colour.
      batt->setColorRole(ColorRole::tertiary);
      batt->setLevelShown(true);
      h->addSpacing(10);
      h->addWidget(batt);
      refreshers_.push_back([batt] { batt->refresh(); });
    }
    refreshers_.push_back([name] { name->refresh(); });
  }
  auto* body = new QWidget;
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto add = [&](QWidget* w) {
    v->addWidget(w);
    return w;
  };
  auto toggle = [&](Binding<bool> b, const std::string& key, const std::string& help,
                    std::function<void(bool, bool)> change) {
    auto* t =
        new ToggleCombo(std::move(b), localized(key), help.empty() ? "" : helpText(help), std::move(change));
    t->setObjectName(qs(key));
    refreshers_.push_back([t] { t->refresh(); });
    return t;
  };
  auto bar = [&](SliderConfig c, const char* name) {
    auto* s = slider(std::move(c));
    s->setObjectName(name);
    refreshers_.push_back([s] { s->refresh(); });
    return s;
  };
  auto primaryWhen = [i](std::function<bool(const MouseUI&)> f) {
    return [i, f] { return f(slotAt(i)) ? ColorRole::primary : ColorRole::tertiary; };
  };

  if (sec.resolution) {
    add(switchRow(toggle(slotFlagBinding(i, &MouseUI::dpiEn), "Toggle enable DPI Control", "",
                         [i](bool on, bool byClick) { dpiSwitchChanged(i, on, byClick); })));
    const auto row = dpiRow(m);
    QWidget* control = nullptr;
    auto index = dpiIndexBinding(i);
    if (row.control == DpiControl::ListSlider || row.control == DpiControl::RangeSlider) {
      SliderConfig c;
      c.value = index;
      c.en = [i] { return slotAt(i).dpiEn; };
      c.update = [i] { dpiSliderEnded(i); };
      if (row.control == DpiControl::ListSlider) {
        c.kind = SliderKind::Array;
        c.array = {[i] { return wide(slotAt(i).dpiList); }, [](std::vector<std::int64_t>) {}};
      } else {
        c.kind = SliderKind::Range;
        c.range = wide(m.dpiRange);
      }
      control = bar(std::move(c), "dpiSlider");
    } else if (row.control == DpiControl::Text) {
      auto* t = new Caption(
          [i] {
            auto r = dpiRow(slotAt(i));
            return r.text ? QString::number(*r.text) : QString();
          },
          fixed(ColorRole::primary));
      t->setObjectName("dpiText");
      t->setFixedWidth(kSliderWidth);
      refreshers_.push_back([t] { t->refresh(); });
      control = t;
    }
    auto* r = sliderRow("Slider DPI", primaryWhen([](const MouseUI& s) { return s.dpiEn; }), control);
    refreshers_.push_back([r] { r->update(); });
    add(r);
  }
  if (sec.reportRate) {
    add(new SectionBar("Bar Report rate"));
    QWidget* control;
    if (reportRateIsText(m)) {
      auto* t = new Caption(
          [i] { return QString::number(slotAt(i).rpRateList.empty() ? 0 : slotAt(i).rpRateList[0]); },
          fixed(ColorRole::primary));
      t->setFixedWidth(kSliderWidth);
      refreshers_.push_back([t] { t->refresh(); });
      control = t;
    } else {
      SliderConfig c;
      c.kind = SliderKind::Array;
      c.array = {[i] { return wide(slotAt(i).rpRateList); }, [](std::vector<std::int64_t>) {}};
      c.value = reportRateIndexBinding(i);
      c.en = [i] { return !slotAt(i).OnboardProfileEn; };
      c.update = [i] { reportRateSliderEnded(i); };
      control = bar(std::move(c), "reportRateSlider");
    }
    auto* r = sliderRow("Slider Report rate",
                        primaryWhen([](const MouseUI& s) { return !s.OnboardProfileEn; }), control);
    refreshers_.push_back([r] { r->update(); });
    add(r);
  }
  if (sec.onboardProfile) {
    add(new SectionBar("Bar Onboard profile"));
    add(switchRow(toggle(slotFlagBinding(i, &MouseUI::OnboardProfileEn), "Toggle enable Onboard Profile",
                         "Help Onboard profile",
                         [i](bool on, bool byClick) { onboardProfileChanged(i, on, byClick); })));
  }
  if (sec.extraButtons) {
    add(new SectionBar("Extra buttons"));
    bool first = true;
    for (auto cid : extraButtonIds(m)) {
      ToggleCombo* sw = nullptr;
      if (auto button = devices::buttonForCid(cid)) {
        sw = new ToggleCombo(quirkBinding(i, cid), localized("Button tab Button") + std::to_string(*button),
                             first ? helpText("Help quirk buttons") : "",
                             [i, cid](bool on, bool byClick) { extraButtonChanged(i, cid, on, byClick); });
        sw->setObjectName(qs("quirk" + std::to_string(cid)));
        sw->setMinimumWidth(kSwitchWidth);
        refreshers_.push_back([sw] { sw->refresh(); });
      }
      if (first) {
        auto* label = new Caption([t = qs(localized("For binding"))] { return t; }, fixed(ColorRole::primary),
                                  Qt::AlignRight);
        label->setContentsMargins(0, 0, 4, 4);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QWidget* right = sw;
        if (!right) {
          right = new QWidget;
          right->setFixedWidth(kSwitchWidth);
        }
        add(hbox({label, right}));
      } else if (sw) {
        add(hbox({nullptr, sw}));
      }
      first = false;
    }
  }
  if (sec.mainWheelBar) add(new SectionBar("Bar Main wheel"));
  if (sec.mainWheelBlock || sec.hiResAlone)
    add(switchRow(toggle(slotFlagBinding(i, &MouseUI::hiResWheel), "Hi-res wheel", "Help hires wheel",
                         [i](bool on, bool byClick) { hiResWheelChanged(i, on, byClick); })));
  if (sec.mainWheelBlock) {
    add(switchRow(toggle(slotFlagBinding(i, &MouseUI::ratchetMode), "Ratchet mode", "Help ratchet",
                         [i](bool on, bool byClick) { ratchetModeChanged(i, on, byClick); })));
    auto ratchet = primaryWhen([](const MouseUI& s) { return s.ratchetMode; });
    SliderConfig d;
    d.kind = SliderKind::Engage;
    d.value = disengageBinding(i);
    d.en = [i] { return slotAt(i).ratchetMode; };
    d.update = [i] { disengageSliderEnded(i); };
    auto* dr = sliderRow("Slider disengage", ratchet, bar(std::move(d), "disengageSlider"));
    refreshers_.push_back([dr] { dr->update(); });
    add(dr);
    if (sec.torque) {
      SliderConfig t;
      t.kind = SliderKind::Int;
      t.low = 5;
      t.high = 100;
      t.step = 5;
      t.value = torqueBinding(i);
      t.en = [i] { return slotAt(i).ratchetMode; };
      t.update = [i] { torqueSliderEnded(i); };
      auto* tr = sliderRow("Slider torque", ratchet, bar(std::move(t), "torqueSlider"));
      refreshers_.push_back([tr] { tr->update(); });
      add(tr);
    }
  }
  if (sec.thumbWheel) {
    add(new SectionBar("Bar Thumb wheel"));
    static const char* const kHelp[] = {"Help thumbwheel for shortcuts", "Help thumbwheel for hscroll",
                                        "Help thumbwheel for vscroll", "Help thumbwheel for zoom"};
    for (int option = 1; option <= 4; ++option) {
      const TWUsage use = thumbWheelOptionUse(option);
      add(switchRow(toggle(thumbWheelOptionBinding(i, use), "Hori wheel option " + std::to_string(option), kHelp[option - 1],
                           [i](bool, bool) { thumbWheelOptionChosen(i); })));
    }
    SliderConfig g;
    g.kind = SliderKind::Gain;
    g.low = -12;
    g.high = 12;
    g.step = 12;
    g.gain = thumbWheelGainBinding(i);
    g.en = [i] { return slotAt(i).twUsage != TWUsage::None; };
    g.update = [i] { thumbWheelGainEnded(i); };
    add(sliderRow("Toggle hori wheel gain", fixed(ColorRole::primary), bar(std::move(g), "thumbWheelGain")));
    auto* dir = new ToggleEnCombo(
        thumbWheelDirectionBinding(i), m.twUsage == TWUsage::None, std::nullopt, localized("Toggle hori wheel direction label"),
        helpText("Help thumbwheel dir inv"), [i](bool, bool) { thumbWheelDirectionChanged(i); });
    dir->setObjectName("thumbWheelDirection");
    dir->setMinimumWidth(kSwitchWidth);
    refreshers_.push_back([dir, i] {
      dir->setDisEn(slotAt(i).twUsage == TWUsage::None);
      dir->refresh();
    });
    add(sliderRow("Toggle hori wheel direction", fixed(ColorRole::primary), dir, 4));
  }
  if (sec.actionRingBar) add(new SectionBar("Bar Action ring button"));
  if (sec.pressure) {
    SliderConfig p;
    p.kind = SliderKind::Pressure;
    p.value = pressureBinding(i);
    p.update = [i] { pressureSliderEnded(i); };
    add(sliderRow("Slider Pressure", fixed(ColorRole::primary), bar(std::move(p), "pressureSlider")));
  }
  if (sec.haptic) {
    SliderConfig h;
    h.kind = SliderKind::Int;
    h.low = 1;
    h.high = 10;
    h.step = 1;
    h.value = hapticStrengthBinding(i);
    h.update = [i] { hapticStrengthEnded(i); };
    add(sliderRow("Slider Haptic force", fixed(ColorRole::primary), bar(std::move(h), "hapticSlider")));
    for (int k = 0; k <= 1; ++k) {
      const auto uk = static_cast<std::size_t>(k);
      auto* en = toggle(patternEnBinding(i, uk), k == 0 ? "Toggle for actions" : "Toggle for multishot actions", "",
                        [i, k](bool on, bool byClick) { patternEnableChanged(i, k, on, byClick); });
      en->setMinimumWidth(kSwitchWidth);
      add(sliderRow("Toggle Haptic enable", fixed(ColorRole::primary), en, 4));
      SliderConfig pc;
      pc.kind = SliderKind::Int;
      pc.low = 0;
      pc.high = 14;
      pc.step = 1;
      pc.value = patternBinding(i, uk);
      pc.update = [i, k] { patternSliderEnded(i, k); };
      add(sliderRow("Slider Pattern", fixed(ColorRole::primary),
                    bar(std::move(pc), k == 0 ? "pattern0" : "pattern1")));
    }
  }
  auto* card = new CardFrame(header, body, 2);
  card->setObjectName(qs("mouseCard" + std::to_string(i)));
  return card;
}

QWidget* CursorView::buildReceiverCard(int i) {
  auto dongle = [i] { return devices::sharedDongles().d.get()[static_cast<std::size_t>(i)]; };
  const auto d = dongle();
  auto* header = new QWidget;
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(10, 0, 10, 0);
  h->setSpacing(6);
  auto* title = new Caption([t = qs(localized(receiverTitleKey(d.dongleType)))] { return t; },
                            fixed(ColorRole::tertiary));
  title->setObjectName("receiverTitle");
  h->addWidget(title);
  auto* pair = new StyledButton(pairButtonLabel(d), ButtonStyle::MyInline);
  pair->setObjectName("pairButton");
  QObject::connect(pair, &QAbstractButton::clicked, pair, [i] { devices::startPairing(i); });
  h->addWidget(pair);
  const std::string& help = helpText(receiverHelpKey(d.dongleType));
  if (!help.empty()) h->addWidget(new HelpIcon(help, true, header));

  auto* body = new QWidget;
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(20, 0, 20, 0);
  v->setSpacing(0);
  if (d.passkeyStr) {
    auto* line = new PasskeyLine(i);
    v->addWidget(line, 0, Qt::AlignHCenter);
    refreshers_.push_back([line] {
      line->updateGeometry();
      line->update();
    });
  }
  const auto rows = receiverSlotRows(d);
  for (std::size_t j = 0; j < rows.size(); ++j) {
    auto* text =
        new Caption([dongle, j] { return qs(receiverSlotRows(dongle())[j].text); },
                    [dongle, j] {
                      return receiverSlotRows(dongle())[j].bright ? ColorRole::primary : ColorRole::tertiary;
                    });
    text->setObjectName(qs("receiverSlot" + std::to_string(j)));
    QWidget* del = nullptr;
    if (rows[j].unpair) {
      del = new ConfirmDelButton(true, [i, j] { devices::unpairDevice(i, static_cast<int>(j)); });
      del->setObjectName(qs("unpair" + std::to_string(j)));
    }
    v->addWidget(hbox({text, nullptr, del}, QMargins(0, 2, 0, 2)));
    refreshers_.push_back([text] { text->refresh(); });
  }
  auto* card = new CardFrame(header, body, 1);
  card->setObjectName(qs("receiverCard" + std::to_string(i)));
  refreshers_.push_back([card, pair, dongle] {
    const auto now = dongle();
    pair->setText(qs(pairButtonLabel(now)));
    pair->setEnabled(pairButtonEnabled(now));
    pair->updateGeometry();
    // During pairing the card takes no presses (its title row and rows dim with it).
    card->setEnabled(receiverCardEnabled(now));
    card->update();
  });
  return card;
}

QWidget* makeCursorView() {
  return new CursorView;
}

}  // namespace nv::ui::cursor
