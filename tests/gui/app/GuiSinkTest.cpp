/*
 * Checks how threads hand work to the UI thread through GuiSink: questions that block the asking
 * thread until an answer exists, message bar texts of which the newest wins, and debug lines held
 * in a bounded list. The test body plays the UI thread, so a worker's request is served while
 * waitFor or qWait runs the event loop. FrameThrottle appears as the wake-up for the message bar's
 * reader and is then timed alone. The last test checks the hot key table and needs no event loop.
 */
#include "gui/app/GuiSink.h"
#include "gui/app/FrameThrottle.h"
#include "gui/app/HotKeys.h"

#include "gui/GuiTestSupport.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvix::gui {
namespace {

using test::waitFor;

TEST(GuiSink, WorkerMessageBoxWaitsForTheAnswerFromTheUiThread) {
    GuiSink sink;
    std::atomic<int> shown{0};
    sink.boxPresenter = [&](const QString& text, MessageButtons b) {
        EXPECT_EQ(text, "set VDD error! ");
        EXPECT_EQ(b, MessageButtons::YesNo);
        ++shown;
        return MessageAnswer::Yes;
    };
    std::atomic<bool> done{false};
    MessageAnswer answer = MessageAnswer::Cancel;
    std::thread worker([&] {
        answer = sink.messageBox("set VDD error! ", MessageButtons::YesNo);
        done = true;
    });
    // The event loop has to run before the join: the worker sits in messageBox until this thread
    // answers, so joining first would hang. answer is a plain variable because it is read after
    // the join.
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, MessageAnswer::Yes);
    EXPECT_EQ(shown.load(), 1);
}

TEST(GuiSink, AbandonedQuestionsGetTheirDeclineAnswerWithoutAWindow) {
    GuiSink sink;
    std::atomic<int> shown{0};
    sink.boxPresenter = [&](const QString&, MessageButtons) {
        ++shown;
        return MessageAnswer::Yes;
    };
    MessageAnswer answer = MessageAnswer::Yes;
    std::thread worker([&] { answer = sink.messageBox("Erase?", MessageButtons::YesNo); });
    // The UI thread does not serve events here, as while it joins a worker.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Ends the waiting question with No although no events are served. A worker that had not asked
    // within the 100 ms would still get No, since later worker questions are declined too.
    sink.abandonQuestions(true);
    worker.join();
    EXPECT_EQ(answer, MessageAnswer::No);
    EXPECT_EQ(sink.messageBox("again?", MessageButtons::OkCancel), MessageAnswer::Yes)
        << "the UI thread itself still asks";
    std::thread later([&] { answer = sink.messageBox("Later?", MessageButtons::OkCancel); });
    later.join();
    EXPECT_EQ(answer, MessageAnswer::Cancel);
    // Gives a box request left behind by a declined question the chance to appear and be counted.
    QTest::qWait(50);
    EXPECT_EQ(shown.load(), 1); // only the UI thread's own question was shown
}

TEST(GuiSink, MessageBarTextsAreCoalescedAndTheLastWins) {
    GuiSink sink;
    int frames = 0;
    QString shown;
    FrameThrottle throttle([&] {
        ++frames;
        if (auto t = sink.takeMessageBar()) {
            shown = *t;
        }
    });
    sink.setFrameThrottle(&throttle);
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            sink.messageBar("$" + std::to_string(i) + "#OK");
        }
    });
    // The join serves no events, so the 1000 texts pile up first; one run per text would give 1000
    // frames.
    worker.join();
    EXPECT_TRUE(waitFor([&] { return shown == "$999#OK"; }));
    EXPECT_LT(frames, 10);
}

TEST(FrameThrottle, ThrottlesDueOnTheSameFrameRunInOneTimerEvent) {
    // A posted event runs between timer events, never inside one: it tells whether the second
    // throttle ran in the same event as the first.
    bool sameEvent = false;
    int firstRuns = 0;
    int together = 0;
    int apart = 0;
    FrameThrottle first(
        [&] {
            ++firstRuns;
            sameEvent = true;
            QMetaObject::invokeMethod(
                qApp, [&] { sameEvent = false; }, Qt::QueuedConnection);
        },
        nullptr, 2);
    FrameThrottle second([&] { ++(sameEvent ? together : apart); }, nullptr, 2);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        while (!stop) {
            first.request();
            second.request();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(40 * first.intervalMs());
    stop = true;
    feeder.join();
    EXPECT_GT(together, 10);
    // Zero alone would also hold if second had never run, hence the check on together before it.
    EXPECT_EQ(apart, 0);
    // Never more than once per run interval, however often it was asked.
    EXPECT_LE(firstRuns, clock.elapsed() / first.intervalMs() + 1);
}

TEST(GuiSink, DebugLinesAreKeptInOrderUpToTheListSize) {
    GuiSink sink;
    for (int i = 0; i < 150; ++i) {
        sink.debugLine("TX-" + std::to_string(i));
    }
    const QStringList lines = sink.takeDebugLines();
    ASSERT_EQ(lines.size(), 101);
    EXPECT_EQ(lines.front(), "TX-49");
    EXPECT_EQ(lines.back(), "TX-149");
    EXPECT_TRUE(sink.takeDebugLines().isEmpty());
}

// Shift and the keypad modifier leave a key usable, while Alt and Control block it.
TEST(HotKeys, TableOfKeysWithoutModifiers) {
    EXPECT_EQ(hotKeyFor(Qt::Key_Return, {}), HotKey::Connect);
    EXPECT_EQ(hotKeyFor(Qt::Key_Enter, Qt::KeypadModifier), HotKey::Connect);
    EXPECT_EQ(hotKeyFor(Qt::Key_S, Qt::ShiftModifier), HotKey::Setting);
    EXPECT_EQ(hotKeyFor(Qt::Key_R, {}), HotKey::RegisterMap);
    EXPECT_EQ(hotKeyFor(Qt::Key_G, {}), HotKey::GraphAdd);
    EXPECT_EQ(hotKeyFor(Qt::Key_H, {}), HotKey::HexWrite);
    EXPECT_EQ(hotKeyFor(Qt::Key_I, {}), HotKey::Isp);
    EXPECT_EQ(hotKeyFor(Qt::Key_Q, {}), HotKey::GraphClear);
    EXPECT_FALSE(hotKeyFor(Qt::Key_S, Qt::AltModifier));
    EXPECT_FALSE(hotKeyFor(Qt::Key_C, Qt::ControlModifier));
    EXPECT_FALSE(hotKeyFor(Qt::Key_A, {}));
    EXPECT_FALSE(hotKeyFor(Qt::Key_Escape, {}));
}

} // namespace
} // namespace orvix::gui
