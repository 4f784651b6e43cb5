#include "windows/apps/apps_view.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/status_bar.h"
#include "platform/runloop/main_loop.h"
#include "ui/apps/app_lists.h"
#include "windows/framework/controls.h"
#include "windows/framework/icon_cache.h"
#include "windows/framework/store_binding.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_host.h"
#include "windows/framework/tab_widgets.h"

namespace nv::ui::apps {

namespace {

int listHeightLimit(int less) {
  const double limit = tabViewMaxHeight();
  // The tab's limit is the display's height less 105; the lists' are measured from the display.
  return limit > 0 ? std::max(60, static_cast<int>(limit + 105 - less)) : QWIDGETSIZE_MAX;
}

}  // namespace

std::optional<std::filesystem::path> chooseBundleWithPanel() {
  // The screen the panel is on; the dialog stands on its own, not over the panel: centred on a
  // panel at the top of the screen it would cover the menu bar.
  const QWidget* panel = QApplication::activeWindow();
  const QScreen* screen = panel && panel->screen() ? panel->screen() : QGuiApplication::primaryScreen();
  // A fixed title, as the platform's panel has; its own buttons and labels follow the language.
  QFileDialog dialog(nullptr, QStringLiteral("Choose an app to add"));
  dialog.setObjectName(QStringLiteral("addManuallyDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // Names only: the detail columns of a dialog this size cut their type and date mid-word.
  dialog.setViewMode(QFileDialog::List);
  // Opens where the applications are, not in the folder the program was started from.
  for (const auto domain : {DomainMask::local, DomainMask::user, DomainMask::system}) {
    std::error_code ec;
    if (auto folder = standardFolder(SearchPathDirectory::applications, domain);
        folder && std::filesystem::is_directory(*folder, ec)) {
      dialog.setDirectory(QString::fromStdString(folder->string()));
      break;
    }
  }
  if (screen) {
    // Centred on the screen, below the menu bar along its top.
    const QRect area = screen->availableGeometry();
    const QSize size = dialog.sizeHint().boundedTo(area.size());
    const int top = area.top() + platform::qt::MenuBarWindow::kHeight;
    const int x = area.left() + (area.width() - size.width()) / 2;
    const int y = std::max(top, area.top() + (area.height() - size.height()) / 2);
    dialog.resize(size);
    dialog.move(x, std::min(y, std::max(top, area.bottom() + 1 - size.height())));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

// ---- the page ----

AppsView::AppsView(QWidget* parent) : QWidget(parent) {
  setObjectName("appsView");
  setMaximumWidth(380);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* header = new QWidget(this);
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(20, 8, 20, 8);
  HeaderImageButton::Setup plus;
  plus.icon = [] { return std::string("plus.app"); };
  plus.size = 24.5;
  plus.action = [this] { openPicker(false); };
  auto* installed = new HeaderImageButton(std::move(plus), header);
  installed->setObjectName("addInstalled");
  installed_ = installed;
  h->addWidget(installed_);
  auto* running = new StyledButton(localized("Button add running apps"), ButtonStyle::MyImage, header);
  running->setObjectName("addRunning");
  connect(running, &QAbstractButton::clicked, this, [this] { openPicker(true); });
  running_ = running;
  h->addWidget(running_);
  auto* manual = new StyledButton(localized("Button add manually"), ButtonStyle::MyImage, header);
  manual->setObjectName("addManually");
  connect(manual, &QAbstractButton::clicked, this, [] { addAppManually(settings::sharedApps(), chooseBundleWithPanel); });
  manual_ = manual;
  h->addWidget(manual_);
  h->addStretch(1);
  v->addWidget(header);

  scroll_ = new FramelessScrollArea(this);
  scroll_->setObjectName("exceptionsList");
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  list_ = new QVBoxLayout(content);
  list_->setContentsMargins(10, 0, 10, 10);
  list_->setSpacing(0);
  topPad_ = new QWidget(content);
  bottomPad_ = new QWidget(content);
  list_->addWidget(topPad_);
  list_->addWidget(bottomPad_);
  list_->addStretch(1);
  scroll_->setWidget(content);
  // After setWidget, which turns the fill on: an opaque content scrolled by blitting carries
  // copies of the panel's rounded corners down its edges.
  content->setAutoFillBackground(false);
  v->addWidget(scroll_);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(false); });
  subs_.watch(&settings::sharedAppsPointer, &Apps::a, [this] { scheduleRebuild(); });
  // Icons kept from an earlier opening are checked against their files again.
  IconCache::shared().revalidate();
  rebuildNow();
}

AppsView::~AppsView() = default;

AppItemCombo* AppsView::row(const std::string& appid) const {
  for (auto* r : rows_)
    if (r->appid() == appid) return r;
  return nullptr;
}

bool AppsView::scrollToRow(const std::string& appid) {
  auto it = std::find(shownKeys_.begin(), shownKeys_.end(), appid);
  if (it == shownKeys_.end()) return false;
  const int index = static_cast<int>(it - shownKeys_.begin());
  scroll_->ensureVisible(0, index * AppItemCombo::kHeight + AppItemCombo::kHeight / 2, 0, AppItemCombo::kHeight);
  placeRows(false);
  return row(appid) != nullptr;
}

void AppsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each appearance rescans the installed applications, so the picker offers a fresh list.
  platform::backgroundQueue().async([] { scanInstalledApplications(); });
}

void AppsView::scheduleRebuild() {
  if (pending_) return;
  pending_ = true;
  postWhileAlive(alive_, [this] { rebuildNow(); });
}

void AppsView::rebuildNow() {
  pending_ = false;
  auto keys = exceptionKeys(settings::sharedApps().a.get());
  if (keys == shownKeys_) {
    // Rows stay (and with them their open popovers); they only redraw.
    for (auto* r : rows_) r->refresh();
    return;
  }
  shownKeys_ = std::move(keys);
  const int n = static_cast<int>(shownKeys_.size());
  const double limit = tabViewMaxHeight();
  const int rowsHeight = n * AppItemCombo::kHeight + list_->contentsMargins().bottom();
  const int max = limit > 0 ? std::max(0, static_cast<int>(limit + 105 - 178)) : QWIDGETSIZE_MAX;
  scroll_->setFixedHeight(std::min(rowsHeight, max));
  placeRows(true);
  updateGeometry();
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) w->adjustSize();
}

void AppsView::placeRows(bool keysChanged) {
  constexpr int kBeside = 3;  // rows made beyond each end of the view, for a smooth scroll
  const int h = AppItemCombo::kHeight;
  const int n = static_cast<int>(shownKeys_.size());
  const int top = scroll_->verticalScrollBar()->value();
  const int first = std::clamp(top / h - kBeside, 0, n);
  const int last = std::clamp((top + scroll_->height()) / h + 1 + kBeside, first, n);
  if (!keysChanged && first == first_ && last == last_) return;
  first_ = first;
  last_ = last;
  // Rows of exceptions still in range stay (with their open popovers); the others go.
  std::vector<AppItemCombo*> made;
  std::vector<AppItemCombo*> old = std::move(rows_);
  rows_.clear();
  for (auto* r : old) list_->removeWidget(r);
  for (int i = first; i < last; ++i) {
    const std::string& key = shownKeys_[static_cast<std::size_t>(i)];
    auto reuse = std::find_if(old.begin(), old.end(), [&](AppItemCombo* r) { return r && r->appid() == key; });
    AppItemCombo* r = nullptr;
    if (reuse != old.end()) {
      r = *reuse;
      *reuse = nullptr;
      r->refresh();
    } else {
      r = new AppItemCombo(key);
    }
    rows_.push_back(r);
  }
  for (auto* r : old) delete r;
  topPad_->setFixedHeight(first * h);
  bottomPad_->setFixedHeight((n - last) * h);
  for (std::size_t i = 0; i < rows_.size(); ++i) list_->insertWidget(static_cast<int>(i) + 1, rows_[i]);
  // Shown now, not on the next turn (as the layout would), so that the list's height counts them.
  for (auto* r : rows_) r->show();
  list_->activate();
}

QSize AppsView::sizeHint() const { return {380, QWidget::sizeHint().height()}; }

AppPicker* AppsView::openPicker(bool running) {
  if (picker_) picker_->close();
  if (running) listRunningApps();
  // Both lists come sorted from where they were built.
  SortedApplications apps = running ? runningApps()->sorted() : installedAppsSorted();
  auto* p = new AppPicker(std::move(apps), listHeightLimit(running ? 269 : 160),
                          [](std::optional<Application> picked) { addPickedApp(settings::sharedApps(), picked); }, window());
  picker_ = p;
  if (!running) p->followInstalledList();
  else p->sayWhenEmpty(localized("Picker no running applications"));
  p->openAt(running ? static_cast<QWidget*>(running_) : static_cast<QWidget*>(installed_));
  return p;
}

}  // namespace nv::ui::apps
