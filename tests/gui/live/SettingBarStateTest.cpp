/*
 * Loads a ten-slot command history from the settings store, edits two slots, saves it and checks
 * the comma-joined text, with read and write histories kept under separate keys.
 */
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
    // An emptied slot is saved as a single blank, so the stored text begins with a blank and a
    // comma.
    read.setSlot(0, "");
    ASSERT_TRUE(read.save(store, ComboKind::Read));
    EXPECT_EQ(store.GetSetting("READCOMBOSettingVal", ""),
              " ,2a 2b 91 92,2a 2b 2c,2a,2B, , , , , ,");
    EXPECT_EQ(ComboHistory::load(store, ComboKind::Read).entries, read.entries);
    // Loading the write history and saving the read one both leave the write key absent.
    EXPECT_EQ(store.GetSetting("WRITECOMBOSettingVal", "<absent>"), "<absent>");
}

} // namespace
} // namespace orvix::gui
