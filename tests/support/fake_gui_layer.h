/*
 * Installs a GuiLayer for a test's lifetime whose overridable calls run the matching function a
 * test put in `on` and otherwise pass through to the layer that was current when it was built.
 * Construction records whether a layer was installed and which one, then installs the fake;
 * destruction puts back the recorded layer, or none if none was installed, so fakes that nest must
 * end in the reverse order of their start.
 */
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/gui_layer.h"

// The windows' layer as a test stands in for part of it: installed for its lifetime, each call
// does what the test set in `on`, else what the layer it replaced does (the null object in the
// core's tests, the windows' own in theirs).

namespace nv::test {

class FakeGuiLayer final : public app::GuiLayer {
 public:
  struct Calls {
    std::function<void()> createStatusItems;
    std::function<bool()> settingsPanelShowing;
    std::function<void()> hideSettingsPanel;
    std::function<std::optional<platform::events::Rect>(platform::events::Point)> screenContainingPoint;
    std::function<std::optional<platform::events::Point>()> mouseLocation;
    std::function<void(const std::string&)> showNotification;
    std::function<void(bool)> setMicItemVisible;
  } on;

  // The current layer is taken before setGuiLayer(this), since afterwards guiLayer() would return
  // the fake itself and every pass-through would call back into it.
  FakeGuiLayer() : wasInstalled_(app::guiLayerInstalled()), replaced_(&app::guiLayer()) { app::setGuiLayer(this); }
  ~FakeGuiLayer() override { app::setGuiLayer(wasInstalled_ ? replaced_ : nullptr); }
  FakeGuiLayer(const FakeGuiLayer&) = delete;
  FakeGuiLayer& operator=(const FakeGuiLayer&) = delete;

  // The application's life cycle, look and settings-window hooks always pass through; `on` has no
  // member for them.
  void buildApplication(int& argc, char** argv) override { replaced_->buildApplication(argc, argv); }
  void destroyApplication() override { replaced_->destroyApplication(); }
  bool installLook() override { return replaced_->installLook(); }
  void showNotification(const std::string& symbol) override {
    if (on.showNotification) on.showNotification(symbol);
    else replaced_->showNotification(symbol);
  }
  void setMicItemVisible(bool visible) override {
    if (on.setMicItemVisible) on.setMicItemVisible(visible);
    else replaced_->setMicItemVisible(visible);
  }
  void createStatusItems() override {
    if (on.createStatusItems) on.createStatusItems();
    else replaced_->createStatusItems();
  }
  // An empty function in `on` means pass through, not false.
  bool settingsPanelShowing() override {
    return on.settingsPanelShowing ? on.settingsPanelShowing() : replaced_->settingsPanelShowing();
  }
  void hideSettingsPanel() override {
    if (on.hideSettingsPanel) on.hideSettingsPanel();
    else replaced_->hideSettingsPanel();
  }
  std::vector<std::string> missingSettingsWindowHooks() override { return replaced_->missingSettingsWindowHooks(); }
  std::optional<platform::events::Rect> screenContainingPoint(platform::events::Point p) override {
    return on.screenContainingPoint ? on.screenContainingPoint(p) : replaced_->screenContainingPoint(p);
  }
  std::optional<platform::events::Point> mouseLocation() override {
    return on.mouseLocation ? on.mouseLocation() : replaced_->mouseLocation();
  }

 private:
  bool wasInstalled_;
  app::GuiLayer* replaced_;
};

}  // namespace nv::test
