/*
 * Shows the market view on its ladder page, with a stop loss, a pending bet and a chart added to
 * the recorded race. The settings and the extra bets are put in place first, then the frame
 * receives the market, and last the second ladder is asked which runner it shows so that the chart
 * can be sent to that runner. The market view host is set only while the frame is being filled and
 * is cleared before the frame is returned.
 */
#include "screens.h"

#include <automation/auto_market.h>
#include <model/bets.h>
#include <model/clock.h>
#include <model/stop_loss_bets.h>
#include <model/view_settings.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/ladder/ladder_view.h>

#include <QComboBox>
#include <QObject>
#include <QPainter>

#include <memory>
#include <stdexcept>

namespace {

// Keeps the recorded race (and its clock) alive as long as the window.
// A made-up exchange chart: a price line over a light grid.
QImage MadeUpChart()
{
    QImage chart(310, 140, QImage::Format_RGB32);
    chart.fill(Qt::white);
    QPainter painter(&chart);
    painter.setPen(QColor(0xDD, 0xDD, 0xDD));
    // Six lines, at y = 20, 40 and so on to 120.
    for (int y = 20; y < 130; y += 20)
        painter.drawLine(30, y, 300, y);
    painter.setPen(QPen(QColor(0x1F, 0x4E, 0x9A), 2));
    const int points[] = {90, 84, 88, 70, 74, 60, 66, 52, 58, 50, 44, 47};
    // Each pass joins a point to the one before it, hence the start at 1. Points are 24 pixels
    // apart, so the line runs from x = 30 to 30 + 11 * 24 = 294, just inside the grid's right end
    // at 300. As y grows downwards, going from 90 to 47 draws a rising line.
    for (int i = 1; i < 12; ++i)
        painter.drawLine(30 + (i - 1) * 24, points[i - 1], 30 + i * 24, points[i]);
    return chart;
}

TScreenRegistrar ladder("MarketViewLadder", []() -> QWidget* {
    // Static, so it outlives the builder call and serves each later build as well.
    static TLadderHost host;
    InitSignalColors();
    auto* frame = new TMarketViewFrame(nullptr, &AppSettings());
    frame->resize(1400, 900);
    auto* holder = new TRaceHolder(frame);
    TRecordedRace& race = holder->Race;
    if (!race.Loaded()) {
        delete frame;
        throw std::runtime_error(race.Error().toStdString());
    }
    TSettings* settings = frame->Settings();
    settings->FMaxLadderCount = 3;
    settings->FShowLadderCharts = true;
    settings->FLadderBottomChart = lbcBetfair;
    settings->FLadderBFChartShowElapsedTime = true;
    settings->FLadderShowPendingBets = true;
    settings->FLadderShowStopLosses = true;
    settings->FPriceDisplay = pdComplete;
    const std::shared_ptr<TAutoMarket>& market = race.Market();
    // A stop loss and a pending bet beside the race's own bets.
    {
        // The braces end this write access before the next one begins and before the frame is
        // given the market.
        auto orders = market->PendingSingleStopLosses().WriteLocked();
        TPendingSingleStopLossBet* order = orders->Add();
        order->SetSelectionId(race.SelectionId(0));
        // Trigger and odds are offsets from the race's matched back price, so they keep their
        // distance from that bet if the recorded price changes.
        order->SetTriggerAt(TRecordedRace::MatchedBackPrice + 0.5);
        order->SetOdds(TRecordedRace::MatchedBackPrice + 0.6);
        order->SetStake(8);
        order->SetBetType(btLay);
    }
    {
        auto pending = market->PendingBets().WriteLocked();
        TPendingBet* bet = pending->Add();
        bet->SetContenderId(race.SelectionId(1));
        bet->SetOdds(TRecordedRace::MatchedLayPrice - 0.4);
        bet->SetStake(5);
        bet->SetBidType(btBack);
    }
    SetMarketViewHost(&host);
    frame->PageControl1->setCurrentWidget(frame->tsLadder);
    frame->cbLadderPLType->setCurrentIndex(plHedgedPL);
    // Marks the market as initialized before the frame gets it; the setter is called through the
    // base class.
    static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
    frame->SetMarket(market);
    // The second column's runner has its exchange chart, 12 s old.
    qint32 shown = 0;
    double handicap = 0;
    // Fills in both variables for index 1, the second column. It has to follow SetMarket, which
    // gives the ladders their runners.
    frame->LadderViewFrame1->GetLadder(1)->GetCurrentSelection(shown, handicap);
    // The clock counts in days, so 12 seconds are 12.0 / 86400, about 0.00014.
    frame->UpdateLadderChart(TRecordedRace::ExchangeId, TRecordedRace::MarketId, shown, handicap, MadeUpChart(),
                             Clock().Now() - 12.0 / 86400);
    SetMarketViewHost(nullptr);
    return frame;
});

} // namespace
