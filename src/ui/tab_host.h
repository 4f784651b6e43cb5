#pragma once
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/control_models.h"
#include "ui/controls.h"

// The settings window's tab host: a strip of six tab buttons (icon over caption) with a rounded
// highlight that glides to the selected one, and under it the selected tab's view. The selection
// is Options.tabSelection, so it is saved with the settings.

namespace nv::ui {

struct TabEntry {
  std::string caption;  // localised
  std::string icon;
  std::function<QWidget*()> makeView;
};

class TabStrip;

class CustomTabView : public QWidget {
  Q_OBJECT

 public:
  CustomTabView(Binding<std::int64_t> selection, std::vector<TabEntry> tabs, QWidget* parent = nullptr);
  ~CustomTabView() override;
  int shownIndex() const { return shown_; }
  QWidget* strip() const;
  // The frame of tab button i in the strip's coordinates (without its padding).
  QRectF buttonFrame(int i) const;
  // Where the highlight is drawn now, and where it is heading.
  FrameRect activeRect() const;
  FrameRect highlightTarget() const;
  CornerRadii highlightRadii() const;
  // The stored selection changed: show that tab.
  void selectionChanged();
  void select(int i);

 private:
  friend class TabStrip;
  Binding<std::int64_t> selection_;
  std::vector<TabEntry> tabs_;
  TabStrip* strip_ = nullptr;
  QWidget* viewHolder_ = nullptr;
  QWidget* view_ = nullptr;
  int shown_ = -1;
  SpringRect spring_;
  bool highlightShown_ = false;
};

// The host with the six tabs; the Setting tab's view is made by makeSettingView, the others are
// empty pages until they are built.
QWidget* makeContentView(std::function<QWidget*()> makeSettingView);
// The view of tab i (0 Scroll ... 5 Settings) from now on; the program installs the tabs it has.
void setTabViewFactory(int i, std::function<QWidget*()> make);
std::vector<TabEntry> standardTabs(std::function<QWidget*()> makeSettingView);

}  // namespace nv::ui
