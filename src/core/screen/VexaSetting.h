#pragma once
// "VEXASetting": the panel test's one row of settings as fourteen hexadecimal fields without
// separators: data1 (2 digits), data2 (2), sIndex (4), Point (2), cut1 (4), cut2 (4), Y CH (2),
// X CH (2), Threshod (4), MaxPoint (2), Width (4), Height (4), Sensing (2), Length (4).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvix {
class SettingsStore;
}

namespace orvix::screen {

enum class PointSource { None = 0, This = 1, Chip = 2 };
enum class Sensing { Mutual = 0, Self = 1 };

// The settings row's columns, in order.
enum VexaColumn {
    kSIndex,
    kData1,
    kData2,
    kPoint,
    kCut1,
    kCut2,
    kYCh,
    kXCh,
    kThreshod,
    kMaxPoint,
    kWidth,
    kHeight,
    kSensing,
    kLength,
    kVexaColumns
};
using VexaRow = std::array<std::string, kVexaColumns>;
struct VexaRowEdit;

struct VexaSetting {
    static constexpr std::string_view kKey = "VEXASetting";
    static constexpr std::string_view kDefault = "0004000101000000000B1300640103200190000064";

    int data1 = 0; // node array shown as the first value of each cell
    int data2 = 4; // node array shown under it, which also colours the cell
    uint32_t sIndex = 1;
    PointSource point = PointSource::This;
    uint32_t cut1 = 0;
    uint32_t cut2 = 0;
    int yCh = 11; // as configured; self sensing works with one more
    int xCh = 19;
    uint32_t threshold = 100;
    int maxPoint = 1;
    uint32_t width = 800;
    uint32_t height = 400;
    Sensing sensing = Sensing::Mutual;
    uint32_t length = 100;

    // Fields that are missing or not hexadecimal keep their defaults; the stored zeros and
    // out-of-range values are replaced as the loader always did.
    static VexaSetting decode(std::string_view text);
    std::string encode() const;

    // Y electrodes the frames carry: one more than configured in self sensing.
    int workingYCh() const { return yCh + (sensing == Sensing::Self ? 1 : 0); }

    // The row as the user left it, applied to this setting as the window saves it: names pick
    // the node arrays (an unknown name keeps the choice), typed numbers are decimal, Width or
    // Height 0 become 800 and a Length above 60000 becomes 1000. A "Threshod" that is not a
    // number from 1 to 65535 (0 or empty would detect every node as touched, and the stored
    // field has four digits) refuses the whole edit.
    VexaRowEdit withRow(const VexaRow& row) const;

    static VexaSetting load(const SettingsStore& store);
    bool save(SettingsStore& store) const;

    bool operator==(const VexaSetting&) const = default;
};

struct VexaRowEdit {
    VexaSetting setting;
    std::string refused; // the message when the edit is refused; empty when taken
};

inline constexpr std::string_view kThresholdRefused = "Threshod must be a number from 1 to 65535";

} // namespace orvix::screen
