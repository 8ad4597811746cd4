#pragma once

#include <model/date_time.h>

#include <QString>
#include <QtGlobal>

#include <functional>

// Race distances. A horse race's distance is written only in the name of its
// WIN market ("2m4f Hcap", "7f Mdn", "1200m"); every other market of the race
// takes it from a program-wide cache filled by the WIN market, or close to the
// start from a catalogue look-up of the WIN market.

// Errors of the conversions, as rules and views see them.
inline constexpr const char* InvalidDistanceText = "Invalid distance string.";
inline constexpr const char* UnparsableDistanceText = "Unable to parse the distance string '%1'";

constexpr double MetersPerMile = 1609.34;

// True for a trimmed word made only of the digits and the lower-case letters
// "m" and "f" that holds at least one of the letters.
bool IsDistanceWord(const QString& word);
// The one distance word among the blank-separated words of a market name;
// "" when there is none or more than one.
QString ExtractRaceDistance(const QString& marketName);

// "2m4f", "7f", "1m", "1200m". Raises Exception InvalidDistanceText when text
// follows the miles without an "f", EConvertError when a part before its
// letter is not an integer. True when miles or furlongs are above 0.
bool ParseMilesFurlongs(const QString& text, int& miles, int& furlongs, bool& hasFurlongs);
// Metres to the nearest integer, a half going to the even one.
int MilesFurlongsToMeters(int miles, int furlongs);
// Miles and furlongs in metres; a value of 10 or more before "m" without
// furlongs is already metres. Raises Exception UnparsableDistanceText with
// the text when nothing could be read, and the errors of ParseMilesFurlongs.
int RaceDistanceToMeters(const QString& text);

// The cache key of a race: the event id, "-" and the start "yyyymmddhhnn".
QString RaceDistKey(qint32 eventId, TDateTime startTime);
bool TryGetCachedRaceDistance(qint32 eventId, TDateTime startTime, QString& distance);
// Stores the trimmed text; nothing for event 0 or an empty text.
void CacheRaceDistance(qint32 eventId, const QString& distance, TDateTime startTime);
// Forgets every entry and lets a look-up start again (a new session, tests).
void ClearRaceDistanceCache();

// The name of the event's WIN market that starts at `startTime` (local time),
// read from the exchange's catalogue through a new session client; "" when
// there is none or the call gives nothing.
QString FetchRaceDistance(qint32 eventId, TDateTime startTime);

// Starts a catalogue look-up on a worker thread unless one is running
// anywhere in the program (then false). A distance found goes into the cache,
// then `callback` (when given) runs on the worker. Failures of the look-up are
// dropped: the caller may try again later. Raises when the worker cannot be
// started.
bool AsyncTryAcquireRaceDist(qint32 eventId, std::function<void()> callback, TDateTime startTime);
// A look-up is running.
bool IsRaceDistLookupBusy();
