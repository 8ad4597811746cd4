#include "screens.h"

#include <ui/trading/ladder/ladder_view.h>

#include <model/theme_probe.h>

#include <QHBoxLayout>
#include <QWidget>

namespace {

// A ladder of a selection trading around 3.0, as a trader sees it mid-market:
// money waiting on both sides, a few bets of the user's stacked at their
// prices, traded volume, centred on the market.
TLadderView* BuildLadder(QWidget* parent)
{
    auto* ladder = new TLadderView(parent);
    ladder->setObjectName(QStringLiteral("PriceLadder"));
    ladder->SetDarkMode(IsDarkTheme());
    ladder->SetShowTradedColumn(true);
    ladder->SetProfitLossType(plHedgedPL);
    ladder->SetAvailAmntsMode(aaShowBars);
    const double backs[] = {3.0, 2.98, 2.96, 2.94, 2.92, 2.9, 2.88};
    const double lays[] = {3.05, 3.1, 3.15, 3.2, 3.25, 3.3, 3.35};
    for (int i = 0; i < 7; ++i) {
        ladder->SetBackAmount(backs[i], 120.0 + 85 * i);
        ladder->SetLayAmount(lays[i], 95.0 + 60 * i);
        ladder->SetTradedVolume(backs[i], 400.0 - 45 * i);
        ladder->SetTradedVolume(lays[i], 310.0 - 30 * i);
    }
    ladder->SetBackStake(2.9, 10);
    ladder->SetBackPendingBet(2.9, 5);
    ladder->SetLayStake(3.2, 25);
    ladder->SetLayStopLoss(3.2, 25);
    ladder->SetLastPriceMatched(3.0);
    ladder->OnGetPLColumnData = [](TLadderView*, double odds, std::optional<double>& amount) {
        amount = (odds - 3.0) * 12.5;
    };
    ladder->UpdateScrollBars();
    ladder->UpdateTotalAndMaxTraded();
    const int row = ladder->GetRowByOdds(3.0);
    ladder->ScrollToGlobalSubRow(ladder->RowToGlobalSubRow(row) - 9);
    return ladder;
}

const TScreenRegistrar PriceLadder("PriceLadder", [] {
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Price ladder"));
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BuildLadder(window));
    window->resize(window->sizeHint().width(), 400);
    return window;
});

} // namespace
