/*
 * Works out the bet that closes a trading pair, and handles pending offset and stop-loss orders in
 * two phases: a text record is built from a bet row and settings, then the confirmed record is
 * decoded and stored in the market. These functions hold no lock between the phases, so the adding
 * functions test for an earlier order again under the write lock they store with. Trial stakes are
 * calculated on a copy of the pair, which leaves the market's own pair untouched. FindPairOfBet is
 * the shared lookup, and HoldingPair creates whatever it does not find.
 */
#include <ui/marketview/trade_commands.h>

#include <automation/auto_market.h>
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/record_fields.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

double Cents(double value) { return std::nearbyint(value * 100) / 100; }

TBidType Opposite(TBidType side) { return side == btBack ? btLay : btBack; }

// Matched stakes of one side of the pair.
double MatchedStake(const TExistingBets& bets)
{
    double total = 0;
    for (const auto& existing : bets)
        for (const auto& bet : existing->SingleBets())
            if (bet->Matched())
                total += bet->Stake();
    return total;
}

// Stops at the first single bet in the wanted state. A pair without single bets gives false for
// both states, so "any matched" and "any unmatched" are not opposites, and a partly matched pair
// gives true for both.
bool AnySingle(const TTradingPair& pair, bool matched)
{
    for (const TExistingBets* bets : {&pair.BackBets(), &pair.LayBets()})
        for (const auto& existing : *bets)
            for (const auto& bet : existing->SingleBets())
                if (bet->Matched() == matched)
                    return true;
    return false;
}

// The pair that holds the bet, under the caller's lock.
const TTradingPair* PairOfBet(const TTradingPairs& pairs, TBidType side, const QString& betRef)
{
    TExistingBet* bet = nullptr;
    TTradingPair* pair = nullptr;
    return FindPairOfBet(pairs, side, betRef, bet, pair) ? pair : nullptr;
}

// The pair and existing bet that hold the row's bet: those of the market, or
// new ones holding one unmatched single bet of the row at `stake` (placed
// date 0), so that the market's next bets refresh brings its own view of
// them. The caller holds the pairs' write lock.
TTradingPair& HoldingPair(TAutoMarket& market, TTradingPairs& pairs, const TTradeBetRow& row, double stake)
{
    TExistingBet* existing = nullptr;
    TTradingPair* pair = nullptr;
    FindPairOfBet(pairs, row.Side, row.BetRef, existing, pair);
    if (!pair)
        pair = pairs.Add();
    // Tested apart from the pair, because the lookup can return a pair while FindBet yields no
    // existing bet; then only the bet is added, to the pair already there.
    if (!existing) {
        existing = row.Side == btBack ? pair->BackBets().Add() : pair->LayBets().Add();
        AddSingleBet(*existing, row.BetRef, false, market.MarketId(), row.SelectionId, row.Handicap, row.Price,
                     stake, row.Side);
    }
    // Also set on a pair that was already there: the row's bet counts as the opening side, so a
    // lay row makes it lay-then-back.
    pair->SetTradeKind(row.Side == btLay ? tkLayBack : tkBackLay);
    return *pair;
}

// Turns a decoding exception into false, so callers have one failure path to test before they take
// a lock or change anything. The value is not to be used after false.
bool DecodeRecord(const QString& record, TPlaceInstruction& value)
{
    try {
        return DecodePlaceInstruction(record, value);
    } catch (const Exception&) {
        return false;
    }
}

bool ParseRecord(const QString& text, TStopLossTextFields& fields)
{
    try {
        return ParseStopLossText(text, fields);
    } catch (const Exception&) {
        return false;
    }
}

// Serves both the trial order in PendingStopLossStakes and the stored one in AddPendingStopLoss,
// so the previewed stakes and the real order start from the same fields. A field added to the
// record has to be copied here to reach either.
void SetStopLoss(TPendingStopLossBet& order, const TStopLossTextFields& fields)
{
    order.SetMarketId(fields.MarketId);
    order.SetExchangeId(fields.ExchangeId);
    order.SetSelectionId(fields.SelectionId);
    order.SetHandicap(fields.Handicap);
    order.SetBetType(fields.BetType);
    order.SetTriggerAt(fields.TriggerAt);
    order.SetOdds(fields.Odds);
    order.SetTrailing(fields.Trailing);
    order.SetTrailingThreshold(fields.TrailingThreshold);
    order.SetSmartBets(fields.SmartBets);
    order.SetBetPersistence(fields.BetPersistence);
    order.SetCreationTime(fields.CreationTime);
    order.SetBetRef(fields.BetRef);
}

// A copy of the pair holding the row's bet, or a new pair with the row's bet
// alone (its stake counted as placed, not matched).
std::unique_ptr<TTradingPair> PairCopyFor(TAutoMarket& market, const TTradeBetRow& row)
{
    auto copy = std::make_unique<TTradingPair>();
    {
        // The read lock lasts for this block only. Assign has to finish inside it; the caller then
        // works on the copy without holding up the market.
        auto pairs = market.TradingPairs().ReadLocked();
        if (const TTradingPair* pair = PairOfBet(*pairs, row.Side, row.BetRef)) {
            copy->Assign(*pair);
            return copy;
        }
    }
    TExistingBet* existing = row.Side == btBack ? copy->BackBets().Add() : copy->LayBets().Add();
    AddSingleBet(*existing, row.BetRef, false, market.MarketId(), row.SelectionId, row.Handicap, row.Price,
                 row.Stake, row.Side);
    return copy;
}

} // namespace

// ---- Closing a pair ------------------------------------------------------------------------------

bool PairAnyMatched(const TTradingPair& pair) { return AnySingle(pair, true); }

bool PairAnyUnmatched(const TTradingPair& pair) { return AnySingle(pair, false); }

// At most one of the two close stakes is above zero. With 30 matched on backs and 12 on lays this
// gives 18, and GetPairBackCloseStake gives 0.
double GetPairLayCloseStake(const TTradingPair& pair)
{
    const double stake = MatchedStake(pair.BackBets()) - MatchedStake(pair.LayBets());
    return stake > 0 ? Cents(stake) : 0;
}

double GetPairBackCloseStake(const TTradingPair& pair)
{
    const double stake = MatchedStake(pair.LayBets()) - MatchedStake(pair.BackBets());
    return stake > 0 ? Cents(stake) : 0;
}

QString PairUnmatchedCancelText(const TTradingPair& pair)
{
    QStringList records;
    for (const TExistingBets* bets : {&pair.BackBets(), &pair.LayBets()})
        for (const auto& existing : *bets)
            for (const auto& bet : existing->SingleBets())
                if (!bet->Matched())
                    records.append(EncodeCancelInstruction(bet->BetRefId().trimmed(), bet->ContenderId(),
                                                           bet->BidType(), bet->Handicap(), bet->Odds(),
                                                           bet->Stake(), 0));
    return JoinRecordLines(records);
}

// On false the output bet is left as it was. True settles the side only: the price is 0 when both
// best prices are missing, and the stake is 0 when the matched stakes do not lean towards that
// side, so callers have to look at both figures.
bool CloseTradeBet(const TTradingPair& pair, double bestBack, double bestLay, TCloseTradeBet& bet)
{
    TBidType side = btBack;
    if (!pair.GetStopLossBidType(side))
        return false;
    bet.Side = side;
    if (side == btLay) {
        // The step past the best back is capped at the top of the ladder; the back branch below is
        // held at the bottom in the same way. A price of 1 or less counts as missing and selects
        // the other side's price.
        bet.Price = bestBack > 1 ? std::min(GetNextOdds(false, bestBack), MaxLadderPrice) : bestLay;
        bet.Stake = GetPairLayCloseStake(pair);
    } else {
        bet.Price = bestLay > 1 ? std::max(GetPrevOdds(false, bestLay), MinLadderPrice) : bestBack;
        bet.Stake = GetPairBackCloseStake(pair);
    }
    return true;
}

// ---- The bet an order is attached to ----------------------------------------------------------

bool FindPairOfBet(const TTradingPairs& pairs, TBidType side, const QString& betRef, TExistingBet*& bet,
                   TTradingPair*& pair)
{
    bet = nullptr;
    pair = pairs.FindPair(betRef, side);
    if (!pair)
        return false;
    // The side picks the list to search. The bet may come back null although the function returns
    // true, so callers test it separately.
    bet = (side == btBack ? pair->BackBets() : pair->LayBets()).FindBet(betRef);
    return true;
}

// Matches on the bet reference alone; the side plays no part in the answer.
bool HasPendingOffsetBet(TAutoMarket& market, TBidType side, const QString& betRef)
{
    Q_UNUSED(side);
    auto pending = market.PendingBets().ReadLocked();
    for (const auto& bet : *pending)
        if (bet->FirstBetRef() == betRef)
            return true;
    return false;
}

bool IsBetAloneInPair(TAutoMarket& market, TBidType side, const QString& betRef)
{
    auto pairs = market.TradingPairs().ReadLocked();
    const TTradingPair* pair = PairOfBet(*pairs, side, betRef);
    if (!pair)
        return true;
    // Counts existing bets whether matched or not, so an unmatched bet on the other side is enough
    // to make the answer false.
    return (side == btBack ? pair->LayBets() : pair->BackBets()).Count() == 0;
}

bool HasPendingStopLoss(TAutoMarket& market, TBidType side, const QString& betRef)
{
    auto pairs = market.TradingPairs().ReadLocked();
    const TTradingPair* pair = PairOfBet(*pairs, side, betRef);
    return pair && pair->PendingStopLossBets().Count() > 0;
}

// A partly matched bet can have entries in both lists under one reference: 6 matched and 4
// unmatched give 10. An unknown reference gives 0.
double TotalBetStake(TAutoMarket& market, const QString& betRef)
{
    double total = 0;
    for (TThreadSingleBets* holder : {&market.MatchedBets(), &market.UnmatchedBets()}) {
        auto bets = holder->ReadLocked();
        for (const auto& bet : *bets)
            if (bet->BetRefId() == betRef)
                total += bet->Stake();
    }
    return total;
}

// ---- Pending offset bet -----------------------------------------------------------------------

QString PendingOffsetRecord(const TTradeBetRow& row, double totalStake, int offsetTicks, bool smartBets,
                            TBetPersistence persistence)
{
    double price = 0;
    double stake = totalStake;
    if (row.Side == btLay) {
        // The price is limited to the ladder before the hedge stake is calculated, so the stake
        // balances the price that goes into the record and not one beyond the ladder's end.
        price = std::min(MoveOddsUp(offsetTicks, row.Price), MaxLadderPrice);
        if (smartBets)
            stake = CalcHedgeBackStake(totalStake, row.Price, price);
    } else {
        price = std::max(MoveOddsDown(offsetTicks, row.Price), MinLadderPrice);
        if (smartBets)
            stake = CalcHedgeLayStake(totalStake, row.Price, price);
    }
    return EncodePlaceInstruction(row.SelectionId, Opposite(row.Side), persistence, price, stake, row.Handicap, bcE,
                                  0);
}

bool AddPendingOffsetBet(TAutoMarket& market, const TTradeBetRow& row, double totalStake,
                         const QString& confirmedRecord)
{
    // Read first: a record that does not decode must leave nothing behind.
    TPlaceInstruction record;
    if (!DecodeRecord(confirmedRecord, record))
        return false;
    // Both write locks are held to the end, so no other holder of these locks can slip in an order
    // between the checks and the adding. Pairs are locked before pending bets; taking them the
    // other way round elsewhere could deadlock.
    auto pairs = market.TradingPairs().WriteLocked();
    auto pending = market.PendingBets().WriteLocked();
    // The dialog was open meanwhile: a rule may have followed the bet up.
    for (const auto& bet : *pending)
        if (bet->FirstBetRef() == row.BetRef)
            return false;
    if (const TTradingPair* pair = PairOfBet(*pairs, row.Side, row.BetRef))
        if ((row.Side == btBack ? pair->LayBets() : pair->BackBets()).Count() > 0)
            return false;
    // Comes after the last check that can refuse, since it may create a pair and a bet that a
    // later refusal would leave behind.
    HoldingPair(market, *pairs, row, totalStake);
    TPendingBet* offset = pending->Add();
    offset->SetMarketId(market.MarketId());
    offset->SetContenderId(row.SelectionId);
    offset->SetHandicap(row.Handicap);
    // Price, stake and side come from the confirmed record and are not worked out again, so what
    // was confirmed is what gets stored.
    offset->SetOdds(record.Price);
    offset->SetStake(record.Size);
    offset->SetBidType(record.Side);
    offset->SetBetPersistence(record.Persistence);
    offset->SetBetCategory(record.Category);
    offset->SetBSPLiability(record.BSPLiability);
    // This reference ties the offset to its bet; HasPendingOffsetBet and the duplicate check above
    // both search for it.
    offset->SetFirstBetRef(row.BetRef);
    offset->SetFirstBetOdds(row.Price);
    offset->SetFirstBetStake(totalStake);
    offset->SetFirstBetBidType(row.Side);
    return true;
}

// ---- Pending stop loss ------------------------------------------------------------------------

void StopLossPrices(TBidType betSide, double price, int safety, int placeStopAt, double& triggerAt,
                    double& stopPrice)
{
    // Both distances run against the bet: a back loses when the price rises, a lay when it falls.
    // Each price is limited to the ladder separately, so near its end the trigger and the stop can
    // coincide.
    if (betSide == btBack) {
        triggerAt = std::min(MoveOddsUp(safety, price), MaxLadderPrice);
        stopPrice = std::min(MoveOddsUp(placeStopAt, price), MaxLadderPrice);
    } else {
        triggerAt = std::max(MoveOddsDown(safety, price), MinLadderPrice);
        stopPrice = std::max(MoveOddsDown(placeStopAt, price), MinLadderPrice);
    }
}

QString PendingStopLossRecord(qint32 marketId, qint32 exchangeId, const TTradeBetRow& row,
                              const TStopLossSettings& settings)
{
    TStopLossTextFields fields;
    fields.MarketId = marketId;
    fields.ExchangeId = exchangeId;
    fields.SelectionId = row.SelectionId;
    fields.Handicap = row.Handicap;
    fields.BetType = Opposite(row.Side);
    StopLossPrices(row.Side, row.Price, settings.Safety, settings.PlaceStopAt, fields.TriggerAt, fields.Odds);
    fields.Trailing = settings.Trailing;
    fields.TrailingThreshold = settings.Safety;
    fields.SmartBets = settings.SmartBets;
    fields.BetPersistence = settings.Persistence;
    // Stamped when the record is built, so time spent confirming it does not move the creation
    // time.
    fields.CreationTime = Clock().Now();
    return FormatStopLossText(fields);
}

bool CanAddPendingStopLoss(TAutoMarket& market, TBidType side, const QString& betRef,
                           const TStopLossSettings& settings)
{
    // The trial order is added to this local copy, so a read lock is enough and is released before
    // the stake is calculated.
    TTradingPair copy;
    double price = 0;
    {
        auto pairs = market.TradingPairs().ReadLocked();
        TExistingBet* existing = nullptr;
        TTradingPair* pair = nullptr;
        if (!FindPairOfBet(*pairs, side, betRef, existing, pair))
            return true;
        copy.Assign(*pair);
        if (existing && existing->SingleBets().Count() > 0)
            price = existing->SingleBets()[0].Odds();
    }
    TPendingStopLossBet* order = copy.PendingStopLossBets().Add();
    order->SetBetType(Opposite(side));
    order->SetSmartBets(settings.SmartBets);
    double triggerAt = 0, stopPrice = 0;
    StopLossPrices(side, price, settings.Safety, settings.PlaceStopAt, triggerAt, stopPrice);
    order->SetTriggerAt(triggerAt);
    order->SetOdds(stopPrice);
    // The small margin keeps a floating-point remainder near zero from counting as a stake.
    return order->Stake() > 0.001;
}

void PendingStopLossStakes(TAutoMarket& market, const TTradeBetRow& row, const QString& record, double& normal,
                           double& hedged)
{
    // Cleared first, so a record that does not parse leaves zeros and not the caller's earlier
    // figures.
    normal = 0;
    hedged = 0;
    TStopLossTextFields fields;
    if (!ParseRecord(record, fields))
        return;
    const std::unique_ptr<TTradingPair> copy = PairCopyFor(market, row);
    TPendingStopLossBet* order = copy->PendingStopLossBets().Add();
    SetStopLoss(*order, fields);
    normal = order->NormalStake();
    hedged = order->HedgedStake();
}

bool AddPendingStopLoss(TAutoMarket& market, const TTradeBetRow& row, const QString& confirmedText)
{
    // Read first: a record that does not parse must leave nothing behind.
    TStopLossTextFields fields;
    if (!ParseRecord(confirmedText, fields))
        return false;
    // One write lock covers both the check and the adding, so two confirmations cannot each give
    // the same pair a stop loss.
    auto pairs = market.TradingPairs().WriteLocked();
    if (const TTradingPair* pair = PairOfBet(*pairs, row.Side, row.BetRef))
        if (pair->PendingStopLossBets().Count() > 0)
            return false;
    // A newly created bet gets the row's own stake, as in PairCopyFor, whereas the offset path
    // passes the bet's total stake.
    TTradingPair& pair = HoldingPair(market, *pairs, row, row.Stake);
    SetStopLoss(*pair.PendingStopLossBets().Add(), fields);
    return true;
}
