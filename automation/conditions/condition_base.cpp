/*
 * Gives automation conditions their common ground: tolerant comparisons, display names for enum
 * values, price reading, and the way from a condition to its market and selection.
 * TMarketCondition uses the market of its rule or polls for another market of the same event, and
 * TSelectionCondition adds a selection ident on top of that. Both the selection copy and the
 * displayed name are resolved through ReadIdentSelections, which works either under the selections
 * lock or on a cloned list. Evaluation reports trouble as condition errors, whereas the display
 * path swallows them and falls back to a cached or placeholder name. The replaceable market lookup
 * is shared between threads under LookupLock.
 */
#include <automation/conditions/condition_base.h>

#include <automation/auto_market.h>
#include <automation/auto_rule.h>

#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <market/soccer_scores.h>

#include <model/account_currency.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/market_info.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <algorithm>
#include <cmath>

namespace {

template <std::size_t N>
std::array<QString, N> Plain(const std::array<const char*, N>& texts)
{
    std::array<QString, N> result;
    for (std::size_t i = 0; i < N; ++i)
        result[i] = QString::fromLatin1(texts[i]);
    return result;
}

// The name tables below keep the result in a static, so a text is translated once, at the first
// call, and stays as it was then.
template <std::size_t N>
std::array<QString, N> Translated(const std::array<const char*, N>& texts)
{
    std::array<QString, N> result;
    for (std::size_t i = 0; i < N; ++i)
        result[i] = TranslateText(QString::fromLatin1(texts[i]));
    return result;
}

// The index is unsigned, so a negative enum value turns into a huge one and yields an empty text
// like any other value past the end: index 5 of five labels gives an empty string.
template <std::size_t N>
QString LabelAt(const std::array<QString, N>& labels, unsigned index)
{
    return index < N ? labels[index] : QString();
}

// The relation of two values: -1, 0 or 1, or none when either is NaN.
template <typename TEqual>
bool Match(TCmpKind kind, double value, double reference, TEqual equal)
{
    // Without this test a NaN that the equality check rejects would end up with relation 1 and
    // pass as greater.
    if (std::isnan(value) || std::isnan(reference))
        return false;
    // Equality is asked before order, so values within the tolerance are neither less nor greater.
    // With MatchCmpKindExact, 2 against 2 + 1e-13 fails ckLessThan but passes ckLessThanOrEqual.
    const int relation = equal(value, reference) ? 0 : (value < reference ? -1 : 1);
    switch (kind) {
    case ckLessThan: return relation < 0;
    case ckLessThanOrEqual: return relation <= 0;
    case ckEqual: return relation == 0;
    case ckGreaterThanOrEqual: return relation >= 0;
    case ckGreaterThan: return relation > 0;
    }
    return false;
}

std::mutex LookupLock;
// Being local to the function, the object is built at first use, whatever the order of static
// initialisation. Callers must hold LookupLock while they use the reference.
TOtherMarketLookup& LookupOverride()
{
    static TOtherMarketLookup lookup;
    return lookup;
}

std::shared_ptr<TReadOnlyMarket> AskOtherMarket(qint32 eventTypeId, qint32 eventId,
    const QString& marketType, bool allowRequest, TMyMarketState& state, TDateTime startTime)
{
    // The function is copied under the lock and called after it, since a lookup may be slow, and
    // one that called SetOtherMarketLookup would otherwise block on the mutex its own thread
    // holds.
    TOtherMarketLookup lookup;
    {
        std::lock_guard guard(LookupLock);
        lookup = LookupOverride();
    }
    // An empty override means the regular lookup below.
    if (lookup)
        return lookup(eventTypeId, eventId, marketType, allowRequest, state, startTime);
    return GetMarketOf(eventTypeId, eventId, marketType, allowRequest, state, startTime);
}

// The pause between two polls of GetTargetMarket; it is slept only when the caller gave a timeout.
constexpr int LookupPauseMs = 50;

// Raises the condition error of the message.
[[noreturn]] void Raise(const QString& message)
{
    throw ECondException(message);
}

} // namespace

// ---- Comparisons ----------------------------------------------------------------

bool MatchCmpKindFloat(TCmpKind kind, double value, double reference)
{
    // CompareDouble decides what counts as equal; such values pass the or-equal kinds and fail the
    // strict ones.
    return Match(kind, value, reference, [](double a, double b) { return CompareDouble(a, b) == 0; });
}

// The kind comes last here but first in the two floating-point versions. A kind outside the enum
// matches nothing.
bool MatchCmpKindInt(qint32 value, qint32 reference, TCmpKind kind)
{
    switch (kind) {
    case ckLessThan: return value < reference;
    case ckLessThanOrEqual: return value <= reference;
    case ckEqual: return value == reference;
    case ckGreaterThanOrEqual: return value >= reference;
    case ckGreaterThan: return value > reference;
    }
    return false;
}

bool MatchCmpKindExact(TCmpKind kind, double value, double reference)
{
    return Match(kind, value, reference, [](double a, double b) {
        // The tolerance is 1e-12 of the smaller magnitude but at least 1e-12: comparing 1000 with
        // 5000 allows 1e-9, and comparing 0.5 with 0 allows 1e-12. The lower bound keeps the
        // tolerance from shrinking to nothing near zero.
        const double tolerance = std::max(1e-12 * std::min(std::abs(a), std::abs(b)), 1e-12);
        return std::abs(a - b) <= tolerance;
    });
}

// ---- Name tables ----------------------------------------------------------------

const std::array<QString, 5>& CmpKindSymbols()
{
    // CmpKindSymbol uses the kind itself as the index, so the order has to follow TCmpKind.
    static const auto names = Plain<5>({"<", "<=", "=", "=>", ">"});
    return names;
}

QString CmpKindSymbol(TCmpKind kind)
{
    return LabelAt(CmpKindSymbols(), kind);
}

const std::array<QString, 3>& MarketStateNames()
{
    static const auto names = Plain<3>({"ACTIVE", "SUSPENDED", "CLOSED"});
    return names;
}

const std::array<QString, 21>& RaceStatusNames()
{
    static const auto names = Plain<21>({"DORMANT", "DELAYED", "PARADING", "GOINGDOWN",
        "GOINGBEHIND", "APPROACHING", "GOINGINTRAPS", "HARERUNNING", "ATTHEPOST", "OFF", "FINISHED",
        "FINALRESULT", "FALSESTART", "PHOTOGRAPH", "RESULT", "WEIGHEDIN", "RACEVOID", "NORACE",
        "MEETINGABANDONED", "RERUN", "ABANDONED"});
    return names;
}

const std::array<QString, 2>& TradeTypeNames()
{
    static const auto names = Plain<2>({"Back-Lay", "Lay-Back"});
    return names;
}

const std::array<QString, 2>& OffsetSignSymbols()
{
    static const auto names = Plain<2>({"+", "-"});
    return names;
}

const std::array<QString, 3>& PeriodNames()
{
    // This is the order of TPeriod, pMin, pHour, pDay, so a period's value can serve as the index.
    static const auto names = Plain<3>({"Minute", "Hour", "Day"});
    return names;
}

const std::array<QString, 2>& PlaceOutcomeNames()
{
    static const auto names = Plain<2>({"Wins", "Loses"});
    return names;
}

const std::array<QString, 3>& EachWayOutcomeNames()
{
    static const auto names = Plain<3>({"Wins", "Is Placed", "Loses"});
    return names;
}

const std::array<QString, 5>& TennisPointCmpNames()
{
    static const auto names = Plain<5>({"0", "15", "30", "40", "AV"});
    return names;
}

const std::array<QString, 6>& TennisPointNames()
{
    // The leading "*" shifts every score by one against TennisPointCmpNames: "15" is at index 2
    // here and at 1 there, so an index into one table does not fit the other.
    static const auto names = Plain<6>({"*", "0", "15", "30", "40", "Av"});
    return names;
}

const std::array<QString, 4>& TennisSetNames()
{
    static const auto names = Plain<4>({"*", "0", "1", "2"});
    return names;
}

const std::array<QString, 22>& TennisGameNames()
{
    static const auto names = [] {
        std::array<QString, 22> result;
        // "*" takes index 0 and the number n sits at n + 1, so "0" is at 1 and "20" at 21, which
        // fills the 22 places.
        result[0] = QStringLiteral("*");
        for (int i = 0; i <= 20; ++i)
            result[static_cast<std::size_t>(i) + 1] = QString::number(i);
        return result;
    }();
    return names;
}

const std::array<QString, 2>& MarketPLKindNames()
{
    static const auto names = Plain<2>({"Min", "Max"});
    return names;
}

const std::array<QString, 13>& PriceKind2Names()
{
    // PriceKind2Text indexes this table by TPriceKind2, so a new kind needs its label at the
    // matching place.
    static const auto names = Translated<13>({"Back Price", "Lay Price", "LTP", "Min Traded Odds",
        "Max Traded Odds", "Most Traded Odds", "Near SP", "Far SP", "Actual SP",
        "Unmatched Back Bet's Odds", "Unmatched Lay Bet's Odds", "Matched Back Bet's Odds",
        "Matched Lay Bet's Odds"});
    return names;
}

const std::array<QString, 6>& PriceKind3Names()
{
    // The order follows TPriceKind3 and not TPriceKind2: "Near SP" is at index 3 here and at 6 in
    // PriceKind2Names.
    static const auto names
        = Translated<6>({"Back Price", "Lay Price", "LTP", "Near SP", "Far SP", "Actual SP"});
    return names;
}

const std::array<QString, 3>& TradingPositionNames()
{
    static const auto names = Translated<3>({"Backed", "Equalized", "Layed"});
    return names;
}

const std::array<QString, 3>& MatchPeriodNames()
{
    static const auto names = Translated<3>({"1st half", "half time", "2nd half"});
    return names;
}

QString PriceKind2Text(TPriceKind2 kind, TBetClarifier clarifier)
{
    const QString name = LabelAt(PriceKind2Names(), static_cast<unsigned>(kind));
    // The clarifier says which of the user's bets is meant, so it is shown only for the kinds that
    // read those bets.
    if (!IsUserBetPriceKind(kind))
        return name;
    return QStringLiteral("%1 (%2)").arg(name, GetBetClarifierName(clarifier));
}

// ---- Texts ------------------------------------------------------------------------

QString BetKindsToStr(TEnumSet<TBetKind> kinds)
{
    QString text;
    const auto& abbrs = BetKindAbbrs();
    // The position in the abbreviation table is taken as the TBetKind value, so the text follows
    // the table's order and not the order in which kinds were added. Unmatched and matched
    // together give "U+M", and an empty set gives an empty text.
    for (std::size_t i = 0; i < abbrs.size(); ++i) {
        if (!kinds.Contains(static_cast<TBetKind>(i)))
            continue;
        if (!text.isEmpty())
            text += QLatin1Char('+');
        text += abbrs[i];
    }
    return text;
}

QString BidTypesToStr(TBidTypes types)
{
    QString text;
    // The fixed order puts back before lay however the set was filled; an empty set gives an empty
    // text.
    for (const TBidType side : {btBack, btLay}) {
        if (!types.Contains(side))
            continue;
        if (!text.isEmpty())
            text += QStringLiteral(" & ");
        text += BetSideNames()[side];
    }
    return text;
}

QString OddsToStrOrNA(double price)
{
    // Odds are above 1 by nature, so 1 or less, including the 0 that the price readers return for
    // a missing value, shows as not available.
    return price > 1 ? FormatDecimal2(price) : TranslateText(QStringLiteral("n/a"));
}

QString FormatMoneyText(double amount)
{
    // As a pattern with the symbol inside it: the minus goes in front.
    const QString number = FormatFixed2(amount);
    // From "-12.50", mid(1) drops the sign, and the result is the minus, the currency symbol and
    // then 12.50.
    if (number.startsWith(QLatin1Char('-')))
        return QLatin1Char('-') + GetAccountCurrencySymbol() + number.mid(1);
    return GetAccountCurrencySymbol() + number;
}

// ---- Properties -------------------------------------------------------------------

bool IsPropertyNamed(const TPropertyInfo& property, const char* name)
{
    return property.Name == QLatin1String(name);
}

// ---- Prices -----------------------------------------------------------------------

bool IsUserBetPriceKind(TPriceKind2 kind)
{
    // This relies on the four user-bet kinds standing next to each other in the enum, from
    // pkUBBOdds to pkMLBOdds. A kind inserted between them would count as one of them.
    return kind >= TPriceKind2::pkUBBOdds && kind <= TPriceKind2::pkMLBOdds;
}

double GetSelectionPrice(TReadOnlyMarket* market, const TContender* selection, TPriceKind2 kind,
    TBetClarifier clarifier)
{
    // A missing selection has no price and gives 0, as does a kind the switch does not know.
    if (!selection)
        return 0;
    switch (kind) {
    case TPriceKind2::pkBack: return selection->BackOdd3();
    case TPriceKind2::pkLay: return selection->LayOdd1();
    case TPriceKind2::pkLTP: return selection->LastPriceMatched();
    case TPriceKind2::pkMinTradedOdds: return selection->MinTradedOdds();
    case TPriceKind2::pkMaxTradedOdds: return selection->MaxTradedOdds();
    case TPriceKind2::pkMostTradedOdds: return selection->MostTradedOdds();
    case TPriceKind2::pkNearSP: return selection->NearSP();
    case TPriceKind2::pkFarSP: return selection->FarSP();
    case TPriceKind2::pkActualSP: return selection->ActualSP();
    case TPriceKind2::pkUBBOdds:
    case TPriceKind2::pkULBOdds:
    case TPriceKind2::pkMBBOdds:
    case TPriceKind2::pkMLBOdds: {
        // Only the user-bet kinds need the market, so a null market does no harm for the kinds
        // above.
        if (!market)
            return 0;
        // Two flags tell the four kinds apart: pkUBBOdds is unmatched and back, pkMLBOdds is
        // matched and lay.
        const bool matched = kind == TPriceKind2::pkMBBOdds || kind == TPriceKind2::pkMLBOdds;
        const bool back = kind == TPriceKind2::pkUBBOdds || kind == TPriceKind2::pkMBBOdds;
        return GetUserBetOdds(market, selection->ContenderId(), matched, clarifier, back,
            selection->Handicap());
    }
    }
    return 0;
}

// TPriceKind3 has no user-bet kinds, so the runner alone is enough and no market is asked for.
double GetSelectionPrice3(const TContender& selection, TPriceKind3 kind)
{
    switch (kind) {
    case pk3Back: return selection.BackOdd3();
    case pk3Lay: return selection.LayOdd1();
    case pk3LTP: return selection.LastPriceMatched();
    case pk3NearSP: return selection.NearSP();
    case pk3FarSP: return selection.FarSP();
    case pk3ActualSP: return selection.ActualSP();
    }
    return 0;
}

bool IsFirstHalfAt45(int addedMinutes, const TSSData& score)
{
    // False only when less than one minute has been added and half time was detected. With 2 added
    // minutes the answer is true even if half time was detected, and with 0 it is true as long as
    // it was not.
    return !(addedMinutes < 1 && score.HalfTimeDetected);
}

// ---- The other-market lookup --------------------------------------------------------

TOtherMarketLookup SetOtherMarketLookup(TOtherMarketLookup lookup)
{
    std::lock_guard guard(LookupLock);
    // The previous lookup is handed back so that the caller can restore it; passing an empty one
    // returns to the regular lookup. A call that copied the old function before the swap may still
    // be running it, so whatever that function captures must live on.
    return std::exchange(LookupOverride(), std::move(lookup));
}

// ---- Selections ---------------------------------------------------------------------

bool ResolvesOnCopy(const TSelectionIdent& ident)
{
    return ident.IdentKind() == ikLastBetSelection || ident.IdentKind() == ikFromVar;
}

// Calls `read` once per ident, in order, for at most MaxIdentSelections of them. The selection is
// null when the ident is null, finds nothing or fails, and a failure is kept in the result at the
// same index. If the market has no selection list, `read` is not called at all. The pointers
// passed to `read` must not be kept after it returns.
TIdentErrors ReadIdentSelections(TReadOnlyMarket& market,
    std::initializer_list<const TSelectionIdent*> idents, const TIdentSelectionRead& read)
{
    TIdentErrors errors;
    const auto resolveAll = [&](const TContenderList& selections) {
        std::size_t index = 0;
        for (const TSelectionIdent* ident : idents) {
            if (index >= MaxIdentSelections)
                break;
            const TContender* selection = nullptr;
            if (ident) {
                try {
                    selection = ident->GetSelection(&market, selections, true);
                } catch (const Exception&) {
                    // The error is stored and not thrown, so one failing ident does not stop the
                    // rest; the caller decides whether to rethrow it.
                    errors[index] = std::current_exception();
                }
            }
            // This stands outside the try block, so an exception from `read` itself goes straight
            // to the caller and is not recorded as an ident's error.
            read(index, selection, selections);
            ++index;
        }
    };
    // One ident that needs the copy moves all of them to it, so every ident of a call is resolved
    // against the same list.
    const bool onCopy = std::any_of(idents.begin(), idents.end(),
        [](const TSelectionIdent* ident) { return ident && ResolvesOnCopy(*ident); });
    if (onCopy) {
        const TContenderList copy = CloneMarketSelections(&market);
        resolveAll(copy);
    } else {
        // Here `read` runs while the lock is held, so it should be brief and copy out what it
        // needs.
        auto selections = market.Selections().ReadLocked();
        if (selections.get())
            resolveAll(*selections);
    }
    return errors;
}

QString TSelectionNameCache::Value() const
{
    // The text is returned by value, so the caller works on its own copy once the lock is gone.
    std::lock_guard guard(FLock);
    return FValue;
}

void TSelectionNameCache::SetValue(const QString& value)
{
    std::lock_guard guard(FLock);
    FValue = value;
}

// ---- TMarketCondition -----------------------------------------------------------------

TMarketCondition::TMarketCondition()
    : FMarketIdent(std::make_unique<TMarketIdent>())
{
}

TMarketCondition::~TMarketCondition() = default;

void TMarketCondition::SetMarketIdent(TMarketIdent* value)
{
    // The ident object stays the same and takes over the content through Assign. Null, or the
    // ident itself, changes nothing.
    if (value && value != FMarketIdent.get())
        FMarketIdent->Assign(*value);
}

QString TMarketCondition::GetDisplayStr() const
{
    return GetMarketPrefix();
}

QString TMarketCondition::GetConditionName() const
{
    return QStringLiteral("Market Condition");
}

QString TMarketCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketConditionFrameClass);
}

// Null comes back only when there is no rule or the rule has no market; an unknown, ambiguous or
// late other market is raised as an error. With a timeout of 0 the lookup is asked once, and a
// market that is not ready by then raises.
std::shared_ptr<TReadOnlyMarket> TMarketCondition::GetTargetMarket(bool startLookup, int timeoutSec) const
{
    TAutoRule* rule = Rule();
    std::shared_ptr<TReadOnlyMarket> market = rule ? rule->Market() : nullptr;
    if (FMarketIdent->IdentKind() == mikDefault)
        return market;
    const QString marketType = FMarketIdent->OtherMarketType();
    // An undefined type is reported before the rule's market is looked at, so it raises even when
    // that market is null.
    if (marketType.isEmpty())
        Raise(TranslateText(SCondMarketNotDefined));
    if (!market)
        return nullptr;
    qint32 eventTypeId = 0;
    qint32 eventId = 0;
    TDateTime startTime = 0;
    {
        // The three values are copied out and the lock is released before the loop, which may
        // sleep for as long as the timeout lasts.
        auto info = market->MarketInfo().ReadLocked();
        eventTypeId = info->EventTypeId();
        eventId = info->EventId();
        startTime = info->MarketStartTime();
    }
    const qint64 waitStart = Clock().MonotonicMs();
    for (;;) {
        TMyMarketState state = mmLoading;
        std::shared_ptr<TReadOnlyMarket> other
            = AskOtherMarket(eventTypeId, eventId, marketType, startLookup, state, startTime);
        if (other) {
            if (other->Initialized())
                return other;
            // A market that is neither initialised nor in error is still being prepared, so the
            // loop goes round again until the time is up.
            const QString error = other->InitError();
            if (!error.isEmpty())
                Raise(TranslateText(SCondUnableToInitMarket).arg(marketType, error));
            if (timeoutSec > 0)
                Clock().Sleep(LookupPauseMs);
        } else {
            switch (state) {
            // Raise never returns, so these cases need no break. Waiting would not settle either
            // state, so they end the lookup at once.
            case mmUnavail: Raise(TranslateText(SCondMarketNotAvailable).arg(marketType));
            case mmMultiAvail: Raise(TranslateText(SCondMultipleMarketTypes).arg(marketType));
            case mmLoading:
                if (timeoutSec > 0)
                    Clock().Sleep(LookupPauseMs);
                break;
            case mmLoadError:
            case mmLoaded: break;
            }
        }
        // The test stands at the end, so at least one lookup is made whatever the timeout. A
        // timeout of 2 allows 2000 ms from waitStart, a negative one counts as 0, and the cast
        // comes before the multiplication so that a large value cannot overflow an int. The
        // monotonic clock keeps changes of the wall clock out of it.
        if (Clock().MonotonicMs() - waitStart >= static_cast<qint64>(std::max(timeoutSec, 0)) * 1000)
            Raise(TranslateText(SCondMarketTimedOut).arg(marketType));
    }
}

const TContender* TMarketCondition::CheckSelectionFound(const TContender* selection) const
{
    // On success the same pointer comes back, still owned by whoever owned it before.
    if (!selection)
        Raise(TranslateText(SCondSelectionNotFound).arg(GetConditionName()));
    return selection;
}

QString TMarketCondition::GetMarketPrefix() const
{
    if (FMarketIdent->IdentKind() == mikDefault)
        return QString();
    const QString type = FMarketIdent->OtherMarketType();
    // The default market has no prefix at all, while another market without a type shows as NONE,
    // followed by the colon.
    return TranslateText(type.isEmpty() ? QStringLiteral("NONE") : type) + QStringLiteral(": ");
}

std::shared_ptr<TReadOnlyMarket> TMarketCondition::CheckTargetMarket() const
{
    // Without a rule there is nothing to evaluate, so null is returned before GetTargetMarket
    // could raise for an undefined type.
    if (!Rule())
        return nullptr;
    // The lookup may request the market, but nothing is waited for: one that is still loading
    // raises the timeout error straight away.
    return GetTargetMarket(true, 0);
}

std::shared_ptr<TReadOnlyMarket> TMarketCondition::DisplayTargetMarket() const
{
    // Building a text must not fail, so every error, a market still loading included, becomes
    // null. A lookup may be started only at design time.
    try {
        return GetTargetMarket(IsDesignTime(), 0);
    } catch (...) {
        return nullptr;
    }
}

QString TMarketCondition::ResolveSelectionName(
    const TSelectionIdent& ident, TSelectionNameCache& cache, const char* propName) const
{
    QString name = cache.Value();
    const TIdentKind kind = ident.IdentKind();
    // For these four kinds a name once found is reused. The others may point to a different runner
    // next time, so they are resolved again on each call.
    const bool keepsName = kind == ikByName || kind == ikByPosActualSP || kind == ikByStallDraw
        || kind == ikBySaddlecloth;
    if ((name.isEmpty() || !keepsName) && Rule() && Rule()->Market()) {
        if (const std::shared_ptr<TReadOnlyMarket> market = DisplayTargetMarket()) {
            QString found;
            try {
                // The name is copied inside the callback, because the selection is not valid after
                // it. Errors returned for the ident are ignored, which leaves `found` empty.
                const auto read = [&](std::size_t, const TContender* selection, const TContenderList&) {
                    if (selection)
                        found = selection->GetSelectionNameToDraw();
                };
                ReadIdentSelections(*market, {&ident}, read);
            } catch (...) {
                found.clear();
            }
            // Only a name that was found replaces the cached one, so a failed lookup goes on
            // showing the last known name.
            if (!found.isEmpty()) {
                cache.SetValue(found);
                name = found;
            }
        }
    }
    if (name.isEmpty())
        name = TranslateText(QStringLiteral("unknown"));
    // The runtime kind becomes a link that carries the property's name, even when the text is only
    // the "unknown" placeholder.
    if (kind == ikAtRuntime)
        return QStringLiteral("<a propname=\"%1\">%2</a>").arg(QLatin1String(propName), name.trimmed());
    return name;
}

// ---- TSelectionCondition ----------------------------------------------------------------

TSelectionCondition::TSelectionCondition()
    : FSelectionIdent(std::make_unique<TSelectionIdent>(this))
{
}

TSelectionCondition::~TSelectionCondition() = default;

void TSelectionCondition::SetSelectionIdent(TSelectionIdent* value)
{
    if (value && value != FSelectionIdent.get())
        FSelectionIdent->Assign(*value);
    // ResolveSelectionName would go on showing the old name for the kinds that keep it, so the
    // cache is emptied on every call, even when the ident itself did not change.
    FSelectionName.Clear();
}

QString TSelectionCondition::GetDisplayStr() const
{
    return GetMarketPrefix();
}

QString TSelectionCondition::GetConditionName() const
{
    return QStringLiteral("Selection Condition");
}

QString TSelectionCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionConditionFrameClass);
}

void TSelectionCondition::SetDefaults()
{
    // The base defaults come first, then the selection is pointed at row 1.
    TMarketCondition::SetDefaults();
    FSelectionIdent->SetIdentKind(ikByRow);
    FSelectionIdent->SetRow(1);
}

// The caller owns the copy and can use it after the market's lock is released. A null market gives
// null even with raiseIfMissing set, so the caller has to check for that itself.
std::unique_ptr<TContender> TSelectionCondition::GetSelectionCopy(
    TReadOnlyMarket* market, bool raiseIfMissing) const
{
    if (!market)
        return nullptr;
    std::unique_ptr<TContender> copy;
    const auto read = [&copy](std::size_t, const TContender* selection, const TContenderList&) {
        if (!selection)
            return;
        std::unique_ptr<TBaseContender> clone = selection->Clone();
        // Clone returns the base type, so ownership moves only once the cast succeeds: release
        // comes before reset, which leaves one owner at a time. If the cast fails, the clone is
        // deleted with its pointer and the copy stays null.
        if (auto* contender = dynamic_cast<TContender*>(clone.get())) {
            clone.release();
            copy.reset(contender);
        }
    };
    const TIdentErrors errors = ReadIdentSelections(*market, {FSelectionIdent.get()}, read);
    if (raiseIfMissing) {
        // The resolver's own error goes first, since it says more than the general not-found
        // message. Without raiseIfMissing both cases simply return null.
        if (errors.front())
            std::rethrow_exception(errors.front());
        CheckSelectionFound(copy.get());
    }
    return copy;
}

QString TSelectionCondition::GetSelectionName() const
{
    // The property name ends up in the link that ResolveSelectionName builds for the runtime kind,
    // so it must match the name of the ident's property.
    return ResolveSelectionName(*FSelectionIdent, FSelectionName, "SelectionIdent");
}
