#pragma once
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/setting_tab_model.h"
#include "windows/framework/store_binding.h"
#include "windows/framework/controls.h"

class QLabel;
class QMenu;
class QVBoxLayout;

// The Setting tab: the general switches, the charge limit, the notices, the interfering
// applications, name and version, language, settings file, reset, links, update check and quit.

namespace nv::ui {

class LanguageMenu;

class SettingView : public QWidget {
  Q_OBJECT

 public:
  explicit SettingView(QWidget* parent = nullptr);
  ~SettingView() override;

  ToggleCombo* toggle(const std::string& captionKey) const;
  QWidget* chargeLimitRow() const { return chargeRow_; }
  QWidget* interferingBlock() const { return interfering_; }
  QWidget* header() const { return header_; }
  QWidget* content() const { return content_; }
  StyledButton* button(const std::string& titleKey) const;
  LanguageMenu* languageMenu() const { return language_; }
  int selectedLangIdx() const;
  const InterferingAppsCensus& census() const { return census_; }
  HelpIcon* interferingHelp() const { return interferingHelp_; }

  // Rebuilds the parts that depend on the stores (charge-limit row, interfering block).
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildInterfering();
  void updateChargeRow();

  QWidget* content_ = nullptr;
  QVBoxLayout* contentLayout_ = nullptr;
  QWidget* chargeRow_ = nullptr;
  QWidget* interfering_ = nullptr;
  QVBoxLayout* interferingLayout_ = nullptr;
  HelpIcon* interferingHelp_ = nullptr;
  QWidget* header_ = nullptr;
  LanguageMenu* language_ = nullptr;
  std::vector<std::pair<std::string, ToggleCombo*>> toggles_;
  std::vector<std::pair<std::string, StyledButton*>> buttons_;
  InterferingAppsCensus census_;
  Subscriptions subs_;
  std::vector<std::string> shownLines_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// The language pull-down: the chosen entry's name in an outlined 76 x 20 box.
class LanguageMenu : public QWidget {
  Q_OBJECT

 public:
  explicit LanguageMenu(QWidget* parent = nullptr);
  QMenu* menu() const { return menu_; }
  const std::vector<LanguageEntry>& list() const { return list_; }
  int selected() const { return selected_; }
  void selectCurrent();
  void choose(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void markSelected();
  std::vector<LanguageEntry> list_;
  int selected_ = 0;
  QMenu* menu_;
};

// The settings-file panels as Qt file dialogs (not the desktop's own, so they work offscreen).
std::optional<std::filesystem::path> runQtFileDialog(const FileDialogRequest& request);

}  // namespace nv::ui
