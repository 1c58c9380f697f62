#include "gui/app/FrameThrottle.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace orvix::gui {

FrameThrottle::FrameThrottle(std::function<void()> callback, QObject* parent, int framesPerRun)
    : QObject(parent), callback_(std::move(callback)),
      intervalMs_(displayFrameMs() * std::max(framesPerRun, 1)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FrameThrottle::fire);
}

int FrameThrottle::displayFrameMs() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double rate = screen != nullptr ? screen->refreshRate() : 0.0;
    if (!(rate >= 1.0)) {
        return 16;
    }
    return std::clamp(static_cast<int>(std::lround(1000.0 / rate)), 4, 100);
}

void FrameThrottle::request() {
    if (!pending_.exchange(true, std::memory_order_acq_rel)) {
        QMetaObject::invokeMethod(this, &FrameThrottle::arm, Qt::QueuedConnection);
    }
}

void FrameThrottle::arm() {
    if (timer_.isActive()) {
        return;
    }
    const qint64 since = sinceFire_.isValid() ? sinceFire_.elapsed() : intervalMs_;
    if (since >= intervalMs_) {
        fire();
    } else {
        timer_.start(static_cast<int>(intervalMs_ - since));
    }
}

void FrameThrottle::fire() {
    // Cleared first: a request made while the callback runs schedules the next frame.
    pending_.store(false, std::memory_order_release);
    sinceFire_.start();
    if (callback_) {
        callback_();
    }
}

} // namespace orvix::gui
