/*
 * Tests the two dialogs that edit a waiting stop loss: what they show after loading, what they
 * recalculate while the user types, and what they hand back. A bet travels as one line of
 * semicolon-separated text: a test fills a fields record, formats it, loads it into the form,
 * edits through the widgets, then parses the saved text and compares fields. Tests that go through
 * the entry functions queue their clicks on a timer first, because those calls block in a modal
 * dialog. The fixture supplies the settings and the market grid, and the grid also carries the
 * what-if bet a dialog proposes.
 */
#include "bet_dialog_fixture.h"

#include <model/betting_math.h>
#include <model/number_format.h>
#include <model/stop_loss_bets.h>
#include <model/theme_probe.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/fm_edit_pending_stop_loss.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace {

using StopLossEditDialogTest = BetDialogTest;

// The odds depend on the side, which fixes the money the labels show: a back of 10 at 4.0 wins 10
// * (4.0 - 1) = 30, a lay of 10 at 2.5 risks 15. SmartBets is off, so a form loaded from this
// record starts with the first stake given to SetStakes.
TStopLossTextFields StopLoss(qint32 id, TBidType side, double trigger, int threshold)
{
    TStopLossTextFields fields;
    fields.MarketId = TRecordedRace::MarketId;
    fields.ExchangeId = TRecordedRace::ExchangeId;
    fields.SelectionId = id;
    fields.BetType = side;
    fields.TriggerAt = trigger;
    fields.Odds = side == btBack ? 4.0 : 2.5;
    fields.Trailing = true;
    fields.TrailingThreshold = threshold;
    fields.SmartBets = false;
    fields.BetPersistence = bpIP;
    fields.CreationTime = 46000.5;
    return fields;
}

// Goes through the saved text, so a field lost in writing or in parsing shows up too. The checks
// are EXPECT because ASSERT can't be used in a function that returns a value; after a failure the
// caller continues with incomplete fields.
TStopLossTextFields Saved(const TEditPendingStopLossForm& form)
{
    QString text;
    EXPECT_TRUE(form.SaveBet(text));
    TStopLossTextFields fields;
    EXPECT_TRUE(ParseStopLossText(text, fields)) << text.toStdString();
    return fields;
}

QString Price(double odds)
{
    return FormatFloat(u"0.##", odds);
}

// Each case loads a threshold of 5 and expects it to change by the number of ticks the trigger
// moves, stopping at 0. For a back, 3 ticks up leave 5 - 3 = 2, 8 up would give -3 and are held at
// 0, and 2 down give 7. For a lay the directions are reversed.
TEST_F(StopLossEditDialogTest, MovingTheTriggerMovesTheTrailingThreshold)
{
    SKIP_WITHOUT_RACE();
    // Only the rows near 2.0 name a trigger. From 1.98, three ticks up are 1.99, 2.00 and 2.02;
    // from 2.04, four down are 2.02, 2.00, 1.99 and 1.98. Dividing the price difference by a
    // single tick size would miscount both.
    struct TCase {
        TBidType Side;
        int TicksUp; // negative: down
        int Threshold;
        double Trigger = 3.0;
    };
    // Towards the price the order protects shortens the trail.
    const TCase cases[] = {
        {btBack, 3, 2},
        {btBack, 8, 0},
        {btBack, -2, 7},
        {btBack, 0, 5},
        {btLay, -3, 2},
        {btLay, -8, 0},
        {btLay, 2, 7},
        // Across the boundary where the tick grows from 0.01 to 0.02.
        {btBack, 3, 2, 1.98},
        {btLay, -4, 1, 2.04},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Side == btBack ? "back " : "lay ") << c.TicksUp);
        TEditPendingStopLossForm form(nullptr, Settings.get());
        form.SetMarketView(&Grid);
        form.SetStakes(10, 12);
        const double trigger = c.Trigger;
        form.LoadBet(QString(), Name(0), FormatStopLossText(StopLoss(Id(0), c.Side, trigger, 5)));
        // The sign of TicksUp picks the function, so both get a count of zero or more.
        const double moved = c.TicksUp >= 0 ? MoveOddsUp(c.TicksUp, trigger)
                                            : MoveOddsDown(-c.TicksUp, trigger);
        Retype(form.edTriggerOdds, Price(moved));
        const TStopLossTextFields fields = Saved(form);
        EXPECT_EQ(fields.TrailingThreshold, c.Threshold);
        EXPECT_DOUBLE_EQ(fields.TriggerAt, moved);
        EXPECT_EQ(fields.BetType, c.Side);
    }
}

TEST_F(StopLossEditDialogTest, SmartBetsSwitchesBetweenTheNormalAndTheHedgedStake)
{
    SKIP_WITHOUT_RACE();
    TEditPendingStopLossForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    form.SetStakes(10, 14.5);
    form.LoadBet(QString(), Name(1), FormatStopLossText(StopLoss(Id(1), btBack, 3.5, 4)));
    form.show();
    // Children of a window that isn't shown all report isVisible() as false, so the hidden-widget
    // checks below mean something only once the form is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Edit Stop Loss"));
    EXPECT_EQ(form.lbSign->text(), QStringLiteral("<="));
    EXPECT_EQ(form.rbCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Bet Persistence"));
    EXPECT_TRUE(form.rbKeep->isChecked());
    EXPECT_TRUE(form.chkTrailing->isChecked());
    EXPECT_FALSE(form.plSelection->isVisible());
    EXPECT_FALSE(form.lbTrailingThreshold->isVisible());
    EXPECT_EQ(form.lbTrailingThreshold->text(), QStringLiteral("4"));
    EXPECT_EQ(form.lbStake->text(), QStringLiteral("\u00A310"));
    // The back wins 10 * (4.0 - 1) = 30 and loses its stake of 10.
    EXPECT_EQ(form.lbProfit->text(), QStringLiteral("\u00A330.00"));
    EXPECT_EQ(form.lbPayout->text(), QStringLiteral("-\u00A310.00"));
    double pl = 0, ifWin = 0, ifPlace = 0, ifLose = 0;
    // Kept as a baseline: only the difference is checked later, so anything else the grid counts
    // for this runner cancels out.
    ASSERT_TRUE(Grid.GetWhatIfPL(Id(1), 0, pl, ifWin, ifPlace, ifLose));
    const double before = pl;
    // Only the source grid shows the proposed bet.
    EXPECT_FALSE(form.plSelection->InWhatIf());

    ClickCheckBoxThroughWindow(form.chkSmartBets);
    EXPECT_EQ(form.lbStake->text(), QStringLiteral("\u00A314.5"));
    EXPECT_EQ(form.lbProfit->text(), QStringLiteral("\u00A343.50"));
    EXPECT_EQ(form.lbPayout->text(), QStringLiteral("-\u00A314.50"));
    ASSERT_TRUE(Grid.GetWhatIfPL(Id(1), 0, pl, ifWin, ifPlace, ifLose));
    // With the hedged stake the win is 14.5 * 3 = 43.50 instead of 30, hence 13.5 more.
    EXPECT_NEAR(pl - before, 13.5, 0.001);

    ClickCheckBoxThroughWindow(form.chkSmartBets);
    EXPECT_EQ(form.lbStake->text(), QStringLiteral("\u00A310"));
    EXPECT_FALSE(Saved(form).SmartBets);
}

TEST_F(StopLossEditDialogTest, TheTriggerAloneChangesNothingShownButIsSaved)
{
    SKIP_WITHOUT_RACE();
    TEditPendingStopLossForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    form.SetStakes(10, 12);
    form.LoadBet(QString(), Name(2), FormatStopLossText(StopLoss(Id(2), btLay, 2.0, 0)));
    EXPECT_EQ(form.lbSign->text(), QStringLiteral(">="));
    const QString profit = form.lbProfit->text();
    const QString payout = form.lbPayout->text();
    double pl = 0, ifWin = 0, ifPlace = 0, ifLose = 0;
    ASSERT_TRUE(Grid.GetWhatIfPL(Id(2), 0, pl, ifWin, ifPlace, ifLose));
    int whatIfChanges = 0;
    // Attached after LoadBet, so changes caused by loading aren't counted.
    Grid.OnWhatIfChanged = [&](auto*) { ++whatIfChanges; };
    Retype(form.edTriggerOdds, QStringLiteral("2.2"));
    EXPECT_EQ(whatIfChanges, 0);
    EXPECT_EQ(form.lbProfit->text(), profit);
    EXPECT_EQ(form.lbPayout->text(), payout);
    EXPECT_DOUBLE_EQ(Saved(form).TriggerAt, 2.2);

    // The bet's price does recompute.
    Retype(form.edOdds, QStringLiteral("3"));
    // Asks only for more than zero, since the number of updates during typing is not part of the
    // rule.
    EXPECT_GT(whatIfChanges, 0);
    // A lay of 10 at 3 loses 10 * (3 - 1) = 20 if the runner wins.
    EXPECT_EQ(form.lbProfit->text(), QStringLiteral("-\u00A320.00"));
    // The handler refers to a local counter that is destroyed before the form is, while the grid
    // belongs to the fixture. Left attached, it could be called with a dead reference as the form
    // goes away.
    Grid.OnWhatIfChanged = nullptr;
}

TEST_F(StopLossEditDialogTest, APlacedStopLossKeepsItsBetReference)
{
    SKIP_WITHOUT_RACE();
    // Runs with a reference and with an empty one. Changing the odds makes the form write a new
    // text, and the ids, the creation time and the reference must come through it unchanged.
    for (const QString& ref : {QStringLiteral("341857996312"), QString()}) {
        TStopLossTextFields fields = StopLoss(Id(0), btBack, 3.0, 2);
        fields.BetRef = ref;
        TEditPendingStopLossForm form(nullptr, Settings.get());
        form.SetMarketView(&Grid);
        form.LoadBet(QString(), Name(0), FormatStopLossText(fields));
        Retype(form.edOdds, QStringLiteral("5"));
        const TStopLossTextFields saved = Saved(form);
        EXPECT_EQ(saved.BetRef, ref);
        EXPECT_DOUBLE_EQ(saved.Odds, 5);
        EXPECT_EQ(saved.MarketId, fields.MarketId);
        EXPECT_EQ(saved.ExchangeId, fields.ExchangeId);
        EXPECT_EQ(saved.SelectionId, fields.SelectionId);
        EXPECT_DOUBLE_EQ(saved.CreationTime, fields.CreationTime);
        EXPECT_EQ(saved.BetPersistence, bpIP);
    }
}

TEST_F(StopLossEditDialogTest, AnUnreadTextCannotBeSubmitted)
{
    SKIP_WITHOUT_RACE();
    const QString good = FormatStopLossText(StopLoss(Id(0), btBack, 3.0, 2));
    // Too few fields, and a malformed number the parser raises on.
    for (QString text : {good.section(QLatin1Char(';'), 0, 10), QString(good).replace(
                                                                   QStringLiteral(";3;"), QStringLiteral(";x;"))}) {
        SCOPED_TRACE(text.toStdString());
        const QString original = text;
        // Both flags start with the value that fails, so the test can't pass if the timer code
        // didn't run.
        bool submitEnabled = true;
        bool stillOpenAfterEnter = false;
        // Queued before the blocking call, this runs inside the dialog's own event loop. The
        // captured locals stay alive because the call returns only after the dialog closes.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TEditPendingStopLossForm*>(QApplication::activeModalWidget());
            ASSERT_TRUE(form);
            submitEnabled = form->btnSubmit->isEnabled();
            // Return must not get round the disabled button and close the dialog.
            QTest::keyClick(form->edOdds->Edit1(), Qt::Key_Return);
            stillOpenAfterEnter = form->isVisible();
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        });
        EXPECT_FALSE(ShowEditPendingStopLoss(
            Settings.get(), nullptr, &Grid, 0, QString(), Name(0), false, 10, 12, text));
        EXPECT_FALSE(submitEnabled);
        EXPECT_TRUE(stillOpenAfterEnter);
        EXPECT_EQ(text, original);
        EXPECT_FALSE(Grid.InWhatIf());
    }
    // The text has nine fields, one fewer than the ten a formatted single stop loss has. SaveBet
    // must then return false and leave its output argument alone.
    TEditPendingSingleStopLossForm single(nullptr, Settings.get());
    single.LoadBet(QString(), QString(), QStringLiteral("1;2;3;0;B;3;4;10;NONE"));
    EXPECT_FALSE(single.btnSubmit->isEnabled());
    QString text = QStringLiteral("kept");
    EXPECT_FALSE(single.SaveBet(text));
    EXPECT_EQ(text, QStringLiteral("kept"));
}

TEST_F(StopLossEditDialogTest, TheSingleStopLossSavesItsTypedStake)
{
    SKIP_WITHOUT_RACE();
    Grid.SetInplayDelay(5);
    TSingleStopLossTextFields fields;
    fields.MarketId = TRecordedRace::MarketId;
    fields.ExchangeId = TRecordedRace::ExchangeId;
    fields.SelectionId = Id(1);
    fields.BetType = btLay;
    fields.TriggerAt = 2.5;
    fields.Odds = 2.6;
    fields.Stake = 8;
    fields.BetPersistence = bpNone;
    fields.CreationTime = 46001.25;
    QString text = FormatSingleStopLossText(fields);
    // The form can't be read once the call has returned, so its state is copied out here. TakeSP
    // and Strip start true because false is expected.
    struct TSeen {
        QString Caption, None, Sign, Profit;
        bool TakeSP = true;
        bool Strip = true;
    } seen;
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TEditPendingSingleStopLossForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(form);
        // Profit is left empty here, because it is read only after the new stake has been typed.
        seen = {form->windowTitle(), form->rbCancel->text(), form->lbSign->text(), QString(),
            form->rbTakeSP->isEnabled(), form->plSelection->isVisible()};
        Retype(form->edStake, QStringLiteral("12.5"));
        seen.Profit = form->lbPayout->text();
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    EXPECT_TRUE(ShowEditPendingSingleStopLoss(
        Settings.get(), nullptr, &Grid, 1, QString(), Name(1), false, text));
    EXPECT_EQ(seen.Caption, QStringLiteral("Edit Single Stop Loss"));
    EXPECT_EQ(seen.None, QStringLiteral("None"));
    EXPECT_EQ(seen.Sign, QStringLiteral(">="));
    EXPECT_FALSE(seen.TakeSP);
    EXPECT_FALSE(seen.Strip);
    // A lay bet wins its stake when the runner loses.
    EXPECT_EQ(seen.Profit, QStringLiteral("\u00A312.50"));
    // Nine separators make ten fields, so the rewritten text keeps the full format.
    EXPECT_EQ(text.count(QLatin1Char(';')), 9);
    TSingleStopLossTextFields saved;
    ASSERT_TRUE(ParseSingleStopLossText(text, saved));
    EXPECT_DOUBLE_EQ(saved.Stake, 12.5);
    EXPECT_DOUBLE_EQ(saved.Odds, 2.6);
    EXPECT_DOUBLE_EQ(saved.TriggerAt, 2.5);
    EXPECT_DOUBLE_EQ(saved.CreationTime, fields.CreationTime);
    EXPECT_EQ(saved.SelectionId, Id(1));
    EXPECT_FALSE(Grid.InWhatIf());
}

TEST_F(StopLossEditDialogTest, TheSignsFrameIsSilverOnADarkTheme)
{
    SKIP_WITHOUT_RACE();
    for (const bool dark : {false, true}) {
        SetDarkThemeTest([dark] { return dark; });
        // Removes the theme override at the end of each pass, even on an early exit. Being
        // declared before the form, it acts after the form is destroyed.
        const auto restore = qScopeGuard([] { SetDarkThemeTest({}); });
        TEditPendingStopLossForm form(nullptr, Settings.get());
        form.LoadBet(QString(), Name(0), FormatStopLossText(StopLoss(Id(0), btBack, 3.0, 2)));
        EXPECT_EQ(form.plSign->PenColor(), dark ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::black));
    }
}

} // namespace
