#pragma once
#include <QMenu>
#include <QWidget>
#include <functional>
#include <string>

#include "settings/bindings.h"
#include "ui/url_editor_model.h"
#include "windows/framework/controls.h"

// The editor box of a "Url" binding, shared by the Buttons and Keys tabs: a name line (help,
// paste, name field) over a target line (the user's Shortcuts, paste, target field). The fields
// write through the row's binding as the user types; a field that leaves its window commits its
// trimmed text one main-loop turn later. A press inside the box stays in the box.

namespace nv::ui {

// A small symbol button drawn in the image-button colours.
class SymbolButton : public QWidget {
  Q_OBJECT

 public:
  SymbolButton(std::string symbol, double size, std::function<void()> action, QWidget* parent = nullptr);
  void click() { action_(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string symbol_;
  std::function<void()> action_;
  bool pressed_ = false;
};

class UrlEditorBox : public QWidget {
  Q_OBJECT

 public:
  // rowId prefixes the fields' tags ("_name", "_url"); onShown and onRemoved run when the box
  // comes on screen and when it is destroyed.
  UrlEditorBox(Binding<settings::BindAction> binding, std::string rowId, QWidget* parent = nullptr);
  ~UrlEditorBox() override;
  QVTextField* nameField() const { return name_; }
  QVTextField* targetField() const { return target_; }
  QMenu* shortcutsMenu() const { return shortcuts_; }
  QWidget* shortcutsButton() const { return shortcutsButton_; }
  // The paste button of a field: the clipboard's plain text, trimmed, replaces it.
  void paste(UrlField field);
  // The binding changed elsewhere: the fields and the target's colour follow.
  void refresh();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  // Colours follow the appearance of the window the box is shown in.
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* fieldFrame(QVTextField* field);
  Binding<settings::BindAction> binding_;
  std::string rowId_;
  QVTextField* name_ = nullptr;
  QVTextField* target_ = nullptr;
  QMenu* shortcuts_ = nullptr;
  QWidget* shortcutsButton_ = nullptr;
};

}  // namespace nv::ui
