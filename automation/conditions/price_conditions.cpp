/*
 * Evaluates conditions that compare a selection's odds with a fixed price, with another
 * selection's odds, or with odds as they stood some time ago. Each check copies what it needs of
 * the selections inside the callback of ReadIdentSelections, then works from those copies: it
 * raises stored errors, reads the user's bets or searches the price history. A price of 1 or less,
 * including the 0 that stands for no price, makes a check answer false. In the checks on two
 * selections the first side is settled completely before an error on the second is raised, and the
 * offset is applied to the second price only.
 */
#include <automation/conditions/price_conditions.h>

#include <automation/rule_values.h>

#include <market/price_history.h>
#include <market/read_only_market.h>

#include <model/clock.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <cmath>
#include <optional>

namespace {

// What a check reads of one selection under the selections' lock: enough
// to find its own bets and histories afterwards.
struct TSelectionRead {
    // Tells a missing selection from one that is present but has no price, since Price is 0 in
    // both cases.
    bool Found = false;
    qint32 Id = 0;
    double Handicap = 0;
    double Price = 0;
};

void Remember(TSelectionRead& read, const TContender* selection)
{
    // A null selection leaves Found false; the check deals with that after the read, not inside
    // the callback.
    if (!selection)
        return;
    read.Found = true;
    read.Id = selection->ContenderId();
    read.Handicap = selection->Handicap();
}

// The price of a kind, read under the lock for the market's own prices.
void ReadPrice2(TSelectionRead& read, const TContender* selection, TPriceKind2 kind, TBetClarifier clarifier)
{
    Remember(read, selection);
    // For a user's-bet kind Price stays 0 here, and FinishPrice2 gets the real value later from
    // the id and handicap remembered above.
    if (selection && !IsUserBetPriceKind(kind))
        read.Price = GetSelectionPrice(nullptr, selection, kind, clarifier);
}

// After the lock: the user's-bet kinds read the bet holders.
double FinishPrice2(TReadOnlyMarket& market, const TSelectionRead& read, TPriceKind2 kind,
    TBetClarifier clarifier)
{
    if (!IsUserBetPriceKind(kind))
        return read.Price;
    // The kind is split into two flags for the lookup: pkMBBOdds gives matched and back, pkMLBOdds
    // matched and not back, pkUBBOdds back and not matched.
    const bool matched = kind == TPriceKind2::pkMBBOdds || kind == TPriceKind2::pkMLBOdds;
    const bool back = kind == TPriceKind2::pkUBBOdds || kind == TPriceKind2::pkMBBOdds;
    return GetUserBetOdds(&market, read.Id, matched, clarifier, back, read.Handicap);
}

// The offset part of a display string: sign, value, separator and unit.
QString OffsetDisplay(const TOddsOffset& offset)
{
    const bool percent = offset.Kind() == okPercent || offset.Kind() == okPercentTrue;
    // A kind beyond the unit table gives an empty unit instead of an index past its end.
    const QString unit = static_cast<std::size_t>(offset.Kind()) < OddsOffsetUnits().size()
        ? OddsOffsetUnits()[offset.Kind()]
        : QString();
    // A percent unit follows the number directly, other units come after a space. Any sign but
    // osMinus shows the first symbol.
    return OffsetSignSymbols()[offset.Sign() == osMinus ? 1 : 0] + QLatin1Char(' ')
        + FormatDecimal2(offset.Value()) + (percent ? QString() : QStringLiteral(" ")) + unit;
}

QString DebugCompare(double value, TCmpKind kind, double reference)
{
    return FormatDecimal2(value) + QLatin1Char(' ') + CmpKindSymbol(kind) + QLatin1Char(' ')
        + FormatDecimal2(reference);
}

// The last index whose sample time is at or before `moment` (-1 when none),
// by halving: samples are appended in time order.
template <typename TList>
int LastAtOrBefore(const TList& list, TDateTime moment)
{
    // With times 10, 20, 20, 30 and moment 20, the middles tried are 1, 2 and 3: the first two
    // match and move `low` up, the third lowers `high` to 2, and the result is 2, the later of the
    // equal samples. An empty list starts with `high` at -1 and returns -1.
    int low = 0;
    int high = list.Count() - 1;
    int found = -1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (list.GetItem(middle).Time <= moment) {
            // A match is only the best so far; the search goes on to the right, so the last of
            // several equal times wins.
            found = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return found;
}

// The sample at or before the moment, when the list spans it.
template <typename TList, typename TValue>
double SampleAt(const TList& list, TDateTime moment, TValue value)
{
    const int count = list.Count();
    // Has to come before the span test, which reads items 0 and count - 1.
    if (count == 0)
        return 0;
    // A moment before the first sample or after the last gives 0; the last price is not carried
    // forward. With samples at 10 and 20, moment 15 gives the sample of 10 and moment 25 gives 0.
    if (list.GetItem(0).Time > moment || list.GetItem(count - 1).Time < moment)
        return 0;
    const int index = LastAtOrBefore(list, moment);
    return index < 0 ? 0 : value(list.GetItem(index));
}

} // namespace

// ---- GetPriceAtTime ---------------------------------------------------------------

namespace {

// The price at the identifier's moment; none when the selection has no
// history.
std::optional<double> PriceAtTime(qint32 selectionId, double handicap, double currentPrice, TPriceKind3 kind,
    const TPriceTimeIdent& time, TEventPriceData& history)
{
    // The current price needs no history, so a selection without any still has a price for "now".
    if (time.TimeKind() == tk2Now)
        return currentPrice;
    // The identifier holds an age, not a fixed time: 30 with seconds as the unit means the price
    // as it stood 30 seconds before this call.
    const TDateTime moment = Clock().Now() - DurationToDateTime(time.Value(), time.Duration());
    std::shared_ptr<TSelectionPriceData> data = history.FindPriceData(selectionId, handicap);
    // No value means the selection has no history at all, which callers turn into an exception. A
    // moment outside the sampled span gives 0 instead, which the checks treat as no price.
    if (!data)
        return std::nullopt;
    // Back and lay odds are kept in a list with its own sample type, apart from the one for the
    // last traded and starting prices, so the kind decides which guard to open.
    if (kind == pk3Back || kind == pk3Lay) {
        const TBLPriceValueListGuard list(std::move(data));
        return SampleAt(*list, moment, [kind](const TBLPriceValue& sample) {
            return static_cast<double>(kind == pk3Back ? sample.BackOdds : sample.LayOdds);
        });
    }
    const TPriceValueListGuard list(std::move(data));
    return SampleAt(*list, moment, [kind](const TPriceValue& sample) {
        switch (kind) {
        case pk3LTP: return static_cast<double>(sample.LTP);
        case pk3NearSP: return static_cast<double>(sample.NearSP);
        case pk3FarSP: return static_cast<double>(sample.FarSP);
        case pk3ActualSP: return static_cast<double>(sample.ActualSP);
        // A kind with no field in this sample type counts as having no price.
        default: return 0.0;
        }
    });
}

} // namespace

// Raises `noHistory` as an ECondException only when the selection has no history. A result of 0 is
// returned as it is, so the caller has to test for it.
double GetPriceAtTime(qint32 selectionId, double handicap, double currentPrice, TPriceKind3 kind,
    const TPriceTimeIdent& time, TEventPriceData& history, const QString& noHistory)
{
    const std::optional<double> price = PriceAtTime(selectionId, handicap, currentPrice, kind, time, history);
    if (!price)
        throw ECondException(noHistory);
    return *price;
}

// Reads the id, handicap and current price from the selection itself, so call it only while the
// selection may be read. The overload above works from copied values and can be used afterwards.
double GetPriceAtTime(const TContender& selection, TPriceKind3 kind, const TPriceTimeIdent& time,
    TEventPriceData& history, const QString& noHistory)
{
    return GetPriceAtTime(selection.ContenderId(), selection.Handicap(), GetSelectionPrice3(selection, kind),
        kind, time, history, noHistory);
}

// ---- TFixedOddsCondition ------------------------------------------------------------

TFixedOddsCondition::TFixedOddsCondition() = default;

void TFixedOddsCondition::SetPriceValue(double value)
{
    FPriceValue = value;
}

bool TFixedOddsCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    TSelectionRead read;
    // Failures come back as one exception pointer per identifier, in the order the identifiers are
    // passed, so the caller chooses when to raise them.
    const auto errors = ReadIdentSelections(*market, {SelectionIdent()},
        [&](std::size_t, const TContender* selection, const TContenderList&) {
            ReadPrice2(read, selection, FPriceKind, FBetClarifier);
        });
    // Raised before Found is looked at, so an identifier that failed to resolve reports its own
    // error and not just a missing selection.
    if (errors.front())
        std::rethrow_exception(errors.front());
    // The selection pointer belongs to the callback, so the copied flag is tested here and null is
    // passed on to get the common handling of a missing selection.
    if (!read.Found)
        CheckSelectionFound(nullptr);
    const double price = FinishPrice2(*market, read, FPriceKind, FBetClarifier);
    // Set before the price is tested, so a check that fails for lack of a price still shows the
    // value it saw.
    SetDebugText([&] { return QString(FormatDecimal2(price)); });
    // Without this a missing price would satisfy "less than": 0 is below 10. Written as a
    // negation, it turns away NaN as well.
    if (!(price > 1))
        return false;
    return MatchCmpKindFloat(FCmpKind, price, FPriceValue);
}

QString TFixedOddsCondition::GetDisplayStr() const
{
    // All the arguments go into a single arg call, which replaces the markers in one pass, so a
    // selection name that contains "%3" is left as it is.
    return GetMarketPrefix()
        + QStringLiteral("%1 ('%2') %3 %4")
              .arg(PriceKind2Text(FPriceKind, FBetClarifier), GetSelectionName(), CmpKindSymbol(FCmpKind),
                  FormatDecimal2(FPriceValue));
}

QString TFixedOddsCondition::GetConditionName() const
{
    return QStringLiteral("Selection Fixed Odds");
}

QString TFixedOddsCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(FixedOddsConditionFrameClass);
}

// Gives a new condition that holds when the selection's back price is above 10.
void TFixedOddsCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FPriceKind = TPriceKind2::pkBack;
    FBetClarifier = bcMaxBetRefId;
    FCmpKind = ckGreaterThan;
    FPriceValue = 10;
}

bool TFixedOddsCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    // The clarifier chooses among the user's bets, so it is saved only with a price kind that
    // reads them; other properties follow the base class.
    if (IsPropertyNamed(property, "BetClarifier"))
        return IsUserBetPriceKind(FPriceKind);
    return TSelectionCondition::IsPropertyStored(property);
}

// ---- TSelectionRelativeOddsCondition ----------------------------------------------------

TSelectionRelativeOddsCondition::TSelectionRelativeOddsCondition()
    : FSelectionIdent2(std::make_unique<TSelectionIdent>(this))
    , FOddsOffset(std::make_unique<TOddsOffset>())
{
}

TSelectionRelativeOddsCondition::~TSelectionRelativeOddsCondition() = default;

void TSelectionRelativeOddsCondition::SetSelectionIdent2(TSelectionIdent* value)
{
    // The contents are copied and the caller keeps its object. Null or the condition's own
    // identifier changes nothing.
    if (value && value != FSelectionIdent2.get())
        FSelectionIdent2->Assign(*value);
    // The remembered name belongs to the former identifier, so it is dropped on each call, even
    // when nothing was copied.
    FSelectionName2.Clear();
}

void TSelectionRelativeOddsCondition::SetOddsOffset(TOddsOffset* value)
{
    if (value && value != FOddsOffset.get())
        FOddsOffset->Assign(*value);
}

bool TSelectionRelativeOddsCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    // Stays as the debug text on every early exit below, until both prices are known.
    SetDebugText([&] { return QString(TranslateText(QStringLiteral("n/a"))); });
    TSelectionRead reads[2];
    // Both identifiers go into one read, so the two market prices come from the same pass; the
    // index tells which side the callback is serving.
    const auto errors = ReadIdentSelections(*market, {SelectionIdent(), FSelectionIdent2.get()},
        [&](std::size_t index, const TContender* selection, const TContenderList&) {
            if (index == 0)
                ReadPrice2(reads[0], selection, FPriceKind1, FBetClarifier1);
            else
                ReadPrice2(reads[1], selection, FPriceKind2, FBetClarifier2);
        });
    if (errors[0])
        std::rethrow_exception(errors[0]);
    if (!reads[0].Found)
        CheckSelectionFound(nullptr);
    const double price1 = FinishPrice2(*market, reads[0], FPriceKind1, FBetClarifier1);
    if (!(price1 > 1))
        return false;
    // Held back until here: when the first price is not valid, the check has already answered
    // false and a problem with the second selection is not raised.
    if (errors[1])
        std::rethrow_exception(errors[1]);
    if (!reads[1].Found)
        CheckSelectionFound(nullptr);
    const double price2 = FinishPrice2(*market, reads[1], FPriceKind2, FBetClarifier2);
    if (!(price2 > 1))
        return false;
    // Only the second price is shifted; the first is compared as it was read.
    const double reference = FOddsOffset->GetOffset(price2);
    SetDebugText([&] { return QString(DebugCompare(price1, FCmpKind, reference)); });
    return MatchCmpKindFloat(FCmpKind, price1, reference);
}

QString TSelectionRelativeOddsCondition::GetDisplayStr() const
{
    QString text = GetMarketPrefix()
        + QStringLiteral("%1 ('%2') %3 %4 ('%5')")
              .arg(PriceKind2Text(FPriceKind1, FBetClarifier1), GetSelectionName(), CmpKindSymbol(FCmpKind),
                  PriceKind2Text(FPriceKind2, FBetClarifier2), GetSelectionName2());
    // Hides a zero offset, the default, with a tolerance because the value is a double: 0.01 is
    // shown, 0.0005 is not.
    if (std::abs(FOddsOffset->Value()) > 0.001)
        text += QLatin1Char(' ') + OffsetDisplay(*FOddsOffset);
    return text;
}

QString TSelectionRelativeOddsCondition::GetConditionName() const
{
    return QStringLiteral("Selection Relative Odds");
}

QString TSelectionRelativeOddsCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionRelativeOddsConditionFrameClass);
}

void TSelectionRelativeOddsCondition::SetDefaults()
{
    // Resets the identifiers and the offset only; the price kinds, clarifiers and comparison keep
    // their present values.
    TSelectionCondition::SetDefaults();
    FSelectionIdent2->SetIdentKind(ikByRow);
    FSelectionIdent2->SetRow(1);
    FSelectionName2.Clear();
    FOddsOffset->SetSign(osPlus);
    FOddsOffset->SetValue(0);
    FOddsOffset->SetKind(okTicks);
}

bool TSelectionRelativeOddsCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    // Each side is judged by its own price kind, so one clarifier may be saved without the other.
    if (IsPropertyNamed(property, "BetClarifier1"))
        return IsUserBetPriceKind(FPriceKind1);
    if (IsPropertyNamed(property, "BetClarifier2"))
        return IsUserBetPriceKind(FPriceKind2);
    return TSelectionCondition::IsPropertyStored(property);
}

QString TSelectionRelativeOddsCondition::GetSelectionName2() const
{
    // The property name passed here tells the second identifier from the condition's main one, so
    // it has to match the property's declared name.
    return ResolveSelectionName(*FSelectionIdent2, FSelectionName2, "SelectionIdent2");
}

// ---- TSelectionHistoricRelativeOddsCondition ----------------------------------------------

TSelectionHistoricRelativeOddsCondition::TSelectionHistoricRelativeOddsCondition()
    : FPriceTimeA(std::make_unique<TPriceTimeIdent>())
    , FSelectionIdentB(std::make_unique<TSelectionIdent>(this))
    , FPriceTimeB(std::make_unique<TPriceTimeIdent>())
    , FOddsOffset(std::make_unique<TOddsOffset>())
{
}

TSelectionHistoricRelativeOddsCondition::~TSelectionHistoricRelativeOddsCondition() = default;

void TSelectionHistoricRelativeOddsCondition::SetPriceTimeA(TPriceTimeIdent* value)
{
    if (value && value != FPriceTimeA.get())
        FPriceTimeA->Assign(*value);
}

void TSelectionHistoricRelativeOddsCondition::SetSelectionIdentB(TSelectionIdent* value)
{
    if (value && value != FSelectionIdentB.get())
        FSelectionIdentB->Assign(*value);
    // Cleared on every call for the same reason as in SetSelectionIdent2.
    FSelectionNameB.Clear();
}

void TSelectionHistoricRelativeOddsCondition::SetPriceTimeB(TPriceTimeIdent* value)
{
    if (value && value != FPriceTimeB.get())
        FPriceTimeB->Assign(*value);
}

void TSelectionHistoricRelativeOddsCondition::SetOddsOffset(TOddsOffset* value)
{
    if (value && value != FOddsOffset.get())
        FOddsOffset->Assign(*value);
}

bool TSelectionHistoricRelativeOddsCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    SetDebugText([&] { return QString(TranslateText(QStringLiteral("n/a"))); });
    TSelectionRead reads[2];
    const auto errors = ReadIdentSelections(*market, {SelectionIdent(), FSelectionIdentB.get()},
        [&](std::size_t index, const TContender* selection, const TContenderList&) {
            TSelectionRead& read = reads[index];
            Remember(read, selection);
            // The current price is copied for both sides even if an earlier time is wanted,
            // because PriceAtTime looks at the time only later, when the selection is no longer at
            // hand.
            if (selection)
                read.Price = GetSelectionPrice3(*selection, index == 0 ? FPriceKindA : FPriceKindB);
        });
    if (errors[0])
        std::rethrow_exception(errors[0]);
    if (!reads[0].Found)
        CheckSelectionFound(nullptr);
    const std::shared_ptr<TEventPriceData> history
        = FindEventPriceData(market->ExchangeId(), market->MarketId());
    // Comes before either time is looked at, so a market without history raises even when both
    // times are "now".
    if (!history)
        throw ECondException(TranslateText(SCondNoMarketPriceHistory).arg(GetConditionName()));
    // Uses PriceAtTime directly so that the message is translated and filled in only on failure;
    // GetPriceAtTime needs it ready beforehand.
    const auto priceAt = [&](const TSelectionRead& read, TPriceKind3 kind, const TPriceTimeIdent& time) {
        const std::optional<double> price = PriceAtTime(read.Id, read.Handicap, read.Price, kind, time, *history);
        if (!price)
            throw ECondException(TranslateText(SCondNoSelectionPriceHistory).arg(GetConditionName()));
        return *price;
    };
    const double priceA = priceAt(reads[0], FPriceKindA, *FPriceTimeA);
    // A moment outside the sampled span arrives here as 0 and ends the check as false, while a
    // selection with no history has already raised.
    if (!(priceA > 1))
        return false;
    // As in the relative odds check, trouble with the second selection counts only once the first
    // price is valid.
    if (errors[1])
        std::rethrow_exception(errors[1]);
    if (!reads[1].Found)
        CheckSelectionFound(nullptr);
    const double priceB = priceAt(reads[1], FPriceKindB, *FPriceTimeB);
    if (!(priceB > 1))
        return false;
    const double reference = FOddsOffset->GetOffset(priceB);
    SetDebugText([&] { return QString(DebugCompare(priceA, FCmpKind, reference)); });
    return MatchCmpKindFloat(FCmpKind, priceA, reference);
}

QString TSelectionHistoricRelativeOddsCondition::GetDisplayStr() const
{
    const auto kindName = [](TPriceKind3 kind) {
        // A kind beyond the name table shows as an empty name instead of reading past its end.
        return static_cast<std::size_t>(kind) < PriceKind3Names().size() ? PriceKind3Names()[kind] : QString();
    };
    // Unlike the relative odds text, this one always shows the offset, even when it is zero.
    return GetMarketPrefix()
        + QStringLiteral("%1 ('%2') %3 %4 %5 ('%6') %7 %8")
              .arg(kindName(FPriceKindA), GetSelectionName(), GetPriceTimeIdentStr(*FPriceTimeA),
                  CmpKindSymbol(FCmpKind), kindName(FPriceKindB), GetSelectionName2(),
                  GetPriceTimeIdentStr(*FPriceTimeB), OffsetDisplay(*FOddsOffset));
}

QString TSelectionHistoricRelativeOddsCondition::GetConditionName() const
{
    return QStringLiteral("Selection Historic Relative Odds");
}

QString TSelectionHistoricRelativeOddsCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionHistoricRelativeOddsConditionFrameClass);
}

void TSelectionHistoricRelativeOddsCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FSelectionIdentB->SetIdentKind(ikByRow);
    FSelectionIdentB->SetRow(1);
    FSelectionNameB.Clear();
    FOddsOffset->SetSign(osPlus);
    FOddsOffset->SetValue(0);
    FOddsOffset->SetKind(okTicks);
    // Sets only the unit of both times; whether they mean "now" and how far back they reach is
    // left as it was.
    FPriceTimeA->SetDuration(durSeconds);
    FPriceTimeB->SetDuration(durSeconds);
}

QString TSelectionHistoricRelativeOddsCondition::GetSelectionName2() const
{
    return ResolveSelectionName(*FSelectionIdentB, FSelectionNameB, "SelectionIdentB");
}
