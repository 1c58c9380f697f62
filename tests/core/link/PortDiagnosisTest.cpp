// Why a port does not open and what to do: the texts under "Port open error!", and the USB
// latency-timer notice, against fake /proc and sysfs trees and real pseudo-terminals.
#include "core/link/PortDiagnosis.h"
#include "core/link/CBridgePort.h"
#include "sim/VirtualBridge.h"
#include "support/RecordingSink.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace orvix {
namespace {

namespace fs = std::filesystem;

// The parent folders are made first because an ofstream does not create them and would fail
// without a word. The temporary stream is closed at the end of its statement, so the text is in
// the file when the caller goes on. Empty text still leaves an empty file.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A fake system: /proc and /sys below a temporary folder, and a fresh node standing for the
// tty (a regular file: just created, so it counts as a device that was just plugged in).
struct FakeSystem {
    // Has to stay the first member: members are initialised in declaration order, and the three
    // paths below are built from it.
    test::TempHome home;
    fs::path proc = home.path() / "proc";
    fs::path sys = home.path() / "sys";
    fs::path node = home.path() / "dev" / "ttyUSB0";

    // Pid 1 has an empty fd folder, so each tree holds a process that has nothing open and must
    // not be named as a holder.
    FakeSystem() {
        writeText(node, "");
        fs::create_directories(proc / "1" / "fd");
        writeText(proc / "1" / "comm", "init\n");
    }
    // The lambda keeps its own copy of the list, so the environment may outlive the argument. The
    // folders belong to this object, which must still exist when the environment is used.
    PortEnvironment env(std::vector<PortInfo> ports = {}) const {
        return {proc, sys, [ports] { return ports; }};
    }
    // Adds one process in the /proc layout: its name in comm with a newline, and one link in fd
    // for each open file. Call it once per pid when holdsNode is true, since create_symlink throws
    // if the link is already there.
    void process(int pid, const std::string& name, bool holdsNode) {
        const fs::path dir = proc / std::to_string(pid);
        writeText(dir / "comm", name + "\n");
        fs::create_directories(dir / "fd");
        if (holdsNode) {
            fs::create_symlink(node, dir / "fd" / "3");
        }
    }
    // The tty's sysfs device: below a USB host controller, or a platform UART.
    void ttyDevice(bool usb) {
        // The class entry made below is the same for both kinds. The difference is where its
        // device link leads: through usb1 for an adapter, to platform/serial8250 for a built-in
        // UART.
        const fs::path device =
            sys / "devices" /
            (usb ? "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0" : "platform/serial8250");
        fs::create_directories(device);
        fs::create_directories(sys / "class" / "tty" / "ttyUSB0");
        fs::create_symlink(device, sys / "class" / "tty" / "ttyUSB0" / "device");
    }
};

// The error number is passed in and the port list comes from the environment, so no real device
// takes part. ENOENT and ENODEV must give the same first sentence; the second row also covers an
// empty list.
TEST(PortDiagnosis, MissingDeviceListsThePortsPresentNow) {
    FakeSystem fake;
    const std::vector<PortInfo> two = {
        {"/dev/ttyACM0", "", "Vorlan KV2 (0042)", "cdc_acm", "", "", ""},
        {"/dev/ttyUSB1", "", "FTDI FT232R", "ftdi_sio", "", "", ""}};
    struct Case {
        int err;
        std::vector<PortInfo> ports;
        std::string expected;
    } cases[] = {
        {ENOENT, two,
         "/dev/ttyUSB0 does not exist (unplugged, or another name since it was plugged in "
         "again).\nSerial ports present now:\n    /dev/ttyACM0 [Vorlan KV2 (0042)]\n    "
         "/dev/ttyUSB1 [FTDI FT232R]\n"},
        {ENODEV,
         {},
         "/dev/ttyUSB0 does not exist (unplugged, or another name since it was plugged in "
         "again).\nNo serial port is present now.\n"},
    };
    for (const Case& c : cases) {
        // Compares the whole text, so the indent, the brackets around the description and the last
        // newline count too.
        EXPECT_EQ(diagnosePortOpen("/dev/ttyUSB0", c.err, fake.env(c.ports)), c.expected);
    }
}

// picocom holds the port in each row, so there is a holder to name even when ModemManager is not
// one. The hint is due when ModemManager holds the port, on USB or not, and also when it merely
// runs while a new USB device is busy. The last two rows differ in the USB flag alone.
TEST(PortDiagnosis, BusyPortNamesItsHoldersAndModemManagerGetsTheUdevHint) {
    const std::string hint = "ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
    struct Case {
        const char* what;
        bool mmHolds;   // ModemManager has the port open
        bool mmRunning; // ModemManager runs without holding it
        bool usb;       // the tty is a USB device
        std::string holders;
        bool wantHint;
    } cases[] = {
        {"terminal program holds it", false, false, true, "pid 4242 (picocom)", false},
        {"ModemManager holds it", true, false, false, "pid 4242 (picocom), pid 4300 (ModemManager)",
         true},
        {"ModemManager runs, new USB device", false, true, true, "pid 4242 (picocom)", true},
        {"ModemManager runs, not on USB", false, true, false, "pid 4242 (picocom)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each row: processes of the row before would otherwise remain, and
        // creating the same links again would throw.
        FakeSystem fake;
        fake.process(4242, "picocom", true);
        // Either flag starts the process, but only mmHolds gives it a link to the node. With
        // mmRunning alone it must not appear among the holders.
        if (c.mmHolds || c.mmRunning) {
            fake.process(4300, "ModemManager", c.mmHolds);
        }
        fake.ttyDevice(c.usb);
        // Listed under the node's own path, so the ids 0403 and 6001 belong to the port being
        // diagnosed. The udev rule checked below has to repeat them.
        const std::vector<PortInfo> ports = {
            {fake.node.string(), "", "FTDI FT232R", "ftdi_sio", "0403", "6001", "A5XK3RJT"}};
        const std::string text = diagnosePortOpen(fake.node.string(), EBUSY, fake.env(ports));
        // The full stop after the holders closes the list. In the third row this proves that
        // ModemManager, which runs without the port, is not named.
        EXPECT_NE(text.find(fake.node.string() + " is in use by " + c.holders + ". "),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find(hint) != std::string::npos, c.wantHint) << text;
        if (c.wantHint) {
            // The rule names the adapter by its USB ids, ready to paste.
            EXPECT_NE(text.find("SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", "
                                "ATTRS{idProduct}==\"6001\", " +
                                hint),
                      std::string::npos)
                << text;
        }
    }
}

// A value of 16 is reported and 1 is not. Unreadable text and a missing attribute both read as -1,
// which gives no notice either.
TEST(PortDiagnosis, LatencyTimerAboveOneMillisecondGetsTheExactFix) {
    FakeSystem fake;
    const fs::path attr = fake.sys / "bus/usb-serial/devices/ttyUSB0/latency_timer";
    struct Case {
        const char* content; // nullptr: no such attribute (not an FTDI-like adapter)
        int ms;
        bool notice;
    } cases[] = {
        {"16\n", 16, true}, {"1\n", 1, false}, {"junk\n", -1, false}, {nullptr, -1, false}};
    for (const Case& c : cases) {
        // Clears the value of the row before; without it the nullptr row would still find "junk".
        // On the first pass there is nothing to remove, which fs::remove reports as false and not
        // as an error.
        fs::remove(attr);
        if (c.content) {
            writeText(attr, c.content);
        }
        EXPECT_EQ(usbLatencyTimerMs("/dev/ttyUSB0", fake.sys), c.ms);
        const std::string notice = latencyTimerNotice("/dev/ttyUSB0", fake.sys);
        EXPECT_EQ(!notice.empty(), c.notice) << notice;
        if (c.notice) {
            EXPECT_NE(notice.find("16 ms"), std::string::npos);
            EXPECT_NE(notice.find("/usr/lib/udev/rules.d/60-orvix-serial.rules"),
                      std::string::npos);
            // The command names the real /sys although the value was read below the fake root,
            // because the user is meant to paste it.
            EXPECT_NE(
                notice.find("echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer"),
                std::string::npos);
        }
    }
}

// The timer file is named after the last part of slavePath(), while the port is opened by
// ttyPath(). The notice must carry the slave's name, whichever path was used to open it.
TEST(PortDiagnosis, OpeningAnAdapterWithASlowTimerSaysSoOnce) {
    sim::Options o;
    o.wireDelay = false;
    sim::VirtualBridge bridge(o);
    std::string error;
    ASSERT_TRUE(bridge.start(&error)) << error;
    FakeSystem fake;
    const std::string name = fs::path(bridge.slavePath()).filename().string();
    writeText(fake.sys / "bus/usb-serial/devices" / name / "latency_timer", "16\n");

    test::RecordingSink sink;
    ReplyState st;
    // The environment is shared by the whole process. It is saved here and put back below, so that
    // later tests do not look into a temporary tree that is gone.
    const PortEnvironment real = portEnvironment();
    setPortEnvironment(fake.env());
    {
        // The inner block destroys the port while the fake environment is still set, and before
        // the sink is read.
        CBridgePort port(st, sink);
        // The second pass opens the same adapter again and must add no notice, hence the single
        // entry expected in the bar.
        for (int i = 0; i < 2; ++i) {
            // EXPECT and not ASSERT: a fatal failure would return from the test and skip the
            // restore below.
            EXPECT_TRUE(port.Open(bridge.ttyPath(), 250000));
            port.Close();
        }
    }
    setPortEnvironment(real);
    const auto bar = sink.barSeen();
    // Fatal, because the next checks index the first entry.
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0], latencyTimerNotice(bridge.slavePath(), fake.sys));
    EXPECT_EQ(lastLatencyTimerNotice(), bar[0]);
    EXPECT_TRUE(sink.boxesSeen().empty());
}

} // namespace
} // namespace orvix
