#pragma once
#include <QWidget>
#include <cstddef>

#include "windows/framework/controls.h"

// The modifier-substitution section of the Keys tab: its switch, and one outlined block a
// keyboard with the keyboard's substitution rows.
namespace nv::ui::keys {

// The section's switch; turning it off clears the keyboards' mappings, on applies them.
ToggleCombo* buildSubstitutionSwitch(QWidget* parent);
// The block of substitution record `record`.
QWidget* buildSubstitutionBlock(std::size_t record, QWidget* parent);

}  // namespace nv::ui::keys
