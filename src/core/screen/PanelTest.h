#pragma once
// The panel test: frames handed over by the poll worker run through the touch detection on a
// worker of their own, one step per turn, and each processed frame yields the tracked points as
// text, the bytes that feed the screen draw, a point history and a picture of the matrix.
#include "core/screen/PanelFrame.h"
#include "core/screen/ScreenCanvas.h"
#include "core/screen/TouchDetection.h"
#include "core/screen/VexaSetting.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace orvix::screen {

// Drawing area of the window and its matrix cells.
inline constexpr int kPanelAreaWidth = 1030;
inline constexpr int kPanelAreaHeight = 560;
inline constexpr int kCellWidth = 42;
inline constexpr int kCellHeight = 34;
inline constexpr int kMatrixLeft = 3;
inline constexpr int kMatrixTop = 4;
inline constexpr std::string_view kPanelFont = "Arial Rounded MT Bold";
inline constexpr int kPanelFontHeight = 13;
inline constexpr std::array<graph::Argb, kMaxPoints> kHistoryColours = {
    graph::rgb(255, 255, 0),  graph::rgb(255, 0, 0),   graph::rgb(0, 255, 0),
    graph::rgb(0, 0, 255),    graph::rgb(128, 0, 64),  graph::rgb(0, 255, 255),
    graph::rgb(64, 128, 128), graph::rgb(255, 128, 0), graph::rgb(255, 128, 192),
    graph::rgb(64, 128, 128)};
inline constexpr std::array<std::string_view, 3> kPointSourceNames = {"None", "This", "Chip"};
inline constexpr std::array<std::string_view, 2> kSensingNames = {"Mutual", "Self"};

// One frame of the point history: the ten (x, y) pairs of the point source.
using HistoryFrame = PointTable;

// "(%02d : %04d,%04d ) " per tracked entry.
std::string PointsText(const PointTable& tracked, int maxPoint);
// Byte 0 = 1, then x high, x low, y high, y low of each of the ten entries; entries beyond
// MaxPoint read as no point.
std::vector<uint8_t> ScreenDrawBytes(const PointTable& tracked, int maxPoint);
// Colour of a matrix cell from its data2 value: (255, h, h) or black for no signal.
graph::Argb CellColour(uint32_t value, uint32_t cut, uint32_t threshold);
// Screen position of a point in the drawing area.
std::pair<int, int> PointOnScreen(const PointXY& p, uint32_t pitchX, uint32_t pitchY);

// The point history: appended while points are shown, once more after the last one went (so
// the release is recorded), at most `length` frames.
class PointHistory {
public:
    void add(const PointTable& source, uint32_t length);
    void clear() { frames_.clear(); }
    const std::deque<HistoryFrame>& frames() const { return frames_; }

private:
    std::deque<HistoryFrame> frames_;
};

// What the front end shows after each processed frame.
struct PanelOutput {
    std::string text;
    std::vector<uint8_t> screenDrawBytes;
    PointTable tracked;
    int trackedCount = 0;
    uint32_t staticThreshold = 0;
    uint32_t dynamicThreshold = 0;
    uint64_t droppedFrames = 0; // frames refused by FrameCheck since the window opened
};

struct PanelTestHooks {
    std::function<bool()> portOpen;         // empty: always open
    std::function<PointTable()> chipPoints; // the chip's own points ("Chip")
    std::function<void(const PanelOutput&)> output;
    // Runs the drawing on the front end's back buffer; empty: nothing is drawn.
    std::function<void(const std::function<void(ScreenCanvas&)>&)> render;
    // The worker ended by an error (what it said); the test is no longer running.
    std::function<void(const std::string& what)> failed;
};

class PanelTest {
public:
    PanelTest(const VexaSetting& setting, PanelTestHooks hooks);
    ~PanelTest();
    PanelTest(const PanelTest&) = delete;
    PanelTest& operator=(const PanelTest&) = delete;

    // Starts the worker at state 1; a running worker is stopped first.
    void start();
    // Stops the worker and releases a poll worker that waits on the hand-over. Bounded.
    void stop();

    // Poll worker side: decodes the frame and marks it handed over. A frame that is not whole
    // (FrameCheck) is counted and not handed over; false then.
    bool handFrame(std::string_view text);
    uint64_t droppedFrames() const { return dropped_.load(); }
    bool busy() const { return busy_.load(std::memory_order_acquire); }

    void initial();      // "Initial": back to state 1, a new baseline after the delay
    void clearHistory(); // "Clear"
    // Settings edited in the window: the threshold, MaxPoint and the range take effect at the
    // next frame, which starts from both thresholds at the new Threshod and drops tracked points
    // beyond MaxPoint; counts, pitches and the opening range stay.
    void applySetting(const VexaSetting& setting);
    VexaSetting setting() const;

    int state() const { return state_.load(); }
    uint64_t framesProcessed() const { return processed_.load(); }
    const DetectionParams& params() const { return params_; }
    // Time between restarting and taking the baseline frame.
    void setBaselineDelay(std::chrono::milliseconds d) { baselineDelay_ = d; }

    // Draws the matrix, history and points; called on the worker through hooks.render.
    void Render(ScreenCanvas& canvas) const;

private:
    void run(std::stop_token st);
    bool GetFrame(std::stop_token& st, NodeArray& out);
    bool waitFor(std::stop_token& st, std::chrono::milliseconds d);
    bool portOpen() const { return !hooks_.portOpen || hooks_.portOpen(); }
    void Output();

    PanelTestHooks hooks_;
    DetectionParams params_;
    std::chrono::milliseconds baselineDelay_{1000};

    mutable std::mutex mutex_; // setting_, frame_, history_, detection results for drawing
    std::condition_variable_any cv_;
    VexaSetting setting_;
    NodeArray frame_{};
    std::atomic<bool> busy_{false};
    std::atomic<bool> restart_{false};
    std::atomic<int> state_{1};
    std::atomic<uint64_t> processed_{0};
    std::atomic<uint64_t> dropped_{0};
    bool settingsChanged_ = false; // guarded by mutex_
    TouchDetection det_;
    PointHistory history_;
    PointTable shown_{}; // the source entries drawn last
    std::jthread worker_;
};

} // namespace orvix::screen
