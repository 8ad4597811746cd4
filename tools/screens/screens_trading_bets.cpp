#include "screens.h"

#include <automation/auto_market.h>
#include <model/betting_math.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/trading_pair.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/fr_trading_bets.h>

#include <QObject>

#include <memory>
#include <stdexcept>

namespace {

// The recorded race's best prices of a runner.
void BestPrices(TAutoMarket& market, qint32 selectionId, double& back, double& lay)
{
    auto selections = market.Selections().ReadLocked();
    const TContender* runner = FindContender(*selections, selectionId, 0);
    back = runner ? runner->BackOdd3() : 0;
    lay = runner ? runner->LayOdd1() : 0;
}

// The recorded race with four trades: a repeating back trade gone against the
// user (its name red in this flash phase), a lay with its offset back waiting,
// unmatched backs at one price shown consolidated beside their matched part,
// and a closed trade.
TScreenRegistrar tradingBets("MarketViewTradingBets", []() -> QWidget* {
    InitSignalColors();
    TSettings* settings = &AppSettings();
    const bool consolidated = settings->FTradingConsolidated;
    settings->FTradingConsolidated = true;
    auto* frame = new TMarketViewFrame(nullptr, settings);
    settings->FTradingConsolidated = consolidated;
    frame->resize(1066, 668);
    auto* holder = new TRaceHolder(frame);
    TRecordedRace& race = holder->Race;
    if (!race.Loaded()) {
        delete frame;
        throw std::runtime_error(race.Error().toStdString());
    }
    const auto& market = race.Market();
    const qint32 marketNo = TRecordedRace::MarketId;
    {
        auto pairs = market->TradingPairs().WriteLocked();
        pairs->Clear();
        double back = 0;
        double lay = 0;

        // Backed two and one tick under today's best back: at risk.
        BestPrices(*market, race.SelectionId(0), back, lay);
        TTradingPair* losing = pairs->Add();
        TExistingBet* first = losing->BackBets().Add();
        AddSingleBet(*first, QStringLiteral("231045670001"), true, marketNo, race.SelectionId(0), 0,
                     MoveOddsDown(2, back), 10, btBack);
        TExistingBet* second = losing->BackBets().Add();
        AddSingleBet(*second, QStringLiteral("231045670002"), true, marketNo, race.SelectionId(0), 0,
                     MoveOddsDown(1, back), 5, btBack);
        losing->MakeTradeInfo()->SetRepeatCountOnSuccess(2);

        // A lay at the best lay with its offset back waiting.
        BestPrices(*market, race.SelectionId(1), back, lay);
        TTradingPair* laid = pairs->Add();
        AddSingleBet(*laid->LayBets().Add(), QStringLiteral("231045670003"), true, marketNo, race.SelectionId(1), 0,
                     lay, 20, btLay);
        auto pending = market->PendingBets().WriteLocked();
        pending->Clear();
        TPendingBet* offset = pending->Add();
        offset->SetContenderId(race.SelectionId(1));
        offset->SetMarketId(marketNo);
        offset->SetBidType(btBack);
        offset->SetOdds(MoveOddsUp(3, lay));
        offset->SetStake(19.4);
        offset->SetFirstBetRef(QStringLiteral("231045670003"));

        // Two unmatched parts at the best back (one line) and a matched one.
        BestPrices(*market, race.SelectionId(2), back, lay);
        TTradingPair* split = pairs->Add();
        TExistingBet* parts = split->BackBets().Add();
        AddSingleBet(*parts, QStringLiteral("231045670004"), false, marketNo, race.SelectionId(2), 0, back, 2, btBack);
        AddSingleBet(*parts, QStringLiteral("231045670004"), false, marketNo, race.SelectionId(2), 0, back, 3, btBack);
        AddSingleBet(*parts, QStringLiteral("231045670004"), true, marketNo, race.SelectionId(2), 0, back, 1.5, btBack);

        // Closed: backed and laid 10 at the same price.
        TTradingPair* closed = pairs->Add();
        AddSingleBet(*closed->BackBets().Add(), QStringLiteral("231045670005"), true, marketNo, race.SelectionId(3), 0,
                     8.0, 10, btBack);
        AddSingleBet(*closed->LayBets().Add(), QStringLiteral("231045670006"), true, marketNo, race.SelectionId(3), 0,
                     8.0, 10, btLay);
    }
    static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
    frame->SetMarket(market);
    frame->PageControl2->setCurrentWidget(frame->tsTradingBets);
    frame->PlaceRightPane(330);
    // The red phase of the flashing, held for the picture.
    TTradingBetsFrame* pane = frame->TradingBetsFrame1;
    pane->Timer1.stop();
    if (!pane->Highlight())
        pane->Timer1Timer();
    return frame;
});

} // namespace
