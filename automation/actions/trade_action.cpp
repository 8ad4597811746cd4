/*
 * Works out a trade from one first bet and sends it to the market as a single request.
 * GetInitialBet prices and stakes the first bet; OffsetBetOf and StopLossOf then derive the
 * opposite bets from it alone, without reading the market again. Exec runs that chain strictly, so
 * an error stops the trade, while GetActionDescr runs it leniently and shows "n/a" for what it
 * cannot compute. The setters for older files turn plain tick counts into the offset objects that
 * the calculations use.
 */
#include <automation/actions/trade_action.h>

#include <automation/actions/place_bet_actions.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>

#include <market/read_only_market.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/event_log.h>
#include <model/number_format.h>
#include <model/stop_loss_bets.h>
#include <model/translation.h>

#include <algorithm>
#include <cstdlib>

namespace {

TBidType OtherSide(TBidType side)
{
    return side == btBack ? btLay : btBack;
}

// Offset prices stay on the exchange's range.
double WithinLadder(double price)
{
    // Caps first, then lifts: 1010 becomes 1000 and 0.99 becomes 1.01. Prices within the range
    // pass unchanged; nothing is rounded here.
    return std::max(std::min(price, 1000.0), 1.01);
}

// The stake of a bet on the other side of the first bet: none when the first
// has none, the first bet's stake, or the stake that balances it at `price`.
double CounterStake(const TTradeBet& first, TBidType side, double price, bool smart)
{
    // A first stake of 0 arises when GetInitialBet was told to keep going after a stake error, so
    // the derived bets show 0 as well.
    if (CompareDouble(first.Stake, 0) <= 0)
        return 0;
    if (!smart)
        return first.Stake;
    // `side` is the side of the counter bet, so a lay stake balances a first back bet and a back
    // stake a first lay bet.
    return side == btLay ? CalcHedgeLayStake(first.Stake, first.Price, price)
                         : CalcHedgeBackStake(first.Stake, first.Price, price);
}

void SetOlderTicks(TSimpleOffset& offset, int& field, int value)
{
    // A value equal to the stored one changes nothing, so a 0 read into a new action leaves the
    // offset at its default from the constructor.
    if (field == value)
        return;
    field = value;
    offset.SetKind(okTicks);
    // The sign is dropped, so -3 becomes an offset of 3 ticks: the direction comes from the side
    // of the first bet, not from the setting.
    offset.SetValue(std::abs(static_cast<double>(value)));
}

QString BetText(const TTradeBet& bet)
{
    return QStringLiteral("%1 %2 @ %3")
        .arg(BetSideAbbrs()[bet.Side], ActionAmountText(bet.Stake), FormatDecimal2(bet.Price));
}

} // namespace

TPlaceTradeAction::TPlaceTradeAction()
    : FInitialBetPrice(std::make_unique<TPriceIdent>())
    , FStakeIdent(std::make_unique<TStakeIdent>())
    , FOffsetBetPrice(std::make_unique<TSimpleOffset>())
    , FTriggerAtOffset(std::make_unique<TSimpleOffset>())
    , FPlaceAtOffset(std::make_unique<TSimpleOffset>())
{
    // By default the stop loss is triggered 2 away from the first price and placed 5 away, so its
    // bet accepts a worse price than the one that triggers it.
    FOffsetBetPrice->SetValue(1);
    FTriggerAtOffset->SetValue(2);
    FPlaceAtOffset->SetValue(5);
}

TPlaceTradeAction::~TPlaceTradeAction() = default;

void TPlaceTradeAction::SetInitialBetPrice(TPriceIdent* value)
{
    // The owning pointers are const: the same object stays for the life of the action, and a
    // setter can only change its content. The four setters below work alike.
    AssignOwned(*FInitialBetPrice, value);
}

void TPlaceTradeAction::SetStakeIdent(TStakeIdent* value)
{
    AssignOwned(*FStakeIdent, value);
}

void TPlaceTradeAction::SetOffsetBetPrice(TSimpleOffset* value)
{
    AssignOwned(*FOffsetBetPrice, value);
}

void TPlaceTradeAction::SetTriggerAtOffset(TSimpleOffset* value)
{
    AssignOwned(*FTriggerAtOffset, value);
}

void TPlaceTradeAction::SetPlaceAtOffset(TSimpleOffset* value)
{
    AssignOwned(*FPlaceAtOffset, value);
}

void TPlaceTradeAction::SetStake(double value)
{
    ApplyOlderStake(*FStakeIdent, FStake, value);
}

void TPlaceTradeAction::SetStakeIsLiability(bool value)
{
    ApplyOlderStakeIsLiability(*FStakeIdent, FStakeIsLiability, value);
}

void TPlaceTradeAction::SetOffsetBetTicks(int value)
{
    // The older field only serves its getter; bet prices are computed from the offset object.
    SetOlderTicks(*FOffsetBetPrice, FOffsetBetTicks, value);
}

void TPlaceTradeAction::SetTriggerAt(int value)
{
    SetOlderTicks(*FTriggerAtOffset, FTriggerAt, value);
}

void TPlaceTradeAction::SetPlaceAt(int value)
{
    SetOlderTicks(*FPlaceAtOffset, FPlaceAt, value);
}

QString TPlaceTradeAction::GetActionName() const
{
    return TranslateText("Place a Trade");
}

QString TPlaceTradeAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(PlaceTradeActionFrameClass);
}

bool TPlaceTradeAction::GetInitialBet(TReadOnlyMarket* market, const TContender* selection, bool keepGoing,
    TTradeBet& bet) const
{
    if (!market || !selection)
        return false;
    // The price is settled before the stake, because the stake identifier is given the rounded
    // price and the side.
    const double price = RoundToValidOdds(FInitialBetPrice->GetPrice(market, selection));
    // Written as a negated comparison so that NaN is refused along with 1 and anything below it.
    // `bet` is still untouched on this return.
    if (!(price > 1))
        return false;
    bet.Side = FTradeType == ttBackLay ? btBack : btLay;
    bet.Price = price;
    try {
        bet.Stake = FStakeIdent->GetStake(market, selection, price, bet.Side);
    } catch (const std::exception&) {
        // `keepGoing` covers only the stake. An error while finding the price is outside this
        // block and reaches the caller either way.
        if (!keepGoing)
            throw;
        bet.Stake = 0;
    }
    return true;
}

TTradeBet TPlaceTradeAction::OffsetBetOf(const TTradeBet& first) const
{
    TTradeBet bet;
    bet.Side = OtherSide(first.Side);
    // The price at which the trade closes at a profit.
    bet.Price = WithinLadder(
        FOffsetBetPrice->GetOffsetValue(first.Side == btBack ? osMinus : osPlus, first.Price));
    // The stake is worked out from the price after clamping, so a balancing stake matches the
    // price that is really sent. A first back bet already at 1.01, for example, gets its lay bet
    // at 1.01, not lower.
    bet.Stake = CounterStake(first, bet.Side, bet.Price, FOffsetBetSmartBets);
    return bet;
}

TTradeStopLoss TPlaceTradeAction::StopLossOf(const TTradeBet& first) const
{
    TTradeStopLoss stopLoss;
    stopLoss.Side = OtherSide(first.Side);
    // The direction in which the trade loses.
    const TOffsetSign sign = first.Side == btBack ? osPlus : osMinus;
    // Both offsets are measured from the first price, not from each other: with 2 and 5 ticks the
    // bet lies 3 ticks beyond its trigger, unless the end of the range cuts either of them.
    stopLoss.TriggerPrice = WithinLadder(FTriggerAtOffset->GetOffsetValue(sign, first.Price));
    stopLoss.BetPrice = WithinLadder(FPlaceAtOffset->GetOffsetValue(sign, first.Price));
    // A smart stake is balanced at the trigger price, not at the price the bet is placed at.
    stopLoss.Stake = CounterStake(first, stopLoss.Side, stopLoss.TriggerPrice, FSLSmartBets);
    return stopLoss;
}

bool TPlaceTradeAction::GetOffsetBet(TReadOnlyMarket* market, const TContender* selection, bool keepGoing,
    TTradeBet& bet) const
{
    TTradeBet first;
    if (!GetInitialBet(market, selection, keepGoing, first))
        return false;
    bet = OffsetBetOf(first);
    return true;
}

bool TPlaceTradeAction::GetStopLossBet(TReadOnlyMarket* market, const TContender* selection,
    bool keepGoing, TTradeStopLoss& stopLoss) const
{
    TTradeBet first;
    if (!GetInitialBet(market, selection, keepGoing, first))
        return false;
    // The StopLoss setting is not consulted here; a caller that cares must test it, as Exec and
    // GetActionDescr do.
    stopLoss = StopLossOf(first);
    return true;
}

void TPlaceTradeAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    // Released before any check can return or throw, so the wait for the request at the end does
    // not hold the pass.
    if (wait)
        wait->StopWaiting();
    const TAutoRule* rule = Rule();
    if (!rule || !rule->Market())
        return;
    const std::shared_ptr<TAutoMarket> market = GetTradingMarket();
    if (!market)
        return;
    CheckMarketOpen(MarketStatusOf(*market));
    qint32 selectionId = 0;
    double handicap = 0;
    TTradeBet first;
    {
        // Only the id, the handicap and the first bet leave this block; the picked selection is
        // not used once the request is being built.
        const TPickedSelection picked = PickSelection(*this, *market);
        selectionId = picked.Selection->ContenderId();
        handicap = picked.Selection->Handicap();
        // The first bet is read once; the follow-up bet and the stop loss
        // follow from it, so the three always fit together.
        if (!GetInitialBet(market.get(), picked.Selection, false, first))
            RaiseNamed(SUnableToGetInitialBet);
    }
    // A trade without a first stake would leave an empty pair behind.
    if (CompareDouble(first.Stake, 0) <= 0)
        RaiseNamed(SFirstStakeNotAboveZero);
    const TTradeBet second = OffsetBetOf(first);
    const QString firstLine = EncodePlaceInstruction(selectionId, first.Side, BetPersistence(), first.Price,
        first.Stake, handicap, bcE, 0);
    const QString secondLine = EncodePlaceInstruction(selectionId, second.Side, BetPersistence(), second.Price,
        second.Stake, handicap, bcE, 0);
    // At most one of these is filled, the one for the side of the stop loss bet: a trade that
    // opens with a back bet fills layStopLoss. Both stay empty when the stop loss is off.
    QString backStopLoss;
    QString layStopLoss;
    if (FStopLoss) {
        const TTradeStopLoss stopLoss = StopLossOf(first);
        TStopLossTextFields fields;
        fields.MarketId = market->MarketId();
        fields.ExchangeId = market->ExchangeId();
        fields.SelectionId = selectionId;
        fields.Handicap = handicap;
        fields.BetType = stopLoss.Side;
        fields.TriggerAt = stopLoss.TriggerPrice;
        fields.Odds = stopLoss.BetPrice;
        fields.Trailing = FSLTrailing;
        // The distance is taken after clamping and without its sign, since the trigger lies above
        // the first price for a back bet and below it for a lay bet.
        fields.TrailingThreshold = std::abs(TicksBetween(stopLoss.TriggerPrice, first.Price));
        fields.SmartBets = FSLSmartBets;
        fields.BetPersistence = BetPersistence();
        fields.CreationTime = Clock().Now();
        (stopLoss.Side == btBack ? backStopLoss : layStopLoss) = FormatStopLossText(fields);
    }
    const IEventLogEntry entry = NewRuleEventLogEntry(*rule);
    // The repeat count is sent as 0 when repeating is off, whatever count is stored.
    const auto request = market->AsyncPlaceBets(firstLine, true, FFoK, FFoKTime, true, secondLine, backStopLoss,
        layStopLoss, FRepeatOnSuccess ? FRepeatCount : 0, false, entry);
    WaitForRuleRequest(*rule, *market, request);
}

QString TPlaceTradeAction::GetActionDescr() const
{
    QString descr = TranslateText("Trade('%1')").arg(GetSelectionDescr()) + GetMarketIdentDescr();
    AppendDescrLine(descr, TranslateText("Type: %1")
                               .arg(FTradeType == ttBackLay ? QStringLiteral("Back-Lay")
                                                            : QStringLiteral("Lay-Back")));
    TPickedSelection picked;
    const std::shared_ptr<TReadOnlyMarket> market = GetDescrSelection(picked);
    // Without a selection the bet and stop loss lines are left out altogether, rather than shown
    // as "n/a".
    if (picked.Selection) {
        TTradeBet first;
        bool known = false;
        try {
            // With `keepGoing` a stake error still shows the price, with a stake of 0; the handler
            // below is for errors in finding the price.
            known = GetInitialBet(market.get(), picked.Selection, true, first);
        } catch (const std::exception&) {
            known = false;
        }
        const QString na = TranslateText("n/a");
        AppendDescrLine(descr, TranslateText("1st Bet: %1").arg(known ? BetText(first) : na));
        AppendDescrLine(descr, TranslateText("2nd Bet: %1").arg(known ? BetText(OffsetBetOf(first)) : na));
        if (FStopLoss) {
            QString text = na;
            if (known) {
                const TTradeStopLoss stopLoss = StopLossOf(first);
                // A back stop loss closes a first lay bet, which loses as the price falls, hence
                // "<="; a lay stop loss closes a first back bet, which loses as it rises.
                text = QStringLiteral("%1 %2 @ %3 if LTP %4 %5")
                           .arg(BetSideAbbrs()[stopLoss.Side], ActionAmountText(stopLoss.Stake),
                               FormatDecimal2(stopLoss.BetPrice),
                               stopLoss.Side == btBack ? QStringLiteral("<=") : QStringLiteral(">="),
                               FormatDecimal2(stopLoss.TriggerPrice));
            }
            AppendDescrLine(descr, TranslateText("SL: %1").arg(text));
            AppendDescrLine(descr, TranslateText("Trailing SL: %1").arg(BooleanNames()[FSLTrailing ? 1 : 0]));
        }
    }
    if (FRepeatOnSuccess)
        AppendDescrLine(descr, TranslateText("Repeat on Success: %1 time(s)").arg(FRepeatCount));
    AppendDescrLine(descr, PersistenceDescrLine(BetPersistence()));
    if (FFoK)
        AppendDescrLine(descr, FoKDescrLine(FFoKTime));
    return descr;
}
