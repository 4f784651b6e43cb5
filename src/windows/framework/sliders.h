#pragma once
#include <QWidget>
#include <memory>
#include <string>

#include "windows/framework/controls.h"

// The bar slider of the settings window and the two slider rows built on it.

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

// A logarithmic gain under a header: lower bound, caption with help, upper bound.
class GainSliderCombo : public QWidget, public RowControl {
  Q_OBJECT

 public:
  GainSliderCombo(std::int64_t lowB, std::int64_t highB, std::int64_t stepsInTenth, Binding<double> ctrlVar, bool en,
                  ColorRole color, std::string title, std::string comment, std::function<void()> update,
                  std::function<void()> rtUpdate, QWidget* parent = nullptr);
  SliderBar* slider() const { return slider_; }
  QString lowLabel() const;
  QString highLabel() const;
  HelpIcon* helpIcon() const { return help_; }
  void refresh() override;
  // Disabled, the bar takes no drags or clicks and is drawn faint.
  void setRowEnabled(bool en) override;
  void setColor(ColorRole color);

 private:
  SliderBar* slider_;
  HelpIcon* help_;
  std::shared_ptr<bool> en_;
  QString low_, high_;
};

// An integer slider under the same header; while disabled it shows the lower bound and drops writes.
class SliderCombo : public QWidget, public RowControl {
  Q_OBJECT

 public:
  SliderCombo(std::int64_t lowB, std::int64_t highB, std::int64_t interval, Binding<std::int64_t> ctrlVar, bool en,
              ColorRole color, std::string title, std::string comment, std::function<void()> rtUpdate,
              QWidget* parent = nullptr);
  SliderBar* slider() const { return slider_; }
  QString lowLabel() const;
  QString highLabel() const;
  void refresh() override;
  void setRowEnabled(bool en) override;
  void setColor(ColorRole color);

 private:
  SliderBar* slider_;
  HelpIcon* help_;
  std::shared_ptr<bool> en_;
  QString low_, high_;
};

// Puts a slider row's caption and bar in color.
void recolourSliderRow(QWidget* row, SliderBar* bar, ColorRole color);

// The header line of the slider rows (bounds at the edges, caption and help centred).
QWidget* sliderHeader(const QString& low, const std::string& title, HelpIcon* help, const QString& high, ColorRole color);

}  // namespace nv::ui
