/*
 * Builds the editor of a "Url" binding as two right-aligned lines, each ending in a framed text
 * field with small symbol buttons before it. Every field reads and writes through its own copy of
 * the row's binding. The field's text is fetched from the binding on each read, and the field
 * commits through commitFieldText. The shortcuts menu is refilled from the shared shortcut list
 * each time it opens. refresh recolours the target field from what the binding's appName resolves
 * to and re-reads both fields. It runs after construction, on each user edit of the target, after
 * a paste or a shortcut choice, and on each show.
 */
#include "windows/framework/url_editor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "actions/open_target.h"
#include "actions/shortcut_list.h"
#include "windows/framework/style.h"

namespace nv::ui {

namespace {
// Width of a field: its frame is fixed at 209 + 8 = 217, which covers the frame's left and right
// margins of 4.
constexpr int kFieldWidth = 209;

// The outlined frame around a text field.
class FieldFrame : public QWidget {
 public:
  explicit FieldFrame(QWidget* field) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(4, 2, 4, 2);
    l->addWidget(field);
    setFixedWidth(kFieldWidth + 8);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(uiColor(ColorRole::secondary, this), 1));
    // The half-pixel inset puts the 1-pixel outline on pixel centres, inside the widget's rect.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  }
};

void attachHintTo(QWidget* view, const std::string& key, bool big) {
  hintPanel().attach(view, localized(key), big);
}
}  // namespace

// --- SymbolButton ---

SymbolButton::SymbolButton(std::string symbol, double size, std::function<void()> action, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), action_(std::move(action)) {
  // Two pixels of margin on each side of the symbol: a size of 12 gives a 16 x 16 button, and
  // paintEvent draws the symbol into the rect shrunk by 2.
  setFixedSize(static_cast<int>(size) + 4, static_cast<int>(size) + 4);
  setCursor(Qt::ArrowCursor);
}

void SymbolButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A disabled button stays tertiary even while pressed; pressed only matters when enabled.
  const ColorRole role = !isEnabled() ? ColorRole::tertiary : pressed_ ? ColorRole::secondary : ColorRole::primary;
  paintIcon(p, symbol_, QRectF(rect()).adjusted(2, 2, -2, -2), uiColor(role, this));
}

// Accepting the press keeps it from reaching the box; the secondary colour shows until release.
void SymbolButton::mousePressEvent(QMouseEvent* event) {
  event->accept();
  pressed_ = true;
  update();
}

void SymbolButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // The action runs only when the release lands inside the button and the button is enabled, so
  // dragging off before releasing cancels it.
  const bool inside = rect().contains(event->position().toPoint());
  pressed_ = false;
  update();
  if (inside && isEnabled() && action_) action_();
}

// --- UrlEditorBox ---

UrlEditorBox::UrlEditorBox(Binding<settings::BindAction> binding, std::string rowId, QWidget* parent)
    : QWidget(parent), binding_(std::move(binding)), rowId_(std::move(rowId)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(4, 4, 4, 4);
  box->setSpacing(10);

  // Each field's getter and setter capture a copy of binding_ and the field kind. The field's tag
  // is rowId_ plus the field's suffix.
  const auto makeField = [this](UrlField f, const char* placeholder, bool autoFocus, ColorRole color) {
    Binding<std::string> text{[b = binding_, f] { return urlFieldText(b.get(), f); },
                              [b = binding_, f](std::string t) { writeUrlField(b, f, t); }};
    return new QVTextField(placeholder, autoFocus, rowId_ + urlFieldSuffix(f), color, std::move(text), {},
                           [b = binding_, f](const std::string& t) { commitFieldText(b, f, t); });
  };

  // Name line.
  auto* nameLine = new QHBoxLayout;
  nameLine->setSpacing(6);
  nameLine->addStretch(1);
  auto* help = new HelpIcon(helpText(HelpTopic::url), true, this);
  nameLine->addWidget(help);
  auto* pasteName = new SymbolButton("document.on.clipboard", 12, [this] { paste(UrlField::name); }, this);
  pasteName->setObjectName("pasteName");
  attachHintTo(pasteName, "Hint paste", false);
  nameLine->addWidget(pasteName);
  name_ = makeField(UrlField::name, "Name", true, ColorRole::primary);
  nameLine->addWidget(fieldFrame(name_));
  box->addLayout(nameLine);

  // Target line.
  auto* targetLine = new QHBoxLayout;
  targetLine->setSpacing(6);
  targetLine->addStretch(1);
  shortcuts_ = new QMenu(this);
  shortcuts_->setObjectName("shortcutsMenu");
  // The list is rebuilt on every opening, so shortcuts added or removed since the last opening
  // show up; clearing first drops the old actions.
  connect(shortcuts_, &QMenu::aboutToShow, this, [this] {
    shortcuts_->clear();
    for (const auto& n : actions::ShortcutList::shared().names()) {
      auto* a = shortcuts_->addAction(QString::fromStdString(n));
      connect(a, &QAction::triggered, this, [this, n] {
        chooseShortcut(binding_, n);
        // The choice writes the binding, so the target's text and colour are re-read at once.
        refresh();
      });
    }
  });
  // The menu pops up under the bolt button's bottom-left corner, mapped to screen coordinates.
  auto* bolt = new SymbolButton(
      "bolt.fill", 13, [this] { shortcuts_->popup(shortcutsButton_->mapToGlobal(QPoint(0, shortcutsButton_->height()))); },
      this);
  shortcutsButton_ = bolt;
  bolt->setObjectName("shortcutsButton");
  attachHintTo(bolt, "Hint shortcuts", false);
  targetLine->addWidget(bolt);
  auto* pasteTarget = new SymbolButton("document.on.clipboard", 12, [this] { paste(UrlField::target); }, this);
  pasteTarget->setObjectName("pasteTarget");
  attachHintTo(pasteTarget, "Hint paste", false);
  targetLine->addWidget(pasteTarget);
  // The starting colour comes from resolving the binding's current appName as an open target, as
  // refresh does later.
  target_ = makeField(UrlField::target, "URL, path or shortcut", false,
                      targetFieldColor(static_cast<std::uint8_t>(actions::resolveOpenTarget(binding_.get().appName))));
  targetLine->addWidget(fieldFrame(target_));
  box->addLayout(targetLine);

  // textEdited fires on user typing only, so each keystroke re-resolves the target and its colour
  // follows what is typed.
  connect(target_, &QLineEdit::textEdited, this, [this] { refresh(); });
  refresh();
}

UrlEditorBox::~UrlEditorBox() = default;

QWidget* UrlEditorBox::fieldFrame(QVTextField* field) {
  return new FieldFrame(field);
}

void UrlEditorBox::paste(UrlField field) {
  std::optional<std::string> text;
  // Only plain text is taken; without any, text stays empty and pasteIntoUrlField gets nullopt.
  if (const QMimeData* m = QGuiApplication::clipboard()->mimeData(); m && m->hasText())
    text = QGuiApplication::clipboard()->text().toStdString();
  pasteIntoUrlField(binding_, field, text, rowId_);
  refresh();
}

void UrlEditorBox::refresh() {
  const ColorRole targetColor =
      targetFieldColor(static_cast<std::uint8_t>(actions::resolveOpenTarget(binding_.get().appName)));
  target_->setColorRole(targetColor);
  // The fields colour their text from the frame they sit in when they show, so the box may be
  // built before it joins the panel.
  name_->refresh();
  target_->refresh();
}

// The press is accepted here so it does not travel on to the widgets under the box.
void UrlEditorBox::mousePressEvent(QMouseEvent* event) { event->accept(); }

void UrlEditorBox::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

}  // namespace nv::ui
