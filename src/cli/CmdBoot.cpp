// orvix-cli boot STEP...: the bootloader tester's requests and its HEX feeder, run in order over
// one open port as the window runs them between Start and Stop, e.g.
//   orvix-cli boot enter erase feed app.hex state exit
// Starting switches the target off and on, which ends the bootloader, so a sequence that needs
// the bootloader must run in one invocation. Progress goes to stderr; each step's value or
// result to stdout. Exit code 0 only when every step was answered (a feed: every line confirmed
// with 0xE0); the first step that fails ends the run.
#include "cli/CliCommand.h"
#include "cli/FlashToolSupport.h"
#include "cli/LinkSession.h"
#include "core/flash/BootloaderTester.h"
#include "core/flash/FlashImage.h"
#include "core/flash/HexWriteTool.h"
#include "core/util/InputFile.h"

#include <algorithm>

namespace orvix::cli {
namespace {

using namespace std::chrono_literals;

// The worker switches the target off, selects the chip and switches it on: three exchanges of
// up to two seconds each.
constexpr auto kLinkCheckLimit = 30s;
// Marks the feed step, which has no row in BootCommandTable. Being negative, it must be tested for
// before a row is used as an index.
constexpr int kFeedRow = -1;

// The command line as typed. An empty slave means the stored address, and timeout is in seconds;
// runBoot resolves both before the first step.
struct BootArgs {
    LinkArgs link;
    std::vector<std::string> steps;
    std::string slave;
    double timeout = 10;
    bool json = false;
};

struct StepName {
    const char* name;
    int row;
};

// Ties each word to its row in BootCommandTable, from which runStep takes the register, the value
// and the direction. The error text in parseSteps and the help in setupBoot list the same words by
// hand, so a new step has to be added in all three places.
constexpr StepName kSteps[] = {
    {"state", kBootRowState}, {"version", kBootRowVersion}, {"error", kBootRowError},
    {"enter", kBootRowEnter}, {"erase", kBootRowErase},     {"exit", kBootRowExit},
    {"feed", kFeedRow},
};

struct Step {
    std::string name;
    int row = 0;
    std::string file; // feed only
};

// Starts out as a failure, so a step that returns early needs to set nothing. For a register step,
// value holds the value read, or the result text of a write or of a failure; fed is filled only by
// a feed.
struct StepResult {
    bool good = false;
    std::string value;
    FeedOutcome fed;
};

using CliBootView = StderrView<BootloaderView>;

// The text is part of the output that scripts read, in plain and in JSON form. NotRunning leaves
// the switch and shares FAIL with values no case names.
const char* feedResultName(FeedResult r) {
    switch (r) {
    case FeedResult::Done:
        return "PASS";
    case FeedResult::Stopped:
        return "STOPPED";
    case FeedResult::Cancelled:
        return "CANCELLED";
    case FeedResult::BadLine:
        return "BAD LINE";
    case FeedResult::ErrorState:
        return "ERROR STATE";
    case FeedResult::TimedOut:
        return "TIMEOUT";
    case FeedResult::NoReply:
        return "NO REPLY";
    case FeedResult::NotRunning:
        break;
    }
    return "FAIL";
}

// The words of the command line as steps; false with the reason on stderr (bad usage).
bool parseSteps(const std::vector<std::string>& words, std::vector<Step>& steps) {
    for (size_t i = 0; i < words.size(); ++i) {
        const StepName* found = nullptr;
        for (const StepName& s : kSteps) {
            if (words[i] == s.name) {
                found = &s;
            }
        }
        if (found == nullptr) {
            std::fprintf(stderr,
                         "boot: unknown step '%s' (steps: state version error enter erase exit "
                         "feed FILE)\n",
                         words[i].c_str());
            return false;
        }
        Step step{words[i], found->row, {}};
        if (found->row == kFeedRow) {
            // The word after feed is taken as the file name whatever it is, so "feed erase" looks
            // for a file called erase.
            if (i + 1 >= words.size()) {
                std::fprintf(stderr, "boot: feed needs a HEX file\n");
                return false;
            }
            // Moving i here keeps the loop from reading the file name as a step: in "feed app.hex
            // state", i goes from 0 to 1 and the loop carries on at 2 with state.
            step.file = words[++i];
            // The file is judged before the port is opened: a line the bootloader cannot take
            // would otherwise stop the sequence half way.
            std::string text;
            std::string error;
            if (!readWholeFile(step.file, kMaxHexFileBytes, text, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return false;
            }
            // The result is the number of the first line that cannot be fed, which goes into the
            // message; 0 means there is none.
            if (const uint32_t bad = firstUnfeedableLine(text); bad != 0) {
                std::fprintf(stderr, "%s: %s\n", step.file.c_str(),
                             strFormat(kMsgFeedBadLine, bad).c_str());
                return false;
            }
        }
        steps.push_back(std::move(step));
    }
    // No words at all is also bad usage, and runBoot relies on this when it calls steps.front().
    return !steps.empty();
}

// Runs one step to its end before returning, so steps never overlap. Needs a tester whose link
// check came out Ready; runBoot sees to that.
StepResult runStep(BootloaderTester& tester, const Step& step, const std::string& slave,
                   std::chrono::milliseconds limit) {
    StepResult r;
    if (step.row == kFeedRow) {
        if (tester.startFeed(step.file, slave, limit)) {
            // Looks again every 100 ms and has no limit of its own: the time-out was handed to
            // startFeed, and a long file may take far longer than one answer.
            while (!tester.waitFeedDone(100ms)) {
            }
            r.fed = tester.feedOutcome();
        }
        // Stays false when startFeed refused, unless the outcome is Done; the other outcomes all
        // count as failures.
        r.good = r.fed.result == FeedResult::Done;
        return r;
    }
    const BootCommand& c = BootCommandTable[static_cast<size_t>(step.row)];
    const std::string reg = strFormat("%02X", c.reg);
    // string_view makes this a comparison of characters, not of pointers. An action other than
    // READ is handled as a write.
    const bool read = std::string_view(c.action) == "READ";
    const bool queued = read ? tester.requestRead(slave, reg)
                             : tester.requestWrite(slave, reg, strFormat("%02X", c.value));
    if (!queued) {
        std::fprintf(stderr, "%s: not available in this protocol mode\n", c.state);
        return r;
    }
    // The request above was only queued. The outcome may be read only after the tester is idle
    // again, otherwise it could belong to an earlier step.
    if (!tester.waitIdleRequests(limit)) {
        std::fprintf(stderr, "%s: no answer within the time-out\n", c.state);
        return r;
    }
    const RequestOutcome outcome = read ? tester.lastRead() : tester.lastWrite();
    r.good = outcome == RequestOutcome::Ok;
    // The condition groups as (good and read): a successful read yields the value, while a write
    // or a failed read yields the result text, which is printed below as the reason.
    r.value = r.good && read ? tester.value() : tester.resultText();
    if (!r.good) {
        std::fprintf(stderr, "%s: %s\n", c.state, r.value.c_str());
    }
    return r;
}

std::string stepResultName(const Step& step, const StepResult& r) {
    if (step.row == kFeedRow) {
        return feedResultName(r.fed.result);
    }
    return r.good ? "PASS" : "FAIL";
}

// Shows "--" when no error state was read. With 12 lines, state 0xE0 and Done it gives "12 lines,
// error state e0: PASS".
std::string feedLine(const FeedOutcome& fed) {
    const std::string state = fed.errorState ? strFormat("%02x", *fed.errorState) : "--";
    return strFormat("%u lines, error state %s: %s", fed.lines, state.c_str(),
                     feedResultName(fed.result));
}

std::string stepJson(const Step& step, const StepResult& r, bool withStep) {
    const std::string state = r.fed.errorState ? strFormat("%02x", *r.fed.errorState) : "";
    std::string out = "{";
    if (withStep) {
        out += "\"step\":" + jsonQuoted(step.name) + ",";
    }
    // After a failure value holds an error text, not a reading, so it is left blank for the JSON
    // reader.
    out += "\"result\":" + jsonQuoted(stepResultName(step, r)) +
           ",\"value\":" + jsonQuoted(r.good ? r.value : "");
    // A feed's figures; one step alone keeps every field its object has always had.
    if (step.row == kFeedRow || !withStep) {
        out += strFormat(",\"lines\":%u,\"badLine\":%u", r.fed.lines, r.fed.badLine) +
               ",\"errorState\":" + jsonQuoted(state);
    }
    return out + "}";
}

// Returns 2 for bad usage, found before the port is opened, 1 when the link or a step fails, and 0
// when all steps were good.
int runBoot(const BootArgs& a) {
    std::vector<Step> steps;
    if (!parseSteps(a.steps, steps)) {
        return 2;
    }
    LinkSession session;
    if (!session.open(a.link)) {
        return 1;
    }
    AppCore& core = session.core();
    CliSink& sink = session.sink();
    CliBootView view(a.json);
    LinkIspPort port = session.ispPort();
    WorkerTable workers;
    BootloaderTester tester(core.link, port, sink, view, workers,
                            [&core] { return core.link.protocolMode(); });
    // Only the low byte of the stored address is used, as two hex digits: 0x1A becomes "1A". An
    // address given with --slave is passed on as typed.
    const std::string slave =
        a.slave.empty() ? strFormat("%02X", core.settings.slaveAddress.load() & 0xFF) : a.slave;
    // Converts seconds to whole milliseconds, dropping the rest: 2.5 becomes 2500.
    const auto limit = std::chrono::milliseconds(static_cast<int64_t>(a.timeout * 1000));

    std::vector<StepResult> results;
    {
        // The block limits the interrupt hook to the tester's run. Its callback refers to tester,
        // which is declared outside and so outlives it.
        InterruptAsStop interrupt([&tester] { tester.stop(); });
        tester.start();
        // No step may be sent before the worker has switched the target on. If that fails, results
        // stays empty and the code below reports every step as not run.
        if (tester.waitLinkChecked(kLinkCheckLimit) != TesterLink::Ready) {
            std::fprintf(stderr, "boot: the target was not switched on (%s): nothing was sent\n",
                         core.controls.portName().c_str());
        } else {
            for (const Step& step : steps) {
                results.push_back(runStep(tester, step, slave, limit));
                if (!results.back().good) {
                    break;
                }
            }
        }
        // Reached after success, after a failed step and after a failed link check alike, so the
        // tester is told to stop on each path before anything is printed.
        tester.stop();
        tester.waitStopped(10s);
    }
    // The size check is needed because all_of is true for an empty list: without it, a target that
    // was never switched on would count as success.
    const bool good =
        results.size() == steps.size() &&
        std::all_of(results.begin(), results.end(), [](const StepResult& r) { return r.good; });
    // A failed step is itself in results, so the list starts after it: when erase fails in "enter
    // erase feed", results has two entries and only feed is named.
    if (results.size() < steps.size()) {
        std::string rest;
        for (size_t i = results.size(); i < steps.size(); ++i) {
            rest += " " + steps[i].name;
        }
        std::fprintf(stderr, "boot: not run:%s\n", rest.c_str());
    }

    const bool single = steps.size() == 1;
    if (a.json) {
        if (single) {
            // One step keeps the object it has always had.
            const StepResult r = results.empty() ? StepResult{} : results.front();
            // Splices the step's fields into the outer object: pop_back drops the closing brace
            // and substr(1) the opening one, so {"result":"PASS"} becomes "result":"PASS" between
            // command and messages.
            std::string obj = stepJson(steps.front(), r, false);
            obj.pop_back();
            std::printf("{\"command\":%s,%s,\"messages\":%s}\n",
                        jsonQuoted(steps.front().row == kFeedRow
                                       ? std::string("boot feed")
                                       : std::string(BootCommandTable[steps.front().row].state))
                            .c_str(),
                        obj.substr(1).c_str(), jsonList(sink.messages()).c_str());
        } else {
            std::string list;
            for (size_t i = 0; i < results.size(); ++i) {
                list += (i == 0 ? "" : ",") + stepJson(steps[i], results[i], true);
            }
            std::printf("{\"command\":\"boot\",\"result\":%s,\"steps\":[%s],\"messages\":%s}\n",
                        jsonQuoted(good ? "PASS" : "FAIL").c_str(), list.c_str(),
                        jsonList(sink.messages()).c_str());
        }
    } else {
        for (size_t i = 0; i < results.size(); ++i) {
            const StepResult& r = results[i];
            const std::string line = steps[i].row == kFeedRow ? feedLine(r.fed)
                                     : r.good                 ? r.value
                                                              : std::string("FAIL");
            // A single step prints its bare value, ready for a script to take; with several, the
            // step's name in front tells the lines apart.
            if (single) {
                std::printf("%s\n", line.c_str());
            } else {
                std::printf("%s: %s\n", steps[i].name.c_str(), line.c_str());
            }
        }
        // Keeps stdout from being empty when the link check failed and no step ran.
        if (results.empty()) {
            std::printf("FAIL\n");
        }
    }
    std::fflush(stdout);
    return good ? 0 : 1;
}

void setupBoot(CLI::App* boot, int* exitCode) {
    // The options write into this object while parsing and the callback reads it afterwards, both
    // after this function has returned; the shared pointer held by the callback keeps it alive.
    auto args = std::make_shared<BootArgs>();
    args->link.addTo(*boot);
    boot->add_option("STEP", args->steps,
                     "state (0xD3), version (0xD4), error (0xD1): read; enter (0xC1), erase "
                     "(0xC2), exit (0xC5): write; feed FILE: send an Intel HEX file line by "
                     "line, each confirmed with error state 0xE0")
        ->required();
    boot->add_option("--slave", args->slave, "Slave address, hexadecimal (stored one when unset)");
    boot->add_option("--timeout", args->timeout,
                     "Seconds to wait for an answer, and that a fed line may wait for 0xE0")
        ->capture_default_str();
    boot->add_flag("--json", args->json, "Print the result as one JSON object");
    boot->callback([args, exitCode] { *exitCode = runBoot(*args); });
}
RegisterCommand reg{
    "boot",
    "Drive the chip's own bootloader (bootloader tester): one or more steps in order "
    "over one open port",
    setupBoot};

} // namespace
} // namespace orvix::cli
