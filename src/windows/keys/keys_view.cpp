#include "windows/keys/keys_view.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "devices/device_tables.h"
#include "devices/keyboards.h"
#include "engine/key_monitor.h"
#include "platform/runloop/main_loop.h"
#include "settings/ui_highlights.h"
#include "ui/apps/app_lists.h"
#include "ui/keys/keys_model.h"
#include "ui/shortcut_names_loader.h"
#include "ui/ui_state.h"
#include "windows/framework/controls.h"
#include "windows/framework/reveal.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_host.h"
#include "windows/framework/tab_widgets.h"
#include "windows/keys/keys_widgets.h"
#include "windows/keys/logi_cards_view.h"
#include "windows/keys/substitution_view.h"

namespace nv::ui::keys {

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
  QWidget* buildGeneralSection(const KeysSections& sections);
  QWidget* generalSectionTitle(QWidget* section);
  KeysView* view_;
  QVBoxLayout* layout_;
};

QWidget* KeysContent::buildGeneralSection(const KeysSections& sections) {
  auto* section = new QWidget(this);
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 10);
  v->setSpacing(0);
  if (!view_->embedded()) v->addWidget(generalSectionTitle(section));
  for (const auto& r : sections.rows) {
    auto* row = new GeneralKeyRowWidget(r.appid, r.key, r.mod, static_cast<int>(r.color), r.delEn, section);
    rows_.push_back(row);
    v->addWidget(row, 0, Qt::AlignHCenter);
  }
  return section;
}

QWidget* KeysContent::generalSectionTitle(QWidget* section) {
  auto* help = new HelpIcon(helpText(HelpTopic::generalKeyBind), true, section);
  add_ = plusButton([view = view_] {
    addGeneralKeyRowToSelected();
    view->revealSelectedRow();
  }, section);
  add_->setObjectName("addGeneralKeyRow");
  return titleRow(localized("Keys tab General key mapping"), {help, add_}, section);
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
  const auto sections = keysSections();
  auto* container = new QWidget(this);
  auto* cv = new QVBoxLayout(container);
  cv->setContentsMargins(0, 10, 0, 0);
  cv->setSpacing(0);
  auto* general = buildGeneralSection(sections);
  cv->addWidget(general);
  layout_->addWidget(container);
  if (sections.disabledNotice) {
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
  if (!sections.global) {
    layout_->addSpacing(1);
  } else {
    if (sections.nonStandardTitle) {
      layout_->addWidget(titleRow(localized("Keys tab Non-standard key mapping"),
                                  {new HelpIcon(helpText(HelpTopic::logiKeyb), true, this)}, this));
      for (int slot : sections.cards) {
        auto* card = buildLogiCard(slot, toggles_, [view = view_] { view->revealSelectedRow(); }, this);
        cards_.push_back(card);
        layout_->addWidget(card);
      }
    }
    subSwitch_ = buildSubstitutionSwitch(this);
    toggles_.push_back(subSwitch_);
    layout_->addWidget(titleRow("", {subSwitch_}, this));
    if (sections.substitutionOn) {
      for (std::size_t j : sections.blocks) {
        auto* block = buildSubstitutionBlock(j, this);
        blocks_.push_back(block);
        layout_->addWidget(block);
      }
    } else {
      layout_->addSpacing(10);
    }
  }
  layout_->addStretch(1);
}

KeysView::KeysView(QWidget* parent, bool embedded) : QWidget(parent), embedded_(embedded) {
  setObjectName("KeysView");
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(0);
  strip_ = new HScrollBar(keysTabEntryBinding(), [this](const std::string& id) { selectKeysTabEntry(id); }, this);
  outer_->addWidget(strip_);
  if (embedded_) strip_->hide();
  buildHeader();
  scroll_ = new FramelessScrollArea(this);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  content_ = new KeysContent(this);
  scroll_->setWidget(content_);
  // After setWidget, which turns the fill on: an opaque content scrolled by blitting carries
  // copies of the panel's rounded corners down its edges.
  content_->setAutoFillBackground(false);
  outer_->addWidget(scroll_, 1);
  setFixedWidth(380);
  content_->build();
  shape_ = keysContentShape();
  qApp->installEventFilter(this);
  followStores();
  fitScrollArea();
}

KeysView::~KeysView() { qApp->removeEventFilter(this); }

void KeysView::followStores() {
  // The stores are followed across a replacement by the loader or the importer; the device
  // tables, the highlights and the key monitor live for the whole run.
  const auto changed = [this] { scheduleRebuild(); };
  watchAppEntry(subs_, changed);
  subs_.watch(&settings::sharedLogiKeysOptPointer, &settings::LogiKeysOpt::k, changed);
  subs_.watch(&settings::sharedKeySubOptPointer, &settings::KeySubOpt::subGlobalEn, changed);
  subs_.watch(&settings::sharedKeySubOptPointer, &settings::KeySubOpt::keySub, changed);
  subs_.watch(sharedKeyHighlighted().h, changed);
  subs_.watch(sharedLogiKeybHighlighted().h, changed);
  subs_.watch(sharedPhyKeyHighlighted().usage, changed);
  subs_.watch(sharedPhyKeyHighlighted().src, changed);
  subs_.watch(devices::sharedLogiKeybsUI().k, changed);
  subs_.watch(devices::sharedKeyData().k, changed);
  subs_.watch(devices::sharedModKeyPressed().v, changed);
  subs_.watch(engine::keyBindChanges(), changed);  // the keys held, shown by a recording row
}

void KeysView::buildHeader() {
  delete header_;
  header_ = nullptr;
  const auto id = sharedUIApp().id.get();
  if (embedded_ || id.empty() || !selectedKeysEntry()) return;
  // The framework's exception header: the chip and the three images the other tabs show.
  const auto enabled = [] {
    const auto* e = selectedKeysEntry();
    return e && e->enabled;
  };
  std::vector<HeaderImageButton::Setup> setups(3);
  setups[0].icon = [] { return std::string(loadGlobalIcon()); };
  setups[0].size = 24;
  setups[0].hintKey = "Exception hint load global";
  setups[0].enabled = enabled;
  setups[0].action = loadGlobalIntoSelectedEntry;
  setups[1].icon = [] { return std::string("trash"); };
  setups[1].size = 20;
  setups[1].hintKey = "Exception hint remove all";
  setups[1].enabled = enabled;
  setups[1].action = removeAllFromSelectedEntry;
  setups[2].icon = [] {
    const auto* e = selectedKeysEntry();
    return std::string(e && e->keyLock ? "lock" : "lock.open");
  };
  setups[2].size = 20;
  setups[2].hintKey = "Exception hint key lock";
  setups[2].bigHint = true;
  setups[2].trailingPadding = 0;
  setups[2].enabled = enabled;
  setups[2].action = toggleSelectedKeyLock;
  auto* row = new ExceptionHeaderRow(id, toggleSelectedEntryEnabled, std::move(setups), this);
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

void KeysView::setHeightLimit(int pixels) {
  heightLimit_ = std::max(0, pixels);
  fitScrollArea();
}

void KeysView::fitScrollArea() {
  // As tall as the sections, within what the tab view (or the popover holding the view) may take
  // under the strip and the header; the tab host follows the view's layout from there, and the
  // sections scroll beyond it.
  const double limit = heightLimit_ > 0 ? heightLimit_ : tabViewMaxHeight();
  const int above = (embedded_ ? 0 : strip_->sizeHint().height()) + (header_ ? header_->sizeHint().height() : 0);
  const int room = limit > 0 ? static_cast<int>(limit) - above : QWIDGETSIZE_MAX;
  const int wanted = std::max(0, std::min(content_->sizeHint().height(), room));
  if (scroll_->minimumHeight() != wanted || scroll_->maximumHeight() != wanted) scroll_->setFixedHeight(wanted);
}

QWidget* KeysView::selectedRow() const {
  const KeyHilited h = sharedKeyHighlighted().h.get();
  if (h.key)
    for (auto* r : content_->rows_)
      if (r->key() == *h.key && r->mod() == h.mod) return r;
  // The cards as built last: the ones a rebuild replaced may linger until deleted.
  for (auto* card : content_->cards_)
    for (auto* r : card->findChildren<SpecialKeyRowWidget*>())
      if (r->highlighted()) return r;
  return nullptr;
}

void KeysView::reveal(QWidget* row) {
  // Measured on the content laid out at its full height, whatever the scroll area has taken in
  // of it so far.
  fitScrollArea();
  const int shown = scroll_->maximumHeight() < QWIDGETSIZE_MAX ? scroll_->maximumHeight() : scroll_->viewport()->height();
  const int total = content_->sizeHint().height();
  if (content_->height() < total) content_->resize(content_->width(), total);
  content_->layout()->activate();
  const int top = row->mapTo(content_, QPoint(0, 0)).y();
  revealBand(scroll_, top, top + row->sizeHint().height(), shown, total);
}

void KeysView::revealSelectedNowAndNext() {
  if (auto* row = selectedRow()) reveal(row);
  // Again once the panel has followed the new height on the next turn.
  postWhileAlive(alive_, [this] {
    if (auto* row = selectedRow()) reveal(row);
  });
}

void KeysView::revealSelectedRow() {
  revealAsked_ = true;
  scheduleRebuild();
}

void KeysView::selectKeysTabEntry(const std::string& id) { keys::selectKeysTabEntry(id); }

void KeysView::clearKeyHighlights() { keys::clearKeyHighlights(); }

void KeysView::scheduleRebuild() {
  if (pending_) return;
  pending_ = true;
  postWhileAlive(alive_, [this] {
    pending_ = false;
    rebuildNow();
  });
}

void KeysView::rebuildNow() {
  const auto shape = keysContentShape();
  const std::string headerShape = keysHeaderShape();
  if (headerShape != property("nvHeaderShape").toString().toStdString()) {
    buildHeader();
    setProperty("nvHeaderShape", QString::fromStdString(headerShape));
  } else if (header_) {
    for (auto* w : header_->findChildren<QWidget*>()) w->update();
  }
  bool revealNow = std::exchange(revealAsked_, false);
  if (shape != shape_) {
    // The selected row as it was: a row the person just added, or the editor a choice of theirs
    // just opened under it, is brought into sight (the lists may run past the panel).
    const auto editorOf = [](QWidget* row) -> QWidget* {
      if (auto* g = dynamic_cast<GeneralKeyRowWidget*>(row)) return g->editor();
      if (auto* k = dynamic_cast<SpecialKeyRowWidget*>(row)) return k->editor();
      return nullptr;
    };
    QWidget* before = selectedRow();
    const bool wasThere = before != nullptr;
    const bool hadEditor = wasThere && editorOf(before);
    shape_ = shape;
    content_->build();
    if (QWidget* now = selectedRow(); now && (!wasThere || (editorOf(now) && !hadEditor))) revealNow = true;
  } else {
    content_->refresh();
  }
  if (revealNow) revealSelectedNowAndNext();
  strip_->update();
}

void KeysView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The Shortcuts names are read off the main loop; the menus show them once they arrive.
  reloadShortcutNamesAsync();
  platform::backgroundQueue().async([] { apps::updateAppList(); });
}

void KeysView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!shown_) return;
  shown_ = false;
  // The application closes its windows as it quits: that hide is no leaving of the tab.
  keysTabLeft(quitting_ || QCoreApplication::closingDown());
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
