#include "screens.h"

#include <automation/auto_market.h>
#include <model/view_settings.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/marketview/fm_market_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>

#include <stdexcept>

namespace {

// The recorded race in a window of its own: the grid page, or the ladder
// page with the right pane hidden.
QWidget* BuildWindow(bool ladder)
{
    InitSignalColors();
    auto* form = new TMarketViewForm();
    auto* holder = new TRaceHolder(form);
    TRecordedRace& race = holder->Race;
    if (!race.Loaded()) {
        delete form;
        throw std::runtime_error(race.Error().toStdString());
    }
    static_cast<TReadOnlyMarket&>(*race.Market()).SetInitialized(true);
    // The ladder columns keep their runners with the main window.
    static TLadderHost host;
    SetMarketViewHost(&host);
    form->InitMarketViewForm(race.Market(), ladder ? 1 : 0, 0, !ladder, &AppSettings());
    SetMarketViewHost(nullptr);
    form->resize(1066, 668);
    return form;
}

TScreenRegistrar grid("MarketViewWindow", [] { return BuildWindow(false); });
TScreenRegistrar ladder("MarketViewWindowLadder", [] { return BuildWindow(true); });

} // namespace
