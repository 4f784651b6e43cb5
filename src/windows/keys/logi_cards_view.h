#pragma once
#include <QWidget>
#include <functional>
#include <vector>

#include "windows/framework/controls.h"

// The Logitech keyboard cards of the Keys tab: one card a keyboard slot, with its backlight
// switch and effect menu, its brightness gauge, its Fn-inversion switch and its special-key rows.
namespace nv::ui::keys {

// The card of a slot that has one (see cardSlots); its switches are added to toggles, which the
// content re-reads on a redraw. added runs after its "+" has added a row.
QWidget* buildLogiCard(int slot, std::vector<ToggleCombo*>& toggles, std::function<void()> added, QWidget* parent);

}  // namespace nv::ui::keys
