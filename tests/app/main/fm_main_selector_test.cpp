/*
 * Runs the market selector, opened from the main window, against a local exchange double that
 * holds three markets. SetUp clears the shared state first (options, answer cache, search
 * parameters, watch list), then installs the markets and only then builds the window; TearDown
 * undoes this in an order that keeps the form alive while it is still asked for a file path. The
 * single test follows one session: log in, open the selector, send rows to the main view, the
 * watch list and My Markets, reopen the window, log out. Requests run on worker threads, so steps
 * that depend on them poll with a timeout.
 */
#include <app/main/fm_main.h>
#include <app/navigation/market_menu.h>
#include <app/selector/fm_market_selector.h>
#include <app/watchlist/fm_watch_list.h>

#include <automation/auto_market.h>
#include <automation/user_vars.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <market/read_only_market.h>
#include <model/app_options.h>
#include <model/data_folders.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/list_view_ex.h>

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// Builds a market with two runners that starts one day from now. The id must have the form
// "1.201", because the event id is cut from it.
TDoubleMarket Market(const char* id, const char* eventTypeId, bool inplay)
{
    TDoubleMarket market;
    market.MarketId = id;
    market.MarketName = std::string("Market ") + id;
    market.MarketStartTime =
        QDateTime::currentDateTimeUtc().addDays(1).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
    market.EventTypeId = eventTypeId;
    market.EventTypeName = std::string(eventTypeId) == "7" ? "Horse Racing" : "Soccer";
    market.CountryCode = "GB";
    market.TurnInPlayEnabled = true;
    market.Inplay = inplay;
    // Pointer arithmetic skips the first two characters: "1.201" leaves "201", so the event id is
    // "9201" and differs for each market.
    market.EventId = std::string("9") + (id + 2);
    TDoubleRunner runner;
    runner.SelectionId = 11;
    runner.Name = "One";
    // The same runner is copied twice, so the second needs its own selection id; both keep the
    // name "One".
    market.Runners = {runner, runner};
    market.Runners[1].SelectionId = 12;
    return market;
}

// The selector opened from the main window against the local exchange: its
// markets reach the market view, the watch list and My Markets.
class MainSelectorTest : public TSessionDoubleTest {
protected:
    // The caches and files are cleared before the window exists, so that nothing left by an
    // earlier test reaches it.
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        ReopenWorkerThreads();
        TOptions& options = AppOptions();
        options.SetBFAPIType(baAPING);
        options.SetDefaultSimMode(false);
        options.SetUserName(QString());
        options.SetMarketSelectorAlwaysOnTop(false);
        SelectorAnswerCache().Clear();
        FreeGlobalSearchParams();
        QFile::remove(GetUserDataFolder(true) + QString::fromLatin1(SearchParamsFileName));
        // The markets start a day ahead, so the search is not limited to a time range that could
        // leave them out.
        GlobalSearchParams().SetTimeRange(trAnytime);
        Betting.Install(Double());
        Betting.AddMarket(Market("1.201", "1", false));
        Betting.AddMarket(Market("1.202", "1", false));
        Betting.AddMarket(Market("1.203", "7", false));
        ClearMWL();
        Harness = std::make_unique<TMainWindowHarness>();
        // The path comes from the form's own menu, so this file can be removed only once the
        // harness exists.
        QFile::remove(Harness->Form().MarketMenu1->MyMarketsFile());
    }
    // The selector is closed and deleted before the logout, while the main window still stands.
    // The harness is tested for null because a failed SetUp can leave it unset.
    void TearDown() override
    {
        CloseMarketSelector();
        // Objects released with deleteLater() go only when their DeferredDelete event is
        // delivered; this delivers it now instead of in a later event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (Harness && Harness->Alive() && Harness->Form().LoggedIn())
            Harness->LogOut();
        if (Harness)
            QFile::remove(Harness->Form().MarketMenu1->MyMarketsFile());
        Harness.reset();
        ClearMWL();
        AppVarStore().ClearAll();
        FreeGlobalSearchParams();
        QFile::remove(GetUserDataFolder(true) + QString::fromLatin1(SearchParamsFileName));
        SelectorAnswerCache().Clear();
        TSessionDoubleTest::TearDown();
    }
    // Waits up to 15 seconds until the form has no refresh under way and no worker thread runs.
    // Both are needed before the rows are read; on a timeout it returns false.
    static bool Idle(TMarketSelectorForm* form)
    {
        return QTest::qWaitFor([form] { return form->Queries().InRefreshCount() == 0 && RunningWorkerThreadCount() == 0; },
                               15000);
    }
    // Takes the number after the "1." of the market id, so 202 finds "1.202". A missing row is
    // recorded as a failure but does not stop the calling test.
    static void ClickRow(TMarketSelectorForm* form, int marketId, Qt::KeyboardModifiers modifiers = {})
    {
        for (int row = 0; row < form->lvMarkets->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = form->lvMarkets->topLevelItem(row);
            if (TMarketSelectorForm::RowData(item)->MarketId == marketId) {
                EXPECT_TRUE(ClickThroughWindow(form->lvMarkets->viewport(),
                    form->lvMarkets->visualItemRect(item).center(), Qt::LeftButton, modifiers));
                return;
            }
        }
        ADD_FAILURE() << "no row of market " << marketId;
    }

    // Members are destroyed in reverse order, so this one outlasts the harness declared after it.
    TDoubleBetting Betting;
    std::unique_ptr<TMainWindowHarness> Harness;
};

} // namespace

TEST_F(MainSelectorTest, SelectedMarketsGoToTheViewTheWatchListAndMyMarkets)
{
    TMainForm& main = Harness->Form();
    EXPECT_FALSE(main.btnSelectMarkets->isEnabled());
    ASSERT_TRUE(Harness->LogIn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.btnSelectMarkets->isEnabled(); }, 15000));

    EXPECT_TRUE(ClickThroughWindow(main.btnSelectMarkets));
    TMarketSelectorForm* form = MarketSelector();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Idle(form));
    ASSERT_EQ(form->lvMarkets->topLevelItemCount(), 3);
    EXPECT_TRUE(form->cmdMWL->isEnabled());

    // Enter on one row switches the main view to its market.
    ClickRow(form, 202);
    KeyThroughWindow(form->lvMarkets, Qt::Key_Return);
    // Opening the market does not finish within the key press, so the test polls for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.GetCurrentMarket() != nullptr; }, 15000));
    EXPECT_EQ(main.GetCurrentMarket()->MarketId(), 202);

    // Two rows to the watch list and My Markets.
    ClickRow(form, 201);
    // The plain click before this replaces the earlier selection of 202; Control then adds 203 to
    // 201, which gives the two rows that the next actions work on.
    ClickRow(form, 203, Qt::ControlModifier);
    ASSERT_TRUE(ClickThroughWindow(form->tbMarkets->widgetForAction(form->cmdAddToMWL)));
    ASSERT_EQ(GetMWLMarketCount(), 2);
    for (int id : {201, 203}) {
        const auto market = main.FindMarket(1, id);
        ASSERT_NE(market, nullptr) << id;
        EXPECT_TRUE(IsMarketInMWL(market));
        EXPECT_TRUE(CurrentMarketManager()->InRefreshList(market));
    }
    ASSERT_TRUE(ClickThroughWindow(form->tbMarkets->widgetForAction(form->cmdAddToMWL))); // already listed: nothing more
    EXPECT_EQ(GetMWLMarketCount(), 2);
    // "Market Watch List..." opens the main window's watch list.
    ASSERT_TRUE(ClickThroughWindow(form->tbMarkets->widgetForAction(form->cmdMWL)));
    ASSERT_NE(WatchListForm(), nullptr);
    CloseWatchList();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Rows 201 and 203 are still selected. Market 202 must stay out although it is the one shown
    // in the main view.
    ASSERT_TRUE(ClickThroughWindow(form->tbMarkets->widgetForAction(form->cmdAddToMyMarkets)));
    EXPECT_TRUE(main.MarketMenu1->IsInMyMarkets(201, 1));
    EXPECT_TRUE(main.MarketMenu1->IsInMyMarkets(203, 1));
    EXPECT_FALSE(main.MarketMenu1->IsInMyMarkets(202, 1));
    EXPECT_TRUE(QFile::exists(main.MarketMenu1->MyMarketsFile()));

    // The window keeps its left bar's width under its name.
    form->splitter->setSizes({240, form->splitter->sizes().value(1)});
    QCoreApplication::processEvents();
    // The splitter may adjust the requested 240, so the width it really gave is read back and used
    // for the later comparison.
    const int leftWidth = form->plLeftBar->width();
    EXPECT_GT(leftWidth, 200); // moved from the designed 185
    CloseMarketSelector();
    // The old window must be destroyed here, so that the width read after reopening comes from a
    // new form and not from the same object. The pointer is fetched again for the same reason.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ClickThroughWindow(main.btnSelectMarkets));
    form = MarketSelector();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Idle(form));
    EXPECT_EQ(form->plLeftBar->width(), leftWidth);

    // Logging out closes the selector.
    ASSERT_TRUE(Harness->LogOut());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(MarketSelector(), nullptr);
    EXPECT_FALSE(main.btnSelectMarkets->isEnabled());
}
