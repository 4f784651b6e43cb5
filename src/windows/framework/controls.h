#pragma once
#include <QLineEdit>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/control_models.h"
#include "windows/framework/store_binding.h"
#include "windows/framework/style.h"

class QAction;
class QHBoxLayout;
class QMenu;

// The row controls and small controls of the settings window, drawn with QPainter from their
// models (control_models.h).

namespace nv::ui {

// The hint panel of the program's windows, which lives above this library; installed at
// start-up. Until then hintPanel() is a null object: no hint is shown or attached.
class HintPanel {
 public:
  virtual ~HintPanel() = default;
  virtual bool isVisible() = 0;
  virtual void show(const std::string& text, bool big, const QRect& anchor) = 0;
  virtual void hide() = 0;
  virtual void setCurrentText(const std::string& text) = 0;
  // Installs the hover hint on a view (shown after resting on it, hidden after leaving).
  virtual void attach(QWidget* view, const std::string& text, bool big) = 0;
  // The same for an entry of a menu that is no widget of its own (a submenu's title), shown
  // beside the menu as a widget entry's is.
  virtual void attachMenuEntry(QMenu* menu, QAction* entry, const std::string& text, bool big) = 0;
};
HintPanel& hintPanel();
bool hintPanelInstalled();
// Main thread; nullptr puts the null object back.
void setHintPanel(HintPanel* panel);

// A submenu opening over its title takes the title's hint away (the tooltip and the hint panel),
// so no hint stays behind under the open submenu.
void dropHintsWhenShown(QMenu* submenu);

// The help icon of a row: "questionmark.circle" in the tertiary colour. Hovering shows the
// help text; a click toggles the hint panel with it (toggleHelp).
class HelpIcon : public QWidget {
  Q_OBJECT

 public:
  HelpIcon(std::string comment, bool fixedFrame = true, QWidget* parent = nullptr);
  const std::string& comment() const { return comment_; }
  // The icon's frame in global coordinates as last laid out (zero before).
  const QRect& rect1() const { return rect1_; }
  void toggleHelp();
  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void reportFrame();
  std::string comment_;
  QRect rect1_;
};

// Adds the help icon to a row when comment is not empty; returns it (or null).
HelpIcon* makeHelpIcon(const std::string& comment, QWidget* parent);

// What every row kind offers a tab: refresh() re-reads the bound field and redraws; follow...
// makes the row refresh after each change of what it shows (the observers go with the row and
// move to a new store instance when one is replaced); the row can be enabled, disabled and
// dimmed at any time after construction.
class RowControl {
 public:
  explicit RowControl(QWidget* self) : self_(self) {}
  virtual ~RowControl() = default;
  virtual void refresh() = 0;
  // A disabled row ignores presses and draws itself disabled (each kind says how).
  virtual void setRowEnabled(bool en);
  bool rowEnabled() const;
  // A dimmed row is drawn at half opacity and still takes presses.
  void setDimmed(bool dimmed);
  bool dimmed() const { return dimmed_; }

  template <class T>
  void follow(Published<T>& value) {
    subs_.watch(value, [this] { refresh(); });
  }
  template <class Store, class T>
  void follow(std::shared_ptr<Store> (*current)(), Published<T> Store::*field) {
    subs_.watch(current, field, [this] { refresh(); });
  }
  // The Apps store and UIApp.id: for rows bound with appEntryBinding.
  void followAppEntry();
  Subscriptions& subscriptions() { return subs_; }

 private:
  QWidget* self_;
  bool dimmed_ = false;
  Subscriptions subs_;
};

// The check-box row: an outlined box with a check mark, the caption, the help icon. A press
// anywhere on the row flips the setting.
class ToggleCombo : public QWidget, public RowControl {
  Q_OBJECT

 public:
  ToggleCombo(Binding<bool> ctrlVar, std::string title, std::string comment,
              std::function<void(bool value, bool byClick)> onChangeFunc, ColorRole color = ColorRole::primary,
              QWidget* parent = nullptr);
  ~ToggleCombo() override;
  ToggleModel& model() { return model_; }
  HelpIcon* helpIcon() const { return help_; }
  QRect boxRect() const;
  // Re-reads the setting (a change made elsewhere); the report follows on the main loop.
  void refresh() override;
  // The colour of the box and the caption (an override colour that follows the store, say).
  void setColor(ColorRole color);
  // What is drawn now: the row's colour, or the tertiary colour while disabled unless the
  // row was given a colour of its own that it keeps in both states.
  QColor drawnColor() const;
  // True when the caption is cut with an ellipsis at the row's present width.
  bool captionElided() const;
  const std::string& caption() const { return title_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool keepColorWhenDisabled_ = false;

 private:
  void scheduleSync();
  ToggleModel model_;
  std::string title_;
  ColorRole color_;
  HelpIcon* help_ = nullptr;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  bool syncPending_ = false;
};

// The toggle row that can be switched off: with disEn it ignores presses. Its caption takes
// color when one is given (in both states), else the primary colour, or the tertiary colour
// while disabled.
class ToggleEnCombo : public ToggleCombo {
  Q_OBJECT

 public:
  ToggleEnCombo(Binding<bool> ctrlVar, bool disEn, std::optional<ColorRole> color, std::string title,
                std::string comment, std::function<void(bool value, bool byClick)> onChangeFunc,
                QWidget* parent = nullptr);
  void setDisEn(bool disEn) { setRowEnabled(!disEn); }
  // A colour that differs from the global entry's, or none for the normal look.
  void setOptionalColor(std::optional<ColorRole> color);
};

// The modifier row: an outlined pull-down with the chosen modifier's name, caption, help icon.
class ModifierSelectCombo : public QWidget, public RowControl {
  Q_OBJECT

 public:
  ModifierSelectCombo(Binding<std::uint64_t> mod, ModifierList list, std::string label, std::string comment,
                      std::function<void(std::uint64_t)> onChangeFunc, ColorRole color = ColorRole::primary,
                      QWidget* parent = nullptr);
  QMenu* menu() const { return menu_; }
  void refresh() override { update(); }
  void setColor(ColorRole color);
  QColor drawnColor() const;
  QRect boxRect() const;
  // The title of the chosen entry, as the menu shows it ("" for a mask the list lacks).
  std::string shownName() const;
  // The entry of the list's name (not its title) is chosen.
  void select(const std::string& name);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int helpLeft() const;
  Binding<std::uint64_t> mod_;
  ModifierList list_;
  std::string label_;
  std::function<void(std::uint64_t)> onChange_;
  ColorRole color_;
  QMenu* menu_ = nullptr;
  HelpIcon* help_ = nullptr;
  std::string measuredName_;  // the name the row's size was last given for
};

// The pan-button pill of an Apps entry.
class PanButton : public QWidget {
  Q_OBJECT

 public:
  PanButton(std::string key, bool isGlobal, std::string comment, QWidget* parent = nullptr);
  ~PanButton() override;
  QRect pillRect() const;
  QString title() const;
  QColor pillColor() const;
  bool hoverIn() const { return hoverIn_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::string key_;
  bool isGlobal_;
  bool hoverIn_ = false;
  HelpIcon* help_ = nullptr;
  LeftDown* leftDown_;
  BtnHighlighted* btnHi_;
  Subscriptions subs_;  // the Apps store, followed when it is replaced
};

// The two-step delete button: a click arms it (blinking cross and question mark), a second
// click within 5 s runs the action; a left press elsewhere disarms it.
class ConfirmDelButton : public QWidget {
  Q_OBJECT

 public:
  ConfirmDelButton(bool en, std::function<void()> action, QWidget* parent = nullptr);
  ~ConfirmDelButton() override;
  ConfirmDeleteModel& model() { return model_; }
  QSize sizeHint() const override { return {22, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void blink();
  bool en_;
  ConfirmDeleteModel model_;
  double bling_ = 1.0;      // drawn opacity driver, animated between 1.0 and 0.1
  double blingFrom_ = 1.0, blingTo_ = 0.1, blingStart_ = 0;
  platform::TimerRef blinkTimer_;
  LeftDown* leftDown_;
  Subscriptions subs_;
};

// A one-line borderless text field: trims its text when editing ends, may take the focus with
// its text selected when first shown, and registers under its tag.
class QVTextField : public QLineEdit, public RowControl {
  Q_OBJECT

 public:
  QVTextField(std::string placeholder, bool autoFocus, std::string fieldTag, ColorRole color, Binding<std::string> text,
              std::function<void(const std::string&)> onEndEditing = {},
              std::function<void(const std::string&)> onDisappear = {}, QWidget* parent = nullptr);
  ~QVTextField() override;
  // Re-reads the bound text.
  void refresh() override;
  // The text's colour from now on (a target field follows what its text names).
  void setColorRole(ColorRole color) { color_ = color; }
  const std::string& fieldTag() const { return tag_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void endEditing();
  void leaveWindow();
  Binding<std::string> text_;
  std::string tag_;
  bool autoFocus_;
  bool didSetup_ = false;
  bool registered_ = false;
  ColorRole color_;
  std::function<void(const std::string&)> onEndEditing_;
  std::function<void(const std::string&)> onDisappear_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// The battery of a device: an outlined battery filled to its level, with a bolt while charging.
// batt is the battery word: level in the low byte, charge state in the next (1: charging);
// nothing is drawn for a level below 1.
// With the level shown, the percentage follows the symbol; both take the given colour.
class BatteryIcon : public QWidget, public RowControl {
  Q_OBJECT

 public:
  explicit BatteryIcon(Binding<std::int64_t> batt, QWidget* parent = nullptr);
  void refresh() override;
  std::string symbolName() const { return batteryIconName(batt_.get()); }
  // The level as shown beside the symbol ("85%"), empty while nothing is drawn or not shown.
  QString levelText() const;
  void setLevelShown(bool shown);
  void setColorRole(ColorRole role);
  ColorRole colorRole() const { return role_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Binding<std::int64_t> batt_;
  bool levelShown_ = false;
  ColorRole role_ = ColorRole::primary;
};

// A translucent backdrop: the tint over what lies behind. The radius is kept (with the
// saturation it implies) but the blur of the desktop is the window system's, absent here.
class BackdropView : public QWidget {
  Q_OBJECT

 public:
  BackdropView(double radius, QColor tint, double cornerRadius = 0, QWidget* parent = nullptr);
  double radius() const { return radius_; }
  double saturationAmount() const { return radius_ / 300 * 1.5 + 1; }
  QColor tint() const { return tint_; }
  // Over switched-off controls with a notice: the veil of coverVeil is laid over the tint.
  void setVeil(bool on);
  bool veil() const { return veil_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
  QColor tint_;
  double cornerRadius_;
  bool veil_ = false;
};

// The tint of a backdrop that covers switched-off controls with a notice. The desktop's blur is
// not there to soften them, so the veil itself dims them well below the notice: the panel's own
// background colour, mostly opaque.
QColor coverVeil(const QWidget* over);

// A group of rows framed by a thin rounded outline whose top edge opens under the group's title.
class TitledSection : public QWidget {
  Q_OBJECT

 public:
  TitledSection(const std::string& title, QWidget* content, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* title_;
  QWidget* content_;
};

// A scroll area without a frame, drawn again only where something in it changes. It takes the
// focus for a click on anything in it that takes none itself, loses it to every pop-up that opens
// and takes it back when that closes; Qt draws a widget again whole for each of those, which for a
// scroll area is everything in it, sent whole to the window server, for nothing: without a frame
// it shows no focus.
class FramelessScrollArea : public QScrollArea {
 public:
  explicit FramelessScrollArea(QWidget* parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// The horizontal scroller that turns the wheel sideways, keeps whole cells at the end and snaps
// to a cell half a second after the wheel stops.
class RemappedScrollView : public FramelessScrollArea {
  Q_OBJECT

 public:
  RemappedScrollView(std::int64_t iconCount, QWidget* content, QWidget* parent = nullptr);
  double originX() const;
  void setOriginX(double x);

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void animateTo(double x);
  WheelScrollerModel model_;
  std::int64_t iconCount_;
  platform::TimerRef snapTimer_;
  double snapFrom_ = 0, snapTo_ = 0, snapStart_ = 0;
};

// The icon strip that picks the Apps entry a tab edits: the globe, then the exceptions' icons.
class HScrollBar : public QWidget {
  Q_OBJECT

 public:
  HScrollBar(Binding<std::string> appid, std::function<void(const std::string&)> update, QWidget* parent = nullptr);
  ~HScrollBar() override;
  RemappedScrollView* scroller() const { return scroller_; }
  QWidget* globe() const { return globe_; }
  // The cell of key (null when none, or when it is not made now: cells are made as they scroll
  // near the view, so that a thousand exceptions cost what a stripful does).
  QWidget* cell(const std::string& key) const;
  // The keys of every cell, in order (made or not).
  std::vector<std::string> cellKeys() const;
  void rebuild();
  // Lets go of the sorted order the strips share (kept while the settings window is open).
  static void releaseSharedOrder();
  // Sorts the store's entries for the strips now unless they are sorted for what it holds, so
  // that a strip made later (on another turn) finds the order made.
  static void prepareSharedOrder();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fillStrip(QHBoxLayout* layout);
  // A press on the cell of key: the caller's update, then the cells drawn again.
  void pressed(const std::string& key);
  // Every made cell and the globe paint again (their shade is read when they paint).
  void repaintCells();
  static const std::vector<std::string>& sharedOrder(const settings::AppMap& apps, std::size_t signature);
  // Makes the cells near the view, drops the others.
  void placeCells();
  Binding<std::string> appid_;
  std::function<void(const std::string&)> update_;
  QWidget* globe_ = nullptr;
  RemappedScrollView* scroller_ = nullptr;
  QWidget* row_ = nullptr;
  std::vector<std::string> keys_;
  std::size_t first_ = 0, last_ = 0;  // the cells made, [first_, last_) of keys_
  std::vector<std::pair<std::string, QWidget*>> cells_;
  std::size_t signature_ = 0;  // of the store the cells were made from
  Subscriptions subs_;  // the Apps store, followed when it is replaced
};

}  // namespace nv::ui
