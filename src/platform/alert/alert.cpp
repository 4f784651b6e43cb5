#include "platform/alert/alert.h"

#include <cstdio>

namespace nv::platform {

namespace {
AlertPresenter& presenter() {
  static AlertPresenter p;
  return p;
}
}  // namespace

int runModalAlert(const AlertRequest& request) {
  // A copy: the presenter may put another in its place while it runs.
  if (auto present = presenter()) return present(request);
  int last = request.buttons.empty() ? 0 : static_cast<int>(request.buttons.size() - 1);
  std::fprintf(stderr, "%s: %s\n", request.title.c_str(), request.informativeText.c_str());
  if (!request.buttons.empty())
    std::fprintf(stderr, "%s: no display to show this alert on, so nobody can answer it; taking \"%s\"\n",
                 request.title.c_str(), request.buttons.back().c_str());
  return last;
}

void setAlertPresenter(AlertPresenter p) { presenter() = std::move(p); }

}  // namespace nv::platform
