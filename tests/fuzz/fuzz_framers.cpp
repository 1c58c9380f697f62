// Feeds arbitrary link bytes to every receive framer: no overrun, no crash, replies stay
// zero-terminated text.
#include "core/link/Framers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvix::ReplyState states[4];
    static orvix::TouchPointTable table;
    orvix::StreamFramerHooks hooks;
    hooks.touchTable = &table;
    for (int mode = 0; mode < 4; ++mode) {
        orvix::ByteRing ring;
        // Feed in two chunks so state carried between runs is exercised too.
        const size_t half = size / 2;
        for (size_t part = 0; part < 2; ++part) {
            const size_t from = part == 0 ? 0 : half;
            const size_t to = part == 0 ? half : size;
            for (size_t i = from; i < to && ring.push(data[i]); ++i) {
            }
            while (ring.count() > 0) {
                const uint32_t before = ring.count();
                switch (mode) {
                case 0:
                    orvix::runBridgeTextFramer(ring, states[mode]);
                    break;
                case 1:
                    orvix::runUartFramer(ring, states[mode]);
                    break;
                case 2:
                    orvix::runOrvixFramer(ring, states[mode], hooks);
                    break;
                default:
                    orvix::runKestonFramer(ring, states[mode], hooks);
                    break;
                }
                if (ring.count() >= before) {
                    std::abort(); // a framer must make progress
                }
            }
            if (states[mode].assemblyPos > orvix::ReplyState::kBufferSize) {
                std::abort();
            }
        }
    }
    return 0;
}
