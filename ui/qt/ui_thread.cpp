/*
 * Ends the program through qFatal when called with no application object or from any thread but
 * the application's.
 */
#include "ui/qt/ui_thread.h"

#include <QCoreApplication>
#include <QThread>

namespace quensel::qtui {

void RequireUiThread(const char* where) {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) {
    qFatal("%s called off the user-interface thread", where);
  }
}

}  // namespace quensel::qtui
