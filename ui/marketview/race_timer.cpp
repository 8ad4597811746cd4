/*
 * Works out the race-progress bar from the clock, the off time and the expected length. The
 * elapsed time is clamped at zero, scaled to hundredths of a second for the bar, and then either
 * ends in the finish caption or is worded as the chosen kind asks.
 */
#include "race_timer.h"

#include <model/translation.h>

#include <algorithm>
#include <cmath>

QString FormatRaceTime(int seconds)
{
    seconds = std::max(seconds, 0);
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 % 60;
    const int rest = seconds % 60;
    const QString tail = QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return tail;
    return QStringLiteral("%1:").arg(hours, 2, 10, QLatin1Char('0')) + tail;
}

// With 300 s expected and 90.5 s gone, the position is 9050 of 30000 and the captions are "01:30",
// "03:29", "30%" or "70%". Both times drop the fraction, so they can add up to a second less than
// the whole.
TRaceTimerState CalcRaceTimer(TDateTime now, TDateTime actualStart, int expectedSeconds, TRaceTimerKind kind)
{
    TRaceTimerState state;
    const double expected = std::max(expectedSeconds, 0);
    state.Maximum = expectedSeconds * 100;
    // To the millisecond: day fractions of a date carry float noise that
    // would show a whole second as 59.999... .
    const double elapsed = std::max(std::round((now - actualStart) * 86400000.0) / 1000.0, 0.0);
    // The minimum is taken as a double before the cast, since a start long past could overflow an
    // int.
    state.Position = static_cast<int>(std::min<double>(state.Maximum, std::floor(elapsed * 100)));
    // This comes before the choice of kind, so the finish caption appears even for rtdNone. An
    // expected time of 0 finishes at once.
    if (state.Position >= state.Maximum) {
        state.Finished = true;
        state.Caption = TranslateText(QLatin1String(RaceFinishedCaption));
        return state;
    }
    const int percent = expected > 0 ? static_cast<int>(std::min(elapsed * 100 / expected, 100.0)) : 100;
    switch (kind) {
    case rtdNone:
        break;
    case rtdElapsedTime:
        state.Caption = FormatRaceTime(static_cast<int>(std::min(elapsed, expected)));
        break;
    case rtdRemainingTime:
        state.Caption = FormatRaceTime(static_cast<int>(std::max(expected - elapsed, 0.0)));
        break;
    case rtdElapsedPrc:
        state.Caption = QStringLiteral("%1%").arg(percent);
        break;
    case rtdRemainingPrc:
        state.Caption = QStringLiteral("%1%").arg(100 - percent);
        break;
    }
    return state;
}
