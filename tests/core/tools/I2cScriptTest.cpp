// The script table, its .ifc file and the interpreter against a stand-in poll loop.
#include "core/tools/I2cScriptRunner.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only the listed columns change: the row keeps its index, and its step marker unless kScriptStep
// is named.
void setRow(I2cScript& s, int row, std::initializer_list<std::pair<int, const char*>> cells) {
    for (const auto& [col, text] : cells) {
        s.setCell(row, col, text);
    }
}

// Takes each pending command the way the poll loop does, after a short while, and keeps them.
class FakePoll {
public:
    FakePoll() : thread_([this](std::stop_token st) { serve(st); }) {}
    // The three functions read the pending command, replace it and read the live byte. They
    // capture this, so the FakePoll must outlive whatever holds the link.
    ScriptLink link() {
        return {[this] {
                    std::lock_guard lock(m_);
                    return pending_;
                },
                [this](std::string c) {
                    std::lock_guard lock(m_);
                    pending_ = std::move(c);
                },
                [this] { return liveByte.load(); }};
    }
    std::vector<std::pair<std::string, Clock::time_point>> sent() {
        std::lock_guard lock(m_);
        return sent_;
    }
    // While this is false a command stays pending, which lets a test hold the runner in its wait.
    std::atomic<bool> polling{true};
    std::atomic<uint8_t> liveByte{0};

private:
    void serve(std::stop_token st) {
        while (!st.stop_requested()) {
            // The sleep lies outside the lock, so the runner can place or withdraw a command
            // meanwhile.
            std::this_thread::sleep_for(2ms);
            std::lock_guard lock(m_);
            // The command is recorded with its time before it is cleared. An empty pending text is
            // the sign that it was taken, so clearing must not come first.
            if (polling && !pending_.empty()) {
                sent_.emplace_back(pending_, Clock::now());
                pending_.clear();
            }
        }
    }
    std::mutex m_;
    std::string pending_;
    std::vector<std::pair<std::string, Clock::time_point>> sent_;
    // Declared last so that the mutex and the texts exist before serve starts. It is also
    // destroyed first: the jthread asks for a stop and joins while they are still there.
    std::jthread thread_;
};

// The order of the members matters: the runner is built from the three before it and is destroyed
// before them, so a run cannot outlast the script or the link it uses.
struct RunnerRig {
    RunnerRig() : runner(script, workers, poll.link()) {}
    bool runToEnd() {
        EXPECT_TRUE(runner.start());
        // A script that never reaches END would go round the table for good; the limit turns that
        // into a failed test instead of a hang.
        return runner.waitIdle(10s);
    }
    I2cScript script;
    WorkerTable workers;
    FakePoll poll;
    I2cScriptRunner runner;
};

TEST(I2cScript, FreshTableHasIndexAndFirstMarker) {
    const ScriptTable t = I2cScript::freshTable();
    // Subscripts count from 0 while the index column counts from 1, so t[99] shows "100". The "O"
    // marks the row where a run starts.
    EXPECT_EQ(t[0][kScriptIndex], "1");
    EXPECT_EQ(t[99][kScriptIndex], "100");
    EXPECT_EQ(t[0][kScriptStep], "O");
    EXPECT_EQ(t[1][kScriptStep], "");
    EXPECT_EQ(t[5][kScriptCmd], "");
}

TEST(I2cScript, IfcLinesAndRoundTripWithMarkers) {
    I2cScript s;
    setRow(s, 4,
           {{kScriptCmd, "WRITE"},
            {kScriptSla, "C8"},
            {kScriptMra, "35"},
            {kScriptData, "81"},
            {kScriptStep, "X"}});
    // The empty step removes the "O" that a fresh table has in its first row; the marker is put on
    // row 8 below.
    setRow(s, 0, {{kScriptCmd, "FORs"}, {kScriptLoop, "3"}, {kScriptStep, ""}});
    setRow(s, 7, {{kScriptCmd, "END"}, {kScriptStep, "O"}});
    const std::string text = formatIfc(s.table());
    // Nine cells make a line, each followed by " /": index, command, SLA, MRA, data, loop, delay,
    // jump and step. The empty step of this row must be written as empty, not as a default "O".
    EXPECT_EQ(text.rfind(":: I2C Funtion Configuration\n1 /FORs / / / /3 / / / /\n", 0), 0u);
    EXPECT_NE(text.find("\n5 /WRITE /C8 /35 /81 / / / /X /\n"), std::string::npos);
    EXPECT_NE(text.find("\n100 / / / / / / / / /\n:: END"), std::string::npos);
    // The closing line has no newline after it.
    EXPECT_EQ(text.substr(text.size() - 7), "\n:: END");

    test::TempHome home;
    std::string error;
    // saveIfc picks the file name itself and returns the full path; an empty path means failure,
    // with the reason in error.
    const auto path = saveIfc(s.table(), home.path(), &error);
    ASSERT_FALSE(path.empty()) << error;
    EXPECT_EQ(path.extension(), ".ifc");
    EXPECT_EQ(path.filename().string().front(), '[');
    ScriptTable back = I2cScript::freshTable();
    back[3][kScriptCmd] = "JUMP"; // overwritten: the file reaches every row
    IfcLoadReport report;
    ASSERT_TRUE(loadIfc(path, back, &report, &error)) << error;
    EXPECT_EQ(back, s.table());
    EXPECT_EQ(report.rowsLoaded, 100);
    // An empty summary means that nothing was dropped or cut.
    EXPECT_EQ(report.summary(), "");
}

TEST(I2cScript, LoadKeepsWhatFitsAndSaysWhatWasDropped) {
    ScriptTable t = I2cScript::freshTable();
    t[2][kScriptCmd] = "DELAY";
    std::string text = ":: header\n";
    text += "1 /WRITE /C8 /10 /01 / / / / /extra /more /\r\n"; // two fields too many, CR after
    // The bytes 0x01 and 0xFF are removed, which leaves WRITE. The literal is split before the E
    // because E is a hexadecimal digit and would otherwise be taken into the \xff escape.
    text += std::string("2 /WR\x01IT\xff"
                        "E /") +
            std::string(100, 'A') + " /\n";
    // With the two lines above this makes 122 rows for a table of 100, so 22 are dropped. All
    // these lines say 9, yet they fill rows 3 to 100: lines go in by their order, not by their
    // index.
    for (int i = 0; i < 120; ++i) {
        text += "9 /END /\n";
    }
    const IfcLoadReport r = parseIfc(text, t);
    EXPECT_EQ(t[0][kScriptCmd], "WRITE");
    // The line's ninth field is empty and overwrites the "O" of the fresh table. A field that is
    // present but empty counts, unlike one the line does not reach.
    EXPECT_EQ(t[0][kScriptStep], "");
    EXPECT_EQ(t[1][kScriptCmd], "WRITE");
    EXPECT_EQ(t[1][kScriptSla], std::string(kIfcCellLimit, 'A'));
    EXPECT_EQ(t[1][kScriptMra], ""); // cells a line does not reach stay as they were
    EXPECT_EQ(t[2][kScriptCmd], "END");
    EXPECT_EQ(t[99][kScriptCmd], "END");
    EXPECT_EQ(r.rowsLoaded, 100);
    EXPECT_EQ(r.linesDropped, 22);
    EXPECT_EQ(r.fieldsDropped, 2);
    EXPECT_EQ(r.cellsCut, 1);
    EXPECT_EQ(r.junkBytes, 2);
    EXPECT_EQ(r.summary(), "22 rows past row 100 dropped, 2 fields past the ninth dropped, 1 "
                           "over-long cells cut, 2 unreadable bytes dropped");

    // Cutting stops at a '/' at the start of what remains.
    ScriptTable u = I2cScript::freshTable();
    parseIfc("7 /IF //55 /\n", u);
    // The line lands in the first row although it says 7; the index is loaded as text like the
    // other cells.
    EXPECT_EQ(u[0][kScriptIndex], "7");
    EXPECT_EQ(u[0][kScriptCmd], "IF");
    EXPECT_EQ(u[0][kScriptSla], "");
    // The 55 is lost with the rest of the line, so it does not slip into a wrong column.
    EXPECT_EQ(u[0][kScriptMra], "");
}

TEST(I2cScript, NumbersThatDoNotParseReadAsZero) {
    EXPECT_EQ(scriptHex("C8"), 0xC8u);
    // The prefix 0x is accepted but not needed.
    EXPECT_EQ(scriptHex("0x1f"), 0x1Fu);
    EXPECT_EQ(scriptHex("zz"), 0u);
    EXPECT_EQ(scriptHex(""), 0u);
    EXPECT_EQ(scriptDecimal("100"), 100);
    // Reading stops at the first character that is no digit and keeps what came before it.
    EXPECT_EQ(scriptDecimal("12ab"), 12);
    EXPECT_EQ(scriptDecimal("x"), 0);
    EXPECT_EQ(scriptDecimal("-3"), -3);
    // Too large a number ends at the largest int instead of wrapping round to something negative.
    EXPECT_EQ(scriptDecimal("99999999999999"), 2147483647);
}

// What a run passes over is named by row, so a file can be fixed before it runs on a line.
TEST(I2cScript, WarningsNameTheRowsARunPassesOver) {
    // The second case is the quiet one: a blank command and a 0x prefix are fine. Command words
    // are case-sensitive, so "write" is unknown. Jumps must name rows 1 to 100. Data of a WRITE
    // may take 16 bits, but IF compares with a single byte, so its 100, which is 256, is already
    // too large.
    const struct {
        std::vector<std::array<const char*, 3>> cells; // row (1-based), column, text
        std::vector<std::string> expected;             // "row: start of the text"
    } cases[] = {
        {{}, {}},
        {{{"1", "1", "FORs"},
          {"1", "5", "3"},
          {"2", "1", "WRITE"},
          {"2", "2", "C8"},
          {"2", "3", "10"},
          {"2", "4", "0x01"},
          {"3", "1", "FORe"},
          {"4", "1", "   "},
          {"5", "1", "JUMP"},
          {"5", "7", "1"},
          {"6", "1", "END"}},
         {}},
        {{{"1", "1", "READ"}, {"2", "1", "write"}},
         {"1: unknown command word \"READ\"", "2: unknown command word \"write\""}},
        {{{"3", "1", "JUMP"},
          {"3", "7", "101"},
          {"4", "1", "JUMP"},
          {"4", "7", "0"},
          {"5", "1", "JUMP"}},
         {"3: jump to row \"101\", which does not exist", "4: jump to row \"0\"",
          "5: jump to row \"\""}},
        {{{"7", "1", "WRITE"}, {"7", "2", "C8"}, {"7", "3", "10"}, {"7", "4", "1FFFF"}},
         {"7: Data 1FFFF does not fit 16 bits"}},
        {{{"8", "1", "WRITE"}, {"8", "2", "zz"}, {"8", "3", "10"}, {"8", "4", "01"}},
         {"8: SLA \"zz\" is not hexadecimal: read as 0"}},
        {{{"2", "1", "IF"}, {"2", "4", "100"}, {"2", "7", "1"}},
         {"2: Data 100 does not fit the live byte"}},
        {{{"9", "1", "DELAY"}, {"9", "6", "1s"}}, {"9: Delay(ms) \"1s\" is not a decimal"}},
        // The run starts at the first "O": on an END row it ends at once.
        {{{"1", "8", ""}, {"4", "1", "END"}, {"4", "8", "O"}},
         {"4: the start marker \"O\" stands on this END row"}},
    };
    for (const auto& c : cases) {
        ScriptTable t = I2cScript::freshTable();
        for (const auto& [row, col, text] : c.cells) {
            // Rows are given as the user sees them, from 1, and columns as the table numbers them,
            // from 0.
            t[std::stoul(row) - 1][std::stoul(col)] = text;
        }
        const auto warnings = scriptWarnings(t);
        std::vector<std::string> got;
        for (const auto& w : warnings) {
            got.push_back(std::to_string(w.row) + ": " + w.text);
        }
        // ASSERT, because the loop below uses the same index for both lists.
        ASSERT_EQ(got.size(), c.expected.size()) << ::testing::PrintToString(got);
        for (size_t i = 0; i < got.size(); ++i) {
            // Only the beginning is compared, so the end of a message may change without breaking
            // the test.
            EXPECT_EQ(got[i].rfind(c.expected[i], 0), 0u) << got[i];
        }
    }
}

// A worker that throws ends its run like any other end: the button returns to "Start", the
// waiter is released and the slot reports the failure; the process goes on.
TEST(I2cScriptRunner, AnExceptionEndsTheRunAsFailed) {
    I2cScript script;
    WorkerTable workers;
    std::mutex m;
    std::string failure;
    // The handler can be called from the worker while the test thread goes on, hence the lock
    // around the text.
    workers.setFailureHandler([&](int slot, const std::string& what) {
        std::lock_guard lock(m);
        failure = std::string(workerSlotName(slot)) + ": " + what;
    });
    // This link throws as soon as the WRITE in the first row tries to place its command; the other
    // two functions return harmless values.
    I2cScriptRunner runner(script, workers,
                           {[] { return std::string(); },
                            [](std::string) { throw std::runtime_error("link gone"); },
                            [] { return uint8_t{0}; }});
    script.setCell(0, kScriptCmd, "WRITE");
    ASSERT_TRUE(runner.start());
    EXPECT_TRUE(runner.waitIdle(10s));
    EXPECT_FALSE(runner.running());
    // waitIdle tells only that the run is over. close joins the worker, after which the handler's
    // text can be read as final.
    runner.close();
    std::lock_guard lock(m);
    EXPECT_EQ(failure, "I2C script: link gone");
}

TEST(I2cScriptRunner, LoopWritesThreeTimesAndStopsAtEnd) {
    RunnerRig rig;
    setRow(rig.script, 0, {{kScriptCmd, "FORs"}, {kScriptLoop, "3"}});
    setRow(rig.script, 1,
           {{kScriptCmd, "WRITE"}, {kScriptSla, "C8"}, {kScriptMra, "10"}, {kScriptData, "01"}});
    setRow(rig.script, 2, {{kScriptCmd, "DELAY"}, {kScriptDelay, "100"}});
    setRow(rig.script, 3, {{kScriptCmd, "FORe"}});
    setRow(rig.script, 4, {{kScriptCmd, "END"}});
    std::vector<std::string> loops;
    // The observer reads the cell back, so the new text must be stored before the observer is
    // told.
    rig.script.setObserver([&](int row, int col) {
        if (row == 3 && col == kScriptLoop) {
            loops.push_back(rig.script.cell(row, col));
        }
    });
    ASSERT_TRUE(rig.runToEnd());
    const auto sent = rig.poll.sent();
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& [cmd, at] : sent) {
        // SLA, MRA and data are written as four lower-case hexadecimal digits, so C8 becomes 00c8
        // and 01 becomes 0001; the last two fields are zero for this command.
        EXPECT_EQ(cmd, "$ZQ10wbit,00c8,0010,0001,0000,0000#OK");
    }
    // The bound is a little below the 100 ms of the DELAY because the times are taken by the poll
    // thread when it picks a command up, not by the runner.
    EXPECT_GE(sent[1].second - sent[0].second, 95ms);
    EXPECT_GE(sent[2].second - sent[1].second, 95ms);
    // FORe counts the 3 of FORs down in its own loop cell and goes back until it reaches 0, so the
    // body runs three times.
    EXPECT_EQ(loops, (std::vector<std::string>{"2", "1", "0"}));
    // The "O" stays on the END row where the run stopped, and rows it has passed show "X".
    EXPECT_EQ(rig.script.cell(4, kScriptStep), "O");
    EXPECT_EQ(rig.script.cell(3, kScriptStep), "X");
    EXPECT_EQ(rig.script.cell(0, kScriptStep), "X");
    // The next start begins at END and ends at once.
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_EQ(rig.poll.sent().size(), 3u);
}

TEST(I2cScriptRunner, JumpsAndIfBranchOnTheLiveByte) {
    // A jump counts rows from 1, so "4" means subscript 3. With 0, 101 or a text that is no number
    // the run simply goes on to the next row, and so does an IF that matches but names row 200. IF
    // reads its data as hexadecimal: 2a matches 0x2A and not 0x2B.
    const struct {
        const char* cmd;
        const char* data;
        const char* jump;
        uint8_t live;
        bool jumps;
    } cases[] = {
        {"JUMP", "", "4", 0, true},     {"JUMP", "", "0", 0, false},
        {"JUMP", "", "101", 0, false},  {"JUMP", "", "x", 0, false},
        {"IF", "00", "4", 0, true},     {"IF", "2a", "4", 0x2A, true},
        {"IF", "2a", "4", 0x2B, false}, {"IF", "00", "200", 0, false},
    };
    for (const auto& c : cases) {
        RunnerRig rig;
        rig.poll.liveByte = c.live;
        setRow(rig.script, 0, {{kScriptCmd, c.cmd}, {kScriptData, c.data}, {kScriptJump, c.jump}});
        setRow(rig.script, 1, {{kScriptCmd, "END"}});
        setRow(rig.script, 3, {{kScriptCmd, "END"}});
        ASSERT_TRUE(rig.runToEnd());
        // An END stands on both possible ways, so the row that keeps the "O" tells which way was
        // taken.
        const int endRow = c.jumps ? 3 : 1;
        SCOPED_TRACE(std::string(c.cmd) + " " + c.data + " " + c.jump);
        EXPECT_EQ(rig.script.cell(endRow, kScriptStep), "O");
        EXPECT_EQ(rig.script.cell(0, kScriptStep), "X");
        // Row 3 lies between the two ends and must not be stepped on in either case.
        EXPECT_EQ(rig.script.cell(2, kScriptStep), "");
        if (std::string(c.cmd) == "IF") {
            // IF shows the live byte it saw in its loop cell, in decimal: 0x2A appears as "42".
            EXPECT_EQ(rig.script.cell(0, kScriptLoop), std::to_string(c.live));
        }
    }
}

TEST(I2cScriptRunner, IfBackToStepOneLoopsUntilTheLiveByteChanges) {
    RunnerRig rig;
    rig.poll.liveByte = 0;
    setRow(rig.script, 0, {{kScriptCmd, "IF"}, {kScriptData, "00"}, {kScriptJump, "1"}});
    setRow(rig.script, 1, {{kScriptCmd, "END"}});
    int ifRuns = 0;
    // The count rises only for row 0, since && does not evaluate the increment for other rows. The
    // other callback is left empty.
    rig.runner.setObserver({{}, [&](int row) {
                                if (row == 0 && ++ifRuns == 5) {
                                    rig.poll.liveByte = 7;
                                }
                            }});
    ASSERT_TRUE(rig.runToEnd());
    // Six, not five: the callback of the fifth IF comes after that step has used the byte, so it
    // still jumps back, and the sixth is the first to see 7.
    EXPECT_EQ(ifRuns, 6);
    EXPECT_EQ(rig.script.cell(0, kScriptLoop), "7");
    EXPECT_EQ(rig.script.cell(1, kScriptStep), "O");
}

TEST(I2cScriptRunner, ForeWithoutForsAndWrapAfterRowHundred) {
    RunnerRig rig;
    // A run starts at the first "O", so the marker in row 1 has to go before the one in row 99
    // counts.
    rig.script.setCell(0, kScriptStep, "");
    rig.script.setCell(98, kScriptStep, "O"); // the run starts at row 99
    setRow(rig.script, 98, {{kScriptCmd, "FORe"}});
    // A command of blanks does nothing; the row is passed and marked like any other.
    setRow(rig.script, 99, {{kScriptCmd, "   "}});
    setRow(rig.script, 0, {{kScriptCmd, "END"}});
    ASSERT_TRUE(rig.runToEnd());
    // A FORe with no FORs before it still writes its count, here -2, and does not jump back: the
    // run goes on to row 100.
    EXPECT_EQ(rig.script.cell(98, kScriptLoop), "-2");
    EXPECT_EQ(rig.script.cell(98, kScriptStep), "X");
    EXPECT_EQ(rig.script.cell(99, kScriptStep), "X");
    // After row 100 the run continues at row 1, where it finds the END.
    EXPECT_EQ(rig.script.cell(0, kScriptStep), "O");
}

TEST(I2cScriptRunner, StopEndsEveryWaitAtOnce) {
    enum Where { EmptyTable, InDelay, WaitingForPoll };
    // An empty table has no END, so its run goes round until it is stopped. The delay lasts ten
    // minutes, and with polling off the written command is never taken. None of the three would
    // end in time without the stop.
    for (Where where : {EmptyTable, InDelay, WaitingForPoll}) {
        RunnerRig rig;
        // Switched off before the start, so that the command cannot be taken before the test
        // looks.
        rig.poll.polling = false;
        if (where == InDelay) {
            setRow(rig.script, 0, {{kScriptCmd, "DELAY"}, {kScriptDelay, "600000"}});
        } else if (where == WaitingForPoll) {
            setRow(
                rig.script, 0,
                {{kScriptCmd, "WRITE"}, {kScriptSla, "C8"}, {kScriptMra, "1"}, {kScriptData, "2"}});
        }
        ASSERT_TRUE(rig.runner.start());
        const auto inWait = [&] {
            switch (where) {
            case InDelay:
                return rig.script.cell(0, kScriptStep) == "O" && rig.runner.running();
            case WaitingForPoll:
                // A pending command shows that the WRITE has been reached and is waiting for the
                // poll loop.
                return !rig.poll.link().pendingCommand().empty();
            default:
                return rig.script.cell(50, kScriptStep) == "" && rig.runner.running();
            }
        };
        // The time limit makes a state that is never reached fail at the ASSERT below instead of
        // hanging the test.
        const auto end = Clock::now() + 5s;
        while (!inWait() && Clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(inWait()) << where;
        EXPECT_FALSE(rig.runner.start()); // a second start is refused
        rig.runner.requestStop();
        // Five seconds are far less than the ten minutes of the delay, so only the stop can have
        // ended the run.
        EXPECT_TRUE(rig.runner.waitIdle(5s)) << where;
        // A write that was never taken is withdrawn, so it cannot go out later.
        EXPECT_EQ(rig.poll.link().pendingCommand(), "");
    }
    // Closing while it waits: close joins the worker in bounded time.
    RunnerRig rig;
    setRow(rig.script, 0, {{kScriptCmd, "DELAY"}, {kScriptDelay, "600000"}});
    ASSERT_TRUE(rig.runner.start());
    const auto t0 = Clock::now();
    // No requestStop comes before this: close has to end the delay by itself.
    rig.runner.close();
    EXPECT_LT(Clock::now() - t0, 5s);
    EXPECT_FALSE(rig.runner.running());
}

} // namespace
} // namespace orvix
