/*
 * Explains in plain text why a serial port could not be opened, from the errno value and from what
 * stat, the user and group databases, /proc and sysfs show. The errno picks permission, busy or
 * missing-device advice, and for a device that exists a ModemManager hint may be added. Separate
 * entry points check access beforehand and report a slow USB latency timer. The environment and
 * the notices already given are shared by the whole process behind one mutex; the diagnosis itself
 * works on the environment passed to it.
 */
#include "core/link/PortDiagnosis.h"
#include "core/util/Format.h"
#include "core/util/InputFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace orvix {

namespace fs = std::filesystem;

namespace {

// A device added this recently is one ModemManager may still be probing.
constexpr std::time_t kJustAddedSeconds = 120;
// /proc and sysfs attributes are one short line; anything longer is not what we look for.
constexpr std::uintmax_t kAttributeBound = 4096;

// An unreadable or overlong file gives the same empty string as an empty attribute. The newline
// the kernel ends attributes with is stripped, so callers can compare and parse the text directly.
std::string readAttribute(const fs::path& path) {
    std::string text;
    if (!readWholeFile(path, kAttributeBound, text)) {
        return {};
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

std::string userName(uid_t uid) {
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    // getpwuid_r returns 0 with a null result for an unknown uid, hence both tests. The name
    // points into buf and is copied into the returned string before buf goes; an unknown user is
    // shown by number.
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

struct GroupFacts {
    std::string name;
    std::vector<std::string> members;
};

// The member list comes from the group database entry, which usually leaves out users who have the
// group as their primary one. Without an entry the name is the number and the list is empty.
GroupFacts groupFacts(gid_t gid) {
    group gr{};
    group* found = nullptr;
    std::vector<char> buf(65536);
    GroupFacts facts;
    if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
        facts.name = found->gr_name;
        for (char** m = found->gr_mem; m != nullptr && *m != nullptr; ++m) {
            facts.members.emplace_back(*m);
        }
    } else {
        facts.name = std::to_string(gid);
    }
    return facts;
}

bool inProcessGroups(gid_t gid) {
    // Checked separately because getgroups need not include the effective group id.
    if (::getegid() == gid) {
        return true;
    }
    // A size of 0 asks for the count alone; the second call then fills a vector of that size.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(n, 0)));
    const int got = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), gid) !=
           groups.begin() + std::max(got, 0);
}

std::string octalMode(mode_t mode) {
    // The mask removes the file type bits: a character device with st_mode 020660 is shown as
    // 0660.
    return strFormat("%04o", static_cast<unsigned>(mode & 07777));
}

// The lines for a port this user may not open: which group owns it, and how to join it.
std::string permissionAdvice(const std::string& path) {
    // The cases run from the file outwards: the mode bits, then this process's groups, then the
    // group database. Each later message relies on the earlier causes having been ruled out. If
    // the file cannot be examined, there is no advice.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    const std::string user = userName(::geteuid());
    const GroupFacts group = groupFacts(st.st_gid);
    const std::string owner = userName(st.st_uid);
    const std::string facts = path + " belongs to user " + owner + " and group " + group.name +
                              " with mode " + octalMode(st.st_mode) + ".\n";
    // The group needs both bits. Mode 0640 masks to 0040, not 0060, so joining the group would not
    // help and the udev rule is suggested instead.
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        return facts + "Only its owner may open it: a udev rule that gives the group access " +
               "(GROUP=\"dialout\", MODE=\"0660\") fixes it for good.\n";
    }
    // The group is already in force for this process, so it is not the obstacle and just the facts
    // are given.
    if (inProcessGroups(st.st_gid)) {
        return facts;
    }
    // A process keeps the groups it got at login. A user listed in the database but without the
    // group here was therefore added after the session began.
    if (std::find(group.members.begin(), group.members.end(), user) != group.members.end()) {
        return facts + "User " + user + " is in group " + group.name +
               " already, but this session started before: log out and in again.\n";
    }
    return facts + "User " + user + " is not in group " + group.name +
           ". Add yourself with:\n    sudo usermod -aG " + group.name + " " + user +
           "\nthen log out and in again.\n";
}

// Gives text such as "pid 12 (foo), pid 40 (bar, this program)", so that a port held by this very
// process is recognisable.
std::string holderList(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& h : holders) {
        text += (text.empty() ? "" : ", ") + std::string("pid ") + std::to_string(h.pid) + " (" +
                h.name + (h.pid == ::getpid() ? ", this program" : "") + ")";
    }
    return text;
}

std::string busyAdvice(const std::string& path, const std::vector<PortHolder>& holders) {
    // The fd directories of other users' processes are normally unreadable, so an empty list with
    // EBUSY means a hidden holder, not a free port.
    if (holders.empty()) {
        return path + " is in use by another program that this user cannot see; " +
               "`sudo fuser -v " + path + "` names it.\n";
    }
    return path + " is in use by " + holderList(holders) +
           ". Close that program or end it, then connect again.\n";
}

std::string missingAdvice(const std::string& path, const PortEnvironment& env) {
    std::string text =
        path + " does not exist (unplugged, or another name since it was plugged " + "in again).\n";
    // Calling an empty std::function throws, so an environment without a lister counts as one
    // without ports.
    const std::vector<PortInfo> ports = env.listPorts ? env.listPorts() : std::vector<PortInfo>{};
    if (ports.empty()) {
        return text + "No serial port is present now.\n";
    }
    text += "Serial ports present now:\n";
    for (const PortInfo& p : ports) {
        text += "    " + portLabel(p) + "\n";
    }
    return text;
}

// Resolves links, so a /dev/serial/by-id name and the /dev/ttyUSB0 it points to both give
// "ttyUSB0", the name sysfs uses. weakly_canonical also accepts a path that no longer exists; on
// an error the last part of the given path is used.
std::string ttyName(const std::string& path) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    return (ec ? fs::path(path) : real).filename().string();
}

// A tty on USB: its sysfs device sits below a USB host controller.
bool onUsb(const std::string& path, const fs::path& sysRoot) {
    std::error_code ec;
    // The "device" entry is a link into the device tree, where a USB adapter's path has a part
    // such as "usb1". If it cannot be resolved, as for a tty without a device, the answer is no.
    const fs::path device = fs::canonical(sysRoot / "class" / "tty" / ttyName(path) / "device", ec);
    return !ec && device.string().find("/usb") != std::string::npos;
}

// Numeric names in /proc are processes. The kernel cuts comm to 15 characters, which
// "ModemManager" with its 12 fits whole. An unreadable root gives false.
bool modemManagerRunning(const fs::path& procRoot) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(procRoot, ec)) {
        const std::string pid = e.path().filename().string();
        if (!pid.empty() &&
            std::all_of(pid.begin(), pid.end(),
                        [](unsigned char c) { return std::isdigit(c) != 0; }) &&
            readAttribute(e.path() / "comm") == "ModemManager") {
            return true;
        }
    }
    return false;
}

bool justAdded(const std::string& path) {
    struct stat st {};
    // The ctime of a device node is set when the node is created and again when its owner or mode
    // changes. An age of 119 s still counts as new, 120 s does not.
    return ::stat(path.c_str(), &st) == 0 && std::time(nullptr) - st.st_ctime < kJustAddedSeconds;
}

// The rule text carries the adapter's own USB ids when the port is found in the list, compared by
// resolved tty name so that a by-id link matches too. Otherwise the VVVV and PPPP placeholders
// stay for the user to fill in.
std::string modemManagerAdvice(const std::string& path, const PortEnvironment& env) {
    std::string ids = "ATTRS{idVendor}==\"VVVV\", ATTRS{idProduct}==\"PPPP\"";
    if (env.listPorts) {
        for (const PortInfo& p : env.listPorts()) {
            if (ttyName(p.path) == ttyName(path) && !p.vendorId.empty()) {
                ids = "ATTRS{idVendor}==\"" + p.vendorId + "\", ATTRS{idProduct}==\"" +
                      p.productId + "\"";
            }
        }
    }
    return "ModemManager probes every new USB serial device for a modem and holds it meanwhile. "
           "Keep it away from the bridge with a udev rule, e.g. in "
           "/etc/udev/rules.d/61-orvix-modemmanager.rules:\n    SUBSYSTEM==\"tty\", " +
           ids +
           ", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\nthen run `sudo udevadm control --reload` and plug "
           "the bridge in again.\n";
}

// The mutex guards the other three members. The set holds whole notice texts, so the key is the
// tty name together with the timer value: ttyUSB0 at 16 ms is reported once, and again if it later
// shows 8 ms.
struct SharedState {
    std::mutex mutex;
    PortEnvironment env;
    std::set<std::string> noticed;
    std::string lastNotice;
};

// A function-local static is built on first use, thread-safely, so it is ready even for calls made
// during static initialisation.
SharedState& shared() {
    static SharedState state;
    return state;
}

} // namespace

PortEnvironment portEnvironment() {
    std::lock_guard lock(shared().mutex);
    // Returns a copy, so the caller can walk /proc or list ports without holding the lock.
    return shared().env;
}

void setPortEnvironment(PortEnvironment env) {
    std::lock_guard lock(shared().mutex);
    shared().env = std::move(env);
}

std::vector<PortHolder> portHolders(const std::string& path, const fs::path& procRoot) {
    std::vector<PortHolder> holders;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        return holders;
    }
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator(procRoot, ec)) {
        const std::string name = proc.path().filename().string();
        int pid = 0;
        const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be a number that fits an int: "123" passes, while "self" and "12a"
        // are skipped.
        if (parsed != std::errc() || end != name.data() + name.size()) {
            continue;
        }
        // A process whose fd directory cannot be read yields no entries and is silently left out;
        // busyAdvice words its message for that case.
        std::error_code fdEc;
        for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fdEc)) {
            struct stat st {};
            // stat follows the fd link to the open file itself, whatever name it was opened by.
            if (::stat(fd.path().c_str(), &st) != 0) {
                continue;
            }
            // Two device nodes can stand for one device, so character devices are compared by
            // device number. Other files are compared by file system and inode.
            const bool same = S_ISCHR(target.st_mode)
                                  ? S_ISCHR(st.st_mode) && st.st_rdev == target.st_rdev
                                  : st.st_dev == target.st_dev && st.st_ino == target.st_ino;
            if (same) {
                holders.push_back({pid, readAttribute(proc.path() / "comm")});
                // One match is enough; a process with the port open twice is listed once.
                break;
            }
        }
    }
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

// The text may come back empty, as for an errno without a case here when no ModemManager hint
// applies.
std::string diagnosePortOpen(const std::string& path, int err, const PortEnvironment& env) {
    std::string text;
    // Filled in the EBUSY case alone, so the test for ModemManager as holder below can succeed
    // just there.
    std::vector<PortHolder> holders;
    switch (err) {
    case EACCES:
    case EPERM:
        text = permissionAdvice(path);
        break;
    case EBUSY:
        holders = portHolders(path, env.procRoot);
        text = busyAdvice(path, holders);
        break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        // Returns at once: the remaining checks examine a device that is not there.
        return missingAdvice(path, env);
    default:
        break;
    }
    const bool heldByModemManager =
        std::any_of(holders.begin(), holders.end(),
                    [](const PortHolder& h) { return h.name == "ModemManager"; });
    // Beyond a proven holder, a freshly plugged USB tty with ModemManager running is enough for
    // the hint, whatever the errno. The walk through /proc comes last and is skipped when a
    // cheaper test fails.
    if (heldByModemManager ||
        (onUsb(path, env.sysRoot) && justAdded(path) && modemManagerRunning(env.procRoot))) {
        text += modemManagerAdvice(path, env);
    }
    return text;
}

bool mayOpenPort(const std::string& path, std::string* why) {
    if (::access(path.c_str(), R_OK | W_OK) == 0) {
        return true;
    }
    if (why != nullptr) {
        // Saved first, because the calls below can overwrite errno.
        const int err = errno;
        struct stat st {};
        // EACCES can also come from a directory on the way, but then stat fails as well and the
        // system's text is used. With mode 0600 the group bits are all clear, so the owner is
        // named instead of a group to join.
        if (err == EACCES && ::stat(path.c_str(), &st) == 0) {
            const std::string group = groupFacts(st.st_gid).name;
            *why = (st.st_mode & S_IRWXG) == 0
                       ? "only its owner " + userName(st.st_uid) + " may"
                       : "join group " + group + ": sudo usermod -aG " + group + " " +
                             userName(::geteuid()) + ", then log in again";
        } else {
            *why = std::strerror(err);
        }
    }
    return false;
}

int usbLatencyTimerMs(const std::string& path, const fs::path& sysRoot) {
    const std::string text =
        readAttribute(sysRoot / "bus" / "usb-serial" / "devices" / ttyName(path) / "latency_timer");
    int ms = -1;
    const auto [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // The whole text must be a number: "16" gives 16, "16x" gives -1. A missing attribute reads as
    // empty text and also gives -1.
    return parsed == std::errc() && end == text.data() + text.size() && !text.empty() ? ms : -1;
}

std::string latencyTimerNotice(const std::string& path, const fs::path& sysRoot) {
    const int ms = usbLatencyTimerMs(path, sysRoot);
    // Covers the absent timer (-1) as well as values that need no change.
    if (ms <= 1) {
        return {};
    }
    const std::string name = ttyName(path);
    return name + ": the USB serial adapter holds received bytes up to " + std::to_string(ms) +
           " ms (latency timer), which slows every exchange with the bridge. Set it to 1 ms for "
           "good with the udev rule /usr/lib/udev/rules.d/60-orvix-serial.rules (shipped as "
           "packaging/udev/60-orvix-serial.rules), or until the next plug-in with: echo 1 | sudo "
           "tee /sys/bus/usb-serial/devices/" +
           name + "/latency_timer";
}

std::string firstLatencyTimerNotice(const std::string& path) {
    SharedState& state = shared();
    std::lock_guard lock(state.mutex);
    // Reads state.env directly: portEnvironment() would lock the same non-recursive mutex again.
    std::string notice = latencyTimerNotice(path, state.env.sysRoot);
    // insert reports whether the text was new. A repeat returns empty but leaves lastNotice as it
    // was.
    if (notice.empty() || !state.noticed.insert(notice).second) {
        return {};
    }
    state.lastNotice = notice;
    return notice;
}

std::string lastLatencyTimerNotice() {
    // Empty until a first notice has been given; reading it does not use it up.
    std::lock_guard lock(shared().mutex);
    return shared().lastNotice;
}

} // namespace orvix
