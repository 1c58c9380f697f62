// orvix-cli send: open the port as a connect does, send one command, print the reply.
#include "cli/CliCommand.h"
#include "cli/LinkSession.h"

#include <cstdio>

namespace orvix::cli {
namespace {

struct SendArgs {
    LinkArgs link;
    std::string command;
    int timeoutMs = 2000;
};

int runSend(const SendArgs& a) {
    LinkSession session;
    std::string error;
    if (!session.open(a.link, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    AppCore& core = session.core();
    if (!core.connection.OpenBridgePort()) {
        std::fprintf(stderr, "%s\n", kPortOpenError);
        return 1;
    }
    if (!isBridgeMode(core.link.protocolMode())) {
        core.link.TxArmed = true;
    }
    const bool ok = core.link.SendCommand(a.command, 0, 1, a.timeoutMs) == 1;
    const std::string reply = core.link.replyText();
    if (!ok || reply.empty() || !core.link.portUsable()) {
        std::fprintf(stderr, "no reply to %s\n", a.command.c_str());
        return 1;
    }
    std::printf("%s\n", reply.c_str());
    return 0;
}

RegisterCommand reg{[](CLI::App& app, int* exitCode) {
    auto args = std::make_shared<SendArgs>();
    auto* cmd = app.add_subcommand("send", "Send one bridge command and print its reply");
    args->link.addTo(*cmd);
    cmd->add_option("--timeout", args->timeoutMs, "Reply time-out in ms")->capture_default_str();
    cmd->add_option("COMMAND", args->command, "Command text, e.g. '$SD,0095#OK'")->required();
    cmd->callback([args, exitCode] { *exitCode = runSend(*args); });
}};

} // namespace
} // namespace orvix::cli
