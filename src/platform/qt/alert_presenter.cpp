/*
 * Builds a QMessageBox from an alert request, runs it modally and maps the clicked button back to
 * its place in the request through an index property stored on each button. installAlertPresenter
 * registers that runner only where the Qt platform has a display.
 */
#include "platform/qt/alert_presenter.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/qt/floating_window.h"

namespace nv::platform::qt {

namespace {
// The place of a button in the request, kept on the button itself.
constexpr const char* kIndex = "nvAlertIndex";
}  // namespace

std::unique_ptr<QMessageBox> alertMessageBox(const AlertRequest& request) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowTitle(QString::fromStdString(request.title));
  box->setText(QString::fromStdString(request.title));
  box->setInformativeText(QString::fromStdString(request.informativeText));
  box->setIcon(request.style == AlertStyle::informational ? QMessageBox::Information : QMessageBox::Warning);
  // An empty button list still gets one OK button, so the box has a default and an escape button,
  // and the index returned is then 0.
  auto titles = request.buttons;
  if (titles.empty()) titles.push_back("OK");
  QPushButton* first = nullptr;
  QPushButton* last = nullptr;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // The first button is the default one, as in the system's alerts.
    auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
    last = box->addButton(QString::fromStdString(titles[i]), role);
    last->setProperty(kIndex, static_cast<int>(i));
    if (!first) first = last;
  }
  box->setDefaultButton(first);
  box->setEscapeButton(last);
  return box;
}

int runAlertInMessageBox(const AlertRequest& request) {
  auto box = alertMessageBox(request);
  box->exec();
  // If no clicked button carries the index property, the last button's index is returned: with
  // three buttons, 2.
  if (auto* clicked = box->clickedButton(); clicked && clicked->property(kIndex).isValid())
    return clicked->property(kIndex).toInt();
  return static_cast<int>(box->buttons().size() - 1);
}

bool installAlertPresenter() {
  if (!hasDisplay()) return false;
  setAlertPresenter(runAlertInMessageBox);
  return true;
}

}  // namespace nv::platform::qt
