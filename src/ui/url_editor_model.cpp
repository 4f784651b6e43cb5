/*
 * Edits a row's BindAction by copying the binding's value, changing one text field and setting it
 * back. Typing, pasting and choosing a shortcut write at once. The commit and the refocus after a
 * paste are posted to the main loop, so they run a turn later.
 */
#include "ui/url_editor_model.h"

#include "actions/open_target.h"
#include "platform/runloop/main_loop.h"
#include "ui/control_models.h"

namespace nv::ui {

const char* urlFieldSuffix(UrlField field) { return field == UrlField::name ? "_name" : "_url"; }

std::string& urlFieldText(settings::BindAction& binding, UrlField field) {
  return field == UrlField::name ? binding.hotkeyName : binding.appName;
}
const std::string& urlFieldText(const settings::BindAction& binding, UrlField field) {
  return field == UrlField::name ? binding.hotkeyName : binding.appName;
}

void writeUrlField(const Binding<settings::BindAction>& binding, UrlField field, const std::string& text) {
  auto b = binding.get();
  // An unchanged text returns before set, so repeating the same value stores nothing.
  if (urlFieldText(b, field) == text) return;
  urlFieldText(b, field) = text;
  binding.set(std::move(b));
}

void commitFieldText(Binding<settings::BindAction> binding, UrlField field, std::string text) {
  // The lambda owns its binding and text by value, so the caller's copies may already be gone when
  // it runs.
  platform::mainLoop().post([binding = std::move(binding), field, text = std::move(text)] {
    writeUrlField(binding, field, actions::trimmedCommandText(text));
  });
}

void pasteIntoUrlField(const Binding<settings::BindAction>& binding, UrlField field,
                       const std::optional<std::string>& clipboard, const std::string& rowId) {
  if (clipboard) writeUrlField(binding, field, actions::trimmedCommandText(*clipboard));
  // The focus is posted even when the clipboard held no text.
  platform::mainLoop().post([tag = rowId + urlFieldSuffix(field)] { FieldRegistry::shared().focus(tag); });
}

void chooseShortcut(const Binding<settings::BindAction>& binding, const std::string& name) {
  auto b = binding.get();
  b.appName = name;
  binding.set(std::move(b));
}

// Kinds 1 to 4 each get their own pale colour; 0 and every value above 4 fall back to secondary.
ColorRole targetFieldColor(std::uint8_t targetKind) {
  switch (targetKind) {
    case 1: return ColorRole::paleBlue;
    case 2: return ColorRole::paleRed;
    case 3: return ColorRole::paleYellow;
    case 4: return ColorRole::paleGreen;
    default: return ColorRole::secondary;
  }
}

}  // namespace nv::ui
