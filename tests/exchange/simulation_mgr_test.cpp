/*
 * Checks the simulated bet matcher on made-up markets: which bets fill and at what price, how the
 * queue ahead of a bet shrinks, what the operations report or refuse, and when listeners are
 * called. The usual path is that a test changes a TTestSimMarket, feeds it to a TSimulationMgr,
 * sends encoded instruction lines and decodes the text that comes back. Table-driven scripts cover
 * matching and settlement, a fixture covers the single operations, and the later groups use real
 * threads. Where time or limits matter, a manual clock and a scoped currency are set up before the
 * matcher.
 */
#include "simulation_mgr_fixture.h"

#include <exchange/bf_api_exception.h>
#include <exchange/simulation_mgr.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/record_fields.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using TLevel = TTestSimMarket::TLevel;
using TRunner = TTestSimMarket::TRunner;

constexpr int ExchangeId = 1;
constexpr int MarketId = 1000;
constexpr qint32 Horse = 101;
constexpr qint32 OtherHorse = 102;

// The ladder most scripts start from: best back 3.2 (third 3.1), best lay 3.3
// (third 3.5).
TRunner Ladder(qint32 id = Horse, std::vector<TLevel> traded = {}, double actualSP = 0)
{
    TRunner runner;
    runner.Id = id;
    // Both sides run upwards in price, so the best back is the last entry and the best lay the
    // first. A back bet at 3.4 finds 50 shown ahead of it, one at 3.5 finds 60; the expected queue
    // figures below rest on these amounts.
    runner.Back = {{3.1, 100}, {3.15, 80}, {3.2, 50}};
    runner.Lay = {{3.3, 30}, {3.4, 50}, {3.5, 60}};
    runner.Traded = std::move(traded);
    runner.ActualSP = actualSP;
    return runner;
}

// The account currency for a test; GBP asks for a starting-price lay
// liability of 10 and a stake of 1.
class TScopedCurrency {
public:
    // The initialiser reads the old code before the body sets the new one. Scopes must end in the
    // reverse order of their start, as locals and members do.
    explicit TScopedCurrency(const QString& code)
        : FPrevious(GetAccountCurrencyCode())
    {
        SetAccountCurrencyCode(code);
    }
    ~TScopedCurrency() { SetAccountCurrencyCode(FPrevious); }
    TScopedCurrency(const TScopedCurrency&) = delete;
    TScopedCurrency& operator=(const TScopedCurrency&) = delete;

private:
    QString FPrevious;
};

// What the matcher shows of one bet id: its unmatched size and its matched
// parts summed, with their stake-weighted price.
struct TBetState {
    double Unmatched = 0;
    double Matched = 0;
    double AveragePrice = 0;
    // Counts lines rather than size, so a bet that is gone (0 lines) can be told from one that is
    // still waiting with no stake to show, such as a starting-price bet.
    int UnmatchedLines = 0;
};

// Asks for bet lines with a since of 0, so matched parts of any date count. A bet matched 15 at
// 3.4 and 5 at 4.5 gives (2.4 * 15 + 3.5 * 5) / 20 + 1 = 3.675. An id with no lines gives zeros
// throughout, and the average stays 0 when nothing is matched, which avoids a division by zero.
TBetState StateOf(TSimulationMgr& mgr, const QString& betId, int marketId = MarketId)
{
    QString unmatched;
    QString matched;
    mgr.GetSimulatedBetLines(ExchangeId, marketId, unmatched, matched, 0);
    TBetState state;
    for (const TBetLine& line : DecodeBetLines(unmatched))
        if (line.BetId == betId) {
            state.Unmatched += line.Size;
            ++state.UnmatchedLines;
        }
    double weighted = 0;
    for (const TBetLine& line : DecodeBetLines(matched))
        if (line.BetId == betId) {
            state.Matched += line.Size;
            weighted += (line.Price - 1) * line.Size;
        }
    if (state.Matched > 0)
        state.AveragePrice = weighted / state.Matched + 1;
    return state;
}

struct TQueueState {
    // Separates a bet that is no longer among the unmatched ones from a bet with nothing ahead of
    // it, since both leave AmtBefore at 0.
    bool Found = false;
    bool InQueue = false;
    double AmtBefore = 0;
};

// Reads the queue position straight from the matcher's market data instead of from decoded bet
// lines. The fields are copied inside the callback, and no pointer to a bet is kept after it.
TQueueState QueueOf(TSimulationMgr& mgr, const QString& betId, int marketId = MarketId)
{
    TQueueState state;
    mgr.ReadMarketData(ExchangeId, marketId, [&](const TSimulationMgr::TMarketData& market) {
        for (const auto& bet : market.UnmatchedBets)
            if (bet->BetRefId() == betId) {
                state.Found = true;
                state.InQueue = bet->InQueue();
                state.AmtBefore = bet->AmtBefore();
            }
    });
    return state;
}

QString PlaceLine(qint32 selection, TBidType side, double price, double stake,
                  TBetPersistence persistence = bpNone, TBetCategory category = bcE,
                  double liability = 0)
{
    return EncodePlaceInstruction(selection, side, persistence, price, stake, 0, category, liability);
}

// Lines that do not decode are left out, so a caller compares the size of the list with the number
// of instructions before it uses an index.
QList<TPlaceReport> PlaceReports(const QString& text)
{
    QList<TPlaceReport> result;
    for (const QString& line : SplitRecordLines(text)) {
        TPlaceReport report;
        if (DecodePlaceReport(line, report))
            result.append(report);
    }
    return result;
}

// ---- Scripted markets ------------------------------------------------------

// One step of a script: a feed of the market (ladders, traded volume and
// header, then both feeds as the automated market runs them), a bet
// operation, or time passing.
struct TAction {
    enum TKind { akFeed, akPlace, akCancel, akReplace, akAdvance } Kind = akFeed;
    // Feed: the runners given replace their earlier state; the header fields
    // are set as given.
    std::vector<TRunner> Runners;
    QString Status = QStringLiteral("OPEN");
    // 0 means not in play. A feed that raises it above 0 is the turn in-play, at which bets lapse
    // or stay by their persistence.
    int InplayDelay = 0;
    // Place: the bet's label; cancel and replace: the label of the bet.
    int Bet = 0;
    qint32 Selection = Horse;
    TBidType Side = btBack;
    double Price = 0;
    double Stake = 0;
    TBetPersistence Persistence = bpNone;
    TBetCategory Category = bcE;
    double Liability = 0;
    // Cancel: the size reduction (0: all); replace: the new price.
    double Amount = 0;
    int AdvanceMs = 0;
};

// Status and delay are set anew by every feed, so a script that is to stay suspended or in play
// has to repeat them: a bare Feed brings the market back to OPEN with no delay.
TAction Feed(std::vector<TRunner> runners, const char* status = "OPEN", int inplayDelay = 0)
{
    TAction a;
    a.Kind = TAction::akFeed;
    a.Runners = std::move(runners);
    a.Status = QLatin1String(status);
    a.InplayDelay = inplayDelay;
    return a;
}

TAction Place(int bet, TBidType side, double price, double stake, TBetPersistence persistence = bpNone,
              qint32 selection = Horse)
{
    TAction a;
    a.Kind = TAction::akPlace;
    a.Bet = bet;
    a.Side = side;
    a.Price = price;
    a.Stake = stake;
    a.Persistence = persistence;
    a.Selection = selection;
    return a;
}

// Sends a stake of 0 and lets the liability give the size. For a back bet that is the stake
// itself, so 10 is matched as 10; for a lay bet the stake follows from the price, so 20 at a
// starting price of 4.5 becomes 20 / 3.5, or 5.71 in hundredths.
TAction PlaceSP(int bet, TBidType side, TBetCategory category, double price, double liability,
                qint32 selection = Horse)
{
    TAction a = Place(bet, side, price, 0, bpNone, selection);
    a.Category = category;
    a.Liability = liability;
    return a;
}

TAction Cancel(int bet, double reduction)
{
    TAction a;
    a.Kind = TAction::akCancel;
    a.Bet = bet;
    a.Amount = reduction;
    return a;
}

TAction Replace(int bet, double newPrice)
{
    TAction a;
    a.Kind = TAction::akReplace;
    a.Bet = bet;
    a.Amount = newPrice;
    return a;
}

TAction Advance(int milliSeconds)
{
    TAction a;
    a.Kind = TAction::akAdvance;
    a.AdvanceMs = milliSeconds;
    return a;
}

// The state of one bet after a step. A negative AmtBefore is not checked;
// Queued: -1 not checked, 0 not queued, 1 queued.
struct TExpect {
    int Bet = 0;
    double Unmatched = 0;
    double Matched = 0;
    // Compared at every check like the two sizes above, so it has to be 0 as long as nothing is
    // matched. An entry such as {0, 0, 0, 0} therefore says that bet 0 has no size left on either
    // side.
    double AveragePrice = 0;
    double AmtBefore = -1;
    int Queued = -1;
};

struct TStep {
    TAction Do;
    std::vector<TExpect> Expect;
};

struct TScript {
    // Becomes the last part of the test's name, so it has to be unique within the table and made
    // of letters, digits or underscores.
    const char* Name;
    bool BSPMarket = false;
    std::vector<TStep> Steps;
};

// GoogleTest finds this by argument-dependent lookup when it shows the parameter. Without it the
// struct would be printed as raw bytes.
void PrintTo(const TScript& script, std::ostream* os)
{
    *os << script.Name;
}

// Plays one script against its own market, matcher and clock. Run carries out a step and keeps the
// bet ids under the script's labels, and Check looks them up again to compare the matcher's state
// with the expectations.
class TScriptRunner {
public:
    explicit TScriptRunner(const TScript& script)
    {
        FMarket.SetBSPMarket(script.BSPMarket);
        // Feeds announce the turn in-play before it comes, so in-play
        // persistence can be asked for.
        FMarket.SetTurningInplay(true);
    }

    // Returns void because ASSERT_EQ leaves the function by a plain return. A failed assertion
    // ends this step only, and the test goes on with the checks and the next step.
    void Run(const TAction& a)
    {
        switch (a.Kind) {
        case TAction::akFeed:
            for (const TRunner& runner : a.Runners)
                FMarket.SetRunner(runner);
            FMarket.SetStatus(a.Status);
            FMarket.SetInplayDelay(a.InplayDelay);
            FMgr.UpdateSimulatedMarket(FMarket);
            FMgr.UpdateSimulatedTradedVolume(FMarket);
            break;
        case TAction::akPlace: {
            const auto reports = PlaceReports(FMgr.SimPlaceOrders(
                ExchangeId, MarketId,
                PlaceLine(a.Selection, a.Side, a.Price, a.Stake, a.Persistence, a.Category,
                          a.Liability)));
            ASSERT_EQ(reports.size(), 1);
            FIds[a.Bet] = reports[0].BetId;
            break;
        }
        case TAction::akCancel:
            FMgr.SimCancelOrders(ExchangeId, MarketId,
                                 EncodeCancelInstruction(FIds[a.Bet], Horse, btBack, 0, 0, 0,
                                                         a.Amount));
            break;
        case TAction::akReplace: {
            TReplaceInstruction line;
            line.BetId = FIds[a.Bet];
            line.NewPrice = a.Amount;
            // What is still unmatched, read before the replace: a partly filled bet moves only its
            // rest to the new price.
            line.Stake = StateOf(FMgr, FIds[a.Bet]).Unmatched;
            const QString text = FMgr.SimReplaceOrders(ExchangeId, MarketId,
                                                       EncodeReplaceInstruction(line));
            TReplaceReport report;
            // A replace at the same price returns no text, so nothing decodes and the label keeps
            // its old id. Otherwise the old bet is gone and the label has to follow the new one.
            if (DecodeReplaceReport(text, report))
                FIds[a.Bet] = report.NewBetId;
            break;
        }
        case TAction::akAdvance:
            FClock.Advance(a.AdvanceMs);
            break;
        }
    }

    void Check(const TExpect& e, const std::string& where)
    {
        SCOPED_TRACE(where + ", bet " + std::to_string(e.Bet));
        const QString id = FIds[e.Bet];
        const TBetState state = StateOf(FMgr, id);
        EXPECT_NEAR(state.Unmatched, e.Unmatched, 1e-6);
        EXPECT_NEAR(state.Matched, e.Matched, 1e-6);
        EXPECT_NEAR(state.AveragePrice, e.AveragePrice, 1e-6);
        const TQueueState queue = QueueOf(FMgr, id);
        // A filled or lapsed bet is no longer found among the unmatched ones, so an expectation
        // for one has to leave AmtBefore negative.
        if (e.AmtBefore >= 0) {
            EXPECT_TRUE(queue.Found);
            EXPECT_NEAR(queue.AmtBefore, e.AmtBefore, 1e-6);
        }
        if (e.Queued >= 0) {
            EXPECT_EQ(queue.InQueue, e.Queued == 1);
        }
    }

    TSimulationMgr& Mgr() { return FMgr; }

private:
    // The order of the members matters. The clock comes before the scope that installs it, and the
    // matcher after the clock, currency and market, so it is created once they are in force and
    // destroyed before they go. The .5 of the start time is noon, as the unit is days.
    TManualClock FClock{45000.5};
    TScopedClock FClockScope{FClock};
    TScopedCurrency FCurrency{QStringLiteral("GBP")};
    TTestSimMarket FMarket{MarketId, ExchangeId};
    TSimulationMgr FMgr;
    std::map<int, QString> FIds;
};

class SimulationScript : public ::testing::TestWithParam<TScript> {
};

TEST_P(SimulationScript, EachBetAfterEveryStep)
{
    const TScript& script = GetParam();
    TScriptRunner runner(script);
    for (std::size_t i = 0; i < script.Steps.size(); ++i) {
        runner.Run(script.Steps[i].Do);
        for (const TExpect& e : script.Steps[i].Expect)
            runner.Check(e, "step " + std::to_string(i));
    }
}

// An expectation reads label, unmatched, matched, average price, amount ahead, queued. Traded
// volumes are running totals, not the volume since the last feed. In the second script a back bet
// of 20 at 3.4 stands behind the 50 shown: a total of 30 leaves 20 ahead, and 65 uses up the 50
// and fills 15. The next bet of 10 stands behind 50 + 20 = 70 and has 5 ahead by then. A step's
// expectations may leave out bets, which are then not checked.
const TScript Scripts[] = {
    {"ImmediateCrossAtBestPrice",
     false,
     {
         {Feed({Ladder()}), {}},
         // Backing at 3.0 or at the best back price itself takes the best
         // back price on offer; laying above the best lay takes it too.
         {Place(0, btBack, 3.0, 10), {{0, 0, 10, 3.2}}},
         {Place(1, btLay, 3.6, 5), {{1, 0, 5, 3.3}}},
         {Place(2, btBack, 3.2, 4), {{2, 0, 4, 3.2}}},
         // Queued at 3.4 in the visible range.
         {Place(3, btBack, 3.4, 7), {{3, 7, 0, 0, 50, 1}}},
         // The backers' prices move past it: a queued bet keeps its own price.
         {Feed({{Horse, {{3.4, 10}, {3.45, 10}, {3.5, 10}}, {{3.55, 10}, {3.6, 10}, {3.65, 10}}, {}}}),
          {{3, 0, 7, 3.4}, {0, 0, 10, 3.2}}},
     }},
    {"QueuedBackBetAdvancesThenFillsPartlyThenWhole",
     false,
     {
         {Feed({Ladder()}), {}},
         {Place(0, btBack, 3.4, 20), {{0, 20, 0, 0, 50, 1}}},
         // Placed later at the same price: the earlier simulated stake is
         // ahead of it too.
         {Place(1, btBack, 3.4, 10), {{1, 10, 0, 0, 70, 1}}},
         {Feed({Ladder(Horse, {{3.4, 30}})}), {{0, 20, 0, 0, 20}, {1, 10, 0, 0, 40}}},
         {Feed({Ladder(Horse, {{3.4, 65}})}), {{0, 5, 15, 3.4, 0}, {1, 10, 0, 0, 5}}},
         {Feed({Ladder(Horse, {{3.4, 70}})}), {{0, 0, 20, 3.4}, {1, 10, 0, 0, 0}}},
         {Feed({Ladder(Horse, {{3.4, 72}})}), {{0, 0, 20, 3.4}, {1, 8, 2, 3.4, 0}}},
         // Volume at other prices moves nothing.
         {Feed({Ladder(Horse, {{3.4, 72}, {3.35, 500}})}), {{1, 8, 2, 3.4, 0}}},
         {Feed({Ladder(Horse, {{3.4, 100}})}), {{1, 0, 10, 3.4}}},
     }},
    {"VisibleRangeDecidesWhoJoinsTheQueue",
     false,
     {
         {Feed({Ladder()}), {}},
         // 4.0 is above the third lay price 3.5: the queue there is not shown.
         {Place(0, btBack, 4.0, 10), {{0, 10, 0, 0, 0, 0}}},
         {Feed({Ladder(Horse, {{4.0, 100}})}), {{0, 10, 0, 0, 0, 0}}},
         // The ladder moves up: 4.0 is now a shown lay level holding 25.
         {Feed({{Horse, {{3.7, 10}, {3.75, 10}, {3.8, 10}}, {{3.85, 10}, {3.9, 10}, {4.0, 25}},
                 {{4.0, 100}}}}),
          {{0, 10, 0, 0, 25, 1}}},
         {Feed({{Horse, {{3.7, 10}, {3.75, 10}, {3.8, 10}}, {{3.85, 10}, {3.9, 10}, {4.0, 25}},
                 {{4.0, 130}}}}),
          {{0, 5, 5, 4.0, 0}}},
         // Laying at 2.9 below the third back price 3.7: not queued.
         {Place(1, btLay, 2.9, 10), {{1, 10, 0, 0, 0, 0}}},
         // With only two back levels the range reaches down to 1.01; nothing
         // is shown at 2.9, so nothing is ahead.
         {Feed({{Horse, {{3.75, 10}, {3.8, 10}}, {{3.85, 10}, {3.9, 10}, {4.0, 25}}, {{4.0, 130}}}}),
          {{1, 10, 0, 0, 0, 1}}},
         // With only two lay levels the range of back bets reaches up to 1000.
         {Feed({{Horse, {{3.75, 10}, {3.8, 10}}, {{3.85, 10}, {3.9, 10}}, {{4.0, 130}, {2.9, 4}}}}),
          {{1, 6, 4, 2.9, 0}, {0, 5, 5, 4.0, 0}}},
         {Place(2, btBack, 10, 3), {{2, 3, 0, 0, 0, 1}}},
     }},
    {"TradedThroughFills",
     false,
     {
         {Feed({Ladder()}), {}},
         {Place(0, btBack, 3.4, 10), {{0, 10, 0, 0, 50, 1}}},
         {Place(1, btBack, 3.3, 10), {{1, 10, 0, 0, 30, 1}}},
         {Place(2, btLay, 3.0, 5), {{2, 5, 0, 0, 0, 0}}},
         {Place(3, btLay, 3.15, 6), {{3, 6, 0, 0, 80, 1}}},
         {Place(4, btLay, 3.1, 5), {{4, 5, 0, 0, 100, 1}}},
         // 60 traded at 3.4 fills the back bet there; the back bet at 3.3 was
         // traded through. No lay bet filled, so no lay bet is passed.
         {Feed({Ladder(Horse, {{3.4, 60}})}),
          {{0, 0, 10, 3.4}, {1, 0, 10, 3.3}, {2, 5, 0, 0}, {3, 6, 0, 0}, {4, 5, 0, 0}}},
         // 106 at 3.1 fills the lay bet there; the lay at 3.15 was passed, the
         // one at 3.0 was not.
         {Feed({Ladder(Horse, {{3.4, 60}, {3.1, 106}})}),
          {{4, 0, 5, 3.1}, {3, 0, 6, 3.15}, {2, 5, 0, 0}}},
     }},
    {"CancellationMovesNewerBetsForward",
     false,
     {
         {Feed({Ladder()}), {}},
         {Place(0, btBack, 3.4, 20), {{0, 20, 0, 0, 50}}},
         {Place(1, btBack, 3.4, 10), {{1, 10, 0, 0, 70}}},
         {Place(2, btBack, 3.4, 10), {{2, 10, 0, 0, 80}}},
         {Cancel(0, 5), {{0, 15, 0, 0, 50}, {1, 10, 0, 0, 65}, {2, 10, 0, 0, 75}}},
         {Feed({Ladder(Horse, {{3.4, 66}})}),
          {{0, 0, 15, 3.4}, {1, 9, 1, 3.4, 0}, {2, 10, 0, 0, 9}}},
         // Cancelling the rest of a bet moves the one behind it up by that much.
         {Cancel(1, 0), {{1, 0, 1, 3.4}, {2, 10, 0, 0, 0}}},
         {Feed({Ladder(Horse, {{3.4, 70}})}), {{2, 6, 4, 3.4, 0}}},
     }},
    {"QueueCappedToTheShownAmount",
     false,
     {
         {Feed({Ladder()}), {}},
         {Place(0, btBack, 3.4, 10), {{0, 10, 0, 0, 50}}},
         // Money at 3.4 was taken away: the queue ahead cannot be longer.
         {Feed({{Horse, {{3.1, 100}, {3.15, 80}, {3.2, 50}}, {{3.3, 30}, {3.4, 12}, {3.5, 60}}, {}}}),
          {{0, 10, 0, 0, 12}}},
         {Feed({{Horse, {{3.1, 100}, {3.15, 80}, {3.2, 50}}, {{3.3, 30}, {3.4, 40}, {3.5, 60}}, {}}}),
          {{0, 10, 0, 0, 12}}},
         {Feed({{Horse, {{3.1, 100}, {3.15, 80}, {3.2, 50}}, {{3.3, 30}, {3.4, 40}, {3.5, 60}},
                 {{3.4, 20}}}}),
          {{0, 2, 8, 3.4, 0}}},
     }},
    {"LapsesAtTheTurnInplay",
     true,
     {
         {Feed({Ladder()}), {}},
         {Place(0, btBack, 5.0, 10, bpNone), {{0, 10, 0, 0}}},
         {Place(1, btBack, 5.0, 10, bpIP), {{1, 10, 0, 0}}},
         // Liability 8, below the 10 that GBP asks of a starting-price lay.
         {Place(2, btLay, 3.0, 4, bpSP), {{2, 4, 0, 0}}},
         {Place(3, btLay, 3.0, 6, bpSP), {{3, 6, 0, 0}}},
         {Place(4, btBack, 5.0, 10, bpSP), {{4, 10, 0, 0}}},
         {Advance(1000), {}},
         // In play; the starting price is not known yet.
         {Feed({Ladder()}, "OPEN", 5),
          {{0, 0, 0, 0}, {1, 10, 0, 0}, {2, 0, 0, 0}, {3, 6, 0, 0}, {4, 10, 0, 0}}},
         // Placed in play, after the turn: it stays.
         {Place(5, btBack, 5.0, 3, bpNone), {{5, 3, 0, 0}}},
         {Feed({Ladder(Horse, {}, 4.0)}, "OPEN", 5),
          {{5, 3, 0, 0}, {1, 10, 0, 0}, {3, 0, 4, 4.0}, {4, 0, 10, 4.0}, {0, 0, 0, 0}}},
     }},
    {"StartingPriceSettlement",
     true,
     {
         {Feed({Ladder(Horse), Ladder(OtherHorse)}), {}},
         {PlaceSP(0, btBack, bcMoC, 0, 10), {{0, 0, 0, 0}}},
         {PlaceSP(1, btLay, bcMoC, 0, 20), {}},
         // Limit on close: backing at 5 with the price ending 4.5 lapses.
         {PlaceSP(2, btBack, bcLoC, 5, 10), {}},
         {PlaceSP(3, btBack, bcLoC, 5, 10, OtherHorse), {}},
         {PlaceSP(4, btLay, bcLoC, 5, 14), {}},
         {Place(5, btBack, 6.0, 5, bpSP, OtherHorse), {{5, 5, 0, 0}}},
         // Kept at the starting price, part matched before the off.
         {Place(6, btBack, 3.4, 20, bpSP), {{6, 20, 0, 0, 50, 1}}},
         {Feed({Ladder(Horse, {{3.4, 65}}), Ladder(OtherHorse)}), {{6, 5, 15, 3.4}}},
         // Suspended with no starting price known: nothing is settled.
         {Feed({Ladder(Horse), Ladder(OtherHorse)}, "SUSPENDED"), {{5, 5, 0, 0}, {6, 5, 15, 3.4}}},
         // Only the first runner's price is known: its bets are settled.
         {Feed({Ladder(Horse, {}, 4.5), Ladder(OtherHorse)}, "SUSPENDED"),
          {{0, 0, 10, 4.5},
           // Liability 20 at 4.5 is a stake of 5.714..., written in hundredths.
           {1, 0, 5.71, 4.5},
           {2, 0, 0, 0},
           {4, 0, 4, 4.5},
           {5, 5, 0, 0},
           // 15 at 3.4 and 5 at 4.5: weighted by stake.
           {6, 0, 20, (2.4 * 15 + 3.5 * 5) / 20 + 1}}},
         {Feed({Ladder(Horse, {}, 4.5), Ladder(OtherHorse, {}, 5.5)}, "SUSPENDED"),
          {{3, 0, 10, 5.5}, {5, 0, 5, 5.5}, {0, 0, 10, 4.5}}},
     }},
    {"ReplaceAtSamePriceSkippedAtNewPriceRequeued",
     false,
     {
         {Feed({Ladder()}), {}},
         {Place(0, btBack, 3.4, 20), {{0, 20, 0, 0, 50, 1}}},
         {Place(1, btBack, 3.4, 10), {{1, 10, 0, 0, 70, 1}}},
         {Replace(0, 3.4), {{0, 20, 0, 0, 50, 1}}},
         // A new bet at 3.5: the whole shown 60 is ahead of it.
         {Replace(0, 3.5), {{0, 20, 0, 0, 60, 1}, {1, 10, 0, 0, 70}}},
         {Feed({Ladder(Horse, {{3.5, 61}})}), {{0, 19, 1, 3.5, 0}}},
     }},
};

INSTANTIATE_TEST_SUITE_P(Markets, SimulationScript, ::testing::ValuesIn(Scripts),
                         [](const ::testing::TestParamInfo<TScript>& param) {
                             return std::string(param.param.Name);
                         });

// ---- Operations ------------------------------------------------------------

// A fed market with the matcher, a manual clock and GBP as the currency.
class SimulationMgrTest : public ::testing::Test {
protected:
    // Leaves the market open, not in play and announced to turn in-play, which lets a bet ask for
    // bpIP. Only the ladder is fed, so the traded volume first reaches the matcher with a Refeed.
    SimulationMgrTest()
    {
        Market.SetRunner(Ladder());
        Market.SetTurningInplay(true);
        Mgr.UpdateSimulatedMarket(Market);
    }

    void Refeed()
    {
        Mgr.UpdateSimulatedMarket(Market);
        Mgr.UpdateSimulatedTradedVolume(Market);
    }

    // An empty id means that no report came back. A refused bet does not get that far:
    // SimPlaceOrders throws EBFAPIException, which passes through to the test.
    QString PlaceOne(double price, double stake, TBidType side = btBack)
    {
        const auto reports
            = PlaceReports(Mgr.SimPlaceOrders(ExchangeId, MarketId, PlaceLine(Horse, side, price, stake)));
        return reports.isEmpty() ? QString() : reports[0].BetId;
    }

    TManualClock Clock{45000.5};
    TScopedClock ClockScope{Clock};
    TScopedCurrency Currency{QStringLiteral("GBP")};
    TTestSimMarket Market{MarketId, ExchangeId};
    TSimulationMgr Mgr;
};

// The first bet asks for 3.0 but takes the best back price, so the report keeps 3.0 as its price
// and gives 3.2 as the average matched. The second rests at 3.4 in the same call and reports zeros
// for its matched part. Ids count up from 1 in the order of the lines.
TEST_F(SimulationMgrTest, PlaceReportCarriesTheBetAndWhatMatched)
{
    const QString text = Mgr.SimPlaceOrders(
        ExchangeId, MarketId,
        JoinRecordLines({PlaceLine(Horse, btBack, 3.0, 10), PlaceLine(Horse, btBack, 3.4, 5)}));
    const auto reports = PlaceReports(text);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].BetId, QStringLiteral("1"));
    EXPECT_EQ(reports[0].Category, bcE);
    EXPECT_EQ(reports[0].SelectionId, Horse);
    EXPECT_EQ(reports[0].Side, btBack);
    EXPECT_NEAR(reports[0].Price, 3.0, 1e-9);
    EXPECT_NEAR(reports[0].Size, 10, 1e-9);
    EXPECT_NEAR(reports[0].AveragePriceMatched, 3.2, 1e-9);
    EXPECT_NEAR(reports[0].SizeMatched, 10, 1e-9);
    EXPECT_EQ(reports[1].BetId, QStringLiteral("2"));
    EXPECT_EQ(reports[1].AveragePriceMatched, 0);
    EXPECT_EQ(reports[1].SizeMatched, 0);
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n")));
}

TEST_F(SimulationMgrTest, FillsGetMatchIdsAndDatesCutToTheSecond)
{
    Clock.SetNow(45000.5 + 1234.0 / 86400000.0); // 1.234 s past noon
    PlaceOne(3.0, 10);
    PlaceOne(3.1, 5);
    QString unmatched;
    QString matched;
    Mgr.GetSimulatedBetLines(ExchangeId, MarketId, unmatched, matched, 0);
    const auto lines = DecodeBetLines(matched);
    ASSERT_EQ(lines.size(), 2);
    // Newest first.
    EXPECT_EQ(lines[0].BetId, QStringLiteral("2"));
    EXPECT_EQ(lines[0].MatchId, QStringLiteral("2"));
    EXPECT_EQ(lines[1].MatchId, QStringLiteral("1"));
    // The match is dated 1 s past noon while the placing keeps its 1.234 s. The tolerance of 1e-9
    // days is about 0.09 ms, so the missing 0.234 s could not slip through.
    EXPECT_NEAR(lines[1].MatchedDate, 45000.5 + 1.0 / 86400.0, 1e-9);
    EXPECT_NEAR(lines[1].PlacedDate, 45000.5 + 1234.0 / 86400000.0, 1e-9);
}

TEST_F(SimulationMgrTest, BetLinesNewestFirstAndMatchedSince)
{
    const QString first = PlaceOne(3.0, 1);
    Clock.Advance(60000);
    // Matched dates are cut to the second, so the limit lies one second before the present: the
    // second bet is sure to fall after it, while the first, a minute old, is before it.
    const TDateTime since = Clock.Now() - 1.0 / 86400.0;
    const QString second = PlaceOne(3.0, 2);
    const QString waiting1 = PlaceOne(3.4, 3);
    const QString waiting2 = PlaceOne(3.5, 4);

    QString unmatched;
    QString matched;
    Mgr.GetSimulatedBetLines(ExchangeId, MarketId, unmatched, matched, since);
    auto u = DecodeBetLines(unmatched);
    auto m = DecodeBetLines(matched);
    ASSERT_EQ(u.size(), 2);
    EXPECT_EQ(u[0].BetId, waiting2);
    EXPECT_EQ(u[1].BetId, waiting1);
    EXPECT_EQ(u[0].MatchedDate, 0);
    EXPECT_TRUE(u[0].MatchId.isEmpty());
    ASSERT_EQ(m.size(), 1);
    EXPECT_EQ(m[0].BetId, second);

    // A limit long before both fills brings back the first bet too, last in the list because the
    // newest comes first.
    Mgr.GetSimulatedBetLines(ExchangeId, MarketId, unmatched, matched, 0.5);
    m = DecodeBetLines(matched);
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(m[1].BetId, first);

    Mgr.GetSimulatedBetLines(ExchangeId, MarketId + 1, unmatched, matched, 0);
    EXPECT_TRUE(unmatched.isEmpty());
    EXPECT_TRUE(matched.isEmpty());
}

struct TRefusal {
    const char* Name;
    const char* Status;
    bool BSPMarket;
    bool TurningInplay;
    int InplayDelay;
    const char* Currency;
    TBetPersistence Persistence;
    TBetCategory Category;
    TBidType Side;
    double Liability;
    const char* Message; // null: accepted
};

void PrintTo(const TRefusal& refusal, std::ostream* os)
{
    *os << refusal.Name;
}

class SimulationPlaceChecks : public ::testing::TestWithParam<TRefusal> {
};

TEST_P(SimulationPlaceChecks, RefusedBeforeAnyBetIsMade)
{
    const TRefusal& c = GetParam();
    // Placing in play asks the clock to sleep, as KeepInplayInplay does with its delay of 1, so a
    // manual clock is installed in place of the real one.
    TManualClock clock;
    TScopedClock scope(clock);
    TScopedCurrency currency(QLatin1String(c.Currency));
    TTestSimMarket market(MarketId, ExchangeId);
    market.SetRunner(Ladder());
    market.SetBSPMarket(c.BSPMarket);
    market.SetTurningInplay(c.TurningInplay);
    market.SetInplayDelay(c.InplayDelay);
    market.SetStatus(QLatin1String(c.Status));
    TSimulationMgr mgr;
    mgr.UpdateSimulatedMarket(market);

    // A good line first: a refusal of the second must leave no bet at all.
    const QString lines = JoinRecordLines(
        {PlaceLine(Horse, btBack, 5.0, 2),
         PlaceLine(Horse, c.Side, 5.0, 2, c.Persistence, c.Category, c.Liability)});
    if (c.Message) {
        try {
            mgr.SimPlaceOrders(ExchangeId, MarketId, lines);
            ADD_FAILURE() << "placed";
        } catch (const EBFAPIException& e) {
            EXPECT_EQ(e.Message(), QLatin1String(c.Message));
        }
        QString unmatched;
        QString matched;
        mgr.GetSimulatedBetLines(ExchangeId, MarketId, unmatched, matched, 0);
        EXPECT_TRUE(unmatched.isEmpty());
        EXPECT_TRUE(matched.isEmpty());
    } else {
        EXPECT_EQ(PlaceReports(mgr.SimPlaceOrders(ExchangeId, MarketId, lines)).size(), 2);
    }
}

// Several cases sit on either side of a limit. With GBP a bcMoC lay is refused at a liability of
// 9.99 and accepted at 10; a bcLoC back of 9 is too small for HKD, while 1 is enough for GBP; XYZ
// has no known limits, so even 0.5 passes. bpIP needs a market that will turn in-play or has a
// delay above 0 already, and bpSP a market with starting prices.
const TRefusal Refusals[] = {
    {"Suspended", "SUSPENDED", true, true, 0, "GBP", bpNone, bcE, btBack, 0, "MARKET_SUSPENDED"},
    {"Closed", "CLOSED", true, true, 0, "GBP", bpNone, bcE, btBack, 0, "MARKET_CLOSED"},
    {"KeepAtSPWithoutSP", "OPEN", false, true, 0, "GBP", bpSP, bcE, btBack, 0,
     "BET_ACTION_ERROR (INVALID_PERSISTENCE_TYPE)"},
    {"KeepInplayNeverInplay", "OPEN", true, false, 0, "GBP", bpIP, bcE, btBack, 0,
     "BET_ACTION_ERROR (INVALID_PERSISTENCE_TYPE)"},
    {"KeepInplayTurning", "OPEN", true, true, 0, "GBP", bpIP, bcE, btBack, 0, nullptr},
    {"KeepInplayInplay", "OPEN", true, false, 1, "GBP", bpIP, bcE, btBack, 0, nullptr},
    {"MoCLayBelowMinLiability", "OPEN", true, true, 0, "GBP", bpNone, bcMoC, btLay, 9.99,
     "BET_ACTION_ERROR (INVALID_BET_SIZE)"},
    {"MoCLayAtMinLiability", "OPEN", true, true, 0, "GBP", bpNone, bcMoC, btLay, 10, nullptr},
    {"LoCBackBelowMinStake", "OPEN", true, true, 0, "HKD", bpNone, bcLoC, btBack, 9,
     "BET_ACTION_ERROR (INVALID_BET_SIZE)"},
    {"LoCBackAtMinStake", "OPEN", true, true, 0, "GBP", bpNone, bcLoC, btBack, 1, nullptr},
    {"UnknownCurrencyUnchecked", "OPEN", true, true, 0, "XYZ", bpNone, bcMoC, btLay, 0.5, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Lines, SimulationPlaceChecks, ::testing::ValuesIn(Refusals),
                         [](const ::testing::TestParamInfo<TRefusal>& param) {
                             return std::string(param.param.Name);
                         });

// An unknown id does not stop a cancel as it does an update or a replace: it gets a failed report
// of its own, with the side and price taken from the instruction, here a lay at 2.5.
TEST_F(SimulationMgrTest, CancelReports)
{
    const QString bet = PlaceOne(3.4, 20);
    const QString text = Mgr.SimCancelOrders(
        ExchangeId, MarketId,
        JoinRecordLines({EncodeCancelInstruction(bet, Horse, btBack, 0, 3.4, 20, 50),
                         EncodeCancelInstruction(QStringLiteral("999"), Horse, btLay, 0, 2.5, 4, 0)}));
    const QStringList lines = SplitRecordLines(text);
    ASSERT_EQ(lines.size(), 2);
    TCancelReport done;
    ASSERT_TRUE(DecodeCancelReport(lines[0], done));
    EXPECT_EQ(done.BetId, bet);
    EXPECT_TRUE(done.Success);
    EXPECT_EQ(done.ErrorCode, QStringLiteral("REMAINING_CANCELLED"));
    // A reduction above the stake cancels the stake.
    EXPECT_NEAR(done.SizeCancelled, 20, 1e-9);
    EXPECT_NEAR(done.Price, 3.4, 1e-9);
    TCancelReport missing;
    ASSERT_TRUE(DecodeCancelReport(lines[1], missing));
    EXPECT_FALSE(missing.Success);
    EXPECT_EQ(missing.ErrorCode, QStringLiteral("TAKEN_OR_LAPSED"));
    EXPECT_NEAR(missing.Price, 2.5, 1e-9);
    EXPECT_EQ(missing.SizeCancelled, 0);
    EXPECT_EQ(missing.Side, btLay);
    EXPECT_EQ(StateOf(Mgr, bet).UnmatchedLines, 0);
}

TEST_F(SimulationMgrTest, CancelledAmountByReduction)
{
    struct TCase {
        double Reduction;
        double Cancelled;
    };
    // 0 cancels what remains; so does a negative reduction, which must never
    // add to the stake.
    const TCase cases[] = {{0, 20}, {5, 5}, {19.99, 19.99}, {50, 20}, {-3, 20}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Reduction);
        const QString bet = PlaceOne(3.4, 20);
        TCancelReport report;
        ASSERT_TRUE(DecodeCancelReport(
            Mgr.SimCancelOrders(ExchangeId, MarketId,
                                EncodeCancelInstruction(bet, Horse, btBack, 0, 3.4, 20, c.Reduction)),
            report));
        EXPECT_NEAR(report.SizeCancelled, c.Cancelled, 1e-9);
        EXPECT_NEAR(StateOf(Mgr, bet).Unmatched, 20 - c.Cancelled, 1e-9);
        // Takes away what the case left, so no earlier stake is queued ahead of the next bet.
        // Where nothing was left, the cancel only returns a failed report, which is ignored.
        Mgr.SimCancelOrders(ExchangeId, MarketId,
                            EncodeCancelInstruction(bet, Horse, btBack, 0, 3.4, 20, 0));
    }
}

TEST_F(SimulationMgrTest, AStartingPriceOfOneSettlesNothing)
{
    Market.SetBSPMarket(true);
    Market.SetRunner(Ladder(OtherHorse));
    Refeed();
    const auto lay = PlaceReports(Mgr.SimPlaceOrders(
        ExchangeId, MarketId, PlaceLine(Horse, btLay, 0, 0, bpNone, bcMoC, 20)));
    ASSERT_EQ(lay.size(), 1);
    // Both runners get a price, so the one thing left in the way of settlement is the 1.0.
    Market.SetRunner(Ladder(Horse, {}, 1.0));
    Market.SetRunner(Ladder(OtherHorse, {}, 4.0));
    Market.SetStatus(QStringLiteral("SUSPENDED"));
    Refeed();
    // A lay stake of liability / (1 - 1) is no stake: the bet waits.
    EXPECT_EQ(StateOf(Mgr, lay[0].BetId).Matched, 0);
    EXPECT_EQ(StateOf(Mgr, lay[0].BetId).UnmatchedLines, 1);
    // Starts as true, so the check below also fails if the callback is never run.
    bool settled = true;
    Mgr.ReadMarketData(ExchangeId, MarketId,
                       [&](const TSimulationMgr::TMarketData& m) { settled = m.TakeSPOK; });
    EXPECT_FALSE(settled);
}

TEST_F(SimulationMgrTest, UpdateChangesPersistenceAndStopsAtAnUnknownBet)
{
    const QString a = PlaceOne(3.4, 5);
    const QString b = PlaceOne(3.5, 5);
    // b is sent with the persistence it already has and gives no line, so the count of reports may
    // be lower than that of instructions.
    const QString text = Mgr.SimUpdateOrders(
        ExchangeId, MarketId,
        JoinRecordLines({EncodeUpdateInstruction(a, Horse, btBack, 0, 3.4, 5, bpNone, bpIP),
                         EncodeUpdateInstruction(b, Horse, btBack, 0, 3.5, 5, bpNone, bpNone)}));
    // Only the change gives a line.
    const QStringList lines = SplitRecordLines(text);
    ASSERT_EQ(lines.size(), 1);
    TUpdateReport report;
    ASSERT_TRUE(DecodeUpdateReport(lines[0], report));
    EXPECT_EQ(report.BetId, a);
    EXPECT_TRUE(report.Success);
    EXPECT_EQ(report.NewPersistence, bpIP);

    // The lines are handled one after the other without a check of the whole text first, unlike
    // placing: b is changed before id 77 throws.
    try {
        Mgr.SimUpdateOrders(
            ExchangeId, MarketId,
            JoinRecordLines({EncodeUpdateInstruction(b, Horse, btBack, 0, 3.5, 5, bpNone, bpIP),
                             EncodeUpdateInstruction(QStringLiteral("77"), Horse, btBack, 0, 3.5, 5,
                                                     bpNone, bpIP)}));
        ADD_FAILURE() << "updated an unknown bet";
    } catch (const EBFAPIException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("BET_TAKEN_OR_LAPSED"));
    }
    // The bet handled before the unknown one stays changed.
    QString unmatched;
    QString matched;
    Mgr.GetSimulatedBetLines(ExchangeId, MarketId, unmatched, matched, 0);
    for (const TBetLine& line : DecodeBetLines(unmatched))
        EXPECT_EQ(line.Persistence, bpIP) << line.BetId.toStdString();

    // Keeping at SP is refused on a market without starting prices.
    EXPECT_THROW(Mgr.SimUpdateOrders(ExchangeId, MarketId,
                                     EncodeUpdateInstruction(a, Horse, btBack, 0, 3.4, 5, bpIP, bpSP)),
                 EBFAPIException);
}

TEST_F(SimulationMgrTest, ReplaceReportsAndRefusesUnknownBets)
{
    const QString bet = PlaceOne(3.4, 20);
    TReplaceInstruction same;
    same.BetId = bet;
    same.Stake = 20;
    same.CurrentPrice = 3.4;
    same.NewPrice = 3.4;
    // The bet stays as it is, with its id and its place in the queue, and the empty text tells the
    // caller that there was nothing to replace.
    EXPECT_TRUE(Mgr.SimReplaceOrders(ExchangeId, MarketId, EncodeReplaceInstruction(same)).isEmpty());

    TReplaceInstruction moved = same;
    moved.NewPrice = 3.0; // crosses the best back price at once
    TReplaceReport report;
    ASSERT_TRUE(DecodeReplaceReport(
        Mgr.SimReplaceOrders(ExchangeId, MarketId, EncodeReplaceInstruction(moved)), report));
    // The replacement is a bet of its own with the next id. It is asked at 3.0 and fills at the
    // best back price of 3.2, so price and average differ as they do in a place report.
    EXPECT_EQ(report.NewBetId, QStringLiteral("2"));
    EXPECT_EQ(report.CancelledBetId, bet);
    EXPECT_NEAR(report.SizeCancelled, 20, 1e-9);
    EXPECT_NEAR(report.Price, 3.0, 1e-9);
    EXPECT_NEAR(report.Size, 20, 1e-9);
    EXPECT_EQ(report.SelectionId, Horse);
    EXPECT_NEAR(report.SizeMatched, 20, 1e-9);
    EXPECT_NEAR(report.AveragePriceMatched, 3.2, 1e-9);

    try {
        // This is the same-price request that was skipped before. With bet 1 gone it throws, so a
        // missing bet is an error even when the price would not change.
        Mgr.SimReplaceOrders(ExchangeId, MarketId, EncodeReplaceInstruction(same));
        ADD_FAILURE() << "replaced a bet that is gone";
    } catch (const EBFAPIException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("BET_TAKEN_OR_LAPSED"));
    }
}

TEST_F(SimulationMgrTest, OperationsWithoutACopyOnlyNotify)
{
    // 4242 has never been fed or placed on. Cancel, update and replace return empty text for it
    // and make no copy, which is why the count stays at the one market of the fixture; the
    // listeners are told of each call all the same.
    std::atomic<int> calls{0};
    TTransListener listener([&](TObject* sender, int exchangeId, int marketId) {
        EXPECT_EQ(sender, &Mgr);
        EXPECT_EQ(exchangeId, ExchangeId);
        EXPECT_EQ(marketId, 4242);
        ++calls;
    });
    Mgr.AddTransListener(&listener);
    EXPECT_TRUE(Mgr.SimCancelOrders(ExchangeId, 4242,
                                    EncodeCancelInstruction(QStringLiteral("1"), Horse, btBack, 0, 3, 2, 0))
                    .isEmpty());
    EXPECT_TRUE(Mgr.SimUpdateOrders(ExchangeId, 4242, QString()).isEmpty());
    EXPECT_TRUE(Mgr.SimReplaceOrders(ExchangeId, 4242, QString()).isEmpty());
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(Mgr.MarketCount(), 1);
    Mgr.RemoveTransListener(&listener);
}

TEST_F(SimulationMgrTest, EveryOperationNotifiesOnTheCallersThreadAlsoWhenItFails)
{
    const auto caller = std::this_thread::get_id();
    std::atomic<int> onCaller{0};
    TTransListener listener([&](TObject*, int, int) {
        // Compares threads because Refeed can notify as well, from the delivery thread: when the
        // status changes, such a call must not be counted as one of the operation's.
        if (std::this_thread::get_id() == caller)
            ++onCaller;
    });
    Mgr.AddTransListener(&listener);
    PlaceOne(3.4, 5);
    EXPECT_EQ(onCaller.load(), 1);
    Market.SetStatus(QStringLiteral("SUSPENDED"));
    Refeed();
    // Both failures come from the suspended market, and the cancel is refused even with no
    // instructions in its text.
    EXPECT_THROW(PlaceOne(3.4, 5), EBFAPIException);
    EXPECT_EQ(onCaller.load(), 2);
    EXPECT_THROW(Mgr.SimCancelOrders(ExchangeId, MarketId, QString()), EBFAPIException);
    EXPECT_EQ(onCaller.load(), 3);
    Mgr.RemoveTransListener(&listener);
}

TEST_F(SimulationMgrTest, PassesThatChangeSomethingNotifyFromTheDeliveryThread)
{
    std::mutex lock;
    std::vector<std::thread::id> threads;
    TTransListener listener([&](TObject*, int, int) {
        std::lock_guard guard(lock);
        threads.push_back(std::this_thread::get_id());
    });
    // Placed before the listener is added, as its own notification would otherwise be recorded.
    PlaceOne(3.4, 5);
    Mgr.AddTransListener(&listener);

    // Nothing moves: no call.
    Refeed();
    // Waits until the pending calls are delivered, for up to 5 seconds. Without it an empty list
    // could just mean that a call was still on its way.
    ASSERT_TRUE(Mgr.FlushTransNotifications(5000));
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(threads.empty());
    }
    // 100 traded goes past the 50 ahead and the stake of 5, so the bet fills. One call is expected
    // for the whole Refeed, though it makes two passes.
    Market.SetRunner(Ladder(Horse, {{3.4, 100}}));
    Refeed();
    ASSERT_TRUE(Mgr.FlushTransNotifications(5000));
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(threads.size(), 1u);
        EXPECT_NE(threads[0], std::this_thread::get_id());
    }
    Mgr.RemoveTransListener(&listener);
}

TEST_F(SimulationMgrTest, RemovedRunnersTakeTheirBetsAlong)
{
    Market.SetRunner(Ladder(OtherHorse));
    Refeed();
    const QString onHorse = PlaceOne(3.0, 5); // matched at once
    const auto other = PlaceReports(
        Mgr.SimPlaceOrders(ExchangeId, MarketId, PlaceLine(OtherHorse, btBack, 3.4, 5)));
    ASSERT_EQ(other.size(), 1);
    // The next feed no longer has the runner, and the matcher drops its bets with it, the matched
    // one included; the bet on the other runner stays.
    Market.RemoveRunner(Horse);
    Refeed();
    EXPECT_EQ(StateOf(Mgr, onHorse).Matched, 0);
    EXPECT_NEAR(StateOf(Mgr, other[0].BetId).Unmatched, 5, 1e-9);
    Mgr.ReadMarketData(ExchangeId, MarketId, [](const TSimulationMgr::TMarketData& m) {
        EXPECT_EQ(m.Selections.size(), 1u);
    });
}

TEST_F(SimulationMgrTest, InplayAtFollowsTheDelay)
{
    auto inplayAt = [&] {
        // A value the matcher is not expected to give, so a callback that never ran is not taken
        // for an InplayAt of 0.
        TDateTime at = -1;
        Mgr.ReadMarketData(ExchangeId, MarketId,
                           [&](const TSimulationMgr::TMarketData& m) { at = m.InplayAt; });
        return at;
    };
    EXPECT_EQ(inplayAt(), 0);
    Clock.Advance(5000);
    Market.SetInplayDelay(3);
    Refeed();
    const TDateTime turned = Clock.Now();
    EXPECT_EQ(inplayAt(), turned);
    Clock.Advance(5000);
    Refeed();
    // A second feed in play keeps the time of the turn, although the clock has moved on by 5
    // seconds; a delay of 0 then resets it.
    EXPECT_EQ(inplayAt(), turned);
    Market.SetInplayDelay(0);
    Refeed();
    EXPECT_EQ(inplayAt(), 0);
}

TEST_F(SimulationMgrTest, RemoveAndClear)
{
    PlaceOne(3.4, 5);
    // Removing one market leaves the bet id counter alone, so the next bet is 2 even though no bet
    // is left; Clear drops all markets and the counter together.
    Mgr.RemoveSimulatedMarket(ExchangeId, MarketId);
    EXPECT_EQ(Mgr.MarketCount(), 0);
    QString unmatched;
    QString matched;
    Mgr.GetSimulatedBetLines(ExchangeId, MarketId, unmatched, matched, 0);
    EXPECT_TRUE(unmatched.isEmpty());
    // Placing makes a new copy; Clear starts the ids again.
    EXPECT_EQ(PlaceOne(3.4, 5), QStringLiteral("2"));
    Mgr.Clear();
    EXPECT_EQ(Mgr.MarketCount(), 0);
    Mgr.UpdateSimulatedMarket(Market);
    EXPECT_EQ(PlaceOne(3.4, 5), QStringLiteral("1"));
}

// ---- The in-play delay -----------------------------------------------------

// A clock whose Sleep blocks until the test lets it go, so the test can look
// at the matcher while an operation waits.
class TGateClock : public IClock {
public:
    // Time is read from a manual clock that is not advanced, so the dates stay fixed while an
    // operation is held in Sleep.
    TDateTime Now() override { return FBase.Now(); }
    TDateTime UtcNow() override { return FBase.UtcNow(); }
    quint32 TickCount() override { return FBase.TickCount(); }
    qint64 MonotonicMs() override { return FBase.MonotonicMs(); }
    // Announces the wait, then holds the caller until Open. The wait on the condition lets go of
    // the lock, so Asked, WaitSleeping and Open can get in meanwhile. FOpen is not set back, so
    // once opened the clock holds nobody up again.
    void Sleep(int milliSeconds) override
    {
        std::unique_lock guard(FLock);
        FAsked = milliSeconds;
        FSleeping = true;
        FChanged.notify_all();
        FChanged.wait(guard, [&] { return FOpen; });
    }

    bool WaitSleeping(int timeoutMs)
    {
        std::unique_lock guard(FLock);
        return FChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return FSleeping; });
    }
    void Open()
    {
        std::lock_guard guard(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    int Asked()
    {
        std::lock_guard guard(FLock);
        return FAsked;
    }

private:
    TManualClock FBase{45000.5};
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FSleeping = false;
    bool FOpen = false;
    int FAsked = 0;
};

TEST(SimulationInplayDelay, PlacingWaitsTheDelayWithTheCopyUnlocked)
{
    TGateClock clock;
    TScopedClock scope(clock);
    TTestSimMarket market(MarketId, ExchangeId);
    market.SetRunner(Ladder());
    market.SetInplayDelay(5);
    TSimulationMgr mgr;
    mgr.UpdateSimulatedMarket(market);

    auto placing = std::async(std::launch::async, [&] {
        return mgr.SimPlaceOrders(ExchangeId, MarketId, PlaceLine(Horse, btBack, 3.4, 5));
    });
    // From here on the operation is known to be inside its wait, so what follows does not depend
    // on thread timing.
    ASSERT_TRUE(clock.WaitSleeping(5000));
    EXPECT_EQ(clock.Asked(), 5000);
    // While it waits the copy is free: a read and a feed go through, and the
    // bet is not there yet.
    auto reading = std::async(std::launch::async, [&] {
        mgr.UpdateSimulatedMarket(market);
        QString unmatched;
        QString matched;
        mgr.GetSimulatedBetLines(ExchangeId, MarketId, unmatched, matched, 0);
        return unmatched;
    });
    // Only noted here and judged after Open. Leaving the test at this point would destroy the
    // futures of std::async, whose destructors wait for their threads, while the placing thread is
    // still held at the gate.
    const bool readWhileWaiting = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    clock.Open();
    EXPECT_TRUE(readWhileWaiting);
    if (readWhileWaiting) {
        EXPECT_TRUE(reading.get().isEmpty());
    }
    EXPECT_EQ(PlaceReports(placing.get()).size(), 1);
}

TEST_F(SimulationMgrTest, WaitOnlyInplayOpenAndForPriceChanges)
{
    const QString bet = PlaceOne(3.4, 5);
    // SleptMs is the running total of what was asked for: 0 before play, 3000 after the first bet
    // in play, still 3000 after a replace at the same price, and 6000 once the price moves to
    // 3.45.
    EXPECT_EQ(Clock.SleptMs(), 0);
    Market.SetInplayDelay(3);
    Refeed();
    PlaceOne(3.5, 5);
    EXPECT_EQ(Clock.SleptMs(), 3000);

    TReplaceInstruction line;
    line.BetId = bet;
    line.Stake = 5;
    line.NewPrice = 3.4;
    Mgr.SimReplaceOrders(ExchangeId, MarketId, EncodeReplaceInstruction(line));
    EXPECT_EQ(Clock.SleptMs(), 3000);
    line.NewPrice = 3.45;
    Mgr.SimReplaceOrders(ExchangeId, MarketId, EncodeReplaceInstruction(line));
    EXPECT_EQ(Clock.SleptMs(), 6000);
    // Cancels never wait.
    Mgr.SimCancelOrders(ExchangeId, MarketId,
                        EncodeCancelInstruction(QStringLiteral("3"), Horse, btBack, 0, 3.45, 5, 0));
    EXPECT_EQ(Clock.SleptMs(), 6000);
}

// ---- Listeners -------------------------------------------------------------

TEST(SimulationListeners, ListenerMayRemoveItselfDuringItsCall)
{
    TSimulationMgr mgr;
    std::atomic<int> calls{0};
    TTransListener listener;
    listener.SetOnTrans([&](TObject*, int, int) {
        ++calls;
        mgr.RemoveTransListener(&listener);
    });
    mgr.AddTransListener(&listener);
    // The second add and the null add no further calls: one cancel calls the listener once, and
    // after it has removed itself the next cancel calls nobody.
    mgr.AddTransListener(&listener);
    mgr.AddTransListener(nullptr);
    mgr.SimCancelOrders(ExchangeId, MarketId, QString());
    mgr.SimCancelOrders(ExchangeId, MarketId, QString());
    EXPECT_EQ(calls.load(), 1);
}

TEST(SimulationListeners, RemoveWaitsForACallOnAnotherThread)
{
    TSimulationMgr mgr;
    std::mutex lock;
    std::condition_variable changed;
    bool inCall = false;
    bool release = false;
    bool callDone = false;
    // Stays inside its call until released; the wait gives up the lock, so the test can look at
    // inCall and set release.
    TTransListener listener([&](TObject*, int, int) {
        std::unique_lock guard(lock);
        inCall = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        callDone = true;
    });
    mgr.AddTransListener(&listener);
    auto op = std::async(std::launch::async,
                         [&] { mgr.SimCancelOrders(ExchangeId, MarketId, QString()); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(5), [&] { return inCall; }));
    }
    auto removing = std::async(std::launch::async, [&] { mgr.RemoveTransListener(&listener); });
    EXPECT_EQ(removing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
    // Removal may return only after the call has ended, so callDone has to be set by now. An owner
    // can then destroy the listener as soon as the removal returns.
    removing.get();
    std::lock_guard guard(lock);
    EXPECT_TRUE(callDone);
    op.get();
}

// The list destroyed from a listener call on its own delivery thread: the
// thread cannot be joined, so it must end after the call without touching the
// list it belonged to.
TEST(SimulationListeners, TheDeliveryThreadEndsWhenAListenerDestroysItsList)
{
    // Two signals are needed: called says that the listener got past destroying the list, ended
    // that the thread itself has finished.
    std::promise<void> ended;
    std::future<void> endedFuture = ended.get_future();
    auto list = std::make_unique<TTransListeners>(nullptr);
    std::promise<void> called;
    TTransListener listener([&](TObject*, int, int) {
        // Kept by the delivery thread and fulfilled when that thread exits.
        struct TOnExit {
            std::promise<void> Ended;
            ~TOnExit() { Ended.set_value(); }
        };
        // thread_local ties the object to the delivery thread, whose exit runs its destructor and
        // fulfils the promise.
        static thread_local std::unique_ptr<TOnExit> onExit;
        onExit = std::make_unique<TOnExit>();
        // The promise moves into the thread's own object, so this handler is good for one call,
        // and one NotifyLater is all that is sent.
        onExit->Ended = std::move(ended);
        // Runs the list's destructor on the thread the list itself started, in the middle of its
        // delivery.
        list.reset();
        called.set_value();
    });
    list->Add(&listener);
    list->NotifyLater(ExchangeId, MarketId);
    ASSERT_EQ(called.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(endedFuture.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(list);
}

TEST(SimulationListeners, AFailingListenerStopsNeitherOthersNorTheOperation)
{
    TSimulationMgr mgr;
    // The handler is shared by the whole program, so the one found here is put back at the end.
    auto previous = SetApplicationExceptionHandler([](const std::exception_ptr&) {});
    std::atomic<int> second{0};
    TTransListener failing([](TObject*, int, int) { throw Exception(QStringLiteral("boom")); });
    TTransListener counting([&](TObject*, int, int) { ++second; });
    mgr.AddTransListener(&failing);
    mgr.AddTransListener(&counting);
    EXPECT_NO_THROW(mgr.SimCancelOrders(ExchangeId, MarketId, QString()));
    EXPECT_EQ(second.load(), 1);
    mgr.RemoveTransListener(&failing);
    mgr.RemoveTransListener(&counting);
    SetApplicationExceptionHandler(previous);
}

// ---- Threads ---------------------------------------------------------------

// Placing, cancelling, feeding and reading at once: every stake placed ends up
// unmatched, matched or cancelled, to the cent.
TEST(SimulationConcurrency, NoMoneyIsLostAcrossThreads)
{
    TManualClock clock;
    TScopedClock scope(clock);
    TTestSimMarket market(MarketId, ExchangeId);
    market.SetRunner(Ladder());
    TSimulationMgr mgr;
    mgr.UpdateSimulatedMarket(market);
    std::atomic<int> notified{0};
    TTransListener listener([&](TObject*, int, int) { ++notified; });
    mgr.AddTransListener(&listener);

    constexpr int Bets = 150;
    std::thread placer([&] {
        for (int i = 0; i < Bets; ++i)
            mgr.SimPlaceOrders(ExchangeId, MarketId, PlaceLine(Horse, btBack, 3.4, 1));
    });
    // Each feed raises the total traded at 3.4 by 1, up to 200. That is the 50 shown ahead plus
    // the 150 stakes of 1, so fills and cancels compete for the same bets.
    std::thread feeder([&] {
        for (int volume = 1; volume <= 200; ++volume) {
            market.SetRunner(Ladder(Horse, {{3.4, static_cast<double>(volume)}}));
            mgr.UpdateSimulatedMarket(market);
            mgr.UpdateSimulatedTradedVolume(market);
        }
    });
    // A plain double is enough: the canceller alone writes it, and it is read after that thread is
    // joined.
    double cancelled = 0;
    std::thread canceller([&] {
        for (int i = 0; i < 200; ++i) {
            QString unmatched;
            QString matched;
            mgr.GetSimulatedBetLines(ExchangeId, MarketId, unmatched, matched, 0);
            const auto lines = DecodeBetLines(unmatched);
            if (lines.isEmpty())
                continue;
            const TBetLine& line = lines[i % lines.size()];
            const QString text = mgr.SimCancelOrders(
                ExchangeId, MarketId,
                EncodeCancelInstruction(line.BetId, Horse, btBack, 0, 3.4, line.Size, 0.5));
            TCancelReport report;
            // The bet may fill between the read and the cancel, and less than 0.5 may be left of
            // it. The amount reported is added, not the one asked for, and a failed cancel adds
            // nothing.
            if (DecodeCancelReport(text, report) && report.Success)
                cancelled += report.SizeCancelled;
        }
    });
    placer.join();
    feeder.join();
    canceller.join();

    QString unmatched;
    QString matched;
    mgr.GetSimulatedBetLines(ExchangeId, MarketId, unmatched, matched, 0);
    double total = cancelled;
    for (const TBetLine& line : DecodeBetLines(unmatched))
        total += line.Size;
    for (const TBetLine& line : DecodeBetLines(matched))
        total += line.Size;
    // Each bet's stake of 1 has to turn up exactly once, so a part counted twice or dropped
    // between the threads shows as a total other than 150.
    EXPECT_NEAR(total, Bets, 1e-6);
    // At least, because cancels and passes that change something notify too. Placements notify on
    // the placer's own thread, so all 150 have been counted once it is joined.
    EXPECT_GE(notified.load(), Bets); // every placement tells the listeners
    mgr.RemoveTransListener(&listener);
}

// ---- The program's matcher -------------------------------------------------

TEST(SimulationProgramMatcher, FreeFunctionsWorkOnTheOneMatcher)
{
    TManualClock clock;
    TScopedClock scope(clock);
    // The free functions share one matcher that outlives this test, so the market has an id no
    // other test uses and is removed at the end.
    constexpr int ownMarket = 777001;
    TTestSimMarket market(ownMarket, ExchangeId);
    market.SetRunner(Ladder());
    UpdateSimulatedMarket(market);
    UpdateSimulatedTradedVolume(market);
    const auto reports = PlaceReports(SimPlaceOrders(ExchangeId, ownMarket, PlaceLine(Horse, btBack, 3.0, 2)));
    ASSERT_EQ(reports.size(), 1);
    QString unmatched;
    QString matched;
    GetSimulatedBetLines(ExchangeId, ownMarket, unmatched, matched, 0);
    EXPECT_EQ(DecodeBetLines(matched).size(), 1);
    RemoveSimulatedMarket(ExchangeId, ownMarket);
    GetSimulatedBetLines(ExchangeId, ownMarket, unmatched, matched, 0);
    EXPECT_TRUE(matched.isEmpty());
    // Every call has to hand out the same object, as the bets and markets live in it.
    EXPECT_EQ(&SimulationMgr(), &SimulationMgr());
}

} // namespace
