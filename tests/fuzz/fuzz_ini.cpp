// Feeds arbitrary bytes to the INI parser, then checks that reading, writing a key and
// re-parsing the written text agree with each other.
#include "core/settings/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    orvix::IniFile ini(input);
    if (ini.text() != input) {
        __builtin_trap(); // parsing alone must not change a byte
    }
    for (const char* key : {"version", "VALSetting", "wSetting", "GraphColorSetting"}) {
        if (const auto value = ini.get("OrvixOption", key); value && value->size() > size) {
            __builtin_trap();
        }
    }
    // Use the input's first bytes as a value too, so odd characters reach the writer.
    const std::string value(input.substr(0, 64));
    const std::string written = orvix::IniFile::validValue(value) ? value : "01053";
    if (!ini.set("OrvixOption", "VALSetting", written)) {
        __builtin_trap();
    }
    const orvix::IniFile again(ini.text());
    if (again.get("OrvixOption", "VALSetting") != written || again.text() != ini.text()) {
        __builtin_trap();
    }
    return 0;
}
