#pragma once
// Runs a callback on the UI thread at most once per display refresh, however often request()
// is called and from whichever thread. Used for everything that arrives at the poll rate (the
// live panel, the message bar, the debug list, the charts), so 100 polls a second cost one
// repaint a frame.
//
// Every throttle runs on one clock: frames fall on a common grid and all throttles due on the
// same frame run back to back in one timer event, so the window paints what they changed in
// one pass instead of one pass per throttle.
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

namespace orvix::gui {

class FrameThrottle : public QObject {
    Q_OBJECT
public:
    // framesPerRun: run at most once every this many display frames (1: every frame), on the
    // frames whose number is a multiple of it.
    explicit FrameThrottle(std::function<void()> callback, QObject* parent = nullptr,
                           int framesPerRun = 1);
    ~FrameThrottle() override;

    // Thread-safe. The callback runs once on the UI thread after the call, on the next frame
    // of its grid after its previous run.
    void request();
    int intervalMs() const { return intervalMs_; }

    // 1000 / refresh rate of the primary screen, 16 ms when the screen does not say.
    static int displayFrameMs();

private:
    friend class FrameClock;
    void arm();
    void fire(int64_t frame);

    std::function<void()> callback_;
    std::atomic<bool> pending_{false};
    int framesPerRun_;
    int intervalMs_;
    bool armed_ = false;     // waiting for dueFrame_
    int64_t dueFrame_ = 0;   // frame it runs on next
    int64_t lastFrame_ = -1; // frame it last ran on
};

} // namespace orvix::gui
