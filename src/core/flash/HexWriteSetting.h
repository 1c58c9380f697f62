#pragma once
// "HexWriteSetting": the HEX write window's four check boxes and its path in one value,
// "%01d%01d%01d%01d" of Auto Run, Verify, Enable (compile) and Pause, then the path.
#include <string>
#include <string_view>

namespace orvix {

class SettingsStore;

struct HexWriteSetting {
    static constexpr std::string_view kKey = "HexWriteSetting";
    // Auto Run on, the rest off, and a path of three blanks.
    static constexpr std::string_view kDefault = "1000   ";

    bool autoRun = true;
    bool verify = false;
    bool compileEnable = false;
    bool compilePause = false;
    std::string path = "   ";

    // A box is checked when its character is '1'; a missing character keeps the default.
    static HexWriteSetting decode(std::string_view text);
    std::string encode() const;

    static HexWriteSetting load(const SettingsStore& store);
    bool save(SettingsStore& store) const;

    bool operator==(const HexWriteSetting&) const = default;
};

} // namespace orvix
