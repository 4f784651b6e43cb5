#pragma once
#include <QAbstractListModel>
#include <QFrame>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/apps/app_lists.h"

class QLabel;
class QLineEdit;
class QListView;

// The pickers of installed and running applications: a search field over a list of applications
// sorted by name. The list is a model and a view that makes only the rows on screen, so that
// opening, scrolling and searching cost the same for twenty applications or twenty thousand.

namespace nv::ui::apps {

// The pickers' and the popovers' window: a popup that deletes itself when closed, dark, drawn on
// the popover background.
void makePopupWindow(QFrame* f);

// The sorted applications and, of them, those matching the search. A search over more than
// kInlineFilterLimit applications runs on the global queue and its answer is shown when it comes
// back through the main loop (unless a newer search was typed meanwhile); a shorter one at once.
class AppListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr std::size_t kInlineFilterLimit = 500;

  explicit AppListModel(std::vector<Application> apps, QObject* parent = nullptr);
  // A list sorted already (shared, not copied).
  explicit AppListModel(SortedApplications sorted, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const Application& at(int row) const;
  void setSearch(const std::string& input);
  // Another list (sorted already), the search run again over it; shown when that answer is in.
  void setApplications(SortedApplications sorted);
  const std::string& search() const { return search_; }
  // True while a search's answer is still to come.
  bool searching() const { return asked_ != shown_; }

 signals:
  void searchShown();

 private:
  void search(SortedApplications list);
  void show(std::uint64_t number, SortedApplications list, std::vector<int> rows);
  std::shared_ptr<const std::vector<Application>> all_;
  std::vector<int> rows_;  // indices into all_ of the rows shown
  // The newest list asked for: what a search typed meanwhile runs over, even before it shows.
  SortedApplications newest_;
  std::string search_;
  std::uint64_t asked_ = 0, shown_ = 0;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// A popup that picks one application: a search field over the sorted list, the row under the
// pointer highlighted, a press on a row closes the popup and picks it.
class AppPicker : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 30;

  AppPicker(std::vector<Application> apps, int maxListHeight, std::function<void(std::optional<Application>)> onPick,
            QWidget* parent = nullptr);
  // Over a list sorted already.
  AppPicker(SortedApplications sorted, int maxListHeight, std::function<void(std::optional<Application>)> onPick,
            QWidget* parent = nullptr);
  QLineEdit* searchField() const { return search_; }
  QListView* list() const { return list_; }
  AppListModel& model() const { return *model_; }
  // The names of the rows matching the search, in order.
  std::vector<std::string> shownNames() const;
  // The rows on screen now: the name each shows, its frame on the screen, and whether its own
  // icon is drawn (not the default standing in).
  struct VisibleRow {
    std::string name;
    QRect frame;
    bool iconShown = false;
  };
  std::vector<VisibleRow> visibleRows() const;
  // The frame of the shown row at index in the list's viewport (scrolled to it first).
  QRect rowRect(int index);
  const std::optional<Application>& highlighted() const { return highlighted_; }
  void setHighlighted(std::optional<Application> app);
  // A press on the highlighted row, as the pointer makes it.
  void pick();
  // Places the popup at the anchor's leading edge, under it or, where the screen has no room
  // below, over it; on the screen, never over the anchor nor above top (the panel's top, under
  // the menu bar); the list shortened to the room there is.
  void placeAt(QWidget* anchor, int top);
  // Placed at the anchor (under the top of the anchor's window) and shown on the next turn of the
  // main loop, the search field then taking the keyboard: input is served between the build and
  // the showing, which waits for the X server. Nothing shows if the picker is closed, or the anchor
  // goes or hides, first. (Its window is made by the showing, as a popover's is.)
  void openAt(QWidget* anchor);
  // Built, and on its way to the screen.
  bool opening() const { return opening_; }
  // For the installed applications: while the first scan still runs, says that the list is being
  // gathered, and takes it when it comes in.
  void followInstalledList();
  bool gathering() const { return waiting_ != nullptr; }
  // For the running applications: with none to show, says so under the field instead of an
  // empty list.
  void sayWhenEmpty(const std::string& note);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void fitHeight();
  QLineEdit* search_ = nullptr;
  QLabel* gathering_ = nullptr;
  std::shared_ptr<void> waiting_;  // the watch of the installed list, while it is awaited
  QListView* list_ = nullptr;
  AppListModel* model_ = nullptr;
  int maxListHeight_;
  bool opening_ = false;
  std::optional<Application> highlighted_;
  std::function<void(std::optional<Application>)> onPick_;
};

}  // namespace nv::ui::apps
