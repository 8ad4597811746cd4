/*
 * Evaluates conditions on profit and loss: what greening up would leave for a whole market or one
 * selection, the current P/L of a selection or a market, and the account's P/L since a point in
 * time. The market-based checks get their target market first and return false without one, then
 * work out a figure, write it as debug text and compare it with the setting through
 * MatchCmpKindFloat. The account check needs a rule but no market. A selection's green-up target
 * can itself be a percentage of the matched bets, so GetTargetAmount serves both the check and the
 * display text. Unsuitable market types and missing bets raise exceptions instead of giving false.
 */
#include <automation/conditions/pl_conditions.h>

#include <market/account_pl.h>
#include <market/green_up.h>
#include <market/market_helpers.h>
#include <market/read_only_market.h>

#include <model/account_currency.h>
#include <model/bets.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/market_info.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <cmath>

namespace {

// The currency symbol and the amount as "0.##".
QString MoneyFigure(double amount)
{
    return GetAccountCurrencySymbol() + FormatDecimal2(amount);
}

// Handicaps are doubles, so they are matched with a tolerance: -0.5 and -0.5004 count as the same
// line, 0 and 0.25 do not.
bool SameHandicap(double a, double b)
{
    return std::abs(a - b) <= 0.001;
}

// What the checks read of the header.
struct TPLHeader {
    TBettingType BettingType = mtUnknown;
    qint32 NumberOfWinners = 0;
    double EachWayDivisor = 0;
};

// Copies the three values under the read lock, which is released on return. Without market
// information the defaults remain, and their mtUnknown type is refused by both callers.
TPLHeader ReadPLHeader(TReadOnlyMarket& market)
{
    TPLHeader header;
    auto info = market.MarketInfo().ReadLocked();
    if (info.get()) {
        header.BettingType = info->BettingType();
        header.NumberOfWinners = info->NumberOfWinners();
        header.EachWayDivisor = info->EachWayDivisor();
    }
    return header;
}

} // namespace

// ---- TGreenUpAllCondition ----------------------------------------------------------

TGreenUpAllCondition::TGreenUpAllCondition() = default;

void TGreenUpAllCondition::SetFuturePL(double value)
{
    FFuturePL = value;
}

// The cast goes by number, so the members of PLConditionTypes::TGreeningUpPrice and of the global
// enum must keep equal values. The other Stored accessors below rely on the same match.
PLConditionTypes::TGreeningUpPrice TGreenUpAllCondition::StoredGreenUpPrice() const
{
    return static_cast<PLConditionTypes::TGreeningUpPrice>(FGreenUpPrice);
}

void TGreenUpAllCondition::SetStoredGreenUpPrice(PLConditionTypes::TGreeningUpPrice value)
{
    FGreenUpPrice = static_cast<::TGreeningUpPrice>(value);
}

bool TGreenUpAllCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    // Written before the calculation so that the early return below leaves "n/a" as the debug text
    // instead of a figure.
    SetDebugText([&] { return TranslateText("n/a"); });
    TGreenUpCalc calc(*market);
    calc.Calc(FGreenUpPrice);
    const std::optional<double> futurePL = calc.MarketFuturePL();
    // No figure means the condition does not hold, whichever comparison is chosen.
    if (!futurePL)
        return false;
    SetDebugText([&] { return FormatMoneyText(*futurePL); });
    return MatchCmpKindFloat(FCmpKind, *futurePL, FFuturePL);
}

QString TGreenUpAllCondition::GetDisplayStr() const
{
    return GetMarketPrefix()
        + TranslateText("Green Up All P/L %1 %2").arg(CmpKindSymbol(FCmpKind), FormatDecimal2(FFuturePL));
}

QString TGreenUpAllCondition::GetConditionName() const
{
    return TranslateText("Market Green Up All P/L");
}

QString TGreenUpAllCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(GreenUpAllConditionFrameClass);
}

// With these values the condition holds once greening up at available prices would leave more than
// 0.
void TGreenUpAllCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FCmpKind = ckGreaterThan;
    FFuturePL = 0;
    FGreenUpPrice = gpAvailable;
}

// ---- TGreenUpSelectionCondition ------------------------------------------------------

void CalcSelectionGreenUp(TGreenUpCalc& calc, ::TGreenUpPriceNew priceKind, const TPriceIdent& customPrice,
    TReadOnlyMarket& market, const TContender& selection)
{
    switch (priceKind) {
    case gpnBest:
        calc.Calc(gpTheBestPossible);
        break;
    case gpnCustom: {
        // A custom price may fall between the steps of the odds ladder, so it is rounded to valid
        // odds before use.
        const double price = RoundToValidOdds(customPrice.GetPrice(&market, &selection));
        // The override has to be in place before Calc runs. It applies to this selection and
        // handicap; the calculation itself still asks for available prices.
        calc.OverrideOdds(selection.ContenderId(), price, selection.Handicap());
        calc.Calc(gpAvailable);
        break;
    }
    // A value outside the enum is treated like gpnAvail, so a calculation is made in every case.
    case gpnAvail:
    default:
        calc.Calc(gpAvailable);
        break;
    }
}

TGreenUpSelectionCondition::TGreenUpSelectionCondition()
    : FCustomPrice(std::make_unique<TPriceIdent>())
{
}

TGreenUpSelectionCondition::~TGreenUpSelectionCondition() = default;

void TGreenUpSelectionCondition::SetFuturePL(double value)
{
    FFuturePL = value;
}

// Keeps FGreenUpPriceNew, the field Check works from, in step with this two-way setting. The order
// of calls matters: a changed value here replaces an earlier choice in FGreenUpPriceNew, while a
// choice made afterwards stands.
void TGreenUpSelectionCondition::SetGreenUpPrice(::TGreeningUpPrice value)
{
    // Setting the same value again must not touch FGreenUpPriceNew. With gpAvailable here and
    // gpnCustom there, a repeated gpAvailable would otherwise discard the custom price choice.
    if (value == FGreenUpPrice)
        return;
    FGreenUpPrice = value;
    if (value == gpAvailable)
        FGreenUpPriceNew = gpnAvail;
    else if (value == gpTheBestPossible)
        FGreenUpPriceNew = gpnBest;
}

PLConditionTypes::TGreeningUpPrice TGreenUpSelectionCondition::StoredGreenUpPrice() const
{
    return static_cast<PLConditionTypes::TGreeningUpPrice>(FGreenUpPrice);
}

void TGreenUpSelectionCondition::SetStoredGreenUpPrice(PLConditionTypes::TGreeningUpPrice value)
{
    // Goes through the setter, not the field, so that FGreenUpPriceNew follows. The reverse does
    // not happen: setting FGreenUpPriceNew leaves FGreenUpPrice alone.
    SetGreenUpPrice(static_cast<::TGreeningUpPrice>(value));
}

PLConditionTypes::TGreenUpPriceNew TGreenUpSelectionCondition::StoredGreenUpPriceNew() const
{
    return static_cast<PLConditionTypes::TGreenUpPriceNew>(FGreenUpPriceNew);
}

void TGreenUpSelectionCondition::SetStoredGreenUpPriceNew(PLConditionTypes::TGreenUpPriceNew value)
{
    FGreenUpPriceNew = static_cast<::TGreenUpPriceNew>(value);
}

void TGreenUpSelectionCondition::SetCustomPrice(TPriceIdent* value)
{
    // Copies the contents into the held object, so the caller's pointer is not kept. Null is
    // ignored and the object's own pointer needs no copy.
    if (value && value != FCustomPrice.get())
        FCustomPrice->Assign(*value);
}

// Returns the amount the green-up P/L is compared with. The percentage kinds add up the profit or
// liability of the matched bets on one side, back or lay, and take FFuturePL percent of it. Throws
// for an unsupported betting type and when no bet counts.
double TGreenUpSelectionCondition::GetTargetAmount(TReadOnlyMarket& market, qint32 selectionId, double handicap) const
{
    // A fixed amount needs nothing from the market, so none of the exceptions below can arise for
    // it.
    if (FFuturePLType == ttFixedAmount)
        return FFuturePL;
    const TPLHeader header = ReadPLHeader(market);
    if (header.BettingType != mtOdds && header.BettingType != mtAHDouble && header.BettingType != mtAHSingle)
        throw ECondException(TranslateText(SCondUnsupportedMarketType));
    const int kind = GetGreenUpMarketKind(market);
    // With exactly two runners, a bet on one can be restated as the opposite bet on the other, so
    // both runners' bets are counted.
    const bool twoWay = kind == 0 && market.Selections().Count() == 2;
    // The two back kinds gather back bets, the remaining kinds lay bets. The opposite side matters
    // just for the other runner in a two-way market.
    const bool backTarget = FFuturePLType == ttPrcBackProfit || FFuturePLType == ttPrcBackLiability;
    const TBidType side = backTarget ? btBack : btLay;
    const TBidType otherSide = backTarget ? btLay : btBack;

    double sum = 0;
    int counted = 0;
    // Losses arrive as negative numbers, so liabilities are subtracted to build a positive sum: a
    // back bet losing 10 adds 10. For a lay bet the profit comes when the runner loses and the
    // liability when it wins, hence the swapped arguments.
    const auto add = [&](double win, double lose) {
        ++counted;
        switch (FFuturePLType) {
        case ttPrcBackProfit:
            sum += win;
            break;
        case ttPrcBackLiability:
            sum -= lose;
            break;
        case ttPrcLayProfit:
            sum += lose;
            break;
        case ttPrcLayLiability:
            sum -= win;
            break;
        // Not reached, since a fixed amount has already returned; listed so that the switch names
        // this kind too.
        case ttFixedAmount:
            break;
        }
    };
    {
        // The read lock covers just this block and is released before the sum is judged.
        auto bets = market.MatchedBets().ReadLocked();
        if (bets.get())
            for (int i = 0; i < bets->Count(); ++i) {
                const TSingleBet* bet = bets->Items(i);
                // One selection id can appear with several handicaps, so both must match.
                const bool onSelection
                    = bet->ContenderId() == selectionId && SameHandicap(bet->Handicap(), handicap);
                if (onSelection && bet->BidType() == side) {
                    if (kind == 2) {
                        // Each-way bets need the divisor for their P/L. The win and lose results
                        // enter the sum here.
                        const TEachWayBetPL pl
                            = CalcEachWayBetPL(side, bet->Odds(), bet->Stake(), header.EachWayDivisor);
                        add(pl.PLIfWin, pl.PLIfLose);
                    } else {
                        const TBetPL pl = CalcBetPL(side, bet->Odds(), bet->Stake());
                        add(pl.PLIfWin, pl.PLIfLose);
                    }
                } else if (twoWay && !onSelection && bet->BidType() == otherSide) {
                    // The other runner's bet is this runner's bet the other
                    // way round; a price of 1 or less has no such bet (its
                    // converted price would be infinite).
                    const double price = bet->Odds();
                    // Written as a negation so that a NaN price is skipped as well. A skipped bet
                    // does not raise the count.
                    if (!(price > 1) || !std::isfinite(price))
                        continue;
                    // Example: a lay of 10 at 3.0 on the other runner becomes a back of (3 - 1) *
                    // 10 = 20 at 3 / 2 = 1.5 on this one. Either way the bettor gains 10 if this
                    // runner wins and loses 20 if it does not.
                    const TBetPL pl = CalcBetPL(side, price / (price - 1), (price - 1) * bet->Stake());
                    add(pl.PLIfWin, pl.PLIfLose);
                }
            }
    }
    // The count is tested rather than the sum, because bets can add up to 0 and still give a valid
    // target.
    if (counted == 0)
        throw ECondException(TranslateText(backTarget ? SCondNoMatchedBackBets : SCondNoMatchedLayBets));
    // With a summed profit of 40 and FFuturePL at 50 the target is 40 * 50 / 100 = 20.
    return sum * FFuturePL / 100;
}

bool TGreenUpSelectionCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    const std::unique_ptr<TContender> selection = GetSelectionCopy(market.get(), true);
    TGreenUpCalc calc(*market);
    CalcSelectionGreenUp(calc, FGreenUpPriceNew, *FCustomPrice, *market, *selection);
    // Stays as the debug text if no green-up figure is found for the selection, or if the outcome
    // turns out to be impossible.
    SetDebugText([&] { return TranslateText("n/a"); });
    TSelectionGreenUpInfo info;
    if (!calc.FindSelectionGreenUpInfo(selection->ContenderId(), selection->Handicap(), info))
        return false;
    {
        const TMarketParts parts = MarketParts(*market);
        double threshold = 0;
        // The threshold is used only when the first call succeeds; otherwise the test for an
        // impossible outcome is skipped.
        if (GetImpossibleOutcomeThreshold(parts, threshold) && IsImpossibleOutcome(parts, *selection, threshold))
            throw ECondException(TranslateText(SCondOutcomeImpossible).arg(GetConditionName(), selection->GetSelectionNameToDraw()));
    }
    // Written before the target is worked out, so the figure is still shown if GetTargetAmount
    // throws.
    SetDebugText([&] { return FormatMoneyText(info.FuturePL); });
    const double target = GetTargetAmount(*market, selection->ContenderId(), selection->Handicap());
    return MatchCmpKindFloat(FCmpKind, info.FuturePL, target);
}

QString TGreenUpSelectionCondition::GetDisplayStr() const
{
    QString amount;
    if (FFuturePLType == ttFixedAmount) {
        amount = MoneyFigure(FFuturePL);
    } else {
        amount = TranslateText("n/a");
        // A percentage target can throw, for instance while no bet is matched yet. The text must
        // still be produced then, so any exception ends in "n/a", as do a missing market or
        // selection.
        try {
            if (const std::shared_ptr<TReadOnlyMarket> market = DisplayTargetMarket())
                if (const std::unique_ptr<TContender> selection = GetSelectionCopy(market.get(), false))
                    amount = MoneyFigure(GetTargetAmount(*market, selection->ContenderId(), selection->Handicap()));
        } catch (...) {
            amount = TranslateText("n/a");
        }
    }
    return GetMarketPrefix() + TranslateText("Green Up P/L")
        + QStringLiteral(" ('%1') %2 %3").arg(GetSelectionName(), CmpKindSymbol(FCmpKind), amount);
}

QString TGreenUpSelectionCondition::GetConditionName() const
{
    return TranslateText("Selection Green Up P/L");
}

QString TGreenUpSelectionCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(GreenUpSelectionConditionFrameClass);
}

void TGreenUpSelectionCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FCmpKind = ckGreaterThan;
    FFuturePL = 0;
    FGreenUpPrice = gpAvailable;
    FGreenUpPriceNew = gpnAvail;
    FFuturePLType = ttFixedAmount;
}

// Leaves out settings that have no effect: the custom price unless it is in use, and the target
// kind while it is the fixed amount. Other properties follow the base class. The names here must
// stay in line with the declared properties.
bool TGreenUpSelectionCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    if (IsPropertyNamed(property, "CustomPrice"))
        return FGreenUpPriceNew == gpnCustom;
    if (IsPropertyNamed(property, "FuturePLType"))
        return FFuturePLType != ttFixedAmount;
    return TSelectionCondition::IsPropertyStored(property);
}

// ---- TSelectionPLCondition -------------------------------------------------------------

TSelectionPLCondition::TSelectionPLCondition() = default;

void TSelectionPLCondition::SetAmount(double value)
{
    FAmount = value;
}

bool TSelectionPLCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    const TPLHeader header = ReadPLHeader(*market);
    // The chosen market type must agree with the market's header. For example, 3 winners with a
    // divisor of 4 fit mtEachWay, 3 winners with a divisor of 0 fit mtPlace, and 1 winner fits
    // mtWinOnly. Betting types other than mtOdds never fit.
    bool fits = header.BettingType == mtOdds;
    switch (FMarketType) {
    case mtWinOnly:
        fits = fits && header.NumberOfWinners == 1;
        break;
    case mtPlace:
        fits = fits && header.NumberOfWinners > 1 && !(header.EachWayDivisor > 0);
        break;
    case mtEachWay:
        fits = fits && header.NumberOfWinners > 1 && header.EachWayDivisor > 0;
        break;
    default:
        fits = false;
    }
    if (!fits)
        throw Exception(TranslateText(SCondInvalidMarketType));
    const std::optional<TContenderList> selections = CloneSelectionsWithPL(market.get());
    // The identifier picks the selection; its P/L comes from the copies.
    bool found = false;
    // The id and handicap are copied out, not the pointer, so nothing depends on how long the
    // picked object lives after the callback.
    qint32 selectionId = 0;
    double handicap = 0;
    const TIdentErrors errors = ReadIdentSelections(
        *market, {SelectionIdent()}, [&](std::size_t, const TContender* picked, const TContenderList&) {
            if (!picked)
                return;
            found = true;
            selectionId = picked->ContenderId();
            handicap = picked->Handicap();
        });
    // A failure while reading the identifier is handed back as a stored exception and is raised
    // again here, before the search through the copies.
    if (errors.front())
        std::rethrow_exception(errors.front());
    // Stays null when the identifier picked nothing, when there are no copies or when none of them
    // matches. List items that are not a TContender are passed over.
    const TContender* selection = nullptr;
    if (found && selections)
        for (const auto& item : *selections)
            if (const auto* runner = dynamic_cast<const TContender*>(item.get()))
                if (runner->ContenderId() == selectionId && SameHandicap(runner->Handicap(), handicap))
                    selection = runner;
    // Has to stay ahead of the switch, which dereferences the selection.
    CheckSelectionFound(selection);
    double value = 0;
    // Other market types need no branch, because the fit test above has already thrown for them.
    switch (FMarketType) {
    case mtWinOnly:
        value = selection->ProfitLoss();
        break;
    case mtPlace:
        value = FPlaceOutcome == poLose ? selection->PLIfLose() : selection->PLIfWin();
        break;
    case mtEachWay:
        value = FEWOutcome == eoLose ? selection->PLIfLose()
            : FEWOutcome == eoPlace  ? selection->PLIfPlace()
                                     : selection->PLIfWin();
        break;
    }
    SetDebugText([&] { return FormatMoneyText(value); });
    return MatchCmpKindFloat(FCmpKind, value, FAmount);
}

QString TSelectionPLCondition::GetDisplayStr() const
{
    QString outcome;
    if (FMarketType == mtPlace)
        outcome = PlaceOutcomeNames()[FPlaceOutcome == poLose ? 1 : 0];
    else if (FMarketType == mtEachWay)
        outcome = EachWayOutcomeNames()[FEWOutcome <= eoLose ? FEWOutcome : 0];
    else
        outcome = PlaceOutcomeNames()[0];
    return GetMarketPrefix() + TranslateText("P/L if")
        + QStringLiteral(" ('%1') %2 %3 %4")
              .arg(GetSelectionName(), outcome, CmpKindSymbol(FCmpKind), FormatDecimal2(FAmount));
}

QString TSelectionPLCondition::GetConditionName() const
{
    return TranslateText("Selection Profit/Loss");
}

QString TSelectionPLCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionPLConditionFrameClass);
}

// The starting condition asks for a P/L above 100 if the selection wins, in a market with one
// winner.
void TSelectionPLCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FMarketType = mtWinOnly;
    FPlaceOutcome = poWin;
    FEWOutcome = eoWin;
    FCmpKind = ckGreaterThan;
    FAmount = 100;
}

// Each outcome setting is saved just for the market type that reads it; a win-only condition saves
// neither.
bool TSelectionPLCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    if (IsPropertyNamed(property, "PlaceOutcome"))
        return FMarketType == mtPlace;
    if (IsPropertyNamed(property, "EWOutcome"))
        return FMarketType == mtEachWay;
    return TSelectionCondition::IsPropertyStored(property);
}

// ---- TMarketPLCondition ------------------------------------------------------------------

TMarketPLCondition::TMarketPLCondition() = default;

void TMarketPLCondition::SetValue(double value)
{
    FValue = value;
}

bool TMarketPLCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    double worst = 0;
    double best = 0;
    // Without a worst and best figure the condition does not hold, and no debug text is written
    // here.
    if (!CalcMarketPLRange(market.get(), FNetPL, worst, best))
        return false;
    // Any kind other than ptMax uses the worst result, which matches the name picked in
    // GetDisplayStr.
    const double value = FPLType == ptMax ? best : worst;
    SetDebugText([&] { return FormatMoneyText(value); });
    return MatchCmpKindFloat(FCmpKind, value, FValue);
}

QString TMarketPLCondition::GetDisplayStr() const
{
    const QString kind = MarketPLKindNames()[FPLType == ptMax ? 1 : 0];
    return GetMarketPrefix()
        + QString::fromLatin1(FNetPL ? "%1 P/L (Net) %2 %3" : "%1 P/L %2 %3")
              .arg(kind, CmpKindSymbol(FCmpKind), FormatDecimal2(FValue));
}

QString TMarketPLCondition::GetConditionName() const
{
    return TranslateText("Market Profit/Loss");
}

QString TMarketPLCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketPLConditionFrameClass);
}

void TMarketPLCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FCmpKind = ckLessThan;
    FValue = 1;
    FPLType = ptMin;
    FNetPL = false;
}

// ---- TAccountPLCondition -------------------------------------------------------------------

TAccountPLCondition::TAccountPLCondition() = default;

void TAccountPLCondition::SetValue(double value)
{
    FValue = value;
}

// At 15:30 the last four hours start at 11:30 and today starts at midnight. The hour ranges may
// reach into the day before: at 01:00, four hours back is 21:00 yesterday. An unknown range counts
// as today.
TDateTime TAccountPLCondition::GetRangeStart() const
{
    const TDateTime now = Clock().Now();
    switch (FTimeRange) {
    case plrLast2Hours:
        return now - 2 * OneHour;
    case plrLast4Hours:
        return now - 4 * OneHour;
    case plrLast6Hours:
        return now - 6 * OneHour;
    case plrLast8Hours:
        return now - 8 * OneHour;
    case plrLast12Hours:
        return now - 12 * OneHour;
    case plrTodayOnly:
    default:
        return DateOf(now);
    }
}

bool TAccountPLCondition::Check()
{
    if (!Rule())
        return false;
    QStringList sportIds;
    // Sports are held as name=id lines; the part after the first equals sign is what the query
    // needs. "Soccer=1" and "Tennis=2" become "1,2".
    for (const QString& line : FSports) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        sportIds.append(equals < 0 ? QString() : line.mid(equals + 1));
    }
    double pl = 0;
    // An unavailable figure raises an exception, because pl would still be 0 and could satisfy the
    // comparison.
    if (!GetAccountPLSince(sportIds.join(QLatin1Char(',')), FMarketTypes.join(QLatin1Char(',')), pl, GetRangeStart()))
        throw ECondException(TranslateText(SCondAccountPLUnavailable));
    if (IsDebugging())
        SetDebugStr(FormatMoneyText(pl));
    return MatchCmpKindFloat(FCmpKind, pl, FValue);
}

QString TAccountPLCondition::GetDisplayStr() const
{
    // Indexed by FTimeRange, so the order must follow the enum's values. The bound check below
    // turns a value past the last entry into an empty text.
    static constexpr const char* periods[] = {
        "Today", "Last 2 hrs", "Last 4 hrs", "Last 6 hrs", "Last 8 hrs", "Last 12 hrs"};
    const QString period = FTimeRange <= plrLast12Hours ? TranslateText(periods[FTimeRange]) : QString();
    QStringList names;
    for (const QString& line : FSports) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The display takes the other half of the line, the name, or the whole line when it has no
        // equals sign.
        names.append(equals < 0 ? line : line.left(equals));
    }
    // A star stands for an empty filter, so the brackets in the text are never left blank.
    const QString sports = names.isEmpty() ? QStringLiteral("*") : names.join(QLatin1Char(','));
    const QString types = FMarketTypes.isEmpty() ? QStringLiteral("*") : FMarketTypes.join(QLatin1Char(','));
    return TranslateText("Account P/L for")
        + QStringLiteral(" %1 (%2; %3) %4 %5")
              .arg(period, sports, types, CmpKindSymbol(FCmpKind), FormatDecimal2(FValue));
}

QString TAccountPLCondition::GetConditionName() const
{
    return TranslateText("Account Profit/Loss");
}

QString TAccountPLCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(AccountPLConditionFrameClass);
}

// The starting condition holds while today's account P/L is below 2, with no sport or market type
// listed.
void TAccountPLCondition::SetDefaults()
{
    TRuleCondition::SetDefaults();
    FCmpKind = ckLessThan;
    FValue = 2;
    FSports.clear();
    FMarketTypes.clear();
    FTimeRange = plrTodayOnly;
}
