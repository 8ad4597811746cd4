#include <automation/main_window_services.h>
#include <market/price_history.h>
#include <model/app_options.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/trading/fm_adv_cash_out.h>
#include <ui/trading/market_grid.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTest>

namespace {

// The main window as the window sees it: it knows the recorded race only.
class TOneMarketWindow final : public IMainWindowServices {
public:
    std::shared_ptr<TAutoMarket> Market;
    std::shared_ptr<TAutoMarket> GetAutoMarket(qint32, qint32, TDateTime, const QString&) override
    {
        return nullptr;
    }
    std::shared_ptr<TAutoMarket> FindMarket(qint32 exchangeId, qint32 marketId) override
    {
        return exchangeId == TRecordedRace::ExchangeId && marketId == TRecordedRace::MarketId ? Market
                                                                                             : nullptr;
    }
    void SwitchToMarket(const std::shared_ptr<TAutoMarket>&) override {}
    void EnumMarketViewFrames(const std::function<void(const std::shared_ptr<TReadOnlyMarket>&)>&) override {}
};

class AdvCashOutFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Race.Loaded())
            GTEST_SKIP() << Race.Error().toStdString();
        Window.Market = Race.Market();
        SetMainWindowServices(&Window);
        Grid.ProductId = TRecordedRace::ExchangeId;
        Grid.EventId = TRecordedRace::MarketId;
        Grid.SetNumberOfWinners(1);
        for (auto& runner : Race.Runners(4))
            Grid.AppendItem(std::move(runner));
        AppOptions().SetAdvGreenUpRatio(50);
    }
    void TearDown() override
    {
        CloseForm();
        SetMainWindowServices(nullptr);
    }

    TAdvCashOutForm* Show()
    {
        // The first runner carries a matched back of 10 at 4.0.
        ShowAdvCashOut(&Grid, QPoint(20, 20), TRecordedRace::ExchangeId, TRecordedRace::MarketId,
                       Race.SelectionId(0), 0, 0, &Settings);
        return AdvCashOutForm();
    }
    static void CloseForm()
    {
        if (TAdvCashOutForm* form = AdvCashOutForm())
            form->close();
        EXPECT_TRUE(QTest::qWaitFor([] { return AdvCashOutForm() == nullptr; }, 5000));
    }
    QString NewBetText(TAdvCashOutForm* form)
    {
        return form->findChild<QLabel*>(QStringLiteral("lbNewBet"))->text();
    }

    TRecordedRace Race;
    TOneMarketWindow Window;
    TSettings Settings {QString(), QString()};
    TMarketView Grid;
};

QString StakeText(const TAdvGreenUpBet& bet)
{
    return QString::number(bet.Stake, 'f', 2) + QStringLiteral(" @ ") + QString::number(bet.Price, 'f', 2);
}

TEST_F(AdvCashOutFormTest, PointerOverRowsMovesTheWhatIfBet)
{
    TAdvCashOutForm* form = Show();
    ASSERT_TRUE(form);
    ASSERT_NE(form->CurrPLIfWin(), 0);
    auto* table = form->findChild<TAdvCashOutTable*>(QStringLiteral("StringGrid1"));
    ASSERT_TRUE(table);
    const auto slider = form->NewBet(50);
    ASSERT_TRUE(slider);
    EXPECT_TRUE(NewBetText(form).contains(StakeText(*slider)));
    EXPECT_TRUE(Grid.InWhatIf());
    for (int row = 0; row < TAdvCashOutTable::RowCount; ++row) {
        const int y = row * (table->RowHeight() + 1) + table->RowHeight() / 2;
        QTest::mouseMove(table, QPoint(50, y));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->CurrRow() == row; }, 5000)) << row;
        const auto bet = form->NewBet(row * 25);
        ASSERT_TRUE(bet);
        EXPECT_TRUE(NewBetText(form).contains(StakeText(*bet))) << row;
        double futurePL = 0, win = 0, place = 0, lose = 0;
        ASSERT_TRUE(Grid.GetWhatIfPL(Race.SelectionId(0), 0, futurePL, win, place, lose));
        // The grid moves the runner's win figure by what the bet adds to it.
        EXPECT_NEAR(futurePL - Grid.GetItem(0)->ProfitLoss(), bet->NewWinPL - form->CurrPLIfWin(), 0.01) << row;
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(table, &leave);
    EXPECT_EQ(form->CurrRow(), -1);
    EXPECT_TRUE(NewBetText(form).contains(StakeText(*slider)));
}

TEST_F(AdvCashOutFormTest, OneListenerPerWindowAndNoneAfter)
{
    const auto history = FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
    ASSERT_TRUE(history);
    const int before = history->PriceListenerCount();
    TAdvCashOutForm* first = Show();
    TAdvCashOutForm* second = Show();
    EXPECT_EQ(first, second);
    EXPECT_EQ(history->PriceListenerCount(), before + 1);
    // A price change refreshes the window through it.
    history->NotifyPriceListeners();
    CloseForm();
    EXPECT_EQ(history->PriceListenerCount(), before);
    EXPECT_FALSE(Grid.InWhatIf());
}

TEST_F(AdvCashOutFormTest, EscClosesAndTheNextWindowStartsAtTheLastRatio)
{
    TAdvCashOutForm* form = Show();
    ASSERT_TRUE(form);
    auto* slider = form->findChild<QSlider*>(QStringLiteral("edPrc"));
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 55);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lbPrc"))->text(), QStringLiteral("55% - 45%"));
    QTest::keyClick(form, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return AdvCashOutForm() == nullptr; }, 5000));
    EXPECT_EQ(AppOptions().AdvGreenUpRatio(), 55);
    form = Show();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->SliderRatio(), 55);
}

TEST_F(AdvCashOutFormTest, ReleaseBelowTheRowsCloses)
{
    TAdvCashOutForm* form = Show();
    ASSERT_TRUE(form);
    auto* table = form->findChild<TAdvCashOutTable*>(QStringLiteral("StringGrid1"));
    QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(50, table->height() + 5));
    ASSERT_TRUE(QTest::qWaitFor([] { return AdvCashOutForm() == nullptr; }, 5000));
}

TEST_F(AdvCashOutFormTest, NothingAtStakeShowsNa)
{
    // The fourth runner has no bets.
    ShowAdvCashOut(&Grid, QPoint(20, 20), TRecordedRace::ExchangeId, TRecordedRace::MarketId,
                   Race.SelectionId(3), 0, 0, &Settings);
    TAdvCashOutForm* form = AdvCashOutForm();
    ASSERT_TRUE(form);
    EXPECT_TRUE(NewBetText(form).contains(QStringLiteral("n/a")));
    EXPECT_FALSE(Grid.InWhatIf());
}

} // namespace
