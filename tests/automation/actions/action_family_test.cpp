// What every rule action shares: the release of the pass, the market and
// selection it acts on, its waits, the texts of descriptions and the
// registration of the classes.

#include "actions_fixture.h"

#include <automation/actions/action_registry.h>
#include <automation/actions/cancel_actions.h>
#include <automation/actions/dutching_action.h>
#include <automation/actions/green_up_actions.h>
#include <automation/actions/message_actions.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/actions/set_var_actions.h>
#include <automation/actions/sound_display_actions.h>
#include <automation/actions/trade_action.h>
#include <automation/market_lookup.h>
#include <automation/rule_pool.h>
#include <automation/rule_registry.h>
#include <model/account_currency.h>
#include <model/component_stream.h>
#include <model/event_log.h>


#include <gtest/gtest.h>

namespace {

// The event type and the event of the rule's own market. Together with the start time and the
// market type they make the key under which another market of the same event is looked up.
constexpr qint32 Soccer = 1;
constexpr qint32 Match = 555;
const QString OverUnder = QStringLiteral("OVER_UNDER_25");

// Home is row 1 and Away is row 2: rows count from 1, and an identifier left at its defaults finds
// Home.
std::vector<TActionRunner> TwoRunners()
{
    return {{11, 3.0, 3.05, 3.0, QStringLiteral("Home")}, {12, 2.0, 2.02, 2.0, QStringLiteral("Away")}};
}

// An open market whose back stake of 10 at the best back price goes through.
std::unique_ptr<TPlaceBetAction> BackBet(double stake = 10)
{
    auto action = std::make_unique<TPlaceBetAction>();
    action->PriceIdent()->SetPriceKind(pkBackPrice);
    action->StakeIdent()->SetValue(stake);
    return action;
}

// Gives each test two markets. Own is the market of the rule; Other stands ready as the market
// that a rule names by its type. The tests decide through SetLookup what a search for that other
// market finds, so no real lookup has to run.
class ActionFamilyTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        Own = MakeActionMarket(TwoRunners());
        // The same three values go into OtherKey. If they differed, the action would search under
        // another key and miss the state that SetLookup stored.
        Own->SetEvent(Soccer, Match, 45000.75);
        Other = MakeActionMarket(TwoRunners(), 4300);
    }

    QString OtherKey() const { return BuildMarketKey(Soccer, Match, 45000.75, OverUnder); }

    // Stores the result of a lookup in advance. Without a market the state stands alone, which for
    // mmLoaded means found but not made yet.
    void SetLookup(TMyMarketState state, const std::shared_ptr<TAutoMarket>& market = nullptr)
    {
        SetLookupState(OtherKey(), state, market);
    }

    // A place-bet action of a rule on Own that names the other market.
    TActionRule OtherMarketRule()
    {
        auto action = BackBet();
        // Both settings are needed: the kind sends the action to the lookup, and the type
        // completes the key it looks under.
        action->MarketIdent()->SetIdentKind(mikOther);
        action->MarketIdent()->SetOtherMarketType(OverUnder);
        return MakeActionRule(std::move(action), Own);
    }

    std::shared_ptr<TActionTestMarket> Own;
    std::shared_ptr<TActionTestMarket> Other;
};

// The status is compared exactly, with its case: "open" is refused like an empty status, as not
// active. A null message in the table marks the one status that has to pass.
TEST(ActionTexts, MarketStatusOtherThanOpenIsRefused)
{
    struct TCase {
        const char* Status;
        const char* Message;
    };
    const TCase cases[] = {
        {"OPEN", nullptr},
        {"SUSPENDED", SMarketSuspended},
        {"CLOSED", SMarketClosed},
        {"INACTIVE", SMarketNotActive},
        {"", SMarketNotActive},
        {"open", SMarketNotActive},
    };
    for (const TCase& item : cases) {
        const QString status = QString::fromLatin1(item.Status);
        if (!item.Message) {
            EXPECT_NO_THROW(CheckMarketOpen(status));
            continue;
        }
        try {
            CheckMarketOpen(status);
            // Reached only when nothing was thrown, which would otherwise go unnoticed.
            ADD_FAILURE() << item.Status;
        } catch (const EActionException& error) {
            EXPECT_EQ(error.Message(), QString::fromLatin1(item.Message)) << item.Status;
        }
    }
}

TEST(ActionTexts, NameTablesAmountsAndAbbreviations)
{
    InitActionTexts();
    EXPECT_EQ(PersistenceNames()[bpNone], QStringLiteral("None"));
    EXPECT_EQ(PersistenceNames()[bpIP], QStringLiteral("Keep"));
    EXPECT_EQ(PersistenceNames()[bpSP], QStringLiteral("Take SP"));
    EXPECT_EQ(GreeningUpPriceNames()[gpTheBestPossible], QStringLiteral("Best Possible"));
    EXPECT_EQ(GreenUpPriceNewNames()[gpnCustom], QStringLiteral("Custom"));
    EXPECT_EQ(BooleanNames()[0], QStringLiteral("No"));
    EXPECT_EQ(BooleanNames()[1], QStringLiteral("Yes"));

    // The texts come out in a fixed order, not in the order given: lay and back still read B,L.
    EXPECT_EQ(BetTypesToText({btLay, btBack}), QStringLiteral("B,L"));
    EXPECT_EQ(BetTypesToText({btLay}), QStringLiteral("L"));
    EXPECT_EQ(BetTypesToText({}), QString());
    EXPECT_EQ(BetKindsToText({bkUnmatchedBSP, bkUnmatched, bkPendingSSL}), QStringLiteral("U,SSL,USP"));

    // The currency symbol is shared by the whole process, so it is put back at the end for the
    // tests that follow.
    const QString symbol = GetAccountCurrencySymbol();
    SetAccountCurrencySymbol(QStringLiteral("\u00a3"));
    EXPECT_EQ(ActionAmountText(0), QStringLiteral("n/a"));
    // Amounts below a thousandth count as no amount, and so do negative ones. Others are rounded
    // to at most two decimals without padding: 12.5 stays 12.5 and 3.456 becomes 3.46.
    EXPECT_EQ(ActionAmountText(0.0009), QStringLiteral("n/a"));
    EXPECT_EQ(ActionAmountText(-5), QStringLiteral("n/a"));
    EXPECT_EQ(ActionAmountText(12.5), QStringLiteral("\u00a312.5"));
    EXPECT_EQ(ActionAmountText(3.456), QStringLiteral("\u00a33.46"));
    SetAccountCurrencySymbol(symbol);
}

// Runs one action of each class through the same steps and looks at the queue and the stop losses
// at the very moment the pass is released. Nothing may have been sent by then, and something must
// have been sent once Exec returns. An action that acted first would hold up the pass for as long
// as its request takes.
TEST_F(ActionFamilyTest, EveryClassReleasesThePassBeforeItActs)
{
    std::vector<std::unique_ptr<TRuleAction>> actions;
    actions.push_back(BackBet());
    auto all = std::make_unique<TBackLayAllAction>();
    all->PriceIdent()->SetPriceKind(pkBackPrice);
    all->StakeIdent()->SetValue(4);
    actions.push_back(std::move(all));
    auto trade = std::make_unique<TPlaceTradeAction>();
    trade->InitialBetPrice()->SetPriceKind(pkBackPrice);
    trade->StakeIdent()->SetValue(5);
    actions.push_back(std::move(trade));
    auto bsp = std::make_unique<TPlaceBSPBetAction>();
    bsp->LiabilityAmt()->SetValue(20);
    actions.push_back(std::move(bsp));
    actions.push_back(std::make_unique<TDutchingAction>());
    // Last: the only one that adds a stop loss rather than a request.
    auto ssl = std::make_unique<TPlaceSSLAction>();
    ssl->TriggerPrice()->SetFixedPrice(2.5);
    ssl->BetPrice()->SetFixedPrice(2.4);
    ssl->StakeIdent()->SetValue(5);
    actions.push_back(std::move(ssl));

    for (auto& action : actions) {
        const QString name = action->GetActionName();
        // The queue is shared by all the actions and its count goes on growing, so each one is
        // measured from its own start.
        const int requestsBefore = Queue->Count();
        const auto setup = MakeActionRule(std::move(action), Own);
        TRecordingWait wait;
        int requestsAtStop = -1;
        int stopLossesAtStop = -1;
        // Called from within the release itself, so the counts show what the action had done up to
        // then, not what it did afterwards.
        wait.OnFirstStop = [&] {
            requestsAtStop = Queue->Count();
            stopLossesAtStop = Own->PendingSingleStopLosses().Count();
        };
        // The wait lives on the stack, so the shared pointer gets a deleter that does nothing; the
        // default one would delete a local variable.
        const auto shared = std::shared_ptr<IWaitIntf>(&wait, [](IWaitIntf*) {});
        setup.Rule->Action()->Exec(shared);
        EXPECT_EQ(wait.Stops.load(), 1) << name.toStdString();
        EXPECT_EQ(requestsAtStop, requestsBefore) << name.toStdString();
        // Holds for each action because the stop loss comes last in the list: placed earlier, it
        // would still be pending on the market when the next one is checked.
        EXPECT_EQ(stopLossesAtStop, 0) << name.toStdString();
        // A stop loss is kept by the market instead of going to the queue, so either trace counts
        // as having acted.
        EXPECT_TRUE(Queue->Count() > requestsBefore || Own->PendingSingleStopLosses().Count() == 1)
            << name.toStdString() << " acted";
    }

    // Without a rule the pass is released all the same.
    TPlaceBetAction loose;
    TRecordingWait wait;
    // Whoever waits for the pass would wait for good if an action that cannot act returned without
    // releasing it.
    loose.Exec(std::shared_ptr<IWaitIntf>(&wait, [](IWaitIntf*) {}));
    EXPECT_EQ(wait.Stops.load(), 1);
}

TEST_F(ActionFamilyTest, ARunTimeSelectionWithoutANameDoesNotExecute)
{
    // The list holds raw pointers because a unique_ptr cannot be moved out of an initializer list.
    // Each one is taken into ownership first thing in the loop.
    for (auto action : std::initializer_list<TSelectionAction*>{new TPlaceBetAction, new TPlaceTradeAction}) {
        std::unique_ptr<TSelectionAction> owned(action);
        // The default kind finds its selection without a name, so the name matters only after the
        // switch to ikAtRuntime.
        EXPECT_TRUE(owned->CanExec());
        owned->SelectionIdent()->SetIdentKind(ikAtRuntime);
        EXPECT_FALSE(owned->CanExec());
        owned->SelectionIdent()->SetRuntimeName(QStringLiteral("  "));
        EXPECT_FALSE(owned->CanExec()) << "a blank name is no name";
        owned->SelectionIdent()->SetRuntimeName(QStringLiteral("Home"));
        EXPECT_TRUE(owned->CanExec());
    }
}

// Which market an action gets: the rule's own at once, another one through the lookup. A missing
// type and the lookup results that waiting cannot mend end in an exception with a text for the
// user.
TEST_F(ActionFamilyTest, TheTargetMarket)
{
    // The rule's own market.
    const auto own = MakeActionRule(BackBet(), Own);
    // The second argument is the time-out in seconds; the rule's own market does not need it.
    EXPECT_EQ(ActionOf<TMarketAction>(own).GetTargetMarket(true, 30), Own);

    // Another market without a type.
    auto untyped = BackBet();
    untyped->MarketIdent()->SetIdentKind(mikOther);
    const auto noType = MakeActionRule(std::move(untyped), Own);
    try {
        ActionOf<TMarketAction>(noType).GetTargetMarket(true, 30);
        ADD_FAILURE();
    } catch (const EActionException& error) {
        EXPECT_EQ(error.Message(), QString::fromLatin1(SActionMarketNotDefined));
    }

    struct TCase {
        const char* Name;
        TMyMarketState State;
        bool WithMarket;
        QString InitError;
        QString Message;
    };
    const TCase failures[] = {
        {"not available", mmUnavail, false, {}, QStringLiteral("The 'OVER_UNDER_25' market is not available.")},
        {"multiple", mmMultiAvail, false, {},
            QStringLiteral("There are multiple 'OVER_UNDER_25' market types for this event.")},
        {"initialisation error", mmLoaded, true, QStringLiteral("Market is closed"),
            QStringLiteral("Unable to initialize the 'OVER_UNDER_25' market. Error: Market is closed")},
    };
    const auto other = OtherMarketRule();
    const TMarketAction& action = ActionOf<TMarketAction>(other);
    for (const TCase& item : failures) {
        // Only the initialisation case hands this market to the lookup. There the market is found,
        // but its error ends the wait.
        auto market = std::make_shared<TActionTestMarket>(1, 4400);
        market->SetInitError(item.InitError);
        SetLookup(item.State, item.WithMarket ? market : nullptr);
        // The slept time adds up over the whole test, so each case is compared with the value
        // before it.
        const qint64 slept = Time.Manual().SleptMs();
        try {
            action.GetTargetMarket(true, 30);
            ADD_FAILURE() << item.Name;
        } catch (const EActionException& error) {
            EXPECT_EQ(error.Message(), item.Message) << item.Name;
        }
        EXPECT_EQ(Time.Manual().SleptMs(), slept) << item.Name << ": no retry in the same execution";
    }
}

// The waiting runs on the test's clock: a sleep returns at once, moves the time on and calls
// OnSleep. The lookup changes from inside that hook, so no second thread is needed and the number
// of sleeps is exact.
TEST_F(ActionFamilyTest, AnOtherMarketIsWaitedForFiftyMillisecondsAtATime)
{
    const auto setup = OtherMarketRule();
    const TMarketAction& action = ActionOf<TMarketAction>(setup);

    // Loading, then found but not initialised, then ready.
    SetLookup(mmLoading);
    auto later = std::make_shared<TActionTestMarket>(1, 4300);
    int sleeps = 0;
    // Traced: sleeps 1 and 2 pass while the lookup is loading, and the second one brings the
    // market. Sleeps 3 and 4 pass while it is not initialised, and the fourth one makes it ready.
    // The next look returns it, so four sleeps are counted.
    Time.OnSleep = [&](int ms) {
        EXPECT_EQ(ms, ActionMarketPollMs);
        ++sleeps;
        if (sleeps == 2)
            SetLookup(mmLoaded, later);
        if (sleeps == 4)
            later->SetInitialized(true);
    };
    EXPECT_EQ(action.GetTargetMarket(true, 30), later);
    EXPECT_EQ(sleeps, 4);

    // Lookups to be retried and markets not made yet pause as loading does,
    // until the time-out at 30 s.
    for (const TMyMarketState state : {mmLoading, mmLoadError, mmLoaded}) {
        // No market is given, so mmLoaded here is the case of a market found but not made yet.
        SetLookup(state);
        sleeps = 0;
        Time.OnSleep = [&](int) { ++sleeps; };
        const qint64 started = Time.MonotonicMs();
        try {
            action.GetTargetMarket(true, 30);
            ADD_FAILURE() << int(state);
        } catch (const EActionException& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Unable to get the 'OVER_UNDER_25' market. The operation timed out."));
        }
        EXPECT_EQ(Time.MonotonicMs() - started, 30000) << int(state);
        // 30 s in steps of 50 ms are 30000 / 50 = 600 sleeps.
        EXPECT_EQ(sleeps, 600) << int(state);
    }

    // With no time at all a market that is not ready fails at the first look.
    SetLookup(mmLoading);
    sleeps = 0;
    EXPECT_THROW(action.GetTargetMarket(true, 0), EActionException);
    // The market is looked at before the time is checked, so even a time-out of 0 would find one
    // that is ready, and a failure costs no sleep.
    EXPECT_EQ(sleeps, 0);
}

// A stop of the pool is no error: the wait ends with a null market instead of an exception, and
// the caller has to take null as a sign to leave quietly.
TEST_F(ActionFamilyTest, AWaitForAnOtherMarketEndsWhenThePoolStops)
{
    const auto setup = OtherMarketRule();
    SetLookup(mmLoading);
    int sleeps = 0;
    Time.OnSleep = [&](int) {
        if (++sleeps == 3)
            ShutdownRulePool();
    };
    EXPECT_EQ(ActionOf<TMarketAction>(setup).GetTargetMarket(true, 30), nullptr);
    // The stop comes during the third sleep and is noticed before a fourth one begins.
    EXPECT_EQ(sleeps, 3);

    // The action then does nothing at all.
    RestartRulePool();
    // The pool was stopped above and has to run again, or the execution below would not get as far
    // as waiting.
    sleeps = 0;
    Time.OnSleep = [&](int) {
        if (++sleeps == 3)
            ShutdownRulePool();
    };
    EXPECT_NO_THROW(setup.Rule->Action()->Exec(nullptr));
    EXPECT_EQ(Queue->Count(), 0);
    // The pool is shared too, so it is left running for the tests that follow.
    RestartRulePool();
}

// A description is made for display, so it must not block. While the other market is not known it
// says 'unknown' for the selection and names the market by its type.
TEST_F(ActionFamilyTest, DescriptionsOfAnUnknownOtherMarketNeitherWaitNorAsk)
{
    const auto setup = OtherMarketRule();
    const QString descr = setup.Rule->Action()->GetActionDescr();
    EXPECT_TRUE(descr.startsWith(QStringLiteral("Back 'unknown'\r\nMarket: OVER_UNDER_25\r\n"))) << descr.toStdString();
    EXPECT_EQ(Time.Manual().SleptMs(), 0);
    TMyMarketData data;
    // No entry has appeared under the key, so the description did not start a lookup either.
    EXPECT_FALSE(GetMarketLookupData(OtherKey(), data)) << "a running strategy's description asks nobody";

    // Once known, the other market names the selection.
    Other->SetInitialized(true);
    SetLookup(mmLoaded, Other);
    EXPECT_TRUE(setup.Rule->Action()->GetActionDescr().startsWith(QStringLiteral("Back 'Home'\r\nMarket: OVER_UNDER_25")));
}

// Follows one action through three kinds of identifier. Names and rows keep their selection, so
// its text may be cached; writing a new identifier has to drop that text, or the old name would
// still be shown.
TEST_F(ActionFamilyTest, TheSelectionTextIsCachedForKindsThatKeepTheirSelection)
{
    auto action = BackBet();
    action->SelectionIdent()->SetIdentKind(ikByName);
    // Written in lower case on purpose: the name is matched without regard to case, and the text
    // shown is the market's own spelling.
    action->SelectionIdent()->SetName(QStringLiteral("away"));
    const auto setup = MakeActionRule(std::move(action), Own);
    auto& placeBet = ActionOf<TPlaceBetAction>(setup);
    EXPECT_EQ(placeBet.GetSelectionDescr(), QStringLiteral("Away"));
    // A name kind keeps its name even when the market goes.
    setup.Rule->SetMarket(nullptr);
    EXPECT_EQ(placeBet.GetSelectionDescr(), QStringLiteral("Away"));
    // Writing the identifier forgets it.
    TSelectionIdent row;
    row.SetIdentKind(ikByRow);
    row.SetRow(1);
    // Copies the settings of the local identifier, which is changed and passed in again below.
    placeBet.SetSelectionIdent(&row);
    EXPECT_EQ(placeBet.CachedSelectionName(), QString());
    // The rule has no market now, so row 1 cannot be resolved. The word "unknown" is not kept as
    // the cached name: as soon as the market is back, the same call gives Home.
    EXPECT_EQ(placeBet.GetSelectionDescr(), QStringLiteral("unknown"));
    setup.Rule->SetMarket(Own);
    EXPECT_EQ(placeBet.GetSelectionDescr(), QStringLiteral("Home"));

    // A selection chosen at run time is a link for the rules panel.
    row.SetIdentKind(ikAtRuntime);
    placeBet.SetSelectionIdent(&row);
    // The link names the property to edit, and its text is the run-time name, or "unknown" as long
    // as there is none.
    EXPECT_EQ(placeBet.GetSelectionDescr(), QStringLiteral("<a propname=\"SelectionIdent\">unknown</a>"));
    placeBet.SelectionIdent()->SetRuntimeName(QStringLiteral("Away"));
    EXPECT_EQ(placeBet.GetSelectionDescr(), QStringLiteral("<a propname=\"SelectionIdent\">Away</a>"));
}

TEST_F(ActionFamilyTest, SelectionKeysAndCopies)
{
    const auto setup = MakeActionRule(BackBet(), Own);
    auto& action = ActionOf<TSelectionAction>(setup);
    qint32 id = 0;
    // Starts at -1 so that the 0 expected below proves that the call wrote it.
    double handicap = -1;
    // Without a market there is no selection: the key reports false and the copy is null, and
    // neither throws. A market that lacks the selection is an error instead, as the end of the
    // test shows.
    EXPECT_FALSE(action.GetTargetSelectionKey(nullptr, id, handicap));
    EXPECT_EQ(action.GetTargetSelectionCopy(nullptr), nullptr);
    ASSERT_TRUE(action.GetTargetSelectionKey(Own.get(), id, handicap));
    EXPECT_EQ(id, 11);
    EXPECT_EQ(handicap, 0);
    const auto copy = action.GetTargetSelectionCopy(Own.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ContenderName(), QStringLiteral("Home"));

    // The market has two runners, so row 3 finds none. The message begins with the name of the
    // action, which tells the user what failed.
    action.SelectionIdent()->SetRow(3);
    try {
        action.GetTargetSelectionKey(Own.get(), id, handicap);
        ADD_FAILURE();
    } catch (const EActionException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Place a Bet: Unable to find selection."));
    }
}

// An action waits for its request only for a limited time. An answer that comes later can no
// longer be thrown from Exec, so the error is written to the rule instead, and it has to reach the
// rule the user sees rather than the working copy.
TEST_F(ActionFamilyTest, ARequestFailingAfterTheWaitShowsOnItsRule)
{
    TEventLogCapture log;
    const auto setup = MakeActionRule(BackBet(), Own);
    // The execution runs on a working copy, as the executor makes it.
    const auto copy = CloneRule(*setup.Rule, true, true);
    // This link is the way back from the copy to the rule, and the late error travels along it.
    copy->SetParentRule(setup.Rule);
    copy->SetMarket(Own);
    // With the queue on hold the request gets no answer, so Exec uses up its whole wait and then
    // returns without an error.
    Queue->SetHold(true);
    Queue->SetError(QStringLiteral("INSUFFICIENT_FUNDS"));
    Time.OnSleep = nullptr;
    const qint64 started = Time.MonotonicMs();
    EXPECT_NO_THROW(copy->Action()->Exec(nullptr));
    EXPECT_GE(Time.MonotonicMs() - started, ActionRequestWaitMs);
    // Nothing is known about the request yet, so the rule must not show an error too early.
    EXPECT_EQ(setup.Rule->LastErrorMsg(), QString());

    // Released first and drained after that: only then has the request run to its end and its
    // failure been reported.
    Queue->Release();
    Queue->Drain();
    EXPECT_EQ(setup.Rule->LastErrorMsg(), QStringLiteral("INSUFFICIENT_FUNDS"));
    EXPECT_EQ(copy->LastErrorMsg(), QString()) << "the copy is thrown away";

    // A late success leaves the rule alone; a freed rule is no harm.
    setup.Rule->SetLastErrorMsg(QString());
    Queue->SetError(QString());
    copy->Action()->Exec(nullptr);
    Queue->Release();
    Queue->Drain();
    EXPECT_EQ(setup.Rule->LastErrorMsg(), QString());

    const QString text = log.Text();
    // The rule's own entry: the request's entry is worded by the market
    // layer's formatter, which these tests do not install.
    EXPECT_EQ(text.count(QStringLiteral(" - INSUFFICIENT_FUNDS")), 1) << text.toStdString();
}

// The queue is not on hold here, so the answer arrives while the action still waits, and the error
// comes out of Exec as an exception.
TEST_F(ActionFamilyTest, ARequestFailingWithinTheWaitRaisesInTheAction)
{
    const auto setup = MakeActionRule(BackBet(), Own);
    Queue->SetError(QStringLiteral("MARKET_SUSPENDED"));
    try {
        setup.Rule->Action()->Exec(nullptr);
        ADD_FAILURE();
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("MARKET_SUSPENDED"));
    }
}

// Compares the whole table of actions with a written-out copy: the order, the names, the classes
// and their settings frames. A new action, a renamed one or a changed order has to be entered here
// as well.
TEST(ActionRegistry, RowsInTableOrderFoundByTheirNames)
{
    RegisterRuleModelClasses();
    RegisterRuleActions();
    // Called a second time on purpose: registering again must not add rows, which the size and the
    // count of names below would show.
    RegisterRuleActions();
    struct TRow {
        int Row;
        const QMetaObject* MetaObject;
        const char* Name;
        const char* Frame;
    };
    // Rows are numbered from 1 and compared place by place, so the order of this list matters.
    const TRow expected[] = {
        {1, &TGreenUpSelectionAction::staticMetaObject, "Green Up Selection", "TGreenUpSelectionActionFrame"},
        {2, &TGreenUpAllAction::staticMetaObject, "Green Up All Selections", "TGreenUpAllActionFrame"},
        {3, &TBeepAction::staticMetaObject, "Play Beep", "TBeepActionSettingsFrame"},
        {4, &TPlaceBetAction::staticMetaObject, "Place a Bet", "TPlaceBetActionFrame"},
        {5, &TCancelBetsAction::staticMetaObject, "Cancel Bets", "TCancelBetsAdvActionFrame"},
        {6, &TBackLayAllAction::staticMetaObject, "Back/Lay All", "TBackLayAllActionFrame"},
        {7, &TPlaceTradeAction::staticMetaObject, "Place a Trade", "TPlaceTradeActionFrame"},
        {8, &TPlaceSSLAction::staticMetaObject, "Place a Single Stop Loss", "TPlaceSSLActionFrame"},
        {9, &TDutchingAction::staticMetaObject, "Dutching", "TDutchingActionFrame"},
        {10, &TSelectionCancelBetsAction::staticMetaObject, "Cancel Bets on Selection",
            "TSelectionCancelBetsAdvActionFrame"},
        {11, &TPlaceBSPBetAction::staticMetaObject, "Place a BSP Bet", "TPlaceBSPBetActionFrame"},
        {12, &TMarketChangeBPAction::staticMetaObject, "Change Bet Persistence", "TMarketChangeBPActionFrame"},
        {13, &TMarketDisplayAction::staticMetaObject, "Show Market", "TShowMarketActionFrame"},
        {14, &TSendEmailAction::staticMetaObject, "Send E-mail", "TSendEmailActionFrame"},
        {15, &TPlaySoundAction::staticMetaObject, "Play Sound", "TPlaySoundActionFrame"},
        {16, &TDummyAction::staticMetaObject, "Dummy", "TDummyActionFrame"},
        {17, &TResetExecCountAction::staticMetaObject, "Reset Rule's Number of Executions",
            "TResetExecCountActionFrame"},
        {18, &TMarketSendTelegramMsgAction::staticMetaObject, "Send Telegram Message",
            "TMarketSendTelegramMsgActionFrame"},
        {19, &TMarketSetVarAction::staticMetaObject, "Set Variable (Market Expression)",
            "TMarketSetVarActionFrame"},
        {20, &TMarketSetVarSEAction::staticMetaObject, "Set Variable (Selection Expression)",
            "TMarketSetVarSEActionFrame"},
    };
    const auto& rows = RuleActionRows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Row, expected[i].Row);
        EXPECT_EQ(rows[i].MetaObject, expected[i].MetaObject);
        EXPECT_EQ(FindRuleActionClass(QString::fromLatin1(expected[i].Name)), expected[i].MetaObject);
        // Goes from the class to a live object, which shows that the class can be created and not
        // just found by name.
        const auto action = NewRuleAction(expected[i].MetaObject);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->GetActionSettingsFrameClass(), QString::fromLatin1(expected[i].Frame));
        // Only the set-variable actions run in place.
        EXPECT_EQ(action->ExecInSeparateThread(), expected[i].Row < 19) << expected[i].Name;
    }
    EXPECT_EQ(ListRuleActionNames().count(QStringLiteral("Place a Bet")), 1);
    // The bases are never offered.
    EXPECT_EQ(FindRuleActionClass(QStringLiteral("Market Action")), nullptr);
    EXPECT_EQ(FindRuleActionClass(QStringLiteral("Selection Action")), nullptr);
    EXPECT_EQ(TMarketAction().GetActionSettingsFrameClass(), QStringLiteral("TMarketActionFrame"));
    EXPECT_EQ(TSelectionAction().GetActionName(), QStringLiteral("Selection Action"));
}

// ---- Links to another rule ---------------------------------------------------------------

QByteArray LinkedStrategyText(int linkedIndex)
{
    return QByteArray("object TAutoStrategy\r\n"
                      "  StrategyName = 'Links'\r\n"
                      "  object TAutoRule\r\n"
                      "    RuleName = 'First'\r\n"
                      "  end\r\n"
                      "  object TAutoRule\r\n"
                      "    RuleName = 'Second'\r\n"
                      "    object TTestLinkedAction\r\n"
                      "      LinkedRuleIdx = ")
        + QByteArray::number(linkedIndex)
        + "\r\n"
          "    end\r\n"
          "  end\r\n"
          "end\r\n";
}

// Expects a strategy read from the text above, whose second rule holds the action; the result of
// the cast is not checked.
TTestLinkedAction& LinkedActionOf(const TAutoStrategy& strategy)
{
    return *dynamic_cast<TTestLinkedAction*>(strategy.GetRule(1)->Action());
}

TEST_F(ActionFamilyTest, ALinkedRuleIsStoredByIndexAndResolvedOnLoading)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    ReadObjectText(LinkedStrategyText(0), *strategy);
    TTestLinkedAction& action = LinkedActionOf(*strategy);
    EXPECT_EQ(action.LinkedRule(), strategy->GetRule(0));
    EXPECT_EQ(action.GetActionDescr(), QStringLiteral("Linked to: First"));
    // The six spaces place the line inside the action, at the same depth as in the text that was
    // read.
    EXPECT_TRUE(ObjectToText(*strategy).contains("      LinkedRuleIdx = 0\r\n"));

    // An index past the rules links nothing, and nothing is written.
    auto past = std::make_shared<TAutoStrategy>();
    // Index 5 among two rules: reading goes through without an exception and the link just stays
    // empty.
    ReadObjectText(LinkedStrategyText(5), *past);
    EXPECT_EQ(LinkedActionOf(*past).LinkedRule(), nullptr);
    EXPECT_EQ(LinkedActionOf(*past).GetActionDescr(), QStringLiteral("Linked to: (none)"));
    EXPECT_FALSE(ObjectToText(*past).contains("LinkedRule"));

    // A freed rule unlinks the action.
    std::shared_ptr<TAutoRule> first = strategy->GetRule(0);
    strategy->RemoveRule(first.get());
    first.reset();
    EXPECT_EQ(action.LinkedRule(), nullptr);
    EXPECT_EQ(action.GetActionDescr(), QStringLiteral("Linked to: (none)"));
}

// An index means something only inside its own strategy. The clipboard text therefore names the
// link by ids, the strategy's and the rule's with a dot between them, and a paste can tell whether
// it is back where it came from.
TEST_F(ActionFamilyTest, AClipboardCopyOfALinkNamesTheStrategyAndRuleIds)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    ReadObjectText(LinkedStrategyText(0), *strategy);
    const auto first = strategy->GetRule(0);
    TStreamWriteOptions clipboard;
    clipboard.ForClipboard = true;
    const QByteArray copied = ObjectToText(*strategy->GetRule(1), clipboard);
    EXPECT_TRUE(copied.contains(QStringLiteral("LinkedRuleId = '%1.%2'\r\n").arg(strategy->Id()).arg(first->Id()).toUtf8()))
        << copied.toStdString();
    EXPECT_FALSE(copied.contains("LinkedRuleIdx"));

    // Pasted into its own strategy it links the same rule again; into
    // another strategy, nothing.
    const auto pastedHere = std::make_shared<TAutoRule>(0.0);
    // The rule is read while it belongs to no strategy, so the ids cannot be resolved yet. It has
    // to be added first, and only then can ValidateLinkedRules look for the linked rule among its
    // neighbours.
    ReadObjectText(copied, *pastedHere);
    strategy->AddRule(pastedHere);
    pastedHere->ValidateLinkedRules(false);
    EXPECT_EQ(dynamic_cast<TTestLinkedAction*>(pastedHere->Action())->LinkedRule(), first);

    auto other = std::make_shared<TAutoStrategy>();
    // Gives the other strategy a rule at index 0, the place First has in its own. A link resolved
    // by position would wrongly find this one, so the null below shows that the ids decide.
    other->AddRule(std::make_shared<TAutoRule>(0.0));
    const auto pastedThere = std::make_shared<TAutoRule>(0.0);
    ReadObjectText(copied, *pastedThere);
    other->AddRule(pastedThere);
    pastedThere->ValidateLinkedRules(false);
    EXPECT_EQ(dynamic_cast<TTestLinkedAction*>(pastedThere->Action())->LinkedRule(), nullptr);
    EXPECT_EQ(pastedThere->Action()->GetActionDescr(), QStringLiteral("Linked to: (none)"));
}

} // namespace
