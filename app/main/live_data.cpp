/*
 * Works out what to ask the live services for: the races of one status request and its text, the
 * events that need scores, and whether a market needs strategy data or the stream warning bar has
 * to change. The functions keep no state between calls, so the caller passes in the bar's
 * visibility and the times.
 */
#include <app/main/live_data.h>

#include <model/date_utils.h>
#include <model/format_settings.h>

#include <QSet>
#include <QStringList>

#include <algorithm>

QString RaceIdOf(TDateTime startUtc)
{
    return FormatDateTime(QStringLiteral("hhnn"), startUtc, GetEnglishSettings().FormatSettings());
}

std::vector<TMyRaceData> RaceStatusRaces(
    std::vector<TMyRaceData> races, const std::optional<TMyRaceData>& current)
{
    std::stable_sort(races.begin(), races.end(),
        [](const TMyRaceData& a, const TMyRaceData& b) { return a.LastRefresh < b.LastRefresh; });
    if (current) {
        // Only the first 50 count as listed. If the current race sorts 51st, it goes in front and
        // the resize below cuts off its old entry, so it is not named twice.
        const auto end
            = races.begin() + std::min<std::ptrdiff_t>(MaxRaceStatusRaces, std::ssize(races));
        const bool listed = std::any_of(races.begin(), end, [&](const TMyRaceData& race) {
            return race.ExchangeId == current->ExchangeId && race.MarketId == current->MarketId;
        });
        if (!listed)
            races.insert(races.begin(), *current);
    }
    if (std::ssize(races) > MaxRaceStatusRaces)
        races.resize(MaxRaceStatusRaces);
    return races;
}

QString RaceStatusRequest(const std::vector<TMyRaceData>& races)
{
    QStringList parts;
    for (const TMyRaceData& race : races)
        parts << QStringLiteral("%1.%2").arg(race.EventId).arg(race.RaceId);
    return parts.join(QLatin1Char(';'));
}

QList<int> ScoreEvents(const std::vector<TScoreCandidate>& candidates)
{
    QList<int> events;
    QSet<int> seen;
    for (const TScoreCandidate& candidate : candidates) {
        if (!candidate.Wanted || seen.contains(candidate.EventId))
            continue;
        seen.insert(candidate.EventId);
        events.append(candidate.EventId);
    }
    return events;
}

bool MarketWantsStrategyData(bool hasStrategy, const QString& marketStatus, bool strategyAsks)
{
    return hasStrategy && marketStatus.compare(QLatin1String("CLOSED"), Qt::CaseInsensitive) != 0
        && strategyAsks;
}

TStreamWarningChange StreamWarningChange(bool barVisible, TDateTime last503, TDateTime now)
{
    constexpr double WarningDays = 20.0 / 86400;
    // TDateTime counts days, hence the division by 86400. A 503 received 5 s ago counts as
    // trouble, one 25 s old does not, and a last503 of 0 means none came.
    const bool troubled = last503 > 0 && now - last503 < WarningDays;
    if (troubled && !barVisible)
        return TStreamWarningChange::Show;
    if (!troubled && barVisible)
        return TStreamWarningChange::Hide;
    return TStreamWarningChange::None;
}
