/*
 * Evaluates rule conditions that compare a number of bets, trades or requests with a set limit,
 * and conditions that test whether bets are in process. The bet counts meet in CountMarketBets: a
 * Check takes the target market, validates the options, copies the selection if it needs one, and
 * hands the total to MatchCmpKindInt. A price filter travels along as a callback, null when any
 * odds will do. Bets and pairs are copied out of their holders under a read lock and prices are
 * checked after it, because resolving a price may read the market again. The display texts follow
 * the same options but swallow errors in resolving a selection or its prices.
 */
#include <automation/conditions/bet_count_conditions.h>

#include <automation/auto_market.h>

#include <exchange/data_request_manager.h>

#include <market/market_helpers.h>
#include <market/read_only_market.h>

#include <model/bets.h>
#include <model/betting_math.h>
#include <model/number_format.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>
#include <model/translation.h>

#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Handicaps are doubles, so equality is tested with a tolerance: 0.5 and 0.5004 are the same line,
// 0.5 and 0.75 are not.
constexpr double HandicapTolerance = 0.001;

bool SameHandicap(double a, double b)
{
    return std::abs(a - b) <= HandicapTolerance;
}

// One bet as a count needs it, copied out of its holder.
struct TCountedBet {
    // A selection is identified by its id together with the handicap; the id alone does not tell
    // two handicap lines apart.
    qint32 SelectionId = 0;
    double Handicap = 0;
    // The odds of a bet, or the trigger price of a stop-loss order.
    double Price = 0;
    // Stays empty for pending bets and orders, which are counted without looking at a reference.
    QString BetRef;
    TBetCategory Category = bcE;
};

// The bets of a holder on the chosen sides (and selection), under its read
// lock only.
template <typename THolder, typename TRead>
void CollectBets(THolder& holder, TRead read)
{
    // The read callback runs while `items` is alive, so it should only copy values out and not
    // reach for other holders. A holder that yields null is treated as empty and the callback is
    // not run.
    auto items = holder.ReadLocked();
    if (items.get())
        read(*items);
}

// A price filter resolved once per selection: the single price, or the
// range, as TPriceIdentOptional3::CheckPrice compares them (within 0.001).
class TResolvedPriceFilter {
public:
    // Both arguments are kept by reference, so the filter must not outlive the price identifier or
    // the market. Callers use it only for a single price or a range; every kind other than
    // pk3SingleOdds is read as a range here.
    TResolvedPriceFilter(const TPriceIdentOptional3& ident, TReadOnlyMarket& market)
        : FIdent(ident)
        , FMarket(market)
    {
        // Fixed prices are the same for every selection: no copy of the
        // selections is needed.
        const auto fixed = [](const TPriceIdent* price) { return price->PriceKind() == pkFixedPrice; };
        // A range is free of the selection only when both of its ends are fixed; one end that
        // follows the market makes every selection resolve its own bounds.
        FSelectionFree = ident.PriceKind() == pk3SingleOdds
            ? fixed(ident.SinglePrice())
            : fixed(ident.FromPrice()) && fixed(ident.ToPrice());
    }

    // With a range of 2.0 to 3.0, a price of 3.0005 passes and 3.02 fails. Bounds that could not
    // be resolved reject every price.
    bool Passes(qint32 selectionId, double handicap, double price)
    {
        // The reference points into FResolved and holds only until the next BoundsOf call, which
        // may grow the vector.
        const TBounds& bounds = BoundsOf(selectionId, handicap);
        return bounds.Valid && price >= bounds.Low - 0.001 && price <= bounds.High + 0.001;
    }

private:
    struct TBounds {
        qint32 SelectionId = 0;
        double Handicap = 0;
        // False until the prices are resolved, and left false when one of them is not above 1.
        bool Valid = false;
        double Low = 0;
        double High = 0;
    };

    // Looks for bounds resolved earlier and resolves them on the first request for a selection.
    // Within one filter the bounds therefore stay fixed, even if the market's prices move while
    // bets are being counted.
    const TBounds& BoundsOf(qint32 selectionId, double handicap)
    {
        // When the prices are fixed, the first stored entry answers for every selection, so the
        // vector never holds more than one.
        for (const TBounds& bounds : FResolved)
            if (FSelectionFree || (bounds.SelectionId == selectionId && SameHandicap(bounds.Handicap, handicap)))
                return bounds;
        // Stays null for fixed prices and for a selection the market does not list; GetPrice
        // receives that null as it is.
        const TContender* selection = FSelectionFree ? nullptr : FindSelection(selectionId, handicap);
        TBounds bounds{selectionId, handicap};
        if (FIdent.PriceKind() == pk3SingleOdds) {
            const double single = FIdent.SinglePrice()->GetPrice(&FMarket, selection);
            // Odds of 1 or less mean there is no usable price, for example the 0 of an unresolved
            // one. Without this test the bounds would be taken as real odds.
            bounds.Valid = single > 1;
            bounds.Low = bounds.High = single;
        } else {
            const double from = FIdent.FromPrice()->GetPrice(&FMarket, selection);
            const double to = FIdent.ToPrice()->GetPrice(&FMarket, selection);
            bounds.Valid = from > 1 && to > 1;
            // The ends may come in either order, since each can follow a different price: from 3.0
            // and to 2.0 give Low 2.0 and High 3.0.
            bounds.Low = std::min(from, to);
            bounds.High = std::max(from, to);
        }
        // Invalid bounds are stored too, so a selection without a price is not looked up again for
        // each of its bets.
        FResolved.push_back(bounds);
        return FResolved.back();
    }

    // Returns a pointer into FSelections, which stays valid as long as the filter because the list
    // is filled only once.
    const TContender* FindSelection(qint32 selectionId, double handicap)
    {
        // A flag rather than a test for an empty list, so that a market without selections is not
        // cloned again on each search.
        if (!FSelectionsCopied) {
            FSelections = CloneMarketSelections(&FMarket);
            FSelectionsCopied = true;
        }
        // Items of the list that are not a TContender are skipped by the cast.
        for (const auto& item : FSelections)
            if (const auto* selection = dynamic_cast<const TContender*>(item.get()))
                if (selection->ContenderId() == selectionId && SameHandicap(selection->Handicap(), handicap))
                    return selection;
        return nullptr;
    }

    const TPriceIdentOptional3& FIdent;
    TReadOnlyMarket& FMarket;
    bool FSelectionFree = false;
    std::vector<TBounds> FResolved;
    TContenderList FSelections;
    bool FSelectionsCopied = false;
};

// The price text of a display string: the single price or the range,
// resolved now for the selection (null: none).
QString ResolvedPriceText(const TPriceIdentOptional3& ident, TReadOnlyMarket* market, const TContender* selection)
{
    // Zero stands for no price; it remains when the market or the selection is missing.
    double first = 0;
    double second = 0;
    try {
        if (market && selection) {
            if (ident.PriceKind() == pk3SingleOdds) {
                first = ident.SinglePrice()->GetPrice(market, selection);
            } else {
                first = ident.FromPrice()->GetPrice(market, selection);
                second = ident.ToPrice()->GetPrice(market, selection);
            }
        }
    } catch (...) {
        // Both values are cleared, so a range whose second price throws does not show its first
        // price next to a missing one. The exception stops here because a display string has to be
        // produced anyway.
        first = 0;
        second = 0;
    }
    if (ident.PriceKind() == pk3SingleOdds)
        return OddsToStrOrNA(first);
    return QStringLiteral("[%1..%2]").arg(OddsToStrOrNA(first), OddsToStrOrNA(second));
}

QString SidesText(const TBetCountOptions& options)
{
    const QString text = BidTypesToStr(options.BetTypes);
    // An empty set would leave a hole in the sentence, so a placeholder is shown until a side is
    // chosen.
    return text.isEmpty() ? TranslateText("n/a") : text;
}

QString KindsText(const TBetCountOptions& options)
{
    const QString text = BetKindsToStr(options.BetKinds);
    return text.isEmpty() ? TranslateText("n/a") : text;
}

// Throws ECondException when no side or no kind is chosen; such a count would be 0 whatever the
// market holds and could satisfy a comparison by accident. Sides are checked first, so with both
// sets empty the message is about the sides.
void CheckBetCountOptions(const TBetCountOptions& options, const QString& name)
{
    if (options.BetTypes.IsEmpty())
        throw ECondException(TranslateText(SCondBetTypesNotDefined).arg(name));
    if (options.BetKinds.IsEmpty())
        throw ECondException(TranslateText(SCondBetKindsNotDefined).arg(name));
}

} // namespace

// Kind number i becomes bit 1 << i, so kinds 0 and 2 give 1 + 4 = 5. The loop ends at
// bkUnmatchedBSP: a kind added with a higher number would be dropped here and in FromStored until
// both bounds are raised.
BetCountTypes::TBetKinds ToStored(TBetKinds kinds)
{
    BetCountTypes::TBetKinds result;
    for (int i = 0; i <= static_cast<int>(bkUnmatchedBSP); ++i)
        if (kinds.Contains(static_cast<TBetKind>(i)))
            result |= static_cast<BetCountTypes::TBetKindFlag>(1 << i);
    return result;
}

// The inverse of ToStored, using the same bit positions; bits above bkUnmatchedBSP are ignored.
TBetKinds FromStored(BetCountTypes::TBetKinds kinds)
{
    TBetKinds result;
    for (int i = 0; i <= static_cast<int>(bkUnmatchedBSP); ++i)
        if (kinds.testFlag(static_cast<BetCountTypes::TBetKindFlag>(1 << i)))
            result.Include(static_cast<TBetKind>(i));
    return result;
}

// The sides are mapped by name and not by position, so the two enumerations need not number them
// alike.
BetCountTypes::TBidTypes ToStored(::TBidTypes types)
{
    BetCountTypes::TBidTypes result;
    if (types.Contains(btBack))
        result |= BetCountTypes::TBidTypeFlag::btBack;
    if (types.Contains(btLay))
        result |= BetCountTypes::TBidTypeFlag::btLay;
    return result;
}

::TBidTypes FromStored(BetCountTypes::TBidTypes types)
{
    ::TBidTypes result;
    if (types.testFlag(BetCountTypes::TBidTypeFlag::btBack))
        result.Include(btBack);
    if (types.testFlag(BetCountTypes::TBidTypeFlag::btLay))
        result.Include(btLay);
    return result;
}

// The stop-loss orders of a pair or of single bets, as counts see them.
template <typename TOrder>
TCountedBet OrderOf(const TOrder& order)
{
    // The trigger price takes the place of the odds, so a price filter on stop-loss orders tests
    // the price at which they fire.
    return {order.SelectionId(), order.Handicap(), order.TriggerAt(), QString(), bcE};
}

// A null selectionId counts the whole market and makes handicap irrelevant; a null filter accepts
// every price. The total is the sum over the chosen kinds, so a bet with an unmatched and a
// matched part counts 2 when both kinds are chosen, but 1 with CountFullyMatchedOnly.
int CountMarketBets(TReadOnlyMarket& market, const TBetCountOptions& options, const qint32* selectionId,
    double handicap, const TBetPriceFilter* filter)
{
    const TBetKinds kinds = options.BetKinds;
    const auto passes = [&](const TCountedBet& bet) {
        return !filter || (*filter)(bet.SelectionId, bet.Handicap, bet.Price);
    };
    // Called while a holder is locked, so it compares only plain values. Prices are left to
    // `passes`, which runs later.
    const auto belongs = [&](qint32 betSelection, double betHandicap, TBidType side) {
        if (!options.BetTypes.Contains(side))
            return false;
        return !selectionId || (betSelection == *selectionId && SameHandicap(betHandicap, handicap));
    };
    // Returns copies, and the holder's lock is gone by then. The price filter may clone the
    // market's selections, which should not happen while the bets are locked.
    const auto collectSingle = [&](TThreadSingleBets& holder) {
        std::vector<TCountedBet> bets;
        CollectBets(holder, [&](const TSingleBets& list) {
            for (int i = 0; i < list.Count(); ++i) {
                const TSingleBet* bet = list.Items(i);
                if (belongs(bet->ContenderId(), bet->Handicap(), bet->BidType()))
                    bets.push_back(
                        {bet->ContenderId(), bet->Handicap(), bet->Odds(), bet->BetRefId(), bet->BetCategory()});
            }
        });
        return bets;
    };

    int count = 0;
    // A filtered count reads the unmatched bets only when a kind needs them.
    const bool readUnmatched = !filter || kinds.Contains(bkUnmatched) || kinds.Contains(bkUnmatchedBSP)
        || (kinds.Contains(bkMatched) && options.CountFullyMatchedOnly);
    // The references only matter to tell partly matched bets apart.
    const bool keepUnmatchedRefs = kinds.Contains(bkMatched) && options.CountFullyMatchedOnly;
    QSet<QString> unmatchedRefs;
    if (readUnmatched)
        for (const TCountedBet& bet : collectSingle(market.UnmatchedBets())) {
            // Recorded before the price and the category are looked at: any unmatched rest makes
            // the bet partly matched, even one whose price the filter rejects.
            if (keepUnmatchedRefs)
                unmatchedRefs.insert(bet.BetRef);
            // Category bcE belongs to bkUnmatched and every other category to bkUnmatchedBSP, so
            // each unmatched bet falls under exactly one of the two kinds.
            const bool wanted
                = bet.Category == bcE ? kinds.Contains(bkUnmatched) : kinds.Contains(bkUnmatchedBSP);
            if (wanted && passes(bet))
                ++count;
        }

    // Has to follow the unmatched pass, which fills unmatchedRefs for the fully matched test
    // below.
    if (kinds.Contains(bkMatched)) {
        // The matched parts of one bet share its reference: the bet counts
        // once.
        const std::vector<TCountedBet> bets = collectSingle(market.MatchedBets());
        QSet<QString> matchedRefs;
        matchedRefs.reserve(static_cast<qsizetype>(bets.size()));
        for (const TCountedBet& bet : bets) {
            // A part with a rejected price is skipped without recording its reference, so a later
            // part may still count the bet. With a range of 2.1 to 2.3 and parts at 2.0 and 2.2
            // under one reference, the first is passed over and the second counts.
            if (matchedRefs.contains(bet.BetRef) || !passes(bet))
                continue;
            matchedRefs.insert(bet.BetRef);
            if (!options.CountFullyMatchedOnly || !unmatchedRefs.contains(bet.BetRef))
                ++count;
        }
    }

    // Pending bets, trading pairs and single stop losses are held by TAutoMarket only; for another
    // market the count ends with the matched and unmatched bets.
    auto* autoMarket = dynamic_cast<TAutoMarket*>(&market);
    if (!autoMarket)
        return count;
    // Gathered from up to three holders, locked one after another and not together; the prices are
    // checked when the last lock is released.
    std::vector<TCountedBet> pending;
    if (kinds.Contains(bkPendingOffset))
        CollectBets(autoMarket->PendingBets(), [&](const TPendingBets& list) {
            for (int i = 0; i < list.Count(); ++i) {
                const TPendingBet* bet = list.Items(i);
                if (belongs(bet->ContenderId(), bet->Handicap(), bet->BidType()))
                    pending.push_back({bet->ContenderId(), bet->Handicap(), bet->Odds(), QString(), bcE});
            }
        });
    // The stop-loss orders hang on their pairs, so they are read under the lock of the pairs'
    // holder. One pair may add several orders.
    if (kinds.Contains(bkPendingSL))
        CollectBets(autoMarket->TradingPairs(), [&](const TTradingPairs& pairs) {
            for (int i = 0; i < pairs.Count(); ++i) {
                const TPendingStopLossBets& orders = pairs.Items(i)->PendingStopLossBets();
                for (int j = 0; j < orders.Count(); ++j) {
                    const TPendingStopLossBet* order = orders.Items(j);
                    if (belongs(order->SelectionId(), order->Handicap(), order->BetType()))
                        pending.push_back(OrderOf(*order));
                }
            }
        });
    if (kinds.Contains(bkPendingSSL))
        CollectBets(autoMarket->PendingSingleStopLosses(), [&](const TPendingSingleStopLossBets& list) {
            for (int i = 0; i < list.Count(); ++i) {
                const TPendingSingleStopLossBet* order = list.Items(i);
                if (belongs(order->SelectionId(), order->Handicap(), order->BetType()))
                    pending.push_back(OrderOf(*order));
            }
        });
    // Each entry counts by itself: pending orders carry no reference by which two could be
    // recognised as one.
    for (const TCountedBet& bet : pending)
        if (passes(bet))
            ++count;
    return count;
}

// Puts an F before the first capital M that follows the first opening bracket, so "Bets (M)"
// becomes "Bets (FM)". The search relies on the kinds being the first bracketed part of the
// sentence; a translation without the bracket or the M is returned unchanged.
QString InsertFullyMatchedMark(const QString& text, const TBetCountOptions& options)
{
    if (!options.CountFullyMatchedOnly || !options.BetKinds.Contains(bkMatched))
        return text;
    const qsizetype open = text.indexOf(QLatin1Char('('));
    if (open < 0)
        return text;
    const qsizetype matched = text.indexOf(QLatin1Char('M'), open);
    if (matched < 0)
        return text;
    QString result = text;
    result.insert(matched, QLatin1Char('F'));
    return result;
}

// ---- Shared accessors ------------------------------------------------------------

BetCountTypes::TBetKinds TSelectionBetCountCondition::StoredBetKinds() const
{
    return ToStored(FOptions.BetKinds);
}

// Replaces the whole set: kinds absent from the value are removed and not merged with the earlier
// ones.
void TSelectionBetCountCondition::SetStoredBetKinds(BetCountTypes::TBetKinds value)
{
    FOptions.BetKinds = FromStored(value);
}

BetCountTypes::TBidTypes TSelectionBetCountCondition::StoredBetTypes() const
{
    return ToStored(FOptions.BetTypes);
}

void TSelectionBetCountCondition::SetStoredBetTypes(BetCountTypes::TBidTypes value)
{
    FOptions.BetTypes = FromStored(value);
}

// The flag is written only when it is set; the base class decides about the other properties.
bool TSelectionBetCountCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    if (IsPropertyNamed(property, "CountFullyMatchedOnly"))
        return FOptions.CountFullyMatchedOnly;
    return TSelectionCondition::IsPropertyStored(property);
}

BetCountTypes::TBetKinds TMarketBetCountCondition::StoredBetKinds() const
{
    return ToStored(FOptions.BetKinds);
}

void TMarketBetCountCondition::SetStoredBetKinds(BetCountTypes::TBetKinds value)
{
    FOptions.BetKinds = FromStored(value);
}

BetCountTypes::TBidTypes TMarketBetCountCondition::StoredBetTypes() const
{
    return ToStored(FOptions.BetTypes);
}

void TMarketBetCountCondition::SetStoredBetTypes(BetCountTypes::TBidTypes value)
{
    FOptions.BetTypes = FromStored(value);
}

// The market condition derives from another base than the selection condition, so the same storage
// rule is repeated with its own fallback.
bool TMarketBetCountCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    if (IsPropertyNamed(property, "CountFullyMatchedOnly"))
        return FOptions.CountFullyMatchedOnly;
    return TMarketCondition::IsPropertyStored(property);
}

// ---- TSelectionBetCountCondition ----------------------------------------------------

TSelectionBetCountCondition::TSelectionBetCountCondition() = default;

void TSelectionBetCountCondition::CheckOptions() const
{
    CheckBetCountOptions(FOptions, GetConditionName());
}

// Works on a copy of the selection, taken once so that the id and the handicap belong together.
// The copy is used without a null test, so GetSelectionCopy called with true has to return a
// selection or throw.
int TSelectionBetCountCondition::CountSelectionBets(TReadOnlyMarket& market, const TBetPriceFilter* filter)
{
    const std::unique_ptr<TContender> selection = GetSelectionCopy(&market, true);
    const qint32 selectionId = selection->ContenderId();
    return CountMarketBets(market, FOptions, &selectionId, selection->Handicap(), filter);
}

// Without a target market the condition is false whatever the comparison, and the options are not
// validated. With one, incomplete options throw instead of giving a result.
bool TSelectionBetCountCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    CheckOptions();
    const int count = CountSelectionBets(*market, nullptr);
    return MatchCmpKindInt(count, FOptions.BetCount, FOptions.CmpKind);
}

QString TSelectionBetCountCondition::GetDisplayStr() const
{
    // All arguments go into a single arg call, so a selection name that happens to contain "%1" is
    // not expanded again. The mark is added last because it searches the finished text.
    return InsertFullyMatchedMark(TranslateText("Number of %1 Bets (%2) ('%3') %4 %5")
                                      .arg(SidesText(FOptions), KindsText(FOptions), GetSelectionName(),
                                          CmpKindSymbol(FOptions.CmpKind), QString::number(FOptions.BetCount)),
        FOptions);
}

QString TSelectionBetCountCondition::GetConditionName() const
{
    return TranslateText("Selection Bet Count");
}

QString TSelectionBetCountCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionBetCountConditionFrameClass);
}

// The base resets its part first; assigning a fresh TBetCountOptions then clears every option,
// including any added to the struct later.
void TSelectionBetCountCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FOptions = TBetCountOptions();
}

// ---- TMarketBetCountCondition --------------------------------------------------------

TMarketBetCountCondition::TMarketBetCountCondition() = default;

void TMarketBetCountCondition::CheckOptions() const
{
    CheckBetCountOptions(FOptions, GetConditionName());
}

bool TMarketBetCountCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    CheckOptions();
    // The null selection makes the count cover every selection, and the handicap of 0 is not
    // looked at.
    const int count = CountMarketBets(*market, FOptions, nullptr, 0, nullptr);
    return MatchCmpKindInt(count, FOptions.BetCount, FOptions.CmpKind);
}

QString TMarketBetCountCondition::GetDisplayStr() const
{
    return InsertFullyMatchedMark(TranslateText("Number of %1 Bets (%2) %3 %4")
                                      .arg(SidesText(FOptions), KindsText(FOptions), CmpKindSymbol(FOptions.CmpKind),
                                          QString::number(FOptions.BetCount)),
        FOptions);
}

QString TMarketBetCountCondition::GetConditionName() const
{
    return TranslateText("Market Bet Count");
}

QString TMarketBetCountCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketBetCountConditionFrameClass);
}

void TMarketBetCountCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FOptions = TBetCountOptions();
}

// ---- With a price filter ----------------------------------------------------------------

namespace {

// Accepts any odds, yet sets both ends of the range to the limits of the ladder, so changing only
// the kind to a range starts from one that spans the whole ladder.
void SetDefaultBetPrice(TPriceIdentOptional3& price)
{
    price.SetPriceKind(pk3AnyOdds);
    price.FromPrice()->SetPriceKind(pkFixedPrice);
    price.FromPrice()->SetFixedPrice(MinLadderPrice);
    price.ToPrice()->SetPriceKind(pkFixedPrice);
    price.ToPrice()->SetFixedPrice(MaxLadderPrice);
}

// Copies the value into the existing object, so the caller keeps its own and the target's address
// does not change. Null leaves the price as it was, and assigning an object to itself is skipped.
void CopyPrice(TPriceIdentOptional3& target, const TPriceIdentOptional3* value)
{
    if (value && value != &target)
        target.Assign(*value);
}

} // namespace

TBetCountSelectionCondition::TBetCountSelectionCondition()
    : FBetPrice(std::make_unique<TPriceIdentOptional3>())
{
}

TBetCountSelectionCondition::~TBetCountSelectionCondition() = default;

void TBetCountSelectionCondition::SetBetPrice(TPriceIdentOptional3* value)
{
    CopyPrice(*FBetPrice, value);
}

// Repeats the steps of the base class and does not call CountSelectionBets, because the filter
// needs the selection copy itself to resolve prices that follow the market.
bool TBetCountSelectionCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    CheckOptions();
    const std::unique_ptr<TContender> selection = GetSelectionCopy(market.get(), true);
    TReadOnlyMarket* raw = market.get();
    // The id and the handicap are ignored: CountMarketBets has already limited the bets to this
    // selection. The captured pointers are valid because the market and the copy live until Check
    // returns.
    const TBetPriceFilter filter = [&](qint32, double, double price) {
        return FBetPrice->CheckPrice(raw, selection.get(), price);
    };
    const qint32 selectionId = selection->ContenderId();
    const int count = CountMarketBets(*market, FOptions, &selectionId, selection->Handicap(),
        FBetPrice->PriceKind() == pk3AnyOdds ? nullptr : &filter);
    SetDebugText([&] { return QString::number(count); });
    return MatchCmpKindInt(count, FOptions.BetCount, FOptions.CmpKind);
}

// With any odds there is no price to show, so the base text is used and no market is looked up.
// Otherwise the price is resolved at the time of the call and can differ between two calls.
QString TBetCountSelectionCondition::GetDisplayStr() const
{
    if (FBetPrice->PriceKind() == pk3AnyOdds)
        return TSelectionBetCountCondition::GetDisplayStr();
    QString price;
    {
        const std::shared_ptr<TReadOnlyMarket> market = DisplayTargetMarket();
        std::unique_ptr<TContender> selection;
        try {
            if (market)
                selection = GetSelectionCopy(market.get(), false);
        } catch (...) {
            // A selection that cannot be determined leaves the pointer null, and ResolvedPriceText
            // then shows no price instead of failing.
            selection.reset();
        }
        price = ResolvedPriceText(*FBetPrice, market.get(), selection.get());
    }
    return InsertFullyMatchedMark(TranslateText("Number of %1 Bets (%2) @ %3 ('%4') %5 %6")
                                      .arg(SidesText(FOptions), KindsText(FOptions), price, GetSelectionName(),
                                          CmpKindSymbol(FOptions.CmpKind), QString::number(FOptions.BetCount)),
        FOptions);
}

QString TBetCountSelectionCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionBetCountAdvConditionFrameClass);
}

void TBetCountSelectionCondition::SetDefaults()
{
    TSelectionBetCountCondition::SetDefaults();
    SetDefaultBetPrice(*FBetPrice);
}

// A price that accepts any odds is not written, so range ends set under that kind are not kept
// either.
bool TBetCountSelectionCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    if (IsPropertyNamed(property, "BetPrice"))
        return FBetPrice->PriceKind() != pk3AnyOdds;
    return TSelectionBetCountCondition::IsPropertyStored(property);
}

TBetCountMarketCondition::TBetCountMarketCondition()
    : FBetPrice(std::make_unique<TPriceIdentOptional3>())
{
}

TBetCountMarketCondition::~TBetCountMarketCondition() = default;

void TBetCountMarketCondition::SetBetPrice(TPriceIdentOptional3* value)
{
    CopyPrice(*FBetPrice, value);
}

// The bets may belong to different selections, so a price that follows the market has to be
// resolved for each one. The resolving filter is created anew in every call: its cached bounds
// serve one count and never carry over to the next.
bool TBetCountMarketCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    CheckOptions();
    // Each bet's own selection resolves the prices, once per selection.
    TResolvedPriceFilter resolved(*FBetPrice, *market);
    const TBetPriceFilter filter = [&](qint32 selectionId, double handicap, double price) {
        return resolved.Passes(selectionId, handicap, price);
    };
    const int count
        = CountMarketBets(*market, FOptions, nullptr, 0, FBetPrice->PriceKind() == pk3AnyOdds ? nullptr : &filter);
    SetDebugText([&] { return QString::number(count); });
    return MatchCmpKindInt(count, FOptions.BetCount, FOptions.CmpKind);
}

QString TBetCountMarketCondition::GetDisplayStr() const
{
    if (FBetPrice->PriceKind() == pk3AnyOdds)
        return TMarketBetCountCondition::GetDisplayStr();
    // No single selection is at hand to resolve the prices with, so the identifiers are described
    // in words instead of odds.
    const QString price = FBetPrice->PriceKind() == pk3SingleOdds
        ? GetPriceIdentStr(*FBetPrice->SinglePrice())
        : QStringLiteral("[%1..%2]").arg(GetPriceIdentStr(*FBetPrice->FromPrice()), GetPriceIdentStr(*FBetPrice->ToPrice()));
    return InsertFullyMatchedMark(TranslateText("Number of %1 Bets (%2) at %3 %4 %5")
                                      .arg(SidesText(FOptions), KindsText(FOptions), price,
                                          CmpKindSymbol(FOptions.CmpKind), QString::number(FOptions.BetCount)),
        FOptions);
}

QString TBetCountMarketCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketBetCountAdvConditionFrameClass);
}

void TBetCountMarketCondition::SetDefaults()
{
    TMarketBetCountCondition::SetDefaults();
    SetDefaultBetPrice(*FBetPrice);
}

bool TBetCountMarketCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    if (IsPropertyNamed(property, "BetPrice"))
        return FBetPrice->PriceKind() != pk3AnyOdds;
    return TMarketBetCountCondition::IsPropertyStored(property);
}

// ---- TSelectionTradeCountCondition ------------------------------------------------------

TSelectionTradeCountCondition::TSelectionTradeCountCondition()
    : FInitialBetPrice(std::make_unique<TPriceIdentOptional>())
    , FInitialBetPriceNew(std::make_unique<TPriceIdentOptional3>())
{
}

TSelectionTradeCountCondition::~TSelectionTradeCountCondition() = default;

// This price is only a source for Loaded, which carries it over into FInitialBetPriceNew; Check
// and GetDisplayStr read the latter alone.
void TSelectionTradeCountCondition::SetInitialBetPrice(TPriceIdentOptional* value)
{
    if (value && value != FInitialBetPrice.get())
        FInitialBetPrice->Assign(*value);
}

void TSelectionTradeCountCondition::SetInitialBetPriceNew(TPriceIdentOptional3* value)
{
    CopyPrice(*FInitialBetPriceNew, value);
}

// Counts trading pairs, not bets: a pair counts once if at least one of its opening bets has an
// accepted price. Pairs with opening prices {2.0, 3.0} and {5.0} and a range of 2.0 to 4.0 give a
// count of 1.
bool TSelectionTradeCountCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    const std::unique_ptr<TContender> selection = GetSelectionCopy(market.get(), true);
    // The opening prices of each pair of the selection, taken under the
    // pairs' lock; a price identifier may read other holders, so they are
    // checked after it.
    std::vector<std::vector<double>> openingPrices;
    if (auto* autoMarket = dynamic_cast<TAutoMarket*>(market.get()))
        CollectBets(autoMarket->TradingPairs(), [&](const TTradingPairs& pairs) {
            for (int i = 0; i < pairs.Count(); ++i) {
                const TTradingPair* pair = pairs.Items(i);
                qint32 selectionId = 0;
                double handicap = 0;
                // A pair that cannot name its selection is left out, as is one on another handicap
                // line of the same id.
                if (!pair->GetSelectionInfo(selectionId, handicap) || selectionId != selection->ContenderId()
                    || !SameHandicap(handicap, selection->Handicap()))
                    continue;
                const TTradeKind kind = pair->TradeKind();
                const bool backLay = FTradeType == ttBackLay;
                // A pair of kind tkBoth counts for either trade type; the others must match the
                // chosen one.
                if (kind != tkBoth && kind != (backLay ? tkBackLay : tkLayBack))
                    continue;
                std::vector<double> prices;
                // The opening side is the first half of the trade's name: the back bets for
                // back-lay, the lay bets for lay-back.
                const TExistingBets& opening = backLay ? pair->BackBets() : pair->LayBets();
                for (int j = 0; j < opening.Count(); ++j) {
                    const TSingleBets& singles = opening.Items(j)->SingleBets();
                    // The first single bet gives the price for the whole opening bet; one without
                    // single bets adds no price.
                    if (singles.Count() > 0)
                        prices.push_back(singles.Items(0)->Odds());
                }
                // A pair without opening prices is kept as an empty list and adds nothing to the
                // count, as there is no price to check.
                openingPrices.push_back(std::move(prices));
            }
        });
    int count = 0;
    for (const std::vector<double>& prices : openingPrices)
        for (const double price : prices)
            if (FInitialBetPriceNew->CheckPrice(market.get(), selection.get(), price)) {
                ++count;
                // Stops at the first accepted price; going on would count the same pair once for
                // each of its opening bets.
                break;
            }
    SetDebugText([&] { return QString::number(count); });
    return MatchCmpKindInt(count, FTradeCount, FCmpKind);
}

QString TSelectionTradeCountCondition::GetDisplayStr() const
{
    // Position 0 of the names is back-lay and 1 is lay-back, so the order of TradeTypeNames must
    // not change.
    const QString type = TradeTypeNames()[FTradeType == ttLayBack ? 1 : 0];
    const QString symbol = CmpKindSymbol(FCmpKind);
    if (FInitialBetPriceNew->PriceKind() == pk3AnyOdds)
        return GetMarketPrefix()
            + TranslateText("Number of %1 Trades ('%2') %3 %4").arg(type, GetSelectionName(), symbol, QString::number(FTradeCount));
    const std::shared_ptr<TReadOnlyMarket> market = DisplayTargetMarket();
    std::unique_ptr<TContender> selection;
    try {
        if (market)
            selection = GetSelectionCopy(market.get(), false);
    } catch (...) {
        selection.reset();
    }
    const QString price = ResolvedPriceText(*FInitialBetPriceNew, market.get(), selection.get());
    return GetMarketPrefix()
        + TranslateText("Number of %1 Trades @ %2 ('%3') %4 %5")
              .arg(type, price, GetSelectionName(), symbol, QString::number(FTradeCount));
}

QString TSelectionTradeCountCondition::GetConditionName() const
{
    return TranslateText("Selection Trade Count");
}

QString TSelectionTradeCountCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionTradeCountConditionFrameClass);
}

bool TSelectionTradeCountCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    if (IsPropertyNamed(property, "InitialBetPriceNew"))
        return FInitialBetPriceNew->PriceKind() != pk3AnyOdds;
    return TSelectionCondition::IsPropertyStored(property);
}

// Converts the price kept in the older property after the base class has finished loading. An old
// back price with an offset of -3 becomes a single back price with an offset of minus 3 ticks.
void TSelectionTradeCountCondition::Loaded()
{
    TSelectionCondition::Loaded();
    const TPriceKindOptional oldKind = FInitialBetPrice->PriceKind();
    // There is nothing to convert when the old price accepts anything, and a new price that is
    // already set wins over the old one.
    if (oldKind == poAny || FInitialBetPriceNew->PriceKind() != pk3AnyOdds)
        return;
    TPriceIdent* single = FInitialBetPriceNew->SinglePrice();
    FInitialBetPriceNew->SetPriceKind(pk3SingleOdds);
    if (oldKind == poFixedPrice) {
        single->SetPriceKind(pkFixedPrice);
        single->SetFixedPrice(FInitialBetPrice->FixedPrice());
        // A fixed price has no offset to carry over.
        return;
    }
    // poAny and poFixedPrice are dealt with above, so whatever is not the back price is taken as
    // the lay price.
    single->SetPriceKind(oldKind == poBackPrice ? pkBackPrice : pkLayPrice);
    const int offset = FInitialBetPrice->Offset();
    single->Offset()->SetKind(okTicks);
    // The new offset keeps its sign apart from its size, so the value must be passed without one;
    // an offset of 0 becomes plus 0.
    single->Offset()->SetSign(offset < 0 ? osMinus : osPlus);
    single->Offset()->SetValue(std::abs(static_cast<double>(offset)));
}

// ---- TBetCountPerHourCondition ------------------------------------------------------------

TBetCountPerHourCondition::TBetCountPerHourCondition() = default;

// Needs a rule but no target market: the number comes from the global request manager and is not
// limited to one market.
bool TBetCountPerHourCondition::Check()
{
    if (!Rule())
        return false;
    const std::shared_ptr<TDataRequestManager> manager = GlobalDataRequestManager();
    // Each period other than pMin and pDay falls back to the hourly count.
    const int count = FPeriod == pMin ? manager->CurrMinuteTransReqCount()
        : FPeriod == pDay             ? manager->CurrDayTransReqCount()
                                      : manager->CurrHourTransReqCount();
    if (IsDebugging())
        SetDebugStr(QString::number(count));
    return MatchCmpKindInt(count, FBetCount, FCmpKind);
}

QString TBetCountPerHourCondition::GetDisplayStr() const
{
    const auto& periods = PeriodNames();
    // An out-of-range period gives an empty word instead of reading past the end of the names.
    const QString period = static_cast<std::size_t>(FPeriod) < periods.size() ? periods[FPeriod] : QString();
    return TranslateText("Bets Per %1 %2 %3").arg(period, CmpKindSymbol(FCmpKind), QString::number(FBetCount));
}

QString TBetCountPerHourCondition::GetConditionName() const
{
    return TranslateText("Bets Per Period");
}

QString TBetCountPerHourCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(BetCountPerHourConditionFrameClass);
}

// By default the condition holds while fewer than 1000 requests are counted in the current hour:
// 999 passes, 1000 does not.
void TBetCountPerHourCondition::SetDefaults()
{
    TRuleCondition::SetDefaults();
    FBetCount = 1000;
    FCmpKind = ckLessThan;
    FPeriod = pHour;
}

// ---- Bets in process --------------------------------------------------------------------

TSelectionBetsInProcessCondition::TSelectionBetsInProcessCondition() = default;

// True when the state found equals the state wanted, so one condition serves both questions. A
// missing market gives false for either setting, even when the wanted state is no bets in process.
bool TSelectionBetsInProcessCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    const std::unique_ptr<TContender> selection = GetSelectionCopy(market.get(), true);
    const auto* autoMarket = dynamic_cast<const TAutoMarket*>(market.get());
    // A market that is not a TAutoMarket counts as having no bets in process, which satisfies the
    // condition when FBetsInProcess is false.
    const bool busy
        = autoMarket && autoMarket->AnySelectionBetsInProcess(selection->ContenderId(), selection->Handicap());
    SetDebugText([&] { return QString(QLatin1String(busy ? "BETS IN PROCESS" : "NO BETS IN PROCESS")); });
    return busy == FBetsInProcess;
}

QString TSelectionBetsInProcessCondition::GetDisplayStr() const
{
    // Two complete sentences are translated, rather than one with the negation inserted, so each
    // language can order its words freely.
    return GetMarketPrefix()
        + TranslateText(FBetsInProcess ? "('%1') bets in process" : "('%1') NO bets in process").arg(GetSelectionName());
}

QString TSelectionBetsInProcessCondition::GetConditionName() const
{
    return TranslateText("Selection Bets In Process");
}

QString TSelectionBetsInProcessCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionBetsInProcessConditionFrameClass);
}

// The default waits for quiet: the condition holds while the selection has no bets in process.
void TSelectionBetsInProcessCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FBetsInProcess = false;
}

TMarketBetsInProcessCondition::TMarketBetsInProcessCondition() = default;

// Asks about the whole market, so no selection is resolved and a missing one cannot make the check
// fail. The result is compared with the wanted state as in the selection condition.
bool TMarketBetsInProcessCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    const auto* autoMarket = dynamic_cast<const TAutoMarket*>(market.get());
    const bool busy = autoMarket && autoMarket->AnyMarketBetsInProcess();
    SetDebugText([&] { return QString(QLatin1String(busy ? "BETS IN PROCESS" : "NO BETS IN PROCESS")); });
    return busy == FBetsInProcess;
}

QString TMarketBetsInProcessCondition::GetDisplayStr() const
{
    return GetMarketPrefix() + TranslateText(FBetsInProcess ? "Bets in process" : "No bets in process");
}

QString TMarketBetsInProcessCondition::GetConditionName() const
{
    return TranslateText("Market Bets In Process");
}

QString TMarketBetsInProcessCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketBetsInProcessConditionFrameClass);
}

void TMarketBetsInProcessCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FBetsInProcess = false;
}
