#pragma once
#include <functional>
#include <string>
#include <vector>

namespace nv::platform {

// What the alert's icon says: something needs attention, or only news.
enum class AlertStyle { warning, informational };

struct AlertRequest {
  std::string title;
  std::string informativeText;
  std::vector<std::string> buttons;
  AlertStyle style = AlertStyle::warning;
};

// Shows a modal alert and returns the index of the button chosen. Without a presenter (no
// display) nobody can answer: the alert and the reason are written to standard error and the
// last button (the one that cancels) is taken, so that an unattended program never acts on its
// own, for instance by relaunching itself.
int runModalAlert(const AlertRequest& request);

// The application installs its window-system presenter; tests install one that answers.
using AlertPresenter = std::function<int(const AlertRequest&)>;
void setAlertPresenter(AlertPresenter presenter);

}  // namespace nv::platform
