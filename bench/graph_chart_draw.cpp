// One chart draw pass with 32 visible channels x 10,000 samples at 1600 x 500, live (each pixel
// column of a trace drawn as its span) and not live (every sample drawn). The raster pass runs
// on the core canvas; when the benchmark is built with Qt the same pass also runs on the
// window's canvas (text in the chart font).
#include "core/graph/ChartDraw.h"
#include "core/graph/ChartFrames.h"
#include "core/graph/RasterCanvas.h"
#include "sim/TouchRecording.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#if __has_include(<QImage>)
#include "gui/graph/ChartCanvasQt.h"
#include <QGuiApplication>
#define ORVIX_GRAPH_BENCH_QT 1
#endif

namespace {

using namespace orvix::graph;

constexpr int kWidth = 1600;
constexpr int kHeight = 500;
constexpr int kSamples = 10000;

Sample sampleAt(int j) {
    Sample s;
    for (int c = 0; c < kChannels; ++c) {
        s[static_cast<std::size_t>(c)] =
            static_cast<uint32_t>(2000 + c * 100 + 300 * std::sin(j / 40.0 + c) + (j * 7919 % 17));
    }
    return s;
}

void fill(MLineChartData& d, int samples = kSamples) {
    d.visible.fill(1);
    d.limit = kSamples;
    d.xMax = kSamples;
    for (int j = 0; j < samples; ++j) {
        d.AddItem(sampleAt(j));
    }
}

void BM_ChartDrawRaster(benchmark::State& state) {
    MLineChartData d;
    fill(d);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    ChartPassInput in;
    in.width = kWidth;
    in.height = kHeight;
    in.live = state.range(0) != 0;
    for (auto _ : state) {
        RasterCanvas canvas(pixels.data(), kWidth, kHeight, kWidth);
        canvas.setDirectSeries(true);
        drawChart(d, canvas, in);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(in.live ? "live" : "not live");
}
BENCHMARK(BM_ChartDrawRaster)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A whole pass of a live chart ten seconds after a clear at 100 polls/s: 1,000 samples, about
// one and a half pixel columns apart, so the joins between columns are lines across gaps. Every
// frame while a chart fills up is such a pass. Argument 1: drawn as the window draws it, through
// the chart's successive frames, which keep the rows of the samples from the pass before.
void BM_ChartDrawFilling(benchmark::State& state) {
    MLineChartData d;
    fill(d, 1000);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    ChartPassInput in;
    in.width = kWidth;
    in.height = kHeight;
    in.live = true;
    const bool frames = state.range(0) != 0;
    ChartFrames kept;
    for (auto _ : state) {
        RasterCanvas canvas(pixels.data(), kWidth, kHeight, kWidth);
        canvas.setDirectSeries(true);
        if (frames) {
            kept.forget();
            kept.draw(d, canvas, in);
        } else {
            drawChart(d, canvas, in);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(frames ? "rows kept" : "fresh");
}
BENCHMARK(BM_ChartDrawFilling)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A frame of a chart while it fills, on what the window shows from the virtual bridge: two
// touch sensors (eight keys each, their deltas and baselines; quiet traces mostly stay on one
// row), at the size the window benchmark's charts have (941 x 352), 2,000 samples in.
void BM_ChartDrawTouchFilling(benchmark::State& state) {
    constexpr int kChartWidth = 941;
    constexpr int kChartHeight = 352;
    MLineChartData d;
    d.visible.fill(1);
    d.limit = kSamples;
    d.xMax = kSamples;
    for (const Sample& s : orvix::sim::touchRecording(2000)) {
        d.AddItem(s);
    }
    std::vector<uint32_t> pixels(static_cast<std::size_t>(kChartWidth) * kChartHeight);
    ChartPassInput in;
    in.width = kChartWidth;
    in.height = kChartHeight;
    in.live = true;
    ChartFrames kept;
    for (auto _ : state) {
        RasterCanvas canvas(pixels.data(), kChartWidth, kChartHeight, kChartWidth);
        canvas.setDirectSeries(true);
        kept.forget();
        kept.draw(d, canvas, in);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_ChartDrawTouchFilling)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One frame of a live chart at its limit, as the window draws it at 100 polls/s: three new
// samples, the chart moved and only its changed columns drawn again.
void BM_ChartScrollFrame(benchmark::State& state) {
    MLineChartData d;
    fill(d);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    RasterCanvas canvas(pixels.data(), kWidth, kHeight, kWidth);
    canvas.setDirectSeries(true);
    ChartPassInput in;
    in.width = kWidth;
    in.height = kHeight;
    in.live = true;
    ChartFrames frames;
    frames.draw(d, canvas, in);
    int j = kSamples;
    int64_t whole = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            d.AddItem(sampleAt(j++));
        }
        const std::vector<ChartRect> changed = frames.draw(d, canvas, in);
        whole += changed.size() == 1 && changed[0] == ChartRect{0, 0, kWidth, kHeight};
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["whole_frames"] =
        benchmark::Counter(static_cast<double>(whole), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChartScrollFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

#ifdef ORVIX_GRAPH_BENCH_QT
void BM_ChartDrawQImage(benchmark::State& state) {
    static int argc = 1;
    static char arg0[] = "orvix_bench";
    static char* argv[] = {arg0, nullptr};
    if (QGuiApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
    MLineChartData d;
    fill(d);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    orvix::gui::ChartTextCache texts(orvix::gui::ChartCanvasQt::chartFont());
    ChartPassInput in;
    in.width = kWidth;
    in.height = kHeight;
    in.live = state.range(0) != 0;
    for (auto _ : state) {
        orvix::gui::ChartCanvasQt canvas(image, texts);
        drawChart(d, canvas, in);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(in.live ? "live" : "not live");
}
BENCHMARK(BM_ChartDrawQImage)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
#endif

} // namespace
