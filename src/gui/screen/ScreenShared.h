#pragma once
// What the screen draw and the panel test share with the poll loop and the link: their
// visibility, the panel test's frame hand-over and the redraw requests. The loop's hooks run on
// worker threads and touch only atomics and the hand-over; every redraw is posted to the UI
// thread, where it reaches the screen draw window if one is open. The last holder may let go of
// it on any thread, so it owns no QObject.
#include "core/link/TouchPointTable.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace orvix {
class AppCore;
namespace screen {
class PanelTest;
}
} // namespace orvix

namespace orvix::gui {

class CScreenDrawDlg;

class ScreenShared : public std::enable_shared_from_this<ScreenShared> {
public:
    // The one instance for this core, made (and hooked into the poll loop) on first use. Call on
    // the UI thread.
    static std::shared_ptr<ScreenShared> forCore(AppCore& core);
    explicit ScreenShared(AppCore& core);

    // UI thread: the screen draw window that redraws reach, or none.
    void setDrawWindow(CScreenDrawDlg* window);
    // The panel test whose hand-over the poll worker uses, or none.
    void setPanelTest(screen::PanelTest* test);

    std::atomic<bool> drawVisible{false};
    std::atomic<bool> panelVisible{false};

    // Any thread: hands the screen draw the raw bytes to draw, once per call.
    void postDrawUpdate(std::vector<uint8_t> bytes);
    // Any thread: the redraw the poll loop and KESTON records ask for, from the raw byte table.
    void redrawFromTable();

    AppCore& core() { return core_; }

private:
    void install();

    AppCore& core_;
    QPointer<CScreenDrawDlg> draw_;
    std::mutex panelMutex_;
    screen::PanelTest* panel_ = nullptr;
};

// Bytes of the raw byte table the screen draw reads.
inline constexpr size_t kScreenDrawBytes = 64;

} // namespace orvix::gui
