#include "gui/app/FrameThrottle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orvix::gui {

// The one timer behind every throttle of the UI thread. Frame f starts f * frameMs after the
// clock was made.
class FrameClock : public QObject {
public:
    explicit FrameClock(QObject* parent)
        : QObject(parent), frameMs_(FrameThrottle::displayFrameMs()) {
        epoch_.start();
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &FrameClock::tick);
    }

    // Made on first use, owned by the application.
    static FrameClock& instance() {
        if (!slot()) {
            slot() = new FrameClock(QCoreApplication::instance());
        }
        return *slot();
    }
    // Null before the first throttle and once the application is gone.
    static QPointer<FrameClock>& slot() {
        static QPointer<FrameClock> clock;
        return clock;
    }

    int frameMs() const { return frameMs_; }
    // The frame now running (the last that has started).
    int64_t frameNow() const { return epoch_.elapsed() / frameMs_; }

    void add(FrameThrottle* t) { members_.push_back(t); }
    void remove(FrameThrottle* t) { std::erase(members_, t); }

    // Starts the timer for the earliest armed throttle.
    void schedule() {
        int64_t next = std::numeric_limits<int64_t>::max();
        for (const FrameThrottle* t : members_) {
            if (t->armed_) {
                next = std::min(next, t->dueFrame_);
            }
        }
        if (next == std::numeric_limits<int64_t>::max()) {
            timer_.stop();
            return;
        }
        const qint64 wait = std::max<qint64>(next * frameMs_ - epoch_.elapsed(), 0);
        timer_.start(static_cast<int>(std::min<qint64>(wait, std::numeric_limits<int>::max())));
    }

private:
    void tick() {
        const int64_t frame = frameNow();
        // A callback may make or end throttles: run from a list, checking each is still here.
        std::vector<QPointer<FrameThrottle>> due;
        for (FrameThrottle* t : members_) {
            if (t->armed_ && t->dueFrame_ <= frame) {
                due.emplace_back(t);
            }
        }
        for (const QPointer<FrameThrottle>& t : due) {
            if (t && t->armed_) {
                t->fire(frame);
            }
        }
        schedule();
    }

    QElapsedTimer epoch_;
    QTimer timer_;
    int frameMs_;
    std::vector<FrameThrottle*> members_;
};

FrameThrottle::FrameThrottle(std::function<void()> callback, QObject* parent, int framesPerRun)
    : QObject(parent), callback_(std::move(callback)), framesPerRun_(std::max(framesPerRun, 1)),
      intervalMs_(FrameClock::instance().frameMs() * framesPerRun_) {
    FrameClock::instance().add(this);
}

FrameThrottle::~FrameThrottle() {
    if (FrameClock* clock = FrameClock::slot()) {
        clock->remove(this);
    }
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
    if (armed_) {
        return;
    }
    FrameClock& clock = FrameClock::instance();
    // The next frame of this throttle's grid, and not before a whole run interval has passed.
    const int64_t n = framesPerRun_;
    const int64_t earliest = std::max(clock.frameNow() + 1, lastFrame_ + n);
    dueFrame_ = (earliest + n - 1) / n * n;
    armed_ = true;
    clock.schedule();
}

void FrameThrottle::fire(int64_t frame) {
    armed_ = false;
    lastFrame_ = frame;
    // Cleared first: a request made while the callback runs schedules the next frame.
    pending_.store(false, std::memory_order_release);
    if (callback_) {
        callback_();
    }
}

} // namespace orvix::gui
