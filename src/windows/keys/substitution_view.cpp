/*
 * Builds the Keys tab's modifier-substitution switch and, for one substitution record, an outlined
 * block. The block holds a header with the product name, the vendor name and a "+" button,
 * followed by one row widget per substitution row. Each row has a source key box, a direction
 * arrow button, a destination key box and a delete button. Rows hold only a record index and a row
 * index, so every label, colour and enabled state is read from the model each time it is asked
 * for. Every edit is made through the model's functions: select a box, choose a key, toggle the
 * direction, delete the row.
 */
#include "windows/keys/substitution_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/keys/keys_model.h"
#include "ui/localization_helpers.h"
#include "windows/framework/style.h"
#include "windows/keys/key_box.h"
#include "windows/keys/keys_widgets.h"

namespace nv::ui::keys {

namespace {

// One substitution row of a keyboard.
class SubRowWidget : public QWidget {
 public:
  // Rows keep indices, not data. If the record is gone or the index no longer has a row,
  // substitutionRow gives nullopt, the boxes show an empty label and the arrow is drawn one-way.
  SubRowWidget(std::size_t record, std::size_t idx, QWidget* parent) : QWidget(parent), record_(record), idx_(idx) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addSpacing(10);
    h->addWidget(new KeyBox(box(true), this));
    // The arrow is drawn 10 in from each side of the 40 x 20 button, so it is 20 wide, and it is
    // drawn both-way only when the row's bidir is set.
    dir_ = new GlyphButton(QSize(40, 20), [this](QPainter& p, const QRectF& r, const QColor& c) {
      const auto* s = sub();
      const auto row = s ? substitutionRow(*s, idx_) : std::nullopt;
      drawArrow(p, r.adjusted(10, 0, -10, 0), c, row && row->bidir);
    }, [this] { toggleSubstitutionRowDirection(record_, idx_); }, this);
    dir_->setObjectName("substitutionDirection");
    // The button is enabled only while the record exists and directionDisabled allows this row.
    dir_->setEnabledRule([this] {
      const auto* s = sub();
      return s && !directionDisabled(*s, idx_);
    });
    h->addWidget(dir_);
    h->addWidget(new KeyBox(box(false), this));
    h->addSpacing(10);
    h->addWidget(new ConfirmDelButton(true, [this] { deleteSubstitutionRowOf(record_, idx_); }, this));
    h->addStretch(1);
    // Called once the children exist, so the first paint reads the model's current values.
    refresh();
  }
  void refresh() {
    // Labels and colours are lambdas that read the model, so scheduling a repaint of every
    // descendant is all a row needs to show new data.
    for (auto* w : findChildren<QWidget*>()) w->update();
  }

 private:
  const settings::KeySub* sub() const { return substitutionRecord(record_); }
  bool selected(bool source) const { return substitutionBoxSelected(record_, idx_, source); }
  KeyBox::Setup box(bool source) {
    KeyBox::Setup setup;
    setup.width = source ? 111 : 117;
    // Shared by the label and the outline. A selected box takes the accent colour; otherwise
    // substitutionBoxColor picks primary or tertiary.
    auto colour = [this, source] {
      if (selected(source)) return accentColor(this);
      return substitutionBoxColor(record_, idx_, source) == BoxColor::primary ? primaryColor(this) : tertiaryColor(this);
    };
    setup.label = [this, source, colour] {
      const auto* s = sub();
      const auto row = s ? substitutionRow(*s, idx_) : std::nullopt;
      // The source box shows the row's src key and the destination box shows its dst key.
      return std::pair{row ? QString::fromStdString(substitutionKeyLabel(source ? row->src : row->dst)) : QString(), colour()};
    };
    setup.outline = colour;
    setup.active = [this, source] { return selected(source); };
    setup.select = [this, source] { selectSubstitutionBox(record_, idx_, source); };
    // The menu is rebuilt each time it opens, so its marks and enabled states match the model at
    // that moment. Divider entries become separators, and each entry's value is passed on as the
    // chosen key.
    setup.menu = [this, source] {
      auto* m = makeMenu(this);
      for (const auto& e : substitutionMenuEntries(record_, idx_, source)) {
        if (e.divider) {
          m->addSeparator();
          continue;
        }
        addEntry(m, e.name, e.marked, e.enabled, "",
                 [r = record_, i = idx_, p = static_cast<std::size_t>(e.value), source] { chooseSubstitutionKey(r, i, p, source); });
      }
      return m;
    };
    return setup;
  }
  std::size_t record_, idx_;
  GlyphButton* dir_ = nullptr;
};

}  // namespace

ToggleCombo* buildSubstitutionSwitch(QWidget* parent) {
  auto* sw = new ToggleCombo(substitutionSwitchBinding(), localized("Keys tab enable modifier key substitution control"),
                             helpText(HelpTopic::keysSub), [](bool on, bool) { substitutionSwitched(on); },
                             ColorRole::primary, parent);
  sw->setObjectName("substitutionSwitch");
  return sw;
}

QWidget* buildSubstitutionBlock(std::size_t record, QWidget* parent) {
  // Because `const auto` drops the reference, this is a copy of the record at build time. The row
  // count and names are fixed for this block, and new or removed rows appear only in a block built
  // again.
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
  auto* add = plusButton([record] { addSubstitutionRowTo(record); }, header);
  add->setObjectName("addSubstitutionRow");
  hh->addWidget(add);
  auto* block = framedBlock(header, "substitutionBlock", parent);
  // The layout is cast to a vertical layout, so the header and rows stack in the order they are
  // added.
  auto* v = static_cast<QVBoxLayout*>(block->layout());
  const auto n = substitutionRowCount(sub);
  // No rows yet: a little room inside the outline, so it reads as an empty frame, not a line.
  if (n == 0) v->addSpacing(24);
  for (std::size_t r = 0; r < n; ++r) {
    auto* row = new SubRowWidget(record, r, block);
    row->setObjectName("substitutionRow");
    v->addWidget(row, 0, Qt::AlignHCenter);
  }
  // With rows, 4 units of space go after the layout's first item. For example, with 3 rows the gap
  // comes before the first row.
  if (n) v->insertSpacing(1, 4);
  return block;
}

}  // namespace nv::ui::keys
