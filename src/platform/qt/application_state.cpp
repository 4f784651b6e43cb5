/*
 * Maps Qt's application-state signal onto the workspace: becoming active activates the current
 * application's process, and any other state resigns it.
 */
#include "platform/qt/application_state.h"

#include <QGuiApplication>

#include "platform/workspace/workspace.h"

namespace nv::platform::qt {

void applicationStateChanged(Qt::ApplicationState state) {
  namespace ws = platform::workspace;
  if (state == Qt::ApplicationActive)
    ws::activate(ws::currentApplication().processIdentifier);
  else
    ws::resignCurrentApplication();
}

QMetaObject::Connection forwardApplicationState(QGuiApplication& application) {
  // The application is also the context object, so the connection ends when the application is
  // destroyed.
  return QObject::connect(&application, &QGuiApplication::applicationStateChanged, &application,
                   [](Qt::ApplicationState state) { applicationStateChanged(state); });
}

}  // namespace nv::platform::qt
