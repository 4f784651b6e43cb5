#pragma once
#include <QBoxLayout>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/observable.h"
#include "settings/apps.h"
#include "settings/shared_instance.h"
#include "settings/ui_highlights.h"
#include "ui/control_models.h"
#include "ui/localization_helpers.h"
#include "ui/ui_state.h"

// How a view follows the stores: scoped observers that go with their owner and move to a new
// store instance when the loader or the importer replaces one. (The bindings to a field of the
// Apps entry that the window edits, appEntryBinding, are models' and live in ui/control_models.h.)

namespace nv::ui {

// A set of observers removed together when the set is destroyed or cleared.
class Subscriptions {
 public:
  Subscriptions();
  ~Subscriptions();
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;

  // Runs fn after every change of a published value that outlives this set (UIState, the
  // highlight objects, UIApp, the device tables): anything with observe and removeObserver.
  template <class Value>
  void watch(Value& value, std::function<void()> fn) {
    auto id = value.observe(fn);
    entries_.push_back([&value, id] { value.removeObserver(id); });
  }

  // Runs fn after every change of field of the store current() returns. When the store is
  // replaced, the observer moves to the new instance and fn runs once (its values may differ).
  template <class Store, class T>
  void watch(std::shared_ptr<Store> (*current)(), Published<T> Store::*field, std::function<void()> fn) {
    auto entry = std::make_shared<StoreEntry>();
    entry->fn = std::move(fn);
    entry->attach = [entry = entry.get(), current, field] {
      std::shared_ptr<Store> store = current();
      auto id = ((*store).*field).observe(entry->fn);
      // The store stays alive until the observer is taken off it.
      entry->detach = [store, field, id] { ((*store).*field).removeObserver(id); };
    };
    entry->attach();
    stores_.push_back(entry);
  }

  // Runs fn once each time the loader or the importer has replaced a store, before the store
  // observers run: for an owner that must tell a new store's values from an edit.
  void onStoresReplaced(std::function<void()> fn) { replaced_.push_back(std::move(fn)); }

  void clear();
  std::size_t size() const { return entries_.size() + stores_.size() + replaced_.size(); }

 private:
  struct StoreEntry {
    std::function<void()> fn;
    std::function<void()> attach;
    std::function<void()> detach;
  };
  void storesReplaced();
  std::vector<std::function<void()>> entries_;  // each removes one observer
  std::vector<std::shared_ptr<StoreEntry>> stores_;
  std::vector<std::function<void()>> replaced_;
  std::uint64_t replacedToken_ = 0;
};

// Observes what an app-entry binding reads: the Apps store (followed across replacement) and
// the id of the edited entry.
void watchAppEntry(Subscriptions& subs, std::function<void()> fn);

// Empties layout (its widgets are hidden at once, so the layout shrinks now, and deleted once the
// current event is done) and lets build fill it again.
void rebuildRows(QBoxLayout* layout, const std::function<void(QBoxLayout*)>& build);

// Posts fn to the main loop (after `seconds`, when given); it runs only while the owner that holds
// `alive` still exists, so a view destroyed before the loop's turn is never called.
void postWhileAlive(const std::shared_ptr<char>& alive, std::function<void()> fn);
void postAfterWhileAlive(const std::shared_ptr<char>& alive, double seconds, std::function<void()> fn);

}  // namespace nv::ui
