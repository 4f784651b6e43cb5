#pragma once
#include <QObject>

class QApplication;

namespace nv::app {

// A local event monitor on the program's own windows: every double click of the left button
// reaches them as a single click (a press with a click count of one); other buttons pass as
// they come.
class NoDoubleClick : public QObject {
 public:
  static NoDoubleClick& shared();
  // Installs the monitor once.
  void install(QApplication& app);
  bool installed() const { return installed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool installed_ = false;
};

}  // namespace nv::app
