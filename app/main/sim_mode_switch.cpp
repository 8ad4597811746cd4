/*
 * Turns the moment of a switch into the indicator's text and colours, and judges from a list of
 * market states whether the switch has finished. The two functions share no state: the caller
 * passes in the markets, the target mode and both times at each poll.
 */
#include <app/main/sim_mode_switch.h>

#include <model/translation.h>

namespace {

constexpr TColor BrightGreen = 0x00E000;

} // namespace

TSimModeIndicator SimModeIndicator(TSimModeMoment moment, bool darkStyle)
{
    switch (moment) {
    case TSimModeMoment::Off:
        return {TranslateText("Simulation mode is OFF"), clWindowText, clBtnFace};
    case TSimModeMoment::TurningOn:
        return {TranslateText("Please wait. Simulation mode is Turning On..."), clBlack, clYellow};
    case TSimModeMoment::TurningOff:
        return {TranslateText("Please wait. Simulation mode is Turning Off..."), clBlack, clYellow};
    case TSimModeMoment::On:
        if (darkStyle)
            return {TranslateText("Simulation mode is ON"), clBlack, BrightGreen};
        return {TranslateText("Simulation mode is ON"), clWhite, clGreen};
    }
    return {};
}

TSimModePoll PollSimModeSwitch(const std::vector<TSimModeMarket>& markets, bool simulation,
    TDateTime started, TDateTime now, QStringList& lagging)
{
    lagging.clear();
    for (const TSimModeMarket& market : markets)
        if (market.Changing || market.InSimulation != simulation)
            lagging << market.Name;
    // Tested before the limit, so a switch that completes late still ends as Done, not TimedOut.
    if (lagging.isEmpty())
        return TSimModePoll::Done;
    // 30.0 / 86400 of a day is 30 seconds.
    return now - started >= SimModeSwitchLimitDays ? TSimModePoll::TimedOut : TSimModePoll::Waiting;
}
