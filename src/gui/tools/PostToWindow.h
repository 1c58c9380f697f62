#pragma once
// Hands a worker's report to the UI thread. The call is queued on the application object and
// runs only while the window still exists, so a worker that outlives a closed window posts
// into nothing instead of into freed memory.
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace orvix::gui {

template <class Window, class Fn> void postToWindow(const QPointer<Window>& window, Fn fn) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [window, fn = std::move(fn)]() mutable {
            if (window) {
                fn(*window);
            }
        },
        Qt::QueuedConnection);
}

} // namespace orvix::gui
