/*
 * Turns a register address into its name through a table built at compile time. The sparse list of
 * known registers is spread over a dense array indexed by address, with "-" in the gaps, so a
 * lookup is one bounds check and one array read. Nothing changes the table at run time, so lookups
 * from several threads need no lock.
 */
#include "core/tools/RegisterNames.h"

#include <array>

namespace orvix {

namespace {

struct NamedRegister {
    unsigned address;
    // Views a string literal, which lives as long as the program, so a name returned by
    // registerName stays valid however long the caller keeps it.
    std::string_view name;
};

// Order does not matter and gaps are fine, but an address listed twice would keep just the later
// name. The numbered _H and _L names sit in adjacent pairs: TS_TH_VALUE_12_H is at 0x68 + 2 * 11 =
// 0x7E, its _L at 0x7F.
constexpr NamedRegister kNamed[] = {
    {0x14, "APP_SLEEP"},
    {0x28, "FW_VER"},
    {0x29, "HW_VER"},
    {0x2A, "KEY_DATA"},
    {0x2B, "SLIDE"},
    {0x36, "CHIP_CTRL"},
    {0x38, "SENSITIVITY_PROXI"},
    {0x39, "SENSITIVITY_POWER"},
    {0x3A, "SENSITIVITY_SOURCE"},
    {0x3B, "SENSITIVITY_MENU"},
    {0x3C, "SENSITIVITY_VOL_DN"},
    {0x3D, "SENSITIVITY_VOL_UP"},
    {0x3E, "SENSITIVITY_CH_DN"},
    {0x3F, "SENSITIVITY_CH_UP"},
    {0x40, "SENSITIVITY_ETC"},
    {0x43, "FW_VER_2"},
    {0x50, "SENSITIVITY_PROXI_DEFAULT"},
    {0x62, "TSCNT_H_PROXI"},
    {0x63, "TSCNT_L_PROXI"},
    {0x64, "TSSR_PROXI"},
    {0x65, "TSPD_H_PROXI"},
    {0x66, "TSPD_L_PROXI"},
    {0x68, "TS_TH_VALUE_1_H"},
    {0x69, "TS_TH_VALUE_1_L"},
    {0x6A, "TS_TH_VALUE_2_H"},
    {0x6B, "TS_TH_VALUE_2_L"},
    {0x6C, "TS_TH_VALUE_3_H"},
    {0x6D, "TS_TH_VALUE_3_L"},
    {0x6E, "TS_TH_VALUE_4_H"},
    {0x6F, "TS_TH_VALUE_4_L"},
    {0x70, "TS_TH_VALUE_5_H"},
    {0x71, "TS_TH_VALUE_5_L"},
    {0x72, "TS_TH_VALUE_6_H"},
    {0x73, "TS_TH_VALUE_6_L"},
    {0x74, "TS_TH_VALUE_7_H"},
    {0x75, "TS_TH_VALUE_7_L"},
    {0x76, "TS_TH_VALUE_8_H"},
    {0x77, "TS_TH_VALUE_8_L"},
    {0x78, "TS_TH_VALUE_9_H"},
    {0x79, "TS_TH_VALUE_9_L"},
    {0x7A, "TS_TH_VALUE_10_H"},
    {0x7B, "TS_TH_VALUE_10_L"},
    {0x7C, "TS_TH_VALUE_11_H"},
    {0x7D, "TS_TH_VALUE_11_L"},
    {0x7E, "TS_TH_VALUE_12_H"},
    {0x7F, "TS_TH_VALUE_12_L"},
    {0x90, "STATE"},
    {0x91, "TOUCH_DOWN_ID"},
    {0x92, "TOUCH_ID"},
    {0x93, "TOUCH_ID_CNT"},
    {0x94, "TOUCHED_CNT"},
    {0x95, "1S_CYCLE_CNT"},
    {0x96, "CUP_PROCESS_CNT"},
    {0x97, "PRESENSING_CNT"},
    {0x98, "maxIndex"},
    {0x99, "minIndex"},
    {0x9A, "max45Index"},
    {0x9B, "max55Index"},
    {0x9C, "max65Index"},
    {0x9D, "secondMaxIndex"},
    {0xA0, "TSPD_H"},
    {0xA1, "TSPD_L"},
    {0xA2, "TSPC_H"},
    {0xA3, "TSPC_L"},
    {0xA4, "TSCFG"},
    {0xA5, "TSCNT_H"},
    {0xA6, "TSCNT_L"},
    {0xA7, "TSSR"},
    {0xA8, "TS_TH_VALUE_DEF_1_H"},
    {0xA9, "TS_TH_VALUE_DEF_1_L"},
    {0xAA, "TS_TH_VALUE_DEF_2_H"},
    {0xAB, "TS_TH_VALUE_DEF_2_L"},
    {0xAC, "TS_TH_VALUE_DEF_3_H"},
    {0xAD, "TS_TH_VALUE_DEF_3_L"},
    {0xAE, "TS_TH_VALUE_DEF_4_H"},
    {0xAF, "TS_TH_VALUE_DEF_4_L"},
    {0xB0, "TS_TH_VALUE_DEF_5_H"},
    {0xB1, "TS_TH_VALUE_DEF_5_L"},
    {0xB2, "TS_TH_VALUE_DEF_6_H"},
    {0xB3, "TS_TH_VALUE_DEF_6_L"},
    {0xB4, "TS_TH_VALUE_DEF_7_H"},
    {0xB5, "TS_TH_VALUE_DEF_7_L"},
    {0xB6, "TS_TH_VALUE_DEF_8_H"},
    {0xB7, "TS_TH_VALUE_DEF_8_L"},
    {0xB8, "TS_TH_VALUE_DEF_9_H"},
    {0xB9, "TS_TH_VALUE_DEF_9_L"},
    {0xBA, "TS_TH_VALUE_DEF_10_H"},
    {0xBB, "TS_TH_VALUE_DEF_10_L"},
    {0xBC, "TS_TH_VALUE_DEF_11_H"},
    {0xBD, "TS_TH_VALUE_DEF_11_L"},
    {0xBE, "TS_TH_VALUE_DEF_12_H"},
    {0xBF, "TS_TH_VALUE_DEF_12_L"},
    {0xC0, "192"},
    {0xC1, "BOOT_CMD_ENTER"},
    {0xC2, "BOOT_CMD_ERASE"},
    {0xC3, "BOOT_CMD_DATA_SENDING"},
    {0xC4, "BOOT_CMD_WRITE"},
    {0xC5, "BOOT_CMD_EXIT"},
    {0xD1, "BOOT_READ_ERROR"},
    {0xD3, "BOOT_READ_STATE"},
    {0xD4, "BOOT_READ_VERSION"},
    {0xF0, "LDOCON_DATA"},
    {0xF1, "LDOCON_DATA_IN"},
    {0xF2, "LVDCON_DATA"},
    {0xF3, "LVDCON_DATA_IN"},
    {0xF4, "RINGCON_DATA"},
    {0xF5, "RINGCON_DATA_IN"},
};

constexpr std::array<std::string_view, kRegisterNameEntries> buildTable() {
    std::array<std::string_view, kRegisterNameEntries> t{};
    // A default string_view is empty, so the filler has to go in first and the named entries then
    // overwrite it.
    for (auto& e : t) {
        e = "-";
    }
    for (const auto& n : kNamed) {
        t[n.address] = n.name;
    }
    return t;
}

// Declaring this constexpr makes the compiler run buildTable, so an address of 257 or more in
// kNamed is an out-of-range index that stops the build.
constexpr auto kNames = buildTable();

} // namespace

std::string_view registerName(unsigned address) {
    // 0x91 gives "TOUCH_DOWN_ID", the gap 0x41 gives "-" from the table, and 257 gives "-" from
    // the bounds check.
    return address < kNames.size() ? kNames[address] : std::string_view("-");
}

} // namespace orvix
