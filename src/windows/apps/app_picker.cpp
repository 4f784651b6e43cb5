#include "windows/apps/app_picker.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/runloop/main_loop.h"
#include "windows/framework/icon_cache.h"
#include "windows/framework/style.h"

namespace nv::ui::apps {

namespace {

constexpr int kIconSize = 24;
constexpr int kListMargin = 4;

std::vector<int> matching(const std::vector<Application>& all, const std::string& input) {
  std::vector<int> rows;
  rows.reserve(input.empty() ? all.size() : 64);
  for (std::size_t i = 0; i < all.size(); ++i)
    if (applicationMatchesSearch(all[i], input)) rows.push_back(static_cast<int>(i));
  return rows;
}

// A row: the icon (from the cache, the default until it is in) and the name; the highlighted row
// on a rounded fill.
class RowDelegate : public QStyledItemDelegate {
 public:
  RowDelegate(AppPicker* picker) : QStyledItemDelegate(picker), picker_(picker) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {240, AppPicker::kRowHeight}; }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const Application& app = picker_->model().at(index.row());
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const auto& hi = picker_->highlighted();
    if (hi && *hi == app) {
      QColor fill = uiColor(ColorRole::hover, picker_);
      fill.setAlphaF(0.4);
      p->setPen(Qt::NoPen);
      p->setBrush(fill);
      p->drawRoundedRect(QRectF(r), 10, 10);
    }
    const QRect iconRect(r.left() + 6, r.top() + (r.height() - kIconSize) / 2, kIconSize, kIconSize);
    p->drawPixmap(iconRect, IconCache::shared().icon(app.url, kIconSize));
    p->setFont(uiFont(16, QFont::Light));
    p->setPen(uiColor(ColorRole::primary, picker_));
    const QRect textRect = r.adjusted(6 + kIconSize + 6, 0, -6, 0);
    p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                p->fontMetrics().elidedText(QString::fromStdString(app.name), Qt::ElideRight, textRect.width()));
    p->restore();
  }

 private:
  AppPicker* picker_;
};

// The list: the row under the pointer is highlighted, a press picks it.
class PickerList : public QListView {
 public:
  explicit PickerList(AppPicker* picker) : QListView(picker), picker_(picker) {
    setViewportMargins(0, kListMargin, 0, kListMargin);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
  }

 protected:
  void mouseMoveEvent(QMouseEvent* e) override {
    hover(e->position().toPoint());
    QListView::mouseMoveEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    picker_->setHighlighted(std::nullopt);
    QListView::leaveEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    const QModelIndex at = indexAt(e->position().toPoint());
    if (!at.isValid()) return;
    picker_->setHighlighted(picker_->model().at(at.row()));
    picker_->pick();
  }

 private:
  void hover(QPoint p) {
    const QModelIndex at = indexAt(p);
    if (at.isValid()) picker_->setHighlighted(picker_->model().at(at.row()));
    else picker_->setHighlighted(std::nullopt);
  }
  AppPicker* picker_;
};

}  // namespace

// ---- the model ----

AppListModel::AppListModel(std::vector<Application> apps, QObject* parent)
    : AppListModel(std::make_shared<const std::vector<Application>>(
                       [&] {
                         sortApplicationsByName(apps);
                         return std::move(apps);
                       }()),
                   parent) {}

AppListModel::AppListModel(SortedApplications sorted, QObject* parent) : QAbstractListModel(parent) {
  all_ = sorted ? std::move(sorted) : std::make_shared<const std::vector<Application>>();
  rows_.resize(all_->size());
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i] = static_cast<int>(i);
}

int AppListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AppListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(at(index.row()).name);
  return {};
}

const Application& AppListModel::at(int row) const { return (*all_)[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)])]; }

void AppListModel::setSearch(const std::string& input) {
  search_ = input;
  search(newest_ ? newest_ : all_);
}

void AppListModel::setApplications(SortedApplications sorted) {
  // The rows shown stay those of the list they index until the new list's search is in.
  search(sorted ? std::move(sorted) : std::make_shared<const std::vector<Application>>());
}

void AppListModel::search(SortedApplications list) {
  const std::uint64_t number = ++asked_;
  newest_ = list;
  if (list->size() <= kInlineFilterLimit) {
    auto rows = matching(*list, search_);
    show(number, std::move(list), std::move(rows));
    return;
  }
  // Long lists are searched off the main loop; the answer of an older search is dropped.
  std::weak_ptr<char> alive = alive_;
  platform::backgroundQueue().async([this, alive, list = std::move(list), input = search_, number]() mutable {
    auto rows = matching(*list, input);
    platform::mainLoop().post([this, alive, number, list = std::move(list), rows = std::move(rows)]() mutable {
      if (alive.lock()) show(number, std::move(list), std::move(rows));
    });
  });
}

void AppListModel::show(std::uint64_t number, SortedApplications list, std::vector<int> rows) {
  if (number != asked_) return;
  shown_ = number;
  beginResetModel();
  all_ = std::move(list);
  rows_ = std::move(rows);
  endResetModel();
  emit searchShown();
}

// ---- the picker ----

void makePopupWindow(QFrame* f) {
  f->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  f->setAttribute(Qt::WA_DeleteOnClose);
  f->setFrameShape(QFrame::StyledPanel);
  f->setAutoFillBackground(true);
  // A grey of 0.1 at a fifth over the panel's dark backdrop.
  QPalette pal = f->palette();
  pal.setColor(QPalette::Window, QColor(34, 34, 36));
  f->setPalette(pal);
}

AppPicker::AppPicker(std::vector<Application> apps, int maxListHeight,
                     std::function<void(std::optional<Application>)> onPick, QWidget* parent)
    : AppPicker(std::make_shared<const std::vector<Application>>(
                    [&] {
                      sortApplicationsByName(apps);
                      return std::move(apps);
                    }()),
                maxListHeight, std::move(onPick), parent) {}

AppPicker::AppPicker(SortedApplications sorted, int maxListHeight,
                     std::function<void(std::optional<Application>)> onPick, QWidget* parent)
    : QFrame(parent), maxListHeight_(maxListHeight), onPick_(std::move(onPick)) {
  setObjectName("appPicker");
  makePopupWindow(this);
  // The list and the search field are drawn on the same grey.
  QPalette pal = palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Window));
  setPalette(pal);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 8, 8, 8);
  v->setSpacing(6);
  search_ = new QLineEdit(this);
  search_->setObjectName("pickerSearch");
  search_->setFont(uiFont(16, QFont::Light));
  search_->setFrame(true);
  v->addWidget(search_);
  gathering_ = new QLabel(QString::fromStdString(localized("Picker gathering applications")), this);
  gathering_->setObjectName("pickerGathering");
  gathering_->setFont(uiFont(13, QFont::Light));
  gathering_->setWordWrap(true);
  gathering_->hide();
  v->addWidget(gathering_);
  model_ = new AppListModel(std::move(sorted), this);
  list_ = new PickerList(this);
  list_->setObjectName("pickerList");
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A slim indicator without arrow buttons, a light thumb on the picker's grey.
  list_->verticalScrollBar()->setObjectName("pickerScrollBar");
  list_->verticalScrollBar()->setStyleSheet(
      "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
      "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 3px; min-height: 24px;"
      " margin: 1px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->viewport()->setAutoFillBackground(false);
  list_->setItemDelegate(new RowDelegate(this));
  list_->setModel(model_);
  list_->setMinimumWidth(260);
  v->addWidget(list_);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setSearch(text.toStdString()); });
  connect(model_, &AppListModel::searchShown, this, [this] {
    fitHeight();
    list_->scrollToTop();
  });
  // An icon that arrives redraws the rows on screen (only those are drawn at all).
  connect(&IconCache::shared(), &IconCache::iconReady, list_->viewport(), qOverload<>(&QWidget::update));
  fitHeight();
}

void AppPicker::fitHeight() {
  const int rows = model_->rowCount();
  const int height = 2 * kListMargin + rows * kRowHeight;
  // The limit holds for the whole picker: the list gets what the field, the note and the margins
  // leave.
  auto* v = static_cast<QVBoxLayout*>(layout());
  const QMargins m = v->contentsMargins();
  int chrome = 2 * frameWidth() + m.top() + m.bottom() + search_->sizeHint().height() + v->spacing();
  if (!gathering_->isHidden()) chrome += gathering_->heightForWidth(list_->minimumWidth()) + v->spacing();
  const int room = maxListHeight_ >= QWIDGETSIZE_MAX ? maxListHeight_ : maxListHeight_ - chrome;
  list_->setFixedHeight(std::min(height, std::max(room, kRowHeight + 2 * kListMargin)));
  adjustSize();
}

void AppPicker::followInstalledList() {
  if (installedListIn()) return;
  // Opened while the first scan still runs: says so, and takes the list when it comes in, with
  // the search typed meanwhile run over it.
  gathering_->show();
  waiting_ = watchInstalledList([this] {
    waiting_.reset();
    gathering_->hide();
    model_->setApplications(installedAppsSorted());
    fitHeight();
  });
  fitHeight();
}

void AppPicker::sayWhenEmpty(const std::string& note) {
  if (model_->rowCount() > 0) return;
  gathering_->setText(QString::fromStdString(note));
  gathering_->setMinimumWidth(list_->minimumWidth());  // as wide as the picker with its list
  gathering_->show();
  list_->hide();
  fitHeight();
}

std::vector<std::string> AppPicker::shownNames() const {
  std::vector<std::string> out;
  const int n = model_->rowCount();
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(model_->at(i).name);
  return out;
}

std::vector<AppPicker::VisibleRow> AppPicker::visibleRows() const {
  std::vector<VisibleRow> out;
  const QRect view = list_->viewport()->rect();
  for (QModelIndex at = list_->indexAt(view.topLeft() + QPoint(1, 1)); at.isValid();
       at = model_->index(at.row() + 1, 0)) {
    const QRect r = list_->visualRect(at).intersected(view);
    if (r.isEmpty()) break;
    const Application& app = model_->at(at.row());
    out.push_back({app.name, QRect(list_->viewport()->mapToGlobal(r.topLeft()), r.size()),
                   IconCache::shared().shows(app.url, kIconSize)});
  }
  return out;
}

QRect AppPicker::rowRect(int index) {
  const QModelIndex at = model_->index(index, 0);
  list_->scrollTo(at);
  return list_->visualRect(at);
}

void AppPicker::setHighlighted(std::optional<Application> app) {
  if (highlighted_ == app) return;
  highlighted_ = std::move(app);
  list_->viewport()->update();
}

void AppPicker::pick() {
  // The popup closes first, then the page adds the highlighted record.
  auto picked = highlighted_;
  auto onPick = onPick_;
  close();
  if (onPick) onPick(picked);
}

void AppPicker::closeEvent(QCloseEvent* event) {
  opening_ = false;
  QFrame::closeEvent(event);
}

void AppPicker::openAt(QWidget* anchor) {
  opening_ = true;
  QPointer<AppPicker> self(this);
  QPointer<QWidget> at(anchor);
  platform::mainLoop().post([self, at] {
    // Closed before it showed: it goes as any closed picker does.
    if (!self || !self->opening_) return;
    if (!at || !at->isVisible()) {
      // Its button went first, or the panel closed.
      delete self.data();
      return;
    }
    self->opening_ = false;
    // At the button's leading edge, never over it (a second click there would pick whatever row
    // lay under it) nor over the menu bar above the panel.
    self->placeAt(at, at->window()->frameGeometry().top());
    self->show();
    self->raise();
    self->activateWindow();
    self->searchField()->setFocus();
  });
}

void AppPicker::placeAt(QWidget* anchor, int top) {
  adjustSize();
  const QPoint origin = anchor->mapToGlobal(QPoint(0, 0));
  const QRect button(origin, anchor->size());
  const QScreen* screen = anchor->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 14, 1 << 14);
  top = std::max(top, area.top());
  const int bottom = area.bottom() + 1;
  const int chrome = height() - list_->height();  // the field and the margins
  const int below = bottom - (button.bottom() + 1), above = button.top() - top;
  const int want = height();
  // Under the button when it fits there, or when there is more room there than over it.
  const bool under = want <= below || below >= above;
  const int room = under ? below : above;
  if (want > room) {
    list_->setFixedHeight(std::max(kRowHeight + 2 * kListMargin, room - chrome));
    adjustSize();
  }
  int x = std::clamp(button.left(), area.left(), std::max(area.left(), area.right() + 1 - width()));
  int y = under ? button.bottom() + 1 : button.top() - height();
  y = std::clamp(y, top, std::max(top, bottom - height()));
  move(x, y);
}

}  // namespace nv::ui::apps
