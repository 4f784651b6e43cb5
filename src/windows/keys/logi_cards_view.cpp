/*
 * Builds the card of one Logitech keyboard slot. The card is a framed block whose header holds the
 * product name, the battery when known, and an add button. Below it come a backlight row, a
 * brightness row when the backlight state has one, the Fn-inversion row and one
 * SpecialKeyRowWidget per key of the slot's saved record. The slot data read at build time only
 * decides which parts exist. Labels, battery, effect menu and toggles read the stores again
 * through closures and bindings whenever they are drawn or opened. The two toggles are appended to
 * the caller's vector so it can refresh them, and every choice goes to a model function along with
 * slot and optIndex.
 */
#include "windows/keys/logi_cards_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "devices/device_tables.h"
#include "ui/keys/keys_model.h"
#include "ui/localization_helpers.h"
#include "windows/framework/sliders.h"
#include "windows/framework/style.h"
#include "windows/keys/key_box.h"
#include "windows/keys/key_rows_view.h"
#include "windows/keys/keys_widgets.h"

namespace nv::ui::keys {

namespace {

// The brightness gauge: the framework's integer bar with the level the keyboard reports (clamped
// into its levels). It takes no pointer input: the keyboard's own keys set the level.
SliderBar* brightnessGauge(int slot, int levels, QWidget* parent) {
  SliderConfig c;
  c.kind = SliderKind::Int;
  c.low = 0;
  // A keyboard with 5 levels gets the range 0..4; with 1 or 0 levels the top is kept at 1 so the
  // range is never empty.
  c.high = std::max(1, levels - 1);
  c.step = 1;
  c.value = brightnessLevelBinding(slot);
  auto* bar = new SliderBar(std::move(c), ColorRole::primary, 16, parent);
  bar->setObjectName("brightnessGauge");
  bar->setFixedWidth(126);
  bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  return bar;
}

}  // namespace

QWidget* buildLogiCard(int slot, std::vector<ToggleCombo*>& toggles, std::function<void()> added, QWidget* parent) {
  // A copy of the slot's entry as it stands now; only the card's structure depends on it.
  const auto slotData = devices::sharedLogiKeybsUI().k.get()[static_cast<std::size_t>(slot)];
  const int optIndex = slotData.optIndex;
  // May be null: the add button's state and the key rows below both check it.
  const auto* opt = logiRecord(optIndex);
  // Created without a parent; framedBlock reparents it into the card.
  auto* header = new QWidget();
  auto* hh = new QHBoxLayout(header);
  hh->setContentsMargins(10, 0, 10, 0);
  hh->addWidget(textLabel(slotData.name.product, header, ColorRole::tertiary));
  // The battery appears only when a level of at least 1 is known at build time. Its getter
  // re-reads the shared table on every read, so the shown level updates live, and its setter
  // ignores values.
  if (slotData.battery >= 1) {
    // The battery as on the mouse cards: its symbol with the level beside it.
    auto* battery = new BatteryIcon({[slot] {
                                       const auto& k = devices::sharedLogiKeybsUI().k.get();
                                       return std::int64_t{k[static_cast<std::size_t>(slot)].battery};
                                     },
                                     [](std::int64_t) {}},
                                    header);
    battery->setObjectName("battery");
    battery->setColorRole(ColorRole::tertiary);
    battery->setLevelShown(true);
    hh->addSpacing(10);
    hh->addWidget(battery);
  }
  // The model adds the row first, then the optional callback runs (from the view, a reveal of the
  // selected row).
  auto* add = plusButton([optIndex, added = std::move(added)] {
    addSpecialKeyRowTo(optIndex);
    if (added) added();
  }, header);
  add->setObjectName("addSpecialKeyRow");
  // Set once at build time rather than as a rule, so a change in the record shows only after a
  // rebuild.
  add->setEnabledState(opt && addSpecialKeyEnabled(*opt));
  hh->addWidget(add);
  auto* card = framedBlock(header, "logiKeyboardCard", parent);
  auto* v = static_cast<QVBoxLayout*>(card->layout());
  // Backlight switch and effect menu.
  auto* light = new QWidget(card);
  auto* lh = new QHBoxLayout(light);
  lh->setContentsMargins(19, 8, 19, 0);
  lh->setSpacing(0);
  auto* lightSwitch = new ToggleCombo(backlightBinding(slot), localized("Keys tab Backlight"), "",
                                      [slot, optIndex](bool, bool byClick) { backlightSwitched(slot, optIndex, byClick); },
                                      ColorRole::primary, light);
  lightSwitch->setObjectName("backlightSwitch");
  lightSwitch->setFixedWidth(155);
  toggles.push_back(lightSwitch);
  lh->addWidget(lightSwitch);
  if (effectMenuShown(slotData.backLight)) {
    KeyBox::Setup setup;
    setup.width = 117;
    // Re-read each time the box draws; an effect with no known name shows the localized "Unknown".
    setup.label = [slot, light] {
      const auto name = effectName(devices::sharedLogiKeybsUI().k.get()[static_cast<std::size_t>(slot)].backLightOptions);
      return std::pair{QString::fromStdString(localized(name ? *name : "Unknown")), primaryColor(light)};
    };
    setup.outline = [light] { return primaryColor(light); };
    setup.active = [] { return true; };
    // Rebuilt on every open: the entry whose name matches the current effect is ticked, and each
    // entry captures its own effect id.
    setup.menu = [slot, optIndex, light] {
      auto* m = makeMenu(light);
      const auto current = effectName(devices::sharedLogiKeybsUI().k.get()[static_cast<std::size_t>(slot)].backLightOptions);
      for (const auto& [name, id] : backlightEffectList()) {
        const auto effect = id;
        addEntry(m, localized(name), current && *current == name, true, "",
                 [slot, optIndex, effect] { chooseBacklightEffect(slot, optIndex, effect); });
      }
      return m;
    };
    auto* box = new KeyBox(std::move(setup), light);
    box->setObjectName("backlightEffectMenu");
    lh->addWidget(box);
  } else {
    lh->addSpacing(147);
  }
  lh->addStretch(1);
  v->addWidget(light);
  // Present only when brightnessRow yields a row for this backlight state and its options.
  if (const auto row = brightnessRow(slotData.backLight, slotData.backLightOptions)) {
    auto* b = new QWidget(card);
    b->setObjectName("brightnessRow");
    auto* bh = new QHBoxLayout(b);
    bh->setContentsMargins(19, 4, 19, 0);
    bh->setSpacing(0);
    // The device's own terms, in the interface's language like every other caption.
    auto* title = textLabel(localized(row->title ? row->title : "Unknown"), b);
    title->setObjectName("brightnessTitle");
    bh->addWidget(title);
    bh->addStretch(1);
    bh->addWidget(brightnessGauge(slot, row->levels, b));
    bh->addSpacing(10);
    bh->addWidget(new HelpIcon(helpText(HelpTopic::logiKeybBrightness), true, b));
    v->addWidget(b);
  }
  auto* fn = new QWidget(card);
  auto* fh = new QHBoxLayout(fn);
  fh->setContentsMargins(19, 4, 19, 0);
  auto* fnSwitch = new ToggleCombo(fnInversionBinding(slot), localized("Keys tab Fn Inversion"), "",
                                   [slot, optIndex](bool on, bool byClick) { fnInversionSwitched(slot, optIndex, on, byClick); },
                                   ColorRole::primary, fn);
  fnSwitch->setObjectName("fnInversionSwitch");
  toggles.push_back(fnSwitch);
  fh->addWidget(fnSwitch);
  fh->addStretch(1);
  v->addWidget(fn);
  // One row per entry of the record's key map, in the map's order; only the control id is used.
  if (opt && !opt->key.empty()) {
    auto* rows = new QWidget(card);
    auto* rv = new QVBoxLayout(rows);
    rv->setContentsMargins(0, 4, 0, 0);
    rv->setSpacing(0);
    for (const auto& [cid, _] : opt->key) rv->addWidget(new SpecialKeyRowWidget(optIndex, cid, rows), 0, Qt::AlignHCenter);
    v->addWidget(rows);
  }
  return card;
}

}  // namespace nv::ui::keys
