#include "windows/ui_map.h"

#include <QApplication>
#include <QLabel>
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

#include "base/text.h"
#include "platform/home/home.h"
#include "platform/runloop/real_loop.h"
#include "windows/apps/apps_view.h"
#include "windows/framework/controls.h"
#include "windows/framework/sliders.h"
#include "windows/framework/tab_host.h"
#include "windows/framework/tab_widgets.h"
#include "windows/keys/keys_view.h"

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
std::string syncToken() {
  std::ifstream in(platform::homeSubdir("run") / "ui-map-sync");
  std::string token;
  std::getline(in, token);
  return token;
}

std::string snapshot() {
  std::string out;
  const std::string token = syncToken();
  if (!token.empty())
    out += "{\"kind\":\"sync\",\"name\":" + text::jsonString(token) + "}\n";
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    line(out, "window", top->windowTitle(), top, top->frameGeometry());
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
        line(out, "menuItem", QString(a->text()).remove(QLatin1Char('&')), menu,
             QRect(menu->mapToGlobal(r.topLeft()), r.size()));
      }
    for (QWidget* w : top->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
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
             QRect(bar->mapToGlobal(bar->barRect().topLeft()), bar->barRect().size()), &value);
      }
      // The Keys tab's key and action boxes, by the text they show.
      if (auto* box = qobject_cast<ui::keys::KeyBox*>(w)) line(out, "keyBox", box->text(), box, global);
      if (auto* tabs = qobject_cast<ui::CustomTabView*>(w))
        for (int i = 0; i < ui::kTabCount; ++i) {
          const QRect f = tabs->buttonFrame(i).toRect();
          line(out, "tab", QString::number(i), tabs->strip(),
               QRect(tabs->strip()->mapToGlobal(f.topLeft()), f.size()));
        }
    }
  }
  return out;
}

}  // namespace

void startUiMapIfAsked() {
  const char* on = std::getenv("NIMBREVAXON_UI_MAP");
  if (!on || std::string(on) != "1") return;
  auto* timer = new QTimer(QApplication::instance());
  auto last = std::make_shared<std::string>();
  QObject::connect(timer, &QTimer::timeout, [last] {
    std::string now = snapshot();
    if (now == *last) return;
    *last = now;
    // Written on a thread of its own, in order: on a busy disk the rename waits tens of
    // milliseconds for the data to be written, which the main loop, and the input, would wait too.
    static auto* writer = new platform::ThreadQueue(1);
    writer->async([now = std::move(now), dir = platform::homeSubdir("run")] {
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
