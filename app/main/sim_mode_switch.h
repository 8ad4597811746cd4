#pragma once

#include <model/color_utils.h>
#include <model/date_time.h>

#include <QString>
#include <QStringList>

#include <vector>

// The switch between live and simulated betting: what the indicator shows
// and when a switch under way has finished, apart from the window.

// The indicator at each moment of a switch.
enum class TSimModeMoment { Off, TurningOn, TurningOff, On };
struct TSimModeIndicator {
    QString Text;
    TColor FontColor = clWindowText;
    TColor Color = clBtnFace;
};
TSimModeIndicator SimModeIndicator(TSimModeMoment moment, bool darkStyle);

// One market object as a switch sees it.
struct TSimModeMarket {
    QString Name;
    bool Changing = false;
    bool InSimulation = false;
};

// How long a switch waits for its markets before the trader is told which
// ones it still waits for.
inline constexpr double SimModeSwitchLimitDays = 30.0 / 86400;

enum class TSimModePoll { Waiting, Done, TimedOut };
// One look at the markets: done when none is changing and every one is in
// the target mode (also when there is none); timed out (still waiting, but
// for long) once the limit has passed since `started`, with the markets not
// in the new mode in `lagging`.
TSimModePoll PollSimModeSwitch(const std::vector<TSimModeMarket>& markets, bool simulation,
    TDateTime started, TDateTime now, QStringList& lagging);
