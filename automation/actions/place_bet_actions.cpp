/*
 * Works out price and stake for a rule's bets and then places them on one selection or across the
 * market, sends them as BSP bets, or stores them as a pending stop loss. The Exec methods stop the
 * wait, leave quietly without a rule or trading market, and compute their figures before they send
 * or store anything. TPlaceBetAction and TBackLayAllAction share PriceAndStakeOf and PlaceLine, so
 * both reject and encode bets alike. The GetActionDescr methods work out an amount for display and
 * absorb its failure, whereas Exec lets such a failure out.
 */
#include <automation/actions/place_bet_actions.h>

#include <automation/auto_market.h>
#include <automation/auto_rule.h>

#include <market/read_only_market.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/event_log.h>
#include <model/number_format.h>
#include <model/record_fields.h>
#include <model/stop_loss_bets.h>
#include <model/translation.h>

#include <QStringList>

#include <cmath>

namespace {

// These kinds give an amount without a price or a selection, which is why StakeDescrAmount may ask
// for it with null for both. They are also the kinds for which a description regards the liability
// flag.
bool IsAmountStake(TStakeType type)
{
    return type == stFixedAmount || type == stPercOfBalance || type == stPercOfBank;
}

// The selection's price and stake for a bet of the action, the market's
// selections locked by the caller.
bool PriceAndStakeOf(const TPriceIdent& priceIdent, const TStakeIdent& stakeIdent, TBidType side,
    TReadOnlyMarket& market, const TContender& selection, double& price, double& stake)
{
    // Rounding comes before the stake is worked out, so the stake fits the price the bet will
    // really carry.
    price = RoundToValidOdds(priceIdent.GetPrice(&market, &selection));
    if (price < 1)
        throw EActionException(TranslateText(SBetOddsUnavailable));
    stake = stakeIdent.GetStake(&market, &selection, price, side);
    // There are two ways to fail. A price below 1 has already raised above; a price of exactly 1,
    // or a stake of 0 or less, returns false and leaves the decision to the caller. One selection
    // then has nothing to place, while a loop over the market can go on to the next.
    return CompareDouble(price, 1) > 0 && CompareDouble(stake, 0) > 0;
}

QString PriceLine(const TPriceIdent& price, bool naWhenEmpty)
{
    QString text = GetPriceIdentStr(price);
    if (naWhenEmpty && text.isEmpty())
        text = TranslateText("n/a");
    return TranslateText("Price: %1").arg(text);
}

} // namespace

// ---- Shared pieces --------------------------------------------------------------------

void ApplyOlderStake(TStakeIdent& stake, double& field, double value)
{
    // An unchanged figure must not touch the stake, or it would turn a stake of another kind into
    // a fixed amount. With the field at 2, a value of 2.0005 does nothing, while 5 sets a fixed
    // amount of 5.
    if (std::abs(field - value) <= 0.001)
        return;
    field = value;
    stake.SetStakeType(stFixedAmount);
    stake.SetValue(value);
}

void ApplyOlderStakeIsLiability(TStakeIdent& stake, bool& field, bool value)
{
    // As with the older stake figure, a repeated value leaves the kind of stake alone. A real
    // change also selects the fixed amount, one of the kinds for which the flag counts.
    if (field == value)
        return;
    field = value;
    stake.SetStakeType(stFixedAmount);
    stake.SetStakeIsLiability(value);
}

QString StakeDescrLine(const TStakeIdent& stake, TBidType side, double amount)
{
    const QString text = ActionAmountText(amount);
    // With the flag set, an amount of 10 reads "Liability: 10" for a lay and "Profit: 10" for a
    // back. For other kinds of stake the flag is ignored and the line says "Stake".
    if (IsAmountStake(stake.StakeType()) && stake.StakeIsLiability())
        return (side == btLay ? TranslateText("Liability: %1") : TranslateText("Profit: %1")).arg(text);
    return TranslateText("Stake: %1").arg(text);
}

// The price comes as a function so that it is evaluated late: not at all for amount kinds, after
// the null checks for the others, and inside the try block. A failing expression therefore ends as
// 0 here instead of breaking the description.
double StakeDescrAmount(const TStakeIdent& stake, TReadOnlyMarket* market, const TContender* selection,
    const std::function<double()>& price, TBidType side)
{
    try {
        if (IsAmountStake(stake.StakeType()))
            return stake.GetValueAmt(nullptr, nullptr);
        if (!market || !selection)
            return 0;
        // A price expression may fail as well: the rules panel gets "n/a".
        return stake.GetStake(market, selection, price(), side);
    } catch (const std::exception&) {
        return 0;
    }
}

// ---- TPlaceBetAction -------------------------------------------------------------------

TPlaceBetAction::TPlaceBetAction()
    : FPriceIdent(std::make_unique<TPriceIdent>())
    , FStakeIdent(std::make_unique<TStakeIdent>())
{
}

TPlaceBetAction::~TPlaceBetAction() = default;

void TPlaceBetAction::SetPriceIdent(TPriceIdent* value)
{
    // AssignOwned gets the object and not its unique_ptr, so this call cannot replace the object,
    // and pointers to it stay valid.
    AssignOwned(*FPriceIdent, value);
}

void TPlaceBetAction::SetStakeIdent(TStakeIdent* value)
{
    AssignOwned(*FStakeIdent, value);
}

QString TPlaceBetAction::GetActionName() const
{
    return TranslateText("Place a Bet");
}

QString TPlaceBetAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(PlaceBetActionFrameClass);
}

bool TPlaceBetAction::GetBetPriceAndStake(qint32 selectionId, double handicap, double& price,
    double& stake) const
{
    // Both tests come before the lookup, which may wait for the market.
    if (!Rule() || selectionId == 0)
        return false;
    const std::shared_ptr<TReadOnlyMarket> market = GetTargetMarket(true, ActionMarketTimeOutSec);
    if (!market)
        return false;
    return GetBetPriceAndStake(*market, selectionId, handicap, price, stake);
}

bool TPlaceBetAction::GetBetPriceAndStake(TReadOnlyMarket& market, qint32 selectionId, double handicap,
    double& price, double& stake) const
{
    if (selectionId == 0)
        return false;
    // The lock is held until the method returns: the selection found below points into the locked
    // list, and PriceAndStakeOf expects its caller to hold the lock.
    auto selections = market.Selections().ReadLocked();
    if (!selections.get())
        return false;
    const TContender* selection = FindContender(*selections, selectionId, handicap);
    if (!selection)
        return false;
    return PriceAndStakeOf(*FPriceIdent, *FStakeIdent, BetType(), market, *selection, price, stake);
}

QString TPlaceBetAction::PlaceLine(qint32 selectionId, double handicap, double price, double stake) const
{
    // The stake has its own field in the instruction. The last argument, which TPlaceBSPBetAction
    // fills with its amount, stays 0 for these bets.
    return EncodePlaceInstruction(selectionId, BetType(), BetPersistence(), price, stake, handicap, bcE, 0);
}

void TPlaceBetAction::RaiseNothingPlaced(const TAutoRule& rule) const
{
    const QString message = TranslateText(SNoBetPlaced).arg(GetActionName());
    // The entry is completed before the throw, because the exception leaves Exec and nothing after
    // it would finish the entry.
    const IEventLogEntry entry = NewRuleEventLogEntry(rule);
    entry->SetDescription(message);
    entry->SetDone();
    throw EActionException(message);
}

void TPlaceBetAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    if (wait)
        wait->StopWaiting();
    const TAutoRule* rule = Rule();
    if (!rule || !rule->Market())
        return;
    const std::shared_ptr<TAutoMarket> market = GetTradingMarket();
    if (!market)
        return;
    // The status is checked before prices are read, so a market that is not open is not reported
    // as one without a price.
    CheckMarketOpen(MarketStatusOf(*market));
    qint32 selectionId = 0;
    double handicap = 0;
    GetTargetSelectionKey(market.get(), selectionId, handicap);
    double price = 0;
    double stake = 0;
    // Covers a selection that is not in the market, a price of 1 and a stake of 0 or less. A price
    // below 1 does not get here: it raises its own error inside the call, without the log entry.
    if (!GetBetPriceAndStake(*market, selectionId, handicap, price, stake))
        RaiseNothingPlaced(*rule);
    PlaceRuleBets(*rule, *market, PlaceLine(selectionId, handicap, price, stake), true, FFoK, FFoKTime);
}

QString TPlaceBetAction::GetActionDescr() const
{
    QString descr = QStringLiteral("%1 '%2'").arg(BetSideNames()[BetType()], GetSelectionDescr())
        + GetMarketIdentDescr();
    AppendDescrLine(descr, PriceLine(*FPriceIdent, true));
    TPickedSelection picked;
    std::shared_ptr<TReadOnlyMarket> market;
    // An amount kind needs neither market nor selection, so the lookup is skipped for it.
    // Otherwise picked and market are filled together, and both stay in scope for the calculation
    // below.
    if (!IsAmountStake(FStakeIdent->StakeType()))
        market = GetDescrSelection(picked);
    // The price is rounded as in PriceAndStakeOf, so the stake shown belongs to the price a bet
    // would get. Capturing by reference is enough, since the function is called before
    // StakeDescrAmount returns.
    const double amount = StakeDescrAmount(*FStakeIdent, market.get(), picked.Selection,
        [&] { return RoundToValidOdds(FPriceIdent->GetPrice(market.get(), picked.Selection)); }, BetType());
    AppendDescrLine(descr, StakeDescrLine(*FStakeIdent, BetType(), amount));
    AppendDescrLine(descr, PersistenceDescrLine(BetPersistence()));
    if (FFoK)
        AppendDescrLine(descr, FoKDescrLine(FFoKTime));
    return descr;
}

// ---- TBackLayAllAction ------------------------------------------------------------------

TBackLayAllAction::TBackLayAllAction() = default;

QString TBackLayAllAction::GetActionName() const
{
    return TranslateText("Back/Lay All");
}

QString TBackLayAllAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(BackLayAllActionFrameClass);
}

void TBackLayAllAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    if (wait)
        wait->StopWaiting();
    const TAutoRule* rule = Rule();
    if (!rule)
        return;
    const std::shared_ptr<TAutoMarket> market = GetTradingMarket();
    if (!market)
        return;
    CheckMarketOpen(MarketStatusOf(*market));
    QStringList lines;
    {
        // One lock over the whole loop: every line is built from the same
        // prices, and a selection without a price ends the action before
        // anything is placed.
        auto selections = market->Selections().ReadLocked();
        if (selections.get()) {
            lines.reserve(static_cast<qsizetype>(selections->size()));
            for (const auto& item : *selections) {
                const auto* selection = dynamic_cast<const TContender*>(item.get());
                // Entries that are not contenders, or that have no id, cannot be bet on and are
                // passed over.
                if (!selection || selection->ContenderId() == 0)
                    continue;
                double price = 0;
                double stake = 0;
                // False leaves out just this selection. With rounded prices of 2, 1 and 3 and a
                // stake of 5, the first and the third give a line and the second is dropped.
                if (PriceAndStakeOf(*PriceIdent(), *StakeIdent(), BetType(), *market, *selection, price, stake))
                    lines.append(PlaceLine(selection->ContenderId(), selection->Handicap(), price, stake));
            }
        }
    }
    // The block above has ended, so the selections are unlocked before the request is sent and
    // waited for. An empty list means that no selection gave a usable price and stake.
    if (lines.isEmpty())
        RaiseNothingPlaced(*rule);
    const IEventLogEntry entry = NewRuleEventLogEntry(*rule);
    // The lines go out joined in one request, with one log entry for the whole set.
    const auto request = market->AsyncPlaceMultipleBets(JoinRecordLines(lines), FoK(), FoKTime(), false, entry);
    WaitForRuleRequest(*rule, *market, request);
}

QString TBackLayAllAction::GetActionDescr() const
{
    QString descr = TranslateText("%1 All").arg(BetSideNames()[BetType()]) + GetMarketIdentDescr();
    AppendDescrLine(descr, PriceLine(*PriceIdent(), true));
    const TStakeIdent& stake = *StakeIdent();
    QString amount;
    // A selection expression can give a different stake for each selection, so there is no single
    // amount to show. Its text stands in, cut at 100 characters.
    if (stake.StakeType() == stSelExpr) {
        amount = stake.SelExpr().trimmed();
        if (amount.size() > 100)
            amount = amount.left(100) + QLatin1String("...");
    } else {
        // No market is passed, so a kind that cannot do without one may raise here. The line then
        // stays without a figure, and the rest of the description survives.
        try {
            amount = ActionAmountText(stake.GetValueAmt(nullptr, nullptr));
        } catch (const std::exception&) {
            amount.clear();
        }
    }
    QString line;
    if (IsAmountStake(stake.StakeType()) && stake.StakeIsLiability())
        line = BetType() == btLay ? TranslateText("Liability: %1") : TranslateText("Profit: %1");
    else if (stake.StakeType() == stByBookPrc)
        line = TranslateText("Total Stake: %1");
    else
        line = TranslateText("Stake: %1");
    AppendDescrLine(descr, line.arg(amount));
    AppendDescrLine(descr, PersistenceDescrLine(BetPersistence()));
    if (FoK())
        AppendDescrLine(descr, FoKDescrLine(FoKTime()));
    return descr;
}

// ---- TPlaceBSPBetAction -----------------------------------------------------------------

TPlaceBSPBetAction::TPlaceBSPBetAction()
    : FLiabilityAmt(std::make_unique<TAmountIdent>())
{
}

TPlaceBSPBetAction::~TPlaceBSPBetAction() = default;

void TPlaceBSPBetAction::SetLiabilityAmt(TAmountIdent* value)
{
    AssignOwned(*FLiabilityAmt, value);
}

void TPlaceBSPBetAction::SetLiability(double value)
{
    // With the amount at 25, an older figure of 10 is recorded in FLiability and the amount stays
    // 25. With a fixed amount still at 0, the amount becomes 10. A figure within 0.001 of the
    // recorded one changes nothing.
    if (std::abs(FLiability - value) <= 0.001)
        return;
    FLiability = value;
    // The figure is still written, and files list it after the amount: it
    // may only fill an amount nobody has set, or every load of a file
    // would undo the amount the user chose since.
    if (FLiabilityAmt->StakeType() == stFixedAmount && std::abs(FLiabilityAmt->Value()) <= 0.001)
        FLiabilityAmt->SetValue(value);
}

QString TPlaceBSPBetAction::GetActionName() const
{
    return TranslateText("Place a BSP Bet");
}

QString TPlaceBSPBetAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(PlaceBSPBetActionFrameClass);
}

void TPlaceBSPBetAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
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
    GetTargetSelectionKey(market.get(), selectionId, handicap);
    const double amount = FLiabilityAmt->GetAmount(market->ExchangeId());
    // An amount of 0 or less ends the action quietly, without the log entry and the exception that
    // TPlaceBetAction gives when it has nothing to place.
    if (CompareDouble(amount, 0) <= 0)
        return;
    // The limit decides both the price field and the kind of bet. With a limit of 3.5 and an
    // amount of 20, the line carries 3.5 and bcLoC; without a limit it carries 0 and bcMoC. Either
    // way the stake field is 0 and the 20 travels as the last argument.
    const QString line = EncodePlaceInstruction(selectionId, BetType(), bpNone, FSPOddsLimit ? FMinMaxOdds : 0, 0,
        handicap, FSPOddsLimit ? bcLoC : bcMoC, amount);
    PlaceRuleBets(*rule, *market, line, false, false, 0);
}

QString TPlaceBSPBetAction::GetActionDescr() const
{
    QString descr = TranslateText("%1 '%2' at BSP").arg(BetSideNames()[BetType()], GetSelectionDescr())
        + GetMarketIdentDescr();
    double amount = 0;
    // Without a rule that has a market, no amount is worked out and the line is built from 0; a
    // failing amount ends the same way.
    if (Rule() && Rule()->Market()) {
        try {
            amount = FLiabilityAmt->GetAmount(1);
        } catch (const std::exception&) {
            amount = 0;
        }
    }
    const QString amountText = ActionAmountText(amount);
    // The amount is what the bet can lose. For a back bet that is its stake, hence the different
    // word.
    AppendDescrLine(descr, (BetType() == btLay ? TranslateText("Liability: %1") : TranslateText("Stake: %1")).arg(amountText));
    if (FSPOddsLimit) {
        // A lay gets worse as the odds rise and a back as they fall, so the same limit is a
        // maximum for one and a minimum for the other.
        AppendDescrLine(descr,
            (BetType() == btLay ? TranslateText("Max Odds: %1") : TranslateText("Min Odds: %1")).arg(FormatDecimal2(FMinMaxOdds)));
    }
    return descr;
}

// ---- TPlaceSSLAction ---------------------------------------------------------------------

TPlaceSSLAction::TPlaceSSLAction()
    : FTriggerPrice(std::make_unique<TPriceIdent>())
    , FBetPrice(std::make_unique<TPriceIdent>())
    , FStakeIdent(std::make_unique<TStakeIdent>())
{
}

TPlaceSSLAction::~TPlaceSSLAction() = default;

void TPlaceSSLAction::SetTriggerPrice(TPriceIdent* value)
{
    AssignOwned(*FTriggerPrice, value);
}

void TPlaceSSLAction::SetBetPrice(TPriceIdent* value)
{
    AssignOwned(*FBetPrice, value);
}

void TPlaceSSLAction::SetStakeIdent(TStakeIdent* value)
{
    AssignOwned(*FStakeIdent, value);
}

QString TPlaceSSLAction::GetActionName() const
{
    return TranslateText("Place a Single Stop Loss");
}

QString TPlaceSSLAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(PlaceSSLActionFrameClass);
}

// Sends nothing to the exchange itself: it adds one item to the market's pending stop losses.
// Every figure is checked before that, so a bad price or stake raises while the list is still
// untouched.
void TPlaceSSLAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    if (wait)
        wait->StopWaiting();
    if (!Rule())
        return;
    const std::shared_ptr<TAutoMarket> market = GetTradingMarket();
    if (!market)
        return;
    const TPickedSelection picked = PickSelection(*this, *market);
    // This is a reference reached through picked, which must stay in scope until the item has been
    // filled below.
    const TContender& selection = *picked.Selection;
    // The bet goes on the exchange's ladder or the exchange refuses it at
    // every trigger; the trigger is compared with traded prices as it is.
    const double odds = RoundToValidOdds(FBetPrice->GetPrice(market.get(), &selection));
    const double trigger = FTriggerPrice->GetPrice(market.get(), &selection);
    // A price that cannot be read comes back as 0: a lay stop loss stored at
    // that trigger would fire on the first trade, and a bet at 1 or less is
    // refused at every trigger.
    if (CompareDouble(trigger, 1) <= 0 || CompareDouble(odds, 1) <= 0)
        throw EActionException(TranslateText(SBetOddsUnavailable));
    // The stake is worked out at the trigger and not at the bet's odds: with a trigger of 3 and
    // odds of 3.2, a liability is converted at 3. GetActionDescr does the same and must follow any
    // change here.
    const double stake = FStakeIdent->GetStake(market.get(), &selection, trigger, BetType());
    if (CompareDouble(stake, 0) <= 0)
        throw EActionException(TranslateText(SStakeNotAboveZero));
    // Everything is computed before the list is locked: a failure leaves no
    // item, and no expression is evaluated under the holder's lock.
    auto stopLosses = market->PendingSingleStopLosses().WriteLocked();
    if (!stopLosses.get())
        return;
    // The item is in the list from this call on. It is filled while the write lock is held, so no
    // reader under the lock meets it half set.
    TPendingSingleStopLossBet* item = stopLosses->Add();
    item->SetMarketId(market->MarketId());
    item->SetExchangeId(market->ExchangeId());
    item->SetSelectionId(selection.ContenderId());
    item->SetHandicap(selection.Handicap());
    item->SetBetType(BetType());
    item->SetOdds(odds);
    item->SetTriggerAt(trigger);
    item->SetStake(stake);
    item->SetBetPersistence(BetPersistence());
    item->SetCreationTime(Clock().Now());
}

QString TPlaceSSLAction::GetActionDescr() const
{
    QString descr = TranslateText("%1-SSL('%2')").arg(BetSideNames()[BetType()], GetSelectionDescr())
        + GetMarketIdentDescr();
    // Both odds are shown as they were set up, not as current figures, so these lines need no
    // market.
    AppendDescrLine(descr, TranslateText("Trigger Odds: %1").arg(GetPriceIdentStr(*FTriggerPrice)));
    AppendDescrLine(descr, TranslateText("Bet Odds: %1").arg(GetPriceIdentStr(*FBetPrice)));
    TPickedSelection picked;
    std::shared_ptr<TReadOnlyMarket> market;
    if (!IsAmountStake(FStakeIdent->StakeType()))
        market = GetDescrSelection(picked);
    // At the trigger, as the bet gets it.
    const double amount = StakeDescrAmount(*FStakeIdent, market.get(), picked.Selection,
        [&] { return FTriggerPrice->GetPrice(market.get(), picked.Selection); }, BetType());
    AppendDescrLine(descr, StakeDescrLine(*FStakeIdent, BetType(), amount));
    AppendDescrLine(descr, PersistenceDescrLine(BetPersistence()));
    return descr;
}
