/*
 * Builds the scene the dialog tests start from: a grid filled from the recorded race, the view
 * settings and the price data of that market. Tests encode a bet with Record, load it into a
 * dialog and reach its price strip through the column and click helpers. Without a loaded race
 * SetUp stops early, leaving the grid empty and PriceData null, so a test has to use
 * SKIP_WITHOUT_RACE before it reads a row.
 */
#include "bet_dialog_fixture.h"

#include <market/price_history.h>
#include <model/app_options.h>
#include <model/contender.h>
#include <ui/trading/fm_base_bet_confirm.h>
#include <ui/trading/market_grid_columns.h>

#include <ui/controls/fr_base_edit.h>

#include <QLineEdit>
#include <QTest>

void BetDialogTest::SetUp()
{
    AppOptions().SetShowSingleBetDlgPriceData(true);
    Settings = std::make_unique<TSettings>(QString(), QString());
    if (!Race.Loaded())
        return;
    Grid.Market = Race.Market();
    Grid.ProductId = TRecordedRace::ExchangeId;
    Grid.EventId = TRecordedRace::MarketId;
    Grid.CurrencySign = QStringLiteral("\u00A3");
    Grid.SetNumberOfWinners(1);
    // The runners are moved into the grid, so from here on read them through Grid and not through
    // Race.
    for (auto& runner : Race.Runners())
        Grid.AppendItem(std::move(runner));
    Grid.resize(800, 300);
    PriceData = FindOrAddEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
}

void BetDialogTest::TearDown()
{
    PriceData.reset();
}

QString BetDialogTest::Record(qint32 id, double price, double stake, TBidType side,
    TBetPersistence persistence, TBetCategory category, double liability)
{
    // The 0 after the stake is the handicap.
    return EncodePlaceInstruction(id, side, persistence, price, stake, 0, category, liability);
}

qint32 BetDialogTest::Id(int row) const
{
    return Grid.GetItem(row)->ContenderId();
}

QString BetDialogTest::Name(int row) const
{
    return Grid.GetItem(row)->ContenderName();
}

QPoint BetDialogTest::StripCell(const TBaseBetConfirmForm& form, int col)
{
    int colX = 0;
    int colWidth = 0;
    form.plSelection->GetColumnInfo(col, colX, colWidth);
    // Half a row down lands in the strip's first row; a column at x 100 that is 40 wide gives x
    // 120.
    return QPoint(colX + colWidth / 2, form.plSelection->RowHeight() / 2);
}

void BetDialogTest::ClickStrip(TBaseBetConfirmForm& form, int col)
{
    QTest::mouseClick(
        form.plSelection->viewport(), Qt::LeftButton, Qt::NoModifier, StripCell(form, col));
}

int BetDialogTest::BestBackCol(const TBaseBetConfirmForm& form)
{
    return form.plSelection->GetOddsColEndIndex(btBack);
}

int BetDialogTest::BestLayCol(const TBaseBetConfirmForm& form)
{
    return form.plSelection->GetOddsColStartIndex(btLay);
}

void Retype(TBaseEdit* edit, const QString& text)
{
    edit->Edit1()->setFocus(Qt::TabFocusReason);
    edit->Edit1()->selectAll();
    QTest::keyClicks(edit->Edit1(), text);
}
