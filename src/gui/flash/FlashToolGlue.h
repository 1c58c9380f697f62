#pragma once
// What the ISP, bootloader and bridge upgrade windows share: the connection's own port opening
// for a tool that takes the port over, and moving a worker's report onto the window's thread.
#include "core/app/AppCore.h"
#include "core/flash/IspPort.h"

#include <QColor>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QString>

#include <cstdint>

namespace orvix::gui {

// Opens the port of the setting bar's port and bridge type; the rest as the link port does it,
// for the chip model of the tool settings.
class ConnectionIspPort : public LinkIspPort {
public:
    explicit ConnectionIspPort(AppCore& core)
        : LinkIspPort(core.link, {}, {}, [&core] { return core.settings.chipModelIndex.load(); }),
          core_(core) {}
    bool OpenBridgePort() override { return core_.connection.OpenBridgePort(); }

private:
    AppCore& core_;
};

// Runs f(window) on the window's thread. The windows outlive their workers (a close waits for
// the worker's end before the window goes), so the window is still there when this is delivered.
template <class W, class F> void postToWindow(W* window, F f) {
    QMetaObject::invokeMethod(
        window, [window, f] { f(window); }, Qt::QueuedConnection);
}

// The flash windows' keys: Enter presses no button, Escape closes (through closeEvent, which
// stops a running worker first). True when the key was taken.
inline bool takeFlashWindowKey(QDialog* window, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
        window->close();
    }
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

inline QString rgbText(uint32_t rgb) {
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

} // namespace orvix::gui
