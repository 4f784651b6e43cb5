#pragma once
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/buttons/buttons_model.h"

class QLabel;
class QMenu;

// A row of the Buttons tab's bindings list: the trigger, the action box with its menu, the
// click-through and multi-shot boxes and the delete button.

namespace nv::ui {
class UrlEditorBox;
}  // namespace nv::ui

namespace nv::ui::buttons {

// The action box's text: 120 px for the name, inside 4 px on either side and the outline.
inline constexpr double kActionBoxTextWidth = 120;
QFont actionBoxFont();

// One binding row, and under it the "Url" editor box while the row is highlighted.
class BindingRowView : public QWidget {
  Q_OBJECT

 public:
  BindingRowView(BindingRowInfo info, QWidget* parent = nullptr);
  ~BindingRowView() override;
  const BindingRowInfo& info() const { return info_; }
  RowRef ref() const;
  QString triggerText() const;
  QString actionText() const { return QString::fromStdString(label_.text); }
  const LabelText& label() const { return label_; }
  QWidget* actionBox() const { return actionBox_; }
  UrlEditorBox* editorBox() const { return editor_; }
  bool clickThroughShown() const;
  bool multiShotShown() const;
  // The action menu as a real menu with its two submenus; the caller owns it.
  QMenu* makeActionMenu(QWidget* parent) const;
  // The press on the action box: opens the menu while highlighted, else selects the row.
  void pressActionBox();
  void update(const BindingRowInfo& info);
  void refreshLabel();
  // Told of each selection a press on the row makes (with the row's identity), before it is made.
  void setSelectedByPress(std::function<void(std::size_t identity)> fn) { selectedByPress_ = std::move(fn); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  BindingRowInfo info_;
  LabelText label_;
  QWidget* line_ = nullptr;
  QLabel* trigger_ = nullptr;
  QWidget* actionBox_ = nullptr;
  QWidget* clickTh_ = nullptr;
  QWidget* multiShot_ = nullptr;
  QWidget* delete_ = nullptr;
  UrlEditorBox* editor_ = nullptr;
  std::optional<BindAction> urlOldBinding_;
  std::function<void(std::size_t)> selectedByPress_;
  void selectByPress();
};

}  // namespace nv::ui::buttons
