// The register map reading registers: batches of four addresses per "$ZQ50" read over the
// application's port and SendCommand, each batch's reply taken from the input (one a line, see
// ReplyPeer), every slot's two digits read from its fixed place. The first byte says how many
// registers are flagged. Each flagged row ends with two hexadecimal digits and its decimal value,
// or "-" for a slot the reply did not fill; nothing may fault or read past a reply.
#include "FuzzFile.h"
#include "ReplyPeer.h"

#include "core/app/AppCore.h"
#include "core/tools/RegisterMap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>
#include <stop_token>
#include <string_view>
#include <vector>

namespace {

using namespace orvix;

struct Rig {
    NullSink sink;
    std::unique_ptr<AppCore> core =
        std::make_unique<AppCore>(sink, fuzz::scratchDir() / "Orvix.ini");
    fuzz::ReplyPeer peer;
    Rig() {
        core->link.setFramerPause([](int) {});
        // Polling is off, so the read does not wait for a poll worker to go idle.
        core->controls.readEnabled = false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size == 0) {
        return 0;
    }
    AppCore& core = *rig.core;
    std::stop_source stop;
    rig.peer.load(fuzz::repliesAfter(data, size), [&stop] { stop.request_stop(); });
    if (!core.link.port().Open(rig.peer.path(), fuzz::ReplyPeer::kBaud)) {
        std::abort();
    }
    {
        // As after an earlier exchange: the first read does not wait for a reply still owed.
        ReplyState& state = core.link.replyState();
        std::lock_guard lock(state.mutex);
        state.setFlagLocked(kReplyComplete);
    }
    core.linkConnected = true;
    const fuzz::QuietStop quiet(rig.peer, stop);
    RegisterMap map(LiveLink{core.link, core.settings, core.controls, core.poll, core.linkConnected,
                             core.workers});
    std::vector<int> rows(1 + data[0] % 24);
    std::iota(rows.begin(), rows.end(), 0x10);
    map.flagRows(rows);
    map.runRead(stop.get_token());
    for (const int r : rows) {
        const auto a = static_cast<unsigned>(r);
        const std::string h = map.hText(a);
        const auto v = map.value(a);
        if (v ? h != RegisterMap::formatH(*v) || map.dText(a) != RegisterMap::formatD(*v)
              : h.size() > 2) {
            std::abort();
        }
    }
    core.linkConnected = false;
    core.link.port().Close();
    return 0;
}
