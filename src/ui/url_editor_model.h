#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "settings/bindings.h"
#include "ui/localization_helpers.h"

// The editor box of a "Url" binding (a name and a target typed by the user), without the
// drawing; the Buttons and Keys tabs share it. Every write goes through the row's binding, which
// names the entry the row was built for, so a write that lands later (a deferred commit) never
// reaches an entry selected meanwhile. Main thread.

namespace nv::ui {

enum class UrlField { name, target };

// The tag suffix of the field's text field: "_name" or "_url".
const char* urlFieldSuffix(UrlField field);
// hotkeyName for the name, appName for the target.
std::string& urlFieldText(settings::BindAction& binding, UrlField field);
const std::string& urlFieldText(const settings::BindAction& binding, UrlField field);

// A keystroke: the text as typed goes into the binding.
void writeUrlField(const Binding<settings::BindAction>& binding, UrlField field, const std::string& text);
// The field left its window: one main-loop turn later the binding gets the trimmed text.
void commitFieldText(Binding<settings::BindAction> binding, UrlField field, std::string text);
// The paste button: a clipboard text replaces the field, trimmed; either way the field of that
// row (tag rowId + suffix) takes the focus with its text selected one turn later.
void pasteIntoUrlField(const Binding<settings::BindAction>& binding, UrlField field,
                       const std::optional<std::string>& clipboard, const std::string& rowId);
// A name chosen in the Shortcuts menu becomes the target, as it is.
void chooseShortcut(const Binding<settings::BindAction>& binding, const std::string& name);

// The target field's text colour by the kind of target it names.
ColorRole targetFieldColor(std::uint8_t targetKind);

}  // namespace nv::ui
