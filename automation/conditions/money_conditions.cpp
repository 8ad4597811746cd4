/*
 * Compares sums of money on a market or one of its selections with configured limits: weight of
 * money, stake difference, traded amounts and matched volume. Every Check starts with
 * CheckTargetMarket and gives false without a market. Selection data is read in a callback under
 * the selections' lock, where only numbers are copied out; the comparison and the debug text
 * follow once the lock is gone. TSelectionVolumeCondition works on a copy instead when its own
 * prices need to read the market, and sums price ranges through GetTradedVolumeInRange. An
 * identifier that names no selection raises, so a zero amount is not mistaken for a missing
 * runner.
 */
#include <automation/conditions/money_conditions.h>

#include <automation/rule_values.h>

#include <market/price_history.h>
#include <market/read_only_market.h>

#include <model/account_currency.h>
#include <model/bets.h>
#include <model/betting_math.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QString Percent(double value)
{
    return FormatDecimal2(value) + QLatin1Char('%');
}

// The one selection a check reads, raising when the identifier names none;
// `read` runs under the selections' lock (or on a copy).
template <typename TRead>
void ReadSelection(const TSelectionCondition& condition, TReadOnlyMarket& market, TRead read)
{
    // Tells "no such selection" apart from a `read` that ran and found only zeros. It is set
    // inside the callback and acted on after the locked read has finished.
    bool found = false;
    const auto errors = ReadIdentSelections(market, {condition.SelectionIdent()},
        [&](std::size_t, const TContender* selection, const TContenderList& selections) {
            if (!selection)
                return;
            found = true;
            read(*selection, selections);
        });
    // An error kept for the identifier goes first, since it says more than the plain "not found"
    // that follows. One identifier was passed, so front() is its entry.
    if (errors.front())
        std::rethrow_exception(errors.front());
    if (!found)
        condition.CheckSelectionFound(nullptr);
}

} // namespace

namespace {

// Every price of the ladder from 1.01 to 1000 with its key, lowest first.
const std::vector<TPriceItem>& LadderPrices()
{
    // Built on the first call and shared read-only afterwards; the language makes this
    // initialisation happen once even with several threads.
    static const std::vector<TPriceItem> ladder = [] {
        std::vector<TPriceItem> prices;
        double price = MinLadderPrice;
        // The 0.001 absorbs rounding errors that add up in the steps and is far below the gap
        // between two prices, so the top price of 1000 is still included.
        while (price <= MaxLadderPrice + 0.001) {
            // Odds takes the key, BFOdds the price itself. Levels are matched by key, which avoids
            // comparing fractional prices for equality.
            prices.push_back({OddsKey(price), price, 0});
            const double next = GetNextOdds(false, price);
            // Ends the walk when the next price does not rise, as may happen at the top of the
            // ladder; without it the loop would keep adding the same price.
            if (!(next > price + 0.001))
                break;
            price = next;
        }
        return prices;
    }();
    return ladder;
}

// Price identifiers of these kinds read the user's bets or evaluate an
// expression over the market: they must not run under the selections' lock.
bool ReadsTheMarket(const TPriceIdent& ident)
{
    const TPriceKind kind = ident.PriceKind();
    // The range test depends on the order of the TPriceKind enumerators: a kind that reads bets
    // has to lie between pkUBBOdds and pkMLBOdds, or be named here, to be evaluated off the lock.
    return kind == pkSelExpr || (kind >= pkUBBOdds && kind <= pkMLBOdds);
}

} // namespace

// Adds up the traded amounts at the ladder prices between two prices, both ends included. The ends
// may come in either order: 3.0 to 2.0 covers the same range as 2.0 to 3.0.
double GetTradedVolumeInRange(const TBaseContender& selection, double from, double to)
{
    // Odds of 1 or less are no price, for instance a 0 from a price that could not be found.
    // Written as a negated comparison so that NaN ends up here too.
    if (!(from > 1) || !(to > 1))
        return 0;
    // Clamped to the ladder: a walk past 1000 would never end, as each step
    // from there leads further off the ladder.
    const double low = std::clamp(std::min(from, to), MinLadderPrice, MaxLadderPrice);
    // Uses the larger of the two arguments whichever was passed first, so `low` cannot exceed
    // `high`.
    const double high = std::clamp(std::max(from, to), MinLadderPrice, MaxLadderPrice);
    // The ladder's prices from the first one not below the lower end up,
    // each with the traded level of its key when there is one. An end
    // between two ladder prices (a price moved by an exact percentage) takes
    // none below it; rounding it to the nearest price could.
    const std::vector<TPriceItem>& ladder = LadderPrices();
    // The binary search relies on the ladder being in ascending order. The small allowance keeps a
    // price that is a rounding error above its ladder step from losing that step.
    auto tick = std::lower_bound(ladder.begin(), ladder.end(), low - 0.001,
        [](const TPriceItem& item, double price) { return item.BFOdds < price; });
    const TPriceItems& levels = selection.TradedVolumes();
    auto level = levels.begin();
    double sum = 0;
    // Walks ladder and levels side by side in one pass, which needs the traded volumes in
    // ascending key order. With 50 traded at 2.0, 30 at 2.02 and 20 at 2.1, a range of 2.0 to 2.02
    // adds 50 and 30 and ends with 80.
    for (; tick != ladder.end() && tick->BFOdds <= high + 0.001; ++tick) {
        // Passes over levels below the current ladder price, such as those under the range.
        // `level` is not reset between prices, so no level is added twice.
        while (level != levels.end() && level->Odds < tick->Odds)
            ++level;
        if (level == levels.end())
            break;
        if (level->Odds == tick->Odds)
            sum += level->Amount;
    }
    return sum;
}

// ---- TWoMCondition -----------------------------------------------------------------

TWoMCondition::TWoMCondition() = default;

void TWoMCondition::SetWoMValue(double value)
{
    FWoMValue = value;
}

bool TWoMCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    // Fetched before the selections are locked, so that the callback only has to calculate.
    const TWoMType type = GetGlobalWoMType();
    double weight = 0;
    bool hasValue = false;
    ReadSelection(*this, *market, [&](const TContender& selection, const TContenderList&) {
        hasValue = CalcWeightOfMoneyPercent(selection, type, weight);
    });
    // Without a value the debug text shows zero, and the result below is false even for a "less
    // than" comparison that zero would meet.
    if (!hasValue)
        weight = 0;
    SetDebugText([&] { return QString(Percent(weight)); });
    return hasValue && MatchCmpKindFloat(FCmpKind, weight, FWoMValue);
}

QString TWoMCondition::GetDisplayStr() const
{
    // All values go into one arg call, which replaces the markers in a single step; a selection
    // name that contains "%2" is therefore left alone. The last percent sign of the pattern is
    // plain text.
    return GetMarketPrefix()
        + TranslateText("WoM ('%1') %2 %3%").arg(GetSelectionName(), CmpKindSymbol(FCmpKind), FormatDecimal2(FWoMValue));
}

QString TWoMCondition::GetConditionName() const
{
    return QStringLiteral("Selection Weight of Money");
}

QString TWoMCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(WoMConditionFrameClass);
}

void TWoMCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FCmpKind = ckGreaterThan;
    FWoMValue = 200;
}

// ---- TStakeDiffCondition --------------------------------------------------------------

TStakeDiffCondition::TStakeDiffCondition() = default;

void TStakeDiffCondition::SetDiffAmount(double value)
{
    FDiffAmount = value;
}

// Sums the matched stakes on one selection, backs as positive and lays as negative, and compares
// the balance with FDiffAmount. Only stakes count, not the odds they were matched at.
bool TStakeDiffCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    qint32 selectionId = 0;
    double handicap = 0;
    // Only the id and the handicap leave the callback. The bets are locked after the selections
    // have been released, so the two locks are not held together and their order cannot matter.
    ReadSelection(*this, *market, [&](const TContender& selection, const TContenderList&) {
        selectionId = selection.ContenderId();
        handicap = selection.Handicap();
    });
    double sum = 0;
    {
        auto bets = market->MatchedBets().ReadLocked();
        // Without a bet list the balance stays 0 and is still compared, so "less than 10" holds on
        // a market with no bets.
        if (bets.get())
            for (int i = 0; i < bets->Count(); ++i) {
                const TSingleBet* bet = bets->Items(i);
                // The id alone is not enough: on handicap markets the same contender can be listed
                // with several handicaps, and each is a separate selection.
                if (bet->ContenderId() != selectionId || CompareDouble(bet->Handicap(), handicap) != 0)
                    continue;
                // Backs of 100 and 20 with a lay of 50 give 70; a negative balance means more was
                // laid than backed.
                sum += bet->BidType() == btBack ? bet->Stake() : -bet->Stake();
            }
    }
    SetDebugText([&] { return QString(FormatMoneyText(sum)); });
    return MatchCmpKindFloat(FValRel, sum, FDiffAmount);
}

QString TStakeDiffCondition::GetDisplayStr() const
{
    return GetMarketPrefix()
        + TranslateText("D ('%1') %2 %3").arg(GetSelectionName(), CmpKindSymbol(FValRel), FormatDecimal2(FDiffAmount));
}

QString TStakeDiffCondition::GetConditionName() const
{
    return QStringLiteral("Selection Back/Lay Stake Difference");
}

QString TStakeDiffCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(StakeDiffConditionFrameClass);
}

// ---- TSelectionTradedAmountCondition ------------------------------------------------------

TSelectionTradedAmountCondition::TSelectionTradedAmountCondition() = default;

void TSelectionTradedAmountCondition::SetAmount(double value)
{
    FAmount = value;
}

// Compares either the current or the last traded amount of the selection, as FAmountKind says. Any
// kind other than akCurrentTradedAmount reads the last one.
bool TSelectionTradedAmountCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    double amount = 0;
    ReadSelection(*this, *market, [&](const TContender& selection, const TContenderList&) {
        amount = FAmountKind == akCurrentTradedAmount ? selection.CurrAmountTraded() : selection.LastAmountTraded();
    });
    SetDebugText([&] { return QString(FormatMoneyText(amount)); });
    // No traded amount means no match, whatever the comparison kind: "less than 1000" stays false
    // until something has been traded. The debug text is set by then and shows the zero.
    if (!(amount > 0.001))
        return false;
    return MatchCmpKindFloat(FCmpKind, amount, FAmount);
}

QString TSelectionTradedAmountCondition::GetDisplayStr() const
{
    return GetMarketPrefix() + TranslateText(FAmountKind == akCurrentTradedAmount ? "CTA" : "LTA")
        + QStringLiteral(" ('%1') %2 %3").arg(GetSelectionName(), CmpKindSymbol(FCmpKind), FormatDecimal2(FAmount));
}

QString TSelectionTradedAmountCondition::GetConditionName() const
{
    return QStringLiteral("Selection Traded Amount");
}

QString TSelectionTradedAmountCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionTradedAmountConditionFrameClass);
}

void TSelectionTradedAmountCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FCmpKind = ckGreaterThanOrEqual;
    FAmount = 1000;
    FAmountKind = akLastTradedAmount;
}

// ---- TMarketVolumeCondition -------------------------------------------------------------

TMarketVolumeCondition::TMarketVolumeCondition() = default;

void TMarketVolumeCondition::SetTotalMatched(double value)
{
    FTotalMatched = value;
}

// Adds up the matched amounts of the listed selections, so the volume reflects the selection list
// and not a total from the market header.
bool TMarketVolumeCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    // Stays 0 when there is no selection list, and that 0 is compared like any other volume.
    double sum = 0;
    {
        auto selections = market->Selections().ReadLocked();
        // Entries that are not a TContender give a null pointer in the cast and are left out of
        // the sum.
        if (selections.get())
            for (const auto& item : *selections)
                if (const auto* runner = dynamic_cast<const TContender*>(item.get()))
                    sum += runner->TotalAmountMatched();
    }
    SetDebugText([&] { return QString(FormatMoneyText(sum)); });
    return MatchCmpKindFloat(FCmpKind, sum, FTotalMatched);
}

QString TMarketVolumeCondition::GetDisplayStr() const
{
    return GetMarketPrefix() + TranslateText("Volume")
        + QStringLiteral(" %1 %2").arg(CmpKindSymbol(FCmpKind), FormatDecimal2(FTotalMatched));
}

QString TMarketVolumeCondition::GetConditionName() const
{
    return QStringLiteral("Market Volume");
}

QString TMarketVolumeCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketVolumeConditionFrameClass);
}

void TMarketVolumeCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FCmpKind = ckGreaterThan;
    FTotalMatched = 10000;
}

// ---- TSelectionVolumeCondition ------------------------------------------------------------

TSelectionVolumeCondition::TSelectionVolumeCondition()
    : FVolumePrice(std::make_unique<TPriceIdentOptional3>())
{
}

TSelectionVolumeCondition::~TSelectionVolumeCondition() = default;

void TSelectionVolumeCondition::SetTotalMatched(double value)
{
    FTotalMatched = value;
}

// Copies the settings into the existing object, so the caller keeps its own. Null is ignored,
// which keeps FVolumePrice usable without a test everywhere else.
void TSelectionVolumeCondition::SetVolumePrice(TPriceIdentOptional3* value)
{
    if (value && value != FVolumePrice.get())
        FVolumePrice->Assign(*value);
}

// Finds the amount matched on one selection, either in total, at one price or over a price range.
// The kind of price decides how the selection is read: under the lock, or as a copy when working
// out the price needs the market.
bool TSelectionVolumeCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    const TPriceKindOptional3 kind = FVolumePrice->PriceKind();
    // Used on both paths below, with the locked selection or with its copy, so both give the
    // volume by the same rules. The prices are evaluated on each check, as they can depend on the
    // market or the selection.
    const auto volumeOf = [&](const TContender& selection) {
        switch (kind) {
        case pk3AnyOdds: return selection.TotalAmountMatched();
        case pk3SingleOdds:
            return selection.GetTradedVolume(FVolumePrice->SinglePrice()->GetPrice(market.get(), &selection));
        case pk3OddsRange:
            return GetTradedVolumeInRange(selection, FVolumePrice->FromPrice()->GetPrice(market.get(), &selection),
                FVolumePrice->ToPrice()->GetPrice(market.get(), &selection));
        }
        return 0.0;
    };
    // One price that reads the market is enough to move the whole calculation to a copy: a range
    // from a fixed 1.01 up to an expression does not run under the lock. With pk3AnyOdds no price
    // is evaluated, so the copy is avoided.
    const bool onCopy = (kind == pk3SingleOdds && ReadsTheMarket(*FVolumePrice->SinglePrice()))
        || (kind == pk3OddsRange
            && (ReadsTheMarket(*FVolumePrice->FromPrice()) || ReadsTheMarket(*FVolumePrice->ToPrice())));
    double volume = 0;
    if (onCopy) {
        // GetPrice then runs with no lock held by this method. If there is no selection to copy,
        // the answer is false and no debug text is set.
        const std::unique_ptr<TContender> selection = GetSelectionCopy(market.get(), true);
        if (!selection)
            return false;
        volume = volumeOf(*selection);
    } else {
        ReadSelection(*this, *market,
            [&](const TContender& selection, const TContenderList&) { volume = volumeOf(selection); });
    }
    SetDebugText([&] { return QString(FormatMoneyText(volume)); });
    return MatchCmpKindFloat(FCmpKind, volume, FTotalMatched);
}

QString TSelectionVolumeCondition::GetDisplayStr() const
{
    const QString selectionName = GetSelectionName();
    const QString symbol = CmpKindSymbol(FCmpKind);
    const QString value = FormatDecimal2(FTotalMatched);
    // Returns before a market is looked up, since the total volume has no price to show.
    if (FVolumePrice->PriceKind() == pk3AnyOdds)
        return GetMarketPrefix() + TranslateText("Volume") + QStringLiteral(" ('%1') %2 %3").arg(selectionName, symbol, value);
    // Zeros stand for prices that could not be worked out, including when there is no market or
    // selection; OddsToStrOrNA turns them into text.
    double first = 0;
    double second = 0;
    // A description must be available even when a price cannot be evaluated, so no error leaves
    // this block. The selection is a copy, which lets any kind of price be evaluated here without
    // the selections' lock.
    try {
        if (const std::shared_ptr<TReadOnlyMarket> market = DisplayTargetMarket()) {
            const std::unique_ptr<TContender> selection = GetSelectionCopy(market.get(), false);
            if (selection) {
                if (FVolumePrice->PriceKind() == pk3SingleOdds) {
                    first = FVolumePrice->SinglePrice()->GetPrice(market.get(), selection.get());
                } else {
                    first = FVolumePrice->FromPrice()->GetPrice(market.get(), selection.get());
                    second = FVolumePrice->ToPrice()->GetPrice(market.get(), selection.get());
                }
            }
        }
    } catch (...) {
        // Both are reset because FromPrice may have succeeded before ToPrice failed; a half-known
        // range would look like a real one.
        first = 0;
        second = 0;
    }
    const QString price = FVolumePrice->PriceKind() == pk3SingleOdds
        ? OddsToStrOrNA(first)
        : QStringLiteral("[%1..%2]").arg(OddsToStrOrNA(first), OddsToStrOrNA(second));
    return GetMarketPrefix() + TranslateText("Volume")
        + QStringLiteral(" ('%1') @ %2 %3 %4").arg(selectionName, price, symbol, value);
}

QString TSelectionVolumeCondition::GetConditionName() const
{
    return QStringLiteral("Selection Volume");
}

QString TSelectionVolumeCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionVolumeConditionFrameClass);
}

void TSelectionVolumeCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FCmpKind = ckGreaterThan;
    FTotalMatched = 1000;
    // The range ends are set although any price counts by default, so switching to a range later
    // starts from the whole ladder, 1.01 to 1000.
    FVolumePrice->SetPriceKind(pk3AnyOdds);
    FVolumePrice->FromPrice()->SetPriceKind(pkFixedPrice);
    FVolumePrice->FromPrice()->SetFixedPrice(MinLadderPrice);
    FVolumePrice->ToPrice()->SetPriceKind(pkFixedPrice);
    FVolumePrice->ToPrice()->SetFixedPrice(MaxLadderPrice);
}

bool TSelectionVolumeCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    // With pk3AnyOdds the prices have no influence on Check, so the property is reported as not
    // stored. Price settings made earlier are then not kept with the condition.
    if (IsPropertyNamed(property, "VolumePrice"))
        return FVolumePrice->PriceKind() != pk3AnyOdds;
    return TSelectionCondition::IsPropertyStored(property);
}

// ---- TSelectionVolumePercentageCondition --------------------------------------------------

TSelectionVolumePercentageCondition::TSelectionVolumePercentageCondition() = default;

void TSelectionVolumePercentageCondition::SetVolumePrc(double value)
{
    FVolumePrc = value;
}

bool TSelectionVolumePercentageCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    double share = 0;
    // The share relates the selection to the whole list, so it is worked out inside the callback,
    // where both belong to the same state of the market.
    ReadSelection(*this, *market, [&](const TContender& selection, const TContenderList& selections) {
        share = GetVolumeShare(selection, selections);
    });
    SetDebugText([&] { return QString(Percent(share)); });
    // Share and limit must be on the same scale, that of percentages: the default of 50 stands for
    // half of the volume, not 0.5.
    return MatchCmpKindFloat(FCmpKind, share, FVolumePrc);
}

QString TSelectionVolumePercentageCondition::GetDisplayStr() const
{
    return GetMarketPrefix() + TranslateText("Volume")
        + QStringLiteral(" % ('%1') %2 %3").arg(GetSelectionName(), CmpKindSymbol(FCmpKind), Percent(FVolumePrc));
}

QString TSelectionVolumePercentageCondition::GetConditionName() const
{
    return QStringLiteral("Selection Volume Percentage");
}

QString TSelectionVolumePercentageCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionVolumePercentageConditionFrameClass);
}

void TSelectionVolumePercentageCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FCmpKind = ckGreaterThanOrEqual;
    FVolumePrc = 50;
}

// ---- TSelectionRelativeVolumeCondition ------------------------------------------------------

TSelectionRelativeVolumeCondition::TSelectionRelativeVolumeCondition()
    : FSelectionIdent2(std::make_unique<TSelectionIdent>(this))
    , FVolumeOffset(std::make_unique<TVolumeOffset>())
{
}

TSelectionRelativeVolumeCondition::~TSelectionRelativeVolumeCondition() = default;

// Copies the identifier and keeps the existing object. The resolved name is dropped even when null
// or the same object is passed, because an identifier may have been edited in place and the old
// name would no longer fit.
void TSelectionRelativeVolumeCondition::SetSelectionIdent2(TSelectionIdent* value)
{
    if (value && value != FSelectionIdent2.get())
        FSelectionIdent2->Assign(*value);
    FSelectionName2.Clear();
}

void TSelectionRelativeVolumeCondition::SetVolumeOffset(TVolumeOffset* value)
{
    if (value && value != FVolumeOffset.get())
        FVolumeOffset->Assign(*value);
}

// Compares the matched volume of the first selection with that of the second after FVolumeOffset
// has adjusted the latter. Both identifiers must name a selection, otherwise the condition raises.
bool TSelectionRelativeVolumeCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    bool found[2] = {false, false};
    double volumes[2] = {0, 0};
    // One call reads both selections, and `index` follows the order of the list: 0 for the
    // condition's own identifier, 1 for the second.
    const auto errors = ReadIdentSelections(*market, {SelectionIdent(), FSelectionIdent2.get()},
        [&](std::size_t index, const TContender* selection, const TContenderList&) {
            if (!selection)
                return;
            found[index] = true;
            volumes[index] = selection->TotalAmountMatched();
        });
    // Errors are raised only after the read, in identifier order: if both fail, the first one is
    // reported.
    for (std::size_t i = 0; i < 2; ++i) {
        if (errors[i])
            std::rethrow_exception(errors[i]);
        if (!found[i])
            CheckSelectionFound(nullptr);
    }
    // The offset applies to the second volume only; the first is compared as it was read.
    const double reference = FVolumeOffset->GetOffset(volumes[1]);
    SetDebugText([&] { return QString(FormatDecimal2(volumes[0]) + QLatin1Char(' ') + CmpKindSymbol(FCmpKind) + QLatin1Char(' ')
        + FormatDecimal2(reference)); });
    return MatchCmpKindFloat(FCmpKind, volumes[0], reference);
}

QString TSelectionRelativeVolumeCondition::GetDisplayStr() const
{
    const QString volume = TranslateText("Volume");
    QString text = GetMarketPrefix()
        + QStringLiteral("%1 ('%2') %3 %4 ('%5')")
              .arg(volume, GetSelectionName(), CmpKindSymbol(FCmpKind), volume, GetSelectionName2());
    // An offset this close to zero is left out of the text. The absolute value is tested so that a
    // negative one is still shown.
    if (std::abs(FVolumeOffset->Value()) > 0.001) {
        const QString value = FormatDecimal2(FVolumeOffset->Value());
        // The index picks the minus symbol for osMinus and the plus symbol otherwise. The explicit
        // QString gives both branches below one type, whatever operator+ returns. An offset of
        // plus 10 percent ends the text with "+", a space, the number and a percent sign; a money
        // offset has the currency symbol in front.
        text += QLatin1Char(' ') + OffsetSignSymbols()[FVolumeOffset->Sign() == osMinus ? 1 : 0] + QLatin1Char(' ')
            + (FVolumeOffset->Kind() == ok2Percentage ? QString(value + QLatin1Char('%'))
                                                      : QString(GetAccountCurrencySymbol() + value));
    }
    return text;
}

QString TSelectionRelativeVolumeCondition::GetConditionName() const
{
    return QStringLiteral("Selection Relative Volume");
}

QString TSelectionRelativeVolumeCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionRelativeVolumeConditionFrameClass);
}

void TSelectionRelativeVolumeCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FSelectionIdent2->SetIdentKind(ikByRow);
    FSelectionIdent2->SetRow(1);
    // The identifier was changed directly above, without SetSelectionIdent2, so the name resolved
    // earlier has to be cleared here as well.
    FSelectionName2.Clear();
    FVolumeOffset->SetSign(osPlus);
    FVolumeOffset->SetValue(0);
    FVolumeOffset->SetKind(ok2Value);
}

// Passes FSelectionName2 along with the identifier it belongs to; whoever changes that identifier
// must clear the name, as SetSelectionIdent2 and SetDefaults do.
QString TSelectionRelativeVolumeCondition::GetSelectionName2() const
{
    return ResolveSelectionName(*FSelectionIdent2, FSelectionName2, "SelectionIdent2");
}
