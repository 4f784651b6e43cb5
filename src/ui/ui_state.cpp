#include "ui/ui_state.h"

#include <memory>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "ui/localization_helpers.h"

namespace nv::ui {

namespace {

std::string startLanguage() {
  auto languages = platform::UserDefaults::standard().stringArray("AppleLanguages");
  if (!languages || languages->empty()) return {};
  return languageCodeForIdentifier(languages->front());
}

std::function<void(bool)>& keyMonitorTapSwitch() {
  static std::function<void(bool)> fn;
  return fn;
}

void switchKeyMonitorTap(bool on) {
  if (auto& fn = keyMonitorTapSwitch()) fn(on);
}

// The key and special-key highlights share the tap with each other and with a held physical key:
// only the last of them to go switches it off, and only the first to come switches it on.
void keyboardHighlightChanged(bool wasPresent, bool isPresent, bool othersAbsent) {
  if (wasPresent == isPresent || !othersAbsent) return;
  switchKeyMonitorTap(isPresent);
}

template <class T>
T*& slot() {
  static T* instance = new T();  // never released: observers may outlive statics
  return instance;
}

}  // namespace

UIState::UIState() : currLang(startLanguage()) {}

UIState& sharedUIState() { return *slot<UIState>(); }
UIApp& sharedUIApp() { return *slot<UIApp>(); }
LeftDown& sharedLeftDown() { return *slot<LeftDown>(); }
BtnHighlighted& sharedBtnHighlighted() { return *slot<BtnHighlighted>(); }
KeyHighlighted& sharedKeyHighlighted() { return *slot<KeyHighlighted>(); }
LogiKeybHighlighted& sharedLogiKeybHighlighted() { return *slot<LogiKeybHighlighted>(); }
PhyKeyHighlighted& sharedPhyKeyHighlighted() { return *slot<PhyKeyHighlighted>(); }

namespace {
std::size_t mix(std::size_t seed, std::size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }
}  // namespace

std::size_t BtnHilited::hash() const {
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

BtnHighlighted::BtnHighlighted()
    : h([](const BtnHilited& o, const BtnHilited& n) {
        if (o.btn.has_value() != n.btn.has_value()) switchKeyMonitorTap(n.btn.has_value());
      }) {}

KeyHighlighted::KeyHighlighted()
    : h([](const KeyHilited& o, const KeyHilited& n) {
        keyboardHighlightChanged(o.key.has_value(), n.key.has_value(),
                                 !sharedLogiKeybHighlighted().h.get().cid && !sharedPhyKeyHighlighted().usage.get());
      }) {}

LogiKeybHighlighted::LogiKeybHighlighted()
    : h([](const CidHilited& o, const CidHilited& n) {
        keyboardHighlightChanged(o.cid.has_value(), n.cid.has_value(),
                                 !sharedKeyHighlighted().h.get().key && !sharedPhyKeyHighlighted().usage.get());
      }) {}

void setKeyMonitorTapSwitch(std::function<void(bool on)> fn) { keyMonitorTapSwitch() = std::move(fn); }

template <class T>
void renew() {
  // The old object stays alive and reachable (views of an earlier test may still hold it).
  static auto* retired = new std::vector<std::unique_ptr<T>>();
  retired->emplace_back(slot<T>());
  slot<T>() = new T();
}

void resetSharedUIObjects() {
  renew<UIState>();
  renew<UIApp>();
  renew<LeftDown>();
  renew<BtnHighlighted>();
  renew<KeyHighlighted>();
  renew<LogiKeybHighlighted>();
  renew<PhyKeyHighlighted>();
}

}  // namespace nv::ui
