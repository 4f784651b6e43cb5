#pragma once
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/bindings.h"
#include "ui/keys/keys_model.h"
#include "windows/framework/controls.h"
#include "windows/keys/key_box.h"

class QMenu;

// The key rows of the Keys tab: a general row of the selected entry (key box, arrow, action box,
// delete button, and the "Url" editor below) and a special-key row of a Logitech keyboard card.
// They draw what the model reads and hand presses and choices to it.
namespace nv::ui::keys {

class GeneralKeyRowWidget : public QWidget {
  Q_OBJECT

 public:
  GeneralKeyRowWidget(std::string appid, std::uint64_t key, std::uint64_t mod, int color, bool delEn,
                      QWidget* parent = nullptr);
  ~GeneralKeyRowWidget() override;
  std::uint64_t key() const { return key_; }
  std::uint64_t mod() const { return mod_; }
  const std::string& appid() const { return appid_; }
  KeyBox* keyBox() const { return keyBox_; }
  KeyBox* actionBox() const { return actionBox_; }
  ConfirmDelButton* deleteButton() const { return del_; }
  QWidget* editor() const { return editor_; }
  // The menus as last built (for the tests and the Apps tab's key popover).
  QMenu* buildTriggerMenu();
  QMenu* buildActionMenu();
  void selectKeyRow(bool src);
  void deleteKeyRow();
  void refresh();

 private:
  KeyRowRef ref() const { return {appid_, key_, mod_, delEn_}; }
  std::string appid_;
  std::uint64_t key_, mod_;
  int color_;
  bool delEn_;
  KeyBox* keyBox_ = nullptr;
  KeyBox* actionBox_ = nullptr;
  ConfirmDelButton* del_ = nullptr;
  QWidget* editor_ = nullptr;
  std::optional<settings::BindAction> urlOldBinding_;
};

// One bound special key of a Logitech keyboard (saved record optIndex, control id cid).
class SpecialKeyRowWidget : public QWidget {
  Q_OBJECT

 public:
  SpecialKeyRowWidget(int optIndex, std::uint16_t cid, QWidget* parent);
  int optIndex() const { return optIndex_; }
  std::uint16_t cid() const { return cid_; }
  QWidget* editor() const { return editor_; }
  bool highlighted() const { return specialKeyHighlighted(optIndex_, cid_); }
  void refresh();

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  int optIndex_;
  std::uint16_t cid_;
  QWidget* editor_ = nullptr;
};

}  // namespace nv::ui::keys
