#pragma once

#include <model/date_time.h>

#include <nlohmann/json.hpp>

#include <QString>

// The exchange's navigation document as the navigation menu reads it: the
// checks on a downloaded or cached text, and the trimming and the program's
// own groups applied to a parsed document.
namespace MenuDocument {

// Ids of the event types the program singles out.
constexpr qint64 SoccerId = 1;
constexpr qint64 HorseRacingId = 7;
constexpr qint64 GreyhoundId = 4339;
// Ids of the groups the program adds at the root.
constexpr qint64 SoccerFixturesGroupId = -194;
constexpr qint64 HorseCardGroupId = -193;
constexpr qint64 GreyhoundCardGroupId = -192;
// The first id given to a fixtures day node at every load.
constexpr qint64 FirstFixtureDayId = 9000000;

// How long a cached navigation document is used before it is downloaded again.
constexpr TDateTime CacheLifetime = 10 * OneMinute;

// A text counts as a navigation document only when it holds one of the quoted
// root words.
bool IsNavigationDocument(const QString& text);

// The cache, written at fileTime, may be used at now: [fileTime, fileTime + 10 min).
// A file dated ahead of the clock is stale.
bool IsCacheFresh(TDateTime fileTime, TDateTime now);

// The name of the fixtures day holding a local start, "Fixtures 05 March".
QString FixtureDayName(TDateTime localStart);

// Drops empty event types at the root, race nodes everywhere, and the keys the
// menu never reads.
void TrimMenu(nlohmann::json& root);

// Appends "Soccer - Fixtures", "Horse Racing - Todays Card" and
// "Greyhound - Todays Card" for the event types present at the root.
void AddMenuGroups(nlohmann::json& root);

// Parses a navigation text, trims it and adds the groups; a null value when
// the text is not valid JSON.
nlohmann::json ParseMenu(const QString& text);

// Writes the cache text as UTF-8 through a temporary file and a rename, so a
// write cut short never leaves a truncated cache. Raises on failure.
void WriteMenuCache(const QString& fileName, const QString& text);

} // namespace MenuDocument
