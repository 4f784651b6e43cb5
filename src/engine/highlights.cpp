/*
 * Keeps the key-recording tap in step with four published highlights. Any change reruns follow,
 * which switches the tap through the action hooks only when the wanted state changes. The shared
 * instance is built lazily, and resetHighlights drops it.
 */
#include "engine/highlights.h"

#include <memory>

#include "engine/action_hooks.h"

namespace nv::engine {

namespace {
std::unique_ptr<Highlights>& slot() {
  static auto* s = new std::unique_ptr<Highlights>();
  return *s;
}
}  // namespace

Highlights::Highlights() {
  btn.observe([this] { follow(); });
  key.observe([this] { follow(); });
  cid.observe([this] { follow(); });
  phyUsage.observe([this] { follow(); });
}

void Highlights::follow() {
  bool want = btn.get().btn.has_value() ||
              ((key.get().key.has_value() || cid.get().cid.has_value()) && !phyUsage.get().has_value());
  // tapOn_ is updated even when no switchTap hook is set.
  if (want == tapOn_) return;
  tapOn_ = want;
  if (actionHooks().switchTap) actionHooks().switchTap(EngineTap::keyMonitorTap, want);
}

void Highlights::tapDisabledBySystem() {
  // The wanted state is not recomputed; only a tap last switched on is switched on again.
  if (tapOn_ && actionHooks().switchTap) actionHooks().switchTap(EngineTap::keyMonitorTap, true);
}

Highlights& sharedHighlights() {
  auto& s = slot();
  if (!s) s = std::make_unique<Highlights>();
  return *s;
}

void resetHighlights() { slot().reset(); }

}  // namespace nv::engine
