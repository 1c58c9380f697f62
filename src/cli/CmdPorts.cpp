// orvix-cli ports: the serial ports libudev finds, and the virtual bridge.
#include "cli/CliCommand.h"
#include "core/link/PortList.h"

#include <cstdio>

namespace orvix::cli {
namespace {

void setupPorts(CLI::App* cmd, int* exitCode) {
    cmd->callback([exitCode] {
        for (const auto& p : listSerialPorts()) {
            std::printf("%s\n", portLabel(p).c_str());
            if (!p.byIdPath.empty()) {
                std::printf("    %s\n", p.byIdPath.c_str());
            }
        }
        std::printf("Virtual bridge (--sim)\n");
        *exitCode = 0;
    });
}
RegisterCommand reg{"ports", "List serial ports (libudev) and the virtual bridge", setupPorts};

} // namespace
} // namespace orvix::cli
