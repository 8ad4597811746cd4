// The switch between live and simulated betting: the indicator, the polling
// of the markets, the dialogs and the log, and a market that never finishes.
#include <app/main/fm_main.h>
#include <app/main/sim_mode_switch.h>
#include <app/main/small_windows.h>
#include <automation/auto_market.h>
#include <exchange/simulation_mode.h>
#include <market/market_manager.h>
#include <model/clock.h>
#include <model/app_options.h>
#include <model/event_log.h>
#include <tests/support/test_support.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/ui/support/main_window_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/message_dlg.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {


// Checks the text and colours for each moment of the switch. The dark flag matters for On, where
// white on green becomes black on a brighter green; the two waiting moments expect black on
// yellow, one tried light and the other dark.
TEST(SimModeSwitch, IndicatorLooks)
{
    const struct {
        TSimModeMoment moment;
        bool dark;
        const char* text;
        TColor font, back;
    } cases[] = {
        {TSimModeMoment::Off, false, "Simulation mode is OFF", clWindowText, clBtnFace},
        {TSimModeMoment::TurningOn, false, "Please wait. Simulation mode is Turning On...", clBlack, clYellow},
        {TSimModeMoment::TurningOff, true, "Please wait. Simulation mode is Turning Off...", clBlack, clYellow},
        {TSimModeMoment::On, false, "Simulation mode is ON", clWhite, clGreen},
        {TSimModeMoment::On, true, "Simulation mode is ON", clBlack, TColor(0x00E000)},
    };
    for (const auto& c : cases) {
        const TSimModeIndicator look = SimModeIndicator(c.moment, c.dark);
        EXPECT_EQ(look.Text, QLatin1String(c.text));
        EXPECT_EQ(look.FontColor, c.font) << c.text;
        EXPECT_EQ(look.Color, c.back) << c.text;
    }
}

// Tests the polling function alone, with times passed in. TDateTime counts days, so 30 seconds is
// 30.0 / 86400.
TEST(SimModeSwitch, PollingWaitsForEveryMarketAndMarksAWaitOfThirtySeconds)
{
    QStringList lagging;
    const TDateTime start = 46000;
    // With no markets there is nothing to wait for, so the switch is done at once.
    EXPECT_EQ(PollSimModeSwitch({}, true, start, start, lagging), TSimModePoll::Done);
    // With simulation as the target, only A has arrived. B and C both lag although their middle
    // flags differ, so a market that is not busy still counts as late until it is in the new mode.
    const std::vector<TSimModeMarket> markets
        = {{QStringLiteral("A"), false, true}, {QStringLiteral("B"), true, false}, {QStringLiteral("C"), false, false}};
    EXPECT_EQ(PollSimModeSwitch(markets, true, start, start + 29.0 / 86400, lagging), TSimModePoll::Waiting);
    // The limit is inclusive: 29 seconds still waits, exactly 30 times out, and the markets that
    // lag are then named in their order.
    EXPECT_EQ(PollSimModeSwitch(markets, true, start, start + 30.0 / 86400, lagging), TSimModePoll::TimedOut);
    EXPECT_EQ(lagging, (QStringList {QStringLiteral("B"), QStringLiteral("C")}));
    // The list still holds B and C from the call before; a finished poll has to empty it, not add
    // to it.
    EXPECT_EQ(PollSimModeSwitch({{QStringLiteral("A"), false, true}}, true, start, start, lagging),
        TSimModePoll::Done);
    EXPECT_TRUE(lagging.isEmpty());
}

// Gives each test a main window and a capture of the event log. The mode switch is started through
// the menu or by a login, and its progress is read from the form, the indicator and the log.
class SimModeMainTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        Harness = std::make_unique<TMainWindowHarness>();
    }
    // The window goes first, then the global simulation mode is put back to off, since it is not
    // part of the fixture and would otherwise carry over into the next test.
    void TearDown() override
    {
        Harness.reset();
        SetGlobalSimulationMode(false);
        TSessionDoubleTest::TearDown();
    }
    TMainForm& Form() { return Harness->Form(); }
    // File > Simulation Mode..., clicked as a person does.
    bool ClickSimulationMode()
    {
        return Harness->ClickMenu({QStringLiteral("&File"), QStringLiteral("S&imulation Mode...")});
    }
    // Returns the whole captured text, so a count of 1 means once since the fixture was built, not
    // once since the last step.
    QString LogText() { return Log.Text(); }
    // Reads the background from the label's palette, so the check does not depend on what has been
    // painted.
    QColor IndicatorBack() { return Form().plSimModeIndicator->palette().color(QPalette::Window); }

    // Declared before the harness, so the capture is still there while the window is destroyed.
    TEventLogCapture Log;
    std::unique_ptr<TMainWindowHarness> Harness;
};

// Turning on ends with a warning form and turning off with a message box, so the two halves use
// different ways to answer.
TEST_F(SimModeMainTest, OnAndOffByTheMenuWithTheirDialogs)
{
    bool warned = false;
    // The answer is queued before the menu click, because the form appears while the switch runs
    // and has to be accepted then.
    Harness->Driver.Then<TSimModeWarningForm>([&](TSimModeWarningForm* form) {
        warned = true;
        form->accept();
    });
    ASSERT_TRUE(ClickSimulationMode());
    // While it runs: the waiting text in black on yellow, the action off.
    EXPECT_TRUE(Form().InSimModeChange());
    EXPECT_FALSE(Form().cmdSimulationMode->isEnabled());
    EXPECT_EQ(Form().plSimModeIndicator->text(), QStringLiteral("Please wait. Simulation mode is Turning On..."));
    EXPECT_EQ(IndicatorBack(), ToQColor(clYellow));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().InSimModeChange(); }, WaitMs));
    EXPECT_TRUE(warned);
    EXPECT_TRUE(Form().cmdSimulationMode->isChecked());
    EXPECT_TRUE(Form().cmdSimulationMode->isEnabled());
    EXPECT_TRUE(GetGlobalSimulationMode());
    EXPECT_EQ(Form().plSimModeIndicator->text(), QStringLiteral("Simulation mode is ON"));
    // A market opened now starts in the new mode.
    const auto market = Form().GetAutoMarket(1, 991001, 0, QStringLiteral("Later"));
    // The market did not exist during the switch, so it takes the mode by itself; both conditions
    // are needed to know that its change has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return market->InSimulation() && !market->InChangeSimMode(); }, WaitMs));

    QStringList boxes;
    // Installed only for the second half, so the list must hold exactly the one box about
    // simulation being off.
    TScopedMessageBoxHandler answer([&](const TMessageBoxCall& call) {
        boxes << call.Text;
        return mrOk;
    });
    ASSERT_TRUE(ClickSimulationMode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().InSimModeChange(); }, WaitMs));
    EXPECT_FALSE(Form().cmdSimulationMode->isChecked());
    // No separate wait is needed here: the switch ends only when its markets have changed, and
    // this one was open when it began.
    EXPECT_FALSE(market->InSimulation());
    EXPECT_FALSE(GetGlobalSimulationMode());
    EXPECT_EQ(boxes, QStringList {QStringLiteral("Simulation mode is OFF!")});
    EXPECT_EQ(Form().plSimModeIndicator->text(), QStringLiteral("Simulation mode is OFF"));
    const QString log = LogText();
    EXPECT_EQ(log.count(QStringLiteral("Simulation Mode is turned ON! Initiated by the User.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Simulation Mode is turned OFF! Initiated by the User.")), 1);
}

// A market that cannot change keeps the switch waiting: the indicator and the
// log never say ON while it trades live, the trader learns its name once, and
// it is asked again until it has changed.
TEST_F(SimModeMainTest, AMarketThatHasNotChangedKeepsTheSwitchWaitingAndIsAskedAgain)
{
    // The clock starts at the present time and then moves only through Advance(), so the 30-second
    // limit passes without real waiting. QTest::qWaitFor still runs on real time.
    TManualClock clock(Clock().Now());
    TScopedClock scoped(clock);
    const auto market = Form().GetAutoMarket(1, 991002, 0, QStringLiteral("Stuck Market"));
    // The market's own first change must be over before the flag is set by hand, or its end could
    // clear the flag again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !market->InChangeSimMode(); }, WaitMs));
    // Its change does not end.
    market->SetInChangeSimMode(true);
    bool warned = false;
    // This answer stays queued through the whole wait. The flag is still false while the market
    // lags and turns true only when the mode is declared.
    Harness->Driver.Then<TSimModeWarningForm>([&](TSimModeWarningForm* form) {
        warned = true;
        form->accept();
    });
    QStringList boxes;
    TScopedMessageBoxHandler answer([&](const TMessageBoxCall& call) {
        boxes << call.Text;
        return mrOk;
    });
    ASSERT_TRUE(ClickSimulationMode());
    // The timer's handler is called directly; no time has passed on the manual clock, so this poll
    // only waits.
    Form().SimModeChangeTimerTimer();
    EXPECT_TRUE(Form().InSimModeChange());
    clock.Advance(30000);
    // The three polls run at 30.0, 30.25 and 30.5 seconds. All are past the limit, yet only the
    // first may tell the trader, hence the single box expected below.
    for (int tick = 0; tick < 3; ++tick) {
        Form().SimModeChangeTimerTimer();
        clock.Advance(250);
    }
    EXPECT_TRUE(Form().InSimModeChange());
    EXPECT_FALSE(Form().cmdSimulationMode->isEnabled());
    EXPECT_FALSE(market->InSimulation());
    EXPECT_EQ(Form().plSimModeIndicator->text(), QStringLiteral("Please wait. Simulation mode is Turning On..."));
    EXPECT_FALSE(GetGlobalSimulationMode());
    const QString waiting = LogText();
    EXPECT_FALSE(waiting.contains(QStringLiteral("Simulation Mode is turned ON!")));
    EXPECT_TRUE(waiting.contains(QStringLiteral("have not changed to the new mode yet")));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().contains(QStringLiteral("Stuck Market"))) << boxes.front().toStdString();
    EXPECT_FALSE(warned);

    // Its change ends without the new mode: the switch asks it again, and
    // declares the mode once it has changed.
    market->SetInChangeSimMode(false);
    // The market is free but still in the old mode, so this poll has to ask it again; clearing the
    // flag alone does not count as a change.
    Form().SimModeChangeTimerTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().InSimModeChange(); }, WaitMs));
    EXPECT_TRUE(market->InSimulation());
    EXPECT_TRUE(warned);
    EXPECT_EQ(Form().plSimModeIndicator->text(), QStringLiteral("Simulation mode is ON"));
    EXPECT_TRUE(GetGlobalSimulationMode());
    EXPECT_EQ(LogText().count(QStringLiteral("Simulation Mode is turned ON! Initiated by the User.")), 1);
    // The box from the timeout is still the only one: the late success adds none.
    EXPECT_EQ(boxes.size(), 1);
}

// A login that asks for simulation while a market cannot change yet goes on
// once the switch has waited long: the trader is told which market in the
// status bar and the log, with no box; the switch is declared, again with
// no box and no second initialisation, once the market has changed.
TEST_F(SimModeMainTest, ALoginGoesOnWithoutAMarketThatHasNotChanged)
{
    // Read at login, so it is set before LogIn() and put back at the end of the test.
    AppOptions().SetDefaultSimMode(true);
    TManualClock clock(Clock().Now());
    TScopedClock scoped(clock);
    const auto market = Form().GetAutoMarket(1, 991003, 0, QStringLiteral("Stuck Market"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !market->InChangeSimMode(); }, WaitMs));
    market->SetInChangeSimMode(true);
    QStringList boxes;
    TScopedMessageBoxHandler answer([&](const TMessageBoxCall& call) {
        boxes << call.Text;
        return mrOk;
    });
    // The login itself succeeds while the switch is still running, but the market manager does not
    // exist until the switch ends or has waited too long.
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_TRUE(Form().InSimModeChange());
    EXPECT_EQ(CurrentMarketManager(), nullptr);

    clock.Advance(30000);
    // No poll is called by hand here: the wait runs the event loop, and the form's own timer
    // notices that the limit has passed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CurrentMarketManager() != nullptr; }, WaitMs))
        << "the login goes on without the market";
    // Kept for comparison at the end, where the same manager shows that the finished switch did
    // not initialise the session a second time.
    const auto manager = CurrentMarketManager();
    EXPECT_TRUE(Form().InSimModeChange());
    EXPECT_EQ(Form().plSimModeIndicator->text(), QStringLiteral("Please wait. Simulation mode is Turning On..."));
    EXPECT_TRUE(Form().StatusText(0).contains(QStringLiteral("Stuck Market"))) << Form().StatusText(0).toStdString();
    // Eight more polls, one minute apart, are all far past the limit; the log line must still
    // appear only once and no box may open.
    for (int tick = 0; tick < 8; ++tick) {
        clock.Advance(60000);
        Form().SimModeChangeTimerTimer();
    }
    EXPECT_EQ(LogText().count(QStringLiteral("have not changed to the new mode yet")), 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();

    market->SetInChangeSimMode(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().InSimModeChange(); }, WaitMs));
    EXPECT_TRUE(market->InSimulation());
    EXPECT_EQ(Form().plSimModeIndicator->text(), QStringLiteral("Simulation mode is ON"));
    EXPECT_EQ(CurrentMarketManager(), manager);
    // The market's name is shown in the status bar only while it lags, so it must be gone once the
    // switch is declared.
    EXPECT_FALSE(Form().StatusText(0).contains(QStringLiteral("Stuck Market")));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
    Harness->LogOut();
    AppOptions().SetDefaultSimMode(false);
}

// A logout while the login's switch still waits leaves nothing for the switch
// to initialise when it ends: no market manager starts without a session.
TEST_F(SimModeMainTest, ALogoutDuringTheLoginsSwitchDropsItsInitialisation)
{
    AppOptions().SetDefaultSimMode(true);
    // The market is opened and held before the login, so that the login's switch finds it busy and
    // cannot finish.
    const auto market = Form().GetAutoMarket(1, 991004, 0, QStringLiteral("Slow Market"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !market->InChangeSimMode(); }, WaitMs));
    market->SetInChangeSimMode(true);
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_TRUE(Form().InSimModeChange());
    // This comes before the 30-second limit, so the initialisation is still pending when the
    // session ends.
    ASSERT_TRUE(Harness->LogOut());

    // The switch itself is not cancelled by the logout: once released, the market still reaches
    // simulation. Only the start of the market manager, which needs a session, is dropped.
    market->SetInChangeSimMode(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().InSimModeChange(); }, WaitMs));
    EXPECT_TRUE(market->InSimulation());
    EXPECT_FALSE(Form().LoggedIn());
    EXPECT_EQ(CurrentMarketManager(), nullptr);
    AppOptions().SetDefaultSimMode(false);
}

} // namespace
