// The main road, end to end: the main window as the program makes it, logged
// in by clicks at the local exchange serving the recorded Sheffield race, the
// race chosen through the navigation tree, one bet placed by a click on the
// grid and taken back from the bet list, checked at the exchange, on the
// screen and in the session log.

#include <app/main/fm_main.h>
#include <app/main/trading_panel.h>
#include <app/watchlist/fm_watch_list.h>
#include <app/navigation/market_menu.h>
#include <app/navigation/market_menu_data.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <market/request_log_text.h>
#include <model/app_options.h>
#include <model/contender.h>
#include <model/event_log.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_recorded.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/grid_cell.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/automation/fm_strategy_list.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/my_list_box2.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/ah_pl_pane.h>
#include <ui/marketview/bet_lists.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/fm_multi_bet_confirm.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/fr_bet_item.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/market_grid_cells.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QFontMetrics>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <array>
#include <functional>
#include <cmath>
#include <map>
#include <set>

namespace {

using nlohmann::json;

constexpr qint32 WinMarketId = 197931750;
constexpr qint32 PlaceMarketId = 197931751;
constexpr char UserEntry[] = "Initiated by the User.";

class MainRoadTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        std::string error;
        ASSERT_TRUE(LoadRecordedSheffieldMarkets(
            FixturesDir().toStdString(), std::chrono::system_clock::now(), Markets, error))
            << error;
        Betting.Install(Double());
        for (const TDoubleMarket& market : Markets)
            Betting.AddMarket(market);
        Double().SetNavigationMenu(RecordedNavigationMenu(Markets));
        ReopenWorkerThreads();
        TOptions& options = AppOptions();
        options.SetBFAPIType(baAPING);
        options.SetDefaultSimMode(false);
        options.SetUserName(QString());
        options.SetManualTimeInterval(0.2);
        // As the program's start does: a request's entry tells what it did.
        InstallRequestLogFormatter();
        OpenEventLog();
        LogFile = EventLogFile()->LogFn();
        SetCurrentMarketManager(nullptr);
        Harness = std::make_unique<TMainWindowHarness>();
        // Nothing left from another test of the run.
        QFile::remove(Form().MenuData().CacheFileName());
        QFile::remove(Form().MarketMenu1->MyMarketsFile());
    }
    void TearDown() override
    {
        EndMainWindow(Harness);
        CloseEventLog();
        SetEventLogRequestFormatter({});
        if (!LogFile.isEmpty())
            QFile::remove(LogFile);
        TSessionDoubleTest::TearDown();
    }

    TMainForm& Form() { return Harness->Form(); }
    TMarketViewFrame& Frame() { return *Form().MarketViewFrame(); }
    TMarketView& Grid() { return *Frame().MarketView1; }
    TMyListBox2& Menu() { return *Form().MarketMenu1->MarketList(); }

    QStringList MenuRows()
    {
        QStringList rows;
        for (int i = 0; i < Menu().Items().Count(); ++i)
            rows << Menu().Items().Items(i)->Text();
        return rows;
    }
    // The menu's row of that name (a race's shown after its start time), -1
    // when there is none.
    int MenuRow(const QString& name)
    {
        const QStringList rows = MenuRows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i] == name || rows[i].endsWith(QLatin1Char(' ') + name))
                return i;
        }
        return -1;
    }
    // A click through the window on that row, once it is there.
    void OpenInMenu(const QString& name)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return MenuRow(name) >= 0; }, WaitMs))
            << name.toStdString() << " not in " << MenuRows().join(QLatin1String(", ")).toStdString();
        ASSERT_TRUE(ClickThroughWindow(Menu().viewport(), Menu().ItemRect(MenuRow(name)).center()));
    }

    // Logged in, the race chosen through the tree (sport, country, meeting,
    // market) and shown in the main window's view.
    void LogInAndChooseTheRace(const char* marketName = "OR 280m", qint32 marketId = WinMarketId)
    {
        ASSERT_TRUE(Harness->LogIn());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Form().MarketMenu1->isEnabled() && !Form().MarketMenu1->InRefreshMarketList(); },
            WaitMs));
        const TDoubleMarket& recorded = Markets[0];
        for (const std::string& name : {recorded.EventTypeName, recorded.CountryCode, recorded.EventName,
                 std::string(marketName)})
            ASSERT_NO_FATAL_FAILURE(OpenInMenu(QString::fromStdString(name)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form().FindMarket(1, marketId) != nullptr; }, WaitMs));
        EXPECT_EQ(Frame().Market(), Form().FindMarket(1, marketId));
    }

    // A grid cell's rectangle in the grid's viewport.
    QRect CellRect(int col, int row) { return GridCellRect(Grid(), col, row); }

    // A click through the window in the middle of a grid cell.
    void ClickCell(int col, int row)
    {
        ASSERT_TRUE(ClickThroughWindow(Grid().viewport(), CellRect(col, row).center()));
    }

    // A click through the window on a tab of the price pages.
    void ClickPriceTab(QWidget* page)
    {
        QTabBar* tabs = Frame().PageControl1->tabBar();
        ASSERT_TRUE(ClickThroughWindow(tabs, tabs->tabRect(Frame().PageControl1->indexOf(page)).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().PageControl1->currentWidget() == page; }, WaitMs));
    }

    std::vector<TDoubleCall> CallsOf(const char* operation) const
    {
        return Double().CallsTo(TExchangeDouble::BettingPath(operation));
    }

    // What the run's log holds (closing writes what is still open).
    QString LogText()
    {
        CloseEventLog();
        QFile file(LogFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::vector<TDoubleMarket> Markets;
    TDoubleBetting Betting;
    QString LogFile;
    std::unique_ptr<TMainWindowHarness> Harness;
};

TEST_F(MainRoadTest, LogInChooseTheRaceBetByAClickAndCancelItFromTheList)
{
    // Logged in through the login dialog, answered by typing and clicking,
    // and the race chosen through the tree.
    ASSERT_NO_FATAL_FAILURE(LogInAndChooseTheRace());
    const TDoubleMarket& recorded = Markets[0];

    // Six runners, each with the recorded best prices. Amounts show in whole
    // units, so an offer of pennies leaves no level.
    std::map<qint64, const TDoubleRunner*> runners;
    for (const TDoubleRunner& runner : recorded.Runners)
        runners[runner.SelectionId] = &runner;
    const auto bestShown = [](const std::vector<TDoublePriceSize>& levels) {
        for (const TDoublePriceSize& level : levels) {
            if (level.Size >= 1)
                return level.Price;
        }
        return 0.0;
    };
    const auto pricesShown = [&] {
        if (Grid().ItemCount() != 6)
            return false;
        for (int row = 0; row < 6; ++row) {
            const TContender* shown = Grid().GetItem(row);
            const TDoubleRunner* runner = runners[shown->ContenderId()];
            if (!runner || shown->BackOdd3() != bestShown(runner->AvailableToBack)
                || shown->LayOdd1() != bestShown(runner->AvailableToLay))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(pricesShown, WaitMs));
    for (int row = 0; row < 6; ++row) {
        const TContender* shown = Grid().GetItem(row);
        EXPECT_EQ(shown->ContenderName().toStdString(), runners[shown->ContenderId()]->Name);
        EXPECT_GT(shown->BackOdd3(), 1);
        EXPECT_GT(shown->LayOdd1(), shown->BackOdd3());
    }

    // A plain click on row 0's best back with a back stake of 10.
    TTradingPanel& panel = *Form().TradingPanel();
    for (QCheckBox* box : {panel.chkSwap, panel.chkManualConfirm, panel.chkManualTrading, panel.chkStopLoss,
             panel.chkFillOrKill, panel.chkRepeatOnSuccess, panel.chkBackStakeIsProfit})
        box->setChecked(false);
    panel.edManualBackStake->SetValue(10);
    // Prices refreshed every 0.2 s, as set.
    EXPECT_DOUBLE_EQ(panel.edManualTimeInterval->Value(), 0.2);
    const int bestBack = Grid().GetOddsColEndIndex(btBack);
    const double price = Grid().GetCellOdds(bestBack, 0);
    const qint64 selectionId = Grid().GetItem(0)->ContenderId();
    const QString runnerName = Grid().GetItem(0)->ContenderName();
    ASSERT_DOUBLE_EQ(price, bestShown(runners[selectionId]->AvailableToBack));
    ASSERT_NO_FATAL_FAILURE(ClickCell(bestBack, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Betting.Orders(recorded.MarketId).empty(); }, WaitMs));
    const std::string betId = Betting.Orders(recorded.MarketId)[0].BetId;

    // Exactly one placement went out, as the click asked.
    const std::vector<TDoubleCall> placements = CallsOf("placeOrders");
    ASSERT_EQ(placements.size(), 1u);
    const json placed = json::parse(placements[0].Body);
    EXPECT_EQ(placed.at("marketId"), recorded.MarketId);
    ASSERT_EQ(placed.at("instructions").size(), 1u);
    const json& instruction = placed["instructions"][0];
    EXPECT_EQ(instruction.at("selectionId"), std::to_string(selectionId));
    EXPECT_EQ(instruction.at("side"), "BACK");
    EXPECT_EQ(instruction.at("orderType"), "LIMIT");
    EXPECT_DOUBLE_EQ(instruction.at("limitOrder").at("size").get<double>(), 10);
    EXPECT_DOUBLE_EQ(instruction.at("limitOrder").at("price").get<double>(), price);
    EXPECT_EQ(instruction.at("limitOrder").at("persistenceType"), "LAPSE");

    // The exchange matched what the recorded book offered at that price or
    // better, pennies included; the rest of the 10 waits.
    double offered = 0;
    for (const TDoublePriceSize& level : runners[selectionId]->AvailableToBack) {
        if (level.Price >= price)
            offered += level.Size;
    }
    const double waiting = std::round((10 - std::min(offered, 10.0)) * 100) / 100;
    ASSERT_GT(waiting, 0);
    EXPECT_NEAR(Betting.Order(betId).SizeRemaining, waiting, 0.001);
    const QString waitingText = QStringLiteral("£") + QString::number(waiting, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));

    // The bet in the unmatched list, under its counted caption.
    TCustomListViewEx& unmatched = *Frame().lvUnmatchedBets;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return unmatched.topLevelItemCount() == 1
                && Frame().lbUnmatchedBets->text() == QStringLiteral("Unmatched Bets (1)");
        },
        WaitMs))
        << Frame().lbUnmatchedBets->text().toStdString();
    QTreeWidgetItem* row = unmatched.topLevelItem(0);
    EXPECT_EQ(row->text(0), runnerName);
    EXPECT_DOUBLE_EQ(row->text(1 + bsOdds).toDouble(), price);
    EXPECT_EQ(row->text(1 + bsStake), waitingText);
    EXPECT_EQ(row->text(1 + bsBetRef).trimmed().toStdString(), betId);

    // The ladder of that runner shows the stake waiting at that price.
    ASSERT_NO_FATAL_FAILURE(ClickPriceTab(Frame().tsLadder));
    TLadderFrame* ladder = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < Frame().LadderViewFrame1->LadderCount(); ++i) {
                TLadderFrame* candidate = Frame().LadderViewFrame1->GetLadder(i);
                qint32 id = 0;
                double handicap = 0;
                candidate->GetCurrentSelection(id, handicap);
                if (id == selectionId)
                    ladder = candidate;
            }
            return ladder && std::fabs(ladder->LadderView1->GetBackStake(price) - waiting) < 0.001;
        },
        WaitMs));
    ASSERT_NO_FATAL_FAILURE(ClickPriceTab(Frame().tsGrid));

    // Selected and cancelled from the list's tool bar.
    ASSERT_TRUE(ClickThroughWindow(unmatched.viewport(), unmatched.visualItemRect(row).center()));
    auto* cancel = Frame().findChild<QToolButton*>(QStringLiteral("btnCancelSelectedBets"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->isEnabled(); }, WaitMs));
    ASSERT_TRUE(ClickThroughWindow(cancel));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unmatched.topLevelItemCount() == 0; }, WaitMs));
    EXPECT_EQ(Frame().lbUnmatchedBets->text(), QStringLiteral("Unmatched Bets"));
    const std::vector<TDoubleCall> cancels = CallsOf("cancelOrders");
    ASSERT_EQ(cancels.size(), 1u);
    const json cancelled = json::parse(cancels[0].Body);
    EXPECT_EQ(cancelled.at("marketId"), recorded.MarketId);
    ASSERT_EQ(cancelled.at("instructions").size(), 1u);
    EXPECT_EQ(cancelled["instructions"][0].at("betId"), betId);
    EXPECT_EQ(Betting.Order(betId).SizeRemaining, 0);
    EXPECT_EQ(CallsOf("placeOrders").size(), 1u);

    // A second bet, cancelled through the menu bar's "Bets", "Ca&ncel All".
    // Its stake is more than the book offers, whatever the grid shows by
    // then, so part of it waits.
    panel.edManualBackStake->SetValue(10000);
    ASSERT_NO_FATAL_FAILURE(ClickCell(bestBack, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Betting.Orders(recorded.MarketId).size() == 2; }, WaitMs));
    const std::string secondId = Betting.Orders(recorded.MarketId)[1].BetId;
    ASSERT_GT(Betting.Order(secondId).SizeRemaining, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unmatched.topLevelItemCount() == 1; }, WaitMs));
    ASSERT_TRUE(Harness->ClickMenu({QStringLiteral("&Bets"), QStringLiteral("Ca&ncel All")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unmatched.topLevelItemCount() == 0; }, WaitMs));
    ASSERT_EQ(CallsOf("cancelOrders").size(), 2u);
    EXPECT_EQ(json::parse(CallsOf("cancelOrders")[1].Body).at("marketId"), recorded.MarketId);
    EXPECT_EQ(Betting.Order(secondId).SizeRemaining, 0);
    EXPECT_EQ(CallsOf("placeOrders").size(), 2u);

    // The user's four actions in the session's log.
    ASSERT_TRUE(Harness->LogOut());
    EXPECT_EQ(LogText().count(QLatin1String(UserEntry)), 4);
}

// At the window's designed size nothing a trader reads is cut off: every
// ladder page control, a four-figure stake in the bet list, every panel of
// the status bar. (The grid keeps its columns' minimum widths and scrolls.)
TEST_F(MainRoadTest, AtTheDesignedSizeEveryControlShowsWhole)
{
    ASSERT_NO_FATAL_FAILURE(LogInAndChooseTheRace());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Grid().ItemCount() == 6
                && Grid().GetCellOdds(Grid().GetOddsColEndIndex(btBack), 0) > 1;
        },
        WaitMs));
    ASSERT_EQ(Form().size(), QSize(ScaleToScreenDPI(1016), ScaleToScreenDPI(704)));

    // A stake of 500 at the best back price: more than the book offers,
    // so a four-figure remainder waits in the list.
    TTradingPanel& panel = *Form().TradingPanel();
    for (QCheckBox* box :
        {panel.chkSwap, panel.chkManualConfirm, panel.chkManualTrading, panel.chkStopLoss,
            panel.chkFillOrKill, panel.chkRepeatOnSuccess, panel.chkBackStakeIsProfit})
        box->setChecked(false);
    panel.edManualBackStake->SetValue(500);
    ASSERT_NO_FATAL_FAILURE(ClickCell(Grid().GetOddsColEndIndex(btBack), 0));
    TCustomListViewEx& unmatched = *Frame().lvUnmatchedBets;
    ASSERT_TRUE(QTest::qWaitFor([&] { return unmatched.topLevelItemCount() == 1; }, WaitMs));
    const QString stake = BetCellText(blUnmatched, 2, ListItemSubItems(unmatched.topLevelItem(0)));
    ASSERT_GE(BetListAmount(stake), 100);
    EXPECT_GE(unmatched.columnWidth(2), BetAmountWidth(unmatched.font(), stake))
        << stake.toStdString();

    // The status bar's panels, each inside the window and as wide as its
    // text, once the bar has laid out the latest texts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().StatusText(5).isEmpty(); }, WaitMs));
    QStatusBar* bar = Form().statusBar();
    const auto panelCut = [&]() -> std::string {
        for (int i = 0; i < TMainForm::StatusPanelCount; ++i) {
            const auto* label = bar->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i));
            if (!label)
                return "no panel " + std::to_string(i);
            const int right = label->mapTo(&Form(), QPoint(label->width() - 1, 0)).x();
            if (!label->isVisible() || right > Form().width() - 1
                || label->contentsRect().width()
                    < label->fontMetrics().horizontalAdvance(label->text()))
                return "panel " + std::to_string(i) + " \"" + label->text().toStdString() + "\" is "
                    + std::to_string(label->contentsRect().width()) + " wide and ends at "
                    + std::to_string(right) + " in a window " + std::to_string(Form().width())
                    + " wide";
        }
        return {};
    };
    std::string cut;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (cut = panelCut()).empty(); }, WaitMs)) << cut;

    // The ladder page's controls, each at least as wide as it asks for and
    // inside the page's header.
    ASSERT_NO_FATAL_FAILURE(ClickPriceTab(Frame().tsLadder));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Frame().LadderViewFrame1->LadderCount() > 0; }, WaitMs));
    auto* header = Frame().tsLadder->findChild<QWidget*>(QStringLiteral("plLadderHeader"));
    ASSERT_NE(header, nullptr);
    int shown = 0;
    const auto controlCut = [&]() -> std::string {
        shown = 0;
        for (QWidget* control : header->findChildren<QWidget*>()) {
            if (!control->isVisible() || control->objectName().isEmpty()
                || (!qobject_cast<QLabel*>(control) && !qobject_cast<QAbstractButton*>(control)
                    && !qobject_cast<QComboBox*>(control)))
                continue;
            ++shown;
            const QRect inHeader(control->mapTo(header, QPoint(0, 0)), control->size());
            if (control->width() < control->sizeHint().width()
                || !header->rect().contains(inHeader))
                return control->objectName().toStdString() + " is "
                    + std::to_string(control->width()) + " wide of the "
                    + std::to_string(control->sizeHint().width()) + " it asks for, at "
                    + std::to_string(inHeader.x()) + " in a header "
                    + std::to_string(header->width()) + " wide";
        }
        return {};
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return (cut = controlCut()).empty(); }, WaitMs)) << cut;
    EXPECT_GE(shown, 10);
}

// The same road on a real X server, judged by what the screen itself shows
// (a widget's own grab would paint it afresh whatever the screen holds).
class MainRoadOnScreen : public MainRoadTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "judges a real screen: runs on an X server (ctest's app_tests/OnScreen, or "
                            "tests/run_on_screen.sh)";
        MainRoadTest::SetUp();
    }

    static QImage ScreenNow()
    {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The share of `area` of `widget` (the part of it in the widget) that the
    // screen shows in one of `colours`.
    static double ShareShown(const QImage& screen, const QWidget* widget, QRect area, const std::set<QRgb>& colours)
    {
        area = area.intersected(widget->rect());
        const QRect shown = QRect(widget->mapToGlobal(area.topLeft()), area.size()).intersected(screen.rect());
        if (area.isEmpty() || shown.isEmpty())
            return 0;
        int hits = 0;
        for (int y = shown.top(); y <= shown.bottom(); ++y) {
            for (int x = shown.left(); x <= shown.right(); ++x)
                hits += colours.count(screen.pixel(x, y) | 0xFF000000u) ? 1 : 0;
        }
        return static_cast<double>(hits) / (area.width() * area.height());
    }

    // The fills of one side's price cells, best to worst.
    std::set<QRgb> SideFills(TBidType side)
    {
        const bool back = side == btBack;
        const int count = back ? Grid().BackColCount() : Grid().LayColCount();
        std::set<QRgb> fills;
        for (int cell = 0; cell < count; ++cell)
            fills.insert(ToQColor(PriceCellColor(back ? Grid().BackColor() : Grid().LayColor(),
                             Grid().PriceCellBkgdColor(), cell, count))
                    .rgb()
                | 0xFF000000u);
        return fills;
    }

    // Empty when every price cell of the shown rows is filled on the screen
    // with its side's colour (the price and amount in it aside); else the
    // first cell that is not.
    std::string PriceCellsNotShown()
    {
        const QImage screen = ScreenNow();
        for (const TBidType side : {btBack, btLay}) {
            const std::set<QRgb> fills = SideFills(side);
            for (int col = Grid().GetOddsColStartIndex(side); col <= Grid().GetOddsColEndIndex(side); ++col) {
                for (int row = 0; row < Grid().ItemCount(); ++row) {
                    const QRect inner = CellRect(col, row).adjusted(1, 1, -1, -1);
                    // A cell the view's edge cuts to a sliver holds too few pixels to judge.
                    if (inner.intersected(Grid().viewport()->rect()).width() < 8)
                        continue;
                    const double share = ShareShown(screen, Grid().viewport(), inner, fills);
                    if (share < 0.5)
                        return (side == btBack ? "back" : "lay") + std::string(" cell of column ") + std::to_string(col)
                            + ", row " + std::to_string(row) + " shows its fill on "
                            + std::to_string(static_cast<int>(share * 100)) + "% of it";
                }
            }
        }
        return {};
    }

    // The number of pixels of `area` of `widget` that the screen shows far
    // from `background`: the strokes of text drawn there.
    static int InkShown(const QWidget* widget, const QRect& area, QColor background)
    {
        const QImage screen = ScreenNow();
        const QRect shown = QRect(widget->mapToGlobal(area.topLeft()), area.size()).intersected(screen.rect());
        int ink = 0;
        for (int y = shown.top(); y <= shown.bottom(); ++y) {
            for (int x = shown.left(); x <= shown.right(); ++x) {
                const QColor pixel = screen.pixelColor(x, y);
                if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                        + std::abs(pixel.blue() - background.blue())
                    > 200)
                    ++ink;
            }
        }
        return ink;
    }
};

TEST_F(MainRoadOnScreen, TheRaceChosenInTheTreeFillsTheMainWindowWithItsPrices)
{
    ASSERT_NO_FATAL_FAILURE(LogInAndChooseTheRace());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Grid().ItemCount() == 6; }, WaitMs));
    std::string notShown;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (notShown = PriceCellsNotShown()).empty(); }, WaitMs)) << notShown;
    // The notice over the work area is gone from the screen too.
    EXPECT_FALSE(Form().plStartPage->isVisible());
}

TEST_F(MainRoadOnScreen, APriceClickedShowsTheBetInMyBets)
{
    ASSERT_NO_FATAL_FAILURE(LogInAndChooseTheRace());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Grid().ItemCount() == 6 && Grid().GetCellOdds(Grid().GetOddsColEndIndex(btBack), 0) > 1; }, WaitMs));
    TTradingPanel& panel = *Form().TradingPanel();
    for (QCheckBox* box : {panel.chkSwap, panel.chkManualConfirm, panel.chkManualTrading, panel.chkStopLoss,
             panel.chkFillOrKill, panel.chkRepeatOnSuccess, panel.chkBackStakeIsProfit})
        box->setChecked(false);
    // More than the book offers, so part of it waits in the list.
    panel.edManualBackStake->SetValue(10000);
    const QString runnerName = Grid().GetItem(0)->ContenderName();
    ASSERT_NO_FATAL_FAILURE(ClickCell(Grid().GetOddsColEndIndex(btBack), 0));

    TCustomListViewEx& unmatched = *Frame().lvUnmatchedBets;
    ASSERT_TRUE(QTest::qWaitFor([&] { return unmatched.topLevelItemCount() == 1; }, WaitMs));
    EXPECT_EQ(Frame().PageControl2->currentWidget(), Frame().tsMyBets);
    QTreeWidgetItem* row = unmatched.topLevelItem(0);
    EXPECT_EQ(row->text(0), runnerName);
    // The row is in sight and drawn on the screen: its runner's name shows.
    const QRect nameCell = unmatched.visualItemRect(row).intersected(
        QRect(0, 0, unmatched.columnWidth(0), unmatched.viewport()->height()));
    ASSERT_FALSE(nameCell.isEmpty());
    ASSERT_TRUE(unmatched.viewport()->rect().contains(nameCell));
    const QColor base = unmatched.viewport()->palette().color(QPalette::Base);
    EXPECT_TRUE(QTest::qWaitFor([&] { return InkShown(unmatched.viewport(), nameCell, base) >= 20; }, WaitMs))
        << InkShown(unmatched.viewport(), nameCell, base) << " pixels of text where the runner's name is";
}

// A place market without bets shows no profit and loss at all: no zeros in
// the ladders' headers, and none after the what-if arrow in the grid's rows
// while a dialog proposes bets that change nothing yet.
TEST_F(MainRoadOnScreen, APlaceMarketWithoutBetsShowsNoZeroProfitAndLoss)
{
    ASSERT_NO_FATAL_FAILURE(LogInAndChooseTheRace("To Be Placed", PlaceMarketId));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Grid().ItemCount() == 6 && Frame().lbEventName->isVisible(); }, WaitMs));
    ASSERT_TRUE(Grid().PlaceMarket());
    // The window where the grid and a dialog beside it both fit on the screen.
    Form().move(Form().screen()->geometry().topLeft());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form().geometry().top() < 100; }, WaitMs));

    // Each ladder's header, where the runner's P/L would show.
    ASSERT_NO_FATAL_FAILURE(ClickPriceTab(Frame().tsLadder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().LadderViewFrame1->LadderCount() > 0; }, WaitMs));
    // The part of a ladder's header the ladder page's scroll box shows.
    const auto ladderPLInk = [&](int ladder) {
        const QWidget* label = Frame().LadderViewFrame1->GetLadder(ladder)->lbPL;
        return label->isVisible() ? InkShown(label, label->visibleRegion().boundingRect(),
                                        label->palette().color(label->backgroundRole()))
                                  : 0;
    };
    // Once the screen shows the columns' runners, their headers are filled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QComboBox* runner = Frame().LadderViewFrame1->GetLadder(0)->cbSelection;
            return runner->isVisible() && !runner->currentText().isEmpty()
                && InkShown(runner, runner->rect().adjusted(4, 4, -30, -4), runner->palette().color(QPalette::Base)) > 20;
        },
        WaitMs));
    for (int i = 0; i < Frame().LadderViewFrame1->LadderCount(); ++i)
        EXPECT_EQ(ladderPLInk(i), 0) << "ladder " << i << " shows text where its P/L would be";
    ASSERT_NO_FATAL_FAILURE(ClickPriceTab(Frame().tsGrid));

    // The lower half of a row's runner cell, where the P/L line runs right
    // of the favourite mark.
    const auto rowPLInk = [&](int row) {
        const QRect cell = CellRect(0, row);
        QFont bold = Grid().font();
        bold.setBold(true);
        const int nameHeight = QFontMetrics(bold).height();
        const QRect line(cell.left() + 40, cell.top() + nameHeight + 4, cell.width() - 42, cell.height() - nameHeight - 6);
        return InkShown(Grid().viewport(), line, Grid().viewport()->palette().color(QPalette::Base));
    };
    for (int row = 0; row < Grid().ItemCount(); ++row)
        EXPECT_EQ(rowPLInk(row), 0) << "row " << row << " shows text where its P/L would be";

    // "Back All" proposes a bet on every runner, each with no stake yet; a
    // stake typed for the first runner alone changes that runner's P/L only.
    // `inkOf` counts the text where the page shows a runner's P/L.
    const auto withFirstStakeTyped = [&](const std::function<int(int)>& inkOf, int runners) {
        std::vector<int> ink;
        std::string failure;
        TDialogDriver driver;
        driver.Then<TMultiBetConfirmForm>([&](TMultiBetConfirmForm* dialog) {
            // Put aside, off the price pages, as a person may drag it.
            const QRect screen = dialog->screen()->geometry();
            dialog->move(screen.right() - dialog->frameGeometry().width(), screen.bottom() - dialog->frameGeometry().height());
            const QWidget* pages = Frame().PageControl1;
            const QRect shown(pages->mapToGlobal(QPoint(0, 0)), pages->size());
            if (!QTest::qWaitFor([&] { return !dialog->frameGeometry().intersects(shown); }, WaitMs)) {
                failure = "the dialog stays over the price pages";
            } else if (dialog->Rows().empty()) {
                failure = "the dialog has no rows";
            } else {
                TypeOverThroughWindow(dialog->Rows().front()->edStake->Edit1(), QStringLiteral("10"));
                KeyThroughWindow(dialog, Qt::Key_Return);
                // Drawn again with the dialog's bets: the first runner's
                // what-if figures show on the screen.
                if (!QTest::qWaitFor([&] { return Grid().InWhatIf() && inkOf(0) > 20; }, WaitMs))
                    failure = "the first runner never showed its what-if P/L";
                for (int i = 0; i < runners; ++i)
                    ink.push_back(inkOf(i));
            }
            dialog->reject();
        });
        EXPECT_TRUE(Harness->ClickMenu({QStringLiteral("&Bets"), QStringLiteral("&Back All...")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return driver.Finished() && !QApplication::activeModalWidget(); }, WaitMs));
        EXPECT_TRUE(failure.empty()) << failure;
        return ink;
    };
    // The dialog lists the runners in the grid's order, as the ladders
    // stand: the first is the one the stake moves.
    const std::vector<int> rows = withFirstStakeTyped(rowPLInk, Grid().ItemCount());
    for (std::size_t row = 1; row < rows.size(); ++row)
        EXPECT_EQ(rows[row], 0) << "row " << row << " shows a what-if P/L its bets do not change";
    ASSERT_NO_FATAL_FAILURE(ClickPriceTab(Frame().tsLadder));
    const std::vector<int> ladders = withFirstStakeTyped(ladderPLInk, Frame().LadderViewFrame1->LadderCount());
    for (std::size_t i = 1; i < ladders.size(); ++i)
        EXPECT_EQ(ladders[i], 0) << "ladder " << i << " shows a what-if P/L its bets do not change";
}

// Stacking belongs to the window manager: these run under openbox
// (tests/run_on_screen.sh --window-manager), and every click goes through
// the screen, to whatever window the X server finds at that point.
class MainRoadWindowManagerOnScreen : public MainRoadOnScreen {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("SKELVOR_WINDOW_MANAGER"))
            GTEST_SKIP() << "judges stacking under a window manager: runs under openbox (ctest's "
                            "app_tests/WindowManagerOnScreen, or tests/run_on_screen.sh --window-manager)";
        MainRoadOnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The window manager places the window after it is shown: a click
        // through it waits until the screen has it where Qt thinks it is.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::topLevelAt(Form().mapToGlobal(Form().rect().center())) == &Form(); },
            WaitMs));
        TOptions& options = AppOptions();
        Saved = {options.StrategyEditorAlwaysOnTop(), options.MWLAlwaysOnTop(), options.MWLIndependent()};
        options.SetStrategyEditorAlwaysOnTop(true);
    }
    void TearDown() override
    {
        if (TStrategyListForm* editor = StrategyEditor())
            delete editor;
        CloseWatchList();
        TOptions& options = AppOptions();
        options.SetStrategyEditorAlwaysOnTop(Saved[0]);
        options.SetMWLAlwaysOnTop(Saved[1]);
        options.SetMWLIndependent(Saved[2]);
        MainRoadOnScreen::TearDown();
    }

    // A left click of the X server's own pointer at a point of the screen.
    static ::testing::AssertionResult ClickOnScreen(QPoint global)
    {
        const int status = QProcess::execute(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
        if (status != 0)
            return ::testing::AssertionFailure() << "xdotool ended with " << status;
        return ::testing::AssertionSuccess();
    }
    static ::testing::AssertionResult ClickOnScreen(const QWidget* widget)
    {
        return ClickOnScreen(widget->mapToGlobal(widget->rect().center()));
    }

    // The share of the pixels of `widget` that the screen shows as the
    // widget draws itself: near 1 when nothing covers it.
    static double ShownAsItself(QWidget* widget)
    {
        const QImage own = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage screen = ScreenNow();
        const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
        int same = 0;
        for (int y = 0; y < own.height(); ++y) {
            for (int x = 0; x < own.width(); ++x) {
                const QPoint at = origin + QPoint(x, y);
                if (!screen.rect().contains(at))
                    continue;
                const QColor a = own.pixelColor(x, y);
                const QColor b = screen.pixelColor(at);
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24)
                    ++same;
            }
        }
        return own.isNull() ? 0 : static_cast<double>(same) / (own.width() * own.height());
    }
    static bool WaitShown(QWidget* widget)
    {
        return QTest::qWaitFor([widget] { return ShownAsItself(widget) > 0.9; }, WaitMs);
    }

    // A window kept on top, opened from the main window over the window's
    // lower half, clear of the grid's first row: the strategy editor, or the
    // watch list as a window of its own.
    enum class TCover { StrategyEditor, IndependentWatchList };
    QWidget* OpenCover(TCover cover)
    {
        QWidget* window = nullptr;
        if (cover == TCover::StrategyEditor) {
            if (!Harness->ClickMenu({QStringLiteral("&Tools"), QStringLiteral("&Strategy Editor...")}))
                return nullptr;
            window = StrategyEditor();
        } else {
            AppOptions().SetMWLIndependent(true);
            AppOptions().SetMWLAlwaysOnTop(true);
            if (!Harness->ClickMenu({QStringLiteral("&Market"), QStringLiteral("&Watch List...")}))
                return nullptr;
            window = WatchListForm();
        }
        if (!window)
            return nullptr;
        const QRect main = Form().frameGeometry();
        const int firstRowBottom = Grid().viewport()->mapToGlobal(QPoint(0, Grid().RowHeight())).y();
        const int top = std::max(main.center().y(), firstRowBottom + 60);
        window->setGeometry(main.left() + 40, top, main.width() - 80, std::max(200, main.bottom() - top - 40));
        if (!QTest::qWaitForWindowExposed(window, WaitMs)) {
            ADD_FAILURE() << "the window on top was never exposed";
            return nullptr;
        }
        if (!WaitShown(window)) {
            ADD_FAILURE() << "the window on top shows on " << static_cast<int>(ShownAsItself(window) * 100)
                          << "% of it";
            return nullptr;
        }
        return window;
    }

    // Puts the covering window over `dialog`, as a trader may have left it
    // there.
    static bool CoverWith(QWidget* cover, const QWidget* dialog)
    {
        cover->setGeometry(dialog->frameGeometry().adjusted(-30, -30, 30, 30));
        return QTest::qWaitFor([&] { return cover->geometry().intersects(dialog->geometry()); }, WaitMs);
    }

    // A price clicked with a window on top: the confirmation opens above it,
    // its Submit shows and takes the click, and the bet reaches the exchange.
    void ConfirmAbove(TCover kind)
    {
        ASSERT_NO_FATAL_FAILURE(LogInAndChooseTheRace());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Grid().ItemCount() == 6 && Grid().GetCellOdds(Grid().GetOddsColEndIndex(btBack), 0) > 1; },
            WaitMs));
        TTradingPanel& panel = *Form().TradingPanel();
        for (QCheckBox* box : {panel.chkSwap, panel.chkManualTrading, panel.chkStopLoss, panel.chkFillOrKill,
                 panel.chkRepeatOnSuccess, panel.chkBackStakeIsProfit})
            box->setChecked(false);
        panel.chkManualConfirm->setChecked(true);
        QWidget* cover = OpenCover(kind);
        ASSERT_NE(cover, nullptr);

        std::string failure;
        bool acted = false;
        TDialogDriver driver;
        driver.Then<TSingleBetConfirmForm>([&](TSingleBetConfirmForm* dialog) {
            acted = true;
            if (!CoverWith(cover, dialog))
                failure = "the window on top did not move over the confirmation";
            else if (!WaitShown(dialog->btnSubmit))
                failure = "Submit shows on "
                    + std::to_string(static_cast<int>(ShownAsItself(dialog->btnSubmit) * 100)) + "% of it";
            if (!failure.empty()) {
                dialog->reject();
                return;
            }
            if (const auto clicked = ClickOnScreen(dialog->btnSubmit); !clicked)
                failure = clicked.message();
        });
        const QRect cell = CellRect(Grid().GetOddsColEndIndex(btBack), 0);
        ASSERT_TRUE(ClickOnScreen(Grid().viewport()->mapToGlobal(cell.center())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return acted && !QApplication::activeModalWidget(); }, WaitMs))
            << "no confirmation opened, or it is still open";
        EXPECT_TRUE(failure.empty()) << failure;
        EXPECT_TRUE(QTest::qWaitFor([&] { return CallsOf("placeOrders").size() == 1; }, WaitMs))
            << "the click on Submit placed no bet";
        // Back on top once the confirmation has gone.
        if (!WaitShown(cover))
            ADD_FAILURE() << "the window on top shows on " << static_cast<int>(ShownAsItself(cover) * 100) << "% of it";
    }

    std::array<bool, 3> Saved {};
};

TEST_F(MainRoadWindowManagerOnScreen, TheBetConfirmationOpensAboveTheStrategyEditorAndTakesTheClick)
{
    ConfirmAbove(TCover::StrategyEditor);
}

TEST_F(MainRoadWindowManagerOnScreen, TheBetConfirmationOpensAboveAnIndependentWatchListOnTop)
{
    ConfirmAbove(TCover::IndependentWatchList);
}

TEST_F(MainRoadWindowManagerOnScreen, TheQuitQuestionOpensAboveTheStrategyEditorAndTakesTheClick)
{
    ASSERT_NO_FATAL_FAILURE(LogInAndChooseTheRace());
    QWidget* editor = OpenCover(TCover::StrategyEditor);
    ASSERT_NE(editor, nullptr);

    std::string failure;
    bool asked = false;
    bool acted = false;
    TDialogDriver driver;
    driver.Then<QMessageBox>([&](QMessageBox* box) {
        acted = true;
        asked = box->text().contains(QLatin1String("Do you really want to quit"));
        if (!CoverWith(editor, box)) {
            failure = "the editor did not move over the question";
            box->reject();
            return;
        }
        QAbstractButton* no = box->button(QMessageBox::No);
        if (!no || !WaitShown(no)) {
            failure = no ? "No shows on " + std::to_string(static_cast<int>(ShownAsItself(no) * 100)) + "% of it"
                         : "no No button";
            box->reject();
            return;
        }
        if (const auto clicked = ClickOnScreen(no); !clicked)
            failure = clicked.message();
    });
    // File > Exit, both clicked through the screen.
    QMenuBar* bar = Form().ActionMainMenuBar;
    QAction* file = nullptr;
    for (QAction* action : bar->actions())
        if (action->text() == QLatin1String("&File"))
            file = action;
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(ClickOnScreen(bar->mapToGlobal(bar->actionGeometry(file).center())));
    QMenu* menu = file->menu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible() && ShownAsItself(menu) > 0.9; }, WaitMs));
    QAction* exit = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().remove(QLatin1Char('&')) == QLatin1String("Exit"))
            exit = action;
    ASSERT_NE(exit, nullptr);
    ASSERT_TRUE(ClickOnScreen(menu->mapToGlobal(menu->actionGeometry(exit).center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return acted && !QApplication::activeModalWidget(); }, WaitMs))
        << "no question was asked, or it is still open";
    EXPECT_TRUE(asked);
    EXPECT_TRUE(failure.empty()) << failure;
    // No: the program goes on.
    EXPECT_TRUE(Harness->Alive());
    EXPECT_TRUE(Form().isVisible());
}

} // namespace
