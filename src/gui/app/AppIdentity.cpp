/*
 * Hands the application's name and version to Qt, which keeps them process-wide for later lookups.
 */
#include "gui/app/AppIdentity.h"

#include <QCoreApplication>

namespace orvix::gui {

void configureApplicationIdentity() {
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
}

} // namespace orvix::gui
