/*
 * Opens the cash-out window over a grid filled from the recorded race and checks the bet it
 * offers, the ways it closes and what it sends. One fixture drives the window by itself; the other
 * builds on a race at a local exchange double and reads the orders back from the calls made to it.
 * Both put a stub of the main window's services in place before the window opens and take it away
 * after closing it. AdvCashOutForm() gives the open window or null, so tests wait for null to see
 * that it has closed.
 */
#include <automation/auto_market.h>
#include <automation/main_window_services.h>
#include <market/price_history.h>
#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/record_fields.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <tests/ui/trading/race_exchange_fixture.h>
#include <ui/trading/fm_adv_cash_out.h>
#include <ui/trading/market_grid.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLabel>
#include <QScreen>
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
    // Both ids must match. Any other market gives null, which the test that swaps the grid's
    // market relies on being able to tell apart.
    std::shared_ptr<TAutoMarket> FindMarket(qint32 exchangeId, qint32 marketId) override
    {
        return exchangeId == TRecordedRace::ExchangeId && marketId == TRecordedRace::MarketId ? Market
                                                                                             : nullptr;
    }
    void SwitchToMarket(const std::shared_ptr<TAutoMarket>&) override {}
    void EnumMarketViewFrames(const std::function<void(const std::shared_ptr<TReadOnlyMarket>&)>&) override {}
};

// Fills a grid with the first four runners: two with matched bets, one with only a waiting bet and
// one with none. When the recording is absent SetUp skips the test, but TearDown still runs, so
// closing has to work with no window open.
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
        // The ratio is a program-wide option that closing the window can change, so each test
        // starts it at 50 again.
        AppOptions().SetAdvGreenUpRatio(50);
    }
    void TearDown() override
    {
        // The window goes first, while the services it was opened with are still installed.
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
        // The window may go only after events have run, so its absence is waited for, not assumed.
        EXPECT_TRUE(QTest::qWaitFor([] { return AdvCashOutForm() == nullptr; }, 5000));
    }
    QString NewBetText(TAdvCashOutForm* form)
    {
        return form->findChild<QLabel*>(QStringLiteral("lbNewBet"))->text();
    }

    // Declared first, so the manual clock and the currency are in place before the other members
    // are built and stay until they are gone.
    TRecordedRace Race;
    TOneMarketWindow Window;
    TSettings Settings {QString(), QString()};
    TMarketView Grid;
};

// Formats a bet as the label is expected to show it, with two decimals each: a stake of 12.5 at
// 3.2 becomes "12.50 @ 3.20".
QString StakeText(const TAdvGreenUpBet& bet)
{
    return QString::number(bet.Stake, 'f', 2) + QStringLiteral(" @ ") + QString::number(bet.Price, 'f', 2);
}

TEST_F(AdvCashOutFormTest, PointerOverRowsMovesTheWhatIfBet)
{
    TAdvCashOutForm* form = Show();
    ASSERT_TRUE(form);
    // Guards the rest of the test: with no figure at stake there would be no bet to compare.
    ASSERT_NE(form->CurrPLIfWin(), 0);
    auto* table = form->findChild<TAdvCashOutTable*>(QStringLiteral("StringGrid1"));
    ASSERT_TRUE(table);
    // SetUp put the ratio at 50, so this is the bet shown while the pointer is on no row.
    const auto slider = form->NewBet(50);
    ASSERT_TRUE(slider);
    EXPECT_TRUE(NewBetText(form).contains(StakeText(*slider)));
    EXPECT_TRUE(Grid.InWhatIf());
    for (int row = 0; row < TAdvCashOutTable::RowCount; ++row) {
        // Rows are one pixel further apart than their height. With a height of 20, the middle of
        // row 2 is at 2 * 21 + 10 = 52.
        const int y = row * (table->RowHeight() + 1) + table->RowHeight() / 2;
        QTest::mouseMove(table, QPoint(50, y));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->CurrRow() == row; }, 5000)) << row;
        // Each row stands for a step of 25 in the ratio, so row 2 is the even split of 50.
        const auto bet = form->NewBet(row * 25);
        ASSERT_TRUE(bet);
        EXPECT_TRUE(NewBetText(form).contains(StakeText(*bet))) << row;
        double futurePL = 0, win = 0, place = 0, lose = 0;
        ASSERT_TRUE(Grid.GetWhatIfPL(Race.SelectionId(0), 0, futurePL, win, place, lose));
        // The grid moves the runner's win figure by what the bet adds to it.
        EXPECT_NEAR(futurePL - Grid.GetItem(0)->ProfitLoss(), bet->NewWinPL - form->CurrPLIfWin(), 0.01) << row;
    }
    // The event is sent directly, so the result does not depend on where the real pointer is. With
    // no current row the label goes back to the slider's bet.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(table, &leave);
    EXPECT_EQ(form->CurrRow(), -1);
    EXPECT_TRUE(NewBetText(form).contains(StakeText(*slider)));
}

TEST_F(AdvCashOutFormTest, OneListenerPerWindowAndNoneAfter)
{
    const auto history = FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
    ASSERT_TRUE(history);
    // Other parts may listen too, so the test compares with this count and not with zero.
    const int before = history->PriceListenerCount();
    TAdvCashOutForm* first = Show();
    // A second request reuses the open window, which must not add a second listener.
    TAdvCashOutForm* second = Show();
    EXPECT_EQ(first, second);
    EXPECT_EQ(history->PriceListenerCount(), before + 1);
    // A price change refreshes the window through it.
    history->NotifyPriceListeners();
    CloseForm();
    EXPECT_EQ(history->PriceListenerCount(), before);
    EXPECT_FALSE(Grid.InWhatIf());
    // Nothing is left to call the window that is gone.
    history->NotifyPriceListeners();
}

TEST_F(AdvCashOutFormTest, EscClosesAndTheNextWindowStartsAtTheLastRatio)
{
    TAdvCashOutForm* form = Show();
    ASSERT_TRUE(form);
    auto* slider = form->findChild<QSlider*>(QStringLiteral("edPrc"));
    // One key press moves the slider a single step, from 50 to 55, and the label shows both
    // shares, 55 and 45.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 55);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lbPrc"))->text(), QStringLiteral("55% - 45%"));
    QTest::keyClick(form, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return AdvCashOutForm() == nullptr; }, 5000));
    // Closing wrote the slider's value to the options, which is where the next window gets its
    // start.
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
    // QTest sends the click to the table itself even though the point lies 5 pixels below it, so
    // the table sees a release outside its rows.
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

TEST_F(AdvCashOutFormTest, LosingTheFocusCloses)
{
    TAdvCashOutForm* form = Show();
    ASSERT_TRUE(form);
    // The window must be active first, or there would be no focus to lose when the other one
    // opens.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([] { return AdvCashOutForm() == nullptr; }, 5000));
    EXPECT_FALSE(Grid.InWhatIf());
}

TEST_F(AdvCashOutFormTest, NearTheScreensCornerItOpensUpAndLeft)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Ten pixels inside the corner leave no room to the right or below, so the window has to open
    // the other way.
    const QPoint corner = area.bottomRight() - QPoint(10, 10);
    ShowAdvCashOut(&Grid, corner, TRecordedRace::ExchangeId, TRecordedRace::MarketId, Race.SelectionId(0), 0,
                   0, &Settings);
    TAdvCashOutForm* form = AdvCashOutForm();
    ASSERT_TRUE(form);
    // For whole pixels this means that the right edge is at the corner point or left of it; the
    // next line says the same of the bottom edge.
    EXPECT_LT(form->frameGeometry().right(), corner.x() + 1);
    EXPECT_LT(form->frameGeometry().bottom(), corner.y() + 1);
    EXPECT_TRUE(area.contains(form->frameGeometry().topLeft()));
}

// The window placing its bet at the local exchange.
class AdvCashOutPlacingTest : public TRaceAtExchangeTest {
protected:
    void SetUp() override
    {
        TRaceAtExchangeTest::SetUp();
        // A skip inside the base SetUp returns from that function only, so this one has to check
        // for it and stop as well.
        if (IsSkipped())
            return;
        Window.Market = Race.Market();
        SetMainWindowServices(&Window);
        Grid.ProductId = TRecordedRace::ExchangeId;
        Grid.EventId = TRecordedRace::MarketId;
        Grid.SetNumberOfWinners(1);
        for (auto& runner : Race.Runners(4))
            Grid.AppendItem(std::move(runner));
        AppOptions().SetAdvGreenUpRatio(50);
        // Kept because the tests below set this option both ways, and TearDown writes the kept
        // value back.
        FCancelFirst = AppOptions().GreenUpCancelSelectionBets();
    }
    void TearDown() override
    {
        if (TAdvCashOutForm* form = AdvCashOutForm())
            form->close();
        (void)QTest::qWaitFor([] { return AdvCashOutForm() == nullptr; }, 5000);
        SetMainWindowServices(nullptr);
        AppOptions().SetGreenUpCancelSelectionBets(FCancelFirst);
        // The base comes down last, after the window has closed and the services are removed.
        TRaceAtExchangeTest::TearDown();
    }

    TAdvCashOutForm* Show(int runner)
    {
        ShowAdvCashOut(&Grid, QPoint(20, 20), TRecordedRace::ExchangeId, TRecordedRace::MarketId,
                       Race.SelectionId(runner), 0, 0, &Settings);
        return AdvCashOutForm();
    }

    // A release on a row of the table, as a click ends.
    static void ReleaseOnRow(TAdvCashOutForm* form, int row)
    {
        auto* table = form->findChild<TAdvCashOutTable*>(QStringLiteral("StringGrid1"));
        ASSERT_TRUE(table);
        const QPoint at(50, row * (table->RowHeight() + 1) + table->RowHeight() / 2);
        // The move makes the row current before the release picks it.
        QTest::mouseMove(table, at);
        QTest::mouseClick(table, Qt::LeftButton, {}, at);
    }

    // The instructions of the exchange's placeOrders calls.
    std::vector<nlohmann::json> Placed() const
    {
        // One placeOrders call may carry several instructions, so they are joined into one list in
        // call order; a test can then count bets and not calls.
        std::vector<nlohmann::json> instructions;
        for (const TDoubleCall& call : Double().CallsTo(TExchangeDouble::BettingPath("placeOrders"))) {
            const nlohmann::json body = nlohmann::json::parse(call.Body);
            for (const auto& instruction : body.at("instructions"))
                instructions.push_back(instruction);
        }
        return instructions;
    }

    TOneMarketWindow Window;
    TSettings Settings {QString(), QString()};
    TMarketView Grid;

private:
    bool FCancelFirst = false;
};

TEST_F(AdvCashOutPlacingTest, AReleaseOnTheEvenRowPlacesItsBetAndCloses)
{
    // Cancelling is switched off, so the placement has to be the only order call.
    AppOptions().SetGreenUpCancelSelectionBets(false);
    TAdvCashOutForm* form = Show(0);
    ASSERT_TRUE(form);
    // Taken before the release, because the window that works it out is gone afterwards.
    const auto expected = form->NewBet(50);
    ASSERT_TRUE(expected);
    ReleaseOnRow(form, 2);
    ASSERT_TRUE(QTest::qWaitFor([] { return AdvCashOutForm() == nullptr; }, 5000));
    // The order goes out apart from the closing of the window, so it is waited for separately.
    ASSERT_TRUE(WaitForCalls("placeOrders", 1));
    const auto placed = Placed();
    ASSERT_EQ(placed.size(), 1u);
    // The request carries the selection id as a string, while the price and size are numbers.
    EXPECT_EQ(placed[0].at("selectionId").get<std::string>(), std::to_string(Race.SelectionId(0)));
    EXPECT_EQ(placed[0].at("side").get<std::string>(), expected->Side == btBack ? "BACK" : "LAY");
    EXPECT_DOUBLE_EQ(placed[0].at("limitOrder").at("price").get<double>(), expected->Price);
    EXPECT_DOUBLE_EQ(placed[0].at("limitOrder").at("size").get<double>(), expected->Stake);
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::BettingPath("cancelOrders")).empty());
    EXPECT_FALSE(Grid.InWhatIf());
}

TEST_F(AdvCashOutPlacingTest, WithCancelFirstTheRunnersBetsGoBeforeThePlacement)
{
    AppOptions().SetGreenUpCancelSelectionBets(true);
    // A waiting back of the first runner, known to the market and in the
    // exchange's book.
    TDoubleOrder waiting;
    // The same bet id goes to the exchange and to the market, so the cancel the window asks for
    // finds its order. The fixture's own bets use 101 to 103.
    waiting.BetId = "104";
    waiting.MarketId = ExchangeMarketId();
    waiting.SelectionId = Race.SelectionId(0);
    waiting.Side = "BACK";
    waiting.Price = 30;
    waiting.Size = 5;
    waiting.SizeRemaining = 5;
    Betting->AddOrder(waiting);
    TBetLine line;
    line.BetId = QStringLiteral("104");
    line.SelectionId = Race.SelectionId(0);
    line.Price = 30;
    line.Size = 5;
    line.PlacedDate = Race.ManualClock().Now();
    // The current matched and unmatched lines are pushed again with the new one added, so the
    // fixture's own bets stay in the market.
    const QString unmatched = Race.Market()->GetLastRefreshUnmatchedBets();
    Race.Market()->PushSimBets(Race.Market()->GetLastRefreshMatchedBets(),
                               JoinRecordLines(SplitRecordLines(unmatched) << EncodeBetLine(line)));
    TAdvCashOutForm* form = Show(0);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->NewBet(50));
    ReleaseOnRow(form, 2);
    ASSERT_TRUE(WaitForCalls("placeOrders", 1));
    ASSERT_TRUE(WaitForCalls("cancelOrders", 1));
    // Only the two order calls are kept, in the order they arrived. The waits above show that both
    // came, and this list shows which came first.
    std::vector<std::string> orders;
    for (const std::string& name : BettingCalls())
        if (name == "placeOrders" || name == "cancelOrders")
            orders.push_back(name);
    EXPECT_EQ(orders, (std::vector<std::string> {"cancelOrders", "placeOrders"}));
    const auto cancel = nlohmann::json::parse(Double().LastCallTo(TExchangeDouble::BettingPath("cancelOrders")).Body);
    EXPECT_EQ(cancel.at("instructions").at(0).at("betId").get<std::string>(), "104");
    // The exchange's own copy of the order must be closed too, not just asked to be.
    EXPECT_FALSE(Betting->Order("104").Executable());
}

TEST_F(AdvCashOutPlacingTest, NothingAtStakeOrAReleaseBelowTheRowsPlacesNothing)
{
    // The fourth runner has no bets: "n/a", and a row click only closes.
    TAdvCashOutForm* form = Show(3);
    ASSERT_TRUE(form);
    ASSERT_FALSE(form->NewBet(50));
    ReleaseOnRow(form, 2);
    ASSERT_TRUE(QTest::qWaitFor([] { return AdvCashOutForm() == nullptr; }, 5000));

    // The first runner does have a bet to offer, so here only the place of the release keeps it
    // from being sent.
    form = Show(0);
    ASSERT_TRUE(form);
    auto* table = form->findChild<TAdvCashOutTable*>(QStringLiteral("StringGrid1"));
    QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(50, table->height() + 5));
    ASSERT_TRUE(QTest::qWaitFor([] { return AdvCashOutForm() == nullptr; }, 5000));
    // The queue is empty: nothing was sent.
    EXPECT_EQ(Race.Market()->TransReqCount(), 0);
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::BettingPath("placeOrders")).empty());
}

} // namespace

// A strategy's "Show Market" puts another market in the grid while the
// window is open: the window keeps its own market's terms.
TEST_F(AdvCashOutFormTest, TheWindowKeepsItsMarketsTermsWhenTheGridShowsAnotherMarket)
{
    Settings.FManualNetPL = true;
    // SetUp leaves the grid without a market, so this test sets the one whose terms the window
    // should take when it opens.
    Grid.Market = Race.Market();
    Grid.SetComission(5);
    TAdvCashOutForm* form = Show();
    ASSERT_TRUE(form);
    // Across the slider, so that some outcome is a profit that pays commission.
    constexpr int ratios[] = {0, 25, 50, 75, 100};
    // A ratio may yield no bet, so the absence is remembered too and has to be the same
    // afterwards.
    std::vector<std::optional<TAdvGreenUpBet>> before;
    bool profit = false;
    for (const int ratio : ratios) {
        before.push_back(form->NewBet(ratio));
        profit = profit || (before.back() && (before.back()->NewWinPL > 0 || before.back()->NewLosePL > 0));
    }
    // Commission is paid on profit only. If no outcome were a profit, the figures would agree
    // whatever rate was used and the test would prove nothing.
    ASSERT_TRUE(profit);
    Grid.Market = std::make_shared<TAutoMarket>(TRecordedRace::ExchangeId, TRecordedRace::MarketId + 1);
    // Far from the 5 the window opened with, so a figure worked out at the grid's new rate would
    // differ plainly.
    Grid.SetComission(50);
    // Makes the open window refresh while the grid already shows the other market.
    FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId)->NotifyPriceListeners();
    for (std::size_t i = 0; i < std::size(ratios); ++i) {
        const auto after = form->NewBet(ratios[i]);
        // Has to match before the values are read, since both sides are dereferenced below.
        ASSERT_EQ(after.has_value(), before[i].has_value()) << ratios[i];
        if (!after)
            continue;
        EXPECT_DOUBLE_EQ(after->NewWinPL, before[i]->NewWinPL) << ratios[i];
        EXPECT_DOUBLE_EQ(after->NewLosePL, before[i]->NewLosePL) << ratios[i];
    }
    // The bet belongs to the first market, so it must not show as a what-if on the runners of
    // another.
    EXPECT_FALSE(Grid.InWhatIf());
    CloseForm();
}
