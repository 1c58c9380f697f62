// libFuzzer entry for the panel frames: the first bytes pick a VEXASetting (any text, decoded
// with its replacements), the rest is a polled reply. Decoding and the whole detection must take
// any input without faults and keep every tracked point inside the screen range.
#include "core/screen/PanelTracker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvix::screen;
    constexpr size_t kSettingChars = 42;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::string_view setting = all.substr(0, std::min(size, kSettingChars));
    const std::string_view reply = all.substr(setting.size());
    PanelTracker tracker(VexaSetting::decode(setting));
    tracker.feed(reply); // the baseline
    for (int i = 0; i < 3; ++i) {
        tracker.feed(reply.substr(std::min<size_t>(reply.size(), static_cast<size_t>(i))));
    }
    const auto& det = tracker.detection();
    for (const PointXY& p : det.tracked()) {
        if (p.valid() && (p.x >= std::max<uint32_t>(det.params().width, 1) ||
                          p.y >= std::max<uint32_t>(det.params().height, 1))) {
            std::abort();
        }
    }
    return 0;
}
