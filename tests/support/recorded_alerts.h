#pragma once
#include <vector>

#include "platform/alert/alert.h"

namespace nv::test {

// Answers every modal alert with its first button and keeps what was shown, for its lifetime.
class RecordedAlerts {
 public:
  RecordedAlerts() {
    platform::setAlertPresenter([this](const platform::AlertRequest& r) {
      shown.push_back(r);
      return 0;
    });
  }
  ~RecordedAlerts() { platform::setAlertPresenter(nullptr); }
  RecordedAlerts(const RecordedAlerts&) = delete;
  RecordedAlerts& operator=(const RecordedAlerts&) = delete;

  std::vector<platform::AlertRequest> shown;
};

}  // namespace nv::test
