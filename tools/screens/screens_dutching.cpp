/*
 * Shows the dutching dialog for back and lay bets, on the recorded race or on made-up markets,
 * with some runners already ticked. Each builder first writes application options, then makes a
 * TDutchingSource and passes it to Dutching, which sets the dialog up on the source's grid and
 * settings and makes the dialog its owner. The options belong to the whole process and are not put
 * back, so a value set by one builder stays in force for those that run later.
 */
#include "screens.h"

#include <model/app_options.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/dutching/fm_dutching_confirm.h>
#include <ui/trading/fr_bet_item.h>
#include <ui/trading/market_grid.h>

#include <QObject>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The grid the dialog is opened from, with the view settings of its frame:
// the recorded race, or a made-up place market. It lives as long as the
// dialog.
class TDutchingSource : public QObject {
public:
    explicit TDutchingSource(bool recorded)
        : Settings(QString(), QString())
    {
        InitSignalColors();
        Settings.FBackColor = 0xFFE0C0;
        Settings.FLayColor = 0xE0C0FF;
        Grid.CurrencySign = QStringLiteral("\u00A3");
        // A made-up market stops here with Race still null and the grid empty. The caller fills
        // the grid, and Dutching tests Race to tell the two kinds apart.
        if (!recorded)
            return;
        Race = std::make_unique<TRecordedRace>();
        if (!Race->Loaded())
            throw std::runtime_error(Race->Error().toStdString());
        Grid.Market = Race->Market();
        Grid.ProductId = TRecordedRace::ExchangeId;
        Grid.EventId = TRecordedRace::MarketId;
        Grid.SetNumberOfWinners(1);
        // Each runner is moved into the grid. Their order here sets the row numbers that the
        // builders tick.
        for (auto& runner : Race->Runners())
            Grid.AppendItem(std::move(runner));
    }

    // Declared before Grid so that it is destroyed after it, since the grid refers to the race's
    // market.
    std::unique_ptr<TRecordedRace> Race;
    TMarketView Grid;
    TSettings Settings;
};

// Takes over the source and returns a dialog that owns it. The values in ticked are row positions
// counted from 0, not runner ids.
TDutchingConfirmForm* Dutching(std::unique_ptr<TDutchingSource> source, TBidType side,
    const QString& title, const std::vector<int>& ticked)
{
    // The dialog gets plain pointers into the source here and below, so the source has to live as
    // long as the dialog.
    auto* form = new TDutchingConfirmForm(nullptr, &source->Settings);
    form->SetMarketView(&source->Grid);
    form->SetBidType(side);
    form->Setup(&source->Grid, title);
    if (source->Race)
        form->PriceChanged();
    // The rows are looked up only after Setup has been given the grid. The index is not checked
    // here, so each number must be below the row count.
    for (int row : ticked)
        form->Rows()[static_cast<std::size_t>(row)]->chkContender->setChecked(true);
    // Until this point the unique_ptr frees the source if a step above throws. Once the dialog is
    // the parent, release is needed, or the source would be deleted on return and leave the dialog
    // with dangling pointers.
    source->setParent(form);
    source.release();
    return form;
}

// The lambda runs when the screen is built, not when this constant is initialised, so the options
// are written just before the dialog that uses them.
const TScreenRegistrar DutchingBack("dutching-back", [] {
    AppOptions().SetDutchingType(dtRequiredProfit);
    AppOptions().SetRequiredProfit(10);
    AppOptions().SetDutchingLiveOdds(false);
    return Dutching(std::make_unique<TDutchingSource>(true), btBack, QString(), {0, 1, 2});
});

const TScreenRegistrar DutchingLay("dutching-lay", [] {
    AppOptions().SetLayDutchingType(ldMaxLiability);
    AppOptions().SetLayDutchingMaxLiability(50);
    AppOptions().SetDutchingLiveOdds(true);
    return Dutching(std::make_unique<TDutchingSource>(true), btLay, QString(), {0, 3});
});

const TScreenRegistrar DutchingRatios("dutching-ratios", [] {
    AppOptions().SetDutchingType(dtVariableProfitRatios);
    AppOptions().SetVarProfStakeAvail(100);
    AppOptions().SetAutoRatio(false);
    AppOptions().SetDutchingLiveOdds(false);
    return Dutching(std::make_unique<TDutchingSource>(true), btBack, QString(), {0, 1, 4});
});

// Three places among eight runners: the totals by number placed.
std::unique_ptr<TDutchingSource> PlaceMarket(const std::vector<double>& prices)
{
    auto source = std::make_unique<TDutchingSource>(false);
    source->Grid.SetNumberOfWinners(3);
    for (int i = 0; i < static_cast<int>(prices.size()); ++i) {
        auto runner = std::make_unique<TContender>();
        // Ids count from 700 and names from 1: the first price gives id 700 and "Place Runner 1".
        runner->SetContenderId(700 + i);
        runner->SetContenderName(QStringLiteral("Place Runner %1").arg(i + 1));
        const double price = prices[static_cast<std::size_t>(i)];
        runner->SetBackAmount(price, 120);
        // The lay price is derived from the back price, so callers list back prices only.
        runner->SetLayAmount(GetNextOdds(false, price), 90);
        source->Grid.AppendItem(std::move(runner));
    }
    return source;
}

const TScreenRegistrar DutchingPlace("dutching-place", [] {
    AppOptions().SetStakeAvailable(100);
    AppOptions().SetDutchingLiveOdds(false);
    // The four ticked runners add up to 1/2 + 1/2.5 + 1/3.2 + 1/4 = 146.25%, well below the 300%
    // of a full book with three places.
    return Dutching(PlaceMarket({2.0, 2.5, 3.2, 4.0, 5.5, 7.0, 9.0, 12.0}), btBack,
        QStringLiteral("<b>Place Stakes</b> 3 TBP"), {0, 1, 2, 3});
});

// Every runner of a short-priced place market backed: above 300%, the notice.
const TScreenRegistrar DutchingNotice("dutching-place-notice", [] {
    AppOptions().SetStakeAvailable(100);
    AppOptions().SetDutchingLiveOdds(false);
    // The inverse prices add up to about 3.18, or 318%, which is what takes this book above 300%.
    // Longer prices or fewer ticks could bring it below that mark.
    return Dutching(PlaceMarket({1.8, 2.0, 2.2, 2.4, 2.6, 3.0, 3.5, 4.0}), btBack, QStringLiteral("<b>Place Stakes</b> 3 TBP"), {0, 1, 2, 3, 4, 5, 6, 7});
});

// A lay on both runners of a match at evens: the lay notice.
const TScreenRegistrar DutchingLayNotice("dutching-lay-notice", [] {
    AppOptions().SetLayDutchingType(ldMaxLiability);
    AppOptions().SetDutchingLiveOdds(false);
    auto source = std::make_unique<TDutchingSource>(false);
    source->Grid.SetNumberOfWinners(1);
    for (int i = 0; i < 2; ++i) {
        auto runner = std::make_unique<TContender>();
        runner->SetContenderId(900 + i);
        runner->SetContenderName(i == 0 ? QStringLiteral("Home Player") : QStringLiteral("Away Player"));
        runner->SetBackAmount(1.99, 300);
        // Two lays at 2.0 make 1/2 + 1/2 = 100%, exactly a full book for one winner.
        runner->SetLayAmount(2.0, 250);
        source->Grid.AppendItem(std::move(runner));
    }
    return Dutching(std::move(source), btLay, QStringLiteral("<b>Match Odds</b>"), {0, 1});
});

} // namespace
