#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/animation.h"
#include "ui/buttons/buttons_model.h"
#include "windows/buttons/buttons_rows.h"
#include "windows/framework/store_binding.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

// The Buttons tab: the application strip, the header of the selected entry (or the help pane and
// help row of the global entry), the bindings list and the click-through and pan section. The
// list follows the stores: a change rebuilds it on the next main-loop turn (rows keep their
// widgets while the rows themselves stay the same, so a field being typed in stays put).

namespace nv::ui {
class HScrollBar;
class ToggleCombo;
}  // namespace nv::ui

namespace nv::ui::buttons {

class ButtonsView : public QWidget {
  Q_OBJECT

 public:
  // Embedded (the Apps tab's button popover): the entry UIApp.id names, without the strip, the
  // header, the hint, the timing rows and the help texts; the popover draws its own header.
  explicit ButtonsView(QWidget* parent = nullptr, bool embedded = false);
  ~ButtonsView() override;

  void selectApp(const std::string& id);
  // The rows as shown now, in list order.
  const std::vector<BindingRowView*>& rows() const { return rows_; }
  BindingRowView* row(const RowKey& key) const;
  QWidget* header() const { return header_; }
  QWidget* newItemHint() const { return hint_; }
  QWidget* disabledCover() const { return cover_; }
  QWidget* helpPane() const { return helpPane_; }
  QWidget* timingRows() const { return timing_; }
  // Runs a pending rebuild now (tests).
  void rebuildNow();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void scheduleRebuild();
  void rebuildHeader();
  void rebuildList();
  void refreshSection();
  void placeCover();
  void appear();
  void disappear();
  void centreRow(std::size_t identity);
  std::optional<int> centredScroll(std::size_t identity);

  HScrollBar* strip_ = nullptr;
  QVBoxLayout* headerHolder_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* helpPane_ = nullptr;
  QWidget* bindingsArea_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* listContent_ = nullptr;
  QWidget* hint_ = nullptr;
  QWidget* timing_ = nullptr;
  QWidget* cover_ = nullptr;
  std::vector<BindingRowView*> rows_;
  std::vector<ToggleCombo*> switches_;
  std::vector<std::function<void()>> sectionRefresh_;
  std::string shownId_;
  std::optional<bool> shownHelp_;
  std::vector<std::tuple<std::size_t, bool, bool, bool>> shownShape_;
  BindingsListModel shownModel_;
  bool shownHint_ = false;
  bool shown_ = false;
  bool embedded_ = false;
  bool rebuildPending_ = false;
  std::size_t lastHighlightHash_ = 0;
  std::optional<std::size_t> pressedRow_;  // the row a press selected since the last rebuild
  Subscriptions subs_;  // the stores, followed also when one is replaced
  double bling_ = 0.2;  // the new-item hint's opacity at rest; each appearance swings it over
  // The list's scroll toward the row being centred: the fraction of the way from where it was.
  AnimatedValue listScroll_;
  std::size_t centring_ = 0;
  int scrollFrom_ = 0;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace nv::ui::buttons
