// The ISP operations reading what the bridge answers: information byte read and write, flash
// row reads, image verify (byte- and word-organised chips), code and information erase and the
// ring-oscillator calibration's result, each over the application's own port and SendCommand,
// with every reply taken from the input (one a line, see ReplyPeer). The first byte picks the
// chip model. Nothing may fault, hang or read past a reply, whatever the replies hold.
// (The device checksum is left out: it settles for half a second before each read.)
#include "ReplyPeer.h"

#include "core/flash/IspOperations.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stop_token>
#include <string_view>

namespace {

using namespace orvix;

struct Rig {
    NullSink sink;
    BridgeLink link{sink};
    fuzz::ReplyPeer peer;
    fuzz::PeerPort port{link, peer};
    FlashObserver observer;
    std::unique_ptr<FlashImage> image = [] {
        auto i = std::make_unique<FlashImage>();
        i->bytes.fill(0xFF);
        for (uint32_t a = 0; a < 0x40; ++a) {
            i->bytes[a] = static_cast<uint8_t>(a * 7);
        }
        i->lastAddress = 0x3F; // four rows
        return i;
    }();
    Rig() {
        link.setFramerPause([](int) {});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size == 0) {
        return 0;
    }
    const ChipModel& chip = ChipModelTable[data[0] % ChipModelTable.size()];
    std::stop_source stop;
    rig.peer.load(fuzz::repliesAfter(data, size), [&stop] { stop.request_stop(); });
    if (!rig.port.OpenBridgePort()) {
        std::abort();
    }
    IspContext ctx{rig.link, rig.port, rig.sink, rig.observer, *rig.image, chip, stop.get_token()};
    const InfoByte info = ReadInfoByte(ctx, 0xFFF0);
    if (!info.replied && info.value != 0xFF) {
        std::abort();
    }
    (void)WriteInfoByte(ctx, 0xFFF1, 0x5A);
    const FlashRow row = ReadFlashRow(ctx, 0x0100, 16);
    if (row.replied && row.bytes.size() != 16 && row.bytes.size() != 32) {
        std::abort();
    }
    (void)ReadFlashRow(ctx, 0x0200, 32);
    (void)VerifyImage(ctx);
    (void)VerifyWordImage(ctx);
    (void)EraseInfo(ctx);
    if (StartRingCal(ctx)) {
        (void)AwaitRingCalResult(ctx);
    }
    (void)EraseCode(ctx);
    rig.link.port().Close();
    return 0;
}
