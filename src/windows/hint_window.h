#pragma once
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/events/geometry.h"
#include "platform/workspace/notification_center.h"
#include "ui/animation.h"

class QAction;
class QMenu;
class QTextDocument;

// Help texts of the settings window in one small floating panel next to the pointer: after the
// pointer has rested on a control for 0.8 s, or at once when a help icon is clicked.

namespace nv::app {

// The hint's content: the text (verbatim) in the secondary colour, system font 13 with 3 points
// between lines, 300 points wide for the large layout and at its natural width otherwise; padding
// 10; a dark rounded backdrop (radius 8) with a thin secondary-coloured edge.
class HintView : public QWidget {
  Q_OBJECT

 public:
  HintView(std::string text, bool big);
  ~HintView() override;
  const std::string& text() const { return s_; }
  bool big() const { return big_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string s_;
  bool big_;
  std::unique_ptr<QTextDocument> doc_;
};

class HintWinManager {
 public:
  // The program's manager, built on first use (needs the QApplication); lives for the run.
  static HintWinManager& shared();

  HintWinManager();
  ~HintWinManager();
  HintWinManager(const HintWinManager&) = delete;
  HintWinManager& operator=(const HintWinManager&) = delete;

  // The panel: click-through, never the key window; hidden (ordered out, no content, alpha 0)
  // or showing (alpha 1).
  QWidget& window() { return *window_; }
  QWidget* contentView() const { return content_; }
  bool isPanelVisible() const;
  double alpha() const { return alpha_.value(); }

  platform::events::Point hintOrigin;  // the panel's last computed top-left corner
  std::string currentText;             // the hint shown or about to be shown
  bool inside = false;                 // the pointer is over a control with a hint
  std::int64_t showToken = 0;          // counts showHint calls

  // Replaces the content with text, then on the next turn of the main loop places the panel by
  // the pointer (hintOrigin in shell_window_rules.h) and fades it in over 0.3 s. With `beside`
  // (the frame of the menu that holds the control), the panel goes beside that menu and the
  // other menus open with it (a submenu opened from the control) instead, level with the
  // control, so that it covers none of their entries.
  void showHint(const std::string& text, bool big, const platform::events::Rect& anchor,
                std::optional<platform::events::Rect> beside = std::nullopt);
  // Fades the panel out over 0.3 s, then orders it out and drops the content, unless a showHint
  // came in meanwhile.
  void hideHint();

  // The hover rules of a control with a hint (frame: its global frame). Entering shows the hint
  // at once while the panel is up, else after 0.8 s if the pointer is still on that control's
  // text and still on a control; leaving hides it 0.3 s later unless the pointer came back to
  // a control meanwhile.
  // An empty text does nothing. beside: as for showHint.
  void hoverChanged(const std::string& text, bool big, const platform::events::Rect& frame, bool hovering,
                    std::optional<platform::events::Rect> beside = std::nullopt);

  // The program stopped being the active one: the panel goes away at once.
  void applicationWillResignActive();

 private:
  void setContent(QWidget* view);
  void place(const platform::events::Rect& anchor, const std::optional<platform::events::Rect>& beside);

  std::unique_ptr<QWidget> window_;
  QWidget* content_ = nullptr;
  ui::AnimatedValue alpha_;
  platform::workspace::NotificationCenter appCenter_;
  platform::workspace::NotificationCenter::Token resignToken_ = 0;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// The top-left corner of a hint of size (width, height) beside a menu's frame, level with the
// entry's top: right of the menu, or left of it where the screen's area ends first; kept within
// that area from top to bottom.
platform::events::Point besideMenuOrigin(const platform::events::Rect& menu, const platform::events::Rect& entry,
                                         double width, double height, const platform::events::Rect& area);

// The hover-driven hint of a view: installs the hover rules above on view with text and the
// large layout flag; an empty text installs nothing. The hint also goes when the view is hidden
// or deleted while hovered (a menu entry whose menu closed gets no leave), and an entry of a
// menu has its hint beside the menu.
void attachHint(QWidget* view, const std::string& text, bool big, HintWinManager& manager = HintWinManager::shared());

// The same hover rules for an entry of menu that has no widget of its own (a submenu's title):
// resting on it shows the hint beside the menu, the submenu that opens meanwhile included, and
// the hint goes when the pointer leaves the entry (for another entry, or into the submenu) or
// the menu closes.
void attachMenuEntryHint(QMenu* menu, QAction* entry, const std::string& text, bool big,
                         HintWinManager& manager = HintWinManager::shared());

}  // namespace nv::app
