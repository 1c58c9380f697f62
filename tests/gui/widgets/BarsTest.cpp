/*
 * Drives three small widgets with simulated keys and reads back their text, colours and result.
 * The two bars take text through one call and must show it exactly as given. The popup runs
 * modally, so its test has to act from a timer inside exec().
 */
#include "gui/widgets/CMessagePopup.h"
#include "gui/widgets/CMsgDalog.h"
#include "gui/widgets/StatusBarDlg.h"

#include "gui/GuiTestSupport.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace orvix::gui {
namespace {

TEST(MessageBar, GreenOnBlackAndEscapeChangesNothing) {
    CMsgDalog bar;
    ASSERT_TRUE(test::showActive(&bar));
    EXPECT_EQ(bar.text(), "-");
    EXPECT_EQ(bar.field()->palette().color(QPalette::Text), QColor(0x00, 0xFF, 0x00));
    EXPECT_EQ(bar.field()->palette().color(QPalette::Base), QColor(0, 0, 0));
    EXPECT_EQ(bar.palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    bar.ShowMessage("$0102#OK");
    bar.field()->setFocus();
    QTest::keyClick(bar.field(), Qt::Key_Escape);
    QTest::keyClick(&bar, Qt::Key_Escape);
    EXPECT_EQ(bar.text(), "$0102#OK");
    bar.ShowMessage("second");
    EXPECT_EQ(bar.text(), "second"); // replaced, not appended
}

TEST(StatusBar, ShowsTextAsGiven) {
    StatusBarDlg bar;
    bar.ShowStatus("(Message : D:\\100%\\ )");
    EXPECT_EQ(bar.text(), "(Message : D:\\100%\\ )");
}

TEST(WaitPopup, KeyboardCannotCloseItOnlyTheOwner) {
    CMessagePopup popup("Erasing..");
    EXPECT_EQ(popup.messageLabel()->text(), "Erasing..");
    // The popup is not shown yet, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the progress bar itself is hidden.
    EXPECT_FALSE(popup.progress()->isVisibleTo(&popup));
    EXPECT_EQ(popup.progress()->maximum(), 1000);
    EXPECT_EQ(popup.progress()->value(), 0);

    int result = -1;
    // exec() blocks, so the timer fires once its event loop runs. Return, Escape and close() must
    // all leave the popup open; finish() then ends the loop and supplies exec()'s result.
    QTimer::singleShot(0, &popup, [&] {
        QTest::keyClick(&popup, Qt::Key_Return);
        QTest::keyClick(&popup, Qt::Key_Escape);
        popup.close();
        EXPECT_TRUE(popup.isVisible());
        popup.showProgress(true);
        popup.setProgressPosition(500);
        popup.finish(QDialog::Accepted);
    });
    result = popup.exec();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(popup.progress()->value(), 500);
}

} // namespace
} // namespace orvix::gui
