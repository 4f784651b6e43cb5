// The "Url" editor box offscreen: typing, paste, the Shortcuts menu and the commit of a field
// that leaves its window, through a binding the test owns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>

#include "actions/shortcut_list.h"
#include "settings/bindings.h"
#include "windows/framework/url_editor.h"
#include "windows/widget_support.h"

namespace nv::ui {
namespace {

struct UrlEditorTest : test::HomeTest {
  settings::BindAction value = settings::defaultBindAction();
  int writes = 0;
  Binding<settings::BindAction> binding{[this] { return value; }, [this](settings::BindAction b) {
                                          value = std::move(b);
                                          ++writes;
                                        }};
  void TearDown() override {
    actions::ShortcutList::shared().setNames({});
    FieldRegistry::shared().clear();
  }
};

TEST_F(UrlEditorTest, TypingPasteShortcutsAndTheCommitAfterTheBoxGoes) {
  QWidget window;
  test::styleWindow(window, ColorScheme::Dark);
  auto* box = new UrlEditorBox(binding, "4_0_Click_None", &window);
  window.resize(320, 90);
  window.show();
  loop().runUntilIdle();  // the name field takes the focus on its first show
  EXPECT_TRUE(FieldRegistry::shared().field("4_0_Click_None_name"));
  EXPECT_TRUE(FieldRegistry::shared().field("4_0_Click_None_url"));

  QTest::keyClicks(box->nameField(), " Docs ");
  EXPECT_EQ(value.hotkeyName, " Docs ");  // as typed

  QApplication::clipboard()->setText("  https://example.org/a\n");
  box->paste(UrlField::target);
  EXPECT_EQ(value.appName, "https://example.org/a");
  EXPECT_EQ(box->targetField()->text().toStdString(), "https://example.org/a");

  actions::ShortcutList::shared().setNames({"Morning", "Night"});
  emit box->shortcutsMenu()->aboutToShow();
  ASSERT_EQ(box->shortcutsMenu()->actions().size(), 2);
  box->shortcutsMenu()->actions()[1]->trigger();
  EXPECT_EQ(value.appName, "Night");
  EXPECT_EQ(box->targetField()->text().toStdString(), "Night");
  test::saveShot(window, "url_editor_box.png");

  delete box;  // the row went away: both fields commit their trimmed text one turn later
  EXPECT_EQ(value.hotkeyName, " Docs ");
  loop().runUntilIdle();
  EXPECT_EQ(value.hotkeyName, "Docs");
  EXPECT_EQ(value.appName, "Night");
  EXPECT_FALSE(FieldRegistry::shared().field("4_0_Click_None_name"));
}

}  // namespace
}  // namespace nv::ui
