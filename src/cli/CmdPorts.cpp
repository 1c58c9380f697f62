// orvix-cli ports: the serial ports libudev finds, and the virtual bridge. Each port's first
// line is the label the window's port list shows; the indented lines below it give the
// /dev/serial/by-id name, the driver and USB ids, and whether this user may open the port.
#include "cli/CliCommand.h"
#include "core/link/PortDiagnosis.h"
#include "core/link/PortList.h"

#include <cstdio>

namespace orvix::cli {
namespace {

std::string details(const PortInfo& p) {
    std::string text = "driver " + (p.driver.empty() ? std::string("unknown") : p.driver);
    if (!p.vendorId.empty()) {
        text += ", USB " + p.vendorId + ":" + p.productId;
    }
    if (!p.serial.empty()) {
        text += ", serial " + p.serial;
    }
    std::string why;
    text += mayOpenPort(p.path, &why) ? ", may open: yes" : ", may open: no (" + why + ")";
    return text;
}

void setupPorts(CLI::App* cmd, int* exitCode) {
    cmd->callback([exitCode] {
        for (const auto& p : listSerialPorts()) {
            std::printf("%s\n", portLabel(p).c_str());
            if (!p.byIdPath.empty()) {
                std::printf("    %s\n", p.byIdPath.c_str());
            }
            std::printf("    %s\n", details(p).c_str());
        }
        std::printf("Virtual bridge (--sim)\n");
        *exitCode = 0;
    });
}
RegisterCommand reg{"ports", "List serial ports (libudev) and the virtual bridge", setupPorts};

} // namespace
} // namespace orvix::cli
