/*
 * Builds the Cursor tab's view: a pointer section made once, then a column of mouse and receiver
 * cards that is laid out again only when a text signature of the cards and their rows changes.
 * Every watched table or store change goes through scheduleSync, which folds a burst of changes
 * into one posted syncNow. syncNow compares shapeNow's signature with the last one, rebuilds the
 * cards when they differ, and then runs every refresher. refreshers_ holds the pointer section's
 * entries first, counted by pointerRefreshers_, followed by those the card builders append. The
 * slot vectors run parallel to the card vectors, which is how cards are found by slot.
 */
#include "windows/cursor/cursor_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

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

namespace nv::ui::cursor {

using devices::MouseUI;

namespace {

constexpr int kMaxWidth = 380;

// A card in its padding. Shown at once (not on the next turn, as a layout would), so the panel's
// size follows the new cards in the same pass that drops the old ones.
void addCardRow(QBoxLayout* l, QWidget* card) {
  auto* row = hbox({card}, QMargins(20, 0, 20, 30));
  l->addWidget(row);
  row->show();
}

}  // namespace

CursorView::CursorView(QWidget* parent) : QWidget(parent) {
  setObjectName("cursorView");
  setMaximumWidth(kMaxWidth);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // Built before any card so that its refreshers sit at the front of refreshers_, where
  // rebuildCards keeps them.
  pointer_ = buildPointerSection();
  auto* pad = hbox({pointer_}, QMargins(20, 10, 20, 30));
  v->addWidget(pad);
  cardsLayout_ = new QVBoxLayout;
  cardsLayout_->setContentsMargins(0, 0, 0, 0);
  cardsLayout_->setSpacing(0);
  v->addLayout(cardsLayout_);
  v->addStretch(1);

  // Table and store changes all take the same path, so several in one loop turn cost one sync.
  auto changed = [this] { scheduleSync(); };
  subs_.watch(devices::sharedMiceUI().m, changed);
  subs_.watch(devices::sharedDongles().d, changed);
  // A frame-rate change only re-reads the report-rate caption; it neither compares the shape nor
  // runs the refreshers.
  subs_.watch(engine::sharedFPS().value, [this] {
    if (fps_) fps_->refresh();
  });
  subs_.watch(&settings::sharedOptionsPointer, &settings::Options::optCsr, changed);
  subs_.watch(&settings::sharedOptionsPointer, &settings::Options::cursorHold, changed);
  subs_.watch(&settings::sharedAppsPointer, &settings::Apps::a, changed);
  subs_.watch(&settings::sharedMiceOptPointer, &settings::MiceOpt::m, changed);
  // shape_ starts empty, so any present mouse or valid receiver makes the first signature differ
  // and builds the first cards here.
  syncNow();
}

CursorView::~CursorView() = default;

QString CursorView::reportRateText() const {
  return fps_ ? fps_->text() : QString();
}

// Index k of mouseSlots_ matches index k of mouseCards_ because rebuildCards pushes both together.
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
  // A sync already posted will read the latest tables, so another request adds nothing.
  if (syncPending_) return;
  syncPending_ = true;
  postWhileAlive(alive_, [this] { syncNow(); });
}

void CursorView::syncNow() {
  // Cleared first, so a change made while refreshing can post a new sync.
  syncPending_ = false;
  const std::string shape = shapeNow();
  // Example: a mouse in slot 0 named "M" showing only battery and resolution, control kind 2,
  // report rate as a slider and extra buttons 82 and 83 gives "m0M|11000000000002s,82,83;"; a
  // receiver in slot 1 of type 3 with a passkey and two rows, the first unpairable, adds
  // "r13pu-;".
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
    // The control kind is written as its integer, then "t" when the report rate is shown as text
    // and "s" otherwise.
    s += std::to_string(static_cast<int>(dpiRow(m).control)) + (reportRateIsText(m) ? "t" : "s");
    for (auto cid : extraButtonIds(m)) s += "," + std::to_string(cid);
    s += ";";
  }
  const auto& dongles = devices::sharedDongles().d.get();
  // Receiver slots are fixed at four, so the dongle table is indexed 0 to 3 and must hold at least
  // four entries.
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
  // Runs in list order: the pointer section first, then the cards in the order they were built.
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
    // Mouse cards come first, then receiver cards in ascending slot order; the builders append
    // each card's refreshers to refreshers_ as they go.
    for (int i : cardSlots(devices::sharedMiceUI().m.get(), settings::sharedMiceOpt().m.get().size())) {
      auto* card = buildMouseCard(i, refreshers_);
      mouseCards_.push_back(card);
      mouseSlots_.push_back(i);
      addCardRow(l, card);
    }
    const auto& dongles = devices::sharedDongles().d.get();
    for (int i = 0; i < 4; ++i) {
      if (!dongles[static_cast<std::size_t>(i)].valid) continue;
      auto* card = buildReceiverCard(i, refreshers_);
      receiverCards_.push_back(card);
      receiverSlots_.push_back(i);
      addCardRow(l, card);
    }
  });
}

QWidget* CursorView::buildPointerSection() {
  // Read on every call, so the captions' colour and the sliders' enabled state follow the switch
  // whenever they are refreshed or drawn.
  auto on = [] { return cursorControlBinding().get(); };

  auto* toggle =
      new ToggleCombo(cursorControlBinding(), localized("Cursor tab enable Cursor Control"), helpText("Help cursor switch"),
                      [](bool v, bool) { cursorControlChanged(v); });
  toggle->setObjectName("cursorControl");
  // Prints the frame rate with no decimals: 59.6 shows as "60 FPS".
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
  // Captions turn tertiary while cursor control is off and primary while it is on.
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
    // The caption is found by an object name equal to its key; when none matches the entry is null
    // and the column loops skip it.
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
  // kSliderWidth 200 gives a minimum of 200 * 3 / 5 = 120.
  gain->setMinimumWidth(kSliderWidth * 3 / 5);
  gain->setMaximumWidth(kSliderWidth);
  auto* modColumn = hbox({nullptr, mod});
  modColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The modifier combo joins the captions, so the factor slider starts in the same column as the
  // two bars.
  captions.push_back(modColumn);
  int column = 0;
  // The column is the widest caption hint capped at 190: hints of 150, 210 and 120 give 190, and
  // every caption is then set to at least 190.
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
  // Taken after the last push of the pointer section; rebuildCards erases everything past this
  // count.
  pointerRefreshers_ = refreshers_.size();
  return cardFrame(title, body, -2);
}
QWidget* makeCursorView() {
  // Created without a parent, so whoever places it in a layout or parents it becomes its owner.
  return new CursorView;
}

}  // namespace nv::ui::cursor
