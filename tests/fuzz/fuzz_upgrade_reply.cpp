// The bridge upgrade reading the bridge's answers: "$self_upgrade#OK", then each 'U' line or 'R'
// frame with its "#" confirmation, whose reply carries the status byte at its fixed place, and
// the "E" at the end, over the application's port and SendCommand with every reply taken from
// the input (one a line, see ReplyPeer). A status other than 0x92 ends the upgrade with its
// message; nothing may fault or hang. (Each run first waits the upgrade's fixed half second
// between loading the image and switching the target off.)
#include "ReplyPeer.h"

#include "core/base/WorkerTable.h"
#include "core/flash/BridgeUpgrade.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stop_token>
#include <string_view>

namespace {

using namespace orvix;

struct Rig {
    NullSink sink;
    BridgeLink link{sink};
    fuzz::ReplyPeer peer;
    fuzz::PeerPort port{link, peer};
    BridgeUpgradeView view;
    WorkerTable workers;
    BridgeUpgrade upgrade{link, port, sink, view, workers};
    Rig() {
        link.setFramerPause([](int) {});
        peer.setUpgradeAfter(kCmdSelfUpgrade);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    std::stop_source stop;
    rig.peer.load(fuzz::repliesAfter(data, size, 0, 256), [&stop] { stop.request_stop(); });
    const bool good = rig.upgrade.run(stop.get_token(), UpgradeSource::Internal, {});
    // Success needs every frame confirmed with 0x92: never with the replies run out early.
    if (good && stop.stop_requested()) {
        std::abort();
    }
    if (rig.link.port().isOpen()) {
        std::abort(); // the upgrade closes the port it opened
    }
    return 0;
}
