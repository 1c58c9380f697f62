/*
 * Runs touch detection on a worker thread and hands the results to hooks for output and drawing.
 * handFrame stores a checked frame under mutex_ and raises busy_; GetFrame copies it on the worker
 * and lowers busy_ again. The worker steps through numbered states: 1 to 3 reset the detector and
 * capture a baseline, 4 to 8 repeat for each frame. A restart request or a closed port leads back
 * to state 1. Settings, history and the shown points are shared with other threads under mutex_.
 */
#include "core/screen/PanelTest.h"
#include "core/base/WorkerGuard.h"
#include "core/util/Format.h"

#include <algorithm>

namespace orvix::screen {

namespace {
using std::chrono::milliseconds;
// Pause of the worker between two looks at a closed port.
constexpr milliseconds kClosedPortWait{100};
// How often a wait for a frame looks at the port again.
constexpr milliseconds kFrameRecheck{100};
constexpr graph::Argb kWhite = graph::rgb(255, 255, 255);
constexpr graph::Argb kBlack = graph::rgb(0, 0, 0);
constexpr graph::Argb kGrey = graph::rgb(192, 192, 192);
constexpr graph::Argb kBlue = graph::rgb(0, 0, 255);
constexpr graph::Argb kGreen = graph::rgb(0, 255, 0);
constexpr int kCrossHalf = 60;
constexpr int kMarkRadius = 5;
constexpr int kHistoryPen = 3;

bool anyValid(const PointTable& t) {
    return std::any_of(t.begin(), t.end(), [](const PointXY& p) { return p.valid(); });
}
} // namespace

// Slots without a touch are listed too, so the text has the same number of entries for a given
// maxPoint.
std::string PointsText(const PointTable& tracked, int maxPoint) {
    std::string out;
    for (int a = 0; a < std::clamp(maxPoint, 1, kMaxPoints); ++a) {
        const PointXY& p = tracked[static_cast<size_t>(a)];
        out += strFormat("(%02d : %04u,%04u ) ", a, p.x, p.y);
    }
    return out;
}

// The length is fixed at 1 + 4 x kMaxPoints bytes: slots from maxPoint on are filled from a
// default point. Coordinates go high byte first, so x = 300 becomes 0x01 0x2C.
std::vector<uint8_t> ScreenDrawBytes(const PointTable& tracked, int maxPoint) {
    std::vector<uint8_t> out{1};
    for (int a = 0; a < kMaxPoints; ++a) {
        const PointXY p = a < maxPoint ? tracked[static_cast<size_t>(a)] : PointXY{};
        out.push_back(static_cast<uint8_t>((p.x >> 8) & 0xFF));
        out.push_back(static_cast<uint8_t>(p.x & 0xFF));
        out.push_back(static_cast<uint8_t>((p.y >> 8) & 0xFF));
        out.push_back(static_cast<uint8_t>(p.y & 0xFF));
    }
    return out;
}

// Shades from black (no signal) through pale to full red. Value 150 with cut 100 and threshold 100
// gives step 10, q = 5 and rgb(255, 155, 155); from q = 13 on the colour is pure red.
graph::Argb CellColour(uint32_t value, uint32_t cut, uint32_t threshold) {
    // A threshold below 10 would divide by zero: one count a step then.
    const uint32_t step = std::max<uint32_t>(threshold / 10, 1);
    // A value under its cut shows as no signal rather than wrapping round to full scale.
    const uint64_t q = value > cut ? (value - cut) / step : 0;
    const uint32_t h = q * 20 >= 255 ? 0 : static_cast<uint32_t>(255 - q * 20);
    if (h == 255) {
        return kBlack;
    }
    const auto c = static_cast<uint8_t>(h);
    return graph::rgb(255, c, c);
}

// Divides by the panel units per screen pixel, then shifts by 5 pixels: with a pitch twice the
// cell width, x = 200 lands at 105. The lower limit keeps a pitch of 0 from dividing by zero.
std::pair<int, int> PointOnScreen(const PointXY& p, uint32_t pitchX, uint32_t pitchY) {
    const float sx = std::max(static_cast<float>(pitchX) / kCellWidth, 1e-3f);
    const float sy = std::max(static_cast<float>(pitchY) / kCellHeight, 1e-3f);
    return {static_cast<int>(static_cast<float>(p.x) / sx + 5),
            static_cast<int>(static_cast<float>(p.y) / sy + 5)};
}

// One empty frame is kept after a frame with touches, so that Render breaks the trail between two
// strokes; further empty frames are skipped. Trimming runs even then, so a shortened length takes
// effect at once. A length of 0 counts as 1.
void PointHistory::add(const PointTable& source, uint32_t length) {
    if (anyValid(source) || (!frames_.empty() && anyValid(frames_.back()))) {
        frames_.push_back(source);
    }
    while (frames_.size() > std::max<uint32_t>(length, 1)) {
        frames_.pop_front();
    }
}

// det_ is built from params_, so params_ has to stay declared before det_ in the class.
PanelTest::PanelTest(const VexaSetting& setting, PanelTestHooks hooks)
    : hooks_(std::move(hooks)),
      params_(DetectionParams::opened(setting.xCh, setting.workingYCh(), setting.threshold,
                                      setting.maxPoint, setting.width, setting.height)),
      setting_(setting), det_(params_) {}

// The worker uses the members through this, so it is joined before they are destroyed.
PanelTest::~PanelTest() {
    stop();
}

// Restarting begins again at state 1 with a new baseline. An exception leaving the thread function
// would end the program, so run is wrapped, and so is the hook that reports the failure.
void PanelTest::start() {
    stop();
    state_ = 1;
    restart_ = false;
    worker_ = std::jthread([this](std::stop_token st) {
        if (const std::string failure = runCaught([&] { run(st); }); !failure.empty()) {
            busy_.store(false, std::memory_order_release);
            if (hooks_.failed) {
                (void)runCaught([&] { hooks_.failed("panel test failed: " + failure); });
            }
        }
    });
}

// Must not be called from a hook that runs on the worker, since the thread would then join itself.
// Calling it when nothing runs is harmless.
void PanelTest::stop() {
    if (worker_.joinable()) {
        worker_.request_stop();
        cv_.notify_all();
        worker_.join();
    }
    busy_.store(false, std::memory_order_release);
}

// The layout is read and the frame checked under one lock, so applySetting cannot change the
// layout in between. A newer frame replaces one the worker has not taken yet; only frames failing
// the check count as dropped.
bool PanelTest::handFrame(std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        const FrameLayout layout = FrameLayout::of(setting_);
        if (FrameCheck(text, layout) != FrameFault::None) {
            ++dropped_;
            return false;
        }
        FrameDecode(text, layout, frame_);
        busy_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
    return true;
}

// Only raises the flag and ends the current wait; run consumes it at the top of its loop and goes
// to state 1.
void PanelTest::initial() {
    restart_ = true;
    cv_.notify_all();
}

void PanelTest::clearHistory() {
    std::lock_guard lock(mutex_);
    history_.clear();
}

void PanelTest::applySetting(const VexaSetting& setting) {
    std::lock_guard lock(mutex_);
    // The frame layout keeps the counts the matrix was opened with.
    setting_ = setting;
    // The incoming channel counts are replaced by those in params_. With self sensing one row is
    // taken off, so params_.yCh 12 gives 11 here.
    setting_.xCh = params_.xCh;
    setting_.yCh = params_.yCh - (setting.sensing == Sensing::Self ? 1 : 0);
    DetectionParams p = params_;
    p.threshold = setting.threshold;
    p.maxPoint = std::clamp(setting.maxPoint, 1, kMaxPoints);
    p.width = setting.width;
    p.height = setting.height;
    params_ = p;
    // det_ is left alone here, so a frame being worked on keeps its parameters; state 5 passes the
    // new ones on with the next frame.
    settingsChanged_ = true;
}

VexaSetting PanelTest::setting() const {
    std::lock_guard lock(mutex_);
    return setting_;
}

// True only when the time ran out with neither a stop nor a restart. A new frame also notifies
// cv_, but does not end this wait.
bool PanelTest::waitFor(std::stop_token& st, milliseconds d) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, st, d, [this] { return restart_.load(); });
    return !st.stop_requested() && !restart_.load();
}

// Returns false on a stop, a restart or a closed port; the caller then keeps its state and the top
// of run's loop decides. A restart takes precedence over a waiting frame.
bool PanelTest::GetFrame(std::stop_token& st, NodeArray& out) {
    std::unique_lock lock(mutex_);
    while (!st.stop_requested()) {
        if (cv_.wait_for(lock, st, kFrameRecheck, [this] { return busy() || restart_.load(); })) {
            if (restart_.load()) {
                return false;
            }
            out = frame_;
            // Cleared under the lock that handFrame takes to set it, so a frame arriving right
            // after the copy is not lost.
            busy_.store(false, std::memory_order_release);
            return true;
        }
        if (!portOpen()) {
            return false;
        }
    }
    return false;
}

void PanelTest::run(std::stop_token st) {
    NodeArray frame{};
    while (!st.stop_requested()) {
        // Going back to state 1 means that a reopened port starts with a fresh baseline.
        if (!portOpen()) {
            busy_.store(false, std::memory_order_release);
            state_ = 1;
            waitFor(st, kClosedPortWait);
            continue;
        }
        // Read and cleared in one step, so a request made afterwards stays pending for the next
        // pass.
        if (restart_.exchange(false)) {
            state_ = 1;
        }
        switch (state_.load()) {
        case 1:
            // Discards a frame left from before the restart.
            busy_.store(false, std::memory_order_release);
            state_ = 2;
            break;
        case 2: {
            std::lock_guard lock(mutex_);
            det_.setParams(params_);
            det_.ResetThresholds();
            state_ = 3;
            break;
        }
        case 3:
            if (waitFor(st, baselineDelay_) && GetFrame(st, frame)) {
                det_.CaptureBaseline(frame);
                state_ = 4;
            }
            break;
        case 4:
            if (GetFrame(st, frame)) {
                state_ = 5;
            }
            break;
        case 5: {
            // applySetting writes params_ under this lock, and Render takes it too, so it cannot
            // read the arrays in the middle of these steps.
            std::lock_guard lock(mutex_);
            if (settingsChanged_) {
                det_.changeSettings(params_);
                settingsChanged_ = false;
            } else {
                det_.setParams(params_);
            }
            det_.setFrame(frame);
            det_.Delta();
            det_.Filter();
            det_.PeakList();
            state_ = 6;
            break;
        }
        case 6:
            det_.Points();
            state_ = 7;
            break;
        case 7:
            // Comes after state 6, so the count passed is the one left by Points for this frame.
            det_.BaselineRefresh(det_.trackedCount());
            state_ = 8;
            break;
        default:
            Output();
            ++processed_;
            // Back to 4 and not 3: the captured baseline stays in use.
            state_ = 4;
            break;
        }
    }
}

void PanelTest::Output() {
    PanelOutput out;
    int maxPoint;
    {
        std::lock_guard lock(mutex_);
        maxPoint = params_.maxPoint;
        if (setting_.point != PointSource::None) {
            // Falls back to the detector's points when no chip hook is set. The hook is called
            // with mutex_ held. The text and bytes below use the detector's points in either case.
            shown_ = setting_.point == PointSource::Chip && hooks_.chipPoints ? hooks_.chipPoints()
                                                                              : det_.tracked();
            history_.add(shown_, setting_.length);
        }
    }
    out.tracked = det_.tracked();
    out.trackedCount = det_.trackedCount();
    out.staticThreshold = det_.staticThreshold();
    out.dynamicThreshold = det_.dynamicThreshold();
    out.droppedFrames = dropped_.load();
    out.text = PointsText(out.tracked, maxPoint);
    out.screenDrawBytes = ScreenDrawBytes(out.tracked, maxPoint);
    // Called after the lock is released, because Render takes mutex_ itself. The drawing function
    // holds this and must not outlive the object.
    if (hooks_.output) {
        hooks_.output(out);
    }
    if (hooks_.render) {
        hooks_.render([this](ScreenCanvas& c) { Render(c); });
    }
}

void PanelTest::Render(ScreenCanvas& c) const {
    std::lock_guard lock(mutex_);
    const VexaSetting& s = setting_;
    c.fillRect(0, 0, kPanelAreaWidth, kPanelAreaHeight, kWhite);
    c.setPen(kBlack, 3);
    c.moveTo(0, 0);
    c.lineTo(1020, 0);
    c.lineTo(1020, 530);
    c.lineTo(0, 530);
    c.lineTo(0, 0);
    c.setFont(kPanelFont, kPanelFontHeight);
    const NodeArray& d1 = det_.array(std::clamp(s.data1, 0, kNodeArrayCount - 1));
    const NodeArray& d2 = det_.array(std::clamp(s.data2, 0, kNodeArrayCount - 1));
    const bool self = s.sensing == Sensing::Self;
    const int th = c.textHeight();
    // Draws node (vr, vc) at the given screen cell: the first array's value above, the second's in
    // brackets below, coloured by the second. Without text the cell is plain black.
    const auto cell = [&](int column, int row, int vr, int vc, bool text) {
        const int x = kMatrixLeft + column * kCellWidth;
        const int y = kMatrixTop + row * kCellHeight;
        const graph::Argb colour =
            text ? CellColour(d2[static_cast<size_t>(vr)][static_cast<size_t>(vc)], s.cut2,
                              s.threshold)
                 : kBlack;
        c.fillRect(x, y, kCellWidth, kCellHeight, colour);
        if (!text) {
            return;
        }
        // Signed, so a value under its cut shows as negative: 5 with cut 8 prints -3.
        const auto v1 = static_cast<int64_t>(d1[static_cast<size_t>(vr)][static_cast<size_t>(vc)]);
        const auto v2 = static_cast<int64_t>(d2[static_cast<size_t>(vr)][static_cast<size_t>(vc)]);
        c.setTextColor(kGrey);
        c.textOut(x + 1, y + 1, strFormat("%02lld", static_cast<long long>(v1 - s.cut1)));
        c.setTextColor(kBlue);
        c.textOut(x + 1, y + 1 + th, strFormat("(%02lld)", static_cast<long long>(v2 - s.cut2)));
    };
    for (int i = 0; i < params_.yCh; ++i) {
        for (int j = 0; j < params_.xCh; ++j) {
            if (!self) {
                // Mutual sensing maps nodes straight to cells. Self sensing moves row 0 one column
                // right, leaving column 0 to the Y values; the other cells are black.
                cell(j, i, i, j, true);
            } else if (i == 0) {
                cell(j + 1, 0, 0, j, true);
            } else {
                cell(j, i, i, 0, j == 0);
            }
        }
    }
    // The shift of row 0 leaves the corner cell undrawn by the loop.
    if (self) {
        cell(0, 0, 0, 0, false);
    }
    if (s.point == PointSource::None) {
        return;
    }
    const auto& frames = history_.frames();
    c.setPen(kBlack, kHistoryPen);
    for (size_t slot = 0; slot < kMaxPoints; ++slot) {
        c.setPen(kHistoryColours[slot], kHistoryPen);
        // Joins neighbouring frames of one slot; an invalid point on either side leaves a gap, and
        // a single frame draws no line.
        for (size_t f = 1; f < frames.size(); ++f) {
            const PointXY& a = frames[f - 1][slot];
            const PointXY& b = frames[f][slot];
            if (a.valid() && b.valid()) {
                const auto [ax, ay] = PointOnScreen(a, params_.pitchX, params_.pitchY);
                const auto [bx, by] = PointOnScreen(b, params_.pitchX, params_.pitchY);
                c.moveTo(ax, ay);
                c.lineTo(bx, by);
            }
        }
    }
    for (size_t a = 0; a < kMaxPoints; ++a) {
        const PointXY& p = shown_[a];
        if (!p.valid()) {
            continue;
        }
        const auto [px, py] = PointOnScreen(p, params_.pitchX, params_.pitchY);
        c.setPen(kBlue, 1);
        c.moveTo(px - kCrossHalf, py);
        c.lineTo(px + kCrossHalf, py);
        c.moveTo(px, py - kCrossHalf);
        c.lineTo(px, py + kCrossHalf);
        c.setTextColor(kGreen);
        c.textOut(px + 5, py - 30, strFormat("(%02zu:%04u,%04u)", a, p.x, p.y));
        c.setPen(kBlack, 1);
        c.circle(px, py, kMarkRadius);
    }
}

} // namespace orvix::screen
