/*
 * Carries out the actions that cancel existing bets or change their persistence, on a whole market
 * or on one selection. An Exec gets its market from MarketToChange, which also checks the
 * settings, then describes the bets in a TBetFilter and their fate in a TBetChange and passes both
 * to ChangeBets. That changes the locally held bets first, then turns the matching unmatched ones
 * into request lines for the exchange. The variants with an odds filter hand over to their base
 * class when any odds pass, and otherwise add price bounds to the filter.
 */
#include <automation/actions/cancel_actions.h>

#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/bet_filters.h>

#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/number_format.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>
#include <model/translation.h>

#include <QStringList>

#include <cmath>
#include <vector>

namespace {

constexpr double HandicapTolerance = 0.001;

bool SameSelection(qint32 selectionId, double handicap, qint32 otherId, double otherHandicap)
{
    return selectionId == otherId && std::abs(handicap - otherHandicap) <= HandicapTolerance;
}

// The odds a selection's bets must stand at.
struct TSelectionOddsBounds {
    qint32 SelectionId = 0;
    double Handicap = 0;
    TOddsBounds Bounds;
};

// Which bets an action concerns. The prices of an odds filter are worked out
// before any bet holder is locked, so the walk under the locks only compares.
struct TBetFilter {
    TBidTypes Sides;
    // All three by default, so the cancel actions, which leave this alone, take bets of whatever
    // persistence. The persistence action narrows it.
    TBetPersistences Persistences = {bpNone, bpIP, bpSP};
    // Only the bets of one selection.
    bool OneSelection = false;
    qint32 SelectionId = 0;
    double Handicap = 0;
    // Only bets at the odds of their selection's bounds; a bet on a selection
    // without bounds is left alone.
    bool ByOdds = false;
    std::vector<TSelectionOddsBounds> Odds;

    // Every test that is switched on must pass. The first Odds entry for the bet's selection
    // decides alone; a second entry for the same selection would never be looked at. With bounds
    // for selection 7 only, a bet on selection 8 falls through to the final false.
    bool Wants(qint32 selectionId, double handicap, TBidType side, double price, TBetPersistence persistence) const
    {
        if (!Sides.Contains(side) || !Persistences.Contains(persistence))
            return false;
        if (OneSelection && !SameSelection(SelectionId, Handicap, selectionId, handicap))
            return false;
        if (!ByOdds)
            return true;
        for (const TSelectionOddsBounds& item : Odds) {
            if (SameSelection(item.SelectionId, item.Handicap, selectionId, handicap))
                return item.Bounds.Contains(price);
        }
        return false;
    }
};

// What becomes of the bets concerned: cancelled (pending ones dropped), or
// given a new persistence.
struct TBetChange {
    // The cancel actions pass a default TBetChange, so this default is what makes them cancel.
    // NewPersistence is read only when this is false.
    bool Cancel = true;
    TBetPersistence NewPersistence = bpNone;
};

// Applies the change to one holder's items; the caller must already hold that holder's write lock.
// The filter test takes the item by reference, the in-place test by pointer.
template <typename TCollection, typename TWanted, typename TInPlace>
void ChangeItems(TCollection& collection, TWanted&& wanted, TInPlace&& inPlace, const TBetChange& change)
{
    if (change.Cancel) {
        FreeItems(collection, wanted, inPlace);
        return;
    }
    for (int i = collection.Count() - 1; i >= 0; --i) {
        auto* item = collection.Items(i);
        // The filter is asked first, so the in-place test runs only for bets it picks. A bet that
        // is in place keeps its persistence even though the filter wants it.
        if (wanted(*item) && !inPlace(item))
            item->SetBetPersistence(change.NewPersistence);
    }
}

// The pending kinds the automated market holds: single stop losses, then
// follow-up bets, then the pairs' stop losses, each under its holder's write
// lock, one holder at a time. Stop losses are filtered at their trigger price.
void ChangePendingBets(TAutoMarket& market, TBetKinds kinds, const TBetFilter& filter, const TBetChange& change)
{
    if (kinds.Contains(bkPendingSSL)) {
        // The lock lives inside this block, so it is released before the next kind's holder is
        // locked. Declared further out, it would still be held while the others are taken.
        auto stopLosses = market.PendingSingleStopLosses().WriteLocked();
        // The locked holder can be empty, so its pointer is tested before it is dereferenced.
        if (stopLosses.get())
            ChangeItems(
                *stopLosses,
                [&](const TPendingSingleStopLossBet& b) {
                    return filter.Wants(b.SelectionId(), b.Handicap(), b.BetType(), b.TriggerAt(), b.BetPersistence());
                },
                [&](const TPendingSingleStopLossBet* b) { return market.IsPendingSingleStopLossInPlace(b); }, change);
    }
    if (kinds.Contains(bkPendingOffset)) {
        auto pending = market.PendingBets().WriteLocked();
        if (pending.get())
            ChangeItems(
                *pending,
                [&](const TPendingBet& b) {
                    // Follow-up bets name their selection by ContenderId and are filtered at their
                    // own odds, unlike the two stop-loss kinds.
                    return filter.Wants(b.ContenderId(), b.Handicap(), b.BidType(), b.Odds(), b.BetPersistence());
                },
                [&](const TPendingBet* b) { return market.IsPendingBetInPlace(b); }, change);
    }
    if (kinds.Contains(bkPendingSL)) {
        auto pairs = market.TradingPairs().WriteLocked();
        // The missing-holder test sits in the loop condition, so no holder means no passes. One
        // write lock on the pairs covers the stop losses of every pair in turn.
        for (int p = 0; pairs.get() && p < pairs->Count(); ++p) {
            ChangeItems(
                pairs->Items(p)->PendingStopLossBets(),
                [&](const TPendingStopLossBet& b) {
                    return filter.Wants(b.SelectionId(), b.Handicap(), b.BetType(), b.TriggerAt(), b.BetPersistence());
                },
                [&](const TPendingStopLossBet* b) { return market.IsPendingSLBetInPlace(b); }, change);
        }
    }
}

// The cancel or update lines of the unmatched exchange bets the filter picks
// (starting-price bets are left alone), read under their holder's lock.
QString UnmatchedBetLines(TReadOnlyMarket& market, const TBetFilter& filter, const TBetChange& change)
{
    QStringList lines;
    auto bets = market.UnmatchedBets().ReadLocked();
    // The empty text tells ChangeBets that there is nothing to send.
    if (!bets.get())
        return QString();
    for (int i = 0; i < bets->Count(); ++i) {
        const TSingleBet& bet = (*bets)[i];
        if (bet.BetCategory() != bcE
            || !filter.Wants(bet.ContenderId(), bet.Handicap(), bet.BidType(), bet.Odds(), bet.BetPersistence()))
            continue;
        // The line format chosen here must match the request chosen in ChangeBets. Both go by
        // change.Cancel, so the two tests have to stay in step.
        if (change.Cancel)
            lines.append(EncodeCancelInstruction(bet.BetRefId(), bet.ContenderId(), bet.BidType(), bet.Handicap(),
                bet.Odds(), bet.Stake(), 0));
        else
            lines.append(EncodeUpdateInstruction(bet.BetRefId(), bet.ContenderId(), bet.BidType(), bet.Handicap(),
                bet.Odds(), bet.Stake(), bet.BetPersistence(), change.NewPersistence));
    }
    // Only text leaves this function, so the read lock is gone before ChangeBets sends a request.
    return JoinRecordLines(lines);
}

// The steps every action here shares: the pending kinds changed, the pass
// released, then the unmatched bets cancelled or updated at the exchange and
// the requests waited for; the first failure among those done in time is
// raised (pending bets dropped before stay dropped).
void ChangeBets(const TAutoRule& rule, TAutoMarket& market, TBetKinds kinds, const TBetFilter& filter,
    const TBetChange& change, const std::shared_ptr<IWaitIntf>& wait)
{
    ChangePendingBets(market, kinds, filter, change);
    // Comes before the wait for the exchange, which is given 10000 ms, so the pass is not held up
    // by the requests. It also comes before the early returns below, so an action on pending kinds
    // alone releases the pass too.
    if (wait)
        wait->StopWaiting();
    if (!kinds.Contains(bkUnmatched))
        return;
    const QString lines = UnmatchedBetLines(market, filter, change);
    // No bet matched, so no request is made.
    if (lines.isEmpty())
        return;
    const TRequestList requests = change.Cancel ? market.AsyncCancelBets(lines, false, RuleLogEntryFunc(rule))
                                                : market.AsyncUpdateBets(lines, false, RuleLogEntryFunc(rule));
    RaiseRequestErrors(WaitForRuleRequests(rule, market, requests, CancelActionWaitMs).Completed);
}

// The market an execution changes bets in, once the rule and its market are
// there and the settings pass (`check` adds the action's own checks); none
// when there is nothing to do. Raises the settings' messages.
std::shared_ptr<TAutoMarket> MarketToChange(const TMarketAction& action, const TBetKindsSetting& setting,
    const std::function<void()>& check = nullptr)
{
    const TAutoRule* rule = action.Rule();
    // Tested before the settings: an action without a rule or a market returns quietly even when
    // its settings are incomplete. A caller that gets a market back may therefore dereference
    // Rule().
    if (!rule || !rule->Market())
        return nullptr;
    const QString name = action.GetActionName();
    // Kinds are checked before types, so with both sets empty the message is the one about kinds.
    if (setting.BetKinds().IsEmpty())
        throw EActionException(TranslateText(SActionBetKindsNotDefined).arg(name));
    if (setting.BetTypes().IsEmpty())
        throw EActionException(TranslateText(SActionBetTypesNotDefined).arg(name));
    // Runs after the shared checks and before the market is fetched; it rejects the settings by
    // throwing, as it has no return value.
    if (check)
        check();
    return action.GetTradingMarket();
}

// The sides of the setting, of every selection.
TBetFilter SidesFilter(const TBetKindsSetting& setting)
{
    // Persistences, selection and odds keep their defaults, which let every bet through; callers
    // narrow the filter from there.
    TBetFilter filter;
    filter.Sides = setting.BetTypes();
    return filter;
}

// "Bet Types: B,L" and "Bet Kinds: U,O,SL,SSL".
void AppendKindsAndTypes(QString& descr, const TBetKindsSetting& setting)
{
    AppendDescrLine(descr, TranslateText("Bet Types: %1").arg(BetTypesToText(setting.BetTypes())));
    AppendDescrLine(descr, TranslateText("Bet Kinds: %1").arg(BetKindsToText(setting.BetKinds())));
}

// The "Bet Odds" line of an odds filter, from the texts of its prices; none
// without a filter or when the text is empty.
void AppendOddsLine(QString& descr, const TPriceIdentOptional3& price,
    const std::function<QString(const TPriceIdent&)>& priceText)
{
    // Stays empty for any odds, which is how that case ends up without a line. Price texts 2.0 and
    // 3.5 of a range give "[2.0..3.5]".
    QString text;
    if (price.PriceKind() == pk3SingleOdds)
        text = priceText(*price.SinglePrice());
    else if (price.PriceKind() == pk3OddsRange)
        text = QStringLiteral("[%1..%2]").arg(priceText(*price.FromPrice()), priceText(*price.ToPrice()));
    if (!text.isEmpty())
        AppendDescrLine(descr, TranslateText("Bet Odds: %1").arg(text));
}

// Both cancel families start with all four kinds, while the persistence action starts with the
// unmatched bets alone.
const TBetKinds DefaultCancelKinds = {bkUnmatched, bkPendingOffset, bkPendingSL, bkPendingSSL};

// The names in files and descriptions of the persistence action, never
// translated.
const char* const PersistenceWords[] = {"None", "Keep", "Take SP"};

} // namespace

// Turns each persistence into the bit at its enum position, which relies on bpNone, bpIP and bpSP
// being numbered 0, 1 and 2 like the shifts of TBetPersistenceFlag. The set of bpNone and bpSP
// becomes 1 | 4 = 5. A persistence added after bpSP would need a flag and a new upper limit in
// both conversions.
CancelActionTypes::TBetPersistences ToStored(::TBetPersistences persistences)
{
    CancelActionTypes::TBetPersistences result;
    for (int i = 0; i <= static_cast<int>(bpSP); ++i)
        if (persistences.Contains(static_cast<TBetPersistence>(i)))
            result |= static_cast<CancelActionTypes::TBetPersistenceFlag>(1 << i);
    return result;
}

::TBetPersistences FromStored(CancelActionTypes::TBetPersistences persistences)
{
    ::TBetPersistences result;
    // Only the known bits are read, so others are dropped: a stored 9 (8 | 1) gives bpNone alone.
    for (int i = 0; i <= static_cast<int>(bpSP); ++i)
        if (persistences.testFlag(static_cast<CancelActionTypes::TBetPersistenceFlag>(1 << i)))
            result.Include(static_cast<TBetPersistence>(i));
    return result;
}

// ---- TMarketCancelBetsAction -------------------------------------------------------------

TMarketCancelBetsAction::TMarketCancelBetsAction()
    : TBetKindsSetting(DefaultCancelKinds)
{
}

QString TMarketCancelBetsAction::GetActionName() const
{
    return TranslateText("Cancel Bets");
}

QString TMarketCancelBetsAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketCancelBetsActionFrameClass);
}

void TMarketCancelBetsAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    // The action is passed twice because it plays two parts: the TMarketAction that knows the rule
    // and the TBetKindsSetting that holds the sides and kinds.
    if (const std::shared_ptr<TAutoMarket> market = MarketToChange(*this, *this))
        ChangeBets(*Rule(), *market, BetKinds(), SidesFilter(*this), TBetChange(), wait);
}

QString TMarketCancelBetsAction::GetActionDescr() const
{
    QString descr = TranslateText("Cancel Bets") + GetMarketIdentDescr();
    AppendKindsAndTypes(descr, *this);
    return descr;
}

// ---- TBetPriceSetting ----------------------------------------------------------------------

TBetPriceSetting::TBetPriceSetting()
    : FBetPrice(std::make_unique<TPriceIdentOptional3>())
{
}

TBetPriceSetting::~TBetPriceSetting() = default;

void TBetPriceSetting::SetBetPrice(TPriceIdentOptional3* value)
{
    // The owned object is never replaced, so a pointer from BetPrice() stays valid for the
    // action's life while the contents change.
    AssignOwned(*FBetPrice, value);
}

// For another property it returns false and leaves `stored` untouched, so the caller must then ask
// its base class.
bool TBetPriceSetting::IsBetPriceProperty(const TPropertyInfo& property, bool& stored) const
{
    if (property.Name != QLatin1String("BetPrice"))
        return false;
    stored = !AnyOdds();
    return true;
}

// ---- TCancelBetsAction -------------------------------------------------------------------

QString TCancelBetsAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(CancelBetsActionFrameClass);
}

bool TCancelBetsAction::IsPropertyStored(const TPropertyInfo& property) const
{
    bool stored = true;
    if (IsBetPriceProperty(property, stored))
        return stored;
    return TMarketCancelBetsAction::IsPropertyStored(property);
}

void TCancelBetsAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    // This path differs from a filter with very wide bounds: it also takes bets on selections that
    // are not in the market's list, which the odds filter would leave alone.
    if (AnyOdds()) {
        TMarketCancelBetsAction::Exec(wait);
        return;
    }
    const std::shared_ptr<TAutoMarket> market = MarketToChange(*this, *this);
    if (!market)
        return;
    TBetFilter filter = SidesFilter(*this);
    filter.ByOdds = true;
    // The bounds are worked out here for each selection in turn, before ChangeBets takes its
    // locks. With no selections the list stays empty, and since ByOdds is set, no bet is touched.
    const TContenderList selections = CloneMarketSelections(market.get());
    filter.Odds.reserve(selections.size());
    for (const auto& item : selections) {
        const auto* selection = dynamic_cast<const TContender*>(item.get());
        // An item that is not a TContender gets no bounds, so bets on it are left alone.
        if (selection)
            filter.Odds.push_back({selection->ContenderId(), selection->Handicap(),
                BetPrice()->GetOddsBounds(market.get(), selection)});
    }
    ChangeBets(*Rule(), *market, BetKinds(), filter, TBetChange(), wait);
}

QString TCancelBetsAction::GetActionDescr() const
{
    QString descr = TMarketCancelBetsAction::GetActionDescr();
    // Shows the price settings as text and not as worked-out numbers, because the same setting can
    // give a different price on each selection.
    AppendOddsLine(descr, *BetPrice(), [](const TPriceIdent& price) { return GetPriceIdentStr(price); });
    return descr;
}

// ---- TSelectionCancelBetsSimpleAction -------------------------------------------------------

TSelectionCancelBetsSimpleAction::TSelectionCancelBetsSimpleAction()
    : TBetKindsSetting(DefaultCancelKinds)
{
}

QString TSelectionCancelBetsSimpleAction::GetActionName() const
{
    return TranslateText("Cancel Bets on Selection");
}

QString TSelectionCancelBetsSimpleAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionCancelBetsSimpleActionFrameClass);
}

void TSelectionCancelBetsSimpleAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    const std::shared_ptr<TAutoMarket> market = MarketToChange(*this, *this);
    if (!market)
        return;
    TBetFilter filter = SidesFilter(*this);
    filter.OneSelection = true;
    // Writes the id and handicap straight into the filter. The key is enough here; the variant
    // with odds needs a copy of the whole selection to work out its prices.
    GetTargetSelectionKey(market.get(), filter.SelectionId, filter.Handicap);
    ChangeBets(*Rule(), *market, BetKinds(), filter, TBetChange(), wait);
}

QString TSelectionCancelBetsSimpleAction::GetActionDescr() const
{
    QString descr = TranslateText("Cancel Bets ('%1')").arg(GetSelectionDescr()) + GetMarketIdentDescr();
    AppendKindsAndTypes(descr, *this);
    return descr;
}

// ---- TSelectionCancelBetsAction ---------------------------------------------------------------

QString TSelectionCancelBetsAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionCancelBetsActionFrameClass);
}

// The odds filter answers for its own property; all others go on to the base class.
bool TSelectionCancelBetsAction::IsPropertyStored(const TPropertyInfo& property) const
{
    bool stored = true;
    if (IsBetPriceProperty(property, stored))
        return stored;
    return TSelectionCancelBetsSimpleAction::IsPropertyStored(property);
}

void TSelectionCancelBetsAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    if (AnyOdds()) {
        TSelectionCancelBetsSimpleAction::Exec(wait);
        return;
    }
    const std::shared_ptr<TAutoMarket> market = MarketToChange(*this, *this);
    if (!market)
        return;
    // A copy owned by this call, used for both the key and the price bounds. Without a target
    // selection nothing is changed.
    const std::unique_ptr<TContender> selection = GetTargetSelectionCopy(market.get());
    if (!selection)
        return;
    TBetFilter filter = SidesFilter(*this);
    filter.OneSelection = true;
    filter.SelectionId = selection->ContenderId();
    filter.Handicap = selection->Handicap();
    filter.ByOdds = true;
    // The single entry carries the same id and handicap as the selection test above, so a bet that
    // passes that test always finds its bounds.
    filter.Odds.push_back(
        {filter.SelectionId, filter.Handicap, BetPrice()->GetOddsBounds(market.get(), selection.get())});
    ChangeBets(*Rule(), *market, BetKinds(), filter, TBetChange(), wait);
}

QString TSelectionCancelBetsAction::GetActionDescr() const
{
    QString descr = TSelectionCancelBetsSimpleAction::GetActionDescr();
    // Leaves before a selection is looked up, since the price would not be shown.
    if (AnyOdds())
        return descr;
    TPickedSelection picked;
    const std::shared_ptr<TReadOnlyMarket> market = GetDescrSelection(picked);
    // Captures `picked` and `market` by reference, which holds because AppendOddsLine calls it
    // before returning and does not keep it. Unlike the market-wide variant, there is one
    // selection here, so real prices can be shown.
    AppendOddsLine(descr, *BetPrice(), [&](const TPriceIdent& ident) {
        double price = 0;
        if (picked.Selection) {
            try {
                price = ident.GetPrice(market.get(), picked.Selection);
            } catch (const std::exception&) {
                // A price that cannot be worked out must not cost the user the whole description,
                // so the error ends here and the 0 leads to "n/a" below.
                price = 0;
            }
        }
        // Decimal odds are above 1, so 2.5 is formatted, while 1 or the 0 left by a missing
        // selection or a failed calculation shows as "n/a".
        return price > 1 ? FormatDecimal2(price) : TranslateText("n/a");
    });
    return descr;
}

// ---- TMarketChangeBPAction -------------------------------------------------------------------

TMarketChangeBPAction::TMarketChangeBPAction()
    : TBetKindsSetting({bkUnmatched})
{
}

QString TMarketChangeBPAction::GetActionName() const
{
    return TranslateText("Change Bet Persistence");
}

QString TMarketChangeBPAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketChangeBPActionFrameClass);
}

void TMarketChangeBPAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    // These checks run inside MarketToChange, after those on kinds and types. The second rejects a
    // change such as None,Keep -> Keep, where bets already at the new persistence would be picked
    // for an update that changes nothing.
    const std::shared_ptr<TAutoMarket> market = MarketToChange(*this, *this, [this] {
        if (FBetPersistences.IsEmpty())
            RaiseNamed(SActionBetPersistencesNotDefined);
        if (FBetPersistences.Contains(FNewBetPersistence))
            RaiseNamed(SActionNewPersistenceAmongOld);
    });
    if (!market)
        return;
    TBetFilter filter = SidesFilter(*this);
    // Only bets whose current persistence is among the old ones are picked.
    filter.Persistences = FBetPersistences;
    TBetChange change;
    // Must be set: the default is to cancel, and the bets would be removed instead of updated.
    change.Cancel = false;
    change.NewPersistence = FNewBetPersistence;
    ChangeBets(*Rule(), *market, BetKinds(), filter, change, wait);
}

QString TMarketChangeBPAction::GetActionDescr() const
{
    // The old persistences are listed in enum order, whatever order they were set in: bpSP and
    // bpNone changed to bpIP read "None,Take SP -> Keep".
    QStringList old;
    for (int i = 0; i <= static_cast<int>(bpSP); ++i)
        if (FBetPersistences.Contains(static_cast<TBetPersistence>(i)))
            old.append(QString::fromLatin1(PersistenceWords[i]));
    // The enum value is used directly as the index, so PersistenceWords must keep the order
    // bpNone, bpIP, bpSP and have an entry for each value.
    QString descr = QStringLiteral("%1 -> %2")
                        .arg(old.join(QLatin1Char(',')), QString::fromLatin1(PersistenceWords[FNewBetPersistence]))
        + GetMarketIdentDescr();
    AppendKindsAndTypes(descr, *this);
    return descr;
}
