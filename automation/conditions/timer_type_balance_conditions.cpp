/*
 * Three rule conditions share one pattern in Check: read a live figure, throw ECondException when
 * a needed input or setting is missing, note the figure when debugging, then compare it with the
 * stored setting. The two market conditions first ask CheckTargetMarket for a market and answer
 * false without one. The balance condition goes to the wallet instead, and treats an absent wallet
 * as an unknown balance. The display and name methods only build text, from the same fields that
 * Check compares.
 */
#include <automation/conditions/timer_type_balance_conditions.h>

#include <automation/rule_values.h>

#include <market/exchange_wallet.h>
#include <market/race_distance.h>
#include <market/read_only_market.h>

#include <model/clock.h>
#include <model/date_time.h>
#include <model/market_info.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <algorithm>
#include <array>

namespace {

constexpr qint32 HorseRacingEventType = 7;
// A start time before 2020 is no start time.
const TDateTime EarliestStart = EncodeDateTime(2020, 1, 1, 0, 0, 0, 0);

// Both tables are indexed by the numeric value of TRaceTimerKind, so their order must follow the
// enum, with rtdNone as the blank entry at 0.
const std::array<const char*, 5> RaceTimerKindNames
    = {"", "Elapsed Time", "Remaining Time", "Elapsed %", "Remaining %"};
const std::array<const char*, 5> RaceTimerUnits = {"", " secs", " secs", "%", "%"};

const char* NameAt(const std::array<const char*, 5>& names, RaceTimerTypes::TRaceTimerKind kind)
{
    // The enum has a fixed underlying type and can hold a number past its last name, hence the
    // bounds check, which yields an empty text.
    const auto index = static_cast<std::size_t>(kind);
    return index < names.size() ? names[index] : "";
}

} // namespace

// ---- TMarketRaceTimerCondition ----------------------------------------------------

bool TMarketRaceTimerCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    TDateTime started = 0;
    QString distance;
    qint32 eventType = 0;
    {
        // The values are copied out inside this block so that `info` is gone before anything below
        // throws or computes.
        auto info = market->MarketInfo().ReadLocked();
        started = info->ActualStartTime();
        distance = info->RaceDistStr();
        eventType = info->EventTypeId();
    }
    if (eventType != HorseRacingEventType)
        throw ECondException(TranslateText(SCondRaceTimerSport));
    // A start left at 0 is also caught here, since 0 lies before EarliestStart.
    if (started < EarliestStart)
        throw ECondException(TranslateText(SCondNoActualStart));
    if (distance.isEmpty())
        throw ECondException(TranslateText(SCondRaceTimerNoDistance));
    const int meters = RaceDistanceToMeters(distance);
    // An empty distance throws above, whereas one that converts to no positive length just fails
    // the condition.
    if (meters <= 0)
        return false;
    const double expected = GetExpectedRaceTime(meters);
    // Written as a negation so that NaN is refused too; the percentages below divide by this
    // value.
    if (!(expected > 0))
        return false;
    // TDateTime counts days, so the difference is scaled to seconds.
    const double elapsed = (Clock().Now() - started) * SecsPerDay;
    using enum RaceTimerTypes::TRaceTimerKind;
    double measure = 0;
    // With 120 seconds expected and 90 elapsed the four measures are 90, 30, 75 and 25. At 150
    // elapsed the caps give 120, 0, 100 and 0.
    switch (FRaceTimerKind) {
    case rtdElapsedTime: measure = std::min(elapsed, expected); break;
    case rtdRemainingTime: measure = std::max(expected - elapsed, 0.0); break;
    case rtdElapsedPrc: measure = std::min(elapsed * 100 / expected, 100.0); break;
    case rtdRemainingPrc: measure = 100 - std::min(elapsed * 100 / expected, 100.0); break;
    default: return false;
    }
    const bool time = FRaceTimerKind == rtdElapsedTime || FRaceTimerKind == rtdRemainingTime;
    if (IsDebugging())
        SetDebugStr(FormatFloat(u"0.#", measure) + (time ? QStringLiteral(" sec(s)") : QStringLiteral("%")));
    return MatchCmpKindFloat(FCmpKind, measure, FValue);
}

QString TMarketRaceTimerCondition::GetDisplayStr() const
{
    // The two-string arg fills %1 and %2 together, then the number takes %3 and the unit %4. The
    // unit goes in last, so its percent sign is not scanned as a marker.
    return QStringLiteral("%1 %2 %3%4")
        .arg(QString::fromLatin1(NameAt(RaceTimerKindNames, FRaceTimerKind)), CmpKindSymbol(FCmpKind))
        .arg(FValue)
        .arg(QString::fromLatin1(NameAt(RaceTimerUnits, FRaceTimerKind)));
}

QString TMarketRaceTimerCondition::GetConditionName() const
{
    return QStringLiteral("Market Race Timer");
}

QString TMarketRaceTimerCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketRaceTimerConditionFrameClass);
}

void TMarketRaceTimerCondition::SetDefaults()
{
    // The base runs first so that the values set here are the ones that remain.
    TMarketCondition::SetDefaults();
    FRaceTimerKind = RaceTimerTypes::rtdRemainingTime;
    FCmpKind = ckLessThan;
    // Seconds, because the kind above is a time; under a percentage kind the same field is read as
    // percent.
    FValue = 30;
}

// ---- TMarketTypeCondition ---------------------------------------------------------

bool TMarketTypeCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    // Tested after the market, so a missing market gives false even when no type is set.
    if (FMarketType.isEmpty())
        throw ECondException(TranslateText(SCondNoMarketType));
    QString type;
    {
        auto info = market->MarketInfo().ReadLocked();
        type = info->MarketType();
    }
    if (IsDebugging())
        SetDebugStr(type);
    // An exact, case-sensitive match on the raw code; only GetDisplayStr translates it.
    return type == FMarketType;
}

QString TMarketTypeCondition::GetDisplayStr() const
{
    const QString type = FMarketType.isEmpty() ? TranslateText("n/a") : TranslateText(FMarketType);
    return TranslateText("Market Type") + QStringLiteral(" = %1").arg(type);
}

QString TMarketTypeCondition::GetConditionName() const
{
    return TranslateText("Market Type");
}

QString TMarketTypeCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketTypeConditionFrameClass);
}

// ---- TAccountBalanceCondition -----------------------------------------------------

void TAccountBalanceCondition::SetValue(double value)
{
    FValue = value;
}

bool TAccountBalanceCondition::Check()
{
    // No wallet at all (the program ending) knows no balance either.
    const std::shared_ptr<TExchangeWallet> wallet = UKWallet();
    // Both a missing wallet and a wallet without a figure end as an empty optional, so one test
    // covers them.
    const std::optional<double> balance = wallet ? wallet->Balance() : std::nullopt;
    if (!balance)
        throw ECondException(TranslateText(SCondBalanceUnknown));
    if (IsDebugging())
        SetDebugStr(FormatMoneyText(*balance));
    return MatchCmpKindFloat(FCmpKind, *balance, FValue);
}

QString TAccountBalanceCondition::GetDisplayStr() const
{
    return TranslateText("Balance %1 %2").arg(CmpKindSymbol(FCmpKind), FormatDecimal2(FValue));
}

QString TAccountBalanceCondition::GetConditionName() const
{
    return TranslateText("Account Balance");
}

QString TAccountBalanceCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(AccountBalanceConditionFrameClass);
}

void TAccountBalanceCondition::SetDefaults()
{
    TRuleCondition::SetDefaults();
    FCmpKind = ckGreaterThanOrEqual;
    FValue = 100;
}
