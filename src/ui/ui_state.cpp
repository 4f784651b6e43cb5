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

template <class T>
T*& slot() {
  static T* instance = new T();  // never released: observers may outlive statics
  return instance;
}

}  // namespace

UIState::UIState() : currLang(startLanguage()) {}

UIState& sharedUIState() { return *slot<UIState>(); }
UIApp& sharedUIApp() { return *slot<UIApp>(); }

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
  settings::resetSharedHighlights();
}

}  // namespace nv::ui
