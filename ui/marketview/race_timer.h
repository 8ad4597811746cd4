#pragma once

#include <model/app_options.h>
#include <model/date_time.h>

#include <QString>

// What the race-progress bar shows at one moment.
struct TRaceTimerState {
    int Maximum = 0;   // expected seconds x 100
    int Position = 0;  // elapsed seconds x 100, at most Maximum
    QString Caption;
    bool Finished = false;  // the position reached the maximum: "FINISH!"
};

inline constexpr char RaceFinishedCaption[] = "FINISH!";

// "mm:ss", or "hh:mm:ss" from an hour on; a negative count is written as 0.
QString FormatRaceTime(int seconds);

// The bar of a race that went off at `actualStart` and is expected to take
// `expectedSeconds` (above 0). A local clock behind the exchange's off time
// counts as no time elapsed yet rather than a negative time.
TRaceTimerState CalcRaceTimer(TDateTime now, TDateTime actualStart, int expectedSeconds, TRaceTimerKind kind);
