/*
 * Covers MessageDlg and ShowException, from the request to the box and back to the result. Real
 * boxes are worked by a driver that clicks or presses a key while the call blocks. Where a handler
 * is in scope no box appears: it records the call's details and supplies the answer, which lets a
 * test inspect the text, owner and modality. ShowException reaches the same handler, so its boxes
 * are checked the same way.
 */
#include <ui/controls/message_dlg.h>

#include <model/exception.h>
#include <tests/ui/controls/modal_box_fixture.h>

#include <gtest/gtest.h>

#include <QGuiApplication>

TEST(MessageDlg, EachButtonGivesItsResult)
{
    const struct {
        TMsgDlgBtn button;
        int result;
    } cases[] = {
        {mbOK, mrOk},
        {mbCancel, mrCancel},
        {mbAbort, mrAbort},
        {mbRetry, mrRetry},
        {mbIgnore, mrIgnore},
        {mbYes, mrYes},
        {mbNo, mrNo},
        {mbAll, mrAll},
        {mbYesToAll, mrYesToAll},
        {mbNoToAll, mrNoToAll},
        {mbClose, mrClose},
    };
    for (const auto& c : cases) {
        // The driver has to be kept in a variable until MessageDlg returns, because its timer is
        // what closes the box. If the wanted button were missing, it would reject the box, so the
        // test would fail and not hang.
        const auto driver = ClickOnNextBox(c.button);
        const int result = MessageDlg(
            nullptr, QStringLiteral("Go on?"), mtConfirmation, TMsgDlgButtons {c.button, mbCancel});
        EXPECT_TRUE(driver->Seen) << c.button;
        EXPECT_EQ(result, c.result) << c.button;
    }
}

TEST(MessageDlg, ShowsTheKindsCaptionIconAndButtons)
{
    const struct {
        TMsgDlgType type;
        const char* caption;
        QMessageBox::Icon icon;
    } cases[] = {
        {mtWarning, "Warning", QMessageBox::Warning},
        {mtError, "Error", QMessageBox::Critical},
        {mtInformation, "Information", QMessageBox::Information},
        {mtConfirmation, "Confirm", QMessageBox::Question},
        {mtCustom, "", QMessageBox::NoIcon},
    };
    for (const auto& c : cases) {
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        // For mtCustom the starting caption and icon already equal the expected ones, so the
        // button count of 3 is what shows that the box was read.
        const TModalBoxDriver driver([&](QMessageBox* box) {
            caption = box->windowTitle();
            icon = box->icon();
            buttons = static_cast<int>(box->buttons().size());
            QTest::keyClick(box, Qt::Key_Escape);
        });
        const int result = MessageDlg(nullptr, QStringLiteral("<b>Plain</b>"), c.type,
            TMsgDlgButtons {mbYes, mbNo, mbCancel});
        EXPECT_EQ(result, mrCancel) << "Escape presses Cancel";
        EXPECT_EQ(caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(buttons, 3);
    }
}

TEST(MessageDlg, TestHandlerRecordsAndAnswersInsteadOfShowing)
{
    QWidget owner;
    const TScopedMessageBoxHandler handler(mrNo);
    EXPECT_EQ(MessageDlg(&owner, QStringLiteral("Delete <all>?"), mtConfirmation,
                  TMsgDlgButtons {mbYes, mbNo}),
        mrNo);
    {
        // A handler can also work out its answer from the call. This one takes over from the outer
        // handler until the block ends.
        const TScopedMessageBoxHandler inner([](const TMessageBoxCall& call) {
            return call.Buttons.Contains(mbOK) ? mrOk : mrNone;
        });
        // The answer is mrOk only if the recorded call contains mbOK, so this shows that an empty
        // set is filled with OK before the handler gets it.
        EXPECT_EQ(MessageDlg(nullptr, QStringLiteral("Done"), mtInformation, {}), mrOk)
            << "no buttons gives OK";
        ASSERT_EQ(inner.Calls().size(), 1);
    }
    // Still one call: the one made inside the block went to the inner handler alone.
    ASSERT_EQ(handler.Calls().size(), 1);
    const TMessageBoxCall& call = handler.Calls().first();
    EXPECT_EQ(call.Text, QStringLiteral("Delete <all>?"));
    EXPECT_EQ(call.Caption, QStringLiteral("Confirm"));
    EXPECT_EQ(call.Type, mtConfirmation);
    EXPECT_EQ(call.Icon, QMessageBox::Question);
    EXPECT_EQ(call.Buttons, (TMsgDlgButtons {mbYes, mbNo}));
    EXPECT_EQ(call.Modality, Qt::ApplicationModal);
    EXPECT_EQ(call.Owner, &owner);
}

TEST(MessageDlg, ExceptionsShowAsErrorsUnderTheProgramsName)
{
    // The box's caption is this name and not the "Error" that MessageDlg shows for mtError. The
    // setting belongs to the whole process and outlasts the test.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Skelvor"));
    const TScopedMessageBoxHandler handler;
    ShowException(Exception(QStringLiteral("The market is closed")));
    ShowException(std::make_exception_ptr(std::runtime_error("Out of memory.")));
    // A null exception pointer shows nothing, which is why three calls leave two records.
    ShowException(std::exception_ptr());
    ASSERT_EQ(handler.Calls().size(), 2);
    // A full stop is added where the message lacks one. "Out of memory." below already ends in one
    // and stays as it is.
    EXPECT_EQ(handler.Calls().at(0).Text, QStringLiteral("The market is closed."));
    EXPECT_EQ(handler.Calls().at(0).Type, mtError);
    EXPECT_EQ(handler.Calls().at(0).Icon, QMessageBox::Critical);
    EXPECT_EQ(handler.Calls().at(0).Caption, QStringLiteral("Skelvor"));
    EXPECT_EQ(handler.Calls().at(0).Buttons, TMsgDlgButtons {mbOK});
    EXPECT_EQ(handler.Calls().at(1).Text, QStringLiteral("Out of memory."));
}
