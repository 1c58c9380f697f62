#pragma once
// Command words shared across Orvix, and the fixed command table the console lists.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace orvix {

// Supply and mode codes of "$set_status".
enum SupplyCode : uint32_t {
    kModeOff = 6,
    kModeVdd3V = 7,
    kModeVdd5V = 8,
    kIspMode3V = 2,
    kIspMode5V = 9,
};

// Empty address slots: the poll read carries 0x00ff, the register read 0xffff.
inline constexpr uint32_t kPollEmptySlot = 0x00ff;
inline constexpr uint32_t kRegisterEmptySlot = 0xffff;

// Fields 4 and 5 of the register write: the bridge acts on fields 1 to 3 only, and every caller
// sends zeros in the other two.
inline constexpr uint32_t kRegisterWriteUnusedField = 0x0000;

std::string cmdRead10(uint32_t slaveField, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
std::string cmdRead7(uint32_t byteCount);
std::string cmdDevAddr(uint32_t slaveAddress);
std::string cmdRegisterWrite10(uint32_t slaveAddress, uint32_t reg, uint32_t value);
// Setting-bar writes of 1..5 data bytes; an empty or over-long list gives an empty text.
std::string cmdWrite10(uint32_t slaveAddress, std::span<const uint32_t> data);
std::string cmdWrite7(uint32_t slaveAddress, std::span<const uint32_t> data);
std::string cmdSelectDevice(uint32_t deviceCode);
std::string cmdSetStatus(uint32_t supplyCode);

struct CommandTableRow {
    uint32_t value;
    const char* format;
    const char* comment;
};

inline constexpr std::array<CommandTableRow, 13> kCommandTable = {{
    {1, "data=", "0:sum, 1:rel, 2:det, 3:fil"},
    {6, "$set_status,%4.4x#OK", "MODE_OFF"},
    {7, "$set_status,%4.4x#OK", "MODE_VDD_3V"},
    {8, "$set_status,%4.4x#OK", "MODE_VDD_5V"},
    {2, "$set_status,%4.4x#OK", "ISP_MODE_3V"},
    {9, "$set_status,%4.4x#OK", "ISP_MODE_5V"},
    {0x95, "$SD,%4.4X#OK", "DEVICE_ZQ_710"},
    {0x92, "$SD,%4.4X#OK", "DEVICE_ZQ_50"},
    {146, "$zq5x_infor_erase#OK", "IF_ERASE_MODE"},
    {0, "$isp_erase_chip,%4.4x,%4.4x#OK", "SECTOR_ERASE"},
    {0, "+$zq5x_full_erase#OK", "FLASH_FULL_ERASE"},
    {0, "$SLAG#", "Get SLA P520 demo"},
    {200, "$SLAS%02x#", "Set SLA  P520 demo"},
}};

// A row's command formatted with its value and a second argument 0, as the console lists it.
std::string formatCommandRow(const CommandTableRow& row);

} // namespace orvix
