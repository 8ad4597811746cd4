// The settings of the beep, sound, e-mail and Telegram actions, driven as a
// user does; the bot's chats come from the local exchange's Bot API.

#include <ui/automation/action_frames/notify_action_frames.h>

#include <automation/actions/message_actions.h>
#include <automation/actions/sound_display_actions.h>
#include <automation/auto_rule.h>
#include <automation/message_targets.h>
#include <model/app_options.h>
#include <model/main_thread_notify.h>
#include <model/secret_store.h>
#include <tests/support/fake_secret_store.h>
#include <tests/support/test_support.h>
#include <tests/ui/automation/chooser_fixture.h>
#include <tests/ui/automation/rule_frame_fixture.h>
#include <ui/automation/fm_avail_telegram_chats.h>
#include <ui/automation/fm_msg_variables.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/sounds.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {


// The frames of this file on the rule of the choosers' world.
class NotifyFrames : public TChooserTest {
protected:
    // Both the bot token and the confirmed targets live outside the fixture, so they are noted
    // before a test changes them. The token is then replaced by the one the local exchange's bot
    // answers to.
    void SetUp() override
    {
        TChooserTest::SetUp();
        FToken = AppOptions().TelegramBotToken();
        AppOptions().SetTelegramBotToken(QString::fromLatin1(TExchangeDouble::DefaultBotToken));
        FConfirmed = ConfirmedMessageTargets();
    }
    // Undoes what a test left behind: an open picker, newly confirmed targets and the changed
    // token. It also runs after a test that stopped at a failed assertion.
    void TearDown() override
    {
        // The picker is a window of its own that no frame in these tests deletes. Left open, it
        // would make the checks for a null Instance() fail in a later test.
        if (TAvailTelegramChatsForm* picker = TAvailTelegramChatsForm::Instance())
            delete picker;
        // Targets that were confirmed before the test are kept; the others are forgotten.
        for (const QString& target : ConfirmedMessageTargets())
            if (!FConfirmed.contains(target))
                ForgetMessageTarget(target);
        AppOptions().SetTelegramBotToken(FToken);
        TChooserTest::TearDown();
    }

    // A frame of that class shown on the rule's action `action`, loaded.
    template <typename TFrame, typename TAction> std::unique_ptr<TFrame> Load(TAction* action)
    {
        // The frame is shown before it is loaded because the tests ask isVisible(), which is false
        // for a child as long as its window is not shown.
        auto frame = std::make_unique<TFrame>();
        frame->resize(620, 560);
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        frame->DataToCtrls(action);
        return frame;
    }

    // The plain pointer is taken before the move, since the unique_ptr is empty afterwards. The
    // rule owns the action, so the pointer is good only while the rule holds it.
    template <typename TAction> TAction* SetAction(std::unique_ptr<TAction> action)
    {
        TAction* set = action.get();
        Setup.Rule->SetAction(std::move(action));
        return set;
    }

    // Asks the bot for its chats and waits for the answer.
    static void Detect(TMarketSendTelegramMsgActionFrame& frame)
    {
        // The click only starts the request. qWaitFor runs the event loop so that the answer can
        // arrive, and returns at once when Detecting() is already false. The button and cursor
        // checks apply after an error as well as after a list of chats.
        ClickButton(frame.btnListAvailableChatIds);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.Detecting(); }, WaitMs));
        EXPECT_TRUE(frame.btnListAvailableChatIds->isEnabled());
        EXPECT_EQ(BusyCursorDepth(), 0);
    }

    // `chat` is a whole JSON object and goes in as it is, without quoting. The one id serves as
    // both the update's and the message's number.
    static std::string Update(int id, const char* chat)
    {
        return "{\"update_id\":" + std::to_string(id) + ",\"message\":{\"message_id\":" + std::to_string(id)
            + ",\"chat\":" + chat + ",\"text\":\"hi\"}}";
    }
    // The private chat has a first_name where the groups have a title, so the picker has to take
    // its Title column from either. The first id does not fit into 32 bits, and the group ids are
    // negative.
    static std::string ThreeChats()
    {
        return "[" + Update(1, R"({"id":-1001234567890,"title":"Traders","type":"supergroup"})") + ","
            + Update(2, R"({"id":55501,"first_name":"Ann","type":"private"})") + ","
            + Update(3, R"({"id":-4007,"title":"Family","type":"group"})") + "]";
    }

private:
    // The bot token found by SetUp, put back by TearDown.
    QString FToken;
    // The targets that were confirmed before the test began.
    QStringList FConfirmed;
};

// Loads a beep, types one value above the limit and one within it, and saves.
TEST_F(NotifyFrames, BeepEditsAreBoundedAndRoundTrip)
{
    auto* action = SetAction(std::make_unique<TBeepAction>());
    action->SetFrequency(440);
    action->SetDuration(200);
    auto frame = Load<TBeepActionSettingsFrame>(action);
    EXPECT_EQ(frame->edFreq->Edit1()->text(), QStringLiteral("440"));
    TypeInto(frame->edFreq->Edit1(), QStringLiteral("20000"));
    TypeInto(frame->edDur->Edit1(), QStringLiteral("35"));
    // Saving goes into a fresh action, so 10000 and 35 cannot be left over from the loaded 440 and
    // 200.
    TBeepAction written;
    frame->CtrlsToData(&written);
    EXPECT_EQ(written.Frequency(), 10000) << "the edit keeps to its maximum";
    EXPECT_EQ(written.Duration(), 35);
}

// Clicking the SSL box swaps ports 25 and 587; a port outside that pair is left alone, and so is
// the port when an action is loaded.
TEST_F(NotifyFrames, EmailPortFollowsTheSslBoxOnClicksOnly)
{
    // Port and Checked are loaded into the frame, After is the port expected once the box has been
    // clicked.
    struct TCase {
        int Port;
        bool Checked;
        int After;
    };
    // Checking the box turns 25 into 587, and clearing it turns 587 into 25. 2525 stays when the
    // box is checked and 465 stays when it is cleared, as a port the user chose must not be
    // overwritten.
    for (const TCase& c : {TCase{25, false, 587}, TCase{2525, false, 2525}, TCase{587, true, 25},
             TCase{465, true, 465}}) {
        SCOPED_TRACE(c.Port);
        auto* action = SetAction(std::make_unique<TSendEmailAction>());
        action->SetPort(c.Port);
        action->SetUseSSL(c.Checked);
        auto frame = Load<TSendEmailActionFrame>(action);
        EXPECT_EQ(frame->edPort->Value(), c.Port) << "loading never switches";
        ClickButton(frame->chkUseSSL);
        EXPECT_EQ(frame->chkUseSSL->isChecked(), !c.Checked);
        EXPECT_EQ(frame->edPort->Value(), c.After);
    }
    // Loaded checked with port 25: the port stays 25.
    auto* action = SetAction(std::make_unique<TSendEmailAction>());
    action->SetPort(25);
    // This pair tells a click from a mere change of state: if the swap ran whenever the box became
    // checked, loading would turn 25 into 587.
    action->SetUseSSL(true);
    auto frame = Load<TSendEmailActionFrame>(action);
    EXPECT_TRUE(frame->chkUseSSL->isChecked());
    EXPECT_EQ(frame->edPort->Edit1()->text(), QStringLiteral("25"));
}

// The password is masked on screen, and neither it nor the subject loses its outer spaces on
// saving.
TEST_F(NotifyFrames, EmailPasswordShowsAsDotsAndTextsStayAsTyped)
{
    auto* action = SetAction(std::make_unique<TSendEmailAction>());
    action->SetPass(QStringLiteral("hunter2"));
    auto frame = Load<TSendEmailActionFrame>(action);
    EXPECT_EQ(frame->edPassword->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(frame->edPassword->displayText().contains(QStringLiteral("hunter2")));
    // One mask character stands for each of the seven characters of "hunter2".
    EXPECT_EQ(frame->edPassword->displayText().size(), 7);
    // Spaces can belong to a password, so trimming it here would store a different one. The chat
    // id and the sound file name are treated the other way and do lose theirs.
    TypeInto(frame->edPassword, QStringLiteral(" new pass "));
    TypeInto(frame->edSubject, QStringLiteral("  {$MARKET_NAME}  "));
    TSendEmailAction written;
    frame->CtrlsToData(&written);
    EXPECT_EQ(written.Pass(), QStringLiteral(" new pass "));
    EXPECT_EQ(written.Subject(), QStringLiteral("  {$MARKET_NAME}  "));
}

// The label beside the password depends on whether a secret store is set.
TEST_F(NotifyFrames, EmailPasswordSaysWhereItIsKept)
{
    const struct {
        bool Keyring;
        const char* Text;
    } places[] = {
        {false, "in the settings file, readable by anyone who can read your files"},
        {true, "in the desktop keyring"},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.Keyring);
        // The store is swapped before the frame is built, so each pass reads the label of a frame
        // made under that store. A null store stands for keeping the password in the settings
        // file.
        SetSecretStore(place.Keyring ? std::make_shared<TFakeSecretStore>() : nullptr);
        auto* action = SetAction(std::make_unique<TSendEmailAction>());
        auto frame = Load<TSendEmailActionFrame>(action);
        EXPECT_EQ(frame->lbPasswordPlace->text(), QLatin1String(place.Text));
        // Sharing a parent keeps the label in the same part of the frame as the password it speaks
        // of.
        EXPECT_EQ(frame->lbPasswordPlace->parentWidget(), frame->edPassword->parentWidget());
    }
    // The store is shared by the whole process, so the fake one must not remain for the tests that
    // follow.
    SetSecretStore(nullptr);
}

// Confirmation has two ways in: typing a target and saving it, or pressing the note's button.
// Saving a target that was merely loaded must not confirm it, or opening and saving a rule would
// approve an address nobody had looked at.
TEST_F(NotifyFrames, TypedTargetsAreConfirmedOnSaveLoadedOnesOnlyByTheButton)
{
    const QString loaded = QStringLiteral("loaded@example.com");
    const QString typed = QStringLiteral("typed@example.com");
    // Confirmations outlast a frame, so both addresses are forgotten first; otherwise an earlier
    // one would hide the note and make the checks meaningless.
    ForgetMessageTarget(MailMessageTarget(loaded));
    ForgetMessageTarget(MailMessageTarget(typed));

    // Loaded, untouched: still not confirmed after saving.
    auto* action = SetAction(std::make_unique<TSendEmailAction>());
    // Set on the action and not typed, which is what makes this address a loaded one.
    action->SetToAddr(loaded);
    auto frame = Load<TSendEmailActionFrame>(action);
    EXPECT_TRUE(frame->ToAddrNote->isVisible());
    EXPECT_EQ(frame->ToAddrNote->lbNote->text(),
        QStringLiteral("This action sends to loaded@example.com, which is not confirmed on this computer."));
    TSendEmailAction untouched;
    frame->CtrlsToData(&untouched);
    EXPECT_FALSE(IsMessageTargetConfirmed(MailMessageTarget(loaded)));

    // Typed: confirmed once saved.
    TypeInto(frame->edToAddr, typed);
    // The note already names the new address while it is only typed; the confirmation itself waits
    // for CtrlsToData.
    EXPECT_TRUE(frame->ToAddrNote->isVisible());
    EXPECT_TRUE(frame->ToAddrNote->lbNote->text().contains(typed));
    TSendEmailAction written;
    frame->CtrlsToData(&written);
    EXPECT_TRUE(IsMessageTargetConfirmed(MailMessageTarget(typed)));
    // Only the address in the box at the time of saving is confirmed, not the one it replaced.
    EXPECT_FALSE(IsMessageTargetConfirmed(MailMessageTarget(loaded)));

    // The button confirms the loaded one, and the note goes.
    TypeInto(frame->edToAddr, loaded);
    ASSERT_TRUE(frame->ToAddrNote->isVisible());
    // Nothing is saved between the click and the check, so the button confirms by itself.
    ClickButton(frame->ToAddrNote->btnConfirm);
    EXPECT_TRUE(IsMessageTargetConfirmed(MailMessageTarget(loaded)));
    EXPECT_FALSE(frame->ToAddrNote->isVisible());

    // The same for a chat.
    const QString chat = QStringLiteral("-100777");
    ForgetMessageTarget(TelegramMessageTarget(chat));
    auto* telegram = SetAction(std::make_unique<TMarketSendTelegramMsgAction>());
    // The outer spaces make the text in the edit differ from the stored id without any typing.
    telegram->SetChatId(QStringLiteral("  ") + chat + QStringLiteral(" "));
    auto chatFrame = Load<TMarketSendTelegramMsgActionFrame>(telegram);
    EXPECT_EQ(chatFrame->edChatId->text(), chat) << "trimmed when loaded";
    EXPECT_TRUE(chatFrame->ChatIdNote->isVisible());
    EXPECT_TRUE(chatFrame->ChatIdNote->lbNote->text().contains(MessageTargetDisplay(TelegramMessageTarget(chat))));
    TMarketSendTelegramMsgAction unchanged;
    chatFrame->CtrlsToData(&unchanged);
    // The trimming done on loading must not count as an edit by the user, or this save would
    // confirm the chat.
    EXPECT_FALSE(IsMessageTargetConfirmed(TelegramMessageTarget(chat)));
    ClickButton(chatFrame->ChatIdNote->btnConfirm);
    EXPECT_TRUE(IsMessageTargetConfirmed(TelegramMessageTarget(chat)));
    EXPECT_FALSE(chatFrame->ChatIdNote->isVisible());
}

// A single chat goes straight into the edit without a picker. An empty answer gives an error and
// leaves the edit as it was.
TEST_F(NotifyFrames, OneChatFillsTheIdNoneShowsTheError)
{
    auto* action = SetAction(std::make_unique<TMarketSendTelegramMsgAction>());
    auto frame = Load<TMarketSendTelegramMsgActionFrame>(action);
    Double().SetBotUpdates("[" + Update(1, R"({"id":55501,"first_name":"Ann","type":"private"})") + "]");
    Detect(*frame);
    EXPECT_EQ(frame->edChatId->text(), QStringLiteral("55501"));
    EXPECT_FALSE(frame->lbError->isVisible());
    EXPECT_EQ(TAvailTelegramChatsForm::Instance(), nullptr);

    // The same frame asks again, so this also shows that a failed search keeps the id 55501 found
    // before.
    Double().SetBotUpdates("[]");
    Detect(*frame);
    EXPECT_TRUE(frame->lbError->isVisible());
    EXPECT_EQ(frame->lbError->text(),
        QStringLiteral("Error: No chats detected. Please send a message to your Telegram Bot or add "
                       "(or re-add) it to a Telegram Group."));
    EXPECT_EQ(frame->edChatId->text(), QStringLiteral("55501"));
}

// Goes through a blank token, a refused one and a malformed one; each ends in a message on the
// frame that does not give the token away.
TEST_F(NotifyFrames, ChatErrorsNeverShowTheToken)
{
    auto* action = SetAction(std::make_unique<TMarketSendTelegramMsgAction>());
    auto frame = Load<TMarketSendTelegramMsgActionFrame>(action);
    // A token of spaces only counts as missing.
    AppOptions().SetTelegramBotToken(QStringLiteral("   "));
    Detect(*frame);
    EXPECT_EQ(frame->lbError->text(),
        QStringLiteral("Error: Missing Telegram Bot Token. Check Options -> 3rd Party Integrations -> Telegram."));

    // A token the bot does not know: the API's refusal, without the token.
    const QString unknown = QStringLiteral("7099999999:ZZHdqTcvCH1vGWJxfSeofSAs0K5PALDxyz");
    AppOptions().SetTelegramBotToken(unknown);
    Detect(*frame);
    EXPECT_TRUE(frame->lbError->isVisible());
    EXPECT_TRUE(frame->lbError->text().startsWith(QStringLiteral("Error: ")));
    // The Bot API takes the token as part of the request's address, so an error text that quotes
    // the address would reveal it. The check looks for the part after the colon, which is the
    // secret half.
    EXPECT_FALSE(frame->lbError->text().contains(QStringLiteral("ZZHdqTcvCH1vGWJxfSeofSAs0K5PALDxyz")))
        << frame->lbError->text().toStdString();

    // Slashes and dots would change the path of the request, so a token of this shape gets a
    // message of its own instead of the API's refusal.
    AppOptions().SetTelegramBotToken(QStringLiteral("7099999999:abc/../x"));
    Detect(*frame);
    EXPECT_EQ(frame->lbError->text(), QStringLiteral("Error: The Telegram Bot Token is not valid."));
}

// With more than one chat the user chooses from a list, and a click in any column of a row has to
// yield that row's id.
TEST_F(NotifyFrames, SeveralChatsOpenThePickerBelowTheButton)
{
    auto* action = SetAction(std::make_unique<TMarketSendTelegramMsgAction>());
    auto frame = Load<TMarketSendTelegramMsgActionFrame>(action);
    // Near the top left there is room below the button. Otherwise the picker would be pushed back
    // into the work area and the exact position check would fail.
    frame->move(20, 20);
    Double().SetBotUpdates(ThreeChats());
    Detect(*frame);
    TAvailTelegramChatsForm* picker = TAvailTelegramChatsForm::Instance();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Select Telegram Chat"));
    // The button's bottom-left corner in screen coordinates. It is compared with frameGeometry(),
    // which includes the window's border and title bar.
    const QPoint below = frame->btnListAvailableChatIds->mapToGlobal(
        QPoint(0, frame->btnListAvailableChatIds->height()));
    EXPECT_EQ(picker->frameGeometry().topLeft(), below);
    QTableWidget* grid = picker->gdChats();
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Chat_ID"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Type"));
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), QStringLiteral("Title"));
    // Rows count from 0, so row 1 is the second update: the rows keep the order of the answer, and
    // the first name "Ann" serves as the title.
    EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("55501"));
    EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("private"));
    EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral("Ann"));
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    // Every row shows without scrolling.
    EXPECT_LE(grid->visualItemRect(grid->item(2, 0)).bottom(), grid->viewport()->height());

    // A click on the title of the third chat chooses its id.
    const QRect cell = grid->visualItemRect(grid->item(2, 2));
    // visualItemRect() gives viewport coordinates, and the viewport is the widget that receives a
    // table's mouse events, so the click goes there and not to the grid.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(frame->edChatId->text(), QStringLiteral("-4007"));
    // The wait lets the event loop run, as the window need not be gone by the time the click
    // returns.
    EXPECT_TRUE(QTest::qWaitFor([] { return TAvailTelegramChatsForm::Instance() == nullptr; }, WaitMs));
}

// Checks the placing rule on plain numbers first, then on a real picker, and finally that the
// picker is single and closes when it loses activation.
TEST_F(NotifyFrames, ThePickerStaysInsideTheWorkArea)
{
    const QRect area(0, 0, 800, 600);
    // Fits already, so it is not moved.
    EXPECT_EQ(KeepInsideArea(QRect(100, 100, 300, 200), area), QPoint(100, 100));
    // The right edge would be at 700 + 300 = 1000, 200 past the area, so x becomes 500. The bottom
    // would be at 500 + 200 = 700, 100 past it, so y becomes 400.
    EXPECT_EQ(KeepInsideArea(QRect(700, 500, 300, 200), area), QPoint(500, 400));
    // Only the width runs over here, and y stays at 100: the two directions are handled apart.
    EXPECT_EQ(KeepInsideArea(QRect(700, 100, 300, 200), area), QPoint(500, 100));

    // Opened near the screen's bottom-right corner: moved up and left.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Ten pixels from the corner leave no room for the picker on either side, so it has to move
    // both ways.
    const QPoint corner = work.bottomRight() - QPoint(10, 10);
    TChatList chats = {{QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("private")},
        {QStringLiteral("2"), QStringLiteral("B"), QStringLiteral("group")}};
    // The choice is not under test here, so the callback does nothing.
    ShowAvailTelegramChats(chats, corner, [](const QString&) { });
    TAvailTelegramChatsForm* picker = TAvailTelegramChatsForm::Instance();
    ASSERT_NE(picker, nullptr);
    const QRect placed = picker->frameGeometry();
    EXPECT_TRUE(work.contains(placed)) << work.width() << "x" << work.height() << " " << placed.x() << "," << placed.y() << " " << placed.width()
                                       << "x" << placed.height();
    EXPECT_LT(placed.left(), corner.x());
    EXPECT_LT(placed.top(), corner.y());
    // Only one picker: showing again fills the same window.
    ShowAvailTelegramChats(chats, QPoint(10, 10), [](const QString&) { });
    EXPECT_EQ(TAvailTelegramChatsForm::Instance(), picker);

    // Like a drop-down, it goes once another window is activated.
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
    // The picker had to be active before this point, since it is the loss of activation that
    // closes it.
    QWidget other;
    other.show();
    other.activateWindow();
    // Asks Instance() and not the `picker` pointer, which must not be used once the window has
    // gone.
    EXPECT_TRUE(QTest::qWaitFor([] { return TAvailTelegramChatsForm::Instance() == nullptr; }, WaitMs));
}

// Closes the frame while its request is running. The late answer must neither reach the deleted
// frame nor open a picker.
TEST_F(NotifyFrames, AnAnswerForAClosedFrameIsDropped)
{
    auto* action = SetAction(std::make_unique<TMarketSendTelegramMsgAction>());
    auto frame = Load<TMarketSendTelegramMsgActionFrame>(action);
    // Three chats, because a single one would not open a picker even for a living frame and the
    // last check would prove nothing.
    Double().SetBotUpdates(ThreeChats());
    // Clicks directly instead of calling Detect(), which would wait for the answer.
    ClickButton(frame->btnListAvailableChatIds);
    ASSERT_TRUE(frame->Detecting());
    EXPECT_EQ(BusyCursorDepth(), 1);
    frame.reset();
    EXPECT_EQ(BusyCursorDepth(), 0) << "the closed frame's busy cursor ends with it";
    // First the worker thread has to finish, so that whatever it posts to the main thread is in
    // the queue.
    ASSERT_TRUE(QTest::qWaitFor([] { return RunningWorkerThreadCount() == 0; }, WaitMs));
    // Then the queue is emptied. Without this the last check could pass just because the answer
    // had not been delivered yet.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(TAvailTelegramChatsForm::Instance(), nullptr);
}

// Any name other than spaces enables the button; whether the file exists is found out only on the
// click.
TEST_F(NotifyFrames, SoundPlayNeedsANameAndAnExistingFile)
{
    auto* action = SetAction(std::make_unique<TPlaySoundAction>());
    action->SetSoundFn(QStringLiteral("  "));
    auto frame = Load<TPlaySoundActionFrame>(action);
    EXPECT_FALSE(frame->cmdPlayStop->isEnabled());
    EXPECT_FALSE(frame->btnPlayStop->isEnabled());
    TypeInto(frame->edSoundFn, QStringLiteral("   "));
    EXPECT_FALSE(frame->btnPlayStop->isEnabled()) << "spaces only";

    QTemporaryDir dir;
    // The folder exists but the file is never created.
    const QString missing = dir.filePath(QStringLiteral("gone.wav"));
    TypeInto(frame->edSoundFn, QStringLiteral(" ") + missing);
    ASSERT_TRUE(frame->btnPlayStop->isEnabled());
    // Takes the message boxes and records them, so it has to exist before the click; a real modal
    // box would hold up the test.
    TScopedMessageBoxHandler boxes;
    ClickButton(frame->btnPlayStop);
    ASSERT_EQ(boxes.Calls().size(), 1);
    // The message gives the bare file name, without its folder.
    EXPECT_EQ(boxes.Calls().front().Text, QStringLiteral("File (gone.wav) does not exist."));
    EXPECT_FALSE(frame->WavePlayerNew1()->IsPlaying());

    TPlaySoundAction written;
    frame->CtrlsToData(&written);
    EXPECT_EQ(written.SoundFn(), missing) << "trimmed";
}

// A short silent wave file.
void WriteWave(const QString& fileName)
{
    // 800 samples at 8000 a second last a tenth of a second, short enough to wait for the end.
    const quint32 samples = 800;
    QByteArray data;
    // Copies the bytes as they lie in memory, which on a little-endian machine is the order a RIFF
    // file uses.
    const auto put32 = [&](quint32 v) { data.append(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](quint16 v) { data.append(reinterpret_cast<const char*>(&v), 2); };
    data.append("RIFF");
    // The RIFF size counts all that follows this field: 36 bytes of headers and 1600 of samples,
    // 1636 in all, for a file of 1644 bytes.
    put32(36 + samples * 2);
    data.append("WAVEfmt ");
    // Length of the format block, the six fields from here to the "data" mark: four of 2 bytes and
    // two of 4.
    put32(16);
    // Format 1 is plain PCM; the next field is the number of channels, one.
    put16(1);
    put16(1);
    put32(8000);
    // Bytes per second: 8000 samples of 2 bytes. The two fields after it repeat the sample size,
    // as 2 bytes and as 16 bits.
    put32(16000);
    put16(2);
    put16(16);
    data.append("data");
    put32(samples * 2);
    // Samples of 16 bits are signed, so zero is silence.
    data.append(QByteArray(static_cast<int>(samples * 2), '\0'));
    QFile file(fileName);
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The image on the button has to match the player's state after a start, a stop and the natural
// end of the sound.
TEST_F(NotifyFrames, ThePlayButtonFollowsThePlayer)
{
    QTemporaryDir dir;
    const QString wave = dir.filePath(QStringLiteral("ding.wav"));
    WriteWave(wave);
    auto* action = SetAction(std::make_unique<TPlaySoundAction>());
    action->SetSoundFn(wave);
    auto frame = Load<TPlaySoundActionFrame>(action);
    EXPECT_EQ(frame->ShownImage(), TPlaySoundActionFrame::piPlay);
    TScopedMessageBoxHandler boxes;
    ClickButton(frame->btnPlayStop);
    EXPECT_TRUE(boxes.Calls().isEmpty());
    // A machine without a sound device may not start playing, so the image is compared with what
    // the player says and not with a fixed one.
    EXPECT_EQ(frame->ShownImage(),
        frame->WavePlayerNew1()->IsPlaying() ? TPlaySoundActionFrame::piStop : TPlaySoundActionFrame::piPlay);
    if (frame->WavePlayerNew1()->IsPlaying()) {
        // Stopped by a click...
        ClickButton(frame->btnPlayStop);
        EXPECT_FALSE(frame->WavePlayerNew1()->IsPlaying());
        EXPECT_EQ(frame->ShownImage(), TPlaySoundActionFrame::piPlay);
        // ... or at its end (played or not, with or without a sound device).
        ClickButton(frame->btnPlayStop);
    }
    // Returns at once if nothing is playing; otherwise it waits for the short wave to end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->WavePlayerNew1()->IsPlaying(); }, WaitMs));
    EXPECT_EQ(frame->ShownImage(), TPlaySoundActionFrame::piPlay);
}

// The dialog opens in the folder of the file already named, or in the default sound folder when no
// file is named. Cancelling changes nothing.
TEST_F(NotifyFrames, BrowseStartsInTheFilesFolderOrTheSoundFolder)
{
    // The dialog opens only folders that exist.
    const QDir soundFolder(TPlaySoundActionFrame::DefaultSoundFolder());
    // True only if this test created the folder, so that one which was there before is never
    // removed.
    const bool made = !soundFolder.exists() && QDir().mkpath(soundFolder.path());
    // A guard, so that the folder also goes when the test returns early.
    const auto cleanUp = qScopeGuard([&] {
        if (made)
            QDir().rmdir(soundFolder.path());
    });
    auto* action = SetAction(std::make_unique<TPlaySoundAction>());
    auto frame = Load<TPlaySoundActionFrame>(action);
    QString shownDir;
    QStringList filters;
    QString suffix;
    QString chosen = QStringLiteral("/tmp/sounds/bell.wav");
    // Stands in for running the dialog: it notes how the frame set it up and answers with
    // `chosen`. That is captured by reference, so the second click gets the value set just before
    // it.
    frame->ExecOpenDialog = [&](QFileDialog& dialog) {
        shownDir = dialog.directory().absolutePath();
        filters = dialog.nameFilters();
        suffix = dialog.defaultSuffix();
        return chosen;
    };
    ClickButton(frame->btnBrowse);
    EXPECT_EQ(shownDir, TPlaySoundActionFrame::DefaultSoundFolder());
    EXPECT_EQ(filters, QStringList({QStringLiteral("Wave audio files (*.wav)"), QStringLiteral("All files (*.*)")}));
    EXPECT_EQ(suffix, QStringLiteral("wav"));
    EXPECT_EQ(frame->edSoundFn->text(), chosen);

    QTemporaryDir dir;
    // The file itself does not exist; its folder is enough to decide where the dialog starts.
    TypeInto(frame->edSoundFn, dir.filePath(QStringLiteral("alarm.wav")));
    // An empty name is how the dialog's cancelling is reported.
    chosen.clear();
    ClickButton(frame->btnBrowse);
    EXPECT_EQ(shownDir, QDir(dir.path()).absolutePath());
    EXPECT_EQ(frame->edSoundFn->text(), dir.filePath(QStringLiteral("alarm.wav"))) << "cancelled";
}

// Opens the modal list of placeholders and compares it with those the message actions know.
TEST_F(NotifyFrames, TheVariablesButtonListsThePlaceholders)
{
    auto* action = SetAction(std::make_unique<TSendEmailAction>());
    auto frame = Load<TSendEmailActionFrame>(action);
    QString title;
    QStringList lines;
    bool readOnly = false;
    // The click further down runs the modal form and does not return until it closes. The
    // inspection is therefore queued beforehand and runs inside the form's own event loop.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TMsgVariablesForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        title = form->windowTitle();
        lines = form->mmVariables()->toPlainText().split(QLatin1Char('\n'));
        readOnly = form->mmVariables()->isReadOnly();
        // Closes the form; without it the click would never return.
        QTest::keyClick(form, Qt::Key_Escape);
    });
    ClickButton(frame->btnVariables);
    // The values were copied out while the form was open, since it may be gone by now.
    EXPECT_EQ(title, QStringLiteral("Message Variables"));
    EXPECT_TRUE(readOnly);
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines.front(), QStringLiteral("{$COMPETITION_NAME}"));
    EXPECT_EQ(lines.back(), QStringLiteral("{$STRATEGY_NAME}"));
    // Each one is a placeholder the message actions fill in.
    for (const QString& line : lines)
        EXPECT_NE(std::find(MsgPlaceholders.begin(), MsgPlaceholders.end(), line.toStdString()),
            MsgPlaceholders.end())
            << line.toStdString();
}

} // namespace
