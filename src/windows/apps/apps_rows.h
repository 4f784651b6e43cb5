#pragma once
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

#include "ui/apps/apps_model.h"
#include "windows/framework/store_binding.h"

class QLabel;

// A row of the Apps tab's exceptions list and its popovers.

namespace nv::ui {
class ConfirmDelButton;
}

namespace nv::ui::apps {

// A row's popover: the application's header and the embedded tab view.
class AppPopover : public QFrame {
  Q_OBJECT

 public:
  AppPopover(Popover kind, std::string appid, QWidget* parent = nullptr);
  ~AppPopover() override;
  Popover kind() const { return kind_; }
  const std::string& appid() const { return appid_; }
  QWidget* header() const { return header_; }
  QWidget* content() const { return content_; }
  // Places the popup to the right of the anchor point, its middle at the point's height; where
  // the screen has no room for it there, to the left of the point, and always on the screen.
  void showAt(QWidget* anchor);
  // The same on the next turn of the main loop, so that input is served between the build and
  // the showing, which waits for the X server. Nothing shows if the anchor goes or hides first.
  // (Its window is made by the showing: a pop-up whose window was made before it showed kept the
  // pointer from the panel once it had closed.)
  void openAt(QWidget* anchor);
  // Built, and on its way to the screen.
  bool opening() const { return opening_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refreshHeader();
  Popover kind_;
  std::string appid_;
  QWidget* header_ = nullptr;
  QWidget* content_ = nullptr;
  bool closed_ = false;
  bool opening_ = false;
  // The control the popover opened from: repainted when it closes, since the popup took the
  // pointer's leave from it.
  QPointer<QWidget> anchor_;
  Subscriptions subs_;
};

// An application's name on one line: where the room is short, set smaller down to 80 % of its
// size, then cut at its end with "…" (never mid-letter), the whole name then in its tooltip.
class ElidedName : public QWidget {
 public:
  explicit ElidedName(QWidget* parent = nullptr);
  void setText(const QString& text);
  // Whether a long name is set smaller before it is cut (the rows' names); a popover's header
  // keeps its size and is cut at once.
  void setShrinks(bool shrinks) { shrinks_ = shrinks; }
  const QString& text() const { return text_; }
  // What is drawn at the present width.
  QString shownText() const;
  QFont shownFont() const;
  bool elided() const { return shownText() != text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  bool shrinks_ = true;
};

// One exception: enable box, name area (button popover), scroll and key buttons, delete.
class AppItemCombo : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 34;

  explicit AppItemCombo(std::string appid, QWidget* parent = nullptr);
  const std::string& appid() const { return appid_; }
  QWidget* enableBox() const { return enable_; }
  QWidget* nameArea() const { return nameArea_; }
  QWidget* scrollButton() const { return scrollButton_; }
  QWidget* keyButton() const { return keyButton_; }
  ConfirmDelButton* deleteButton() const { return delete_; }
  QString name() const;
  bool rowEnabled() const;
  // Opens the popover as a press on its control does (nothing while it is open).
  AppPopover* open(Popover kind);
  AppPopover* popover(Popover kind) const;
  void refresh();

 private:
  std::string appid_;
  QWidget* enable_ = nullptr;
  QWidget* nameArea_ = nullptr;
  QWidget* icon_ = nullptr;
  ElidedName* name_ = nullptr;
  QWidget* scrollButton_ = nullptr;
  QWidget* keyButton_ = nullptr;
  ConfirmDelButton* delete_ = nullptr;
  std::optional<bool> shownEnabled_;  // what the row's colours and checkmark show
  QPointer<AppPopover> popovers_[3];
};

}  // namespace nv::ui::apps
