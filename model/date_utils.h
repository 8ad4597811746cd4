#pragma once

#include <model/date_time.h>
#include <model/format_settings.h>

#include <QtGlobal>

// Local time and UTC, comparisons of dates and tick counts.

// UTC minus local time now, as a fraction of a day (-1/24 in a zone one hour
// ahead of UTC). Raises Exception when the zone of the machine cannot be
// read at all.
double GetUTCBias();

// Conversions with the rules of the machine's time zone for that date.
// Should the zone give no answer, the bias in force now is applied instead
// (UTCToLocalTime then leaves 0001-01-01 00:00 as it is).
TDateTime UTCToLocalTime(TDateTime utc);
TDateTime LocalTimeToUTC(TDateTime local);

// -1, 0 or 1.
int CompareInts(int a, int b);
// Compares the decoded year, month, day, hour, minute, second and
// millisecond in that order; -1, 0 or 1.
int CompareDateTimes(TDateTime a, TDateTime b);

// Milliseconds from an earlier to a later 32-bit tick count, right across
// the counter's wrap-around.
inline quint32 GetTickDiff(quint32 later, quint32 earlier)
{
    return later - earlier;
}

// The machine's format settings with English month and day names ("Jan",
// "January", "Sun", "Sunday"), for texts that must read the same everywhere.
class TEnglishSettings {
public:
    TEnglishSettings();
    const TFormatSettings& FormatSettings() const { return FFormatSettings; }

private:
    TFormatSettings FFormatSettings;
};

// The one shared TEnglishSettings, made on the first call.
const TEnglishSettings& GetEnglishSettings();
