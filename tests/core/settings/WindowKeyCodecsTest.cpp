/*
 * Checks how the window settings are turned into text and back: histories of ten slots, a
 * fixed-width connection record and some short values. Tables pin encoding and decoding
 * separately, because decoding must also cope with short and faulty text. The last test sends the
 * same types through a store and compares the file line by line, then loads them back from it.
 */
#include "TempSettingsHome.h"
#include "core/settings/ConnectSettingVal.h"
#include "core/settings/Credential.h"
#include "core/settings/I2CReadByteNo.h"
#include "core/settings/READCOMBOSettingVal.h"
#include "core/settings/SlaveAddress.h"
#include "core/settings/VALSetting.h"
#include "core/settings/WRITECOMBOSettingVal.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

using Slots = ComboHistory::Slots;

TEST(ComboHistoryCodec, DefaultsDecodeToTenSlotsAndEncodeWithEverySlotEnded) {
    // The built-in texts lack the last slot's ','; what is written has it.
    EXPECT_EQ(READCOMBOSettingVal{}.encode(), "80 81 82 83,2a 2b 91 92,2a 2b,2a,2B, , , , , ,");
    EXPECT_EQ(WRITECOMBOSettingVal{}.encode(), "20 01,C1 81, , , , , , , , ,");
    // Slots missing from the text are filled with a single blank, not with an empty string; that
    // blank is also what is written for them.
    EXPECT_EQ(READCOMBOSettingVal{}.history.entries,
              (Slots{"80 81 82 83", "2a 2b 91 92", "2a 2b", "2a", "2B", " ", " ", " ", " ", " "}));
}

TEST(ComboHistoryCodec, DecodeTable) {
    // Fewer than ten pieces are filled up with blanks, an empty piece becomes a blank, and pieces
    // past the tenth are dropped: the 10 and 11 of the last row are lost.
    const struct {
        const char* text;
        Slots entries;
    } cases[] = {
        {"", {" ", " ", " ", " ", " ", " ", " ", " ", " ", " "}},
        {" ", {" ", " ", " ", " ", " ", " ", " ", " ", " ", " "}},
        {"a,b,", {"a", "b", " ", " ", " ", " ", " ", " ", " ", " "}},
        {"a,,b", {"a", " ", "b", " ", " ", " ", " ", " ", " ", " "}}, // last piece cut short
        {"0,1,2,3,4,5,6,7,8,9,10,11,", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComboHistory::decode(c.text).entries, c.entries) << c.text;
    }
}

TEST(ComboHistoryCodec, EditingOneSlotKeepsTheOthers) {
    READCOMBOSettingVal read;
    read.history.setSlot(2, "2a 2b"); // third entry, same as before
    // Setting a slot to the text it already has changes nothing; the only difference from the
    // built-in text is the closing ','.
    EXPECT_EQ(read.encode(), std::string(READCOMBOSettingVal::kDefault) + ",");
    read.history.setSlot(3, "10 11");
    // An empty text is stored as the blank that marks an unused slot.
    read.history.setSlot(4, "");
    // Slots run from 0 to 9; an index outside is ignored and not moved to the nearest slot.
    read.history.setSlot(10, "ignored");
    read.history.setSlot(-1, "ignored");
    EXPECT_EQ(read.encode(), "80 81 82 83,2a 2b 91 92,2a 2b,10 11, , , , , , ,");
    EXPECT_EQ(READCOMBOSettingVal::decode(read.encode()), read);

    // A separator typed into a slot must not shift the slots after it.
    WRITECOMBOSettingVal write;
    // The comma and the newline each become a blank, which gives "20 01 ". A newline left in would
    // also make the INI file refuse the whole value.
    write.history.setSlot(0, "20,01\n");
    EXPECT_EQ(write.encode(), "20 01 ,C1 81, , , , , , , , ,");
    EXPECT_EQ(WRITECOMBOSettingVal::decode(write.encode()), write);
}

TEST(ComboHistoryCodec, EditedSlot) {
    // The first index is used when there is one. With -1 the second takes its place, and if that
    // is not a slot either, as with 10 or -1, slot 0 is used.
    EXPECT_EQ(ComboHistory::editedSlot(3, 7), 3);
    EXPECT_EQ(ComboHistory::editedSlot(-1, 7), 7);
    EXPECT_EQ(ComboHistory::editedSlot(-1, 10), 0);
    EXPECT_EQ(ComboHistory::editedSlot(-1, -1), 0);
}

TEST(ConnectSettingValCodec, EncodeTable) {
    // The record is five fields of two hexadecimal digits and one of four: {2, 1, true, 0, 1, 3}
    // gives 02 01 01 00 01 0003. Numbers outside a field's width are brought to its limits, so 300
    // becomes ff, -5 becomes 00 and 70000 becomes ffff.
    const struct {
        ConnectSettingVal value;
        const char* text;
    } cases[] = {
        {{}, "00040100000000"},
        {{2, 1, true, 0, 1, 3}, "02010100010003"},
        {{-1, -1, false, 9, 9, 2047}, "000000090907ff"},
        {{300, 255, true, 12, -5, 70000}, "ffff010c00ffff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.encode(), c.text);
    }
}

TEST(ConnectSettingValCodec, DecodeTable) {
    // Each field falls back to its default on its own. In "zz01xx0a0b07ff" zz gives 0, 01 gives 1,
    // xx gives true, the slots 0a and 0b are past 9 and give 0, and 07ff is still the allowed
    // 2047. Reading is thus stricter than writing, which lets slot 12 out as 0c.
    const struct {
        const char* text;
        ConnectSettingVal value;
    } cases[] = {
        {"00040100000000", {}},
        {"02010100010003", {2, 1, true, 0, 1, 3}},
        {"0A0B0009080100", {10, 11, false, 9, 8, 256}},
        {"0201", {2, 1, true, 0, 0, 0}},              // short: defaults for the rest
        {"zz01xx0a0b07ff", {0, 1, true, 0, 0, 2047}}, // bad fields, slots 10 and 11
        {"0000020000ffff", {0, 0, true, 0, 0, 0}},    // shift beyond 2047
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectSettingVal::decode(c.text), c.value) << c.text;
    }
    // Only values within the decoder's limits come back unchanged, so the round trip uses such
    // values, with 9 and 2047 at the upper edge.
    for (const ConnectSettingVal v :
         {ConnectSettingVal{}, ConnectSettingVal{7, 3, false, 4, 9, 2047}}) {
        EXPECT_EQ(ConnectSettingVal::decode(v.encode()), v);
    }
}

class WindowKeysInStore : public test::TempSettingsHome {};

TEST_F(WindowKeysInStore, AbsentKeysGiveDefaultsAndSavedKeysReadBack) {
    EXPECT_EQ(READCOMBOSettingVal::load(store()), READCOMBOSettingVal{});
    EXPECT_EQ(WRITECOMBOSettingVal::load(store()), WRITECOMBOSettingVal{});
    EXPECT_EQ(ConnectSettingVal::load(store()), ConnectSettingVal{});
    EXPECT_EQ(VALSetting::load(store()), VALSetting{});
    EXPECT_EQ(SlaveAddressSetting::load(store()).address, 0xC8u);
    EXPECT_EQ(I2CReadByteNoSetting::load(store()).count, 8);

    READCOMBOSettingVal read;
    read.history.setSlot(9, "ff");
    WRITECOMBOSettingVal write;
    write.history.setSlot(0, "10 20");
    const ConnectSettingVal connect{2, 1, true, 9, 0, 3};
    // Written as 00053: two flags of one digit, the chip model in two digits, then the protocol.
    const VALSetting switches{false, false, 5, 3};
    ASSERT_TRUE(read.save(store()));
    ASSERT_TRUE(write.save(store()));
    ASSERT_TRUE(connect.save(store()));
    ASSERT_TRUE(switches.save(store()));
    // The text is saved in the case it was given, so the file holds 5a and not 5A.
    ASSERT_TRUE(SlaveAddressSetting::decode("5a").save(store()));
    ASSERT_TRUE(I2CReadByteNoSetting{16}.save(store()));
    // The keys stand in the order they were saved, since a new key goes to the end of the section.
    // There is no version line because only LoadSettings has been seen to add one, and it is not
    // called here.
    EXPECT_EQ(readIni(), "[OrvixOption]\n"
                         "READCOMBOSettingVal=80 81 82 83,2a 2b 91 92,2a 2b,2a,2B, , , , ,ff,\n"
                         "WRITECOMBOSettingVal=10 20,C1 81, , , , , , , , ,\n"
                         "ConnectSettingVal=02010109000003\n"
                         "VALSetting=00053\n"
                         "SlaveAddress=5a\n"
                         "I2CReadByteNo=16\n");
    // The defaults were checked before the saves, so equal values now must come from the file.
    EXPECT_EQ(READCOMBOSettingVal::load(store()), read);
    EXPECT_EQ(WRITECOMBOSettingVal::load(store()), write);
    EXPECT_EQ(ConnectSettingVal::load(store()), connect);
    EXPECT_EQ(VALSetting::load(store()), switches);
    EXPECT_EQ(SlaveAddressSetting::load(store()).address, 0x5Au);
    EXPECT_EQ(I2CReadByteNoSetting::load(store()).count, 16);
}

} // namespace
} // namespace orvix
