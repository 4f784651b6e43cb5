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
  if (presenter()) return presenter()(request);
  std::fprintf(stderr, "%s: %s\n", request.title.c_str(), request.informativeText.c_str());
  return 0;
}

void setAlertPresenter(AlertPresenter p) { presenter() = std::move(p); }

}  // namespace nv::platform
