#include "gui/live/SettingBarState.h"
#include "core/settings/SettingsStore.h"

#include "gui/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace orvix::gui {
namespace {

TEST(ComboHistory, ReachesTheStoredKeysThroughTheCodecs) {
    test::TempHome home;
    SettingsStore store(home.iniFile());
    auto read = ComboHistory::load(store, ComboKind::Read);
    EXPECT_EQ(read.entries[0], "80 81 82 83");
    EXPECT_EQ(read.entries[4], "2B");
    EXPECT_EQ(read.entries[9], " ");
    const auto write = ComboHistory::load(store, ComboKind::Write);
    EXPECT_EQ(write.entries[1], "C1 81");

    // Editing one slot keeps the nine others as they were.
    read.setSlot(ComboHistory::editedSlot(-1, 2), "2a 2b 2c");
    read.setSlot(0, "");
    ASSERT_TRUE(read.save(store, ComboKind::Read));
    EXPECT_EQ(store.GetSetting("READCOMBOSettingVal", ""),
              " ,2a 2b 91 92,2a 2b 2c,2a,2B, , , , , ,");
    EXPECT_EQ(ComboHistory::load(store, ComboKind::Read).entries, read.entries);
    EXPECT_EQ(store.GetSetting("WRITECOMBOSettingVal", "<absent>"), "<absent>");
}

TEST(WriteCommand, BuiltFromLowerCaseBytePairsByMode) {
    struct Case {
        const char* text;
        ProtocolMode mode;
        const char* want;
    };
    const Case cases[] = {
        {"20 01", ProtocolMode::Bit7, "$ZQ7wbit,00c8,0020,0001#OK"},
        {"20 01", ProtocolMode::Bit10, "$ZQ10wbit,00c8,0020,0001#ZQ"},
        {"a0,a1 a2a3 a4 a5", ProtocolMode::Bit10,
         "$ZQ10wbit,00c8,00a0,00a1,00a2,00a3,00a4#ZQ"},           // at most 5 bytes
        {"C1 81", ProtocolMode::Bit10, "$ZQ10wbit,00c8,0081#ZQ"}, // upper case is skipped
        {"20 01", ProtocolMode::Uart, ""},
        {"20 01", ProtocolMode::Keston, ""},
        {" ", ProtocolMode::Bit10, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildWriteCommand(c.text, c.mode, 0xC8), c.want) << c.text;
    }
    EXPECT_EQ(buildWriteCommand("20", ProtocolMode::Bit7, 0x1C9), "$ZQ7wbit,00c9,0020#OK");
}

} // namespace
} // namespace orvix::gui
