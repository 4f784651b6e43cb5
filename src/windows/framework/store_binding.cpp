/*
 * Posts callbacks that run only while their owner lives, keeps Subscriptions' observers, and
 * rebuilds layouts. Posted closures keep only a weak reference to the owner's alive token.
 * Subscriptions listens for store replacement from construction until destruction, and then
 * removes all its observers.
 */
#include "windows/framework/store_binding.h"

#include <QLayoutItem>
#include <QWidget>

#include "platform/runloop/main_loop.h"

namespace nv::ui {

void postWhileAlive(const std::shared_ptr<char>& alive, std::function<void()> fn) {
  std::weak_ptr<char> weak = alive;
  platform::mainLoop().post([weak, fn = std::move(fn)] {
    // Liveness is checked when the loop runs the closure, not when it is posted.
    if (!weak.expired()) fn();
  });
}

void postAfterWhileAlive(const std::shared_ptr<char>& alive, double seconds, std::function<void()> fn) {
  std::weak_ptr<char> weak = alive;
  platform::mainLoop().postAfter(seconds, [weak, fn = std::move(fn)] {
    if (!weak.expired()) fn();
  });
}

Subscriptions::Subscriptions() {
  replacedToken_ = settings::storeReplacements().observe([this] { storesReplaced(); });
}

Subscriptions::~Subscriptions() {
  settings::storeReplacements().removeObserver(replacedToken_);
  clear();
}

void Subscriptions::clear() {
  // Detaching a store entry also drops the store reference held by its detach closure.
  for (auto& remove : entries_) remove();
  entries_.clear();
  for (auto& s : stores_) s->detach();
  stores_.clear();
  replaced_.clear();
}

void Subscriptions::storesReplaced() {
  // Move every store observer to the instance now in place, then let each owner re-read.
  auto stores = stores_;
  for (auto& s : stores) {
    s->detach();
    s->attach();
  }
  auto replaced = replaced_;
  for (auto& fn : replaced) fn();
  // Store callbacks run only after every onStoresReplaced callback.
  for (auto& s : stores) s->fn();
}

void watchAppEntry(Subscriptions& subs, std::function<void()> fn) {
  subs.watch(&settings::sharedAppsPointer, &settings::Apps::a, fn);
  subs.watch(sharedUIApp().id, fn);
}

namespace {
void emptyLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    // Nested layouts are emptied first, before their item is deleted.
    if (QLayout* inner = item->layout()) emptyLayout(inner);
    delete item;
  }
}
}  // namespace

void rebuildRows(QBoxLayout* layout, const std::function<void(QBoxLayout*)>& build) {
  emptyLayout(layout);
  build(layout);
  layout->invalidate();
}

}  // namespace nv::ui
