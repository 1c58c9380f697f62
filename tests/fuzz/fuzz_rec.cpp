// libFuzzer entry for the .rec readers: the replay (64-slot value buffer) and both
// conversions must take any bytes without faults; the conversions give a line per '#' and the
// replay at most a sample per '#'. The
// application's own file loops (replayRecFile, convertRecFile: block reads of the file) run on
// the same bytes as a file and give what the in-memory readers give.
#include "FuzzFile.h"

#include "core/graph/RecReplay.h"
#include "core/graph/XlsFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvix::graph;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RecReplayer replayer;
    uint64_t samples = 0;
    replayer.feed(text, [&](const Sample&) { ++samples; });
    const uint64_t ends = static_cast<uint64_t>(std::count(text.begin(), text.end(), '#'));
    // Every sample ends at a '#'; a '#' that closes no value adds none.
    if (samples > ends) {
        std::abort();
    }
    for (const auto mode : {RecConversion::Integer, RecConversion::Byte}) {
        const std::string xls = convertRecText(text, mode);
        const std::string header = xlsHeaderLine();
        if (xls.compare(0, header.size(), header) != 0 ||
            static_cast<uint64_t>(std::count(xls.begin(), xls.end(), '\n')) != ends + 1) {
            std::abort();
        }
    }

    const auto rec = orvix::fuzz::writeScratch("in.rec", text);
    GraphValues values{};
    uint64_t fileSamples = 0;
    const ReplayOutcome replay = replayRecFile(rec, values, [&](const Sample&) { ++fileSamples; });
    if (!replay.opened || fileSamples != samples || replay.samples != samples ||
        values != replayer.values()) {
        std::abort();
    }
    const auto xls = orvix::fuzz::scratchDir() / "out.xls";
    for (const auto mode : {RecConversion::Integer, RecConversion::Byte}) {
        const ConversionOutcome c = convertRecFile(rec, xls, mode);
        if (c.ok ? c.lines != ends || orvix::fuzz::readScratch(xls) != convertRecText(text, mode)
                 : c.error.empty()) {
            std::abort();
        }
    }
    return 0;
}
