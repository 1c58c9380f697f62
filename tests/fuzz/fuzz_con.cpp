// libFuzzer entry for the .con reader: any bytes load without faults, every line is either
// applied or counted, the cells encode (or are refused) without faults, and cells loaded from
// anything save and load back to themselves.
#include "core/gen/ConfigArea.h"
#include "core/gen/ConfigEncoding.h"
#include "core/gen/ConfigFile.h"
#include "core/gen/ConfigSources.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvix::gen;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ConfigCells cells = defaultConfigCells();
    const ConLoadReport report = readConText(text, cells);
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (report.applied < 0 || report.unknown < 0 || report.applied + report.unknown > lines) {
        std::abort();
    }
    for (const auto& cell : cells) {
        if (cell.find('\n') != std::string::npos || cell.find('/') != std::string::npos ||
            cell.ends_with('\r')) {
            std::abort();
        }
    }
    const ConfigEncoding encoded = encodeConfigCells(cells);
    if (encoded.ok) {
        for (const auto& record : configRecordBytes(encoded.values)) {
            if (record.size() != kConfigRecordBytes) {
                std::abort();
            }
        }
    } else if (encoded.item < 0 || encoded.message.empty()) {
        std::abort();
    }
    (void)configurationHeaderText(cells);

    ConfigCells back = defaultConfigCells();
    const ConLoadReport again = readConText(conText(cells), back);
    if (back != cells || again.applied != kConfigItemCount || again.unknown != 0) {
        std::abort();
    }
    return 0;
}
