#pragma once
// Runs a callback on the UI thread at most once per display refresh, however often request()
// is called and from whichever thread. Used for everything that arrives at the poll rate (the
// live panel, the message bar, the debug list), so 100 polls a second cost one repaint a frame.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>

namespace orvix::gui {

class FrameThrottle : public QObject {
    Q_OBJECT
public:
    // framesPerRun: run at most once every this many display frames (1: every frame).
    explicit FrameThrottle(std::function<void()> callback, QObject* parent = nullptr,
                           int framesPerRun = 1);

    // Thread-safe. The callback runs once on the UI thread after the call, no sooner than one
    // frame interval after its previous run.
    void request();
    int intervalMs() const { return intervalMs_; }

    // 1000 / refresh rate of the primary screen, 16 ms when the screen does not say.
    static int displayFrameMs();

private:
    void arm();
    void fire();

    std::function<void()> callback_;
    std::atomic<bool> pending_{false};
    QTimer timer_;
    QElapsedTimer sinceFire_;
    int intervalMs_;
};

} // namespace orvix::gui
