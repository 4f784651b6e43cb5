#pragma once
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "windows/cursor/cursor_cards.h"
#include "windows/framework/store_binding.h"

class QVBoxLayout;

namespace nv::ui {
class ToggleCombo;
class StyledButton;
class SliderBar;
}  // namespace nv::ui

// The Cursor tab: the pointer section, one card per mouse and one per receiver. The cards follow
// the device tables: they are laid out again when the set of cards or of their rows changes and
// otherwise re-read in place, so a slider being dragged keeps its state across table changes.
namespace nv::ui::cursor {

class CursorView : public QWidget {
  Q_OBJECT

 public:
  explicit CursorView(QWidget* parent = nullptr);
  ~CursorView() override;

  QWidget* pointerSection() const { return pointer_; }
  QString reportRateText() const;
  std::vector<QWidget*> mouseCards() const { return mouseCards_; }
  std::vector<QWidget*> receiverCards() const { return receiverCards_; }
  // The card of a mouse or receiver slot, or null.
  QWidget* mouseCard(int slot) const;
  QWidget* receiverCard(int slot) const;
  // Catches up with the tables and stores now (the view does so on the next loop turn itself).
  void syncNow();

 private:
  std::string shapeNow() const;
  void scheduleSync();
  void rebuildCards();
  void refreshAll();
  QWidget* buildPointerSection();

  QWidget* pointer_ = nullptr;
  Caption* fps_ = nullptr;
  QVBoxLayout* cardsLayout_ = nullptr;
  std::vector<QWidget*> mouseCards_;
  std::vector<QWidget*> receiverCards_;
  std::vector<int> mouseSlots_, receiverSlots_;
  // Re-reads of everything shown that a table or store change can alter without a new layout.
  std::vector<std::function<void()>> refreshers_;
  std::size_t pointerRefreshers_ = 0;
  std::string shape_;
  bool syncPending_ = false;
  Subscriptions subs_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

QWidget* makeCursorView();

}  // namespace nv::ui::cursor
