#include "platform/qt/alert_presenter.h"

#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "platform/qt/floating_window.h"

namespace nv::platform::qt {

int runAlertInMessageBox(const AlertRequest& request) {
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(request.title));
  box.setText(QString::fromStdString(request.title));
  box.setInformativeText(QString::fromStdString(request.informativeText));
  box.setIcon(QMessageBox::Warning);
  std::vector<QPushButton*> buttons;
  auto titles = request.buttons;
  if (titles.empty()) titles.push_back("OK");
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // The first button is the default one, as in the system's alerts.
    auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
    buttons.push_back(box.addButton(QString::fromStdString(titles[i]), role));
  }
  box.setDefaultButton(buttons.front());
  box.setEscapeButton(buttons.back());
  box.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
  return static_cast<int>(buttons.size() - 1);
}

bool installAlertPresenter() {
  if (!hasDisplay()) return false;
  setAlertPresenter(runAlertInMessageBox);
  return true;
}

}  // namespace nv::platform::qt
