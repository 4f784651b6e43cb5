#pragma once
#include <QMetaObject>
#include <Qt>

class QGuiApplication;

namespace nv::platform::qt {

// Carries the window system's activation of this program into the workspace: becoming active
// activates it there (its will-become notice), losing activation posts its will-resign notice,
// so that the settings panel and the hint close when the user clicks into another application.
QMetaObject::Connection forwardApplicationState(QGuiApplication& application);

// What one change of Qt's application state does (the connection's body).
void applicationStateChanged(Qt::ApplicationState state);

}  // namespace nv::platform::qt
