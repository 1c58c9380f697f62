#pragma once
// Host protocol: selects the command words and the receive framer.
#include <array>
#include <optional>
#include <string_view>

namespace orvix {

enum class ProtocolMode : int { Bit10 = 0, Bit7 = 1, Uart = 2, Keston = 3, Orvix = 4 };

inline constexpr std::array<std::string_view, 5> kProtocolModeNames = {"10BIT", "7BIT", "UART",
                                                                       "KESTON", "ORVIX"};

inline constexpr std::string_view protocolModeName(ProtocolMode m) {
    return kProtocolModeNames[static_cast<int>(m)];
}

inline std::optional<ProtocolMode> protocolModeFromName(std::string_view name) {
    for (size_t i = 0; i < kProtocolModeNames.size(); ++i) {
        if (kProtocolModeNames[i] == name) {
            return static_cast<ProtocolMode>(i);
        }
    }
    return std::nullopt;
}

// Modes 0 and 1 speak the bridge command protocol: every command gets exactly one reply.
inline constexpr bool isBridgeMode(ProtocolMode m) {
    return m == ProtocolMode::Bit10 || m == ProtocolMode::Bit7;
}

} // namespace orvix
