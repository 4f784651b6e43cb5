/*
 * Builds the two kinds of rows on the Keys tab: general rows, keyed by app id, key and modifiers,
 * and special rows, keyed by option index and control id. Each row is one line with a trigger
 * KeyBox, an arrow glyph, an action KeyBox and a delete button, and sometimes a Url editor beneath
 * it. The boxes get closures that read the row's state each time they paint, so refresh only has
 * to repaint. Menus are built fresh on every press through makeMenu, which deletes them on close.
 * Their entries write through the row's access or move functions.
 */
#include "windows/keys/key_rows_view.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "actions/open_target.h"
#include "settings/binding_descriptions.h"
#include "vocabulary/control_ids.h"
#include "windows/framework/style.h"
#include "windows/framework/url_editor.h"
#include "windows/keys/keys_widgets.h"

namespace nv::ui::keys {

namespace {

// The text of a binding in a row's action box: its description, with the kind of its target.
std::string bindingText(bool general, const std::optional<BindAction>& b) {
  // A missing binding gives an empty string, which keyBindingLabel then turns into the box's text.
  if (!b) return "";
  // The open-target kind of the binding's appName goes to the description as a byte.
  const auto kind = static_cast<std::uint8_t>(actions::resolveOpenTarget(b->appName));
  return withDrawableMarks(settings::keyBindingDescription(general, *b, kind));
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
  // half asks for the row's selected half each time it is called. Every label, outline and active
  // closure below therefore follows later selection changes without the row being rebuilt.
  auto half = [this] { return rowHalf(ref()); };
  KeyBox::Setup ks;
  ks.width = 111;
  ks.label = [this, half] {
    const auto l = keyTriggerLabel(key_, mod_, half() == Half::key, currentChord());
    return std::pair{QString::fromStdString(l.text), l.accent ? accentColor(this) : rowColor(color_, this)};
  };
  ks.outline = [this, half] { return half() == Half::key ? accentColor(this) : rowColor(color_, this); };
  // KeyBox::press checks active: a press on the unselected half calls select, and a press on the
  // selected half builds and opens the menu.
  ks.active = [half] { return half() == Half::key; };
  ks.select = [this] { selectKeyRow(true); };
  ks.menu = [this] { return buildTriggerMenu(); };
  keyBox_ = new KeyBox(std::move(ks), this);
  KeyBox::Setup as;
  as.width = 117;
  as.label = [this, half] {
    const auto l = keyBindingLabel(bindingText(true, rowBinding(ref())), half() == Half::action, currentChord());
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
  // The binding is read before the editor exists, so the destructor can pass the pre-edit binding
  // to scheduleUrlEditPropagation.
  if (rowShowsUrlEditor(ref())) {
    urlOldBinding_ = rowBinding(ref());
    editor_ = makeUrlEditor(generalRowId(key_, mod_), urlEditorAccess(appid_, key_, mod_), this);
    v->addWidget(editor_, 0, Qt::AlignRight);
  }
}

GeneralKeyRowWidget::~GeneralKeyRowWidget() {
  // A global row's edit reaches its followers once the editor's fields have committed.
  if (editor_) scheduleUrlEditPropagation(appid_, key_, mod_, urlOldBinding_);
}

QMenu* GeneralKeyRowWidget::buildTriggerMenu() {
  auto* m = makeMenu(this);
  for (const auto& e : triggerMenuEntries(ref())) {
    if (e.divider) {
      m->addSeparator();
      continue;
    }
    const auto code = static_cast<std::uint16_t>(e.value);
    // The row reference and code are captured when the menu is built, so choosing an entry later
    // applies to that row.
    addEntry(m, e.name, e.marked, e.enabled, "", [row = ref(), code] { chooseRowTrigger(row, code); });
  }
  return m;
}

QMenu* GeneralKeyRowWidget::buildActionMenu() {
  auto* m = makeMenu(this);
  fillActionMenu(m, true, generalRowAccess(appid_, key_, mod_));
  return m;
}

void GeneralKeyRowWidget::selectKeyRow(bool src) { keys::selectKeyRow(ref(), src); }

void GeneralKeyRowWidget::deleteKeyRow() { deleteGeneralKeyRow(ref()); }

// Labels and outlines are computed while painting, so update() is enough for the boxes. The cast
// gives null when no editor was made, and then the refresh is skipped.
void GeneralKeyRowWidget::refresh() {
  keyBox_->update();
  actionBox_->update();
  if (auto* ed = qobject_cast<UrlEditorBox*>(editor_)) ed->refresh();
}

// ---------------------------------------------------------------------------------------------
SpecialKeyRowWidget::SpecialKeyRowWidget(int optIndex, std::uint16_t cid, QWidget* parent)
    : QWidget(parent), optIndex_(optIndex), cid_(cid) {
  // The whole row handles its own presses, and mousePressEvent turns a left press on its free area
  // into selecting the row.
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
  // Both boxes of a special row share highlighted, so the row has one selection instead of the
  // general rows' two halves.
  ids.active = [this] { return highlighted(); };
  ids.select = [this] { selectSpecialKeyRow(optIndex_, cid_); };
  ids.menu = [this] {
    auto* m = makeMenu(this);
    for (const auto& e : specialKeyMenuEntries(optIndex_)) {
      const auto id = static_cast<std::uint16_t>(e.value);
      // Every entry is added unmarked; e.marked only chooses the colour set below.
      auto* entry = addEntry(m, withDrawableMarks(actions::controlIdDisplayName(id)), false, e.enabled, "",
                             [o = optIndex_, old = cid_, id] { moveSpecialKeyRow(o, old, id); });
      // A control id the keyboard flags (bit 0x04) reads in green at 60 %.
      if (e.marked) setEntryColour(entry, QColor(48, 209, 88, 153));
    }
    return m;
  };
  KeyBox::Setup act;
  act.width = 117;
  act.label = [this] {
    const auto l = keyBindingLabel(bindingText(false, specialKeyAccess(optIndex_, cid_).get()), highlighted(), currentChord());
    // When the label is neither primary nor accent, it falls back to the primary colour, since
    // special rows have no row colour.
    return std::pair{QString::fromStdString(l.text), l.primary ? primaryColor(this) : l.accent ? accentColor(this) : primaryColor(this)};
  };
  // The action box reuses the id box's closures, so pressing either box selects the same row.
  act.outline = ids.outline;
  act.active = ids.active;
  act.select = ids.select;
  act.menu = [this] {
    auto* m = makeMenu(this);
    fillActionMenu(m, false, specialKeyAccess(optIndex_, cid_));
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
  // The delete button is always enabled here, unlike the general row's delEn flag.
  line->addWidget(new ConfirmDelButton(true, [this] { deleteSpecialKeyRow(optIndex_, cid_); }, this));
  line->addStretch(1);
  v->addLayout(line);
  // This is checked only at construction, so the editor appears or disappears only when the row is
  // rebuilt.
  if (highlighted() && showsUrlEditor(specialKeyAccess(optIndex_, cid_).get())) {
    editor_ = makeUrlEditor(quirkRowId(cid_, 0), specialKeyAccess(optIndex_, cid_), this);
    v->addWidget(editor_, 0, Qt::AlignRight);
  }
}

void SpecialKeyRowWidget::refresh() {
  // Every child is repainted, which includes the arrow, whose colour follows highlighted().
  for (auto* w : findChildren<QWidget*>()) w->update();
  if (auto* ed = qobject_cast<UrlEditorBox*>(editor_)) ed->refresh();
}

void SpecialKeyRowWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) selectSpecialKeyRow(optIndex_, cid_);
}

}  // namespace nv::ui::keys
