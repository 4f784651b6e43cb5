/*
 * Builds the shared highlight objects lazily on the heap, hashes the highlight records, and sends
 * highlight stores to one installed observer. The button, key and Logitech-keyboard highlights,
 * and the physical key's usage, call followHighlights on each store, which runs whatever
 * setHighlightStoreObserver last installed. resetSharedHighlights swaps in fresh objects and keeps
 * the replaced ones alive.
 */
#include "settings/ui_highlights.h"

#include <memory>
#include <vector>

namespace nv::settings {

namespace {

std::function<void()>& storeObserver() {
  // Heap-allocated and never deleted, so it is never destroyed at exit.
  static auto* fn = new std::function<void()>();
  return *fn;
}

// One slot per type, holding the current shared object; renew repoints it, so the shared accessors
// return the newest object.
template <class T>
T*& slot() {
  static T* instance = new T();  // never released: observers may outlive statics
  return instance;
}

void followHighlights() {
  // An empty function, because none was installed or it was cleared, runs nothing.
  if (storeObserver()) storeObserver()();
}

// Mixes v into seed with a golden-ratio constant and shifts, so the order of mixing changes the
// result.
std::size_t mix(std::size_t seed, std::size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

template <class T>
void renew() {
  // Owns each replaced object without ever freeing it, so references still held stay valid; each
  // call grows this list by one.
  static auto* retired = new std::vector<std::unique_ptr<T>>();
  retired->emplace_back(slot<T>());
  slot<T>() = new T();
}

}  // namespace

std::size_t BtnHilited::hash() const {
  // Mixing has_value first keeps an absent btn apart from btn 0: mix(0,0) versus mix(mix(0,1),0).
  std::size_t h = mix(0, btn.has_value());
  if (btn) h = mix(h, *btn);
  h = mix(h, mod);
  h = mix(h, static_cast<std::size_t>(ges));
  return mix(h, static_cast<std::size_t>(dir));
}

std::size_t KeyHilited::hash() const {
  std::size_t h = mix(0, key.has_value());
  if (key) h = mix(h, *key);
  h = mix(h, mod);
  return mix(h, src);
}

std::size_t CidHilited::hash() const {
  std::size_t h = mix(0, static_cast<std::size_t>(optIdx));
  h = mix(h, cid.has_value());
  if (cid) h = mix(h, *cid);
  return h;
}

BtnHighlighted::BtnHighlighted() : h([](const BtnHilited&, const BtnHilited&) { followHighlights(); }) {}
KeyHighlighted::KeyHighlighted() : h([](const KeyHilited&, const KeyHilited&) { followHighlights(); }) {}
LogiKeybHighlighted::LogiKeybHighlighted() : h([](const CidHilited&, const CidHilited&) { followHighlights(); }) {}
// Only usage runs the store observer; stores to name and src do not.
PhyKeyHighlighted::PhyKeyHighlighted() { usage.observe([] { followHighlights(); }); }

BtnHighlighted& sharedBtnHighlighted() { return *slot<BtnHighlighted>(); }
KeyHighlighted& sharedKeyHighlighted() { return *slot<KeyHighlighted>(); }
LogiKeybHighlighted& sharedLogiKeybHighlighted() { return *slot<LogiKeybHighlighted>(); }
PhyKeyHighlighted& sharedPhyKeyHighlighted() { return *slot<PhyKeyHighlighted>(); }
LeftDown& sharedLeftDown() { return *slot<LeftDown>(); }

void setHighlightStoreObserver(std::function<void()> fn) { storeObserver() = std::move(fn); }

void resetSharedHighlights() {
  renew<BtnHighlighted>();
  renew<KeyHighlighted>();
  renew<LogiKeybHighlighted>();
  renew<PhyKeyHighlighted>();
  renew<LeftDown>();
}

}  // namespace nv::settings
