#include "windows/ui_map.h"

#include <cxxabi.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "app/startup.h"
#include "base/text.h"
#include "platform/home/home.h"
#include "platform/runloop/real_loop.h"
#include "windows/apps/apps_view.h"
#include "windows/buttons/buttons_rows.h"
#include "windows/framework/control_kind.h"
#include "windows/framework/controls.h"
#include "windows/framework/setting_view.h"
#include "windows/framework/sliders.h"
#include "windows/framework/tab_host.h"
#include "windows/framework/tab_widgets.h"
#include "windows/framework/url_editor.h"
#include "windows/hint_window.h"
#include "windows/keys/key_box.h"
#include "windows/keys/keys_view.h"
#include "windows/keys/keys_widgets.h"

namespace nv::app {

namespace {

// "win" is the X window of the widget's top-level (0 when it has none yet): a driver checks that
// this window is the one under the pointer before it clicks.
void line(std::string& out, const char* kind, const QString& name, const QWidget* w, QRect r,
          const std::string* value = nullptr) {
  out += "{\"kind\":\"" + std::string(kind) + "\",\"name\":" + text::jsonString(name.toStdString()) +
         ",\"class\":" + text::jsonString(w->metaObject()->className()) + ",\"x\":" + std::to_string(r.x()) +
         ",\"y\":" + std::to_string(r.y()) + ",\"w\":" + std::to_string(r.width()) +
         ",\"h\":" + std::to_string(r.height()) +
         ",\"win\":" + std::to_string(static_cast<unsigned long long>(w->window()->internalWinId())) +
         (value ? ",\"value\":" + text::jsonString(*value) : std::string()) + "}\n";
}

// The first line of run/ui-map-sync, echoed as the map's first line. A driver writes a new value
// and waits for the echo: once it shows, the main loop has run since the write, so input sent
// before it has been handled and what it changed is in the map.
// The run folder, made sure of once when the map starts: making sure of it changes the disk's
// metadata, which waits for the disk (tens of milliseconds on a busy one), and the map is composed
// on the main loop.
std::filesystem::path& runFolder() {
  static auto* folder = new std::filesystem::path();
  return *folder;
}

std::string syncToken() {
  std::ifstream in(runFolder() / "ui-map-sync");
  std::string token;
  std::getline(in, token);
  return token;
}

// The widget's own class, also for one that has no meta-object of its own.
std::string dynamicClass(const QWidget* w) {
  // Demangled once a class: the map names every control at every walk.
  static auto* known = new std::unordered_map<std::type_index, std::string>();
  const std::type_info& type = typeid(*w);
  if (auto it = known->find(type); it != known->end()) return it->second;
  const char* mangled = type.name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && plain ? plain : mangled;
  std::free(plain);
  known->emplace(type, out);
  return out;
}

// What a person does with the widget: "switch", "slider", "delete" (two clicks), "text",
// "rowMenu" (a click selects its row, the next opens its menu), "help", "leaves" (quits, restarts
// or hides the status item), "button" (anything else a click acts on: what it opens, a menu, popover, picker
// or dialog, shows as a window of its own); nothing for what takes no click.
std::optional<std::string> controlKind(const QWidget* w) {
  const QVariant own = w->property(ui::kControlKind);
  if (own.isValid()) {
    const QString kind = own.toString();
    if (kind.isEmpty()) return std::nullopt;
    return kind.toStdString();
  }
  if (dynamic_cast<const ui::ToggleCombo*>(w)) return "switch";
  if (dynamic_cast<const ui::SliderBar*>(w)) return "slider";
  if (dynamic_cast<const ui::ConfirmDelButton*>(w)) return "delete";
  if (dynamic_cast<const ui::keys::KeyBox*>(w)) return "rowMenu";
  if (dynamic_cast<const ui::HelpIcon*>(w)) return "help";
  if (auto* edit = dynamic_cast<const QLineEdit*>(w)) {
    if (edit->isReadOnly() || qobject_cast<const QComboBox*>(w->parentWidget())) return std::nullopt;
    return "text";
  }
  if (dynamic_cast<const QAbstractButton*>(w) || dynamic_cast<const QComboBox*>(w) ||
      dynamic_cast<const ui::ModifierSelectCombo*>(w) || dynamic_cast<const ui::PanButton*>(w) ||
      dynamic_cast<const ui::AppChip*>(w) || dynamic_cast<const ui::LanguageMenu*>(w) ||
      dynamic_cast<const ui::keys::GlyphButton*>(w) || dynamic_cast<const ui::SymbolButton*>(w))
    return "button";
  return std::nullopt;
}

// A widget's top-left corner on screen, through its ancestors' already found: the map asks it of
// every widget and of each of their ancestors, and each asking of the toolkit climbs to the window.
// Valid for one walk.
std::unordered_map<const QWidget*, QPoint>& origins() {
  static auto* known = new std::unordered_map<const QWidget*, QPoint>();
  return *known;
}

QPoint origin(const QWidget* w) {
  auto& known = origins();
  if (auto it = known.find(w); it != known.end()) return it->second;
  const QWidget* parent = w->parentWidget();
  const QPoint at = w->isWindow() || !parent ? w->mapToGlobal(QPoint(0, 0)) : origin(parent) + w->pos();
  known.emplace(w, at);
  return at;
}

// The part of r that the widget's ancestors up to its window leave on screen (empty when
// scrolled away). A pop-up's parent is the window it came from, which does not clip it.
QRect shownPart(const QWidget* w, QRect r) {
  for (const QWidget* p = w->isWindow() ? nullptr : w->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget())
    r &= QRect(origin(p), p->size());
  return r.isValid() ? r : QRect();
}

// A control's name: its object name, else its class; led by the name of the nearest named widget
// around it, so that the same control of two rows differ. What it shows (a button's title, a
// key box's key) is its text.
QString controlName(const QWidget* w) {
  QString own = w->objectName().startsWith(QLatin1String("qt_")) ? QString() : w->objectName();
  if (own.isEmpty()) own = QString::fromStdString(dynamicClass(w));
  for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
      return p->objectName() + QLatin1Char('/') + own;
  return own;
}

QString controlText(const QWidget* w) {
  if (auto* b = dynamic_cast<const QAbstractButton*>(w)) return b->text();
  if (auto* chip = dynamic_cast<const ui::AppChip*>(w)) return chip->name();
  if (auto* box = dynamic_cast<const ui::keys::KeyBox*>(w)) return box->text();
  // A Buttons row's action box draws its row's label.
  for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (auto* row = qobject_cast<const ui::buttons::BindingRowView*>(p)) {
      if (row->actionBox() == w) return row->actionText();
      break;
    }
  if (auto* edit = dynamic_cast<const QLineEdit*>(w)) return edit->placeholderText();
  if (auto* bar = dynamic_cast<const ui::SliderBar*>(w)) {
    const auto* caption = bar->parentWidget() ? bar->parentWidget()->findChild<QLabel*>("caption") : nullptr;
    if (caption) return caption->text();
  }
  return {};
}

void controlLine(std::string& out, const QWidget* w, const std::string& kind) {
  // A slider is dragged on its bar; a switch tells whether it is on.
  QRect r(origin(w), w->size());
  std::string state;
  if (auto* bar = dynamic_cast<const ui::SliderBar*>(w))
    r = QRect(origin(bar) + bar->barRect().topLeft(), bar->barRect().size());
  if (auto* toggle = dynamic_cast<const ui::ToggleCombo*>(w))
    state = const_cast<ui::ToggleCombo*>(toggle)->model().value() ? "on" : "off";
  // A pull-down or a pill takes presses on its box only, not on its caption.
  if (auto* combo = dynamic_cast<const ui::ModifierSelectCombo*>(w))
    r = QRect(origin(combo) + combo->boxRect().topLeft(), combo->boxRect().size());
  if (auto* pill = dynamic_cast<const ui::PanButton*>(w))
    r = QRect(origin(pill) + pill->pillRect().topLeft(), pill->pillRect().size());
  r = shownPart(w, r);
  // Where the wheel scrolls it into view: the middle of the scroller around it (none: 0).
  QRect scroller;
  for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(p)) {
      scroller = shownPart(area->viewport(), QRect(origin(area->viewport()), area->viewport()->size()));
      break;
    }
  out += "{\"kind\":\"control\",\"name\":" + text::jsonString(controlName(w).toStdString()) +
         ",\"class\":" + text::jsonString(dynamicClass(w)) + ",\"x\":" + std::to_string(r.x()) +
         ",\"y\":" + std::to_string(r.y()) + ",\"w\":" + std::to_string(r.width()) +
         ",\"h\":" + std::to_string(r.height()) +
         ",\"win\":" + std::to_string(static_cast<unsigned long long>(w->window()->internalWinId())) +
         ",\"value\":" + text::jsonString(kind) + ",\"state\":" + text::jsonString(state) +
         ",\"text\":" + text::jsonString(controlText(w).toStdString()) +
         ",\"scrollX\":" + std::to_string(scroller.center().x()) + ",\"scrollY\":" + std::to_string(scroller.center().y()) +
         ",\"enabled\":" + (w->isEnabled() ? "1" : "0") + "}\n";
}

std::string snapshot(const std::string& token, bool atRest) {
  origins().clear();
  std::string out;
  if (!token.empty())
    out += "{\"kind\":\"sync\",\"name\":" + text::jsonString(token) + "}\n";
  // Start-up's work beside the loop is over: from here the program's memory is its memory at rest.
  if (atRest) out += "{\"kind\":\"state\",\"name\":\"atRest\"}\n";
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    line(out, "window", top->windowTitle(), top, top->frameGeometry());
    // The hint panel, by the text it shows.
    if (auto* hint = top->findChild<app::HintView*>()) line(out, "hint", QString::fromStdString(hint->text()), top, top->frameGeometry());
    if (!top->objectName().isEmpty()) line(out, "widget", top->objectName(), top, top->frameGeometry());
    // A menu's entries are actions, not widgets: listed by their text, so that a driver can
    // pick one.
    // An application picker's rows on screen are listed by the name they show, in order, with
    // "icon" when their own icon is drawn and "default" while the drawn default stands in.
    if (auto* picker = qobject_cast<ui::apps::AppPicker*>(top))
      for (const auto& row : picker->visibleRows()) {
        const std::string value = row.iconShown ? "icon" : "default";
        line(out, "pickerRow", QString::fromStdString(row.name), picker, row.frame, &value);
      }
    if (auto* menu = qobject_cast<QMenu*>(top))
      for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        const QRect r = menu->actionGeometry(a);
        // An entry that opens a submenu says so, a disabled one too.
        const std::string value = a->menu() ? "submenu" : !a->isEnabled() ? "disabled" : "";
        line(out, "menuItem", QString(a->text()).remove(QLatin1Char('&')), menu,
             QRect(menu->mapToGlobal(r.topLeft()), r.size()), value.empty() ? nullptr : &value);
      }
    for (QWidget* w : top->findChildren<QWidget*>()) {
      // A pop-up made with a parent is its own window: listed under it, not under its parent's.
      if (!w->isVisible() || w->window() != top) continue;
      const QRect global(origin(w), w->size());
      if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) {
        // A switch tells whether it is on, a slider what it shows and an image button the image
        // it shows (a popover's override switch), so a driver can see that its click took.
        std::optional<std::string> state;
        if (auto* toggle = qobject_cast<ui::ToggleCombo*>(w)) state = toggle->model().value() ? "on" : "off";
        if (auto* bar = qobject_cast<ui::SliderBar*>(w)) state = bar->model().label();
        if (auto* image = qobject_cast<ui::HeaderImageButton*>(w)) state = image->iconName();
        line(out, "widget", w->objectName(), w, global, state ? &*state : nullptr);
      }
      // A slider row's bar under its caption, with the value it shows: a driver drags it.
      if (auto* bar = qobject_cast<ui::SliderBar*>(w)) {
        const auto* caption = bar->parentWidget() ? bar->parentWidget()->findChild<QLabel*>("caption") : nullptr;
        const std::string value = bar->model().label();
        line(out, "slider", caption ? caption->text() : QString(), bar,
             QRect(origin(bar) + bar->barRect().topLeft(), bar->barRect().size()), &value);
      }
      // Every control by what a person does with it, with the part of it on screen.
      if (auto kind = controlKind(w)) controlLine(out, w, *kind);
      // The Keys tab's key and action boxes, by the text they show.
      if (auto* box = qobject_cast<ui::keys::KeyBox*>(w)) line(out, "keyBox", box->text(), box, global);
      if (auto* tabs = qobject_cast<ui::CustomTabView*>(w))
        for (int i = 0; i < ui::kTabCount; ++i) {
          const QRect f = tabs->buttonFrame(i).toRect();
          // The shown tab says so.
          const std::string shown = i == tabs->shownIndex() ? "shown" : "";
          line(out, "tab", QString::number(i), tabs->strip(), QRect(origin(tabs->strip()) + f.topLeft(), f.size()),
               shown.empty() ? nullptr : &shown);
        }
    }
  }
  return out;
}

// Whether anything the map lists may have changed: every change on screen comes with one of these
// events (a repaint at the least), and so do a window's moves and its showing or hiding.
class ShownChanges final : public QObject {
 public:
  using QObject::QObject;
  bool changed = true;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Paint:
      case QEvent::UpdateRequest:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::EnabledChange:
      case QEvent::WindowTitleChange:
      case QEvent::ParentChange:
      case QEvent::ActionChanged:
      case QEvent::ActionAdded:
      case QEvent::ActionRemoved:
      case QEvent::WinIdChange:
        changed = true;
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }
};

// What the last walk was made with.
struct Walked {
  std::string token;
  bool atRest = false;
  int idleTicks = 0;
};

// A walk at least this many ticks apart even when no event said so.
constexpr int kWalkAnyway = 20;

}  // namespace

void startUiMapIfAsked() {
  const char* on = std::getenv("NIMBREVAXON_UI_MAP");
  if (!on || std::string(on) != "1") return;
  runFolder() = platform::homeSubdir("run");
  auto* timer = new QTimer(QApplication::instance());
  timer->setObjectName(QStringLiteral("uiMap"));
  auto* watch = new ShownChanges(QApplication::instance());
  QApplication::instance()->installEventFilter(watch);
  auto last = std::make_shared<std::string>();
  auto walked = std::make_shared<Walked>();
  QObject::connect(timer, &QTimer::timeout, [last, walked, watch] {
    // The walk over every widget took a third of the main thread's time while the windows
    // changed; it is skipped while nothing it lists can have changed. A new sync token always
    // gets a fresh walk, so that an echo still vouches for the whole map.
    std::string token = syncToken();
    const bool atRest = startupAtRest();
    if (!watch->changed && token == walked->token && atRest == walked->atRest && ++walked->idleTicks < kWalkAnyway)
      return;
    watch->changed = false;
    *walked = Walked{token, atRest, 0};
    std::string now = snapshot(token, atRest);
    if (now == *last) return;
    *last = now;
    // Written on a thread of its own, in order: on a busy disk the rename waits tens of
    // milliseconds for the data to be written, which the main loop, and the input, would wait too.
    static auto* writer = new platform::ThreadQueue(1);
    writer->async([now = std::move(now), dir = runFolder()] {
      const auto tmp = dir / "ui-map.jsonl.tmp";
      {
        std::ofstream f(tmp, std::ios::trunc);
        f << now;
      }
      std::error_code ec;
      std::filesystem::rename(tmp, dir / "ui-map.jsonl", ec);
    });
  });
  timer->start(50);
}

}  // namespace nv::app
