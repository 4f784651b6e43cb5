// The Setting tab offscreen: its switches by real clicks, the rows that come and go, the header
// counter, export and import through the real buttons and Qt file dialogs, the language menu,
// and pictures of the whole tab.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <fstream>

#include "platform/bundle/bundle.h"
#include "platform/defaults/user_defaults.h"
#include "platform/machine/machine.h"
#include "platform/workspace/open_url.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/recorded_alerts.h"
#include "ui/status_item_spacing_prefs.h"
#include "windows/framework/setting_view.h"
#include "windows/widget_support.h"

namespace nv::ui {
namespace {

namespace fs = std::filesystem;

class SettingViewTest : public test::HomeTest {
 protected:
  // Stores and shared UI objects are reset before the recording shell goes in. The battery flag
  // starts true, so the charge row is visible after make(). Tests that want it hidden flip the
  // flag afterwards.
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    resetHeaderTapCount();
    installSettingShell(&shell);
    sharedUIState().cpuType = "arm64";
    sharedUIState().hasInternalBattery = true;
    platform::Machine::current().setOsVersion("15.0");
  }
  // The view is deleted while the shell is still installed, and only then is the shell removed.
  // The file dialog runner is cleared so that a test that installed runQtFileDialog leaves the
  // next test with the default.
  void TearDown() override {
    delete view;
    installSettingShell(nullptr);
    setFileDialogRunner({});
  }
  // Width is fixed at 380 and height comes from sizeHint. processEvents followed by runUntilIdle
  // lets the work done as the tab shows, such as the census that logs "scan", finish before the
  // test looks.
  SettingView& make(ColorScheme scheme = ColorScheme::Dark) {
    view = new SettingView;
    test::styleWindow(*view, scheme);
    view->resize(380, view->sizeHint().height());
    view->show();
    QApplication::processEvents();
    loop().runUntilIdle();
    return *view;
  }
  // A missing toggle fails the test but returns only from this helper. runUntilIdle lets the store
  // write and any shell request land before the caller checks.
  void clickToggle(const char* key) {
    auto* t = view->toggle(key);
    ASSERT_TRUE(t) << key;
    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(8, 12));
    loop().runUntilIdle();
  }
  // Hands back everything logged so far and leaves the log empty, so each comparison covers only
  // what happened since the previous take().
  std::vector<std::string> take() { return std::exchange(log, {}); }

  // Owned by the fixture and deleted in TearDown; it stays null until make() is called.
  SettingView* view = nullptr;
  std::vector<std::string> log;
  // Notes the shell's requests; no helper, an unreadable SMC.
  struct RecordingShell final : SettingShell {
    // Only clearIgnoreNextActivation, relaunchApp, quit and scanInterferingApps leave a trace. The
    // helper, limiter and SMC calls answer fixed values and record nothing, so they never appear
    // in log comparisons.
    explicit RecordingShell(std::vector<std::string>& log) : log(log) {}
    void clearIgnoreNextActivation() override { log.push_back("clearIgnoreNextActivation"); }
    void relaunchApp() override { log.push_back("relaunch"); }
    void quit() override { log.push_back("quit"); }
    void scanInterferingApps() override { log.push_back("scan"); }
    int registerHelper() override { return 0; }
    int write(const std::string&, std::uint8_t) override { return 0; }
    int limiter(std::uint8_t) override { return 0; }
    void unregisterHelper() override {}
    int setChargeLimit(std::uint8_t) override { return -1024; }
    void scheduleChargeLimit() override {}
    std::optional<std::uint8_t> readSMCByte(const std::string&) override { return std::nullopt; }
    // Refers to the fixture's log, which is declared before shell so it already exists when
    // shell{log} is built.
    std::vector<std::string>& log;
  } shell{log};
};

// The first take() holds only the census from make(). A click on hide icon sets the store and asks
// the shell to clearIgnoreNextActivation. Setting the same store directly afterwards brings no
// request, so that side effect belongs to the click alone.
TEST_F(SettingViewTest, SwitchesWriteTheirStoresWithTheirSideEffects) {
  auto& v = make();
  EXPECT_EQ(take(), std::vector<std::string>{"scan"}) << "the census runs as the tab shows";
  clickToggle("Setting tab hide icon");
  EXPECT_TRUE(settings::sharedOptions().hideIcon.get());
  EXPECT_EQ(take(), std::vector<std::string>{"clearIgnoreNextActivation"});
  settings::sharedOptions().hideIcon = false;
  settings::sharedOptions().hideIcon = true;  // not by click
  loop().runUntilIdle();
  EXPECT_EQ(take(), std::vector<std::string>{});

  // A spacing is put in place and tightenIcon is switched on first, so the click has something to
  // turn off. Afterwards both the flag and the spacing are gone.
  ASSERT_TRUE(setStatusItemSpacing(6, 3));
  settings::sharedEEOpt().optDict.modify([](settings::EEOptMap& d) { d["tightenIcon"].val = 1.0; });
  loop().runUntilIdle();
  clickToggle("Setting tab tighten icon");
  EXPECT_FALSE(settings::sharedEEOpt().isOn("tightenIcon"));
  EXPECT_FALSE(statusItemSpacing().spacing);

  // Starting from 2.0, one press on mic mute notif leaves leftDragLimitRange at 3.0 and turns
  // micMuteNotif on, so this switch writes two stores.
  settings::sharedOptions().leftDragLimitRange = 2.0;
  loop().runUntilIdle();
  clickToggle("Setting tab mic mute notif");
  EXPECT_EQ(settings::sharedOptions().leftDragLimitRange.get(), 3.0);
  EXPECT_TRUE(sharedUIState().micMuteNotif.get());
  // At width 380 the switches of the second column share x 159.
  EXPECT_EQ(v.toggle("Setting tab capslock notif")->x(), 159) << "the second switches line up";
  EXPECT_EQ(v.toggle("Setting tab hide icon")->x(), 159);
}

// Turning hasInternalBattery off hides the charge row with no loop run in between. The interfering
// block appears only once apps are present.
TEST_F(SettingViewTest, TheChargeRowAndTheInterferingBlockComeAndGo) {
  auto& v = make();
  EXPECT_TRUE(v.chargeLimitRow()->isVisible());
  sharedUIState().hasInternalBattery = false;
  EXPECT_FALSE(v.chargeLimitRow()->isVisible());
  EXPECT_FALSE(v.interferingBlock()->isVisible());
  sharedUIState().interferingApp = std::map<std::int32_t, std::string>{{812, "Zapper"}, {95, "Clicker"}};
  loop().runUntilIdle();
  EXPECT_TRUE(v.interferingBlock()->isVisible());
  ASSERT_TRUE(v.interferingHelp());
  auto labels = v.interferingBlock()->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 3);
  // std::map orders by key, 95 before 812, so Clicker's label comes before Zapper's.
  EXPECT_EQ(labels[1]->text(), "Clicker") << "by process identifier";
  // The first "scan" is from make(); the second comes after 2.01 s have passed, so the census
  // repeats while the tab is shown. Once the tab is hidden, ten seconds add no scan.
  loop().advance(2.01);
  EXPECT_EQ(take(), (std::vector<std::string>{"scan", "scan"}));
  v.hide();
  loop().advance(10);
  EXPECT_EQ(take(), std::vector<std::string>{}) << "no census while the tab is not shown";
}

// Five presses followed by a press on content, 30 px above the header's top, bring the count back
// to 0. Six presses in a row then set eeOpened to 1.0.
TEST_F(SettingViewTest, SixPressesOnTheHeaderAndAPressElsewhereStartsAgain) {
  auto& v = make();
  for (int i = 0; i < 5; ++i) QTest::mouseClick(v.header(), Qt::LeftButton);
  QTest::mouseClick(v.content(), Qt::LeftButton, {}, QPoint(300, v.header()->geometry().top() - 30));
  EXPECT_EQ(headerTapCount(), 0);
  for (int i = 0; i < 6; ++i) QTest::mouseClick(v.header(), Qt::LeftButton);
  EXPECT_EQ(settings::sharedEEOpt().optDict.get().at("eeOpened").val, 1.0);
}

// The two links are opened in press order. take() drops the census before quit and restart, so the
// log holds just those two shell requests.
TEST_F(SettingViewTest, LinksQuitAndRestartGoThroughTheShell) {
  auto& v = make();
  v.button("Setting tab homepage")->click();
  v.button("Setting tab email Feedback")->click();
  EXPECT_EQ(platform::workspace::openedURLs(), (std::vector<std::string>{kHomepageURL, kSupportMailURL}));
  take();
  v.button("Setting tab quit")->click();
  v.button("Button restart")->click();
  EXPECT_EQ(take(), (std::vector<std::string>{"quit", "relaunch"}));
}

// The menu has "System" first, then one action per bundled localization, so it has one action more
// than the bundle has localizations.
TEST_F(SettingViewTest, TheLanguageMenuListsTheBundledLanguagesAndAChoiceIsWritten) {
  auto& v = make();
  auto* menu = v.languageMenu();
  auto actions = menu->menu()->actions();
  const auto bundled = platform::bundle::localizations();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(bundled.size() + 1));
  EXPECT_EQ(actions[0]->text(), "System");
  EXPECT_EQ(v.selectedLangIdx(), 0);
  // The language in use is the one checked.
  const auto checked = [&] {
    std::vector<int> out;
    for (int i = 0; i < actions.size(); ++i)
      if (actions[i]->isChecked()) out.push_back(i);
    return out;
  };
  EXPECT_EQ(checked(), std::vector<int>{0});
  // Stays -1 if no action reads "Deutsch"; the ASSERT below stops the test in that case.
  int german = -1;
  for (int i = 0; i < actions.size(); ++i)
    if (actions[i]->text() == "Deutsch") german = i;
  ASSERT_GE(german, 0);
  actions[german]->trigger();
  // The choice is written to the bundle's AppleLanguages by a background writer; draining the
  // queue makes that write visible.
  loop_.queue().drain();  // the background writer stores it
  EXPECT_EQ(platform::UserDefaults(platform::bundle::identifier()).stringArray("AppleLanguages"),
            std::vector<std::string>{"de"});
  EXPECT_EQ(v.selectedLangIdx(), german);
  EXPECT_EQ(checked(), std::vector<int>{german});
  EXPECT_EQ(take(), std::vector<std::string>{"scan"}) << "no restart";
  v.hide();
  v.show();
  loop().runUntilIdle();
  // A later show selects the language the tab started with, not the one chosen before it was
  // hidden.
  EXPECT_EQ(v.selectedLangIdx(), 0) << "shown again: the language it started with";
}

// The modal Qt file dialog, answered the way a person would: a name typed, then Enter.
void answerFileDialog(const fs::path& path, std::function<void()> whileOpen = {}) {
  // Queued with a zero delay so that it runs inside the modal dialog's own event loop, which the
  // following click opens. It must therefore be called before that click. ASSERTs here return only
  // from the lambda.
  QTimer::singleShot(0, [path, whileOpen] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    if (whileOpen) whileOpen();
    // An empty path stands for Cancel.
    if (path.empty()) {
      dialog->reject();
      return;
    }
    // The folder is set on the dialog and only the file name is typed into its "fileNameEdit" box.
    dialog->setDirectory(QString::fromStdString(path.parent_path().string()));
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    name->setText(QString::fromStdString(path.filename().string()));
    static_cast<QDialog*>(dialog)->accept();
  });
}

// runQtFileDialog makes the buttons open real QFileDialogs. tabSelection 3 is the value that must
// survive export and import.
TEST_F(SettingViewTest, ExportThenImportThroughTheRealButtonsAndDialogs) {
  setFileDialogRunner(runQtFileDialog);
  test::RecordedAlerts alerts;
  auto& v = make();
  settings::sharedOptions().tabSelection = 3;
  const fs::path file = home_.path() / "qv_cfg_export.plist";
  auto* save = v.button("Button save settings to file");
  auto* load = v.button("Button load settings from file");
  int dialogsWhileOpen = 0;
  answerFileDialog(file, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    EXPECT_EQ(dialog->nameFilters().value(0), QString::fromStdString(localized("Settings file type")))
        << "the file type in the panel's language";
    EXPECT_EQ(dialog->viewMode(), QFileDialog::List) << "names only, no columns cut mid-word";
    // Pressing save and load while the save panel is up must not open another dialog;
    // dialogShowing stays at 1 during the panel and returns to 0 after it.
    save->click();  // a second press while the panel is up
    load->click();
    dialogsWhileOpen = sharedUIState().dialogShowing.get();
  });
  save->click();
  EXPECT_EQ(dialogsWhileOpen, 1);
  EXPECT_EQ(sharedUIState().dialogShowing.get(), 0);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(alerts.shown.empty());

  answerFileDialog({});
  load->click();
  // The only entry is the census from make(); a cancelled load requests no relaunch.
  EXPECT_EQ(take(), std::vector<std::string>{"scan"}) << "cancelled";

  settings::resetSharedStores();
  answerFileDialog(file);
  load->click();
  // Loading the file requests a relaunch and restores tabSelection 3. The second reset followed by
  // loadStoredSettings shows the value was already written to persistent storage.
  EXPECT_EQ(take(), std::vector<std::string>{"relaunch"});
  EXPECT_EQ(settings::sharedOptions().tabSelection.get(), 3);
  settings::resetSharedStores();
  platform::UserDefaults::resetShared();
  settings::loadStoredSettings();
  EXPECT_EQ(settings::sharedOptions().tabSelection.get(), 3) << "stored before the relaunch";
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  // Installs itself on the widget as an event filter and counts paints through the caller's int,
  // which must outlive it. Returning false lets every paint go through.
  PaintCounter(QWidget* w, int& count) : count_(count) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count_;
    return false;
  }

 private:
  int& count_;
};

TEST_F(SettingViewTest, AReplacedOptionsStoreRedrawsTheSwitchesAndIsFollowedAfterwards) {
  auto& v = make();
  auto* hide = v.toggle("Setting tab hide icon");
  ASSERT_TRUE(hide);
  int paints = 0;
  PaintCounter counter(hide, paints);
  // A weak_ptr, so the test itself does not keep the old store alive.
  std::weak_ptr<settings::Options> old = settings::sharedOptionsPointer();
  // The importer puts a newly decoded store in place while the tab is on screen.
  auto fresh = std::make_shared<settings::Options>();
  fresh->hideIcon = true;
  settings::setSharedOptions(fresh);
  // After this reset the test holds no reference; sharedOptions() below reaches the new store
  // through the shared holder only.
  fresh.reset();
  // Events run before and after the loop run because each may queue work for the other, for
  // example a repaint scheduled by a store change.
  QApplication::processEvents();
  loop().runUntilIdle();
  QApplication::processEvents();
  EXPECT_TRUE(old.expired()) << "the tab lets the replaced store go";
  EXPECT_GT(paints, 0) << "the switch is drawn again with the new store's value";
  paints = 0;
  settings::sharedOptions().hideIcon = false;
  QApplication::processEvents();
  loop().runUntilIdle();
  QApplication::processEvents();
  EXPECT_GT(paints, 0) << "an edit of the new store redraws it too";
  EXPECT_FALSE(hide->model().value());
}

// Parameterised by colour scheme and battery presence, which gives four pictures.
class SettingViewPictures : public SettingViewTest, public ::testing::WithParamInterface<std::tuple<ColorScheme, bool>> {};

TEST_P(SettingViewPictures, TheWholeTab) {
  // The battery flag and interfering apps are set before make(), so the first layout already has
  // or lacks those rows.
  const auto [scheme, charge] = GetParam();
  sharedUIState().hasInternalBattery = charge;
  sharedUIState().interferingApp = std::map<std::int32_t, std::string>{{95, "Clicker Pro"}, {812, "Keystroke Helper"}};
  settings::sharedOptions().leftDragLimitRange = 1.0;
  auto& v = make(scheme);
  loop().runUntilIdle();
  // The view is resized again after the run so the picture's height fits the rows shown by then.
  v.resize(380, v.sizeHint().height());
  QApplication::processEvents();
  EXPECT_EQ(v.chargeLimitRow()->isVisible(), charge);
  // Names the picture, for example setting-tab-light-charge-limit.png, or setting-tab-dark.png
  // without a battery.
  std::string name = std::string("setting-tab-") + (scheme == ColorScheme::Dark ? "dark" : "light") +
                     (charge ? "-charge-limit" : "") + ".png";
  ASSERT_TRUE(test::saveShot(v, name));
}

INSTANTIATE_TEST_SUITE_P(Appearances, SettingViewPictures,
                         ::testing::Combine(::testing::Values(ColorScheme::Light, ColorScheme::Dark), ::testing::Bool()));

}  // namespace
}  // namespace nv::ui
