#pragma once
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/apps.h"
#include "ui/scroll/scroll_model.h"
#include "windows/framework/store_binding.h"
#include "windows/framework/style.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace nv::ui {
class HScrollBar;
class ExceptionHeaderRow;
}  // namespace nv::ui

// The Scroll tab: the entry strip, the exception header, and three framed sections (vertical
// wheel with the stroke chart, horizontal wheel, modifier scrolling) under a cover while the
// entry's own scroll options are not in force.

namespace nv::ui::scroll {

// The stroke chart: the speed and (at a tenth) the running distance per frame.
class ScrollChart : public QWidget, public PaintsText {
  Q_OBJECT

 public:
  explicit ScrollChart(QWidget* parent = nullptr);
  void setGraph(const CurveGraph& graph, bool smoothEn);
  const CurveGraph& graph() const { return graph_; }
  bool seriesShown() const { return smoothEn_; }
  const ChartScale& scale() const { return scale_; }
  QColor speedColor() const;
  QColor distanceColor() const;
  // Where the plot lies (the axes' domains map onto it).
  QRectF plotRect() const;
  // The axis labels and titles as painted.
  std::vector<PaintedText> paintedTexts() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct ChartText {
    enum class Role { Label, Note, Speed, Distance };  // which colour it takes
    PaintedText shown;
    QPointF origin;  // the room is turned by angle about it
    double angle = 0;
    QRectF room;
    int flags = 0;
    Role role = Role::Label;
  };
  std::vector<ChartText> texts() const;
  CurveGraph graph_;
  bool smoothEn_ = true;
  ChartScale scale_;
};

class ScrollView : public QWidget {
  Q_OBJECT

 public:
  // Embedded (the Apps tab's scroll popover): the entry UIApp.id names, without the strip, the
  // header, the chart and the help texts; the popover draws its own header.
  explicit ScrollView(QWidget* parent = nullptr, bool embedded = false);
  ~ScrollView() override;
  const CurveGraph& graph() const { return graph_; }
  ScrollChart* chart() const { return chart_; }
  ExceptionHeaderRow* header() const { return header_; }
  HScrollBar* strip() const { return strip_; }
  QWidget* sections() const { return sections_; }
  // The cover's text ("" while the sections are shown as they are).
  QString coverText() const;
  // Catches up with the store now (the view does so on the next loop turn by itself).
  void syncNow();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Shown {
    std::array<std::int64_t, 5> sliders{};  // duration, brake, speed, acceleration, smoothing
    bool operator==(const Shown&) const = default;
  };
  struct Shape {
    std::string id;
    ScrollRowsOverridden colours;
    bool smoothEn = false, enabled = false, sclEn = false, gainRow = false;
    std::int64_t brakeHigh = 0;
    bool operator==(const Shape&) const = default;
  };
  const AnApp& entry() const;
  Shown shownNow() const;
  Shape shapeNow() const;
  void scheduleSync();
  void rebuildGraph();
  void rebuildBody();
  QWidget* verticalSection();
  QWidget* horizontalSection();
  QWidget* modifierSection();
  void refreshRows();
  std::string comment(HelpTopic topic) const;  // none while embedded

  CurveGraph graph_ = emptyCurveGraph();
  HScrollBar* strip_ = nullptr;
  QVBoxLayout* headerHolder_ = nullptr;
  ExceptionHeaderRow* header_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* sections_ = nullptr;
  ScrollChart* chart_ = nullptr;
  QLabel* cover_ = nullptr;
  std::optional<Shown> shown_;
  std::optional<Shape> shape_;
  bool embedded_ = false;
  bool syncPending_ = false;
  bool storeReplaced_ = false;
  Subscriptions subs_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace nv::ui::scroll
