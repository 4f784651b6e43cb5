#pragma once
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/control_models.h"
#include "windows/framework/controls.h"

// The settings window's tab host: a strip of six tab buttons (icon over caption) with a rounded
// highlight that glides to the selected one, and under it the selected tab's view. The selection
// is Options.tabSelection, so it is saved with the settings.

namespace nv::ui {

struct TabEntry {
  std::string caption;  // localised
  std::string icon;
  std::function<QWidget*()> makeView;
  // The tab's input monitor or meter: started while its view is on screen, stopped when the view
  // is switched away, hidden with the panel, or destroyed. Either may be empty.
  std::function<void()> startMonitor;
  std::function<void()> stopMonitor;
};

enum TabIndex { kScrollTab = 0, kCursorTab = 1, kButtonsTab = 2, kKeysTab = 3, kAppsTab = 4, kSettingTab = 5 };

// What a tab brings to the host, registered once at start-up (installSettingsWindow). A tab with
// no view registered shows an empty page.
void setTabView(TabIndex tab, std::function<QWidget*()> makeView);
void setTabMonitor(TabIndex tab, std::function<void()> start, std::function<void()> stop);
bool tabMonitorRegistered(TabIndex tab);
// Forgets every registration (tests).
void resetTabRegistry();

// The tallest the tab view may be before it scrolls: the menu-bar display's height - 105, read
// when the host lays out; 0 means no limit (also for a source that is not finite), else at
// most QWIDGETSIZE_MAX.
void setTabViewMaxHeight(std::function<double()> maxHeight);
double tabViewMaxHeight();

class TabStrip;
class TabViewport;

// While one lives (on the main thread), the tab hosts made leave their shown tab's view to
// CustomTabView::buildPendingView: the panel builds the strip at a click and the view, the larger
// part, on a turn of its own, so that input is served in between.
class DeferTabViews {
 public:
  DeferTabViews();
  ~DeferTabViews();
  DeferTabViews(const DeferTabViews&) = delete;
  DeferTabViews& operator=(const DeferTabViews&) = delete;
};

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
  // The shown tab's view, the backdrop behind it, and the scroller that holds it.
  QWidget* tabView() const { return view_; }
  QWidget* tabBackdrop() const;
  QScrollArea* scroller() const;
  // Whether tab i's caption is shown whole (set smaller if need be), within the strip.
  bool captionFits(int i) const;
  // Where tab i's caption is drawn across the strip: its left and right ends.
  std::pair<double, double> captionExtent(int i) const;
  // Index of the tab whose monitor runs now (-1: none).
  int runningMonitor() const { return monitor_; }
  // Whether the shown tab's view is still to be built (made under DeferTabViews).
  bool viewPending() const { return viewPending_; }
  // Builds the shown tab's view if it is still to be built; its size goes up to the window.
  void buildPendingView();
  // Destroys the shown tab's view (its monitor stops), leaving the host empty: a closed panel
  // lets its heaviest part go on a turn of its own before the rest.
  void dropTabView();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  friend class TabStrip;
  struct CaptionLayout {
    QFont font;
    double left = 0, right = 0, width = 0;
    double height = 0;  // the line's, in that font
    QString shown;      // the caption as drawn: cut with "…" where even the smallest size is too wide
  };
  // Measured when the caption, the font or the button's place changes, not on every frame of
  // the highlight's glide.
  const CaptionLayout& captionLayout(int i) const;
  void updateMonitor(bool onScreen);
  Binding<std::int64_t> selection_;
  std::vector<TabEntry> tabs_;
  TabStrip* strip_ = nullptr;
  TabViewport* viewport_ = nullptr;
  QWidget* view_ = nullptr;
  int shown_ = -1;
  int monitor_ = -1;
  bool viewPending_ = false;
  SpringRect spring_;
  bool highlightShown_ = false;
  struct MeasuredCaption {
    std::string caption;
    QFont font;
    double left = 0, right = 0;
    CaptionLayout layout;
  };
  mutable std::vector<std::optional<MeasuredCaption>> captions_;
};

// The host with the six tabs; the Setting tab's view is made by makeSettingView (else as
// registered), the others as registered with setTabView.
QWidget* makeContentView(std::function<QWidget*()> makeSettingView);
std::vector<TabEntry> standardTabs(std::function<QWidget*()> makeSettingView);

}  // namespace nv::ui
