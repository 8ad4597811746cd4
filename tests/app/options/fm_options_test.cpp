// The options dialog driven as a user drives it, over the program's options.

#include <app/options/fm_options.h>

#include <app/options/hot_keys.h>
#include <model/app_options.h>
#include <model/data_folders.h>
#include <model/secret_store.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/fake_secret_store.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/url_catcher_fixture.h>
#include <ui/controls/clr_btn.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_base_edit.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/sounds.h>
#include <ui/controls/visual_styles.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Option values by name; enumerations (which Qt is not told about) as their
// ordinals.
QMetaProperty OptionProperty(const char* name)
{
    // A misspelt name gives index -1. The expectation records the failure under that name but does
    // not stop the test, so the caller goes on with an invalid property.
    const QMetaObject& meta = TOptions::staticMetaObject;
    const int index = meta.indexOfProperty(name);
    EXPECT_GE(index, 0) << name;
    return meta.property(index);
}

// Reads the two private texts through their getters and the rest through the meta-object.
// Enumerations come back as plain ints, so a result compares directly with the values in the rows
// below.
QVariant OptionValue(const TOptions& options, const char* name)
{
    // The private texts are no published options.
    if (qstrcmp(name, "UserName") == 0)
        return options.UserName();
    if (qstrcmp(name, "TelegramBotToken") == 0)
        return options.TelegramBotToken();
    const QMetaProperty property = OptionProperty(name);
    const QVariant value = property.read(&options);
    if (!(property.metaType().flags() & QMetaType::IsEnumeration))
        return value;
    // Starts from zero because only as many bytes as the enumeration has are copied in: a one-byte
    // enumeration of ordinal 2 fills the lowest byte and leaves the other seven clear, giving 2.
    // This counts on little-endian byte order and on an enumeration of at most eight bytes.
    qint64 bits = 0;
    std::memcpy(&bits, value.constData(), static_cast<std::size_t>(value.metaType().sizeOf()));
    return QVariant(static_cast<int>(bits));
}

// The counterpart of OptionValue: it takes the same names and the same int form of enumerations,
// so a value read by one can be written by the other.
void SetOptionValue(TOptions& options, const char* name, const QVariant& value)
{
    if (qstrcmp(name, "UserName") == 0)
        return options.SetUserName(value.toString());
    if (qstrcmp(name, "TelegramBotToken") == 0)
        return options.SetTelegramBotToken(value.toString());
    const QMetaProperty property = OptionProperty(name);
    if (!(property.metaType().flags() & QMetaType::IsEnumeration)) {
        property.write(&options, value);
        return;
    }
    // Makes a variant of the enumeration's own type and fills its bytes from the ordinal, since Qt
    // has no conversion from int registered for it. The size copied is again that of the
    // enumeration, not of the int.
    QVariant typed(property.metaType());
    const qint64 bits = value.toInt();
    std::memcpy(typed.data(), &bits, static_cast<std::size_t>(typed.metaType().sizeOf()));
    property.write(&options, typed);
}

// Brings the pages holding `widget` to the front, as a user would.
void ShowPageOf(QWidget* widget)
{
    // Climbs from the widget to its window and turns every tab widget on the way, so a control on
    // a tab within a tab gets both levels shown.
    for (QWidget* child = widget; child && child->parentWidget(); child = child->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget());
        // QTabWidget keeps its pages in a stacked widget of its own, so `child` is a page only
        // when its parent is a stack and its grandparent is the tab widget.
        if (auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr)
            tabs->setCurrentWidget(child);
    }
}

// Finds a control by object name and type. The expectation is not fatal: with a wrong name the
// failure tells which one, and null goes back to the caller.
template <class T> T* Find(QWidget* form, const char* name)
{
    auto* widget = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Clicks the middle of the round mark as the current style places it. A radio button reacts only
// on its mark and label, so the middle of a widget wider than its text could miss.
void ClickRadio(QRadioButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect indicator = button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Types over a number edit's text without Enter, which would press the
// dialog's default button.
void TypeNumber(TBaseEdit* edit, const QString& text)
{
    edit->Edit1()->setFocus();
    // With everything selected the first key replaces the old text; otherwise typing 12 into a
    // field that holds 7 would leave both numbers in it.
    edit->Edit1()->selectAll();
    QTest::keyClicks(edit->Edit1(), text);
}

// How Act handles a control: a mouse click on a check box or radio button, keys typed into an
// edit, one Up or Down key for a combo box, or a colour set directly on its button.
enum TAct { aClick, aType, aUp, aDown, aColor };

// One control and its option: the value the options hold before the dialog
// opens (invalid: the opposite of the flag's default), what the user does,
// and the value the option has after "&Ok". Dependent controls come before
// the boxes that enable them.
struct TRow {
    // The object name Find looks up. Control, Option and Typed are bare pointers, so their texts
    // must outlive the row; literals do, and Rows keeps the names it builds.
    const char* Control;
    const char* Option;
    // Also what the option must still hold after Cancel, or after an "&Ok" with nothing changed.
    QVariant Before;
    TAct Act;
    // Invalid here means the opposite of Before, which for a flag with no Before either is its
    // default again.
    QVariant After;
    // The keys for aType, which may differ from After: the bot token is typed with blanks around
    // it and expected without them.
    const char* Typed = "";
};

// Builds the table the dialog tests run through: fixed rows first, then generated ones for the
// five sounds, the ten stakes and each race distance.
std::vector<TRow> Rows()
{
    // The rows are acted on from top to bottom in one open dialog, so their order counts. The
    // error retain time, for one, is typed while errors still show in the market window; the
    // rbMsgBox row after it disables that edit, and the other way round Act would meet a disabled
    // control.
    std::vector<TRow> rows = {
        {"edUserName", "UserName", QStringLiteral("trader1"), aType, QStringLiteral("trader2"), "trader2"},
        {"rbNativeLogin", "LoginType", ltWB, aClick, ltNative},
        {"rbStreamAPI", "BFAPIType", baAPING, aClick, baStreamAPI},
        {"chkShowSingleBetDlgPriceData", "ShowSingleBetDlgPriceData", {}, aClick, {}},
        {"chkShowDualBetDlgPriceData", "ShowDualBetDlgPriceData", {}, aClick, {}},
        {"chkShowStopLossDlgPriceData", "ShowStopLossDlgPriceData", {}, aClick, {}},
        {"edFavCount", "PosCount", 3, aType, 7, "7"},
        {"chkShowJointCoFavs", "ManualShowJointCoFavs", {}, aClick, {}},
        {"chkDisplayFav", "DisplayFavPos", true, aClick, false},
        {"btnSmallGraphColor", "SmallGraphColor", 0x123456, aColor, 0x654321},
        {"btnSmallGraphInPlayColor", "SmallGraphInPlayColor", 0x102030, aColor, 0x302010},
        {"chkShowUsername", "ShowUsername", {}, aClick, {}},
        {"rbPlaceBackIfMatched", "ConsecutivelyOption", tcPlaceOppositeIfMatched, aClick, tcPlaceBackIfLayMatched},
        {"chkPlaceConsecutively", "PlaceBetsConsecutively", true, aClick, false},
        {"edRetryPeriod", "PendingOffsetRetryPeriod", 7, aType, 12, "12"},
        {"rbPendingOffsetBetCancel", "PendingOffsetBetFailAction", faRetry, aClick, faCancel},
        {"rbUseTheMostProfitablePrice", "GreeningUpPrice", gpAvailable, aClick, gpTheBestPossible},
        {"chkAdvGreenUpEnabled", "AdvGreenUpEnabled", {}, aClick, {}},
        {"edMinBackOddsOfImpossible", "GreenUpMinBackOddsOfImpossibleOutcome", 5.0, aType, 10.0, "10"},
        {"chkUseLiveScores", "GreenUpUseLiveScores", {}, aClick, {}},
        {"chkIgnoreImpossible", "GreenUpIgnoreImpossibleOutcomes", true, aClick, false},
        {"rbAnyBetIsBeingPlaced", "GreeningUpBtnDisableType", dtWhileGreeningUp, aClick, dtWhileAny},
        {"chkDisableGreeningUp", "DisableGreeningUpBtn", true, aClick, false},
        {"chkGreenUpCancelSelectionBets", "GreenUpCancelSelectionBets", {}, aClick, {}},
        {"chkGreenUpAllCancelAllBets", "GreenUpAllCancelAllBets", {}, aClick, {}},
        {"edErrorRetainTime", "ErrorRetainTime", 9, aType, 33, "33"},
        {"rbMsgBox", "BetErrorDisplay", bdThisWindow, aClick, bdMsgBox},
        // Logging starts off so that opening the dialog deletes nothing.
        {"chkCreateLog", "CreateLog", false, aClick, true},
        {"edLogDays", "MaxLogAge", 100, aType, 200, "200"},
        {"chkDeleteOld", "DeleteOldLogs", true, aClick, false},
        {"rbWoMType5", "WoMType", wmType7, aClick, wmType5},
        {"edTime", "BeforeTimeValue", 7, aType, 9, "9"},
        {"cbTimeKind", "BeforeTimeKind", durMinutes, aUp, durSeconds},
        {"chkShowNETBtn", "ShowNETBtn", {}, aClick, {}},
        {"cbDisplay", "RaceTimerDisplay", rtdElapsedPrc, aDown, rtdRemainingPrc},
        {"chkSmooth", "RaceTimerSmooth", {}, aClick, {}},
        {"chkShowRaceTimer", "ShowRaceTimer", true, aClick, false},
        {"chkSortMyMarkets", "SortMyMarkets", {}, aClick, {}},
        {"chkRestorePath", "RestorePath", {}, aClick, {}},
        {"edRefreshBalanceRate", "RefreshBalanceRate", 120, aType, 300, "300"},
        {"chkRefreshBalance", "RefreshBalance", true, aClick, false},
        {"edAPIDataReqThreshold", "APIDataReqThreshold", 5, aType, 9, "9"},
        {"edTelegramBotToken", "TelegramBotToken", QStringLiteral("1:before"), aType, QStringLiteral("2:after"),
            "  2:after "},
    };
    // The on/off option of each sound, with sound n at index n - 1; unlike the other sound options
    // these carry no number in their names.
    static const char* const switches[] = {"PlaySoundBeforeEventStart", "PlaySoundOnInPlay", "PlaySoundOnSuspended",
        "PlaySoundOnPartiallyMatched", "PlaySoundOnFullyMatched"};
    // Owns the built texts, static so that the pointers in the returned rows stay good after the
    // function ends. The next call clears it, so rows of an earlier call must not be used after
    // that.
    static std::vector<QByteArray> names;
    names.clear();
    names.reserve(200);
    // Stores a copy of the text and returns a pointer to the stored characters. A pointer into the
    // temporary argument would dangle as soon as the row had been added.
    auto keep = [](const QByteArray& text) { return names.emplace_back(text).constData(); };
    for (int n = 1; n <= 5; ++n) {
        // Sound 2, for example, starts with /a.wav, gets /b2.wav typed into edSoundFn2, then
        // changes to beeps and is switched off last. The file name comes first, while the sound is
        // still on and of the file kind.
        const QByteArray number = QByteArray::number(n);
        rows.push_back({keep("edSoundFn" + number), keep("SoundFn" + number), QStringLiteral("/a.wav"), aType,
            QStringLiteral("/b%1.wav").arg(n), keep("/b" + number + ".wav")});
        rows.push_back({keep("rbBeeps" + number), keep("SoundKind" + number), skSoundFn, aClick, skBeeps});
        if (switches[n - 1])
            rows.push_back({keep("chkSound" + number), switches[n - 1], true, aClick, false});
    }
    // Stake 4 goes from 4.5 to a typed 12. The half in the starting value also shows whether
    // fractions survive the way through the dialog.
    for (int i = 1; i <= 10; ++i) {
        const QByteArray number = QByteArray::number(i);
        rows.push_back({keep("edStake" + number), keep("Stake" + number), i + 0.5, aType, i * 3.0,
            keep(QByteArray::number(i * 3))});
    }
    // Index 0 is the distance 5f, so edHRaceTime5f goes from 1 to a typed 100. Each distance has
    // numbers of its own, which shows up two edits bound to each other's options.
    for (int i = 0; i < HorseRaceTimeCount; ++i) {
        const QByteArray name = HorseRaceDistanceName(i).toLatin1();
        rows.push_back({keep("edHRaceTime" + name), keep("HRaceTime" + name), i + 1, aType, i + 100,
            keep(QByteArray::number(i + 100))});
    }
    return rows;
}

// Shared ground of the dialog tests: it clears the program's options around each test, puts the
// rows' starting values in, works out what to expect and plays a row's action on the open form.
class OptionsFormTest : public ::testing::Test {
protected:
    // The program's options are shared by the whole process. Freeing them before and after each
    // test keeps values set by one test from reaching another.
    void SetUp() override { FreeAppOptions(); }
    void TearDown() override { FreeAppOptions(); }

    // The options before the dialog: every row's value.
    static void SetBefore(TOptions& options, const std::vector<TRow>& rows)
    {
        // The defaults are read from a separate fresh object, because `options` is being
        // overwritten in this very loop.
        const TOptions defaults{QString(), QString()};
        for (const TRow& row : rows) {
            // A flag that is off by default starts on. A dialog that failed to load it would show
            // it off, the click would turn it on, and the result would differ from the expected
            // off.
            const QVariant before
                = row.Before.isValid() ? row.Before : QVariant(!OptionValue(defaults, row.Option).toBool());
            SetOptionValue(options, row.Option, before);
        }
    }
    // Repeats the rule of SetBefore for the checks, so the expected value does not come from the
    // options under test.
    static QVariant Before(const TRow& row)
    {
        const TOptions defaults{QString(), QString()};
        return row.Before.isValid() ? row.Before : QVariant(!OptionValue(defaults, row.Option).toBool());
    }
    // For a flag that is off by default, Before gives true and After false.
    static QVariant After(const TRow& row) { return row.After.isValid() ? row.After : QVariant(!Before(row).toBool()); }

    // Plays one row on the open form as the user would. A missing control has already been
    // reported by Find, so its row is skipped and the remaining rows still run.
    static void Act(TOptionsForm* form, const TRow& row)
    {
        auto* control = Find<QWidget>(form, row.Control);
        if (!control)
            return;
        // A control on a page behind another is not visible, so its page must come forward before
        // the check and the action.
        ShowPageOf(control);
        // Events sent to a disabled control would change nothing and show up only as a wrong value
        // at the end; here the failure names the control.
        EXPECT_TRUE(control->isVisible() && control->isEnabled()) << row.Control;
        switch (row.Act) {
        case aClick:
            // Anything that is not a check box is taken for a radio button, so an aClick row must
            // name one of the two.
            if (auto* box = qobject_cast<QCheckBox*>(control))
                ClickCheckBoxThroughWindow(box);
            else
                ClickRadio(qobject_cast<QRadioButton*>(control));
            break;
        case aType:
            // Number edits wrap an inner line edit, which TypeNumber reaches; the plain text
            // fields take the keys themselves.
            if (auto* edit = qobject_cast<TBaseEdit*>(control))
                TypeNumber(edit, QString::fromLatin1(row.Typed));
            else
                TypeInto(control, QString::fromLatin1(row.Typed));
            break;
        case aUp:
        case aDown:
            control->setFocus();
            // One key moves a combo box by one entry, so After must be the neighbour of Before in
            // the list: Up from durMinutes gives durSeconds.
            QTest::keyClick(control, row.Act == aUp ? Qt::Key_Up : Qt::Key_Down);
            break;
        case aColor:
            // Sets the colour on the button itself, with no colour dialog to drive. What is tested
            // is the way from the button to the option.
            qobject_cast<TCustomColorButton*>(control)->SetValue(row.After.toInt());
            break;
        }
    }
};

// Changes every row's control in one dialog and compares all the options afterwards, once closing
// it with Cancel and once with "&Ok".
TEST_F(OptionsFormTest, OkStoresEveryControlIntoItsOptionAndCancelNothing)
{
    const std::vector<TRow> rows = Rows();
    for (const bool ok : {false, true}) {
        // Each round starts from the same values, whatever the round before left behind.
        SetBefore(AppOptions(), rows);
        TDialogDriver driver;
        // The steps are handed over beforehand because ShowOptionsDialog returns only once the
        // dialog has closed; the driver runs them while it is open.
        driver.Then<TOptionsForm>([&](TOptionsForm* form) {
            for (const TRow& row : rows)
                Act(form, row);
            QTest::mouseClick(Find<QPushButton>(form, ok ? "btnOk" : "btnCancel"), Qt::LeftButton);
        });
        TScopedMessageBoxHandler boxes;
        EXPECT_EQ(ShowOptionsDialog(), ok);
        // Without this a Cancel round could pass for the wrong reason: the options equal Before
        // also when no step has run.
        EXPECT_TRUE(driver.Finished());
        for (const TRow& row : rows)
            EXPECT_EQ(OptionValue(AppOptions(), row.Option), ok ? After(row) : Before(row))
                << row.Option << (ok ? " after Ok" : " after Cancel");
    }
}

// Opens the dialog and confirms it untouched, which tests loading and saving as a round trip. A
// stake of 1.5 shown or read back as a whole number, for example, would fail here.
TEST_F(OptionsFormTest, UnchangedOkKeepsEveryValue)
{
    const std::vector<TRow> rows = Rows();
    SetBefore(AppOptions(), rows);
    TDialogDriver driver;
    driver.Then<TOptionsForm>(
        [](TOptionsForm* form) { QTest::mouseClick(Find<QPushButton>(form, "btnOk"), Qt::LeftButton); });
    EXPECT_TRUE(ShowOptionsDialog());
    for (const TRow& row : rows)
        EXPECT_EQ(OptionValue(AppOptions(), row.Option), Before(row)) << row.Option;
}

// The notice must come from the user's click and not from the radio button being set while the
// options load, which would show it at every opening.
TEST_F(OptionsFormTest, TheApiNoticeShowsOnlyWhenTheUserChoosesAnApi)
{
    TOptions options{QString(), QString()};
    options.SetBFAPIType(baStreamAPI);
    TOptionsForm form(nullptr, &options);
    form.LoadFromOptions();
    form.show();
    // isVisible is false for every child of a window that is not shown, so the check for a hidden
    // notice means something only once the form is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* notice = Find<QLabel>(&form, "plAPINotice");
    // Makes sure that loading did choose the stream API; otherwise the hidden notice would prove
    // nothing.
    EXPECT_TRUE(Find<QRadioButton>(&form, "rbStreamAPI")->isChecked());
    EXPECT_FALSE(notice->isVisible());
    ClickRadio(Find<QRadioButton>(&form, "rbAPING"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QLatin1String("For the change to take effect, it is necessary to re-login."));
}

// A disabled edit still takes part in loading and saving, so the time is kept while errors go to a
// message box and is there again when the user switches back.
TEST_F(OptionsFormTest, TheRetainTimeIsDisabledOutsideTheMarketWindowButStored)
{
    TOptions options{QString(), QString()};
    options.SetBetErrorDisplay(bdMsgBox);
    options.SetErrorRetainTime(17);
    TOptionsForm form(nullptr, &options);
    form.LoadFromOptions();
    form.show();
    auto* retain = Find<TBaseEdit>(&form, "edErrorRetainTime");
    EXPECT_FALSE(retain->isEnabled());
    // Changes the option behind the form's back. Getting 17 after saving then shows that the value
    // came from the disabled edit and was not simply left alone.
    options.SetErrorRetainTime(5);
    form.SaveToOptions();
    EXPECT_EQ(options.ErrorRetainTime(), 17);
    ClickRadio(Find<QRadioButton>(&form, "rbThisWindow"));
    EXPECT_TRUE(retain->isEnabled());
}

// A tune that plays until the test ends it.
class THeldBackend final : public IAudioBackend {
public:
    // Enters itself in the test's list as it is made, so the list follows the order of creation.
    // The pointers do not own the backends and are good only while their owner lives.
    explicit THeldBackend(std::vector<THeldBackend*>& all) { all.push_back(this); }
    // Ignores the file and only notes that it plays, so the test needs neither a sound file nor an
    // audio device.
    void Play(const QString&) override { FPlaying = true; }
    void Stop() override { FPlaying = false; }
    bool IsPlaying() const override { return FPlaying; }
    // Ends the tune as the player itself would, handing on the error text. The flag is cleared
    // before the signal, so a slot that asks IsPlaying already gets false.
    void End(const QString& error)
    {
        FPlaying = false;
        emit Finished(error);
    }

private:
    bool FPlaying = false;
};

// Follows the five preview buttons through a start, a stop by the user and a failure. While one
// plays, its own button turns into the stop button and the other four are disabled.
TEST_F(OptionsFormTest, WhileOnePreviewPlaysTheOthersWait)
{
    TOptions options{QString(), QString()};
    // Every sound is switched on first, so that a disabled preview later on can only be due to the
    // one that plays.
    for (const char* name : {"PlaySoundBeforeEventStart", "PlaySoundOnInPlay", "PlaySoundOnSuspended",
             "PlaySoundOnPartiallyMatched", "PlaySoundOnFullyMatched"})
        SetOptionValue(options, name, true);
    for (const char* name : {"SoundKind1", "SoundKind2", "SoundKind3", "SoundKind4", "SoundKind5"})
        SetOptionValue(options, name, skBeeps);
    // Declared before the form, so the list outlives the form and the backends the form receives
    // from the factory.
    std::vector<THeldBackend*> backends;
    TOptionsForm form(nullptr, &options, [&] { return std::make_unique<THeldBackend>(backends); });
    form.LoadFromOptions();
    form.show();
    // The form makes one backend for each sound. The test stops here if the number differs, as the
    // list is indexed below.
    ASSERT_EQ(backends.size(), 5u);
    QPushButton* previews[5];
    // Button n goes to index n - 1, the same place as its backend: btnPreview3 belongs to
    // backends[2].
    for (int n = 1; n <= 5; ++n)
        previews[n - 1] = Find<QPushButton>(&form, QByteArray("btnPreview" + QByteArray::number(n)).constData());
    ShowPageOf(previews[2]);
    ASSERT_TRUE(previews[2]->isVisible() && previews[2]->isEnabled()) << previews[2]->isVisible();
    QTest::mouseClick(previews[2], Qt::LeftButton);
    ASSERT_TRUE(backends[2]->IsPlaying());
    // Only index 2 stays enabled, and only there does the text change, since that button must be
    // able to stop the tune.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(previews[i]->isEnabled(), i == 2) << i;
        EXPECT_EQ(previews[i]->text(), i == 2 ? QLatin1String("Stop playback") : QLatin1String("Preview sound")) << i;
    }
    // Pressed again it stops.
    QTest::mouseClick(previews[2], Qt::LeftButton);
    EXPECT_FALSE(backends[2]->IsPlaying());
    for (QPushButton* preview : previews) {
        EXPECT_TRUE(preview->isEnabled());
        EXPECT_EQ(preview->text(), QLatin1String("Preview sound"));
    }
    // A tune that fails tells why.
    ShowPageOf(previews[0]);
    QTest::mouseClick(previews[0], Qt::LeftButton);
    // Has to be in place before End, which reports the failure within the same call and so brings
    // up the message box at once.
    TScopedMessageBoxHandler boxes;
    backends[0]->End(QStringLiteral("No audio device"));
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].Text, QLatin1String("No audio device"));
    EXPECT_EQ(boxes.Calls()[0].Type, mtError);
    // A failure frees the other buttons just as a normal stop does.
    EXPECT_TRUE(previews[1]->isEnabled());
}

// The unit changes only above its limit: exactly 1048576 bytes are still 1024.00 KB and one byte
// more is 1.00 MB, with the same step from MB to GB. The last case is five and a half times
// 1073741824 and gives 5.50 GB.
TEST(LogFileSizeTextTest, KiloMegaAndGigaBytes)
{
    struct TCase {
        qint64 Size;
        const char* Text;
    };
    for (const TCase& c : {TCase{0, "0.00 KB"}, TCase{1536, "1.50 KB"}, TCase{1048576, "1024.00 KB"},
             TCase{1048577, "1.00 MB"}, TCase{1073741824, "1024.00 MB"}, TCase{1073741825, "1.00 GB"},
             TCase{5LL * 1073741824 + 536870912, "5.50 GB"}})
        EXPECT_EQ(LogFileSizeText(c.Size), QLatin1String(c.Text)) << c.Size;
}

// Log files made for one test in the logs folder, removed after it.
class OptionsLogsTest : public OptionsFormTest {
protected:
    // A path may already be gone, as some tests have the log deleted; QFile::remove then just
    // returns false.
    void TearDown() override
    {
        for (const QString& path : FMade)
            QFile::remove(path);
        OptionsFormTest::TearDown();
    }
    // Writes a file of exactly `size` bytes, so its size text is known, and notes it for TearDown.
    // The file is closed when the function returns, so the dialog sees its full length.
    QString MakeLog(const QString& name, qint64 size)
    {
        QDir().mkpath(GetLogsFolder());
        const QString path = QDir(GetLogsFolder()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        FMade.append(path);
        return path;
    }
    // Finds a log by the time in its first column, or returns null when it is not listed; the
    // deletion test relies on that null.
    static QTreeWidgetItem* RowOf(TCustomListViewEx* list, const QString& caption)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == caption)
                return list->topLevelItem(i);
        return nullptr;
    }
    QStringList FMade;
};

// Checks the captions, sizes and order of the list. The digits in a file name become the caption:
// 20310105101500 reads 2031-01-05 10:15:00.
TEST_F(OptionsLogsTest, TheLogsListNewestFirstWithTheirSizes)
{
    MakeLog(QStringLiteral("EventLog20310105101500.txt"), 1048576);
    MakeLog(QStringLiteral("EventLog20310106101500.txt"), 1048577);
    // Its stamp is too short to be a time, so it must not get a row.
    MakeLog(QStringLiteral("EventLog2031.txt"), 10);
    TOptions options{QString(), QString()};
    options.SetCreateLog(false);
    TOptionsForm form(nullptr, &options);
    form.LoadFromOptions();
    auto* list = Find<TCustomListViewEx>(&form, "lvExistingLogs");
    QTreeWidgetItem* older = RowOf(list, QStringLiteral("2031-01-05 10:15:00"));
    QTreeWidgetItem* newer = RowOf(list, QStringLiteral("2031-01-06 10:15:00"));
    ASSERT_TRUE(older && newer);
    EXPECT_EQ(older->text(1), QLatin1String("1024.00 KB"));
    EXPECT_EQ(newer->text(1), QLatin1String("1.00 MB"));
    // Compares only the order of the two rows, as the logs folder may hold other logs too.
    EXPECT_LT(list->indexOfTopLevelItem(newer), list->indexOfTopLevelItem(older));
    EXPECT_EQ(list->topLevelItem(0)->isSelected(), true);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        EXPECT_TRUE(list->topLevelItem(i)->text(0).startsWith(QLatin1Char('2'))) << "a name with no stamp is listed";
}

// Old logs are deleted as the dialog opens, not on "&Ok", so Cancel cannot bring them back.
TEST_F(OptionsLogsTest, OldLogsDeletedAtOpeningStayDeletedOnCancel)
{
    const QString old = MakeLog(QStringLiteral("EventLog20000105101500.txt"), 5);
    // Deleting takes logging and the deletion of old logs both switched on; a log of the year 2000
    // is far past an age of 30.
    AppOptions().SetCreateLog(true);
    AppOptions().SetDeleteOldLogs(true);
    AppOptions().SetMaxLogAge(30);
    TDialogDriver driver;
    driver.Then<TOptionsForm>([&](TOptionsForm* form) {
        // Looked at while the dialog is still open: the file has gone and the list no longer
        // offers it.
        EXPECT_FALSE(QFile::exists(old));
        EXPECT_EQ(RowOf(Find<TCustomListViewEx>(form, "lvExistingLogs"), QStringLiteral("2000-01-05 10:15:00")),
            nullptr);
        QTest::mouseClick(Find<QPushButton>(form, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(ShowOptionsDialog());
    EXPECT_FALSE(QFile::exists(old));
}

// Presses the button on the same row for three cases: a log in the logs folder, a file outside it
// and a log that no longer exists.
TEST_F(OptionsLogsTest, ViewLogOpensTheLogFileAsAFileAndTellsOfAFailure)
{
    const QString path = MakeLog(QStringLiteral("EventLog20310107101500.txt"), 20);
    TOptions options{QString(), QString()};
    options.SetCreateLog(false);
    TOptionsForm form(nullptr, &options);
    form.LoadFromOptions();
    form.show();
    auto* list = Find<TCustomListViewEx>(&form, "lvExistingLogs");
    QTreeWidgetItem* row = RowOf(list, QStringLiteral("2031-01-07 10:15:00"));
    ASSERT_NE(row, nullptr);
    list->setCurrentItem(row);
    ShowPageOf(list);
    {
        // The block ends this catcher before the next one is made, so each counts only its own
        // part of the test.
        TUrlCatcher catcher;
        QTest::mouseClick(Find<QPushButton>(&form, "btnViewLog"), Qt::LeftButton);
        ASSERT_EQ(catcher.Opened.size(), 1);
        EXPECT_EQ(catcher.Opened[0], QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    }
    // A path that is no log of the logs folder is never handed on.
    const QString outside = QDir(QDir::tempPath()).filePath(QStringLiteral("EventLog20310108101500.txt"));
    // The file exists and has a proper log name, so its folder is the only thing left to refuse it
    // for.
    QFile(outside).open(QIODevice::WriteOnly);
    FMade.append(outside);
    // The row carries the path to open in its user data; replacing it points the button at the
    // other file while the caption stays the same.
    row->setData(0, Qt::UserRole, outside);
    TUrlCatcher catcher;
    TScopedMessageBoxHandler boxes;
    QTest::mouseClick(Find<QPushButton>(&form, "btnViewLog"), Qt::LeftButton);
    EXPECT_TRUE(catcher.Opened.isEmpty());
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].Type, mtError);
    // A log that has gone meanwhile: nothing at all.
    row->setData(0, Qt::UserRole, path);
    QFile::remove(path);
    QTest::mouseClick(Find<QPushButton>(&form, "btnViewLog"), Qt::LeftButton);
    EXPECT_TRUE(catcher.Opened.isEmpty());
    // Still the one message of the case before: the vanished log added none.
    EXPECT_EQ(boxes.Calls().size(), 1);
}

// The button is enabled only while some race time differs from its default. Here the 4m time of
// 200 is the only one that does.
TEST_F(OptionsFormTest, ResetToDefaultWaitsForARaceTimeToChange)
{
    TOptions options{QString(), QString()};
    options.SetHRaceTime4m(200);
    TOptionsForm form(nullptr, &options);
    form.LoadFromOptions();
    form.show();
    auto* reset = Find<QPushButton>(&form, "btnResetToDefault");
    ShowPageOf(reset);
    EXPECT_TRUE(reset->isEnabled());
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_FALSE(reset->isEnabled());
    // Reads the text in the edits, since the reset changes the form and not yet the options.
    for (int i = 0; i < HorseRaceTimeCount; ++i)
        EXPECT_EQ(Find<TBaseEdit>(&form, QByteArray("edHRaceTime" + HorseRaceDistanceName(i).toLatin1()).constData())
                      ->findChild<QLineEdit*>()
                      ->text()
                      .toInt(),
            DefaultHorseRaceTimes()[i]);
    // The distances start at five furlongs and go up by one, eight to the mile. Index 3 is 8
    // furlongs or 1m, index 10 is 15 or 1m7f, and index 27 is 32 or 4m.
    EXPECT_EQ(HorseRaceDistanceName(0), QLatin1String("5f"));
    EXPECT_EQ(HorseRaceDistanceName(3), QLatin1String("1m"));
    EXPECT_EQ(HorseRaceDistanceName(10), QLatin1String("1m7f"));
    EXPECT_EQ(HorseRaceDistanceName(27), QLatin1String("4m"));
    // Nothing reaches the options before "&Ok".
    EXPECT_EQ(options.HRaceTime4m(), 200);
    // The default for 2m is 237. Typing 238 enables the button and typing 237 disables it again,
    // so it goes by the values and not by whether something was typed.
    TypeNumber(Find<TBaseEdit>(&form, "edHRaceTime2m"), QStringLiteral("238"));
    EXPECT_TRUE(reset->isEnabled());
    TypeNumber(Find<TBaseEdit>(&form, "edHRaceTime2m"), QStringLiteral("237"));
    EXPECT_FALSE(reset->isEnabled());
}

// The token test against the local exchange's Bot API.
class OptionsTelegramTest : public TExchangeDoubleTest {};

// Tests the connection with the right token and then with a wrong one, both with blanks around
// them, and ends with a field of blanks only.
TEST_F(OptionsTelegramTest, TheTokenIsTrimmedHiddenAndTested)
{
    TOptions options{QString(), QString()};
    options.SetTelegramBotToken(QStringLiteral("  %1 ").arg(QString::fromLatin1(TExchangeDouble::DefaultBotToken)));
    TOptionsForm form(nullptr, &options);
    form.LoadFromOptions();
    form.show();
    auto* token = Find<QLineEdit>(&form, "edTelegramBotToken");
    auto* test = Find<QPushButton>(&form, "btnTestConnection");
    ShowPageOf(test);
    EXPECT_EQ(token->text(), QString::fromLatin1(TExchangeDouble::DefaultBotToken));
    EXPECT_EQ(token->echoMode(), QLineEdit::PasswordEchoOnEdit);
    EXPECT_EQ(test->text(), QLatin1String("&Test Connection..."));
    EXPECT_TRUE(test->isEnabled());

    for (const bool good : {true, false}) {
        if (!good)
            TypeInto(token, QStringLiteral(" 7012345678:AAwrong "));
        // Made anew in each round, so the first call is this round's message.
        TScopedMessageBoxHandler boxes;
        QTest::mouseClick(test, Qt::LeftButton);
        // The answer comes over the network after the click has returned, so the test keeps events
        // running until a message appears, for 15 seconds at most.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Calls().isEmpty(); }, 15000));
        // The busy cursor must be off again after a failure as well as after a success.
        EXPECT_EQ(BusyCursorLevel(), 0);
        if (good) {
            EXPECT_EQ(boxes.Calls()[0].Text, QLatin1String("Connected!"));
            EXPECT_EQ(boxes.Calls()[0].Type, mtInformation);
        } else {
            EXPECT_TRUE(boxes.Calls()[0].Text.startsWith(QLatin1String("Connection failed. Error: ")))
                << boxes.Calls()[0].Text.toStdString();
            // The Bot API carries the token in the request's path, so an error text that quotes
            // the address would show it on screen.
            EXPECT_FALSE(boxes.Calls()[0].Text.contains(QLatin1String("AAwrong")));
            EXPECT_EQ(boxes.Calls()[0].Type, mtError);
        }
    }
    // The typed token had blanks around it; one call at the path without them shows that it was
    // trimmed before use and sent once.
    const auto calls = Double().CallsTo(TExchangeDouble::BotPath("7012345678:AAwrong", "getUpdates"));
    EXPECT_EQ(calls.size(), 1u);
    // Blanks alone count as no token: there is nothing to test, and an empty text is stored.
    TypeInto(token, QStringLiteral("   "));
    EXPECT_FALSE(test->isEnabled());
    form.SaveToOptions();
    EXPECT_EQ(options.TelegramBotToken(), QString());
}

// Beside the token the dialog says where it is kept, in words that read in
// the light and the dark look alike.
TEST_F(OptionsFormTest, TheTokenFieldSaysWhereTheTokenIsKeptInEitherLook)
{
    // Puts the shared secret store and style back when the test ends, also when a failed ASSERT
    // leaves it early.
    struct TNoStoreAgain {
        ~TNoStoreAgain()
        {
            SetSecretStore(nullptr);
            SetActiveStyle(QString::fromLatin1(SystemStyleName));
        }
    } noStoreAgain;
    // The looks the program ships.
    BuildStyleTable(QStringLiteral(SKELVOR_SOURCE_DIR "/app/Styles"));
    const struct {
        bool Keyring;
        const char* Text;
    } places[] = {
        {false, "in the settings file, readable by anyone who can read your files"},
        {true, "in the desktop keyring"},
    };
    for (const char* look : {"Daylight", "Midnight"}) {
        ASSERT_TRUE(LoadStyleByName(QLatin1String(look))) << look;
        ASSERT_TRUE(SetActiveStyle(QLatin1String(look))) << look;
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(look) + (place.Keyring ? " keyring" : " settings file"));
            // Set before the form is made, so that the form finds the store it has to describe.
            SetSecretStore(place.Keyring ? std::make_shared<TFakeSecretStore>() : nullptr);
            TOptions options{QString(), QString()};
            TOptionsForm form(nullptr, &options);
            form.LoadFromOptions();
            form.show();
            auto* token = Find<QLineEdit>(&form, "edTelegramBotToken");
            auto* label = Find<QLabel>(&form, "lbTelegramBotTokenPlace");
            ShowPageOf(token);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            EXPECT_EQ(label->text(), QLatin1String(place.Text));
            EXPECT_TRUE(label->isVisible());
            EXPECT_EQ(label->parentWidget(), token->parentWidget()) << "beside the field";
            // A label that wraps needs heightForWidth at its present width; any less height would
            // cut off the last line.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "clipped";
            const QImage image = label->grab().toImage();
            // The bottom right corner is taken as the background, which holds as long as no text
            // reaches it.
            const QColor background = image.pixelColor(image.width() - 1, image.height() - 1);
            // 1 is the ratio of two equal colours, the lowest there is.
            double best = 1;
            // The smoothed edges of letters are paler than their strokes, so the strongest
            // contrast among all the pixels stands for the text colour.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    best = std::max(best, ContrastRatio(image.pixelColor(x, y), background));
            // 4.5 is the least contrast WCAG level AA asks for text of normal size.
            EXPECT_GE(best, 4.5);
        }
    }
}

} // namespace
