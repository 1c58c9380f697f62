#pragma once
// Colours are kept as 0x00BBGGRR values (settings, decoder output); Qt wants RGB.
#include <QColor>

#include <cstdint>

namespace orvix::gui {

inline QColor fromColorRef(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

inline std::uint32_t toColorRef(const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
           (static_cast<std::uint32_t>(c.blue()) << 16);
}

} // namespace orvix::gui
