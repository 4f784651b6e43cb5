#pragma once
#include <QMargins>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/control_models.h"

class QBoxLayout;

// The Cursor tab's cards, one a mouse and one a receiver, and the pieces they share with the
// pointer section: captions, rows and the outlined frame.

namespace nv::ui {
class SliderBar;
}  // namespace nv::ui

namespace nv::ui::cursor {

// One line of text in a shared colour of the appearance, drawn (no palette of its own).
class Caption : public QWidget {
  Q_OBJECT

 public:
  Caption(std::function<QString()> text, std::function<ColorRole()> role, Qt::Alignment align = Qt::AlignLeft,
          double size = 13, QWidget* parent = nullptr);
  QString text() const { return text_(); }
  ColorRole role() const { return role_(); }
  void refresh();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<QString()> text_;
  std::function<ColorRole()> role_;
  Qt::Alignment align_;
  double size_;
};

// Re-reads of everything a card shows that a table or store change can alter without a new
// layout; the builders add theirs.
using Refreshers = std::vector<std::function<void()>>;

inline constexpr int kSwitchWidth = 211;  // 210.5: every switch of the tab starts in one column
inline constexpr int kSliderWidth = 200;

QString qs(const std::string& s);
std::function<ColorRole()> fixed(ColorRole r);
// A row of the widgets (a null one is a stretch) in the margins.
QWidget* hbox(std::initializer_list<QWidget*> widgets, QMargins margins = {});
// A switch row: a spacer, then the switch in the right-hand column.
QWidget* switchRow(QWidget* toggle);
// A slider row: the caption right-aligned against the value control.
QWidget* sliderRow(const std::string& key, std::function<ColorRole()> role, QWidget* control, int bottom = 6);
SliderBar* slider(SliderConfig c);
// The outline of a titled box drawn around its header and body, open over the header.
QWidget* cardFrame(QWidget* header, QWidget* body, double yOffset);

// The card of mouse slot i and of receiver slot i.
QWidget* buildMouseCard(int i, Refreshers& refreshers);
QWidget* buildReceiverCard(int i, Refreshers& refreshers);

}  // namespace nv::ui::cursor
