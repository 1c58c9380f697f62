#pragma once
// Why a serial port could not be opened and what the user can do about it, in words both front
// ends show under "Port open error!": the group to join, the process that holds the port, the
// ports that exist now, how to keep ModemManager away. Also the USB latency-timer notice.
#include "core/link/PortList.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvix {

// Where the system is looked at. Tests point the roots at trees of their own.
struct PortEnvironment {
    std::filesystem::path procRoot = "/proc";
    std::filesystem::path sysRoot = "/sys";
    // The serial ports present now (libudev by default).
    std::function<std::vector<PortInfo>()> listPorts = listSerialPorts;
};

struct PortHolder {
    int pid = 0;
    std::string name; // the process's command name
};

// The environment the port object looks at; tests swap it for a fake one and back.
PortEnvironment portEnvironment();
void setPortEnvironment(PortEnvironment env);

// Processes that have the device at `path` open (through its /proc/PID/fd links), by pid.
std::vector<PortHolder> portHolders(const std::string& path, const std::filesystem::path& procRoot);

// The lines explaining an open of `path` that failed with errno value `err`, each ending in
// '\n'; empty when there is nothing to add to the system's own reason.
std::string diagnosePortOpen(const std::string& path, int err, const PortEnvironment& env = {});

// Whether this user may open `path` for reading and writing now; when not, `why` says what to
// do (join the owning group), in one line.
bool mayOpenPort(const std::string& path, std::string* why);

// The latency timer in ms of the USB serial adapter behind `path`, or -1 when the device has
// none (not a USB serial adapter, or no such attribute).
int usbLatencyTimerMs(const std::string& path, const std::filesystem::path& sysRoot);

// The notice for an adapter whose latency timer is above 1 ms, with the exact fix; empty when
// the timer is fine or absent.
std::string latencyTimerNotice(const std::string& path, const std::filesystem::path& sysRoot);

// The same notice for the port object, given once per adapter and program run (every reconnect
// repeating it would bury the message bar); empty after the first time.
std::string firstLatencyTimerNotice(const std::string& path);
// The last notice given by firstLatencyTimerNotice (for a front end that shows it elsewhere).
std::string lastLatencyTimerNotice();

} // namespace orvix
