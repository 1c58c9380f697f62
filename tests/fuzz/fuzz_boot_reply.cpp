// The bootloader tester reading the bridge's answers: register reads (the value from its fixed
// place in the reply), writes, a SEND DATA line byte by byte, and the HEX feeder that waits for
// the error-state register to read 0xE0 after each line, all over the application's port and
// SendCommand with every reply taken from the input (one a line, see ReplyPeer). Nothing may
// fault or hang, and a value read is two lower-case hexadecimal digits.
#include "FuzzFile.h"
#include "ReplyPeer.h"

#include "core/base/WorkerTable.h"
#include "core/flash/BootloaderTester.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace orvix;
using namespace std::chrono_literals;

struct Rig {
    NullSink sink;
    BridgeLink link{sink};
    fuzz::ReplyPeer peer;
    fuzz::PeerPort port{link, peer};
    BootloaderView view;
    WorkerTable workers;
    std::unique_ptr<BootloaderTester> tester = std::make_unique<BootloaderTester>(
        link, port, sink, view, workers, [] { return ProtocolMode::Bit10; });
    const std::string hex =
        fuzz::writeScratch("feed.hex", ":0400000001020304F2\n:0400040005060708DE\n"
                                       ":00000001FF\n")
            .string();
    Rig() {
        link.setFramerPause([](int) {});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    BootloaderTester& t = *rig.tester;
    rig.peer.load(fuzz::repliesAfter(data, size, 0), [&t] { t.stop(); });
    if (!t.start()) {
        std::abort();
    }
    if (t.running() && t.requestRead("C8", "D3")) {
        t.waitIdleRequests(5s);
    }
    const std::string value = t.value();
    if (!value.empty() &&
        (value.size() != 2 || value.find_first_not_of("0123456789abcdef") != std::string::npos)) {
        std::abort();
    }
    if (t.running() && t.requestWrite("C8", "C1", "81")) {
        t.waitIdleRequests(5s);
    }
    if (t.running() && t.requestSendData("C8", "C3", kBootSampleLine)) {
        t.waitIdleRequests(5s);
    }
    if (t.running() && t.startFeed(rig.hex, "C8", 50ms)) {
        t.waitFeedDone(10s);
    }
    t.stop();
    if (!t.waitStopped(10s)) {
        std::abort(); // a stop ends the tester within its waits
    }
    return 0;
}
