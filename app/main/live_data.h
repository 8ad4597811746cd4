#pragma once

#include <model/date_time.h>

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// What the main window's live-data timers ask the services for, worked out
// apart from the timers.

// One race of a race-status request.
struct TMyRaceData {
    qint32 ExchangeId = 0;
    qint32 MarketId = 0;
    qint32 EventId = 0;
    // The market's start in UTC as "hhnn".
    QString RaceId;
    // When its status last came; 0 when never.
    TDateTime LastRefresh = 0;
};

// The most races one race-status request names.
inline constexpr int MaxRaceStatusRaces = 50;

// "hhnn" of a start time.
QString RaceIdOf(TDateTime startUtc);

// The races of one request: those refreshed longest ago first (never
// refreshed ones before all), the current race in front when it is not among
// the first MaxRaceStatusRaces, then at most MaxRaceStatusRaces of them.
std::vector<TMyRaceData> RaceStatusRaces(
    std::vector<TMyRaceData> races, const std::optional<TMyRaceData>& current);
// The request text: "event id.race id" joined by ";".
QString RaceStatusRequest(const std::vector<TMyRaceData>& races);

// One candidate of a score service's event list.
struct TScoreCandidate {
    qint32 EventId = 0;
    bool Wanted = false;
};
// The events to track: the wanted candidates' events, each once, in order.
QList<int> ScoreEvents(const std::vector<TScoreCandidate>& candidates);

// Whether a market's strategy makes it need the account's figures now: it
// has one, is not closed, and the strategy asks for them.
bool MarketWantsStrategyData(bool hasStrategy, const QString& marketStatus, bool strategyAsks);

// What the Stream API warning bar does at a tick: a 503 status received less
// than 20 s before `now` brings it up, anything else takes it down; nothing
// when it already stands so.
enum class TStreamWarningChange { None, Show, Hide };
TStreamWarningChange StreamWarningChange(bool barVisible, TDateTime last503, TDateTime now);
