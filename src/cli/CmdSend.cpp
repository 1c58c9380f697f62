// orvix-cli send: open the port at the bridge type's rate, send the commands given, print each
// reply. Like the command console it sends exactly those commands: no supply or chip selection
// before them, no power-off after them, so several invocations can build on each other.
#include "cli/CliCommand.h"
#include "cli/LinkSession.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace orvix::cli {
namespace {

struct SendArgs {
    LinkArgs link;
    std::vector<std::string> commands;
    int timeoutMs = 2000;
};

// "-" stands for standard input, one command a line (blank lines skipped).
std::vector<std::string> expandCommands(const std::vector<std::string>& given) {
    std::vector<std::string> out;
    for (const std::string& c : given) {
        if (c != "-") {
            out.push_back(c);
            continue;
        }
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty()) {
                out.push_back(line);
            }
        }
    }
    return out;
}

int runSend(const SendArgs& a) {
    const std::vector<std::string> commands = expandCommands(a.commands);
    if (commands.empty()) {
        return usageError("no command to send (standard input held none)");
    }
    LinkSession session;
    if (!session.open(a.link)) {
        return kExitFailed;
    }
    AppCore& core = session.core();
    if (!core.connection.OpenBridgePort()) {
        const auto boxes = session.sink().messages();
        // An open that failed has said why under its own "Port open error!" box already.
        const bool why = !boxes.empty() && boxes.back().rfind(kPortOpenError, 0) != 0;
        std::fprintf(stderr, "%s %s%s%s\n", kPortOpenError, core.controls.portName().c_str(),
                     why ? ": " : "", why ? boxes.back().c_str() : "");
        return kExitFailed;
    }
    int result = kExitOk;
    for (const std::string& command : commands) {
        if (!isBridgeMode(core.link.protocolMode())) {
            core.link.TxArmed = true;
        }
        const bool ok = core.link.SendCommand(command, 0, 1, a.timeoutMs) == 1;
        const std::string reply = core.link.replyText();
        if (!ok || reply.empty() || !core.link.portUsable()) {
            // An empty line keeps the n-th output line the reply to the n-th command.
            std::printf("\n");
            std::fprintf(stderr, "no reply to %s\n", command.c_str());
            result = kExitFailed;
        } else {
            std::printf("%s\n", reply.c_str());
        }
        std::fflush(stdout);
    }
    // Closed here, so that leaving does not power the target off.
    core.link.port().Close();
    return result;
}

void setupSend(CLI::App* cmd, int* exitCode) {
    auto args = std::make_shared<SendArgs>();
    args->link.addTo(*cmd);
    cmd->add_option("--timeout", args->timeoutMs, "Reply time-out in ms")->capture_default_str();
    cmd->add_option("COMMAND", args->commands,
                    "Command texts, e.g. '$SD,0095#OK'; '-' reads one per line from stdin")
        ->required();
    cmd->callback([args, exitCode] { *exitCode = runSend(*args); });
}
RegisterCommand reg{"send", "Send bridge commands as they are and print each reply on its own line",
                    setupSend};

} // namespace
} // namespace orvix::cli
