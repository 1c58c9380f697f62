// orvix-cli boot state|version|error|enter|erase|exit and boot feed FILE.hex: the bootloader
// tester's requests and its HEX feeder. Progress goes to stderr; the value read, or the result,
// to stdout. The feed ends with exit code 0 only when every line was confirmed with 0xE0.
#include "cli/CliCommand.h"
#include "cli/FlashToolSupport.h"
#include "cli/LinkSession.h"
#include "core/flash/BootloaderTester.h"

namespace orvix::cli {
namespace {

using namespace std::chrono_literals;

struct BootArgs {
    LinkArgs link;
    std::string slave;
    std::string file;
    double timeout = 10;
    bool json = false;
};

using CliBootView = StderrView<BootloaderView>;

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
    case FeedResult::NotRunning:
        break;
    }
    return "FAIL";
}

// row < 0: the HEX feeder.
int runBoot(const BootArgs& a, int row) {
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
    const std::string slave =
        a.slave.empty() ? strFormat("%02X", core.settings.slaveAddress.load() & 0xFF) : a.slave;
    const auto limit = std::chrono::milliseconds(static_cast<int64_t>(a.timeout * 1000));

    InterruptAsStop interrupt([&tester] { tester.stop(); });
    tester.start();
    bool good = false;
    std::string name;
    std::string value;
    FeedOutcome fed;
    if (row >= 0) {
        const BootCommand& c = BootCommandTable[static_cast<size_t>(row)];
        name = c.state;
        const std::string reg = strFormat("%02X", c.reg);
        const bool read = std::string_view(c.action) == "READ";
        const bool queued = read ? tester.requestRead(slave, reg)
                                 : tester.requestWrite(slave, reg, strFormat("%02X", c.value));
        if (!queued) {
            std::fprintf(stderr, "%s: not available in this protocol mode\n", c.state);
        } else if (tester.waitIdleRequests(limit)) {
            value = read ? tester.value() : tester.resultText();
            good = read ? !value.empty() : value == kResultWriteOk;
        }
    } else {
        name = "boot feed";
        if (tester.startFeed(a.file, slave, limit)) {
            while (!tester.waitFeedDone(100ms)) {
            }
        }
        fed = tester.feedOutcome();
        good = fed.result == FeedResult::Done;
    }
    tester.stop();
    tester.waitStopped(10s);

    const std::string state = fed.errorState ? strFormat("%02x", *fed.errorState) : "";
    if (a.json) {
        std::printf(
            "{\"command\":%s,\"result\":%s,\"value\":%s,\"lines\":%u,\"badLine\":%u,"
            "\"errorState\":%s,\"messages\":%s}\n",
            jsonQuoted(name).c_str(),
            jsonQuoted(row >= 0 ? (good ? "PASS" : "FAIL") : feedResultName(fed.result)).c_str(),
            jsonQuoted(value).c_str(), fed.lines, fed.badLine, jsonQuoted(state).c_str(),
            jsonList(sink.messages()).c_str());
    } else if (row >= 0) {
        std::printf("%s\n", good ? value.c_str() : "FAIL");
    } else {
        std::printf("%u lines, error state %s: %s\n", fed.lines,
                    state.empty() ? "--" : state.c_str(), feedResultName(fed.result));
    }
    std::fflush(stdout);
    return good ? 0 : 1;
}

RegisterCommand reg{[](CLI::App& app, int* exitCode) {
    auto* boot = app.add_subcommand("boot", "Drive the chip's own bootloader (bootloader tester)");
    boot->require_subcommand(1);
    struct Sub {
        const char* name;
        int row;
        const char* help;
    };
    static constexpr Sub subs[] = {
        {"state", kBootRowState, "Read the bootloader state (0xD3)"},
        {"version", kBootRowVersion, "Read the bootloader version (0xD4)"},
        {"error", kBootRowError, "Read the error state (0xD1)"},
        {"enter", kBootRowEnter, "Enter the bootloader (0xC1)"},
        {"erase", kBootRowErase, "Erase the code flash (0xC2)"},
        {"exit", kBootRowExit, "Leave the bootloader (0xC5)"},
    };
    for (const Sub& s : subs) {
        auto args = std::make_shared<BootArgs>();
        auto* cmd = boot->add_subcommand(s.name, s.help);
        args->link.addTo(*cmd);
        cmd->add_option("--slave", args->slave,
                        "Slave address, hexadecimal (stored one when unset)");
        cmd->add_option("--timeout", args->timeout, "Seconds to wait for the answer")
            ->capture_default_str();
        cmd->add_flag("--json", args->json, "Print the result as one JSON object");
        const int row = s.row;
        cmd->callback([args, exitCode, row] { *exitCode = runBoot(*args, row); });
    }
    auto feed = std::make_shared<BootArgs>();
    auto* f = boot->add_subcommand("feed", "Feed a HEX file to the bootloader line by line");
    feed->link.addTo(*f);
    f->add_option("FILE", feed->file, "Intel HEX file")->required()->check(CLI::ExistingFile);
    f->add_option("--slave", feed->slave, "Slave address, hexadecimal (stored one when unset)");
    f->add_option("--timeout", feed->timeout, "Seconds a line may wait for the error state 0xE0")
        ->capture_default_str();
    f->add_flag("--json", feed->json, "Print the result as one JSON object");
    f->callback([feed, exitCode] { *exitCode = runBoot(*feed, -1); });
}};

} // namespace
} // namespace orvix::cli
