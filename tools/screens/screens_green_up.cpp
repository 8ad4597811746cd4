#include "screens.h"

#include <automation/auto_market.h>
#include <model/app_options.h>
#include <model/view_settings.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>

#include <QObject>

#include <memory>
#include <stdexcept>

namespace {

// Keeps the recorded race (and its clock) alive as long as the window.
// The recorded race with its matched bets: the green-up buttons of the grid
// rows, the ladder columns and both "Green Up All" buttons, with the
// advanced green-up buttons beside them.
QWidget* BuildGreenUp(bool ladderPage)
{
    static TLadderHost host;
    InitSignalColors();
    AppOptions().SetAdvGreenUpEnabled(true);
    auto* frame = new TMarketViewFrame(nullptr, &AppSettings());
    frame->resize(1400, 900);
    auto* holder = new TRaceHolder(frame);
    TRecordedRace& race = holder->Race;
    if (!race.Loaded()) {
        delete frame;
        throw std::runtime_error(race.Error().toStdString());
    }
    frame->Settings()->FMaxLadderCount = 3;
    SetMarketViewHost(&host);
    if (ladderPage)
        frame->PageControl1->setCurrentWidget(frame->tsLadder);
    static_cast<TReadOnlyMarket&>(*race.Market()).SetInitialized(true);
    frame->SetMarket(race.Market());
    frame->DoUpdateGreenUp();
    SetMarketViewHost(nullptr);
    AppOptions().SetAdvGreenUpEnabled(false);
    return frame;
}

TScreenRegistrar greenUpGrid("MarketViewGreenUpGrid", [] { return BuildGreenUp(false); });
TScreenRegistrar greenUpLadder("MarketViewGreenUpLadder", [] { return BuildGreenUp(true); });

} // namespace
