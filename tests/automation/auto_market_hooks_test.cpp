// The automated market's price-refresh steps, its market-state checks, the
// de-duplicated sound alerts, the before-start alert and the re-keying of a
// race's user variables, on a manual clock with the alerts caught by a fake
// handler.

#include "auto_market_fixture.h"

#include <automation/user_vars.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/sound_alerts.h>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace {

// A market whose price steps are recorded, one of which may be made to fail.
class THookMarket : public TScriptedAutoMarket {
public:
    using TScriptedAutoMarket::TScriptedAutoMarket;
    using TAutoMarket::AfterRefreshMarketPricesStandard;
    using TAutoMarket::HandleMarketStartTimeChange;
    using TAutoMarket::SetInitialized;

    // Numbers of the steps entered, in order, kept as plain ints so they compare directly with a
    // list such as 0 to 7.
    std::vector<int> Steps;
    // The step that throws; while empty, none does.
    std::optional<TPriceStep> Failing;

protected:
    void RunPriceStep(TPriceStep step) override
    {
        // Recorded before the throw, so a failing step is still listed: a failure in step 1 leaves
        // 0, 1.
        Steps.push_back(step);
        if (Failing && *Failing == step)
            throw Exception(QStringLiteral("step failed"));
        TScriptedAutoMarket::RunPriceStep(step);
    }
};

// 14:00 on a day of the manual clock.
constexpr TDateTime Day = 45000;
// Time of day as a fraction of Day: 13:55:02 is 50102 seconds, so the result is 45000 + 50102 /
// 86400.
TDateTime At(int hour, int minute, int second = 0)
{
    return Day + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// Starts each test at 13:50 with market 700 due at 14:00 and the before-start alert set to five
// minutes, which puts that alert at 13:55. The alert options and alert times outlive a test, so
// they are set here and restored or cleared afterwards.
class AutoMarketHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Times left by an earlier test could hold back this one's alerts.
        ClearSoundAlertTimes();
        SetSoundAlertHandler([this](TSoundAlert alert) { Alerts.push_back(alert); });
        TOptions& options = AppOptions();
        // The order matters: TearDown restores these five by index, 0 to 4.
        FSaved = {options.PlaySoundOnInPlay(), options.PlaySoundOnSuspended(), options.PlaySoundOnPartiallyMatched(),
                  options.PlaySoundOnFullyMatched(), options.PlaySoundBeforeEventStart()};
        FSavedBeforeValue = options.BeforeTimeValue();
        FSavedBeforeKind = options.BeforeTimeKind();
        options.SetPlaySoundOnInPlay(true);
        options.SetPlaySoundOnSuspended(true);
        options.SetPlaySoundOnPartiallyMatched(true);
        options.SetPlaySoundOnFullyMatched(true);
        options.SetPlaySoundBeforeEventStart(true);
        options.SetBeforeTimeValue(5);
        options.SetBeforeTimeKind(durMinutes);
        Time.SetNow(At(13, 50));
        Market = NewMarket(700);
    }
    void TearDown() override
    {
        // Held requests have no thread to join, so they are released before Drain. Events are then
        // pumped while the markets still exist, letting the completions' queued work run.
        Queue->Release();
        Queue->Drain();
        PumpEvents();
        Market.reset();
        Other.reset();
        PumpEvents();
        // Objects given to deleteLater outside an event loop are not removed by ordinary event
        // processing, so their deletion events are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The handler captures this fixture and must be gone before the fixture is.
        SetSoundAlertHandler({});
        ClearSoundAlertTimes();
        TOptions& options = AppOptions();
        options.SetPlaySoundOnInPlay(FSaved[0]);
        options.SetPlaySoundOnSuspended(FSaved[1]);
        options.SetPlaySoundOnPartiallyMatched(FSaved[2]);
        options.SetPlaySoundOnFullyMatched(FSaved[3]);
        options.SetPlaySoundBeforeEventStart(FSaved[4]);
        options.SetBeforeTimeValue(FSavedBeforeValue);
        options.SetBeforeTimeKind(FSavedBeforeKind);
        AppVarStore().ClearAll();
    }

    // Builds an open market, not in play, with runner 11 and a session. Every market made here has
    // event 123 and a 14:00 start, so two of them share the alert keys built from event or start
    // time.
    std::shared_ptr<THookMarket> NewMarket(qint32 marketId, qint32 eventTypeId = 1)
    {
        auto market = std::make_shared<THookMarket>(1, marketId);
        market->SetHeader(QStringLiteral("OPEN"), 0, true);
        market->AddSelection(11, 0, 2.0, 2.02);
        market->SetBFAPI(std::make_shared<TIdleExchangeAPI>());
        // Taken only after SetHeader, which locks the same market info for itself.
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventId(123);
        info->SetEventTypeId(eventTypeId);
        info->SetEventName(QStringLiteral("Ascot"));
        info->SetMarketStartTime(At(14, 0));
        return market;
    }

    // The alerts delivered so far, then forgotten.
    std::vector<TSoundAlert> TakeAlerts()
    {
        // Pumping first brings in alerts still waiting in the event queue. The exchange then
        // empties the list, so each call returns only what came since the last one.
        PumpEvents();
        return std::exchange(Alerts, {});
    }

    // Runs the queued calls (the before-start alert's work) without firing
    // timers.
    static void RunQueued() { QCoreApplication::sendPostedEvents(); }

    // Declaration order is also lifetime order: ScopedClock refers to Time, and the markets,
    // declared last, are destroyed before the queue and clock they may use.
    TManualClock Time;
    TScopedClock ScopedClock{Time};
    TScopedFakeQueue Queue;
    std::vector<TSoundAlert> Alerts;
    std::shared_ptr<THookMarket> Market;
    std::shared_ptr<THookMarket> Other;

private:
    std::array<bool, 5> FSaved{};
    int FSavedBeforeValue = 1;
    TDuration FSavedBeforeKind = durMinutes;
};

using TAlerts = std::vector<TSoundAlert>;

// ---- The price steps ----------------------------------------------------------

TEST_F(AutoMarketHooksTest, APriceRefreshRunsTheEightStepsInOrder)
{
    // A null error stands for a refresh that succeeded.
    Market->AfterRefreshMarketPricesStandard(nullptr, nullptr);
    EXPECT_EQ(Market->Steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    // A failed refresh runs none of them.
    Market->Steps.clear();
    const Exception error(QStringLiteral("timed out"));
    Market->AfterRefreshMarketPricesStandard(nullptr, &error);
    EXPECT_TRUE(Market->Steps.empty());
}

TEST_F(AutoMarketHooksTest, AFailingStepEndsTheHookButAFailingStrategyDoesNot)
{
    // Step 1 fails outside the strategy part, so the exception leaves the hook and steps 2 to 7
    // are never entered.
    Market->Failing = THookMarket::psSimulation;
    EXPECT_THROW(Market->AfterRefreshMarketPricesStandard(nullptr, nullptr), Exception);
    EXPECT_EQ(Market->Steps, (std::vector<int>{0, 1}));

    // A rule that keeps raising leaves the stop losses and the suspension
    // check running.
    Market->Steps.clear();
    Market->Failing = THookMarket::psRules;
    EXPECT_NO_THROW(Market->AfterRefreshMarketPricesStandard(nullptr, nullptr));
    EXPECT_EQ(Market->Steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(AutoMarketHooksTest, AFailingStrategyLeavesTheStopLossesRunning)
{
    Market->Failing = THookMarket::psRules;
    {
        // The block ends the write lock before the refresh, whose stop-loss step needs the same
        // list.
        auto singles = Market->PendingSingleStopLosses().WriteLocked();
        TPendingSingleStopLossBet* bet = singles->Add();
        bet->SetSelectionId(11);
        bet->SetBetType(btBack);
        bet->SetTriggerAt(3.0);
        bet->SetOdds(2.5);
        bet->SetStake(5);
    }
    // The last traded price of 2.5 lies under the trigger of 3.0, which is expected to send the
    // stop-loss bet even though the rules step throws.
    Market->SetLastPriceMatched(11, 2.5);
    // Holding keeps the request unfinished, so the count is taken before any result comes back.
    Queue->SetHold(true);
    Market->AfterRefreshMarketPricesStandard(nullptr, nullptr);
    EXPECT_EQ(Queue->Count(), 1);
    // The request is still held and completes only when TearDown releases it. It then reads this
    // error instead of the default "OK", which is no bet report.
    Queue->SetError(QStringLiteral("not now"));
}

// ---- The in-play check ----------------------------------------------------------

TEST_F(AutoMarketHooksTest, OneEventTurningInPlayOnTwoMarketsSoundsOncePerTenSeconds)
{
    // One gap on either side of the ten-second window: after 9 s the second market's alert is held
    // back, after 11 s it sounds.
    for (const int gapMs : {9000, 11000}) {
        SCOPED_TRACE(gapMs);
        ClearSoundAlertTimes();
        Market = NewMarket(700);
        Other = NewMarket(701);
        // The first check of each market only notes that it is not in play; without it the later
        // change would go unnoticed.
        Market->CheckInplayStatus();
        Other->CheckInplayStatus();
        Market->SetInplayDelay(5);
        Market->CheckInplayStatus();
        Time.Advance(gapMs);
        // The second market turns in play after the gap. It shares event 123 with the first, so
        // the window opened by market 700 applies to it.
        Other->SetInplayDelay(5);
        Other->CheckInplayStatus();
        EXPECT_EQ(TakeAlerts(), (gapMs < 10000 ? TAlerts{saInplay} : TAlerts{saInplay, saInplay}));
    }
}

TEST_F(AutoMarketHooksTest, TheFirstCheckAndTheFirstAfterAResetOnlyTakeABaseline)
{
    // Already in play at its first check, the market has no earlier state to differ from, so
    // nothing sounds.
    Market->SetInplayDelay(5);
    Market->CheckInplayStatus();
    EXPECT_TRUE(TakeAlerts().empty());

    Market->SetInplayDelay(0);
    Market->CheckInplayStatus();
    // The reset forgets that the market was seen waiting, so the change from delay 0 to 5 counts
    // as a first sight, not as turning in play.
    Market->ResetAlerts();
    Market->SetInplayDelay(5);
    Market->CheckInplayStatus();
    EXPECT_TRUE(TakeAlerts().empty());
    // Still in play: no news.
    Market->CheckInplayStatus();
    EXPECT_TRUE(TakeAlerts().empty());
}

TEST_F(AutoMarketHooksTest, TheOffIsStampedByWhenTheMarketWasLastSeenWaiting)
{
    // Start is the scheduled start and GapMs the time between the two checks, the first made
    // before the off and the second after it.
    struct TCase {
        const char* Name;
        bool Session;
        qint64 GapMs;
        TDateTime Start;
        // 0: the time of the previous check; 1: now; 2: left as it was.
        int Expected;
    };
    // The first check is at 13:50. A gap of 60 s still counts as recent and stamps 13:51. At 61 s
    // the off is placed at the 13:50 check if the start of 13:40 had passed by then; with a start
    // of 14:30 nothing is stamped. Without a session even ten minutes stamps the current time.
    const TCase cases[] = {
        {"a recent check", true, 60000, At(13, 40), 1},
        {"a long gap, start before the check", true, 61000, At(13, 40), 0},
        {"a long gap, start after the check", true, 61000, At(14, 30), 2},
        {"no session", false, 600000, At(13, 40), 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearSoundAlertTimes();
        Time.SetNow(At(13, 50));
        Market = NewMarket(700);
        if (!c.Session)
            Market->SetBFAPI(nullptr);
        {
            auto info = Market->MarketInfo().WriteLocked();
            info->SetMarketStartTime(c.Start);
            // A value no check would stamp, so an untouched field can be recognised afterwards.
            info->SetActualStartTime(1);
        }
        Market->CheckInplayStatus();
        // Read before the clock moves: this is the time of the first check, which the second case
        // expects as the stamp.
        const TDateTime previous = Time.Now();
        Time.Advance(c.GapMs);
        Market->SetInplayDelay(5);
        Market->CheckInplayStatus();
        const TDateTime expected = c.Expected == 0 ? previous : c.Expected == 1 ? Time.Now() : 1;
        EXPECT_DOUBLE_EQ(Market->MarketInfo().ReadLocked()->ActualStartTime(), expected);
        // The alert sounds in all four cases, whichever time was stamped.
        EXPECT_EQ(TakeAlerts(), TAlerts{saInplay});
    }
}

// ---- The suspension check ----------------------------------------------------------

TEST_F(AutoMarketHooksTest, OnlyAMarketInPlayAtBothChecksSoundsItsSuspension)
{
    // A non-zero InplayDelay means the market is in play.
    struct TState {
        qint32 InplayDelay;
        const char* Status;
    };
    struct TCase {
        const char* Name;
        TState Before;
        TState After;
        bool Sounds;
    };
    // An alert needs a delay of 5 at both checks and a status that has just become suspended.
    // Going from delay 0 to 5 while suspending is the normal pause at the off and stays silent.
    const TCase cases[] = {
        {"in play, then suspended", {5, "OPEN"}, {5, "SUSPENDED"}, true},
        {"suspended at the off", {0, "OPEN"}, {5, "SUSPENDED"}, false},
        {"suspended before the off", {0, "OPEN"}, {0, "SUSPENDED"}, false},
        {"still suspended", {5, "SUSPENDED"}, {5, "SUSPENDED"}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearSoundAlertTimes();
        Market = NewMarket(700);
        Market->SetHeader(QString::fromLatin1(c.Before.Status), c.Before.InplayDelay, true);
        // The first check on a new market records the Before state; the second compares After with
        // it.
        Market->CheckSuspendedStatus();
        Market->SetHeader(QString::fromLatin1(c.After.Status), c.After.InplayDelay, true);
        Market->CheckSuspendedStatus();
        EXPECT_EQ(TakeAlerts(), c.Sounds ? TAlerts{saSuspended} : TAlerts{});
    }
    // After a reset the first check is a baseline again.
    Market->SetHeader(QStringLiteral("OPEN"), 5, true);
    Market->CheckSuspendedStatus();
    // The market was seen open and in play, which would make the suspension sound; the reset
    // discards that.
    Market->ResetAlerts();
    Market->SetHeader(QStringLiteral("SUSPENDED"), 5, true);
    Market->CheckSuspendedStatus();
    EXPECT_TRUE(TakeAlerts().empty());
}

// ---- Matched bets ----------------------------------------------------------

TEST_F(AutoMarketHooksTest, MatchedBetsSoundFullyOrPartlyMatched)
{
    const QString bet = QStringLiteral("301");
    // The first push sets the baseline: the bet is known with its whole stake of 10 unmatched.
    Market->PushBets({}, {UnmatchedLine(bet, 11, btBack, 2.0, 10)});
    EXPECT_TRUE(TakeAlerts().empty());

    // Two portions matched, a rest unmatched: one partly-matched alert.
    Market->PushBets({MatchedLine(bet, btBack, 2.0, 3, QStringLiteral("m1")),
                      MatchedLine(bet, btBack, 2.0, 2, QStringLiteral("m2"))},
                     {UnmatchedLine(bet, 11, btBack, 2.0, 5)});
    // 3 + 2 of the 10 are matched and 5 remain. The two portions belong to one refresh, so they
    // give one alert.
    EXPECT_EQ(TakeAlerts(), TAlerts{saBetIsPartiallyMatched});

    // Nothing new.
    Market->PushBets({MatchedLine(bet, btBack, 2.0, 3, QStringLiteral("m1")),
                      MatchedLine(bet, btBack, 2.0, 2, QStringLiteral("m2"))},
                     {UnmatchedLine(bet, 11, btBack, 2.0, 5)});
    // The same lines again add no match, so a repeated refresh is silent.
    EXPECT_TRUE(TakeAlerts().empty());

    // The rest matched too: fully matched wins over a partial match of
    // another bet.
    Market->PushBets({MatchedLine(bet, btBack, 2.0, 3, QStringLiteral("m1")),
                      MatchedLine(bet, btBack, 2.0, 2, QStringLiteral("m2")),
                      MatchedLine(bet, btBack, 2.0, 5, QStringLiteral("m3")),
                      MatchedLine(QStringLiteral("302"), btBack, 2.0, 1, QStringLiteral("m4"))},
                     {UnmatchedLine(QStringLiteral("302"), 11, btBack, 2.0, 4)});
    // Bet 301 now has 3 + 2 + 5 = 10 matched and no unmatched line, so it is full. Bet 302 has 1
    // matched and 4 left, but its partial match gives no alert of its own in the same refresh.
    EXPECT_EQ(TakeAlerts(), TAlerts{saBetIsFullyMatched});
}

TEST_F(AutoMarketHooksTest, AfterAResetTheMatchedBetsOnlyTakeABaseline)
{
    const QString bet = QStringLiteral("301");
    Market->PushBets({}, {UnmatchedLine(bet, 11, btBack, 2.0, 10)});
    // After this the next push is a baseline once more, so the complete match of bet 301 goes
    // unannounced.
    Market->ResetAlerts();
    Market->PushBets({MatchedLine(bet, btBack, 2.0, 10, QStringLiteral("m1"))}, {});
    EXPECT_TRUE(TakeAlerts().empty());
    // The baseline taken, the next match sounds again.
    Market->PushBets({MatchedLine(bet, btBack, 2.0, 10, QStringLiteral("m1")),
                      MatchedLine(QStringLiteral("302"), btBack, 2.0, 4, QStringLiteral("m2"))},
                     {});
    // Bet 302 has a matched line and no unmatched one, so it counts as fully matched though it was
    // never seen waiting.
    EXPECT_EQ(TakeAlerts(), TAlerts{saBetIsFullyMatched});
}

TEST_F(AutoMarketHooksTest, SwitchingToSimulationSoundsNothing)
{
    Market->PushBets({}, {UnmatchedLine(QStringLiteral("301"), 11, btBack, 2.0, 10)});
    // Bets of the two modes are not compared with each other: the first push after the switch only
    // sets a baseline, and bet 401 is silent although it is new. Bet 402, in the push after that,
    // sounds.
    Market->SetInSimulation(true);
    Market->PushBets({MatchedLine(QStringLiteral("401"), btBack, 2.0, 10, QStringLiteral("m1"))}, {});
    EXPECT_TRUE(TakeAlerts().empty());
    Market->PushBets({MatchedLine(QStringLiteral("401"), btBack, 2.0, 10, QStringLiteral("m1")),
                      MatchedLine(QStringLiteral("402"), btBack, 2.0, 10, QStringLiteral("m2"))},
                     {});
    EXPECT_EQ(TakeAlerts(), TAlerts{saBetIsFullyMatched});
}

// ---- De-duplication ----------------------------------------------------------

TEST_F(AutoMarketHooksTest, AlertsAreHeldBackWithinTheirWindows)
{
    // Both markets share event 123 and the 14:00 start, which lets the checks below tell keys per
    // market from keys per event or start time.
    Other = NewMarket(701);
    // Partly matched: per market, for 3 s.
    EXPECT_TRUE(Market->NotifySoundAlert(saBetIsPartiallyMatched));
    EXPECT_TRUE(Other->NotifySoundAlert(saBetIsPartiallyMatched));
    // Exactly 3000 ms later the alert is still held back; one millisecond more lets it through, so
    // the end of the window belongs to it.
    Time.Advance(3000);
    EXPECT_FALSE(Market->NotifySoundAlert(saBetIsPartiallyMatched));
    Time.Advance(1);
    EXPECT_TRUE(Market->NotifySoundAlert(saBetIsPartiallyMatched));
    // Fully matched: never held back.
    EXPECT_TRUE(Market->NotifySoundAlert(saBetIsFullyMatched));
    EXPECT_TRUE(Market->NotifySoundAlert(saBetIsFullyMatched));
    // In play and suspended: per event, each its own key.
    EXPECT_TRUE(Market->NotifySoundAlert(saInplay));
    // The kind of alert is part of the key: the in-play alert just given for the event does not
    // hold back a suspension, but does hold back a second in-play alert from the other market.
    EXPECT_TRUE(Other->NotifySoundAlert(saSuspended));
    EXPECT_FALSE(Other->NotifySoundAlert(saInplay));
    // Before the start: per start time.
    EXPECT_TRUE(Market->NotifySoundAlert(saPrestart));
    EXPECT_FALSE(Other->NotifySoundAlert(saPrestart));
    // Three partly matched, two fully matched, and one each for in play, suspended and before the
    // start make eight; the calls that returned false played nothing.
    EXPECT_EQ(TakeAlerts().size(), 8u);
}

TEST_F(AutoMarketHooksTest, AnAlertWhoseOptionIsOffIsNotPlayed)
{
    AppOptions().SetPlaySoundOnInPlay(false);
    // The result says whether the alert was held back as a repeat, not whether it was heard; the
    // option only stops the playing.
    EXPECT_TRUE(Market->NotifySoundAlert(saInplay));
    EXPECT_TRUE(TakeAlerts().empty());
}

// ---- The before-start alert ----------------------------------------------------------

TEST_F(AutoMarketHooksTest, TheBeforeStartAlertIsScheduledAtItsTime)
{
    // Initialising the market asks for the alert, but the timer is created in a queued call, so
    // RunQueued has to come before looking at it.
    Market->SetInitialized(true);
    RunQueued();
    ASSERT_NE(Market->BESEvent(), nullptr);
    // 14:00 less five minutes is 13:55, and from 13:50 that leaves an interval of 300000 ms.
    EXPECT_DOUBLE_EQ(Market->BESAlertTime(), At(13, 55));
    EXPECT_EQ(Market->BESEvent()->interval(), 5 * 60 * 1000);
    EXPECT_TRUE(Market->BESEvent()->isSingleShot());

    // Two seconds late is still on time.
    Time.SetNow(At(13, 55, 2));
    Market->ValidateBESEvent();
    RunQueued();
    ASSERT_NE(Market->BESEvent(), nullptr);
    // A time just missed gives an interval of 0, so the timer is due at once. RunQueued leaves
    // timers alone, which lets the test inspect it and run it by hand.
    EXPECT_EQ(Market->BESEvent()->interval(), 0);
    Market->BESEventExecute(Market->BESEvent());
    EXPECT_EQ(Market->BESEvent(), nullptr);
    EXPECT_EQ(TakeAlerts(), TAlerts{saPrestart});

    // Four seconds late is not, and drops the alert there was.
    Time.SetNow(At(13, 50));
    Market->ValidateBESEvent();
    RunQueued();
    ASSERT_NE(Market->BESEvent(), nullptr);
    Time.SetNow(At(13, 55, 4));
    Market->ValidateBESEvent();
    RunQueued();
    EXPECT_EQ(Market->BESEvent(), nullptr);
}

TEST_F(AutoMarketHooksTest, TheBeforeStartAlertGoesWhenTheMarketTurnsInPlayOrTheOptionIsOff)
{
    Market->SetInitialized(true);
    RunQueued();
    ASSERT_NE(Market->BESEvent(), nullptr);
    // Baseline for the in-play check, so that the next check sees the market turn in play and
    // removes the timer.
    Market->CheckInplayStatus();
    Market->SetInplayDelay(5);
    Market->CheckInplayStatus();
    RunQueued();
    EXPECT_EQ(Market->BESEvent(), nullptr);

    // Out of play again, the market gets a timer back. This shows that switching the option off is
    // what removes it the second time.
    Market->SetInplayDelay(0);
    Market->ValidateBESEvent();
    RunQueued();
    ASSERT_NE(Market->BESEvent(), nullptr);
    AppOptions().SetPlaySoundBeforeEventStart(false);
    Market->ValidateBESEvent();
    RunQueued();
    EXPECT_EQ(Market->BESEvent(), nullptr);

    // A market not yet initialised has none.
    AppOptions().SetPlaySoundBeforeEventStart(true);
    // NewMarket does not call SetInitialized, so with the option on this is the only condition
    // that fails.
    Other = NewMarket(701);
    Other->ValidateBESEvent();
    RunQueued();
    EXPECT_EQ(Other->BESEvent(), nullptr);
}

TEST_F(AutoMarketHooksTest, TheTimerFiresTheAlertOnce)
{
    // 13:54:59.95 is 50 ms before the alert. The timer runs on real time while the manual clock
    // stands still, so the test waits only briefly.
    Time.SetNow(At(13, 54, 59) + 0.95 * OneSecond);
    Market->SetInitialized(true);
    RunQueued();
    ASSERT_NE(Market->BESEvent(), nullptr);
    // Events are pumped inside the wait because the timer fires only while this thread processes
    // them.
    ASSERT_TRUE(WaitFor([&] {
        PumpEvents();
        return Market->BESEvent() == nullptr;
    }));
    EXPECT_EQ(TakeAlerts(), TAlerts{saPrestart});
}

TEST_F(AutoMarketHooksTest, AMarketFreedWithItsTimerPendingIsNeverCalled)
{
    // Leaves 20 ms until the alert, short enough for a surviving timer to fire during the pumping
    // below.
    Time.SetNow(At(13, 54, 59) + 0.98 * OneSecond);
    Market->SetInitialized(true);
    RunQueued();
    ASSERT_NE(Market->BESEvent(), nullptr);
    // The last reference goes on a worker while the user-interface thread
    // is busy elsewhere.
    std::thread worker([market = std::move(Market)]() mutable { market.reset(); });
    worker.join();
    // Gives the timer its chance to fire: had it outlived the market, it would call into freed
    // memory or sound an alert.
    PumpEvents(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(TakeAlerts().empty());
}

// ---- Start-time changes ----------------------------------------------------------

TEST_F(AutoMarketHooksTest, ARaceThatMovesTakesItsEventVariablesAlong)
{
    TAppVarStore& store = AppVarStore();
    store.ClearAll();
    // Type 7 puts the start time in the event key, so a move from 14:00 to 14:05 changes
    // "123_1400" to "123_1405". Type 1 is keyed by the event alone, and its key stays "123".
    for (const qint32 eventTypeId : {7, 1}) {
        SCOPED_TRACE(eventTypeId);
        store.ClearAll();
        Market = NewMarket(700, eventTypeId);
        const QString oldKey = eventTypeId == 7 ? QStringLiteral("123_1400") : QStringLiteral("123");
        const QString newKey = eventTypeId == 7 ? QStringLiteral("123_1405") : QStringLiteral("123");
        TAppVarContext context;
        context.SportId = QString::number(eventTypeId);
        context.EventId = oldKey;
        context.EventName = QStringLiteral("Ascot - 14:00");
        context.EventStartTime = At(14, 0);
        context.MarketId = QStringLiteral("700");
        // One variable in the event's scope and one in the market's: the first must move with the
        // event, the second makes the market scope whose parent is checked below.
        store.SetVarInContext(QStringLiteral("stake"), 5, context, vsEvent);
        store.SetVarInContext(QStringLiteral("done"), true, context, vsMarket);

        // The info gets the new start before the handler runs, and the lock ends with this
        // statement. The handler takes the new time first, then the old.
        Market->MarketInfo().WriteLocked()->SetMarketStartTime(At(14, 5));
        Market->HandleMarketStartTimeChange(At(14, 5), At(14, 0));
        TAppVarScope scope;
        ASSERT_TRUE(store.EventScopes().TryScope(newKey, scope));
        QVariant value;
        EXPECT_TRUE(scope->TryGetVar(QStringLiteral("stake"), value));
        EXPECT_EQ(value.toInt(), 5);
        // Only type 7 has a separate old key that must be gone; for type 1 the old and new keys
        // are the same scope.
        if (eventTypeId == 7) {
            EXPECT_FALSE(store.EventScopes().TryScope(oldKey, scope));
        }
        TScopeEntry entry;
        ASSERT_TRUE(store.MarketScopes().TryScopeInfo(QStringLiteral("700"), entry));
        // The market's scope names its event by key, so it must follow the new key or its link to
        // the event's variables would break.
        EXPECT_EQ(entry.ParentKey, newKey);
        ASSERT_TRUE(store.EventScopes().TryScopeInfo(newKey, entry));
        if (eventTypeId == 7) {
            EXPECT_DOUBLE_EQ(entry.StartTime, At(14, 5));
            EXPECT_EQ(entry.DisplayName, QStringLiteral("Ascot - 14:05"));
        }
    }
}

TEST_F(AutoMarketHooksTest, AMovedStartMovesTheBeforeStartAlert)
{
    Market->SetInitialized(true);
    RunQueued();
    ASSERT_NE(Market->BESEvent(), nullptr);
    Market->MarketInfo().WriteLocked()->SetMarketStartTime(At(14, 5));
    // The market already has a timer for 13:55, which the new start has to replace.
    Market->HandleMarketStartTimeChange(At(14, 5), At(14, 0));
    RunQueued();
    ASSERT_NE(Market->BESEvent(), nullptr);
    // 14:05 less five minutes is 14:00, ten minutes from the clock's 13:50, hence 600000 ms.
    EXPECT_DOUBLE_EQ(Market->BESAlertTime(), At(14, 0));
    EXPECT_EQ(Market->BESEvent()->interval(), 10 * 60 * 1000);
}

} // namespace
