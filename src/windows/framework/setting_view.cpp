/*
 * Builds the settings panel: a fixed-width column of switches, the charge-limit row, the list of
 * interfering programs, the name-and-version header, and a bottom section with the language menu
 * and buttons. Each switch is a ToggleCombo kept with its caption key in toggles_, and each button
 * with its title key in buttons_, so that toggle() and button() find them by key. Changes to the
 * options, the extra options dictionary and the shared UI state all lead to refresh(). refresh()
 * makes every switch read its store again, shows or hides the charge row, and posts a rebuild of
 * the interfering list to the next turn of the main loop. Showing the view starts census_ and
 * selects the current language again; hiding it stops census_ and resets the header's press count.
 */
#include "windows/framework/setting_view.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/launchservices/launch_services.h"
#include "platform/machine/machine.h"
#include "platform/update/updater.h"
#include "settings/options.h"
#include "windows/framework/control_kind.h"

namespace nv::ui {

namespace {

// The least width of the left column in the two paired rows; the constructor widens it to the
// longer size hint of their left switches.
constexpr int kNoticeColumn = 159;
// The content's fixed width, also the test for whether a pair of switches fits on one line.
constexpr int kContentWidth = 310;

// The content: a press on its empty space resets the header's count.
class SettingContent : public QWidget {
 public:
  // Every press is accepted, so none travels on to the parents; only a left press resets the
  // count.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) resetHeaderTapCount();
    event->accept();
  }
};

// Name and version at the trailing edge; six presses in a row open the hidden options.
class HeaderText : public QLabel {
 public:
  HeaderText() : QLabel(QString::fromStdString(headerText())) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFont(uiFont(13));
  }
  bool event(QEvent* e) override {
    // Coloured before its first paint: a colour first set while painting repaints it once more.
    if (e->type() == QEvent::Polish) applyColour();
    return QLabel::event(e);
  }
  void paintEvent(QPaintEvent* e) override {
    applyColour();
    QLabel::paintEvent(e);
  }
  void applyColour() { setTextColour(this, uiColor(ColorRole::primary, this)); }
  // Presses here count towards the hidden options; a press on the content, hiding the view or its
  // destruction resets the count, so only presses in a row reach six.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) headerPressed();
    event->accept();
  }
};

// A plain text line in a shared colour that lets presses through to the content.
class TextLine : public QLabel {
 public:
  TextLine(const QString& text, std::function<QColor(const QWidget*)> colour) : QLabel(text), colour_(std::move(colour)) {
    // Presses pass through to SettingContent underneath, so a press on a caption resets the header
    // count as a press on empty space does.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Polish) setTextColour(this, colour_(this));
    return QLabel::event(e);
  }
  // The colour is asked again at each paint, so a value from colour_ that changes after polishing
  // shows at the next paint.
  void paintEvent(QPaintEvent* e) override {
    setTextColour(this, colour_(this));
    QLabel::paintEvent(e);
  }

 private:
  std::function<QColor(const QWidget*)> colour_;
};

class Divider : public QWidget {
 public:
  // The 9-pixel height leaves room above and below the line.
  Divider() { setFixedHeight(9); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(uiColor(ColorRole::tertiary, this), 1));
    // At y 4.5 a 1-pixel pen falls on the middle pixel row alone, not half on two rows.
    p.drawLine(QPointF(0, 4.5), QPointF(width(), 4.5));
  }
};

// Zero margins, so nested rows add no inset of their own to the content's margins.
QHBoxLayout* row(int spacing = 0) {
  auto* h = new QHBoxLayout;
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(spacing);
  return h;
}

}  // namespace

// --- LanguageMenu ---

LanguageMenu::LanguageMenu(QWidget* parent) : QWidget(parent), list_(localizationList()), menu_(new QMenu(this)) {
  // The fixed size holds the box drawn in paintEvent: 75 by 19 from x 1.5 and y 0.5 ends at 76.5
  // and 19.5.
  setFixedSize(77, 20);
  menu_->setFont(uiFont(13));
  for (int i = 0; i < static_cast<int>(list_.size()); ++i) {
    auto* action = menu_->addAction(QString::fromStdString(list_[static_cast<std::size_t>(i)].displayName));
    // The language in use carries the menu's check mark.
    action->setCheckable(true);
    // Each action captures its own index, so the order of the actions is the order of list_.
    connect(action, &QAction::triggered, this, [this, i] { choose(i); });
  }
  selectCurrent();
}

void LanguageMenu::selectCurrent() {
  // The list is read again before the current language is looked up in it, so selected_ indexes
  // the list as it stands now.
  list_ = localizationList();
  selected_ = selectCurrentLanguage(list_, sharedUIState().currLang);
  markSelected();
}

void LanguageMenu::choose(int index) {
  selected_ = chooseLanguage(list_, index);
  markSelected();
}

void LanguageMenu::markSelected() {
  const auto actions = menu_->actions();
  // Only the action at selected_ is checked; an index outside the actions checks none.
  for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == selected_);
  update();
}

void LanguageMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor c = uiColor(ColorRole::primary, this);
  p.setPen(QPen(c, 1));
  const QRectF box(1.5, 0.5, 75, 19);
  p.drawRoundedRect(box, 4, 4);
  p.setFont(uiFont(13));
  // An index outside list_ draws an empty name instead of reading past the list.
  const auto name = selected_ >= 0 && selected_ < static_cast<int>(list_.size())
                        ? QString::fromStdString(list_[static_cast<std::size_t>(selected_)].displayName)
                        : QString();
  // 67 pixels is the box's 75 minus the 4 pixels trimmed from each side, so the elided name fits
  // inside the frame.
  p.drawText(box.adjusted(4, 0, -4, 0), Qt::AlignCenter, QFontMetrics(p.font()).elidedText(name, Qt::ElideRight, 67));
}

void LanguageMenu::mousePressEvent(QMouseEvent* event) {
  // The menu opens at the widget's bottom-left corner, directly below the box.
  if (event->button() == Qt::LeftButton) menu_->popup(mapToGlobal(QPoint(0, height())));
  event->accept();
}

// --- SettingView ---

SettingView::SettingView(QWidget* parent) : QWidget(parent) {
  setFont(uiFont(13));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  content_ = new SettingContent;
  content_->setObjectName("settingContent");
  // Minimum and maximum are both set to the same width, so the column stays 310 pixels wide and
  // AlignHCenter centres it in a wider view.
  content_->setMaximumWidth(kContentWidth);
  content_->setMinimumWidth(kContentWidth);
  outer->addWidget(content_, 0, Qt::AlignHCenter);
  contentLayout_ = new QVBoxLayout(content_);
  contentLayout_->setContentsMargins(0, 10, 0, 10);
  contentLayout_->setSpacing(2);

  // Each switch is recorded under its caption key, and its object name is that key, so both
  // toggle() and lookups by name find it.
  auto addToggle = [this](const std::string& key, Binding<bool> b, std::string comment,
                          std::function<void(bool, bool)> onChange) {
    auto* t = new ToggleCombo(std::move(b), localized(key), std::move(comment), std::move(onChange));
    t->setObjectName(QString::fromStdString(key));
    toggles_.emplace_back(key, t);
    return t;
  };

  // 1: login item and icon, the second switch lined up with the notices'.
  QHBoxLayout* firstRow = nullptr;
  {
    auto* h = firstRow = row();
    h->addWidget(addToggle("Setting tab run at login", runAtLoginBinding(), "", {}));
    auto* hide = addToggle("Setting tab hide icon", hideIconBinding(), helpText(HelpTopic::hideIcon), hideIconSwitched);
    hide->setProperty(kControlKind, "leaves");  // the status item goes, and with it the way back to the panel
    h->addWidget(hide);
    h->addStretch(1);
    contentLayout_->addLayout(h);
  }
  // 2, 3: updates, spacing.
  {
    auto* h = row();
    h->addWidget(addToggle("Setting tab auto update", autoUpdateBinding(), "", autoUpdateSwitched));
    h->addStretch(1);
    contentLayout_->addLayout(h);
    auto* h3 = row();
    h3->addWidget(addToggle("Setting tab tighten icon", eeOptBinding("tightenIcon"), helpText(HelpTopic::tightenIcons),
                            tightenIconSwitched));
    h3->addStretch(1);
    contentLayout_->addLayout(h3);
  }
  // 4: the charge limit, where the machine allows it.
  {
    chargeRow_ = new QWidget;
    chargeRow_->setObjectName("chargeLimitRow");
    auto* h = new QHBoxLayout(chargeRow_);
    h->setContentsMargins(0, 0, 0, 0);
    const auto os = platform::Machine::current().osVersion();
    h->addWidget(addToggle("Setting tab charge limit", eeOptBinding("chargeLimit"), helpText(chargeLimitHelpTopic(os)),
                           [](bool on, bool) { setChargeLimitEnabled(on); }));
    h->addStretch(1);
    contentLayout_->addWidget(chargeRow_);
  }
  // 5: the notices.
  {
    auto* h = row();
    auto* mic = addToggle("Setting tab mic mute notif", micMuteNoticeBinding(), "", {});
    h->addWidget(mic);
    h->addWidget(addToggle("Setting tab capslock notif", capsLockNoticeBinding(), "", {}));
    h->addStretch(1);
    contentLayout_->addLayout(h);
    // The left column is as wide as its longer caption needs (translations run longer), so
    // that neither column cuts its captions; both rows keep their second switches lined up.
    // A pair that cannot share the line whole puts its second switch on a line of its own.
    auto* login = toggle("Setting tab run at login");
    // For example, with left hints of 170 for login and 150 for mic, column becomes 170; a
    // hide-icon hint of 150 then needs 320 > 310, so that switch moves to its own line.
    const int column = std::max({kNoticeColumn, login->sizeHint().width(), mic->sizeHint().width()});
    login->setFixedWidth(column);
    mic->setFixedWidth(column);
    for (auto [pair, second] : {std::pair{firstRow, toggle("Setting tab hide icon")},
                                std::pair{h, toggle("Setting tab capslock notif")}}) {
      if (column + second->sizeHint().width() <= kContentWidth) continue;
      pair->removeWidget(second);
      auto* own = row();
      own->addWidget(second);
      own->addStretch(1);
      // Inserting at one past the pair's index puts the moved switch on the line directly below
      // its partner.
      contentLayout_->insertLayout(contentLayout_->indexOf(pair) + 1, own);
    }
  }
  // 6: other programs' taps.
  {
    interfering_ = new QWidget;
    interfering_->setObjectName("interferingApps");
    interferingLayout_ = new QVBoxLayout(interfering_);
    interferingLayout_->setContentsMargins(0, 8, 0, 0);
    interferingLayout_->setSpacing(2);
    contentLayout_->addWidget(interfering_);
    // The lines shown are recorded, so refresh() rebuilds the section only when the census gives
    // different lines.
    shownLines_ = interferingAppLines();
    buildInterfering();
  }
  // 7: name and version.
  {
    auto* h = row();
    h->setContentsMargins(0, 8, 0, 8);
    h->addStretch(1);
    header_ = new HeaderText;
    header_->setObjectName("header");
    h->addWidget(header_);
    contentLayout_->addLayout(h);
  }
  // 8: the bottom section.
  {
    auto* bottom = new QVBoxLayout;
    bottom->setSpacing(10);
    bottom->setContentsMargins(0, 4, 0, 4);
    bottom->addWidget(new Divider);

    auto addButton = [this](QHBoxLayout* h, const std::string& key, std::function<void()> action) {
      auto* b = new StyledButton(localized(key), ButtonStyle::My);
      b->setObjectName(QString::fromStdString(key));
      // The action is moved into the slot, which keeps it for as long as the button's connection
      // lives.
      connect(b, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
      buttons_.emplace_back(key, b);
      h->addWidget(b);
      return b;
    };

    auto* lang = row(10);
    auto* caption = new TextLine(QString::fromStdString(localized("Setting tab language")),
                                 [](const QWidget* w) { return uiColor(ColorRole::primary, w); });
    caption->setFixedWidth(63);
    lang->addWidget(caption);
    language_ = new LanguageMenu;
    language_->setObjectName("languageMenu");
    lang->addWidget(language_);
    auto* restart = addButton(lang, "Button restart", [] {
      settingShell().relaunchApp();
    });
    // The restart button expands to take the width left after the caption and the menu.
    restart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    restart->setProperty(kControlKind, "leaves");
    bottom->addLayout(lang);

    auto* files = row(10);
    addButton(files, "Button save settings to file", [] { runGuardedDialog(saveSettingsToFile); });
    addButton(files, "Button load settings from file", [] { runGuardedDialog(loadSettingsFromFile); });
    bottom->addLayout(files);

    auto* reset = row(10);
    addButton(reset, "Setting tab reset", [] { resetAllSettings(); });
    bottom->addLayout(reset);
    bottom->addWidget(new Divider);

    auto* links = row(10);
    addButton(links, "Setting tab homepage", [] { platform::launchservices::openURL(kHomepageURL); });
    addButton(links, "Setting tab email Feedback", [] { platform::launchservices::openURL(kSupportMailURL); });
    bottom->addLayout(links);

    auto* last = row(10);
    addButton(last, "Setting tab Check for update", [] { checkForUpdatesByUser(); });
    addButton(last, "Setting tab quit", [] {
      settingShell().quit();
    })->setProperty(kControlKind, "leaves");
    bottom->addLayout(last);
    contentLayout_->addLayout(bottom);
  }

  // Every switch reads its store again when the store changes, also after an import replaced it.
  const auto changed = [this] { refresh(); };
  // Each watched field or store calls refresh(); a change to any one of them refreshes every
  // switch.
  subs_.watch(&settings::sharedOptionsPointer, &settings::Options::runAtLogin, changed);
  subs_.watch(&settings::sharedOptionsPointer, &settings::Options::hideIcon, changed);
  subs_.watch(&settings::sharedOptionsPointer, &settings::Options::leftDragLimit, changed);
  subs_.watch(&settings::sharedOptionsPointer, &settings::Options::leftDragLimitRange, changed);
  subs_.watch(settings::sharedEEOpt().optDict, changed);  // never replaced
  auto& ui = sharedUIState();
  subs_.watch(ui.interferingApp, changed);
  subs_.watch(ui.hasInternalBattery, changed);
  subs_.watch(ui.cpuType, changed);
  // Sets the charge row's first visibility; afterwards refresh() keeps it current when the CPU
  // type or battery state changes.
  updateChargeRow();
}

SettingView::~SettingView() {
  // Subscriptions go first, so no store change can reach refresh() while the view is being torn
  // down.
  subs_.clear();
  census_.stop();
  resetHeaderTapCount();
}

ToggleCombo* SettingView::toggle(const std::string& captionKey) const {
  for (auto& [k, t] : toggles_)
    if (k == captionKey) return t;
  return nullptr;
}

StyledButton* SettingView::button(const std::string& titleKey) const {
  for (auto& [k, b] : buttons_)
    if (k == titleKey) return b;
  return nullptr;
}

int SettingView::selectedLangIdx() const { return language_->selected(); }

void SettingView::updateChargeRow() {
  const auto& ui = sharedUIState();
  chargeRow_->setVisible(
      chargeLimitRowVisible(platform::Machine::current().osVersion(), ui.cpuType.get(), ui.hasInternalBattery.get()));
}

void SettingView::buildInterfering() {
  // Items are taken out one at a time until the layout is empty; the title row is a nested layout
  // whose widgets must be taken out of it as well.
  while (auto* item = interferingLayout_->takeAt(0)) {
    // Widgets are deleted later rather than at once, so a widget still handling an event is not
    // destroyed under it.
    if (auto* w = item->widget()) w->deleteLater();
    if (auto* l = item->layout()) {
      while (auto* inner = l->takeAt(0)) {
        if (auto* w = inner->widget()) w->deleteLater();
        delete inner;
      }
    }
    delete item;
  }
  // The help icon goes with the old widgets, so its pointer is cleared before anything might use
  // it.
  interferingHelp_ = nullptr;
  const auto lines = interferingAppLines();
  // With no lines the whole section, title included, is hidden, and nothing is built.
  interfering_->setVisible(!lines.empty());
  if (lines.empty()) return;
  auto* title = row(4);
  title->addWidget(new TextLine(QString::fromStdString(localized("Setting tab possibly interfering apps")),
                                [](const QWidget*) { return QColor(255, 149, 0); }));
  interferingHelp_ = new HelpIcon(helpText(HelpTopic::interferingApps), false);
  interferingHelp_->setObjectName("interferingHelp");
  title->addWidget(interferingHelp_);
  title->addStretch(1);
  interferingLayout_->addLayout(title);
  for (const auto& name : lines)
    interferingLayout_->addWidget(
        new TextLine(QString::fromStdString(name), [](const QWidget* w) { return uiColor(ColorRole::primary, w); }));
}

void SettingView::refresh() {
  for (auto& [k, t] : toggles_) t->refresh();
  updateChargeRow();
  // The list changes only with the census; rebuild it on the next turn, outside the observer.
  std::weak_ptr<char> alive = alive_;
  platform::mainLoop().post([this, alive] {
    if (alive.expired()) return;
    auto lines = interferingAppLines();
    // refresh() runs for many unrelated changes; comparing with shownLines_ keeps the section from
    // being rebuilt when its lines are the same.
    if (lines != shownLines_) {
      shownLines_ = lines;
      buildInterfering();
    }
  });
}

void SettingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The census runs only while the view is shown; hideEvent and the destructor stop it.
  census_.start();
  // The language is selected again on every showing, so a change made while the view was hidden
  // shows in the menu.
  language_->selectCurrent();
}

void SettingView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  census_.stop();
  resetHeaderTapCount();
}

// --- file dialogs ---

std::optional<std::filesystem::path> runQtFileDialog(const FileDialogRequest& request) {
  QFileDialog dialog(nullptr, QString::fromStdString(request.title));
  // Qt's own dialog is used rather than the platform's, so the list view and object name set below
  // apply to it.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(QString::fromStdString(localized("Settings file type")));
  // Names only: the detail columns of a dialog this size cut their type and date mid-word.
  dialog.setViewMode(QFileDialog::List);
  // A name typed without an extension gets .plist added.
  dialog.setDefaultSuffix(QStringLiteral("plist"));
  dialog.selectFile(QString::fromStdString(request.proposedName));
  dialog.setObjectName(QStringLiteral("settingsFileDialog"));
  // A cancelled dialog, or one accepted with no file selected, gives nullopt.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const auto files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return std::filesystem::path(files.front().toStdString());
}

}  // namespace nv::ui
