/*
 * Answers yes-or-no questions about a betting market for automation rules, from its status and
 * in-play delay to its counts and race data. A Check first asks CheckTargetMarket for the market
 * and answers false without one. It then measures a single value, in nearly all cases from the
 * snapshot ReadHeader takes, so that no header lock is held while it compares. The measured value
 * is left as a debug text along the way. An unknown status, a failed race response or a missing
 * race distance raises ECondException instead of giving false.
 */
#include <automation/conditions/market_state_conditions.h>

#include <market/market_helpers.h>
#include <market/race_distance.h>
#include <market/race_status.h>
#include <market/read_only_market.h>

#include <model/clock.h>
#include <model/format_settings.h>
#include <model/market_info.h>
#include <model/translation.h>

namespace {

// What a check reads of the header, copied under its read lock.
struct THeader {
    QString Status;
    qint32 InplayDelay = 0;
    TDateTime LastSuspendTime = 0;
    TDateTime ActualStartTime = 0;
    TDateTime StartTime = 0;
    TDateTime StartTimeGMT = 0;
    qint32 NumberOfWinners = 0;
    int RemovedRunners = 0;
    qint32 EventId = 0;
    qint32 EventTypeId = 0;
    QString MarketName;
    QString RaceDistStr;
};

// The read lock lives as long as `info` and ends on return, so callers work on their own values
// and can call other code without holding it. A market without info yields the initial values of
// THeader: an empty status, no delay, zero times and zero counts.
THeader ReadHeader(TReadOnlyMarket& market)
{
    THeader header;
    auto info = market.MarketInfo().ReadLocked();
    if (!info.get())
        return header;
    // Trimmed because the checks compare the status for exact equality; "OPEN " with a trailing
    // space would otherwise count as an unknown state.
    header.Status = info->MarketStatus().trimmed();
    header.InplayDelay = info->InplayDelay();
    header.LastSuspendTime = info->LastSuspendTime();
    header.ActualStartTime = info->ActualStartTime();
    header.StartTime = info->MarketStartTime();
    header.StartTimeGMT = info->MarketStartTimeGMT();
    header.NumberOfWinners = info->NumberOfWinners();
    header.RemovedRunners = static_cast<int>(info->RemovedRunners().size());
    header.EventId = info->EventId();
    header.EventTypeId = info->EventTypeId();
    header.MarketName = info->MarketName();
    header.RaceDistStr = info->RaceDistStr();
    return header;
}

// The cast turns a negative value into a huge one, so a single comparison rejects both ends of the
// range. A state outside the table shows as an empty name.
QString StateName(TMarketState state)
{
    const auto& names = MarketStateNames();
    return static_cast<std::size_t>(state) < names.size() ? names[state] : QString();
}

} // namespace

TDateTime ActualStartTimeSetFrom()
{
    // Built once, on the first call; a function-local static does not depend on the order in which
    // other files initialise their globals.
    static const TDateTime from = EncodeDate(2020, 1, 1);
    return from;
}

// A start at 14:05 GMT gives "1405", with nn as the minutes. The id carries no date, so
// TRaceStatusCondition::Check passes it together with the event id.
QString RaceIdOfStart(TDateTime startTimeGMT)
{
    return FormatDateTime(QStringLiteral("hhnn"), startTimeGMT, DefaultFormatSettings());
}

// ---- TMarketStateCondition ------------------------------------------------------

TMarketStateCondition::TMarketStateCondition() = default;

bool TMarketStateCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    const QString status = ReadHeader(*market).Status;
    TMarketState state = msActive;
    // Exact, case-sensitive matches. Any other text raises with that text in the message, and so
    // does the empty status of a market without info, so that such a market is not taken for one
    // in a different state.
    if (status == QLatin1String("OPEN"))
        state = msActive;
    else if (status == QLatin1String("SUSPENDED"))
        state = msSuspended;
    else if (status == QLatin1String("CLOSED"))
        state = msClosed;
    else
        throw ECondException(TranslateText(SCondUnknownMarketState).arg(status));
    // The lambda reads locals by reference, here and in the other checks, so it is valid only
    // until Check returns.
    SetDebugText([&] { return StateName(state); });
    return state == FMarketState;
}

QString TMarketStateCondition::GetDisplayStr() const
{
    return GetMarketPrefix() + TranslateText("M. State = '%1'").arg(StateName(FMarketState));
}

QString TMarketStateCondition::GetConditionName() const
{
    return TranslateText("Market State");
}

QString TMarketStateCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketStateConditionFrameClass);
}

void TMarketStateCondition::SetDefaults()
{
    // The base defaults go first, so that values set here have the last word.
    TMarketCondition::SetDefaults();
    FMarketState = msActive;
}

// ---- TMarketInplayCondition -------------------------------------------------------

TMarketInplayCondition::TMarketInplayCondition() = default;

bool TMarketInplayCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    // In-play is judged by the bet delay alone: a delay of 5 is in play, 0 is not. The status
    // plays no part, so a suspended market can still count as in play.
    const qint32 delay = ReadHeader(*market).InplayDelay;
    SetDebugText([&] { return QString(QLatin1String(delay > 0 ? "IN-PLAY" : "NOT IN-PLAY")); });
    // A negative delay is a header gone wrong: neither in play nor not.
    return FInplay ? delay > 0 : delay == 0;
}

QString TMarketInplayCondition::GetDisplayStr() const
{
    return GetMarketPrefix() + TranslateText(FInplay ? "Market is In-play" : "Market is NOT In-play");
}

QString TMarketInplayCondition::GetConditionName() const
{
    return TranslateText("Market In-play");
}

QString TMarketInplayCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketInplayConditionFrameClass);
}

void TMarketInplayCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FInplay = true;
}

// ---- TUnsuspendedTimeCondition ------------------------------------------------------

TUnsuspendedTimeCondition::TUnsuspendedTimeCondition() = default;

// Measures how long an open, in-play market has been running since its last suspension and
// compares that with the configured duration. The answer is false whenever no such time can be
// given, whatever the comparison kind.
bool TUnsuspendedTimeCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    const THeader header = ReadHeader(*market);
    // Set before the early returns, so that the debug text says "n/a" for them; it is replaced
    // once an elapsed time is known.
    SetDebugText([&] { return TranslateText("n/a"); });
    if (header.Status != QLatin1String("OPEN") || header.InplayDelay <= 0)
        return false;
    const TDateTime now = Clock().Now();
    TDateTime elapsed = 0;
    // The best starting point available is taken: the last suspension, else the actual start if it
    // is a real date, else the scheduled start. The test against 1 passes over the zero of an
    // unset time. With a last suspension at 15:02:00 and the clock at 15:02:45 the elapsed time is
    // 45 seconds, which meets the default of more than 30 seconds.
    if (header.LastSuspendTime > 1)
        elapsed = now - header.LastSuspendTime;
    else if (header.ActualStartTime >= ActualStartTimeSetFrom())
        elapsed = now - header.ActualStartTime;
    else
        elapsed = now - header.StartTime;
    // The starting time lies ahead of the clock, for instance when the market went in play before
    // its scheduled start and no better time is known. A negative span would satisfy any "less
    // than" comparison.
    if (elapsed < 0)
        return false;
    SetDebugText([&] { return FormatDateTime(QStringLiteral("hh:nn:ss"), elapsed, DefaultFormatSettings()); });
    return MatchCmpKindExact(FCmpKind, elapsed, DurationToDateTime(FTimeValue, FTimeDur));
}

QString TUnsuspendedTimeCondition::GetDisplayStr() const
{
    return TranslateText("Time since unsuspended %1 %2 %3")
        .arg(CmpKindSymbol(FCmpKind), QString::number(FTimeValue), DurationUnitName(FTimeDur));
}

QString TUnsuspendedTimeCondition::GetConditionName() const
{
    return TranslateText("Market Unsuspended Time");
}

QString TUnsuspendedTimeCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(UnsuspendedTimeConditionFrameClass);
}

void TUnsuspendedTimeCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FCmpKind = ckGreaterThan;
    FTimeDur = durSeconds;
    FTimeValue = 30;
}

// ---- Counts -------------------------------------------------------------------------

bool TMarketCountCondition::Check()
{
    // Shared by the count conditions: the leaf supplies both numbers through MeasuredCount and
    // ConfiguredCount, and this method does the rest.
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    const int count = MeasuredCount(*market);
    SetDebugText([&] { return QString::number(count); });
    // The measured count is the left operand. With the selection default of at most 10, a market
    // of 8 selections matches and one of 12 does not.
    return MatchCmpKindInt(count, ConfiguredCount(), FCmpKind);
}

TSelectionCountCondition::TSelectionCountCondition() = default;

int TSelectionCountCondition::MeasuredCount(TReadOnlyMarket& market) const
{
    return market.Selections().Count();
}

QString TSelectionCountCondition::GetDisplayStr() const
{
    return GetMarketPrefix()
        + TranslateText("Number of Selections %1 %2").arg(CmpKindSymbol(FCmpKind), QString::number(FSelCount));
}

QString TSelectionCountCondition::GetConditionName() const
{
    return TranslateText("Market Number of Selections");
}

QString TSelectionCountCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionCountConditionFrameClass);
}

void TSelectionCountCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FCmpKind = ckLessThanOrEqual;
    FSelCount = 10;
}

TWinnerCountCondition::TWinnerCountCondition() = default;

// Zero when the market has no info. With the default of more than 1, a market with 3 places
// matches and one with a single winner does not.
int TWinnerCountCondition::MeasuredCount(TReadOnlyMarket& market) const
{
    return ReadHeader(market).NumberOfWinners;
}

QString TWinnerCountCondition::GetDisplayStr() const
{
    return GetMarketPrefix()
        + TranslateText("Number of Places %1 %2").arg(CmpKindSymbol(FCmpKind), QString::number(FWinnerCount));
}

QString TWinnerCountCondition::GetConditionName() const
{
    return TranslateText("Market Number of Places");
}

QString TWinnerCountCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(WinnerCountConditionFrameClass);
}

void TWinnerCountCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FCmpKind = ckGreaterThan;
    FWinnerCount = 1;
}

TMarketNonRunnerCountCondition::TMarketNonRunnerCountCondition() = default;

// Counts the entries of the header's removed runners, not the selections still listed, so the
// figure is independent of TSelectionCountCondition.
int TMarketNonRunnerCountCondition::MeasuredCount(TReadOnlyMarket& market) const
{
    return ReadHeader(market).RemovedRunners;
}

QString TMarketNonRunnerCountCondition::GetDisplayStr() const
{
    return GetMarketPrefix()
        + QStringLiteral("Number of Non-Runners %1 %2").arg(CmpKindSymbol(FCmpKind), QString::number(FNonRunnerCount));
}

QString TMarketNonRunnerCountCondition::GetConditionName() const
{
    return TranslateText("Market Number of Non-Runners");
}

QString TMarketNonRunnerCountCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketNonRunnerCountConditionFrameClass);
}

void TMarketNonRunnerCountCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FCmpKind = ckEqual;
    FNonRunnerCount = 0;
}

// ---- TRaceStatusCondition ------------------------------------------------------------

TRaceStatusCondition::TRaceStatusCondition() = default;

// Looks the race up by event id and GMT start, then compares the reported status text with the
// name of the configured one. There are three outcomes: no entry gives false, a response other
// than OK raises, and only an OK response is compared.
bool TRaceStatusCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    SetDebugText([&] { return TranslateText("n/a"); });
    // The snapshot is taken before the lookup, so the header's lock is already released when
    // TryGetRaceStatus runs.
    const THeader header = ReadHeader(*market);
    QString status;
    QString respCode;
    TDateTime lastRefresh = 0;
    if (!TryGetRaceStatus(header.EventId, RaceIdOfStart(header.StartTimeGMT), status, lastRefresh, respCode))
        return false;
    // Tested before the status is used, so that a failed response shows up as an error and not as
    // a race in some other state.
    if (respCode != QLatin1String("OK"))
        throw ECondException(TranslateText(SCondRaceStatusError).arg(respCode));
    SetDebugText([&] { return status; });
    const auto& names = RaceStatusNames();
    // The range test comes first and short-circuits, so an FRaceStatus outside the table gives
    // false without indexing it.
    return static_cast<std::size_t>(FRaceStatus) < names.size() && status == names[FRaceStatus];
}

QString TRaceStatusCondition::GetDisplayStr() const
{
    const auto& names = RaceStatusNames();
    const QString name = static_cast<std::size_t>(FRaceStatus) < names.size() ? names[FRaceStatus] : QString();
    return QStringLiteral("Race Status = '%1'").arg(name);
}

QString TRaceStatusCondition::GetConditionName() const
{
    return QStringLiteral("Market Race Status");
}

QString TRaceStatusCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(RaceStatusConditionFrameClass);
}

void TRaceStatusCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FRaceStatus = rsDORMANT;
}

// ---- TRaceDistanceCondition ------------------------------------------------------------

TRaceDistanceCondition::TRaceDistanceCondition() = default;

// A null pointer or an object of another type fails the cast and is ignored, leaving the distance
// as it was. The address test skips assigning FDistance to itself, which happens when the pointer
// from DistanceObject is handed back.
void TRaceDistanceCondition::SetDistanceObject(TStreamable* value)
{
    if (const auto* distance = dynamic_cast<const TRaceDistance*>(value); distance && distance != &FDistance)
        FDistance.Assign(*distance);
}

bool TRaceDistanceCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    const THeader header = ReadHeader(*market);
    // Only these two sports are accepted; for any other event type the condition raises, so a rule
    // on a wrong market is reported and does not just fail to match.
    if (header.EventTypeId != HorseRacingEventTypeId && header.EventTypeId != GreyhoundRacingEventTypeId)
        throw ECondException(TranslateText(SCondRaceDistanceUnavailable));
    QString text = header.RaceDistStr;
    // The header's own distance has priority; the market name is searched only when that field is
    // empty.
    if (text.isEmpty())
        text = ExtractRaceDistance(header.MarketName);
    if (text.isEmpty())
        throw ECondException(TranslateText(SCondNoRaceDistance));
    const int meters = RaceDistanceToMeters(text);
    SetDebugText([&] { return text; });
    // The text was there but gave no usable length. The debug text is already set, so it shows
    // which text that was, and no comparison is made with a zero distance.
    if (meters <= 0)
        return false;
    // Both sides are in metres, whatever unit the text or the configured distance uses. Against
    // the default of at least one mile, about 1609 metres, a race of 1200 metres fails and one of
    // 2000 passes.
    return MatchCmpKindInt(meters, FDistance.GetDistanceInMeters(), FCmpKind);
}

QString TRaceDistanceCondition::GetDisplayStr() const
{
    return GetMarketPrefix()
        + QStringLiteral("Distance %1 %2").arg(CmpKindSymbol(FCmpKind), FDistance.GetDistanceStr());
}

QString TRaceDistanceCondition::GetConditionName() const
{
    return QStringLiteral("Market Race Distance");
}

QString TRaceDistanceCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(RaceDistanceConditionFrameClass);
}

void TRaceDistanceCondition::SetDefaults()
{
    TMarketCondition::SetDefaults();
    FCmpKind = ckGreaterThanOrEqual;
    // One mile and no furlongs; the furlongs are reset explicitly because the distance object may
    // hold some from earlier settings.
    FDistance.SetMeasureUnit(muMile);
    FDistance.SetValue(1);
    FDistance.SetFurlongs(0);
}
