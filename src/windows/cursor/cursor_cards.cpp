/*
 * Builds the Cursor tab's cards: one per mouse slot and one per receiver, each a CardFrame outline
 * drawn around a centred header and a body of switch and slider rows. Captions, sliders and
 * switches read their values through closures that call slotAt(i) or the shared dongle list
 * whenever they paint or refresh, so the widgets follow current data without being rebuilt. For
 * each such widget the builders append to the caller's Refreshers a lambda that re-reads and
 * repaints it. Which sections, rows and control kinds appear is decided once, from the snapshot
 * taken at build time, so changing them needs the card built again.
 */
#include "windows/cursor/cursor_cards.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "devices/receiver.h"
#include "ui/cursor/cursor_model.h"
#include "windows/framework/controls.h"
#include "windows/framework/sliders.h"
#include "windows/framework/style.h"

namespace nv::ui::cursor {

using devices::MouseUI;
using settings::TWUsage;

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString qs(const std::string& s) {
  return QString::fromStdString(s);
}
// A colour supplier that ignores state, for captions whose colour never changes.
std::function<ColorRole()> fixed(ColorRole r) {
  return [r] { return r; };
}
namespace {

// The outline of a titled box drawn around its header and body, open over the header.
class CardFrame : public QWidget {
 public:
  // The outer margins (10 at the sides, 11 below) are the band paintEvent subtracts to find the
  // frame's rectangle; the header row is centred between two equal stretches, with the body below
  // it.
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
    // g is the area inside the layout margins, and t is the header's geometry relative to g, so
    // the gap in the outline lines up with the header.
    const QRect g = rect().adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const QRect t = header_->geometry().translated(-g.topLeft());
    auto geo = outterFrameGeometry(
        g.width(), g.height(), yOffset_,
        FrameRect{double(t.x()), double(t.y()), double(t.width()), double(t.height())}, 10, 10);
    QPainterPath path;
    // Path segments from gapRoundedRectPath are copied one by one into the QPainterPath: a move, a
    // straight line or a cubic curve.
    for (const auto& s :
         gapRoundedRectPath(geo.outline.w - 1, geo.outline.h, 16, geo.gapStart, geo.gapWidth)) {
      if (s.kind == PathSegment::Move)
        path.moveTo(s.x, s.y);
      else if (s.kind == PathSegment::Line)
        path.lineTo(s.x, s.y);
      else
        path.cubicTo(s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y);
    }
    // The extra half pixel puts the 1-pixel pen on pixel centres so the antialiased line stays
    // sharp; the outline is drawn one pixel narrower so its right edge stays inside g after the
    // shift.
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
  // The title is localised once, here; the object name is the untranslated key.
  explicit SectionBar(const std::string& key) : title_(qs(localized(key))) {
    setContentsMargins(40, 10, 40, 10);
    setObjectName(qs(key));
  }
  QSize sizeHint() const override {
    QFontMetrics fm(uiFont(13));
    // The 80 is the two 40-pixel side margins and the 20 is room around the title; the height adds
    // the 10-pixel top and bottom margins. A 60-pixel title asks for 160 by fontHeight+20.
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
    // The title block is the text plus 16 pixels, centred in the contents. The rules fill from the
    // left edge to x0 and from the block's end to the right edge. With contents from x 40, width
    // 200 and tw 76: x0 is 102, the left rule is 62 long and the right one runs from 178 to 239.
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
  // slot_ indexes the shared dongle list, which is read again on every paint and size query, so
  // the line follows the passkey as it is typed.
  explicit PasskeyLine(int slot) : slot_(slot) { setObjectName("passkey"); }
  QSize sizeHint() const override {
    QFontMetrics fm(font20());
    auto s = split();
    // The width covers both parts plus 2; the card's refresher calls updateGeometry so this hint
    // is asked for again when the text changes.
    return {fm.horizontalAdvance(qs(s.first + s.second)) + 2, fm.height() + 4};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }
  std::pair<std::string, std::string> split() const {
    auto s = passkeySplit(devices::sharedDongles().d.get()[static_cast<std::size_t>(slot_)]);
    // When passkeySplit gives nothing, both parts are empty and the line draws nothing.
    return s ? *s : std::pair<std::string, std::string>{};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font20());
    QFontMetrics fm(p.font());
    const auto [done, rest] = split();
    // The whole passkey is centred, then the done part is drawn in tertiary and the rest in yellow
    // from where the done part ends, so the two read as one string.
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

// Widens an int list to the 64-bit values the slider array bindings carry.
std::vector<std::int64_t> wide(const std::vector<int>& v) {
  return {v.begin(), v.end()};
}

}  // namespace

QWidget* cardFrame(QWidget* header, QWidget* body, double yOffset) { return new CardFrame(header, body, yOffset); }

// Null entries become stretches of factor 1, so {nullptr, w} pushes w to the right and {a,
// nullptr, b} puts a at the left and b at the right.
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
  // Every switch gets the same minimum width so switches on different rows line up in one column.
  toggle->setMinimumWidth(kSwitchWidth);
  return hbox({nullptr, toggle});
}

// A slider row: the caption right-aligned against the value control.
QWidget* sliderRow(const std::string& key, std::function<ColorRole()> role, QWidget* control, int bottom) {
  // The bottom margin shifts the vertically centred text upward. Capping the minimum width at 190
  // lets a long caption shrink, and Caption elides what does not fit, instead of pushing the
  // control out.
  auto* label = new Caption([t = qs(localized(key))] { return t; }, std::move(role), Qt::AlignRight);
  label->setObjectName(qs(key));
  label->setContentsMargins(0, 0, 4, bottom);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  label->setMinimumWidth(std::min(label->sizeHint().width(), 190));
  // The bar gives way to a long caption rather than pass the card's edge.
  if (auto* bar = dynamic_cast<SliderBar*>(control)) {
    // The bar may shrink to three fifths of kSliderWidth before the row overflows, and it never
    // grows past kSliderWidth.
    bar->setMinimumWidth(kSliderWidth * 3 / 5);
    bar->setMaximumWidth(kSliderWidth);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // A switch after a caption stands in the card's switch column, as the switch rows' do; only
  // a bar keeps space on its right.
  const bool isSwitch = dynamic_cast<ToggleCombo*>(control) != nullptr;
  // A bar keeps 10 pixels on its right; a switch's right margin is 0.
  return hbox({label, control}, QMargins(0, 0, isSwitch ? 0 : 10, 0));
}

SliderBar* slider(SliderConfig c) {
  auto* bar = new SliderBar(std::move(c), ColorRole::primary, 16);
  bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return bar;
}

// ---- Caption ----

Caption::Caption(std::function<QString()> text, std::function<ColorRole()> role, Qt::Alignment align,
                 double size, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), role_(std::move(role)), align_(align), size_(size) {}

// The text supplier can change the width, so the geometry is recomputed before the repaint.
void Caption::refresh() {
  updateGeometry();
  update();
}

QSize Caption::sizeHint() const {
  QFontMetrics fm(uiFont(size_));
  const auto m = contentsMargins();
  // Width is the text's advance plus 2 plus the horizontal margins; height is the font height plus
  // the vertical margins.
  return {fm.horizontalAdvance(text_()) + 2 + m.left() + m.right(), fm.height() + m.top() + m.bottom()};
}
QSize Caption::minimumSizeHint() const {
  const QSize s = sizeHint();
  // The minimum width is at most 60, so a layout can squeeze the caption; painting then elides the
  // text with an ellipsis.
  return {std::min(s.width(), 60), s.height()};
}

void Caption::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(uiFont(size_));
  // Text and colour role are both read at paint time from their suppliers, so a repaint alone
  // shows new values.
  p.setPen(uiColor(role_(), this));
  const QRect r = contentsRect();
  p.drawText(r, static_cast<int>(align_ | Qt::AlignVCenter),
             p.fontMetrics().elidedText(text_(), Qt::ElideRight, r.width()));
}

// ---- CursorView ----

QWidget* buildMouseCard(int i, Refreshers& refreshers) {
  // m is a snapshot used only to choose sections and control kinds; every closure captures i by
  // value and calls slotAt(i) again, so the values stay current.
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
      // The battery level is read-only here: the setter discards writes.
      auto* batt = new BatteryIcon({[i] { return std::int64_t{slotAt(i).battery}; }, [](std::int64_t) {}});
      batt->setObjectName("battery");
      // The level beside the symbol, both in the header's colour.
      batt->setColorRole(ColorRole::tertiary);
      batt->setLevelShown(true);
      h->addSpacing(10);
      h->addWidget(batt);
      refreshers.push_back([batt] { batt->refresh(); });
    }
    refreshers.push_back([name] { name->refresh(); });
  }
  auto* body = new QWidget;
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto add = [&](QWidget* w) {
    v->addWidget(w);
    return w;
  };
  // An empty help key gives an empty help string instead of a lookup; each switch registers its
  // own refresher.
  auto toggle = [&](Binding<bool> b, const std::string& key, const std::string& help,
                    std::function<void(bool, bool)> change) {
    auto* t =
        new ToggleCombo(std::move(b), localized(key), help.empty() ? "" : helpText(help), std::move(change));
    t->setObjectName(qs(key));
    refreshers.push_back([t] { t->refresh(); });
    return t;
  };
  auto bar = [&](SliderConfig c, const char* name) {
    auto* s = slider(std::move(c));
    s->setObjectName(name);
    refreshers.push_back([s] { s->refresh(); });
    return s;
  };
  // Caption colour follows the current slot: primary while the predicate holds and tertiary
  // otherwise, so captions dim with the controls they label.
  auto primaryWhen = [i](std::function<bool(const MouseUI&)> f) {
    return [i, f] { return f(slotAt(i)) ? ColorRole::primary : ColorRole::tertiary; };
  };

  if (sec.resolution) {
    add(switchRow(toggle(slotFlagBinding(i, &MouseUI::dpiEn), "Toggle enable DPI Control", "",
                         [i](bool on, bool byClick) { dpiSwitchChanged(i, on, byClick); })));
    // A list slider steps through the device's dpiList, a range slider spans dpiRange, and Text
    // shows a fixed number. If dpiRow names none of these, control stays null and hbox turns it
    // into a stretch, leaving only the caption.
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
        // The getter re-reads dpiList on each access; the setter discards writes, since the slider
        // moves through index instead.
        c.array = {[i] { return wide(slotAt(i).dpiList); }, [](std::vector<std::int64_t>) {}};
      } else {
        c.kind = SliderKind::Range;
        // The range comes from the build-time snapshot, not from the live slot.
        c.range = wide(m.dpiRange);
      }
      control = bar(std::move(c), "dpiSlider");
    } else if (row.control == DpiControl::Text) {
      auto* t = new Caption(
          [i] {
            auto r = dpiRow(slotAt(i));
            // An empty string is shown while dpiRow has no number.
            return r.text ? QString::number(*r.text) : QString();
          },
          fixed(ColorRole::primary));
      t->setObjectName("dpiText");
      t->setFixedWidth(kSliderWidth);
      refreshers.push_back([t] { t->refresh(); });
      control = t;
    }
    auto* r = sliderRow("Slider DPI", primaryWhen([](const MouseUI& s) { return s.dpiEn; }), control);
    // The caption's colour is read only at paint, so the row is asked to repaint on each refresh.
    refreshers.push_back([r] { r->update(); });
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
      refreshers.push_back([t] { t->refresh(); });
      control = t;
    } else {
      SliderConfig c;
      c.kind = SliderKind::Array;
      c.array = {[i] { return wide(slotAt(i).rpRateList); }, [](std::vector<std::int64_t>) {}};
      c.value = reportRateIndexBinding(i);
      // The report-rate slider is disabled while the onboard profile is on, and its caption dims
      // on the same condition.
      c.en = [i] { return !slotAt(i).OnboardProfileEn; };
      c.update = [i] { reportRateSliderEnded(i); };
      control = bar(std::move(c), "reportRateSlider");
    }
    auto* r = sliderRow("Slider Report rate",
                        primaryWhen([](const MouseUI& s) { return !s.OnboardProfileEn; }), control);
    refreshers.push_back([r] { r->update(); });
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
    // The first extra button's row also carries the "For binding" caption, and its switch alone
    // gets the help text. If that first cid has no button number, a blank widget of switch width
    // holds the column so the caption stays in place. Later cids with no button number add no row.
    bool first = true;
    for (auto cid : extraButtonIds(m)) {
      ToggleCombo* sw = nullptr;
      if (auto button = devices::buttonForCid(cid)) {
        sw = new ToggleCombo(quirkBinding(i, cid), localized("Button tab Button") + std::to_string(*button),
                             first ? helpText("Help quirk buttons") : "",
                             [i, cid](bool on, bool byClick) { extraButtonChanged(i, cid, on, byClick); });
        sw->setObjectName(qs("quirk" + std::to_string(cid)));
        sw->setMinimumWidth(kSwitchWidth);
        refreshers.push_back([sw] { sw->refresh(); });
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
  // The hi-res switch appears inside the full main-wheel block or on its own when only hiResAlone
  // is set.
  if (sec.mainWheelBlock || sec.hiResAlone)
    add(switchRow(toggle(slotFlagBinding(i, &MouseUI::hiResWheel), "Hi-res wheel", "Help hires wheel",
                         [i](bool on, bool byClick) { hiResWheelChanged(i, on, byClick); })));
  if (sec.mainWheelBlock) {
    add(switchRow(toggle(slotFlagBinding(i, &MouseUI::ratchetMode), "Ratchet mode", "Help ratchet",
                         [i](bool on, bool byClick) { ratchetModeChanged(i, on, byClick); })));
    // One predicate dims both the disengage and the torque captions when ratchet mode is off.
    auto ratchet = primaryWhen([](const MouseUI& s) { return s.ratchetMode; });
    SliderConfig d;
    d.kind = SliderKind::Engage;
    d.value = disengageBinding(i);
    d.en = [i] { return slotAt(i).ratchetMode; };
    d.update = [i] { disengageSliderEnded(i); };
    auto* dr = sliderRow("Slider disengage", ratchet, bar(std::move(d), "disengageSlider"));
    refreshers.push_back([dr] { dr->update(); });
    add(dr);
    if (sec.torque) {
      SliderConfig t;
      t.kind = SliderKind::Int;
      // Torque runs from 5 to 100 in steps of 5.
      t.low = 5;
      t.high = 100;
      t.step = 5;
      t.value = torqueBinding(i);
      t.en = [i] { return slotAt(i).ratchetMode; };
      t.update = [i] { torqueSliderEnded(i); };
      auto* tr = sliderRow("Slider torque", ratchet, bar(std::move(t), "torqueSlider"));
      refreshers.push_back([tr] { tr->update(); });
      add(tr);
    }
  }
  if (sec.thumbWheel) {
    add(new SectionBar("Bar Thumb wheel"));
    static const char* const kHelp[] = {"Help thumbwheel for shortcuts", "Help thumbwheel for hscroll",
                                        "Help thumbwheel for vscroll", "Help thumbwheel for zoom"};
    // Options 1 to 4 index kHelp from 0; the change callback ignores both flags and lets
    // thumbWheelOptionChosen read the slot.
    for (int option = 1; option <= 4; ++option) {
      const TWUsage use = thumbWheelOptionUse(option);
      add(switchRow(toggle(thumbWheelOptionBinding(i, use), "Hori wheel option " + std::to_string(option), kHelp[option - 1],
                           [i](bool, bool) { thumbWheelOptionChosen(i); })));
    }
    SliderConfig g;
    g.kind = SliderKind::Gain;
    // The bounds and step allow only -12, 0 and 12.
    g.low = -12;
    g.high = 12;
    g.step = 12;
    g.gain = thumbWheelGainBinding(i);
    // The gain is adjustable only while some thumb-wheel usage is chosen.
    g.en = [i] { return slotAt(i).twUsage != TWUsage::None; };
    g.update = [i] { thumbWheelGainEnded(i); };
    add(sliderRow("Toggle hori wheel gain", fixed(ColorRole::primary), bar(std::move(g), "thumbWheelGain")));
    // The disabled flag passed here comes from the snapshot; the refresher recomputes it from the
    // live slot so the switch follows later usage changes.
    auto* dir = new ToggleEnCombo(
        thumbWheelDirectionBinding(i), m.twUsage == TWUsage::None, std::nullopt, localized("Toggle hori wheel direction label"),
        helpText("Help thumbwheel dir inv"), [i](bool, bool) { thumbWheelDirectionChanged(i); });
    dir->setObjectName("thumbWheelDirection");
    dir->setMinimumWidth(kSwitchWidth);
    refreshers.push_back([dir, i] {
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
    // Two haptic groups follow: k 0 for actions and k 1 for multishot actions, each with an enable
    // switch and a pattern slider from 0 to 14.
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
  auto* card = cardFrame(header, body, 2);
  card->setObjectName(qs("mouseCard" + std::to_string(i)));
  return card;
}
QWidget* buildReceiverCard(int i, Refreshers& refreshers) {
  // dongle copies the receiver's current entry from the shared list on each call; d is the
  // build-time snapshot that decides the title, the help icon, the passkey line and the number of
  // slot rows.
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
  // The pair button starts pairing on receiver i; its text and enabled state are kept current by
  // the card's refresher.
  QObject::connect(pair, &QAbstractButton::clicked, pair, [i] { devices::startPairing(i); });
  h->addWidget(pair);
  const std::string& help = helpText(receiverHelpKey(d.dongleType));
  // The help icon is added only when the receiver type has help text.
  if (!help.empty()) h->addWidget(new HelpIcon(help, true, header));

  auto* body = new QWidget;
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(20, 0, 20, 0);
  v->setSpacing(0);
  // The passkey line exists only if a passkey was present at build time; its refresher recomputes
  // the size because the width depends on the text.
  if (d.passkeyStr) {
    auto* line = new PasskeyLine(i);
    v->addWidget(line, 0, Qt::AlignHCenter);
    refreshers.push_back([line] {
      line->updateGeometry();
      line->update();
    });
  }
  // The number of slot rows is fixed at build time; each caption recomputes receiverSlotRows on
  // the live dongle for its text and brightness.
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
      // Only rows flagged for unpairing at build time get a delete button, which unpairs slot j of
      // receiver i.
      del = new ConfirmDelButton(true, [i, j] { devices::unpairDevice(i, static_cast<int>(j)); });
      del->setObjectName(qs("unpair" + std::to_string(j)));
    }
    // The slot text sits at the left and the delete button, when there is one, at the right.
    v->addWidget(hbox({text, nullptr, del}, QMargins(0, 2, 0, 2)));
    refreshers.push_back([text] { text->refresh(); });
  }
  auto* card = cardFrame(header, body, 1);
  card->setObjectName(qs("receiverCard" + std::to_string(i)));
  // Besides updating the label and enabled state, the refresher calls updateGeometry because a new
  // label can change the button's width.
  refreshers.push_back([card, pair, dongle] {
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

}  // namespace nv::ui::cursor
