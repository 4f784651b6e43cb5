#pragma once
#include <QAbstractButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/apps.h"
#include "ui/control_models.h"
#include "windows/framework/store_binding.h"

class QLabel;

// Pieces the per-entry tabs share: the load-global image, the chip that names an exception and
// switches it on and off, the header row of an exception with its image buttons, and the framed
// section whose outline opens under its title.

namespace nv::ui {

// The image of the buttons that copy the global entry's settings into an exception.
const char* loadGlobalIcon();

// The chip's name of an entry: its application file's name without extension, or the key when
// the entry has no application file (the file URL of "/").
std::string appChipName(const std::string& key, const settings::AnApp& entry);

// The outline of a titled section: none without a title; otherwise 2 above the title's middle,
// 10 outside the section left, right and below, open over the title.
struct OutterFrame {
  double yOffset = 2.0;
  FrameRect titleRect{0, 0, 0, 0};
  double horiPadding = 10.0;
  double vertPadding = 10.0;
  bool operator==(const OutterFrame&) const = default;
};
std::optional<OutterFrame> outterFrameFromAnchor(const std::optional<FrameRect>& titleAnchor);

// A checkmark box and the entry's name; a press anywhere on it runs onPress as it goes down.
class AppChip : public QWidget {
  Q_OBJECT

 public:
  AppChip(std::string key, std::function<void()> onPress, QWidget* parent = nullptr);
  ~AppChip() override;
  QString name() const { return name_; }
  bool checked() const { return checked_; }
  QRect boxRect() const;
  // Re-reads the entry (the store changed).
  void refresh();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont nameFont(double width) const;
  std::string key_;
  QString name_;
  bool checked_ = false;
  Subscriptions subs_;
};

// An image button of an exception header: the symbol in the primary colour, the secondary while
// pressed, the tertiary while disabled; its hover hint shows also while it is disabled.
class HeaderImageButton : public QAbstractButton {
  Q_OBJECT

 public:
  struct Setup {
    std::function<std::string()> icon;
    double size = 24;           // the image's font size
    std::string hintKey;        // localised for the hover hint
    bool bigHint = false;
    double trailingPadding = 4;
    std::function<bool()> enabled = [] { return true; };
    std::function<void()> action;
  };
  explicit HeaderImageButton(Setup setup, QWidget* parent = nullptr);
  const Setup& setup() const { return setup_; }
  std::string iconName() const { return setup_.icon(); }
  QColor currentColor() const;
  void refresh();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Setup setup_;
};

// The header of an exception: the chip, then the image buttons, centred with 19 on either side.
// It follows the Apps store on its own, also across a replacement of the store.
class ExceptionHeaderRow : public QWidget {
  Q_OBJECT

 public:
  ExceptionHeaderRow(std::string key, std::function<void()> onChipPress, std::vector<HeaderImageButton::Setup> buttons,
                     QWidget* parent = nullptr);
  ~ExceptionHeaderRow() override;
  AppChip* chip() const { return chip_; }
  const std::vector<HeaderImageButton*>& buttons() const { return buttons_; }
  void refresh();

 private:
  AppChip* chip_;
  std::vector<HeaderImageButton*> buttons_;
  Subscriptions subs_;
};

// A titled section of a tab: the title line (tertiary, one line, 10 in from either side) over the
// content, with its outline drawn around both from the title's place. The widget reserves the
// outline's 10 on the left, right and below; the tab adds the rest of its own padding.
class SectionFrame : public QWidget {
  Q_OBJECT

 public:
  SectionFrame(const std::string& title, QWidget* content, QWidget* parent = nullptr);
  QLabel* title() const { return title_; }
  QWidget* content() const { return content_; }
  // The outline in this widget's coordinates and its gap (x from the outline's left, width).
  OutterFrameGeometry frameGeometry() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QRect group() const;
  void colourTitle();
  QLabel* title_;
  QWidget* content_;
};

}  // namespace nv::ui
