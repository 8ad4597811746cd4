/*
 * Turns what a rule stores about a selection, price, stake, amount, volume or score into a value
 * for the market at hand, and prices and times into display text. An identifier copies itself with
 * Assign, lets IsPropertyStored limit the stream to what its chosen kind uses, and computes its
 * result in a getter. Market prices run from a base price through an odds offset, with 0 standing
 * for no price; stakes start from a fixed value, a share of the wallet or an expression. Failures
 * a rule must hear of are raised as ERuleException.
 */
#include <automation/rule_idents.h>

#include <automation/expression_evaluator.h>
#include <automation/rule_components.h>
#include <automation/rule_values.h>
#include <automation/user_vars.h>

#include <market/exchange_wallet.h>
#include <market/read_only_market.h>

#include <model/betting_math.h>
#include <model/bets.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The comparison is exact. A name misspelt in an IsPropertyStored method matches nothing and falls
// through to its final true, so the property would be written for every kind.
bool Named(const TPropertyInfo& property, const char* name)
{
    return property.Name == QLatin1String(name);
}

// The extra streamed property "Value" of the offsets: always written, as the
// offset's absolute value. Reading finds the published Value first, so the
// read procedure only serves streams that lack it.
void DefineAbsValue(TFiler& filer, double value, const std::function<void(double)>& set)
{
    filer.DefineProperty(
        QStringLiteral("Value"), [set](const TStreamValue& read) { set(read.AsFloat()); },
        [value] { return TStreamValue::Float(std::abs(value)); }, true);
}

// Null when the source is of an unrelated class. Objects of derived classes pass as well, which is
// how TSimpleOffset::Assign accepts a TOddsOffset.
template <typename T>
const T* SameClass(const TStreamable& source)
{
    return dynamic_cast<const T*>(&source);
}

// Whole cents, half to even.
double RoundToCents(double amount)
{
    // nearbyint follows the current rounding mode, by default half to even: 0.125 is 12.5 cents
    // and becomes 0.12, while 0.375 is 37.5 cents and becomes 0.38.
    return std::nearbyint(amount * 100) / 100;
}

// The account's funds for a share of the balance or bank: the balance of
// the exchange wallet, plus the absolute exposure for the bank. Raises when
// the balance is not known or below 0.
double WalletFunds(bool bank)
{
    const std::shared_ptr<TExchangeWallet> wallet = UKWallet();
    const std::optional<double> balance = wallet ? wallet->Balance() : std::nullopt;
    if (!balance)
        throw ERuleException(QString::fromLatin1(SBalanceNotAvailable));
    // With a balance of 200 and an exposure of -50 the bank is 250. An unknown exposure counts as
    // 0, whereas an unknown balance has already raised.
    double funds = *balance;
    if (bank)
        funds += std::abs(wallet->Exposure().value_or(0));
    // The small margin lets rounding remnants just below 0 pass. Written as a negation, the test
    // also catches NaN, for which every comparison is false.
    if (!(funds >= -0.001))
        throw ERuleException(QString::fromLatin1(SBalanceNotAvailable));
    return funds;
}

// The selections of a list that are runners, in list order.
std::vector<TContender*> RunnersOf(const TContenderList& selections)
{
    // The pointers are borrowed from the list, which goes on owning the runners; they are good
    // only as long as it keeps them.
    std::vector<TContender*> runners;
    runners.reserve(selections.size());
    for (const auto& item : selections)
        if (auto* runner = dynamic_cast<TContender*>(item.get()))
            runners.push_back(runner);
    return runners;
}

// Number `position` (from 1) of the runners in that order; null outside.
TContender* RunnerAt(const TContenderList& selections, TContenderCompare compare, int position)
{
    std::vector<TContender*> runners = RunnersOf(selections);
    // Positions come from the user or a file, so the range is tested before the index is formed.
    // An empty list fails here for every position.
    if (position < 1 || position > static_cast<int>(runners.size()))
        return nullptr;
    // Sorts the local vector of pointers; the market's own list keeps its order.
    SortContenders(runners, compare);
    return runners[static_cast<std::size_t>(position - 1)];
}

// The ordering of a by-position kind, before SortDesc.
struct TPositionOrder {
    TIdentKind Kind;
    TContenderCompare Asc;
    TContenderCompare Desc;
};

// Besides choosing the comparison, membership in this table decides whether SortDesc is streamed.
// The traded-volume kind is absent because it has its own flag, VolSortAsc, and is handled
// separately in GetSelection.
constexpr TPositionOrder PositionOrders[] = {
    {ikByRow, CompareByStartPos, CompareByStartPosDesc},
    {ikByPos, CompareByBackPrice, CompareByBackPriceDesc},
    {ikByPosLayOdds, CompareByLayPrice, CompareByLayPriceDesc},
    {ikByPosLTP, CompareByLastPriceMatched, CompareByLastPriceMatchedDesc},
    {ikByPosNearSP, CompareByNearSP, CompareByNearSPDesc},
    {ikByPosFarSP, CompareByFarSP, CompareByFarSPDesc},
    {ikByPosActualSP, CompareByActualSP, CompareByActualSPDesc},
};

const TPositionOrder* PositionOrderOf(TIdentKind kind)
{
    for (const TPositionOrder& order : PositionOrders)
        if (order.Kind == kind)
            return &order;
    return nullptr;
}

// The first runner with race-card data whose trimmed text equals `number`.
TContender* RaceCardRunner(const TContenderList& selections, int number,
    const QString& (TExtContender::*text)() const)
{
    // The comparison is between texts, so 7 finds "7" and " 7 " but neither "07" nor "7A".
    const QString wanted = QString::number(number);
    for (const auto& item : selections)
        if (auto* runner = dynamic_cast<TExtContender*>(item.get()))
            if ((runner->*text)().trimmed() == wanted)
                return runner;
    return nullptr;
}

// The selection id and handicap of a bet, copied while its list is locked.
struct TBetKey {
    // A bet pointer must not be used after its list is unlocked, so LastBetSelection carries these
    // copies out of the locked blocks. Found tells an empty key from a real one.
    bool Found = false;
    qint32 SelectionId = 0;
    double Handicap = 0;
    QString BetRefId;
};

TBetKey KeyOf(const TSingleBet* bet)
{
    if (!bet)
        return {};
    return {true, bet->ContenderId(), bet->Handicap(), bet->BetRefId()};
}

bool SideWanted(const TSingleBet& bet, bool back, bool lay)
{
    return bet.BidType() == btBack ? back : lay;
}

// The condition's display name and ": " before a message of its identifier.
QString OwnerPrefix(const QObject* owner)
{
    // The cast gives null for a null owner and for an owner that is not a condition; the message
    // then goes without a prefix.
    const auto* condition = qobject_cast<const TRuleCondition*>(owner);
    return condition ? condition->GetConditionName() + QStringLiteral(": ") : QString();
}

QString ShortestNumber(double value)
{
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is shown as 0.3. Trailing zeros are
    // dropped, so 2.0 is shown as 2.
    return QString::number(value, 'g', 15);
}

template <std::size_t N>
std::array<QString, N> Translated(const std::array<const char*, N>& texts)
{
    // Callers keep the result in function-level statics, so those labels stay in the language that
    // was active at their first use.
    std::array<QString, N> result;
    for (std::size_t i = 0; i < N; ++i)
        result[i] = TranslateText(QString::fromLatin1(texts[i]));
    return result;
}

template <std::size_t N>
QString LabelAt(const std::array<QString, N>& labels, unsigned index)
{
    // The index is usually an enum value that may have come from a file; one past the end gives an
    // empty text instead of reading outside the array.
    return index < N ? labels[index] : QString();
}

// The names of the price kinds from back price to the last user-bet odds,
// shared by both price identifiers; "" for the fixed price and expression.
QString PriceKindName(TPriceKind kind, TBetClarifier clarifier)
{
    switch (kind) {
    case pkBackPrice: return TranslateText(QStringLiteral("Back Odds"));
    case pkLayPrice: return TranslateText(QStringLiteral("Lay Odds"));
    case pkLTP: return TranslateText(QStringLiteral("LTP"));
    case pkMinTradedOdds: return TranslateText(QStringLiteral("Min Traded Odds"));
    case pkMaxTradedOdds: return TranslateText(QStringLiteral("Max Traded Odds"));
    case pkMostTradedOdds: return TranslateText(QStringLiteral("Most Traded Odds"));
    case pkNearSP: return QStringLiteral("Near SP");
    case pkFarSP: return QStringLiteral("Far SP");
    case pkActualSP: return QStringLiteral("Actual SP");
    case pkUBBOdds:
    case pkULBOdds:
    case pkMBBOdds:
    case pkMLBOdds: {
        // Indexed by the distance from pkUBBOdds, so the four user-bet kinds must stay consecutive
        // and in this order.
        static const std::array<const char*, 4> Names = {"Unmatched Back Bet's Odds",
            "Unmatched Lay Bet's Odds", "Matched Back Bet's Odds", "Matched Lay Bet's Odds"};
        return TranslateText(QStringLiteral("%1 (%2)"))
            .arg(TranslateText(QString::fromLatin1(Names[kind - pkUBBOdds])),
                GetBetClarifierName(clarifier));
    }
    default: return QString();
    }
}

// TPriceKind2 runs as TPriceKind from the back price on.
TPriceKind AsPriceKind(TPriceKind2 kind)
{
    // The conversion is by number alone: value 0 becomes pkBackPrice, 1 the kind after it. Both
    // enums must therefore keep the same order from there on; a kind inserted into one must go
    // into the other.
    return static_cast<TPriceKind>(static_cast<int>(kind) + pkBackPrice);
}

bool IsUserBetKind(TPriceKind kind)
{
    // A range test, which relies on the user-bet kinds being neighbours in the enum.
    return kind >= pkUBBOdds && kind <= pkMLBOdds;
}

// The base price of a kind from the back price to the user-bet odds; 0
// without a selection.
double BasePrice(TReadOnlyMarket* market, const TContender* selection, TPriceKind kind,
    TBetClarifier clarifier)
{
    // The 0 is not an error: the GetPrice methods take a base of 1 or less as no price and return
    // 0 without applying the offset.
    if (!selection)
        return 0;
    switch (kind) {
    case pkBackPrice: return selection->BackOdd3();
    case pkLayPrice: return selection->LayOdd1();
    case pkLTP: return selection->LastPriceMatched();
    case pkMinTradedOdds: return selection->MinTradedOdds();
    case pkMaxTradedOdds: return selection->MaxTradedOdds();
    case pkMostTradedOdds: return selection->MostTradedOdds();
    case pkNearSP: return selection->NearSP();
    case pkFarSP: return selection->FarSP();
    case pkActualSP: return selection->ActualSP();
    case pkUBBOdds:
    case pkULBOdds:
    case pkMBBOdds:
    case pkMLBOdds: {
        // The four kinds are split into two flags: pkMLBOdds, for example, gives matched true and
        // back false.
        const bool matched = kind == pkMBBOdds || kind == pkMLBOdds;
        const bool back = kind == pkUBBOdds || kind == pkMBBOdds;
        return GetUserBetOdds(market, selection->ContenderId(), matched, clarifier, back,
            selection->Handicap());
    }
    default: return 0;
    }
}

// The offset text after a price name: " + 2 tick(s)".
QString OffsetText(const TOddsOffset& offset, const QString& value)
{
    // The sign comes from the offset's Sign, so callers pass the number without one; otherwise a
    // negative value would show two signs.
    return (offset.Sign() == osPlus ? QStringLiteral(" +") : QStringLiteral(" -"))
        + QLatin1Char(' ') + value + QLatin1Char(' ') + LabelAt(OddsOffsetUnits(), offset.Kind());
}

} // namespace

// ---- TMarketIdent -----------------------------------------------------------------

TMarketIdent::TMarketIdent() = default;

// The pattern of the Assign methods below: a source of an unrelated class is handed to the base
// class and no field is copied here.
void TMarketIdent::Assign(const TStreamable& source)
{
    const auto* ident = SameClass<TMarketIdent>(source);
    if (!ident) {
        TPersistentObject::Assign(source);
        return;
    }
    FIdentKind = ident->FIdentKind;
    FOtherMarketType = ident->FOtherMarketType;
}

bool TMarketIdent::IsPropertyStored(const TPropertyInfo& property) const
{
    if (Named(property, "OtherMarketType"))
        return FIdentKind == mikOther;
    return true;
}

// ---- TSelectionIdent --------------------------------------------------------------

TSelectionIdent::TSelectionIdent(QObject* ownerComp)
    : FOwnerComp(ownerComp)
{
}

QString TSelectionIdent::RuntimeName() const
{
    return FRuntimeName.Value().trimmed();
}

void TSelectionIdent::SetRuntimeName(const QString& value)
{
    FRuntimeName.Change(value.trimmed());
}

void TSelectionIdent::Assign(const TStreamable& source)
{
    const auto* ident = SameClass<TSelectionIdent>(source);
    if (!ident) {
        TPersistentObject::Assign(source);
        return;
    }
    // The fields are copied directly; the runtime name is not among them, so the target keeps its
    // own.
    FIdentKind = ident->FIdentKind;
    FName = ident->FName;
    FRow = ident->FRow;
    FPos = ident->FPos;
    FSortDesc = ident->FSortDesc;
    FVolSortAsc = ident->FVolSortAsc;
    FVarName = ident->FVarName;
    FLastBetType = ident->FLastBetType;
    FLastBetStatus = ident->FLastBetStatus;
}

bool TSelectionIdent::IsPropertyStored(const TPropertyInfo& property) const
{
    if (Named(property, "Name"))
        return FIdentKind == ikByName;
    if (Named(property, "Row"))
        return FIdentKind == ikByRow;
    // A range over the enum, from ikByPos to ikBySaddlecloth. A new kind that uses Pos has to be
    // placed between them, or its position is not saved.
    if (Named(property, "Pos"))
        return FIdentKind >= ikByPos && FIdentKind <= ikBySaddlecloth;
    if (Named(property, "SortDesc"))
        return PositionOrderOf(FIdentKind) != nullptr;
    if (Named(property, "VolSortAsc"))
        return FIdentKind == ikByPosVol;
    if (Named(property, "VarName"))
        return FIdentKind == ikFromVar && !FVarName.trimmed().isEmpty();
    if (Named(property, "LastBetType") || Named(property, "LastBetStatus"))
        return FIdentKind == ikLastBetSelection;
    return true;
}

// Null means that no selection fits. `raise` matters for the variable kind alone: with false its
// rule errors also become null, while exceptions of other types still pass through.
TContender* TSelectionIdent::GetSelection(
    TReadOnlyMarket* market, const TContenderList& selections, bool raise) const
{
    switch (FIdentKind) {
    case ikByName:
        return FindContenderByName(selections, FName);
    // A name set while running takes precedence; until there is one, the stored name is used.
    case ikAtRuntime: {
        const QString runtimeName = RuntimeName();
        return FindContenderByName(selections, runtimeName.isEmpty() ? FName : runtimeName);
    }
    case ikLastBetSelection:
        return LastBetSelection(market, selections);
    case ikByPosVol:
        return RunnerAt(selections, FVolSortAsc ? CompareByTotalMatched : CompareByTotalMatchedDesc,
            FPos);
    case ikByStallDraw:
        return RaceCardRunner(selections, FPos, &TExtContender::StallDraw);
    case ikBySaddlecloth:
        return RaceCardRunner(selections, FPos, &TExtContender::SaddleclothNumber);
    // One contender has to be returned even for this kind, so the first runner by start position
    // stands for them.
    case ikAll:
        return RunnerAt(selections, CompareByStartPos, 1);
    case ikFromVar: {
        try {
            return VarSelection(market, selections);
        } catch (const ERuleException&) {
            if (raise)
                throw;
            return nullptr;
        }
    }
    default:
        break;
    }
    const TPositionOrder* order = PositionOrderOf(FIdentKind);
    if (!order)
        return nullptr;
    // The row kind counts with its own field, the others in the table with Pos. Ascending order at
    // position 1 and descending order at position 1 thus name opposite ends of the same ranking.
    TContender* runner = RunnerAt(selections, FSortDesc ? order->Desc : order->Asc,
        FIdentKind == ikByRow ? FRow : FPos);
    if (!runner)
        return nullptr;
    // The SP positions name a selection only while it has that SP.
    switch (FIdentKind) {
    case ikByPosNearSP: return runner->NearSP() > 1 ? runner : nullptr;
    case ikByPosFarSP: return runner->FarSP() > 1 ? runner : nullptr;
    case ikByPosActualSP: return runner->ActualSP() > 1 ? runner : nullptr;
    default: return runner;
    }
}

TContender* TSelectionIdent::LastBetSelection(
    TReadOnlyMarket* market, const TContenderList& selections) const
{
    if (!FOwnerComp || !market)
        return nullptr;
    // Each flag excludes only the opposite type, so any value other than lbtBack and lbtLay
    // accepts both sides.
    const bool back = FLastBetType != lbtLay;
    const bool lay = FLastBetType != lbtBack;
    TBetKey unmatched;
    // The two lists are locked one after the other, each in its own block, so this method does not
    // hold both locks at once.
    if (FLastBetStatus != lbsMatched) {
        auto bets = market->UnmatchedBets().ReadLocked();
        const TSingleBet* last = nullptr;
        for (int i = 0; i < bets->Count(); ++i) {
            const TSingleBet* bet = bets->Items(i);
            // Among unmatched bets the highest reference id counts as the last one; they have no
            // matching time to go by. The matched list below is ranked by MatchedDate instead.
            if (SideWanted(*bet, back, lay)
                && (!last || CompareBetRefIds(bet->BetRefId(), last->BetRefId()) > 0))
                last = bet;
        }
        unmatched = KeyOf(last);
    }
    TBetKey matched;
    if (FLastBetStatus != lbsUnmatched) {
        auto bets = market->MatchedBets().ReadLocked();
        const TSingleBet* last = nullptr;
        for (int i = 0; i < bets->Count(); ++i) {
            const TSingleBet* bet = bets->Items(i);
            if (SideWanted(*bet, back, lay) && (!last || bet->MatchedDate() > last->MatchedDate()))
                last = bet;
        }
        matched = KeyOf(last);
    }
    const TBetKey* chosen = nullptr;
    // Between the two lists the higher reference id decides. Equal ids go to the matched key, as
    // when one bet has a portion in each list; its selection is the same either way.
    if (unmatched.Found && matched.Found)
        chosen = CompareBetRefIds(unmatched.BetRefId, matched.BetRefId) > 0 ? &unmatched : &matched;
    else if (unmatched.Found)
        chosen = &unmatched;
    else if (matched.Found)
        chosen = &matched;
    // The search uses the handicap as well as the id, because one selection id can occur at
    // several handicaps.
    return chosen ? FindContender(selections, chosen->SelectionId, chosen->Handicap) : nullptr;
}

TContender* TSelectionIdent::VarSelection(
    TReadOnlyMarket* market, const TContenderList& selections) const
{
    const QString prefix = OwnerPrefix(FOwnerComp);
    const QString name = FVarName.trimmed();
    if (name.isEmpty())
        throw ERuleException(prefix + QString::fromLatin1(SVarNameEmpty));
    // Three things raise in turn: an empty name, a variable that does not exist, and a value that
    // is not a selection. Whether that selection is in this list is not tested here; the result of
    // the search is returned as it is.
    QVariant value;
    if (!AppVarStore().TryGetResolved(name, GetMarketVarContext(market), value))
        throw ERuleException(prefix + QString::fromLatin1(SVarNotExists).arg(name));
    if (!IsSelectionVariant(value))
        throw ERuleException(prefix + QString::fromLatin1(SVarInvalidType).arg(name));
    return FindContender(
        selections, GetSelectionVariantId(value), GetSelectionVariantHandicap(value));
}

// ---- Odds offsets -----------------------------------------------------------------

TSimpleOffset::TSimpleOffset() = default;

void TSimpleOffset::SetValue(double value)
{
    FValue = value;
}

void TSimpleOffset::Assign(const TStreamable& source)
{
    const auto* offset = SameClass<TSimpleOffset>(source);
    if (!offset) {
        TPersistentObject::Assign(source);
        return;
    }
    FValue = offset->FValue;
    FKind = offset->FKind;
}

void TSimpleOffset::DefineProperties(TFiler& filer)
{
    DefineAbsValue(filer, FValue, [this](double value) { SetValue(value); });
}

// Moves a price by the stored value in the direction of `sign`. Values that amount to no movement
// return the price as it came, without rounding it to valid odds.
double TSimpleOffset::GetOffsetValue(TOffsetSign sign, double price) const
{
    const double value = FValue;
    // A file may hold anything: 1e300 or NaN must neither overflow the tick
    // count nor make the price NaN.
    if (!std::isfinite(value))
        return price;
    // Anything but osMinus counts as up, including a sign value out of range.
    const bool up = sign != osMinus;
    double moved = price;
    switch (FKind) {
    case okTicks: {
        // Ticks are whole: 0.4 becomes 0 and leaves the price alone, and 2.5 becomes 2 because
        // halves go to the even number. The clamp must come before the cast, since converting a
        // double that does not fit an int is undefined.
        const double rounded = std::nearbyint(value);
        const int count = static_cast<int>(std::clamp(rounded,
            -static_cast<double>(MaxOffsetTickCount), static_cast<double>(MaxOffsetTickCount)));
        if (count == 0)
            return price;
        moved = up ? MoveOddsUp(count, price) : MoveOddsDown(count, price);
        break;
    }
    case okOdds:
    case okPercent:
    case okPercentTrue: {
        if (std::abs(value) <= 0.001)
            return price;
        // At a price of 4 and a value of 10, okOdds steps by 10, okPercent by 10 * 4 / 100 = 0.4,
        // and okPercentTrue by 10 * (4 - 1) / 100 = 0.3, a share of the winnings without the
        // stake.
        double step = value;
        if (FKind == okPercent)
            step = value * price / 100;
        else if (FKind == okPercentTrue)
            step = value * (price - 1) / 100;
        // The sum can fall between two prices the exchange accepts, so it is rounded to valid
        // odds; going up by 0.3 from 4 hands 4.3 to the rounding.
        moved = RoundToValidOdds(up ? price + step : price - step);
        break;
    }
    default:
        return price;
    }
    // Only the limit in the direction of the move is applied: 1000 when going up, 1.01 when going
    // down.
    return up ? std::min(moved, 1000.0) : std::max(moved, 1.01);
}

TOddsOffset::TOddsOffset() = default;

void TOddsOffset::Assign(const TStreamable& source)
{
    // A plain TSimpleOffset has no sign to give, so this offset keeps its own and takes over value
    // and kind through the base.
    if (const auto* offset = SameClass<TOddsOffset>(source))
        FSign = offset->FSign;
    TSimpleOffset::Assign(source);
}

// ---- TPriceIdent ------------------------------------------------------------------

TPriceIdent::TPriceIdent()
    : FOffset(std::make_unique<TOddsOffset>())
{
}

TPriceIdent::~TPriceIdent() = default;

void TPriceIdent::SetFixedPrice(double value)
{
    FFixedPrice = value;
}

void TPriceIdent::SetTicksOffset(int value)
{
    // Setting the number it already has changes nothing, so an offset edited in the meantime is
    // not overwritten.
    if (value == FTicksOffset)
        return;
    FTicksOffset = value;
    FOffset->SetKind(okTicks);
    // The number is split into direction and size: -3 becomes osMinus with 3. It is widened to
    // double before abs because the lowest int has no positive counterpart.
    FOffset->SetSign(value < 0 ? osMinus : osPlus);
    FOffset->SetValue(std::abs(static_cast<double>(value)));
}

void TPriceIdent::SetOffset(TOddsOffset* value)
{
    // The contents are copied into the object owned here and the caller keeps `value`. Null is
    // ignored, and so is the own offset, which a property editor may hand back.
    if (value && value != FOffset.get())
        FOffset->Assign(*value);
}

void TPriceIdent::Assign(const TStreamable& source)
{
    const auto* ident = SameClass<TPriceIdent>(source);
    if (!ident) {
        TPersistentObject::Assign(source);
        return;
    }
    FPriceKind = ident->FPriceKind;
    FFixedPrice = ident->FFixedPrice;
    FBetClarifier = ident->FBetClarifier;
    FTicksOffset = ident->FTicksOffset;
    FOffset->Assign(*ident->FOffset);
    FSelExpr = ident->FSelExpr;
}

bool TPriceIdent::IsPropertyStored(const TPropertyInfo& property) const
{
    if (Named(property, "FixedPrice"))
        return FPriceKind == pkFixedPrice;
    if (Named(property, "BetClarifier"))
        return IsUserBetKind(FPriceKind);
    // The offset is left out for exactly the two kinds for which GetPrice returns before reaching
    // it.
    if (Named(property, "Offset"))
        return FPriceKind != pkFixedPrice && FPriceKind != pkSelExpr;
    if (Named(property, "SelExpr"))
        return FPriceKind == pkSelExpr;
    return true;
}

double TPriceIdent::GetPrice(TReadOnlyMarket* market, const TContender* selection) const
{
    // Fixed prices and expression results are returned as they are, without offset and without a
    // test that they exceed 1; callers that need real odds must check.
    if (FPriceKind == pkFixedPrice)
        return FFixedPrice;
    if (FPriceKind == pkSelExpr)
        return EvalSelectionExpr(market, selection, FSelExpr);
    const double base = BasePrice(market, selection, FPriceKind, FBetClarifier);
    // Odds include the stake, so a base of 1 or less is not a price. Without this test the offset
    // would turn a missing price of 0 into odds that look real.
    return base > 1 ? FOffset->GetOffset(base) : 0;
}

// ---- TPriceIdentOptional ------------------------------------------------------------

TPriceIdentOptional::TPriceIdentOptional() = default;

void TPriceIdentOptional::SetFixedPrice(double value)
{
    FFixedPrice = value;
}

void TPriceIdentOptional::Assign(const TStreamable& source)
{
    const auto* ident = SameClass<TPriceIdentOptional>(source);
    if (!ident) {
        TPersistentObject::Assign(source);
        return;
    }
    FPriceKind = ident->FPriceKind;
    FFixedPrice = ident->FFixedPrice;
    FOffset = ident->FOffset;
}

bool TPriceIdentOptional::IsPropertyStored(const TPropertyInfo& property) const
{
    if (Named(property, "FixedPrice"))
        return FPriceKind == poFixedPrice;
    if (Named(property, "Offset"))
        return FPriceKind == poBackPrice || FPriceKind == poLayPrice;
    return true;
}

double TPriceIdentOptional::GetPrice(const TContender* selection) const
{
    if (FPriceKind == poFixedPrice)
        return FFixedPrice;
    // Without a selection, or for a kind that uses no price, the answer is 0, the same as for a
    // price that is missing.
    if ((FPriceKind != poBackPrice && FPriceKind != poLayPrice) || !selection)
        return 0;
    const double price = FPriceKind == poBackPrice ? selection->BackOdd3() : selection->LayOdd1();
    if (!(price > 1))
        return 0;
    // The limit guards against absurd counts from a file and also makes the negation below
    // possible: -count would overflow for the lowest int.
    const int count = std::clamp(FOffset, -MaxOffsetTickCount, MaxOffsetTickCount);
    if (count > 0)
        return std::min(MoveOddsUp(count, price), 1000.0);
    if (count < 0)
        return std::max(MoveOddsDown(-count, price), 1.01);
    return price;
}

// ---- TPriceIdentOptional3 -----------------------------------------------------------

TPriceIdentOptional3::TPriceIdentOptional3()
    : FSinglePrice(std::make_unique<TPriceIdent>())
    , FFromPrice(std::make_unique<TPriceIdent>())
    , FToPrice(std::make_unique<TPriceIdent>())
{
    // The range starts as wide as the odds go, from 1.01 to 1000, so a new range excludes nothing
    // until it is narrowed.
    FSinglePrice->SetFixedPrice(1.01);
    FFromPrice->SetFixedPrice(1.01);
    FToPrice->SetFixedPrice(1000);
}

TPriceIdentOptional3::~TPriceIdentOptional3() = default;

void TPriceIdentOptional3::SetSinglePrice(TPriceIdent* value)
{
    // The inner prices live as long as this object; the setters copy into them, so pointers
    // obtained from the getters stay valid.
    if (value && value != FSinglePrice.get())
        FSinglePrice->Assign(*value);
}

void TPriceIdentOptional3::SetFromPrice(TPriceIdent* value)
{
    if (value && value != FFromPrice.get())
        FFromPrice->Assign(*value);
}

void TPriceIdentOptional3::SetToPrice(TPriceIdent* value)
{
    if (value && value != FToPrice.get())
        FToPrice->Assign(*value);
}

void TPriceIdentOptional3::Assign(const TStreamable& source)
{
    const auto* ident = SameClass<TPriceIdentOptional3>(source);
    if (!ident) {
        TPersistentObject::Assign(source);
        return;
    }
    FPriceKind = ident->FPriceKind;
    FSinglePrice->Assign(*ident->FSinglePrice);
    FFromPrice->Assign(*ident->FFromPrice);
    FToPrice->Assign(*ident->FToPrice);
}

bool TPriceIdentOptional3::IsPropertyStored(const TPropertyInfo& property) const
{
    if (Named(property, "SinglePrice"))
        return FPriceKind == pk3SingleOdds;
    if (Named(property, "FromPrice") || Named(property, "ToPrice"))
        return FPriceKind == pk3OddsRange;
    return true;
}

bool TPriceIdentOptional3::CheckPrice(
    TReadOnlyMarket* market, const TContender* selection, double price) const
{
    // The bounds are worked out anew at each call, including any expressions in them. To test many
    // prices against one selection, call GetOddsBounds once and reuse the result.
    return GetOddsBounds(market, selection).Contains(price);
}

TOddsBounds TPriceIdentOptional3::GetOddsBounds(TReadOnlyMarket* market, const TContender* selection) const
{
    TOddsBounds bounds;
    switch (FPriceKind) {
    case pk3AnyOdds:
        bounds.Valid = true;
        // Infinite limits let any number through, including the 0 that stands for a missing price.
        bounds.Low = -std::numeric_limits<double>::infinity();
        bounds.High = std::numeric_limits<double>::infinity();
        break;
    case pk3SingleOdds: {
        const double single = FSinglePrice->GetPrice(market, selection);
        // A price that could not be found arrives as 0 and makes the bounds invalid, rather than a
        // range from 0 to 0.
        bounds.Valid = single > 1;
        bounds.Low = single;
        bounds.High = single;
        break;
    }
    case pk3OddsRange: {
        const double from = FFromPrice->GetPrice(market, selection);
        const double to = FToPrice->GetPrice(market, selection);
        // Both ends must be real prices; one missing end invalidates the range instead of leaving
        // it open.
        bounds.Valid = from > 1 && to > 1;
        // The ends may be given in either order, and offsets or moving prices can also make them
        // cross: from 5 to 2 is the range 2 to 5.
        bounds.Low = std::min(from, to);
        bounds.High = std::max(from, to);
        break;
    }
    default:
        break;
    }
    return bounds;
}

// ---- TPriceIdent2 -------------------------------------------------------------------

TPriceIdent2::TPriceIdent2()
    : FOffset(std::make_unique<TOddsOffset>())
{
}

TPriceIdent2::~TPriceIdent2() = default;

void TPriceIdent2::SetOffset(TOddsOffset* value)
{
    if (value && value != FOffset.get())
        FOffset->Assign(*value);
}

void TPriceIdent2::Assign(const TStreamable& source)
{
    const auto* ident = SameClass<TPriceIdent2>(source);
    if (!ident) {
        TPersistentObject::Assign(source);
        return;
    }
    FPriceKind2 = ident->FPriceKind2;
    FOffset->Assign(*ident->FOffset);
    FBetClarifier = ident->FBetClarifier;
}

bool TPriceIdent2::IsPropertyStored(const TPropertyInfo& property) const
{
    // The kind is converted first because the range test knows only the TPriceKind values.
    if (Named(property, "BetClarifier"))
        return IsUserBetKind(AsPriceKind(FPriceKind2));
    return true;
}

double TPriceIdent2::GetPrice(TReadOnlyMarket* market, const TContender* selection) const
{
    // Takes the same path as TPriceIdent::GetPrice, but this class has no fixed price or
    // expression, so every result is either 0 or an offset market price.
    const double base = BasePrice(market, selection, AsPriceKind(FPriceKind2), FBetClarifier);
    return base > 1 ? FOffset->GetOffset(base) : 0;
}

// ---- Stakes and amounts -------------------------------------------------------------

TStakeIdent::TStakeIdent() = default;

void TStakeIdent::SetValue(double value)
{
    FValue = value;
}

void TStakeIdent::Assign(const TStreamable& source)
{
    const auto* ident = SameClass<TStakeIdent>(source);
    if (!ident) {
        TPersistentObject::Assign(source);
        return;
    }
    FStakeType = ident->FStakeType;
    FValue = ident->FValue;
    FStakeIsLiability = ident->FStakeIsLiability;
    FSelExpr = ident->FSelExpr;
}

bool TStakeIdent::IsPropertyStored(const TPropertyInfo& property) const
{
    // The flag is written for the three types for which GetStake looks at it.
    if (Named(property, "StakeIsLiability"))
        return FStakeType == stFixedAmount || FStakeType == stPercOfBalance
            || FStakeType == stPercOfBank;
    if (Named(property, "SelExpr"))
        return FStakeType == stSelExpr;
    return true;
}

// The amount before any conversion for odds and before rounding: 2 percent of a balance of 500
// gives 10. The wallet types raise when the balance is unknown; the fixed and book types return
// the value itself.
double TStakeIdent::GetValueAmt(TReadOnlyMarket* market, const TContender* selection) const
{
    switch (FStakeType) {
    case stPercOfBalance: return WalletFunds(false) * FValue / 100;
    case stPercOfBank: return WalletFunds(true) * FValue / 100;
    case stSelExpr: return EvalSelectionExpr(market, selection, FSelExpr);
    default: return FValue;
    }
}

// Converts the amount into the stake to send. The bet side plays no part, so a liability is
// converted in the same way for back and lay bets.
double TStakeIdent::GetStake(TReadOnlyMarket* market, const TContender* selection,
    double betOdds, TBidType betSide) const
{
    Q_UNUSED(betSide)
    double amount = GetValueAmt(market, selection);
    switch (FStakeType) {
    case stFixedAmount:
    case stPercOfBalance:
    case stPercOfBank:
        // For a lay bet the liability is stake * (odds - 1), so a liability of 30 at odds of 4
        // gives a stake of 10. Odds of 1 or less give 0 and avoid a division by zero.
        if (FStakeIsLiability)
            amount = betOdds > 1 ? amount / (betOdds - 1) : 0;
        break;
    case stByBookPrc:
        // Here the stake is the one that returns the amount when it wins: 100 at odds of 4 gives
        // 25, since 25 * 4 = 100.
        amount = betOdds > 1 ? amount / betOdds : 0;
        break;
    default:
        break;
    }
    return RoundToCents(amount);
}

TAmountIdent::TAmountIdent() = default;

void TAmountIdent::SetValue(double value)
{
    FValue = value;
}

void TAmountIdent::Assign(const TStreamable& source)
{
    const auto* ident = SameClass<TAmountIdent>(source);
    if (!ident) {
        TPersistentObject::Assign(source);
        return;
    }
    FStakeType = ident->FStakeType;
    FValue = ident->FValue;
}

double TAmountIdent::GetAmount(qint32 exchangeId) const
{
    switch (FStakeType) {
    case stFixedAmount:
        return FValue;
    case stPercOfBalance:
    case stPercOfBank: {
        // The wallet is read for exchange id 1 only; any other id gives 0 and does not raise for a
        // missing balance.
        const double funds = exchangeId == 1 ? WalletFunds(FStakeType == stPercOfBank) : 0;
        // Dividing by 100 for the percentage and multiplying by 100 for cents cancel out, so the
        // product is already in cents: 3 percent of 250.37 is 751.11, rounded to 751, which is
        // 7.51.
        return std::nearbyint(funds * FValue) / 100;
    }
    // The remaining types need odds or a selection, and neither is available here.
    default:
        throw ERuleException(QString::fromLatin1(SUnsupportedStakeType));
    }
}

TChangeablePersistent::TChangeablePersistent() = default;

TMarketAmountIdent::TMarketAmountIdent() = default;

void TMarketAmountIdent::SetMarketAmount(TMarketAmount value)
{
    // The field is set before Change is called, so whoever is told of the change already reads the
    // new value. Setting the same value again also reports a change.
    FMarketAmount = value;
    Change();
}

void TMarketAmountIdent::SetValue(double value)
{
    FValue = value;
    Change();
}

void TMarketAmountIdent::SetMarketExpr(const QString& value)
{
    FMarketExpr = value;
    Change();
}

void TMarketAmountIdent::Assign(const TStreamable& source)
{
    const auto* ident = SameClass<TMarketAmountIdent>(source);
    if (!ident) {
        TChangeablePersistent::Assign(source);
        return;
    }
    FMarketAmount = ident->FMarketAmount;
    FValue = ident->FValue;
    FMarketExpr = ident->FMarketExpr;
}

bool TMarketAmountIdent::IsPropertyStored(const TPropertyInfo& property) const
{
    // Value and MarketExpr exclude each other: the stream holds the one that the chosen kind
    // reads.
    if (Named(property, "Value"))
        return FMarketAmount != maMarketExpr;
    if (Named(property, "MarketExpr"))
        return FMarketAmount == maMarketExpr;
    return true;
}

double TMarketAmountIdent::GetAmount(
    TReadOnlyMarket* market, ::TSortBy sortBy, ::TSortOrder sortOrder) const
{
    switch (FMarketAmount) {
    case maFixed:
        return FValue;
    case maPercOfBalance:
    case maPercOfBank:
        // Rounded to whole cents in the same way as TAmountIdent::GetAmount. The sorting arguments
        // matter for the expression kind alone.
        return std::nearbyint(WalletFunds(FMarketAmount == maPercOfBank) * FValue) / 100;
    case maMarketExpr:
        return EvalMarketExpr(market, sortBy, sortOrder, FMarketExpr);
    default:
        throw ERuleException(QString::fromLatin1(SUnsupportedStakeType));
    }
}

// ---- Times, orders, volumes and scores ----------------------------------------------

TPriceTimeIdent::TPriceTimeIdent() = default;

void TPriceTimeIdent::Assign(const TStreamable& source)
{
    const auto* ident = SameClass<TPriceTimeIdent>(source);
    if (!ident) {
        TPersistentObject::Assign(source);
        return;
    }
    FTimeKind = ident->FTimeKind;
    FDuration = ident->FDuration;
    FValue = ident->FValue;
}

bool TPriceTimeIdent::IsPropertyStored(const TPropertyInfo& property) const
{
    // "Now" needs neither a unit nor a number, so both are left out of the stream for it.
    if (Named(property, "Duration") || Named(property, "Value"))
        return FTimeKind != tk2Now;
    return true;
}

TSelectionSortingIdent::TSelectionSortingIdent() = default;

RuleIdentTypes::TSortBy TSelectionSortingIdent::StoredSortBy() const
{
    // The stream uses the enum declared in RuleIdentTypes and the rest of the code the global one.
    // The four accessors convert by number, so both declarations must give their members the same
    // values.
    return static_cast<RuleIdentTypes::TSortBy>(FSortBy);
}

void TSelectionSortingIdent::SetStoredSortBy(RuleIdentTypes::TSortBy value)
{
    FSortBy = static_cast<::TSortBy>(value);
}

RuleIdentTypes::TSortOrder TSelectionSortingIdent::StoredSortOrder() const
{
    return static_cast<RuleIdentTypes::TSortOrder>(FSortOrder);
}

void TSelectionSortingIdent::SetStoredSortOrder(RuleIdentTypes::TSortOrder value)
{
    FSortOrder = static_cast<::TSortOrder>(value);
}

void TSelectionSortingIdent::Assign(const TStreamable& source)
{
    const auto* ident = SameClass<TSelectionSortingIdent>(source);
    if (!ident) {
        TPersistentObject::Assign(source);
        return;
    }
    FSortBy = ident->FSortBy;
    FSortOrder = ident->FSortOrder;
}

TVolumeOffset::TVolumeOffset() = default;

void TVolumeOffset::SetValue(double value)
{
    FValue = value;
}

void TVolumeOffset::Assign(const TStreamable& source)
{
    const auto* offset = SameClass<TVolumeOffset>(source);
    if (!offset) {
        TPersistentObject::Assign(source);
        return;
    }
    FValue = offset->FValue;
    FKind = offset->FKind;
    FSign = offset->FSign;
}

void TVolumeOffset::DefineProperties(TFiler& filer)
{
    DefineAbsValue(filer, FValue, [this](double value) { SetValue(value); });
}

double TVolumeOffset::GetOffset(double volume) const
{
    // As with the odds offset, anything but osMinus adds.
    const double sign = FSign == osMinus ? -1 : 1;
    switch (FKind) {
    case ok2Value: return volume + sign * FValue;
    // The percentage is taken of the volume itself: 10 percent off 200 is 200 - 20 = 180. The
    // result has no lower limit, so a fixed value larger than the volume gives a negative one.
    case ok2Percentage: return volume + sign * FValue * volume / 100;
    default: return volume;
    }
}

TScoreOffset::TScoreOffset() = default;

void TScoreOffset::Assign(const TStreamable& source)
{
    const auto* offset = SameClass<TScoreOffset>(source);
    if (!offset) {
        TPersistentObject::Assign(source);
        return;
    }
    FValue = offset->FValue;
    FSign = offset->FSign;
}

int TScoreOffset::GetOffset(int score) const
{
    // Computed wide: a file may hold any 32-bit value.
    const qint64 moved = FSign == osMinus ? qint64(score) - FValue : qint64(score) + FValue;
    // A score of 2147483647 plus 1 stays at 2147483647; the cast alone would turn it negative.
    return static_cast<int>(std::clamp<qint64>(moved, INT_MIN, INT_MAX));
}

// ---- Resolution helpers -------------------------------------------------------------

double GetUserBetOdds(TReadOnlyMarket* market, qint32 selectionId, bool matched,
    TBetClarifier clarifier, bool back, double handicap)
{
    if (!market)
        return 0;
    // An unmatched bet has no matching time, so these two choices cannot pick one.
    if (!matched && (clarifier == bcMaxTimeMatched || clarifier == bcMinTimeMatched))
        return 0;
    // The lock lasts until the function returns, which keeps `chosen` valid through the loop and
    // the final read of its odds.
    auto bets = (matched ? market->MatchedBets() : market->UnmatchedBets()).ReadLocked();
    const TBidType side = back ? btBack : btLay;
    const TSingleBet* chosen = nullptr;
    for (int i = 0; i < bets->Count(); ++i) {
        // Handicaps are compared with a margin of 0.001 because they are doubles; the negated form
        // also skips a bet whose handicap is NaN.
        const TSingleBet* bet = bets->Items(i);
        if (bet->ContenderId() != selectionId || bet->BidType() != side
            || !(std::abs(bet->Handicap() - handicap) <= 0.001))
            continue;
        if (!chosen) {
            chosen = bet;
            continue;
        }
        // One pass keeps the best bet so far: odds of 3, 3.5 and 3.2 end at 3.5 with bcMaxOdds.
        // The comparisons are strict, so among equals the first in the list stays.
        bool better = false;
        switch (clarifier) {
        case bcMaxBetRefId: better = CompareBetRefIds(bet->BetRefId(), chosen->BetRefId()) > 0; break;
        case bcMinBetRefId: better = CompareBetRefIds(bet->BetRefId(), chosen->BetRefId()) < 0; break;
        case bcMaxOdds: better = bet->Odds() > chosen->Odds(); break;
        case bcMinOdds: better = bet->Odds() < chosen->Odds(); break;
        case bcMaxTimeMatched: better = bet->MatchedDate() > chosen->MatchedDate(); break;
        case bcMinTimeMatched: better = bet->MatchedDate() < chosen->MatchedDate(); break;
        default: return 0;
        }
        if (better)
            chosen = bet;
    }
    // 0 means that the selection has no such bet; BasePrice passes it on as a missing price.
    return chosen ? chosen->Odds() : 0;
}

double EvalSelectionExpr(
    TReadOnlyMarket* market, const TContender* selection, const QString& expression)
{
    // Without a market the result is 0, but a missing selection raises, since the expression is
    // about that selection.
    if (!market)
        return 0;
    if (!selection)
        throw ERuleException(QString::fromLatin1(SUnableToFindSelection));
    TCompiledEvaluator evaluator;
    TSEVarData data;
    // The order matters: variables are registered before Compile, which has to know their names,
    // and filled in before Evaluate reads them. `data` and `userVars` are declared outside these
    // steps because they must live until the evaluation is over.
    AddSelectionExprVars(evaluator, data);
    TUserVarData userVars;
    AddUserVarsToEvaluator(market, evaluator, expression, userVars);
    // The expression is compiled at each call, so a frequent caller pays for parsing as well as
    // for evaluating.
    evaluator.Compile(expression);
    FillSelectionExprData(market, *selection, market->Selections().Count(), data);
    RefreshUserVarValues(market, userVars);
    return static_cast<double>(evaluator.Evaluate());
}

double EvalMarketExpr(
    TReadOnlyMarket* market, ::TSortBy sortBy, ::TSortOrder sortOrder, const QString& expression)
{
    if (!market)
        return 0;
    TCompiledEvaluator evaluator;
    TMEVarData data;
    // The same sequence as for a selection: register, compile, fill, evaluate. Here the data
    // follows the given sort order, and the evaluation takes it as an argument too.
    AddMarketExprFuncs(evaluator, data);
    TUserVarData userVars;
    AddUserVarsToEvaluator(market, evaluator, expression, userVars);
    evaluator.Compile(expression);
    FillMarketExprData(market, sortBy, sortOrder, data);
    RefreshUserVarValues(market, userVars);
    return static_cast<double>(EvaluateMarketExpr(evaluator, data));
}

TContender* RequireSelection(TContender* selection)
{
    // For callers that cannot go on without a selection: the pointer comes back unchanged, so the
    // call can be used inside an expression.
    if (!selection)
        throw ERuleException(QString::fromLatin1(SUnableToFindSelection));
    return selection;
}

// ---- Labels and display texts -------------------------------------------------------

const std::array<QString, 6>& BetKindAbbrs()
{
    // Built at the first call and shared from then on; the language guarantees that this happens
    // once even when several threads arrive together. The returned reference stays valid until the
    // program ends.
    static const auto labels
        = Translated<6>({"U", "M", "O", "SL", "SSL", "USP"});
    return labels;
}

const std::array<QString, 2>& BetSideAbbrs()
{
    static const auto labels = Translated<2>({"B", "L"});
    return labels;
}

const std::array<QString, 2>& BetSideNames()
{
    static const auto labels = Translated<2>({"Back", "Lay"});
    return labels;
}

const std::array<QString, 4>& OddsOffsetUnits()
{
    // OffsetText picks the unit by the numeric value of the offset's kind, so the order here must
    // be that of the offset kinds.
    static const auto labels = Translated<4>({"tick(s)", "odds", "% (exact)", "% (true)"});
    return labels;
}

const std::array<QString, 7>& SortNames()
{
    static const auto labels = Translated<7>({"Betfair Row", "Back Odds", "Lay Odds", "LTP",
        "Traded Volume", "Near/Actual SP", "Far/Actual SP"});
    return labels;
}

QString GetBetClarifierName(TBetClarifier clarifier)
{
    // Looked up by the numeric value of the clarifier, so the order must follow TBetClarifier.
    static const auto names = Translated<6>({"Max Bet Ref Id", "Max Odds", "Max Time Matched",
        "Min Bet Ref Id", "Min Odds", "Min Time Matched"});
    return LabelAt(names, clarifier);
}

QString GetPriceIdentStr(const TPriceIdent& ident)
{
    if (ident.PriceKind() == pkFixedPrice)
        return FormatDecimal2(ident.FixedPrice());
    if (ident.PriceKind() == pkSelExpr)
        return ident.SelExpr().trimmed();
    QString text = PriceKindName(ident.PriceKind(), ident.BetClarifier());
    const TOddsOffset& offset = *ident.Offset();
    // Offsets up to 0.001 are left out, the same limit below which odds and percentage offsets do
    // not move a price. A larger one gives, for example, "Back Odds + 2 tick(s)". A kind without a
    // name stays empty and gets no offset text.
    if (!text.isEmpty() && std::abs(offset.Value()) > 0.001)
        text += OffsetText(offset, ShortestNumber(std::abs(offset.Value())));
    return text;
}

QString GetPriceIdent2Str(const TPriceIdent2& ident)
{
    QString text = PriceKindName(AsPriceKind(ident.PriceKind2()), ident.BetClarifier());
    const TOddsOffset& offset = *ident.Offset();
    if (!text.isEmpty() && std::abs(offset.Value()) > 0.001)
        text += OffsetText(offset, FormatDecimal2(std::abs(offset.Value())));
    return text;
}

QString GetPriceTimeIdentStr(const TPriceTimeIdent& ident)
{
    // A time of 0 units ago is the present, so it reads as "Now" whatever the unit.
    if (ident.TimeKind() == tk2Now || ident.Value() == 0)
        return TranslateText(QStringLiteral("Now"));
    // The first text ends in a blank that separates the unit from "ago"; a translation that drops
    // it runs the two words together.
    return TranslateText(QStringLiteral("%1 %2 "))
               .arg(ident.Value())
               .arg(DurationUnitName(ident.Duration()))
        + TranslateText(QStringLiteral("ago"));
}
