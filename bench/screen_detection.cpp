// The panel test's work per frame: FrameDecode, ProcessFrame (delta, filter, peaks, points and
// baseline refresh) and tracking, for the default 19 x 11 and the largest 24 x 15 matrix, on
// frames from the virtual panel with a finger moving over it. Target: under 20 us a frame,
// which is more than 50 times the 100 Hz poll rate.
//
// BM_DetectionQuality runs the Part's default settings over 60 s of scripted touches (or 60 s
// without one) of the default virtual panel and reports, as counters, the mean and the 95th
// percentile position error in pitches, the error at the edges and inside, moving and still,
// the stationary jitter in coordinate units, the ghost points and the missed frames.
#include "core/screen/PanelTracker.h"
#include "sim/panel/PanelModel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using orvix::screen::PanelTracker;
using orvix::screen::TrackQuality;
using orvix::screen::TruePoint;
using orvix::screen::VexaSetting;
using orvix::sim::PanelModel;
using orvix::sim::PanelOptions;

VexaSetting settingFor(int x, int y, int maxPoint) {
    VexaSetting s;
    s.xCh = x;
    s.yCh = y;
    s.maxPoint = maxPoint;
    return s;
}

void BM_PanelFrame(benchmark::State& state) {
    const int x = static_cast<int>(state.range(0));
    const int y = static_cast<int>(state.range(1));
    PanelOptions opts;
    opts.enabled = true;
    opts.x = x;
    opts.y = y;
    opts.maxFingers = 2;
    PanelModel model(opts, 7);
    // Ten seconds of frames, made before the timing; the loop runs over them again and again.
    std::vector<std::string> frames;
    for (uint64_t t = 0; t < 10000; t += PanelModel::kScanPeriodMs) {
        frames.push_back(model.replyText(t).substr(1));
    }
    PanelTracker tracker(settingFor(x, y, 2));
    size_t i = 0;
    for (auto _ : state) {
        tracker.feed(frames[i]);
        benchmark::DoNotOptimize(tracker.detection().tracked());
        i = (i + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PanelFrame)->Args({19, 11})->Args({24, 15})->Unit(benchmark::kMicrosecond);

void BM_DetectionQuality(benchmark::State& state) {
    const bool touches = state.range(0) != 0;
    const int fingers = static_cast<int>(state.range(1));
    const int maxPoint = static_cast<int>(state.range(2));
    orvix::screen::QualitySummary s;
    for (auto _ : state) {
        PanelOptions opts;
        opts.enabled = true;
        opts.touches = touches;
        opts.maxFingers = fingers;
        PanelModel model(opts, 1);
        PanelTracker tracker(settingFor(opts.x, opts.y, maxPoint));
        const auto& p = tracker.detection().params();
        TrackQuality quality(p.pitchX, p.pitchY, p.width, p.height);
        // The state machine takes its baseline one second in.
        for (uint64_t t = 1000; t < 61000; t += PanelModel::kScanPeriodMs) {
            if (!tracker.feed(model.replyText(t).substr(1))) {
                continue;
            }
            std::vector<TruePoint> truth;
            for (const auto& f : model.truth(t)) {
                truth.push_back({f.finger, f.x, f.y});
            }
            quality.add(tracker.detection().tracked(), tracker.maxPoint(), truth);
        }
        s = quality.summary();
    }
    state.counters["frames"] = static_cast<double>(s.frames);
    state.counters["touch_frames"] = static_cast<double>(s.touchFrames);
    state.counters["mean_err_pitch"] = s.meanError;
    state.counters["p95_err_pitch"] = s.p95Error;
    state.counters["edge_err_pitch"] = s.meanEdgeError;
    state.counters["inner_err_pitch"] = s.meanInteriorError;
    state.counters["moving_err_pitch"] = s.meanMovingError;
    state.counters["still_err_pitch"] = s.meanStillError;
    state.counters["jitter_units"] = s.jitter;
    state.counters["ghost_points"] = static_cast<double>(s.ghostPoints);
    state.counters["release_lag_points"] = static_cast<double>(s.releaseLagPoints);
    state.counters["missed_frames"] = static_cast<double>(s.missedFrames);
}
// {touches, most fingers down, MaxPoint}: the default model and settings, the untouched panel,
// and two and five fingers with ten points tracked.
BENCHMARK(BM_DetectionQuality)
    ->Args({1, 1, 1})
    ->Args({0, 1, 1})
    ->Args({1, 2, 10})
    ->Args({1, 5, 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Still fingers without noise, one place at a time: the error the centroid itself makes, by
// where the finger sits between two electrodes (phase 0 = on an electrode, 0.5 = half way), at
// the first and last electrode, and in a corner. The tracker has 100 frames to settle.
double stillError(double x, double y, double* found) {
    PanelOptions opts;
    opts.enabled = true;
    opts.noise = 0;
    opts.fixed = {{x, y}};
    opts.fixedFrom = 100;
    PanelModel model(opts, 1);
    PanelTracker tracker(settingFor(opts.x, opts.y, 1));
    for (uint64_t t = 0; t < 1100; t += PanelModel::kScanPeriodMs) {
        tracker.feed(model.replyText(t).substr(1));
    }
    const auto& p = tracker.detection().tracked()[0];
    *found = p.valid() ? 1 : 0;
    if (!p.valid()) {
        return 0;
    }
    const double pitch = tracker.detection().params().pitchX;
    return std::hypot((p.x - x) / pitch, (p.y - y) / tracker.detection().params().pitchY);
}

void BM_StillFingerError(benchmark::State& state) {
    PanelOptions o;
    const PanelModel geometry(o, 1);
    const double e9 = geometry.electrodeCentre(9, true);
    const double e10 = geometry.electrodeCentre(10, true);
    const double y5 = geometry.electrodeCentre(5, false);
    struct Place {
        const char* name;
        double x, y;
    };
    const Place places[] = {
        {"phase0", e9, y5},
        {"phase25", e9 + 0.25 * (e10 - e9), y5},
        {"phase50", e9 + 0.5 * (e10 - e9), y5},
        {"phase50_xy", e9 + 0.5 * (e10 - e9), y5 + 0.5 * (geometry.electrodeCentre(6, false) - y5)},
        {"first_column", geometry.electrodeCentre(0, true), y5},
        {"left_border", 0, y5},
        {"corner", 0, 0},
    };
    for (auto _ : state) {
        for (const Place& p : places) {
            double found = 0;
            const double e = stillError(p.x, p.y, &found);
            state.counters[std::string(p.name) + "_err_pitch"] = e;
            state.counters[std::string(p.name) + "_found"] = found;
        }
    }
}
BENCHMARK(BM_StillFingerError)->Iterations(1)->Unit(benchmark::kMillisecond);

// Two still fingers side by side, `range(0)` quarter pitches apart, ten points tracked: 1 when
// both are found.
void BM_TwoFingersApart(benchmark::State& state) {
    const double apart = static_cast<double>(state.range(0)) / 4;
    double both = 0;
    for (auto _ : state) {
        PanelOptions opts;
        opts.enabled = true;
        opts.noise = 0;
        const double pitch = 42;
        opts.fixed = {{300, 200}, {300 + apart * pitch, 200}};
        opts.fixedFrom = 100;
        PanelModel model(opts, 1);
        PanelTracker tracker(settingFor(opts.x, opts.y, 10));
        for (uint64_t t = 0; t < 1100; t += PanelModel::kScanPeriodMs) {
            tracker.feed(model.replyText(t).substr(1));
        }
        both = tracker.detection().trackedCount() >= 2 ? 1 : 0;
    }
    state.counters["both_found"] = both;
}
BENCHMARK(BM_TwoFingersApart)->DenseRange(8, 24, 4)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
