#include "screens.h"

#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/pic_manager.h>

#include <QBuffer>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

// Keeps the recorded race (and its clock) alive as long as the window.
// A made-up silk for the screens (the recorded race has no pictures): a
// jockey's shirt in two colours, 21 pixels high like the downloaded ones.
TRunnerPicture MadeUpSilk(int index)
{
    static const QColor colours[]
        = {QColor(200, 30, 40), QColor(20, 60, 160), QColor(250, 200, 30), QColor(30, 130, 60),
            QColor(240, 240, 240), QColor(120, 40, 140), QColor(20, 20, 20), QColor(240, 120, 20)};
    const QColor body = colours[index % 8];
    const QColor trim = colours[(index * 3 + 2) % 8];
    QImage image(26, 21, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shirt;
    shirt.moveTo(8, 1);
    shirt.lineTo(18, 1);
    shirt.lineTo(25, 8);
    shirt.lineTo(21, 11);
    shirt.lineTo(19, 9);
    shirt.lineTo(19, 20);
    shirt.lineTo(7, 20);
    shirt.lineTo(7, 9);
    shirt.lineTo(5, 11);
    shirt.lineTo(1, 8);
    shirt.closeSubpath();
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(body);
    painter.drawPath(shirt);
    painter.setClipPath(shirt);
    painter.fillRect(index % 2 == 0 ? QRect(11, 0, 4, 21) : QRect(0, 8, 26, 4), trim);
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return TRunnerPicture {data, QStringLiteral("screens:silk:%1").arg(index)};
}

TMarketView* BuildGrid(int rows, bool silks = false)
{
    // The looks change while the tool runs; the program sets these at start.
    InitSignalColors();
    auto grid = std::make_unique<TMarketView>();
    auto* holder = new TRaceHolder(grid.get());
    TRecordedRace& race = holder->Race;
    if (!race.Loaded())
        throw std::runtime_error(race.Error().toStdString());
    grid->Market = race.Market();
    grid->ProductId = TRecordedRace::ExchangeId;
    grid->EventId = TRecordedRace::MarketId;
    grid->SetNumberOfWinners(1);
    grid->CountryCode = QStringLiteral("GB");
    grid->CurrencySign = QStringLiteral("\u00A3");
    int index = 0;
    for (auto& runner : race.Runners(rows)) {
        // The recorded file keeps no trade sizes: the last trade is taken as
        // what was traded at its price.
        runner->SetLastAmountTraded(runner->GetTradedVolume(runner->LastPriceMatched()));
        if (silks) {
            const TRunnerPicture silk = MadeUpSilk(index);
            runner->SetPic(&silk);
        }
        grid->AppendItem(std::move(runner));
        ++index;
    }
    for (int i = 0; i < grid->ItemCount(); ++i) {
        const TContender* runner = grid->GetItem(i);
        grid->SetGreenUpBtnInfo(runner->ContenderId(), runner->Handicap(),
            MakeGreenUpBtnInfo(
                runner->ProfitLoss() != 0, true, runner->ProfitLoss(), false, false));
    }
    grid->UpdateFavNumbers();
    grid->resize(900, rows * grid->RowHeight() + 2 * grid->frameWidth() + 1);
    grid->UpdateScrollBars();
    return grid.release();
}

// The recorded race before the off, every runner in view.
const TScreenRegistrar MarketGrid(
    "market-grid", [] { return BuildGrid(TRecordedRace::RecordedRunnerCount); });

// The same market closed after the race: the overlay over the rows and the
// winner marked.
const TScreenRegistrar MarketGridClosed("market-grid-closed", [] {
    TMarketView* grid = BuildGrid(6);
    grid->GetItem(0)->SetStatus(rsWinner);
    grid->SetUnAvailable(true);
    return grid;
});

// A back bet and a lay bet a dialog proposes: each runner's P/L after "» ",
// with the silks and the small price charts behind the names.
const TScreenRegistrar MarketGridWhatIf("market-grid-what-if", [] {
    TMarketView* grid = BuildGrid(8, true);
    grid->SetShowJointCoFavs(true);
    grid->UpdateFavNumbers();
    grid->SetShowPriceCharts(true);
    grid->AppendWhatIfBet(grid->GetItem(2)->ContenderId(), 5.0, 20, btBack);
    grid->AppendWhatIfBet(grid->GetItem(0)->ContenderId(), 4.0, 10, btLay);
    grid->RecalcWhatIfData();
    grid->AddHighlightLTP(grid->GetItem(1), clYellow, 60000);
    return grid;
});

// Starting prices before the off: the SP buttons around the near and far
// projections; volumes as amounts.
const TScreenRegistrar MarketGridBSP("market-grid-bsp", [] {
    TMarketView* grid = BuildGrid(6, true);
    // The recorded file has no projections: they are made up around the
    // last traded prices.
    for (int i = 0; i < grid->ItemCount(); ++i) {
        TContender* runner = grid->GetItem(i);
        const double last = runner->LastPriceMatched();
        runner->SetNearSP(last > 1 ? std::round(last * 104) / 100 : 0);
        runner->SetFarSP(i % 3 == 2 || last <= 1 ? 0 : std::round(last * 112) / 100);
    }
    grid->SetGridMode(gmShowBSP);
    grid->SetVolumeKind(vkAmount);
    return grid;
});

// A race in the United States: saddle-cloth icons stand for the silks; the
// weight of money in its old style, volumes as shares.
const TScreenRegistrar MarketGridUS("market-grid-us", [] {
    TMarketView* grid = BuildGrid(6);
    grid->CountryCode = QStringLiteral("US");
    TPicMan icons;
    for (int i = 0; i < grid->ItemCount(); ++i) {
        auto* runner = dynamic_cast<TExtContender*>(grid->GetItem(i));
        // Only the address's presence matters for the icons.
        runner->SetPicUrl(QStringLiteral("https://example.invalid/silk%1.png").arg(i));
        ObtainRunnerPicture(*runner, grid->CountryCode, icons, grid, [] {});
    }
    grid->SetWoMOldStyle(true);
    grid->SetVolumeKind(vkPerc);
    return grid;
});

// The race-card details of the third runner over the grid, where the mouse
// rests on its name. The pop-up is a window of its own: here it is laid into
// the picture at the place the grid shows it.
const TScreenRegistrar MarketGridRunnerHint("market-grid-runner-hint", [] {
    auto page = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    TMarketView* grid = BuildGrid(8);
    layout->addWidget(grid);
    page->resize(grid->size());
    auto* hint = new TMarketViewHint(page.get());
    hint->setWindowFlags(Qt::Widget);
    hint->AssignRunner(dynamic_cast<const TExtContender&>(*grid->GetItem(2)));
    const QSize size = hint->CalcHintSize();
    const QRect name = grid->GetContenderNameRect(2);
    hint->setGeometry(QRect(QPoint(4, name.center().y() + 16), size + QSize(0, 4))
                          .translated(grid->viewport()->mapTo(page.get(), QPoint())));
    hint->raise();
    return page.release();
});

} // namespace
