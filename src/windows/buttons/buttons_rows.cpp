/*
 * Builds one binding row of the Buttons tab: a right-aligned trigger caption, an outlined action
 * box that opens the action menu, click-through and multi-shot check boxes, a delete button, and a
 * URL editor below them when the row calls for one. BindingRowView holds the row's BindingRowInfo,
 * and update() replaces it and repaints each part. The child boxes hold no state of their own:
 * they read info() and label() back from the row each time they paint. On a row that is not
 * highlighted, a press on the row, the action box or a check box selects the row. Only a
 * highlighted row opens the menu or toggles a flag. The menu is built anew on each open from
 * actionMenuEntries.
 */
#include "windows/buttons/buttons_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "actions/open_actions.h"
#include "windows/framework/app_launch_menu.h"
#include "windows/framework/box_menu.h"
#include "windows/framework/control_kind.h"
#include "windows/framework/controls.h"
#include "windows/framework/style.h"
#include "windows/framework/url_editor.h"

namespace nv::ui::buttons {

// One font both paints the action text and is handed to the elision, so the width is measured in
// the font that draws it.
QFont actionBoxFont() { return uiFont(13, QFont::Light); }

namespace {

// The outlined box of the row's action menu.
class ActionBox : public QWidget {
 public:
  explicit ActionBox(BindingRowView* row) : QWidget(row), row_(row) {
    // 144 × 32 px. The outline below is inset 8.5 px at the sides and 6.5 px at top and bottom,
    // which leaves a 127 × 19 box around the 120 px text area.
    setFixedSize(120 + 8 + 16, 20 + 12);
    setObjectName("actionBox");
    setProperty(kControlKind, "rowMenu");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel insets put the 1 px pen on pixel centres, so the antialiased outline stays
    // sharp.
    const QRectF box = QRectF(rect()).adjusted(8.5, 6.5, -8.5, -6.5);
    const auto& info = row_->info();
    // The outline is the muted accent while the row is highlighted, otherwise the row's normal
    // colour; the text takes the label's own colour.
    p.setPen(QPen(uiColor(info.highlighted ? ColorRole::mutedAccent : info.normColor, this), 1));
    p.drawRoundedRect(box, 4, 4);
    const QFont f = actionBoxFont();
    p.setFont(f);
    p.setPen(uiColor(row_->label().color, this));
    p.drawText(box, Qt::AlignCenter, elideWithTooltip(this, row_->actionText(), f, kActionBoxTextWidth));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Accepted here so the press never reaches the row's own handler; the row chooses between
    // selecting and opening the menu.
    event->accept();
    row_->pressActionBox();
  }

 private:
  BindingRowView* row_;
};

// The click-through or multi-shot check box of a row.
class FlagBox : public QWidget {
 public:
  // flag points to a BindAction member, so one class serves both boxes. offered decides whether
  // the box shows at all, and toggle writes the change.
  FlagBox(BindingRowView* row, bool BindAction::*flag, std::function<bool()> offered, std::function<void()> toggle)
      : QWidget(row), row_(row), flag_(flag), offered_(std::move(offered)), toggle_(std::move(toggle)) {
    setFixedSize(28, 32);
    setProperty(kControlKind, "check");
  }
  bool offered() const { return offered_(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // When not offered, the box paints nothing but keeps its fixed 28 × 32 size, so the delete
    // button stays in the same column on every row.
    if (!offered_()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& info = row_->info();
    const QColor c = uiColor(info.highlighted ? ColorRole::mutedAccent : info.normColor, this);
    // A 19 px square from y 6.5 to 25.5, roughly centred in the 32 px height.
    const QRectF box(0.5, 6.5, 19, 19);
    p.setPen(QPen(c, 1));
    p.drawRoundedRect(box, 4, 4);
    if (info.binding.*flag_) paintIcon(p, "checkmark", box.adjusted(3, 3, -3, -3), c);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Not offered, or the row not yet highlighted: the press selects the row.
    if (!offered_() || !row_->info().highlighted) {
      // The box is a child of the row, so an ignored press goes on to
      // BindingRowView::mousePressEvent, which selects the row.
      event->ignore();
      return;
    }
    event->accept();
    toggle_();
  }

 private:
  BindingRowView* row_;
  bool BindAction::*flag_;
  std::function<bool()> offered_;
  std::function<void()> toggle_;
};

}  // namespace

// The object name comes from rowFieldId(key), so a row can be looked up by its key. The vertical
// layout holds the control line and, below it, the editor when there is one.
BindingRowView::BindingRowView(BindingRowInfo info, QWidget* parent) : QWidget(parent), info_(std::move(info)) {
  setObjectName(QString::fromStdString(rowFieldId(info_.key)));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  line_ = new QWidget(this);
  auto* h = new QHBoxLayout(line_);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  trigger_ = new QLabel(line_);
  trigger_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  trigger_->setFont(uiFont(13, QFont::Light));
  // Presses on the caption fall through to the row and select it.
  trigger_->setAttribute(Qt::WA_TransparentForMouseEvents);
  h->addWidget(trigger_, 1);
  actionBox_ = new ActionBox(this);
  h->addWidget(actionBox_);
  // These lambdas read info_ when they are called, so they follow each update().
  auto* ct = new FlagBox(
      this, &BindAction::clickTh, [this] { return clickThroughOffered(info_.key.ges, info_.binding); },
      [this] { toggleClickThrough(ref()); });
  clickTh_ = ct;
  h->addWidget(clickTh_);
  auto* ms = new FlagBox(
      this, &BindAction::multiShot,
      [this] { return multiShotOffered(info_.key.btn, info_.key.ges, info_.binding); },
      [this] { toggleMultiShot(ref()); });
  multiShot_ = ms;
  h->addWidget(multiShot_);
  // The delete action captures the row reference as it was at construction; update() does not
  // change it.
  delete_ = new ConfirmDelButton(info_.delEn, [ref = ref()] { deleteBinding(ref); }, line_);
  h->addWidget(delete_);
  v->addWidget(line_);
  hintPanel().attach(clickTh_, localized("Hint binding click through"), false);
  hintPanel().attach(multiShot_, localized("Hint binding multishot"), false);
  // The editor is only ever made here; update() neither adds nor removes it. The Buttons view
  // counts editorBoxShown in a row's shape, so a change makes new rows.
  if (editorBoxShown(info_.highlighted, info_.binding)) {
    editor_ = new UrlEditorBox(ref().binding, rowFieldId(info_.key), this);
    v->addWidget(editor_, 0, Qt::AlignRight);
    // This is the binding before any edit in the box. The destructor passes it to
    // schedulePropagation.
    urlOldBinding_ = ref().binding.get();  // remembered when the box is shown
  }
  update(info_);
}

BindingRowView::~BindingRowView() {
  // The row is destroyed when the list is rebuilt, so edits made through the box are propagated
  // after the row leaves.
  if (editor_) schedulePropagation(info_.appid, info_.key, urlOldBinding_);
}

RowRef BindingRowView::ref() const { return rowRefOf(info_); }

QString BindingRowView::triggerText() const { return trigger_->text(); }

// The constructor always makes both boxes FlagBoxes, which is what makes the static casts valid.
bool BindingRowView::clickThroughShown() const { return static_cast<FlagBox*>(clickTh_)->offered(); }
bool BindingRowView::multiShotShown() const { return static_cast<FlagBox*>(multiShot_)->offered(); }

void BindingRowView::update(const BindingRowInfo& info) {
  info_ = info;
  trigger_->setText(QString::fromStdString(rowTitle(info_.key)));
  QPalette pal = trigger_->palette();
  pal.setColor(QPalette::WindowText, uiColor(info_.highlighted ? ColorRole::mutedAccent : info_.normColor, this));
  trigger_->setPalette(pal);
  // refreshLabel recomputes the action text and repaints the action box; the flag boxes repaint
  // separately because their state comes from info_.
  refreshLabel();
  clickTh_->update();
  multiShot_->update();
  if (editor_) editor_->refresh();
}

void BindingRowView::refreshLabel() {
  // Only a highlighted row reads the keys being held; other rows get an empty LiveKeys.
  const LiveKeys keys = info_.highlighted ? currentLiveKeys() : LiveKeys{};
  label_ = hotkeyLabel(info_.highlighted, keys, info_.key.ges, info_.binding, info_.normColor, targetKindOf(info_.binding));
  actionBox_->update();
}

void BindingRowView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  selectByPress();
}

void BindingRowView::selectByPress() {
  // The callback runs first, so the view records which row a press chose before that row's
  // selection triggers a rebuild.
  if (selectedByPress_) selectedByPress_(info_.identity);
  selectRow(ref());
}

void BindingRowView::pressActionBox() {
  // The first press on a row only selects it; a second press, once it is highlighted, opens the
  // menu.
  if (!info_.highlighted) {
    selectByPress();
    return;
  }
  auto* menu = makeActionMenu(window());
  // The menu belongs to the window, not the row, and is deleted when closed, so opening it again
  // never piles up menus.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Anchored 8 px in and 6 px above the box's bottom, the same insets as the painted outline.
  popUpBoxMenu(menu, actionBox_, actionBox_->mapToGlobal(QPoint(8, actionBox_->height() - 6)),
               checkedEntry(menu));
}

QMenu* BindingRowView::makeActionMenu(QWidget* parent) const {
  auto* menu = new QMenu(parent);
  menu->setObjectName("actionMenu");
  menu->setToolTipsVisible(true);
  menu->setFont(uiFont(13, QFont::Light));
  // The actions capture these copies, not this row, which a rebuild may delete while the menu is
  // still open.
  const RowRef row = ref();
  const BindAction b = info_.binding;
  // Only marked entries become checkable, so unmarked ones show no check mark.
  const auto mark = [](QAction* a, bool marked) {
    a->setCheckable(marked);
    a->setChecked(marked);
  };
  for (const auto& e : actionMenuEntries(info_.key.ges, b)) {
    switch (e.kind) {
      case ActionMenuEntry::Divider: menu->addSeparator(); break;
      case ActionMenuEntry::Action: {
        auto* a = menu->addAction(QString::fromStdString(e.title));
        a->setToolTip(QString::fromStdString(e.hint));
        mark(a, e.marked);
        QObject::connect(a, &QAction::triggered, [row, id = e.act] { selectMenuAction(row, id); });
        break;
      }
      case ActionMenuEntry::ModClicks: {
        auto* sub = menu->addMenu(QString::fromStdString(e.title));
        dropHintsWhenShown(sub);
        sub->menuAction()->setToolTip(QString::fromStdString(e.hint));
        mark(sub->menuAction(), e.marked);
        // One submenu per modifier combination, each listing its click kinds; a kind's action
        // sends the combination's name and the kind's name.
        for (const auto& combo : modClicksMenu(b)) {
          auto* kinds = sub->addMenu(QString::fromStdString(combo.combination.name));
          dropHintsWhenShown(kinds);
          mark(kinds->menuAction(), combo.combination.marked);
          for (const auto& k : combo.kinds) {
            auto* a = kinds->addAction(QString::fromStdString(k.name));
            mark(a, k.marked);
            QObject::connect(a, &QAction::triggered,
                             [row, c = combo.combination.name, n = k.name] { selectModClick(row, c, n); });
          }
        }
        break;
      }
      case ActionMenuEntry::AppLaunch: {
        auto* sub = menu->addMenu(QString::fromStdString(e.title));
        dropHintsWhenShown(sub);
        sub->menuAction()->setToolTip(QString::fromStdString(e.hint));
        mark(sub->menuAction(), e.marked);
        // The launch list is filled when the submenu shows, so it reads actions::appList() at that
        // time.
        fillAppLaunchMenuWhenShown(
            sub,
            [b] {
              AppLaunchChoices c;
              for (auto& app : appLaunchMenu(b, *actions::appList())) {
                // The index is pushed before the name, so it is that name's position: if the third
                // app is marked, marked gets 2.
                if (app.marked) c.marked.push_back(c.names.size());
                c.names.push_back(std::move(app.name));
              }
              return c;
            },
            [row](const std::string& name) { selectAppLaunch(row, name); });
        break;
      }
    }
  }
  return menu;
}

}  // namespace nv::ui::buttons
