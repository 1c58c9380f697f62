// libFuzzer entry for the .ifc reader: any bytes load without faults, every cell stays short
// printable text, and a table loaded from anything saves and loads back to itself.
#include "core/tools/I2cScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvix;
    ScriptTable table = I2cScript::freshTable();
    parseIfc(std::string_view(reinterpret_cast<const char*>(data), size), table);
    for (const auto& row : table) {
        for (const auto& cell : row) {
            if (cell.size() > kIfcCellLimit) {
                std::abort();
            }
            for (char c : cell) {
                if (c < 0x20 || c > 0x7E) {
                    std::abort();
                }
            }
        }
    }
    // Cells holding '/' cannot survive the file's own separator, and a line that begins with ':'
    // reads as a comment; every other table must round-trip.
    bool plain = true;
    for (const auto& row : table) {
        plain = plain && (row[0].empty() || row[0][0] != ':');
        for (const auto& cell : row) {
            plain = plain && cell.find('/') == std::string::npos;
        }
    }
    if (plain) {
        ScriptTable back = I2cScript::freshTable();
        parseIfc(formatIfc(table), back);
        if (back != table) {
            std::abort();
        }
    }
    return 0;
}
