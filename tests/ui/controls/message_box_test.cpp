/*
 * Checks how a request for a message box becomes a set of buttons, and how the pressed button
 * becomes a number. Both mappings are first run alone through tables. ShowMessageBox is then run
 * twice over: once with a real box that a timer-driven helper clicks, and once with a handler that
 * records the call and answers in place of a box.
 */
#include <ui/controls/message_box.h>

#include <tests/ui/controls/modal_box_fixture.h>

#include <gtest/gtest.h>

// A request must match one of the three sets exactly. Yes, No and Help is not cut down to Yes and
// No but becomes a lone OK, as do a single Cancel and an empty request.
TEST(MessageBox, OffersOnlyTheThreeUsualSetsElseOK)
{
    const struct {
        TMsgDlgButtons asked;
        TMsgDlgButtons shown;
    } cases[] = {
        {{mbYes, mbNo, mbCancel}, {mbYes, mbNo, mbCancel}},
        {{mbYes, mbNo}, {mbYes, mbNo}},
        {{mbOK, mbCancel}, {mbOK, mbCancel}},
        {{mbYes, mbNo, mbHelp}, {mbOK}},
        {{mbYes, mbNo, mbCancel, mbHelp}, {mbOK}},
        {{mbAbort, mbRetry, mbIgnore}, {mbOK}},
        {{mbCancel}, {mbOK}},
        {{}, {mbOK}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageBoxButtons(c.asked), c.shown);
    // The seven buttons from OK to No map to 1 to 7, and the other four listed here give 0.
    const struct {
        TMsgDlgBtn pressed;
        int result;
    } results[] = {
        {mbOK, 1},
        {mbCancel, 2},
        {mbAbort, 3},
        {mbRetry, 4},
        {mbIgnore, 5},
        {mbYes, 6},
        {mbNo, 7},
        {mbAll, 0},
        {mbHelp, 0},
        {mbClose, 0},
        {mbYesToAll, 0},
    };
    for (const auto& r : results)
        EXPECT_EQ(MessageBoxResult(r.pressed), r.result) << r.pressed;
}

TEST(MessageBox, StaysOnTopOverTheActiveWindowAndGivesThePressedButton)
{
    QWidget window;
    window.show();
    const struct {
        TMsgDlgButtons asked;
        TMsgDlgBtn press;
        int result;
        int shownCount;
    } cases[] = {
        {{mbYes, mbNo, mbCancel}, mbYes, 6, 3},
        {{mbYes, mbNo, mbCancel}, mbNo, 7, 3},
        {{mbYes, mbNo, mbCancel}, mbCancel, 2, 3},
        {{mbOK, mbCancel}, mbOK, 1, 2},
        {{mbYes, mbNo}, mbNo, 7, 2},
        {{mbYes, mbNo, mbHelp}, mbOK, 1, 1},
    };
    for (const auto& c : cases) {
        // ShowMessageBox is given no owner and takes the active window, so the window must be
        // active again before each round; the box of the previous round took the activation away.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        bool onTop = false;
        bool modal = false;
        QWidget* owner = nullptr;
        int shown = 0;
        // Must exist before the box opens, since ShowMessageBox does not return until the box is
        // closed. The lambda runs inside the box's event loop and notes its state before the click
        // ends it.
        const TModalBoxDriver driver([&](QMessageBox* box) {
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            modal = box->windowModality() == Qt::ApplicationModal;
            owner = box->parentWidget();
            shown = static_cast<int>(box->buttons().size());
            QTest::mouseClick(MessageBoxButton(box, c.press), Qt::LeftButton);
        });
        // In the last case Yes, No and Help were asked for, so the box has one button, OK, and the
        // result is 1.
        EXPECT_EQ(ShowMessageBox(QStringLiteral("Continue?"), mtWarning, c.asked), c.result)
            << c.press;
        EXPECT_TRUE(driver.Seen);
        EXPECT_TRUE(onTop);
        EXPECT_TRUE(modal);
        EXPECT_EQ(owner, &window);
        EXPECT_EQ(shown, c.shownCount);
    }
}

TEST(MessageBox, CustomHasNeitherIconNorCaption)
{
    const TScopedMessageBoxHandler handler(mrOk);
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Note"), mtCustom, {mbYes, mbNo, mbHelp}), mrOk);
    // The handler's fixed answer comes back as it is, even though this request has no OK button.
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Sure?"), mtWarning, {mbYes, mbNo, mbCancel}), mrOk);
    ASSERT_EQ(handler.Calls().size(), 2);
    const TMessageBoxCall& custom = handler.Calls().at(0);
    EXPECT_EQ(custom.Icon, QMessageBox::NoIcon);
    EXPECT_TRUE(custom.Caption.isEmpty());
    // The handler sees the buttons after the reduction to a known set, not the Yes, No and Help
    // that were asked for.
    EXPECT_EQ(custom.Buttons, TMsgDlgButtons {mbOK});
    EXPECT_TRUE(custom.Flags.testFlag(Qt::WindowStaysOnTopHint));
    const TMessageBoxCall& warning = handler.Calls().at(1);
    EXPECT_EQ(warning.Icon, QMessageBox::Warning);
    EXPECT_EQ(warning.Caption, QStringLiteral("Warning"));
    EXPECT_EQ(warning.Text, QStringLiteral("Sure?"));
}
