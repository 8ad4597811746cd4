/*
 * Runs automated markets against the local exchange and watches the tool window that lists their
 * bet requests while the answers are held back. MakeMarket builds a market the window can follow,
 * Place queues a bet on it, and InPlayProgressAddMarket hands it to one shared window that is made
 * on demand. The window refreshes on a timer, so tests either call UpdateInplayProgress themselves
 * or wait with the event loop running. The session, the transaction queue and the host are global,
 * so the fixture sets them up for each test and takes them down only after outstanding requests
 * have ended.
 */
#include <ui/charts/fm_inplay_progress.h>

#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>

#include <automation/auto_market.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/trans_queue_holder.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/contender.h>
#include <model/date_utils.h>
#include <model/market_info.h>
#include <ui/charts/chart_window_host.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <memory>

// The in-play progress window over automated markets whose bet requests the
// local exchange holds back (a delay fault on placeOrders, as the exchange's
// in-play delay does): its rows, its size, when it shows, hides and goes.

namespace {

// How long the exchange holds each bet request.
constexpr int HeldMs = 2500;

// Window becomes the parent of the progress window, so it must outlive it. Tests switch Minimized
// directly, and the progress window notices at its next tick.
class TTestHost : public IChartWindowHost {
public:
    QWidget* HostWidget() override { return &Window; }
    bool HostMinimized() const override { return Minimized; }
    QWidget Window;
    bool Minimized = false;
};

// The ids have to agree with those given to MakeMarket: "1.100" with selection 11 here belongs to
// MakeMarket(100, 11). The best price to back is 2.0, so the bets at 3.0 and above are not
// matched.
TDoubleMarket ExchangeMarket(const std::string& id, long long selectionId)
{
    TDoubleMarket market;
    market.MarketId = id;
    market.Inplay = true;
    market.BetDelay = 5;
    TDoubleRunner runner;
    runner.SelectionId = selectionId;
    runner.Name = "Home";
    runner.AvailableToBack = {{2.0, 30}};
    runner.AvailableToLay = {{2.02, 7}};
    market.Runners = {runner};
    return market;
}

class InPlayProgressTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        Betting = std::make_unique<TDoubleBetting>();
        Betting->Install(Double());
        Betting->AddMarket(ExchangeMarket("1.100", 11));
        Betting->AddMarket(ExchangeMarket("1.101", 12));
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        // Kept so that TearDown can put it back, as the value is shared by the whole program.
        FMinBetSize = GetAccountMinBetSize();
        StartTransQueue(QString(), QString::fromStdString(Token));
        SetChartWindowHost(&Host);
        // Delays the bet requests alone; other calls are answered at once. Without it the requests
        // could be finished before a test had looked at the rows.
        Double().InjectFault(TExchangeDouble::BettingPath("placeOrders"), TDoubleFault::Delay(HeldMs));
    }

    void TearDown() override
    {
        // Cleared first, so that requests not yet sent are not held back as well while the loop
        // below waits for the markets to become idle.
        Double().ClearFaults();
        for (const auto& market : Markets)
            EXPECT_TRUE(QTest::qWaitFor([&] { return market->TransReqCount() == 0; }, 60000));
        if (TInPlayProgressForm* form = InPlayProgressForm())
            form->close();
        // The closed form is freed by a deferred delete, which has to be carried out while its
        // parent, the host window, still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetChartWindowHost(nullptr);
        StopTransQueue();
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        SetAccountMinBetSize(FMinBetSize);
        // Released only after the queue has stopped, so it cannot work on a market that is already
        // gone.
        Markets.clear();
        Betting.reset();
    }

    // An automated in-play market with one runner, trading live.
    std::shared_ptr<TAutoMarket> MakeMarket(qint32 marketId, qint32 selectionId, qint32 inplayDelay = 5)
    {
        // The selection id must exist in the matching exchange market. A delay of 0 makes a market
        // that the progress window treats as out of play.
        auto market = std::make_shared<TAutoMarket>(1, marketId);
        {
            // The inner block ends the write lock before the market is used further.
            auto info = market->MarketInfo().WriteLocked();
            info->SetMarketStatus(QStringLiteral("OPEN"));
            info->SetInplayDelay(inplayDelay);
        }
        auto runner = std::make_unique<TContender>();
        runner->SetContenderId(selectionId);
        runner->SetBackAmount(2.0, 100);
        runner->SetLayAmount(2.02, 100);
        market->Selections().WriteLocked()->push_back(std::move(runner));
        auto api = std::make_shared<TBetfairAPI>();
        api->SetSessionToken(QString::fromStdString(Token));
        market->SetBFAPI(api);
        // The fixture shares ownership, so a market lives until TearDown has waited for its
        // requests, even after the test's own pointer is gone.
        Markets.push_back(market);
        return market;
    }

    // A back bet at a price nobody lays, queued as the market view does.
    static void Place(TAutoMarket& market, qint32 selectionId, double price)
    {
        // Returns without waiting for the exchange, so the request is still in progress when the
        // caller goes on to add the market to the window.
        market.AsyncPlaceBets(
            EncodePlaceInstruction(selectionId, btBack, bpNone, price, 5, 0, bcE, 0), false, false, 0, false, {}, {}, {}, 0,
            false);
    }

    static QStringList Rows(const TInPlayProgressForm* form)
    {
        QStringList rows;
        for (int i = 0; i < form->lvInPlayProgress->count(); ++i)
            rows << form->lvInPlayProgress->item(i)->text();
        return rows;
    }

    std::unique_ptr<TDoubleBetting> Betting;
    std::vector<std::shared_ptr<TAutoMarket>> Markets;
    TTestHost Host;
    double FMinBetSize = 0;
};

TEST_F(InPlayProgressTest, HeldRequestsAreListedNewestFirstUntilTheyCompleteThenTheWindowGoes)
{
    const auto market = MakeMarket(100, 11);
    for (const double price : {3.0, 3.5, 4.0})
        Place(*market, 11, price);
    // Adding the market makes the window and refreshes it at once, so the bets must be queued
    // beforehand for the three rows to be there.
    InPlayProgressAddMarket(market);
    // A guarded pointer, because the window frees itself when the last request completes; it then
    // turns null, which the end of the test waits for.
    QPointer<TInPlayProgressForm> form = InPlayProgressForm();
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->parentWidget(), &Host.Window);
    EXPECT_TRUE(form->windowFlags() & Qt::Tool);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->lvInPlayProgress->count(), 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < form->lvInPlayProgress->count(); ++i)
                if (form->RowItem(i)->TransReq->ProcessedTime() <= 0)
                    return false;
            // An empty list would pass the loop without a single check, so at least one row is
            // required.
            return form->lvInPlayProgress->count() > 0;
        },
        30000));
    // Once all are processed, a refresh puts the latest processed first;
    // each row shows its request's own text.
    form->UpdateInplayProgress();
    ASSERT_FALSE(form.isNull());
    // Counted again, since requests may have completed during the wait. The order check compares
    // neighbours and allows equal times.
    const int rows = form->lvInPlayProgress->count();
    const TTransReqItems progress = market->GetTransListProgress();
    for (int i = 0; i < rows; ++i) {
        const TTransReqItem* item = form->RowItem(i);
        if (i > 0) {
            EXPECT_GE(CompareDateTimes(form->RowItem(i - 1)->TransReq->ProcessedTime(), item->TransReq->ProcessedTime()), 0);
        }
        EXPECT_EQ(form->lvInPlayProgress->item(i)->text(), item->Descr);
    }
    // The window is just as high as its rows while that stays under its limit: three rows give
    // three row heights.
    EXPECT_EQ(form->height(), rows * form->lvInPlayProgress->sizeHintForRow(0));

    // Once the exchange answers, the window is gone after the next tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }, 60000));
    EXPECT_EQ(market->TransReqCount(), 0);
    EXPECT_EQ(InPlayProgressForm(), nullptr);
}

TEST_F(InPlayProgressTest, AMarketWithNothingInProgressOpensNoVisibleWindow)
{
    const auto market = MakeMarket(100, 11);
    InPlayProgressAddMarket(market);
    // Made, refreshed at once, found nothing: forgotten at once, freed once
    // the event loop runs.
    EXPECT_EQ(InPlayProgressForm(), nullptr);
    QPointer<QWidget> form;
    // InPlayProgressForm no longer knows the old window, so it is looked for among the top-level
    // widgets, where it stays until its deferred delete runs.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TInPlayProgressForm*>(widget))
            form = widget;
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(form->isVisible());
    // A request queued before the old window is freed gets a new one.
    Place(*market, 11, 3.0);
    InPlayProgressAddMarket(market);
    TInPlayProgressForm* next = InPlayProgressForm();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, form.data());
    EXPECT_TRUE(next->isVisible());
    // Frees the old window while the new one is registered. The check after it makes sure that the
    // old one's end does not clear the pointer to its successor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(InPlayProgressForm(), next);
    // A market out of play is dropped at the refresh, its request unlisted.
    const auto calm = MakeMarket(101, 12, 0);
    Place(*calm, 12, 3.0);
    InPlayProgressAddMarket(calm);
    // Called directly, because a market added shortly after the last refresh would otherwise wait
    // for the next tick.
    next->UpdateInplayProgress();
    EXPECT_EQ(next->MarketCount(), 1);
    EXPECT_EQ(next->lvInPlayProgress->count(), 1);
}

TEST_F(InPlayProgressTest, MarketsAreListedOnceAndALateOneShowsAtTheNextTick)
{
    const auto first = MakeMarket(100, 11);
    const auto second = MakeMarket(101, 12);
    Place(*first, 11, 3.0);
    InPlayProgressAddMarket(first);
    // Adding the same market again must neither count it twice nor double its row.
    InPlayProgressAddMarket(first);
    TInPlayProgressForm* form = InPlayProgressForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->MarketCount(), 1);
    EXPECT_EQ(form->lvInPlayProgress->count(), 1);

    // Within a second of the last refresh: not at once, at the next tick.
    Place(*second, 12, 4.0);
    InPlayProgressAddMarket(second);
    // The market is registered at once, but its row comes with a refresh: two markets and still
    // one row.
    EXPECT_EQ(form->MarketCount(), 2);
    EXPECT_EQ(form->lvInPlayProgress->count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->lvInPlayProgress->count() == 2; }, 10000));

    // A market the view leaves is dropped with its rows.
    InPlayProgressRemoveMarket(second.get());
    EXPECT_EQ(form->MarketCount(), 1);
    EXPECT_EQ(form->lvInPlayProgress->count(), 1);
}

TEST_F(InPlayProgressTest, ManyRowsTakeAtMostAQuarterOfTheScreenAndTheWindowHidesWithTheProgram)
{
    const auto market = MakeMarket(100, 11);
    for (int i = 0; i < 16; ++i)
        Place(*market, 11, 3.0 + i * 0.1);
    InPlayProgressAddMarket(market);
    TInPlayProgressForm* form = InPlayProgressForm();
    ASSERT_NE(form, nullptr);
    const int rowHeight = form->lvInPlayProgress->sizeHintForRow(0);
    const int quarter = form->screen()->geometry().height() / 4;
    // Makes sure the limit is really put to use. On a screen 1080 high a quarter is 270, so
    // sixteen rows need to be at least 17 high each to exceed it.
    ASSERT_GT(16 * rowHeight, quarter);
    EXPECT_EQ(form->height(), quarter);

    // Moves the window to a chosen place, so that the last check can tell a kept position from a
    // newly computed one.
    form->move(120, 140);
    const QPoint place = form->pos();
    // Read at the window's next tick, so both hiding and showing again are waited for rather than
    // expected at once.
    Host.Minimized = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 10000));
    Host.Minimized = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, 10000));
    EXPECT_EQ(form->pos(), place);
}

} // namespace
