#pragma once
#include <QWidget>
#include <memory>
#include <string>

#include "windows/framework/controls.h"

// The bar slider of the settings window and the slider rows built on it.

namespace nv::ui {

// A flat bar that fills from the left to the position and prints the value across its middle;
// dragging moves the value by the distance dragged, a click left or right of the fill's edge
// steps once. height is the bar's; the control is 12 points taller (4 above, 8 below).
class SliderBar : public QWidget {
  Q_OBJECT

 public:
  SliderBar(SliderConfig config, ColorRole color, double height = 16, QWidget* parent = nullptr);
  SliderModel& model() { return model_; }
  QRect barRect() const;
  // The bound value changed elsewhere: redraw, and tick on the next turn.
  void refresh();
  void setColor(ColorRole color);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void scheduleSync();
  bool canTakeInput() const;
  SliderModel model_;
  ColorRole color_;
  double height_;
  double pressX_ = 0;
  bool pressed_ = false;
  bool syncPending_ = false;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// A slider row: a header (bounds at the edges, caption and help centred) over a bar. Disabled,
// the bar takes no drags or clicks and is drawn faint. Each kind says its bounds' labels and how
// the bar reads and writes its value.
class SliderRow : public QWidget, public RowControl {
  Q_OBJECT

 public:
  SliderBar* slider() const { return slider_; }
  QString lowLabel() const { return low_; }
  QString highLabel() const { return high_; }
  HelpIcon* helpIcon() const { return help_; }
  void refresh() override;
  void setRowEnabled(bool en) override;
  void setColor(ColorRole color);

 protected:
  SliderRow(QString low, QString high, bool en, QWidget* parent);
  // Builds the header and the bar from the kind's config; the bar's enabling follows the row's.
  void build(SliderConfig config, ColorRole color, const std::string& title, const std::string& comment);
  // The row's enabling, shared with the config's closures.
  std::shared_ptr<bool> en_;

 private:
  SliderBar* slider_ = nullptr;
  HelpIcon* help_ = nullptr;
  QString low_, high_;
};

// A logarithmic gain.
class GainSliderCombo : public SliderRow {
  Q_OBJECT

 public:
  GainSliderCombo(std::int64_t lowB, std::int64_t highB, std::int64_t stepsInTenth, Binding<double> ctrlVar, bool en,
                  ColorRole color, std::string title, std::string comment, std::function<void()> update,
                  std::function<void()> rtUpdate, QWidget* parent = nullptr);
};

// An integer; while disabled it shows the lower bound and drops writes.
class SliderCombo : public SliderRow {
  Q_OBJECT

 public:
  SliderCombo(std::int64_t lowB, std::int64_t highB, std::int64_t interval, Binding<std::int64_t> ctrlVar, bool en,
              ColorRole color, std::string title, std::string comment, std::function<void()> rtUpdate,
              QWidget* parent = nullptr);
};

// Puts a slider row's caption and bar in color.
void recolourSliderRow(QWidget* row, SliderBar* bar, ColorRole color);

// The header line of the slider rows (bounds at the edges, caption and help centred).
QWidget* sliderHeader(const QString& low, const std::string& title, HelpIcon* help, const QString& high, ColorRole color);

}  // namespace nv::ui
