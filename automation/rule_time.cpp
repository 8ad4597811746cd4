/*
 * Decides whether one bound of a time window holds at a given moment, and describes that bound as
 * text. The kind selects which of the stored values count; Holds turns them into one date-time,
 * reading the market's start under its read lock where needed, and compares it with the moment. A
 * start bound includes its own instant and an end bound excludes it, so two windows that meet at a
 * moment do not overlap.
 */
#include <automation/rule_time.h>

#include <automation/rule_values.h>

#include <market/read_only_market.h>

#include <model/clock.h>
#include <model/date_utils.h>
#include <model/format_settings.h>
#include <model/translation.h>

namespace {

// 1 January 2000: an actual start before it is no start at all.
constexpr TDateTime Year2000 = 36526.0;

// -1, 0 or 1 as `a` is before, at or after `b`, to the millisecond.
int CompareMoments(TDateTime a, TDateTime b)
{
    // Date-times are fractions of a day in floating point; as whole milliseconds, two values that
    // differ by rounding alone compare equal.
    const qint64 left = DateTimeToMSecs(a);
    const qint64 right = DateTimeToMSecs(b);
    return left < right ? -1 : (left > right ? 1 : 0);
}

} // namespace

TRuleTime::TRuleTime()
    : TRuleTime(Clock().Now())
{
}

// Both values come from one reading of the clock, so they start out equal.
TRuleTime::TRuleTime(TDateTime now)
    : FFixedTime(now)
    , FDailyAt(now)
{
}

void TRuleTime::Assign(const TStreamable& source)
{
    const auto* time = dynamic_cast<const TRuleTime*>(&source);
    // A source of another type is left to the base class, and this bound's own values stay as they
    // are.
    if (!time) {
        TPersistentObject::Assign(source);
        return;
    }
    FKind = time->FKind;
    FFixedTime = time->FFixedTime;
    FDailyAt = time->FDailyAt;
    FEventStartRelation = time->FEventStartRelation;
    FEventStartRelationValue = time->FEventStartRelationValue;
    FEventStartRelationDuration = time->FEventStartRelationDuration;
    FInplayRelationValue = time->FInplayRelationValue;
    FInplayRelationDuration = time->FInplayRelationDuration;
}

bool TRuleTime::IsPropertyStored(const TPropertyInfo& property) const
{
    const QString& name = property.Name;
    if (name == QLatin1String("FixedTime"))
        return FKind == tkFixed;
    if (name == QLatin1String("DailyAt"))
        return FKind == tkDaily;
    // The prefix covers the relation, its value and its duration; "Inplay" below covers two
    // properties the same way. A new property needs a matching prefix or a test of its own,
    // otherwise it is stored for every kind, as Kind is.
    if (name.startsWith(QLatin1String("EventStart")))
        return FKind == tkEventStart;
    if (name.startsWith(QLatin1String("Inplay")))
        return FKind == tkInplay;
    return true;
}

QString TRuleTime::GetDescr() const
{
    const TFormatSettings& settings = GetEnglishSettings().FormatSettings();
    switch (FKind) {
    case tkFixed:
        // In these patterns "nn" stands for minutes, since "mm" is the month.
        return FormatDateTime(QStringLiteral("dd.mm.yy hh:nn"), FFixedTime, settings);
    case tkDaily:
        return FormatDateTime(QStringLiteral("hh:nn:ss"), FDailyAt, settings);
    case tkEventStart:
        return QString::number(FEventStartRelationValue) + QLatin1Char(' ')
            + DurationUnitName(FEventStartRelationDuration) + QLatin1Char(' ')
            + (FEventStartRelation == tpBefore ? TranslateText(QStringLiteral("before event start"))
                                               : TranslateText(QStringLiteral("after event start")));
    case tkInplay:
        return QString::number(FInplayRelationValue) + QLatin1Char(' ')
            + DurationUnitName(FInplayRelationDuration) + QLatin1Char(' ')
            + TranslateText(QStringLiteral("after In-play"));
    }
    // Reached only when the kind is none of the four values.
    return QString();
}

bool TRuleTime::Holds(TDateTime moment, TReadOnlyMarket* market, bool isStart) const
{
    // Without a market the last two kinds leave the bound at day 0, so at any later moment a start
    // bound holds and an end bound does not.
    TDateTime bound = 0;
    switch (FKind) {
    case tkFixed:
        bound = FFixedTime;
        break;
    case tkDaily:
        // The day comes from the moment and only the time from DailyAt: with 14:00 set, a moment
        // of 14:30 is compared with 14:00 of its own day.
        bound = DateOf(moment) + TimeOf(FDailyAt);
        break;
    case tkEventStart:
        if (market) {
            TDateTime start = 0;
            {
                const auto info = market->MarketInfo().ReadLocked();
                start = info->MarketStartTime();
            }
            const TDateTime span
                = DurationToDateTime(FEventStartRelationValue, FEventStartRelationDuration);
            // With a start at 15:00 and 5 minutes, "before" gives 14:55 and "after" gives 15:05.
            bound = FEventStartRelation == tpBefore ? start - span : start + span;
        }
        break;
    case tkInplay:
        if (market) {
            TDateTime start = 0;
            {
                const auto info = market->MarketInfo().ReadLocked();
                // A market that is not in play has not reached the bound.
                if (info->InplayDelay() == 0)
                    return !isStart;
                // Both start times are read under the same lock as the in-play test, so they
                // belong to one state of the market. With no usable actual start, the scheduled
                // one serves.
                start = info->ActualStartTime() > Year2000 ? info->ActualStartTime()
                                                           : info->MarketStartTime();
            }
            bound = start + DurationToDateTime(FInplayRelationValue, FInplayRelationDuration);
        }
        break;
    }
    // At the exact millisecond of the bound the order is 0: a start bound already holds and an end
    // bound no longer does.
    const int order = CompareMoments(moment, bound);
    return isStart ? order >= 0 : order < 0;
}
