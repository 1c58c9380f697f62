// "Change password" on the tool settings' protocol page: the key derivations run on a pool
// thread, the new record is stored when they end, and a wrong administrator password or a typo
// in the repeated password changes nothing.
#include "core/app/AppCore.h"
#include "core/settings/Credential.h"
#include "gui/settings/CSettingProtocol.h"

#include "gui/GuiTestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace orvix::gui {
namespace {

using test::waitFor;

// The factory administrator password, as the built-in record holds it.
constexpr const char* kFactoryAdmin = "cobaltkeep";

class PasswordChangeTest : public ::testing::Test {
protected:
    // Fills the four fields and presses "Change"; the signal's argument once it has come.
    std::optional<bool> change(int level, const QString& admin, const QString& fresh,
                               const QString& repeat) {
        page.changeLevelCombo()->setCurrentIndex(level == kAccessAdmin ? 1 : 0);
        page.changeAdminField()->setText(admin);
        page.changeNewField()->setText(fresh);
        page.changeRepeatField()->setText(repeat);
        QSignalSpy ended(&page, &CSettingProtocol::passwordChangeEnded);
        page.changeButton()->click();
        if (!waitFor([&] { return ended.count() == 1; })) {
            return std::nullopt;
        }
        return ended.at(0).at(0).toBool();
    }
    std::string stored(std::string_view key) { return core.store.GetSetting(key, "<absent>"); }

    test::TempHome home;
    NullSink sink;
    AppCore core{sink, home.iniFile()};
    CSettingProtocol page{core};
};

TEST_F(PasswordChangeTest, NewPasswordsAreStoredAsRecordsAwayFromTheUiThread) {
    page.changeLevelCombo()->setCurrentIndex(0);
    page.changeAdminField()->setText(kFactoryAdmin);
    page.changeNewField()->setText("line-7");
    page.changeRepeatField()->setText("line-7");
    QSignalSpy ended(&page, &CSettingProtocol::passwordChangeEnded);
    page.changeButton()->click();
    // The click returned before any derivation ended: nothing is stored yet, the button waits.
    EXPECT_EQ(ended.count(), 0);
    EXPECT_FALSE(page.changeButton()->isEnabled());
    EXPECT_EQ(stored(kUserPasswordKey), "<absent>");
    ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }));
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    EXPECT_TRUE(page.changeButton()->isEnabled());
    EXPECT_EQ(page.changeStatus()->text(), "The user password was changed.");
    EXPECT_TRUE(page.changeNewField()->text().isEmpty());
    const std::string record = stored(kUserPasswordKey);
    EXPECT_TRUE(parseCredentialRecord(record).has_value()) << record;
    EXPECT_EQ(record.find("line-7"), std::string::npos);
    EXPECT_EQ(AccessLevelOf("line-7", core.store), kAccessUser);
    EXPECT_EQ(AccessLevelOf("maple407", core.store), kAccessNone);

    // The administrator's own password, then the old one no longer opens anything.
    EXPECT_EQ(change(kAccessAdmin, kFactoryAdmin, "keep-2", "keep-2"), true);
    EXPECT_EQ(AccessLevelOf("keep-2", core.store), kAccessAdmin);
    EXPECT_EQ(AccessLevelOf(kFactoryAdmin, core.store), kAccessNone);
}

TEST_F(PasswordChangeTest, RefusedChangesStoreNothing) {
    struct Case {
        const char* name;
        int level;
        const char* admin;
        const char* fresh;
        const char* repeat;
        const char* status;
    };
    const Case cases[] = {
        {"wrong administrator password", kAccessUser, "cobaltkee", "new-1", "new-1",
         "Password Error"},
        {"repeat differs", kAccessUser, kFactoryAdmin, "new-1", "new-2",
         "The two new passwords differ."},
        {"empty", kAccessAdmin, kFactoryAdmin, "", "", "the new password is empty"},
        {"the other level's password", kAccessUser, kFactoryAdmin, kFactoryAdmin, kFactoryAdmin,
         "the new password is the administrator password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(change(c.level, c.admin, c.fresh, c.repeat), false);
        EXPECT_EQ(page.changeStatus()->text(), c.status);
        EXPECT_TRUE(page.changeButton()->isEnabled());
        EXPECT_EQ(stored(kUserPasswordKey), "<absent>");
        EXPECT_EQ(stored(kAdminPasswordKey), "<absent>");
    }
}

} // namespace
} // namespace orvix::gui
