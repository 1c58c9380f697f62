#include "gui/graph/MLineChartCtrl.h"

#include "gui/GuiTestSupport.h"
#include "gui/graph/ChartCanvasQt.h"

#include <QBackingStore>
#include <QStaticText>
#include <QTest>
#include <gtest/gtest.h>

namespace orvix::gui {
namespace {

using graph::chart_style::kAxis;
using graph::chart_style::kBackground;

bool anyPixel(const QImage& img, const QRect& r, auto pred) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (pred(QColor(img.pixel(x, y)))) {
                return true;
            }
        }
    }
    return false;
}

graph::Sample ch9(uint32_t v) {
    graph::Sample s{};
    s[9] = v;
    return s;
}

// A 400 x 300 chart: plot from (65, 20) to (390, 280).
TEST(MLineChartCtrl, RendersAxesSeriesAndCaptions) {
    MLineChartCtrl chart;
    chart.resize(400, 300);
    chart.data().visible[9] = 1;
    for (int j = 0; j < 25; ++j) {
        chart.data().AddItem(ch9(j % 2 == 0 ? 125 : 184));
    }
    const QImage& img = chart.renderNow();
    ASSERT_EQ(img.size(), QSize(400, 300));
    EXPECT_EQ(img.pixel(65, 150), kAxis);
    EXPECT_EQ(img.pixel(64, 150), kAxis);
    EXPECT_EQ(img.pixel(200, 280), kAxis);
    // Sample 0 at (66, 261) and sample 1 at (78, 42), channel 9 in green.
    EXPECT_EQ(img.pixel(66, 261), graph::rgb(0, 255, 0));
    EXPECT_EQ(img.pixel(78, 42), graph::rgb(0, 255, 0));
    EXPECT_EQ(img.pixel(380, 160), kBackground);
    // "(Range : 70, gap:7)" in blue above the plot from x 61.
    EXPECT_TRUE(anyPixel(img, QRect(61, 5, 120, 13), [](const QColor& c) {
        return c.blue() > 150 && c.red() < 120 && c.green() < 120;
    }));
    // The sample caption right-aligned under the plot, dark grey.
    EXPECT_TRUE(anyPixel(img, QRect(250, 282, 139, 14), [](const QColor& c) {
        return c.red() < 180 && c.red() == c.green() && c.green() == c.blue();
    }));
    // The value labels left of the plot.
    EXPECT_TRUE(
        anyPixel(img, QRect(20, 14, 40, 13), [](const QColor& c) { return c.red() < 200; }));
    // Nothing is drawn right of the plot but the tag column.
    EXPECT_EQ(img.pixel(395, 100), kBackground);
}

TEST(MLineChartCtrl, MouseMovesAndClicksPlaceMarkers) {
    MLineChartCtrl chart;
    chart.resize(400, 300);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart, 30000));
    chart.data().visible[9] = 1;
    chart.data().AddItem(ch9(150));
    QTest::mouseMove(&chart, QPoint(130, 150));
    EXPECT_EQ(chart.markers().marker[0], (graph::ChartPoint{130, 150}));
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(130, 150));
    QTest::mouseMove(&chart, QPoint(260, 85));
    EXPECT_EQ(chart.markers().marker[0], (graph::ChartPoint{130, 150}));
    EXPECT_EQ(chart.markers().marker[1], (graph::ChartPoint{260, 85}));
    const QImage& img = chart.renderNow();
    EXPECT_EQ(img.pixel(130, 100), graph::chart_style::kMarker);
    EXPECT_EQ(img.pixel(300, 85), graph::chart_style::kMarker);
    // A double click (a press, then the double-click press) counts as two clicks: state 1 -> 3,
    // both markers reset.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(260, 85));
    QTest::mouseDClick(&chart, Qt::LeftButton, {}, QPoint(260, 85));
    EXPECT_EQ(chart.markers().clickState, 3);
    EXPECT_EQ(chart.markers().marker[1], graph::ChartPoint{});
    EXPECT_NE(chart.renderNow().pixel(130, 100), graph::chart_style::kMarker);
}

TEST(MLineChartCtrl, RepaintsShowTheFrame) {
    MLineChartCtrl chart;
    chart.resize(300, 200);
    chart.data().visible[9] = 1;
    chart.data().AddItem(ch9(150));
    const QImage shot = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot, chart.renderNow());
    EXPECT_EQ(chart.data().GetCount(), 1u);
    chart.destroyChart();
    EXPECT_EQ(chart.data().GetCount(), 0u);
}

// Every third channel on, samples that move by a few rows from one to the next.
struct LiveFeed {
    explicit LiveFeed(graph::MLineChartData& data, int limit) : d(data) {
        d.limit = limit;
        d.xMax = static_cast<uint32_t>(limit);
        for (std::size_t c = 0; c < graph::kChannels; c += 3) {
            d.visible[c] = 1;
        }
    }
    void poll() {
        graph::Sample s{};
        for (std::size_t c = 0; c < graph::kChannels; ++c) {
            s[c] = static_cast<uint32_t>(400 + 30 * c + (j * (7 + c)) % 97);
        }
        ++j;
        d.AddItem(s);
    }
    graph::MLineChartData& d;
    int j = 0;
};

// The picture a whole pass draws of the chart's samples in the layout of its last frame.
QImage wholePass(MLineChartCtrl& chart, ChartTextCache& texts) {
    QImage whole(chart.size(), QImage::Format_RGB32);
    ChartCanvasQt canvas(whole, texts);
    graph::ChartPassInput in;
    in.width = whole.width();
    in.height = whole.height();
    in.live = true;
    graph::renderChart(chart.data(), canvas, in, chart.lastGeometry());
    return whole;
}

// A live chart at its limit scrolls: each frame after the first redraws only strips of it, with
// the real font for the tags and captions; every frame is the picture a whole pass draws.
TEST(MLineChartCtrl, ScrollingFramesMatchAWholePass) {
    MLineChartCtrl chart;
    chart.resize(700, 260);
    chart.setLiveQuery([] { return true; });
    LiveFeed feed(chart.data(), 900);
    for (int k = 0; k < 900; ++k) {
        feed.poll();
    }
    ChartTextCache texts(ChartCanvasQt::chartFont());
    int partial = 0;
    for (int frame = 0; frame < 60; ++frame) {
        for (int k = 0; k < 1 + frame % 4; ++k) {
            feed.poll();
        }
        const QImage& kept = chart.renderNow();
        partial += chart.lastChanged().size() > 1 ? 1 : 0;
        ASSERT_EQ(kept, wholePass(chart, texts)) << "frame " << frame;
    }
    EXPECT_GT(partial, 30);
}

// What the window shows is the picture a whole pass draws, while the chart fills up (each frame
// laid out afresh, drawn straight into the window's pixels) and once it scrolls (frames drawn
// when asked for into the back buffer, and only their changed strips repainted), also when the
// chart changes between a frame drawn for a partial repaint and that repaint.
TEST(MLineChartCtrl, WindowShowsEveryFrameWhileFillingAndScrolling) {
    QWidget window;
    window.resize(560, 300);
    MLineChartCtrl chart(&window);
    chart.setGeometry(30, 20, 500, 240);
    chart.setLiveQuery([] { return true; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    LiveFeed feed(chart.data(), 300);
    for (int k = 0; k < 250; ++k) {
        feed.poll();
    }
    ChartTextCache texts(ChartCanvasQt::chartFont());
    int inPlace = 0;
    int partial = 0;
    for (int frame = 0; frame < 60; ++frame) {
        for (int k = 0; k < 1 + frame % 4; ++k) {
            feed.poll();
        }
        chart.redraw();
        partial += chart.lastChanged().size() > 1 ? 1 : 0;
        if (frame % 20 == 9 && frame > 20) {
            // A sample far above all others after a scrolled frame was drawn: the range grows
            // and the paint draws the chart whole.
            graph::Sample spike{};
            spike.fill(static_cast<uint32_t>(100 * frame));
            chart.data().AddItem(spike);
        }
        // The paint, and the one it asks for when it covered less than the frame changed.
        QCoreApplication::processEvents();
        const auto shown = [&] {
            const auto* store = static_cast<const QImage*>(chart.backingStore()->paintDevice());
            return store->copy(QRect(30, 20, 500, 240)).convertToFormat(QImage::Format_RGB32);
        };
        ASSERT_TRUE(test::waitFor([&] { return shown() == wholePass(chart, texts); }, 5000))
            << "frame " << frame;
        inPlace += shown() != chart.backBuffer() ? 1 : 0;
    }
    EXPECT_GT(inPlace, 5);
    EXPECT_GT(partial, 30);
}

// Texts drawn again and again come from the cache as images laid over the chart (from their
// third draw on; the first two draw the glyphs): the same pixels as their glyphs, over the
// series and the grid they cross.
TEST(ChartTextCache, TextsDrawnAgainLookAsDrawnFirst) {
    graph::MLineChartData d;
    d.limit = 500;
    d.xMax = 500;
    d.visible.fill(1);
    for (int j = 0; j < 500; ++j) {
        graph::Sample s{};
        for (std::size_t c = 0; c < graph::kChannels; ++c) {
            s[c] = static_cast<uint32_t>(300 + 9 * c + (j * (3 + c)) % 41);
        }
        d.AddItem(s);
    }
    ChartTextCache texts(ChartCanvasQt::chartFont());
    graph::ChartPassInput in;
    in.width = 640;
    in.height = 300;
    in.live = true;
    auto draw = [&] {
        QImage image(in.width, in.height, QImage::Format_RGB32);
        ChartCanvasQt canvas(image, texts);
        graph::drawChart(d, canvas, in);
        return image;
    };
    const QImage first = draw();
    for (int pass = 2; pass <= 3; ++pass) {
        EXPECT_EQ(draw(), first) << "pass " << pass;
    }
}

// A text is measured and drawn from one shaping: its width is the font's advance of it (the
// captions are right-aligned by it) and its glyphs sit where a static text puts them.
TEST(ChartTextCache, TextsMeasureAndDrawAsTheFontDoes) {
    const QFont font = ChartCanvasQt::chartFont();
    const QFontMetrics metrics(font);
    for (const char* text : {"(Min:0~Max:1202 ,Current:1202/Limit:10000)", "(Range : 260, gap:26)",
                             "<31", "65535", "0", "Ymax ", "WW ij fi"}) {
        SCOPED_TRACE(text);
        const QString s = QString::fromUtf8(text);
        ChartTextCache texts(font);
        EXPECT_EQ(texts.get(text).width, metrics.horizontalAdvance(s));
        QImage drawn(200, 40, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        {
            ChartCanvasQt canvas(drawn, texts);
            canvas.setTextColor(graph::rgb(0, 0, 255));
            canvas.textOut(7, 9, text);
        }
        QImage expected(drawn.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        QPainter painter(&expected);
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setPen(QColor(0, 0, 255));
        QStaticText statics(s);
        statics.setTextFormat(Qt::PlainText);
        painter.drawStaticText(QPoint(7, 9), statics);
        painter.end();
        EXPECT_EQ(drawn, expected);
    }
}

} // namespace
} // namespace orvix::gui
