// The "My Bets" page on real automated markets: the lists as the market's
// bets fill them, and the cancel and amend commands against the local
// exchange.

#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/automation/auto_market_exchange_fixture.h>

#include <automation/auto_market.h>
#include <market/trans_queue.h>
#include <model/bet_records.h>
#include <model/app_options.h>
#include <model/bets.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>
#include <model/view_settings.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/msg_notifier.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/list_view_ex.h>
#include <ui/marketview/bet_lists.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/fm_back_or_lay_confirm.h>
#include <ui/trading/fm_bsp_bet_confirm.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/market_grid_columns.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Turns UTF-8 literals into a list that compares with a QStringList in one expectation. The
// comparison is by position, so a caller whose rows have no fixed order sorts them first.
QStringList Strings(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

// Together with the 1 passed beside it in Bind, this gives the market the exchange knows as
// "1.101". SetUp and Resting spell that text out, so the number and the text must change together.
constexpr int TwoRunnerMarketId = 101;

// The main window as the clicks see it: a trading panel with stakes of 5.
class TPanelHost : public TLadderHost {
public:
    // Returning true with both stakes filled in lets a bet be placed without a real trading panel;
    // the 5 comes back as the size in the placeOrders body.
    bool GetClickTradingParams(TClickTradingParams& params) const override
    {
        params.BackStake = 5;
        params.LayStake = 5;
        return true;
    }
};

// Holds a real market view over a scripted market whose requests go to the local exchange. A test
// calls Bind first, then fills the bets through Resting or through FMatched and FUnmatched with
// Refresh, and acts on the frame. Results are read in three places: the lists, the requests the
// exchange received, and the state of its orders.
class MyBetsPageTest : public TAutoMarketExchangeTest {
protected:
    MyBetsPageTest()
        : TAutoMarketExchangeTest(7901)
    {
    }

    void SetUp() override
    {
        TAutoMarketExchangeTest::SetUp();
        TDoubleMarket market;
        market.MarketId = "1.101";
        TDoubleRunner home;
        home.SelectionId = 11;
        home.Name = "Home";
        home.AvailableToBack = {{2.0, 30}};
        home.AvailableToLay = {{2.02, 7}};
        // Away copies Home's prices, so just the id and the name tell the two runners apart.
        TDoubleRunner away = home;
        away.SelectionId = 12;
        away.Name = "Away";
        market.Runners = {home, away};
        Betting->AddMarket(market);
        Settings = std::make_unique<TSettings>(QString(), QString());
        // Off by default, so that Cancel All runs without a question; the test of the question
        // ticks the box itself.
        Settings->FConfirmCancelAll = false;
        // Errors of requests show in the view's message strip.
        AppOptions().SetBetErrorDisplay(bdThisWindow);
        // The frame gets a bare pointer to the settings, so they must exist before it and outlive
        // it.
        Frame = std::make_unique<TMarketViewFrame>(nullptr, Settings.get());
        Frame->resize(1066, 668);
        Frame->show();
    }

    void TearDown() override
    {
        // The frame goes while the market it shows is still held here; both go before the base
        // fixture is torn down.
        Frame.reset();
        Market.reset();
        // The options outlive the test, so the display of errors is put back for whichever test
        // runs next.
        AppOptions().SetBetErrorDisplay(bdMsgBox);
        TAutoMarketExchangeTest::TearDown();
    }

    // The runners' names, as Bind gives them.
    QStringList RunnerNames = {QStringLiteral("Home"), QStringLiteral("Away"), QStringLiteral("Draw")};
    // A bound two-runner market ("Home" 11, "Away" 12), more runners on
    // request, Asian handicap when asked.
    void Bind(int runners = 2, TBettingType type = mtOdds)
    {
        // Each call makes a fresh market and hands it to the same frame, so a test may bind twice
        // to compare two kinds of market.
        Market = std::make_shared<TScriptedAutoMarket>(1, TwoRunnerMarketId);
        Market->SetHeader(QStringLiteral("OPEN"), 0, false);
        {
            auto info = Market->MarketInfo().WriteLocked();
            info->SetMarketName(QStringLiteral("Match Odds"));
            info->SetBettingType(type);
        }
        // The names are read at this point: a test that wants others sets RunnerNames before Bind,
        // and lists at least as many as it asks runners for. The default three are too few for
        // Bind(4).
        const QStringList& names = RunnerNames;
        for (int i = 0; i < runners; ++i) {
            Market->AddSelection(11 + i, 0, 2.0, 2.02);
            // Taken anew in each turn, after AddSelection has made the runner to be found, and let
            // go before the next AddSelection.
            auto selections = Market->Selections().WriteLocked();
            FindContender(*selections, 11 + i, 0)->SetContenderName(names[i]);
        }
        // Simulation is off because the tests count the requests that arrive at the exchange.
        Market->SetInSimulation(false);
        // The market is filled and marked as initialised before the frame sees it, so the frame
        // starts from a complete market.
        static_cast<TReadOnlyMarket&>(*Market).SetInitialized(true);
        Frame->SetMarket(Market);
    }

    // An order resting at the exchange and shown as the market's bet.
    QString Resting(qint64 selection, TBidType side, double price, double size, TBetPersistence persistence = bpNone)
    {
        // The order is entered twice, at the exchange and as a line of the market's own bets. The
        // id the exchange gives out links the two, so that a cancel or amend started from the row
        // finds its order.
        TDoubleOrder order;
        order.MarketId = "1.101";
        order.SelectionId = selection;
        order.Side = side == btBack ? "BACK" : "LAY";
        order.Price = price;
        order.Size = size;
        // Nothing is matched yet, so the whole size remains; the stake tests compare this field
        // after an amend.
        order.SizeRemaining = size;
        order.PersistenceType = persistence == bpIP ? "PERSIST" : "LAPSE";
        const QString id = QString::fromStdString(Betting->AddOrder(order));
        FUnmatched.append(UnmatchedLine(id, selection, side, price, size, 0, bcE, persistence));
        Refresh();
        return id;
    }

    // A follow-up bet of 5 at 2.1 on the first runner, waiting in the market.
    void AddOffsetBet(TPendingBets& pending)
    {
        // The caller passes the list while holding its write lock. Two calls give orders alike in
        // runner, odds and stake, which the test of an order replaced under an open dialog relies
        // on.
        TPendingBet* offset = pending.Add();
        offset->SetContenderId(11);
        offset->SetOdds(2.1);
        offset->SetStake(5);
    }

    void Refresh()
    {
        // Both lists are pushed whole, so a bet added earlier stays until a test takes its line
        // out or assigns a new list.
        Market->PushBets(FMatched, FUnmatched);
        Deliver();
        // The three lists are updated directly, so their rows are in place when Refresh returns
        // and a test need not wait for them.
        Frame->UpdateUnmatchedBetsView(Market);
        Frame->UpdateMatchedBetsView(Market);
        Frame->UpdatePendingBetsViewNew(Market);
    }

    // The trader drags the right edge of a column's heading, through the
    // window, until the column is `width` wide.
    static void DragColumnWidth(QTreeWidget* list, int column, int width)
    {
        QHeaderView* header = list->header();
        // The last pixel column of the heading, where the press takes hold of the edge.
        const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
        const int y = header->height() / 2;
        // The pointer travels by the change in width. A column of 100 starting at 0 has its edge
        // at 99; for a width of 77 the pointer goes to 99 + 77 - 100 = 76, the last pixel of the
        // narrower column.
        const QPoint to(edge + width - header->sectionSize(column), y);
        ASSERT_NO_FATAL_FAILURE(BringOnScreen(header->viewport(), QPoint(edge, y)));
        ASSERT_TRUE(PressThroughWindow(header->viewport(), QPoint(edge, y)));
        ASSERT_TRUE(MoveThroughWindow(header->viewport(), to));
        ASSERT_TRUE(ReleaseThroughWindow(header->viewport(), to));
        // A failed assertion leaves just this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(header->sectionSize(column), width) << list->objectName().toStdString();
    }

    // A click on a row of a list (with modifiers), through the window.
    static void ClickRow(QTreeWidget* list, int row, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // Rows are counted as displayed, after sorting. A test with several rows therefore looks
        // up the row it wants by its text before clicking.
        const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
        ASSERT_NO_FATAL_FAILURE(BringOnScreen(list->viewport(), at));
        ASSERT_TRUE(ClickThroughWindow(list->viewport(), at, Qt::LeftButton, keys))
            << list->objectName().toStdString();
    }

    // Counts the requests that reached the exchange since the test began, so a second step in the
    // same test adds to the first one's figures.
    size_t Calls(const char* operation) const { return Double().CallsTo(TExchangeDouble::BettingPath(operation)).size(); }
    std::string LastBody(const char* operation) const
    {
        return Double().LastCallTo(TExchangeDouble::BettingPath(operation)).Body;
    }
    bool WaitQuiet()
    {
        // Runs the event loop until the market has no request outstanding. It succeeds at once
        // when none was sent, so the tests check Calls as well. Where one reply leads to another
        // request, they wait for that second request first.
        return QTest::qWaitFor([&] { return Market->TransReqCount() == 0; }, WaitMs);
    }

    // Declared before the frame that points to it, so that it is also destroyed after the frame.
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TMarketViewFrame> Frame;
    std::shared_ptr<TScriptedAutoMarket> Market;
    // Encoded bet lines, the whole of what Refresh pushes to the market.
    QStringList FMatched;
    QStringList FUnmatched;
};

// ---- Lists ------------------------------------------------------------------------------------

TEST_F(MyBetsPageTest, MatchedSectionCountsItsRowsAndAveragesWhenAsked)
{
    Bind();
    EXPECT_EQ(Frame->lbMatchedBets->text(), QStringLiteral("Matched Bets"));
    // The two backs are on Home, the default runner of MatchedLine; the lay is on runner 12, Away.
    FMatched = {MatchedLine(QStringLiteral("1"), btBack, 2.0, 10, QStringLiteral("m1")),
                MatchedLine(QStringLiteral("2"), btBack, 3.0, 10, QStringLiteral("m2")),
                MatchedLine(QStringLiteral("3"), btLay, 2.5, 4, QStringLiteral("m3"), 12)};
    Refresh();
    EXPECT_EQ(Frame->lbMatchedBets->text(), QStringLiteral("Matched Bets (3)"));
    EXPECT_EQ(Frame->lvMatchedBets->topLevelItem(0)->text(0), QStringLiteral("Home"));

    ClickCheckBox(Frame->chkAverageOdds);
    EXPECT_FALSE(Frame->chkConsolidated->isChecked());
    // The two backs on Home merge into one row: (2.0 * 10 + 3.0 * 10) / 20 = 2.5 for a stake of
    // 20. Away's lay keeps its own row.
    ASSERT_EQ(Frame->lvMatchedBets->topLevelItemCount(), 2);
    EXPECT_EQ(Frame->lvMatchedBets->topLevelItem(0)->text(1), QStringLiteral("2.5"));
    // Comparing the last two characters leaves out whatever stands before the number, such as a
    // currency sign.
    EXPECT_EQ(Frame->lvMatchedBets->topLevelItem(0)->text(2).right(2), QStringLiteral("20"));
    EXPECT_TRUE(Settings->FAverageOdds);
    // The two boxes exclude each other, so ticking this one clears the average. The three bets
    // have three different prices and keep a row each.
    ClickCheckBox(Frame->chkConsolidated);
    EXPECT_FALSE(Frame->chkAverageOdds->isChecked());
    EXPECT_EQ(Frame->lvMatchedBets->topLevelItemCount(), 3);
}

TEST_F(MyBetsPageTest, BetInfoChangesTheRowHeights)
{
    Bind();
    Resting(11, btBack, 3.0, 5);
    FMatched = {MatchedLine(QStringLiteral("1"), btBack, 2.0, 10, QStringLiteral("m1"))};
    Refresh();
    // Measures the first row, so each list needs a bet in it before this is called.
    const auto height = [](QTreeWidget* list) { return list->visualItemRect(list->topLevelItem(0)).height(); };
    EXPECT_EQ(height(Frame->lvUnmatchedBets), 27);
    EXPECT_EQ(height(Frame->lvMatchedBets), 16);
    ClickCheckBox(Frame->chkBetInfo);
    // The extra information makes an unmatched row grow from 27 to 40 and a matched one from 16 to
    // 27.
    EXPECT_EQ(height(Frame->lvUnmatchedBets), 40);
    EXPECT_EQ(height(Frame->lvMatchedBets), 27);
    EXPECT_TRUE(Settings->FManualBetInfo);
}

TEST_F(MyBetsPageTest, ASelectedUnmatchedRowSurvivesABetPlacedAboveIt)
{
    Bind();
    const QString first = Resting(11, btBack, 3.0, 5);
    ClickRow(Frame->lvUnmatchedBets, 0);
    // "Bet Placed" ascending puts the newest on top.
    FUnmatched.append(UnmatchedLine(QStringLiteral("999"), 12, btLay, 2.5, 4));
    {
        // The line is decoded, dated and encoded again because the call that made it passes no
        // date. The date must be later than the one the first bet got, or the new row would not go
        // on top.
        TBetLine newer;
        DecodeBetLine(FUnmatched.last(), newer);
        newer.PlacedDate = 45001;
        FUnmatched.last() = EncodeBetLine(newer);
    }
    // The pointer itself is compared after the refresh. The list must therefore keep the item and
    // move it; clearing and rebuilding the rows would lose the selection and leave this pointer
    // dangling.
    QTreeWidgetItem* kept = Frame->lvUnmatchedBets->topLevelItem(0);
    Refresh();
    ASSERT_EQ(Frame->lvUnmatchedBets->topLevelItemCount(), 2);
    // Column 0 holds the runner's name, so a field's column is its bs number plus one.
    EXPECT_EQ(Frame->lvUnmatchedBets->topLevelItem(0)->text(1 + bsBetRef), QStringLiteral("999"));
    EXPECT_EQ(Frame->lvUnmatchedBets->topLevelItem(1), kept);
    EXPECT_TRUE(kept->isSelected());
    EXPECT_EQ(kept->text(1 + bsBetRef), first);
    EXPECT_EQ(Frame->lbUnmatchedBets->text(), QStringLiteral("Unmatched Bets (2)"));
}

TEST_F(MyBetsPageTest, AnOddsColumnWidthSpreadsAndSurvivesANewFrame)
{
    Bind();
    ASSERT_NO_FATAL_FAILURE(DragColumnWidth(Frame->lvMatchedBets, 1, 77));
    // The drag was made in the matched list alone; the other two must follow it.
    EXPECT_EQ(Frame->lvPendingBets->columnWidth(1), 77);
    EXPECT_EQ(Frame->lvUnmatchedBets->columnWidth(1), 77);
    QWidget parent;
    // Built from the same settings object, so the width can come from nowhere else. It is declared
    // after its parent and so is destroyed before it, which keeps the parent from deleting an
    // object on the stack.
    TMarketViewFrame second(&parent, Settings.get());
    EXPECT_EQ(second.lvUnmatchedBets->columnWidth(1), 77);
    EXPECT_EQ(second.lvMatchedBets->columnWidth(1), 77);
}

// A long runner's name reads whole at the designed width: the name column
// widens to it in all three lists; once the trader narrows the column, the
// name ends in an ellipsis and reads whole in its tooltip.
TEST_F(MyBetsPageTest, TheNameColumnFitsTheNamesUntilTheTraderSizesIt)
{
    // Set before Bind, which copies the names into the market.
    RunnerNames = {QStringLiteral("Gurtnacrehyblake Superstar"), QStringLiteral("Coolavanny Galivanter")};
    Bind();
    Resting(11, btBack, 3.0, 5);
    FMatched = {MatchedLine(QStringLiteral("1"), btLay, 2.5, 4, QStringLiteral("m1"), 12)};
    {
        // The braces end the write lock before Refresh shows the same pending bets.
        auto pending = Market->PendingBets().WriteLocked();
        AddOffsetBet(*pending);
    }
    Refresh();
    ASSERT_EQ(Frame->lvUnmatchedBets->topLevelItemCount(), 1);
    ASSERT_EQ(Frame->lvPendingBets->topLevelItemCount(), 1);
    // Rebuilds the font the rows are drawn in, 11 pixels scaled to the screen and bold, since the
    // list's own font would measure narrower.
    QFont rowFont = Frame->lvUnmatchedBets->font();
    rowFont.setPixelSize(ScaleToScreenDPI(11));
    rowFont.setBold(true);
    // What the rows draw of a name: the cell less 2 px at either edge, up to
    // its last pixel column.
    const auto drawn = [&](const QTreeWidget* list, const QString& name) {
        // A column 100 wide leaves 95 for the name. Text that comes back unchanged was not
        // shortened.
        return QFontMetrics(rowFont).elidedText(name, Qt::ElideRight, list->columnWidth(0) - 5);
    };
    for (const QTreeWidget* list : {Frame->lvPendingBets, Frame->lvUnmatchedBets, Frame->lvMatchedBets}) {
        // The matched list shows just the second runner, yet it has to fit the first one's longer
        // name as well, because the three name columns share one width.
        EXPECT_EQ(drawn(list, RunnerNames[0]), RunnerNames[0]) << list->objectName().toStdString();
        EXPECT_EQ(list->topLevelItem(0)->toolTip(0), list->topLevelItem(0)->text(0));
    }

    // Narrowed by the trader: it stays so when the lists refresh.
    ASSERT_NO_FATAL_FAILURE(DragColumnWidth(Frame->lvUnmatchedBets, 0, 60));
    // Adds a bet and refreshes, which would widen the column again if the fit still overruled the
    // trader's width.
    Resting(12, btLay, 4.0, 5);
    for (const QTreeWidget* list : {Frame->lvPendingBets, Frame->lvUnmatchedBets, Frame->lvMatchedBets})
        EXPECT_EQ(list->columnWidth(0), 60) << list->objectName().toStdString();
    EXPECT_EQ(Frame->lvUnmatchedBets->topLevelItem(1)->toolTip(0), Frame->lvUnmatchedBets->topLevelItem(1)->text(0));
}

// The name column is measured again only when a list or its font changed:
// a longer name arriving in any of the three lists after the first fit, and
// a wider font, still widen it.
TEST_F(MyBetsPageTest, TheNameColumnFollowsLaterNamesAndTheFont)
{
    // The names grow longer from one runner to the next, and each step below brings in the next
    // one, so a width that fitted the step before is too small again.
    RunnerNames = {QStringLiteral("Home"), QStringLiteral("Gurtnacrehyblake Superstar"),
                   QStringLiteral("Gurtnacrehyblake Superstar Again"),
                   QStringLiteral("Gurtnacrehyblake Superstar Once Again")};
    Bind(4);
    FUnmatched.append(UnmatchedLine(QStringLiteral("u1"), 11, btBack, 3.0, 5));
    Refresh();
    const auto fits = [&](const QString& name) {
        // Read on each call, because the last step changes the lists' font.
        QFont rowFont = Frame->lvPendingBets->font();
        rowFont.setPixelSize(ScaleToScreenDPI(11));
        rowFont.setBold(true);
        const QFontMetrics bold(rowFont);
        for (const QTreeWidget* list : {Frame->lvPendingBets, Frame->lvUnmatchedBets, Frame->lvMatchedBets})
            if (bold.elidedText(name, Qt::ElideRight, list->columnWidth(0) - 5) != name)
                return false;
        return true;
    };
    // The changes are stored as functions and run one by one in the loop, each on top of those
    // before it. Their order matters: run earlier, a longer name would leave the next step nothing
    // to widen.
    struct TStep {
        const char* What;
        std::function<void()> Change;
        QString Name;
    };
    const std::vector<TStep> steps {
        {"an unmatched bet",
         [&] { FUnmatched.append(UnmatchedLine(QStringLiteral("u2"), 12, btLay, 4.0, 5)); }, RunnerNames[1]},
        {"a matched bet",
         [&] { FMatched = {MatchedLine(QStringLiteral("1"), btLay, 2.5, 4, QStringLiteral("m1"), 13)}; },
         RunnerNames[2]},
        {"a pending bet",
         [&] {
             auto pending = Market->PendingBets().WriteLocked();
             TPendingBet* offset = pending->Add();
             offset->SetContenderId(14);
             offset->SetOdds(2.1);
             offset->SetStake(5);
         },
         RunnerNames[3]},
        {"a wider font",
         [&] {
             for (QTreeWidget* list : {static_cast<QTreeWidget*>(Frame->lvPendingBets),
                                       static_cast<QTreeWidget*>(Frame->lvUnmatchedBets),
                                       static_cast<QTreeWidget*>(Frame->lvMatchedBets)}) {
                 QFont font = list->font();
                 // The measurement sets its own pixel size, so a larger size would go unnoticed.
                 // Letter spacing stays in the copied font and makes the same name wider.
                 font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
                 list->setFont(font);
             }
         },
         RunnerNames[3]},
    };
    for (const TStep& step : steps) {
        step.Change();
        // Proves that the step really calls for more room; without it the next expectation could
        // pass on a column that was wide enough all along.
        ASSERT_FALSE(fits(step.Name)) << step.What << ": the column fits the name before the lists refresh";
        Refresh();
        EXPECT_TRUE(fits(step.Name)) << step.What;
    }
}

TEST_F(MyBetsPageTest, PendingOrdersShowTheirKindsAndGoWhenTheMarketDropsThem)
{
    Bind();
    {
        auto pairs = Market->TradingPairs().WriteLocked();
        TTradingPair* pair = pairs->Add();
        // Both stop losses belong to one pair and differ in runner and trailing flag, so the list
        // has to show a pair's orders singly.
        TPendingStopLossBet* trailing = pair->PendingStopLossBets().Add();
        trailing->SetSelectionId(11);
        trailing->SetTrailing(true);
        TPendingStopLossBet* plain = pair->PendingStopLossBets().Add();
        plain->SetSelectionId(12);
    }
    {
        auto singles = Market->PendingSingleStopLosses().WriteLocked();
        singles->Add()->SetSelectionId(11);
    }
    Frame->UpdatePendingBetsViewNew(Market);
    QStringList kinds;
    for (int i = 0; i < Frame->lvPendingBets->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = Frame->lvPendingBets->topLevelItem(i);
        // Joins class and trailing flag into one text, so that a row with the right class but the
        // wrong flag fails.
        kinds.append(item->text(1 + bsClassName) + QLatin1Char('/') + item->text(1 + bsTrailing));
    }
    // The order of the rows is not tested here, so the texts are sorted as the expected list is.
    kinds.sort();
    EXPECT_EQ(kinds, Strings({"TPendingSingleStopLossBet/FALSE", "TPendingStopLossBet/FALSE",
                                   "TPendingStopLossBet/TRUE"}));
    EXPECT_EQ(Frame->lbPendingBets->text(), QStringLiteral("Pending Bets (3)"));
    {
        auto singles = Market->PendingSingleStopLosses().WriteLocked();
        singles->Delete(0);
        // A new order at the freed place is another order: its id differs.
        singles->Add()->SetSelectionId(12);
    }
    Frame->UpdatePendingBetsViewNew(Market);
    // One order went and one came, so the count alone cannot show that the row was replaced; the
    // loop below looks at its runner.
    EXPECT_EQ(Frame->lvPendingBets->topLevelItemCount(), 3);
    bool found = false;
    for (int i = 0; i < Frame->lvPendingBets->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = Frame->lvPendingBets->topLevelItem(i);
        // A row left over from the deleted order would still say 11.
        if (item->text(1 + bsClassName) == QLatin1String(PendingSingleStopLossClass))
            found = item->text(1 + bsSelectionId) == QLatin1String("12");
    }
    EXPECT_TRUE(found);
}

TEST_F(MyBetsPageTest, TheFillOrKillSecondsCountDownOnTheProgramsClock)
{
    TManualClock clock;
    clock.SetNow(EncodeDateTime(2026, 12, 15, 14, 0, 0, 0));
    // The clock is put in place before the bet is added, so that the start time and the time left
    // are read from the same clock.
    TScopedClock scoped(clock);
    Bind();
    const QString id = Resting(11, btBack, 3.0, 5);
    Market->AddFoKBet(id, 10, false, clock.Now());
    TDateTime left = 0;
    ASSERT_TRUE(Market->GetTimeToKill(id, left));
    // The time left is a fraction of a day; times 86400 it is seconds.
    EXPECT_NEAR(left * 86400, 10, 0.01);
    // Four seconds in milliseconds, so that 10 - 4 = 6 are left without any real waiting.
    clock.Advance(4000);
    ASSERT_TRUE(Market->GetTimeToKill(id, left));
    EXPECT_NEAR(left * 86400, 6, 0.01);
    EXPECT_TRUE(Frame->FillOrKillUpdateTimer.isActive());
    EXPECT_EQ(Frame->FillOrKillUpdateTimer.interval(), 250);
}

// ---- Cancel -----------------------------------------------------------------------------------

TEST_F(MyBetsPageTest, CancelSelectedSendsExchangeBetsOnlyAndNothingForStartingPriceAlone)
{
    Bind();
    // One bet with a price and a stake on a runner the market does not have, and one
    // starting-price bet with neither. Both still get a row.
    FUnmatched = {UnmatchedLine(QStringLiteral("123"), 47972, btBack, 2.5, 10.5),
                  UnmatchedLine(QStringLiteral("124"), 11, btLay, 0, 0, 0, bcMoC)};
    Refresh();
    ASSERT_EQ(Frame->lvUnmatchedBets->topLevelItemCount(), 2);
    // A trailing space and a currency sign are put into the cells, and the cancel text must come
    // out without them: 123 and 10.5.
    Frame->lvUnmatchedBets->topLevelItem(0)->setText(1 + bsBetRef, QStringLiteral("123 "));
    Frame->lvUnmatchedBets->topLevelItem(0)->setText(1 + bsStake, QStringLiteral("£10.5"));
    Frame->lvUnmatchedBets->selectAll();
    // Both rows are selected, but just the exchange bet is written out; 124 is absent.
    EXPECT_EQ(Frame->SelectedUnmatchedCancelText(), QStringLiteral("123;47972;0;B;2.5;10.5;0"));

    // The starting-price bet alone: no request, nothing at the exchange.
    ClickRow(Frame->lvUnmatchedBets, 1);
    ASSERT_TRUE(Frame->cmdCancelSelectedBets->isEnabled());
    Frame->cmdCancelSelectedBets->trigger();
    // Read straight after the trigger, with no waiting, so a request that was queued would still
    // be counted.
    EXPECT_EQ(Market->TransReqCount(), 0);
    EXPECT_EQ(Calls("cancelOrders"), 0u);
    // Nor does the market send a cancel without instructions.
    EXPECT_TRUE(Market->AsyncCancelSelectedBets(QString()).empty());
    EXPECT_EQ(Calls("cancelOrders"), 0u);
}

TEST_F(MyBetsPageTest, CancelSelectedTakesBackTheSelectedExchangeBet)
{
    Bind();
    const QString id = Resting(11, btBack, 3.0, 5);
    Resting(12, btLay, 2.5, 4);
    // Sorting decides which bet is on top, so the row is found by its bet reference.
    const int row = Frame->lvUnmatchedBets->topLevelItem(0)->text(1 + bsBetRef) == id ? 0 : 1;
    ClickRow(Frame->lvUnmatchedBets, row);
    Frame->cmdCancelSelectedBets->trigger();
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(Calls("cancelOrders"), 1u);
    // Asked of the exchange, which shows that the cancel named the right bet and not merely that
    // one was sent.
    EXPECT_FALSE(Betting->Order(id.toStdString()).Executable());
}

TEST_F(MyBetsPageTest, PendingOrdersSelectedAreRemovedAtOnceWithoutTheExchange)
{
    Bind();
    {
        // Both locks end with this block, before the list is updated from the same orders.
        auto pending = Market->PendingBets().WriteLocked();
        AddOffsetBet(*pending);
        auto singles = Market->PendingSingleStopLosses().WriteLocked();
        singles->Add()->SetSelectionId(12);
        singles->Add()->SetSelectionId(11);
    }
    Frame->UpdatePendingBetsViewNew(Market);
    ASSERT_EQ(Frame->lvPendingBets->topLevelItemCount(), 3);
    int offsetRow = -1;
    // Looks the offset bet up by its class, since its place among the three rows is not given.
    for (int i = 0; i < 3; ++i)
        if (Frame->lvPendingBets->topLevelItem(i)->text(1 + bsClassName) == QLatin1String(PendingBetClass))
            offsetRow = i;
    ClickRow(Frame->lvPendingBets, offsetRow);
    // Control adds a second row to the selection. Either of the others will do, as both are single
    // stop losses, so it takes row 0 unless the offset bet is there.
    ClickRow(Frame->lvPendingBets, offsetRow == 0 ? 1 : 0, Qt::ControlModifier);
    ASSERT_EQ(Frame->lvPendingBets->selectedItems().size(), 2);
    Frame->cmdCancelSelectedBets->trigger();
    // Checked without waiting: these orders live in the market alone, so they must be gone when
    // the command returns.
    EXPECT_EQ(Market->PendingBets().ReadLocked()->Count(), 0);
    EXPECT_EQ(Market->PendingSingleStopLosses().ReadLocked()->Count(), 1);
    EXPECT_EQ(Frame->lvPendingBets->topLevelItemCount(), 1);
    EXPECT_EQ(Market->TransReqCount(), 0);
    EXPECT_EQ(Double().CallCount(), Double().CallCount());
    EXPECT_EQ(Calls("cancelOrders"), 0u);
}

TEST_F(MyBetsPageTest, CancelAllAsksFirstWhenSetAndCancelKeepsEveryBet)
{
    Bind();
    const QString id = Resting(11, btBack, 3.0, 5);
    ClickCheckBox(Frame->chkConfirmCancelAll);
    EXPECT_TRUE(Settings->FConfirmCancelAll);
    TDialogDriver driver;
    QString question;
    // The answer is set up before the command is triggered, because the question holds up the
    // command until it is closed.
    driver.Then<QMessageBox>([&](QMessageBox* box) {
        question = box->text();
        QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    });
    Frame->cmdCancelAllBets->trigger();
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(question, QStringLiteral("Are you sure you want to cancel all unmatched and pending bets?"));
    EXPECT_EQ(Market->TransReqCount(), 0);
    // After Cancel the order must still rest at the exchange, not just keep its row.
    EXPECT_TRUE(Betting->Order(id.toStdString()).Executable());

    // Clears the box again, so the second trigger goes through without a question.
    ClickCheckBox(Frame->chkConfirmCancelAll);
    Frame->cmdCancelAllBets->trigger();
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(Calls("cancelOrders"), 1u);
    EXPECT_FALSE(Betting->Order(id.toStdString()).Executable());
}

TEST_F(MyBetsPageTest, PerRowCommandsNeedAPlainTwoRunnerGrid)
{
    Bind(3);
    // The first six actions are the per-row commands. Cancel All is not among them, and the end of
    // the test expects it to stay enabled.
    for (QAction* action : Frame->CancelActionList().mid(0, 6))
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    // Two runners again, so it is the handicap type alone that disables the commands here.
    Bind(2, mtAHDouble);
    for (QAction* action : Frame->CancelActionList().mid(0, 6))
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    EXPECT_TRUE(Frame->cmdCancelAllBets->isEnabled());
}

TEST_F(MyBetsPageTest, BackFirstLaySecondCancelsThoseSidesWithTheirPendingOrdersInOneCall)
{
    Bind();
    const QString backFirst = Resting(11, btBack, 3.0, 5);
    const QString layFirst = Resting(11, btLay, 1.5, 5);
    const QString laySecond = Resting(12, btLay, 2.5, 4);
    {
        auto singles = Market->PendingSingleStopLosses().WriteLocked();
        // Two stop losses on the second runner, one for each side: the command must take the lay
        // and leave the back, as it does with the bets.
        TPendingSingleStopLossBet* kept = singles->Add();
        kept->SetSelectionId(12);
        kept->SetBetType(btBack);
        TPendingSingleStopLossBet* gone = singles->Add();
        gone->SetSelectionId(12);
        gone->SetBetType(btLay);
    }
    ASSERT_TRUE(Frame->cmdCancelBackFirstLaySecond->isEnabled());
    Frame->cmdCancelBackFirstLaySecond->trigger();
    ASSERT_TRUE(WaitQuiet());
    // Two bets on different runners are withdrawn, yet a single request carries both.
    EXPECT_EQ(Calls("cancelOrders"), 1u);
    EXPECT_FALSE(Betting->Order(backFirst.toStdString()).Executable());
    EXPECT_FALSE(Betting->Order(laySecond.toStdString()).Executable());
    // The lay on the first runner belongs to the opposite pair of sides and must stay.
    EXPECT_TRUE(Betting->Order(layFirst.toStdString()).Executable());
    auto singles = Market->PendingSingleStopLosses().ReadLocked();
    ASSERT_EQ(singles->Count(), 1);
    EXPECT_EQ((*singles)[0].BetType(), btBack);
}

TEST_F(MyBetsPageTest, ShiftClickWithTheSwitchOffersBackOrLayAndCancelsTheOpposingBets)
{
    TPanelHost host;
    // The host is a local object, so the pointer to it must be cleared before the test returns.
    SetMarketViewHost(&host);
    // The switch belongs to the class, not to one frame, so it would carry over into later tests
    // if left on.
    TMarketViewFrame::SetTwoSelectionSwitch(true);
    Bind();
    const QString layFirst = Resting(11, btLay, 1.5, 5);
    const QString backSecond = Resting(12, btBack, 3.0, 4);
    const QString backFirst = Resting(11, btBack, 3.0, 5);
    TDialogDriver driver;
    driver.Then<TBackOrLayConfirmForm>([](TBackOrLayConfirmForm* form) {
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    // A back on the first row: the lays of the first and the backs of the
    // second runner go first.
    const TContender* runner = Frame->MarketView1->GetItem(0);
    // Shift held, as the keyboard reports it while the click is handled.
    QTest::keyPress(Frame.get(), Qt::Key_Shift, Qt::ShiftModifier);
    Frame->DoPlaceBet(runner, true, nullptr, 2.0);
    QTest::keyRelease(Frame.get(), Qt::Key_Shift);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(driver.Stray(), 0);
    // Kept in a variable instead of asserted at once: a failed assertion would return before the
    // switch and the host are put back.
    const bool quiet = WaitQuiet();
    TMarketViewFrame::SetTwoSelectionSwitch(false);
    SetMarketViewHost(nullptr);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(Calls("placeOrders"), 1u);
    EXPECT_EQ(Calls("cancelOrders"), 1u);
    EXPECT_FALSE(Betting->Order(layFirst.toStdString()).Executable());
    EXPECT_FALSE(Betting->Order(backSecond.toStdString()).Executable());
    // A back on the first runner lies on the same side as the new bet, so it is left alone.
    EXPECT_TRUE(Betting->Order(backFirst.toStdString()).Executable());
    EXPECT_NE(LastBody("placeOrders").find("\"BACK\""), std::string::npos) << LastBody("placeOrders");
    EXPECT_NE(LastBody("placeOrders").find("\"size\":5"), std::string::npos) << LastBody("placeOrders");
}

// A host whose trading panel asks for a confirmation of every click.
class TConfirmingHost : public TPanelHost {
public:
    bool GetClickTradingParams(TClickTradingParams& params) const override
    {
        // Keeps the stakes of 5 and adds the confirmation, so that a click in the grid opens the
        // bet dialog first.
        TPanelHost::GetClickTradingParams(params);
        params.Confirm = true;
        return true;
    }
};

// The text a label draws: its rich text's words when it takes the text as
// mark-up, else the text itself.
QString DrawnText(const QLabel* label)
{
    // Follows a QLabel's own rule: text set to detect its format is treated as rich when Qt takes
    // it for mark-up.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    // A tag read as mark-up does not come back from the document as its own characters, so the
    // comparison with the name would fail.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// The label of the tooltip on show, or null.
const QLabel* ShownToolTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<const QLabel*>(widget);
    return nullptr;
}

// A runner's name is outside text: a name that looks like a picture tag
// shows as its characters in the dialog a click opens, and in the name's
// tooltip, and makes Qt load nothing.
TEST_F(MyBetsPageTest, ARunnerNamedLikeMarkupShowsAsTextInTheBetDialogAndItsTooltip)
{
    TConfirmingHost host;
    SetMarketViewHost(&host);
    const QString name = QStringLiteral("<img src=\"file:picture.png\">");
    RunnerNames[0] = name;
    Bind();
    TMarketView* grid = Frame->MarketView1;
    // The first row's back price cell, at its middle.
    QPoint at(-1, -1);
    // Searches the grid pixel by pixel across and every second pixel down, and stops once a point
    // is found. This keeps the test independent of column order and widths.
    for (int y = 0; y < grid->viewport()->height() && at.x() < 0; y += 2) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < grid->viewport()->width(); ++x) {
            // Reset for each pixel, so that the cell of the pixel before cannot be taken for a
            // hit.
            int col = -1;
            int row = -1;
            grid->GetCellAt(QPoint(x, y), col, row);
            const auto* odds = dynamic_cast<const TOddsCol*>(grid->GetCol(col));
            // Odds above 1 mean that the cell holds a price; back cells without one are passed
            // over.
            if (row == 0 && odds && odds->FBidType == btBack && grid->GetCellOdds(col, row) > 1) {
                first = first < 0 ? x : first;
                last = x;
            } else if (first >= 0) {
                // The run of matching pixels has ended, so first and last now span the cell on
                // this line.
                break;
            }
        }
        if (first >= 0)
            at = QPoint((first + last) / 2, y + grid->RowHeight() / 3);
    }
    ASSERT_GE(at.x(), 0) << "no back price on the first row";

    QString shown;
    QString tip;
    bool tipShown = false;
    TDialogDriver driver;
    driver.Then<TSingleBetConfirmForm>([&](TSingleBetConfirmForm* form) {
        shown = DrawnText(form->lbContender);
        EXPECT_TRUE(MoveThroughWindow(form->lbContender));
        // Tooltips appear after a delay, so the event loop runs for up to ten seconds while the
        // dialog stays open.
        tipShown = QTest::qWaitFor([] { return ShownToolTip() != nullptr; }, 10000);
        if (tipShown)
            tip = DrawnText(ShownToolTip());
        // Taken down before the dialog closes, so that it cannot stay on the screen.
        QToolTip::hideText();
        KeyThroughWindow(form, Qt::Key_Escape);
    });
    EXPECT_TRUE(ClickThroughWindow(grid->viewport(), at));
    EXPECT_TRUE(driver.Finished());
    // Cleared before the assertion below, which could otherwise return with the pointer still
    // aimed at a local object.
    SetMarketViewHost(nullptr);
    EXPECT_EQ(shown, name);
    ASSERT_TRUE(tipShown);
    EXPECT_EQ(tip, name);
    EXPECT_EQ(Calls("placeOrders"), 0u) << "the dialog was cancelled";
}

// ---- Amend ------------------------------------------------------------------------------------

class MyBetsAmendTest : public MyBetsPageTest {
protected:
    // Amends the only unmatched row through the dialog, edited by `edit`.
    // By F2, or by a double click on the row.
    template <class TForm> void Amend(std::function<void(TForm*)> edit, bool submit = true, bool byKey = true)
    {
        // Selects the row first, because the amend command is enabled by the selection. The driver
        // is then prepared before the key or double click, since the dialog opens and closes
        // within that event.
        ClickRow(Frame->lvUnmatchedBets, 0);
        ASSERT_TRUE(Frame->cmdAmendBet->isEnabled());
        TDialogDriver driver;
        driver.Then<TForm>([edit, submit](TForm* form) {
            edit(form);
            // A disabled submit button falls back to Cancel: the dialog still closes and the test
            // fails on its expectations instead of hanging.
            QTest::mouseClick(submit && form->btnSubmit->isEnabled() ? form->btnSubmit : form->btnCancel,
                              Qt::LeftButton);
        });
        if (byKey) {
            // The short-cut reaches the frame through the focused list.
            Frame->activateWindow();
            Frame->lvUnmatchedBets->setFocus();
            QTest::keyClick(Frame->lvUnmatchedBets, Qt::Key_F2);
        } else {
            const QRect rect = Frame->lvUnmatchedBets->visualItemRect(Frame->lvUnmatchedBets->topLevelItem(0));
            QTest::mouseDClick(Frame->lvUnmatchedBets->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        }
        EXPECT_TRUE(driver.Finished());
        EXPECT_EQ(driver.Stray(), 0);
        // Covers the requests sent so far. A test that expects another one after the first reply
        // waits for it separately.
        ASSERT_TRUE(WaitQuiet());
    }
    static void Type(TBaseEdit* edit, const QString& text)
    {
        // Selects the old text so that the typed one replaces it. Real key strokes are used
        // because the dialog reacts to typing, for example by locking the stake.
        edit->Edit1()->setFocus(Qt::TabFocusReason);
        edit->Edit1()->selectAll();
        QTest::keyClicks(edit->Edit1(), text);
    }
};

TEST_F(MyBetsAmendTest, ANewPriceIsOneReplace)
{
    Bind();
    const QString id = Resting(11, btBack, 2.0, 10);
    Amend<TSingleBetConfirmForm>([](TSingleBetConfirmForm* form) { Type(form->edOdds, QStringLiteral("2.2")); });
    EXPECT_EQ(Calls("replaceOrders"), 1u);
    EXPECT_EQ(Calls("updateOrders"), 0u);
    // The replaced order is closed at the exchange; the new price lives on under a new bet id.
    EXPECT_FALSE(Betting->Order(id.toStdString()).Executable());
}

TEST_F(MyBetsAmendTest, ANewPriceAndPersistenceUpdatesTheReplacedBet)
{
    Bind();
    Resting(11, btBack, 2.0, 10);
    Amend<TSingleBetConfirmForm>([](TSingleBetConfirmForm* form) {
        Type(form->edOdds, QStringLiteral("2.2"));
        // Clicks near the left edge, on the button's mark, because the middle of a wide radio
        // button may lie beyond its text and not react.
        QTest::mouseClick(form->rbKeep, Qt::LeftButton, Qt::NoModifier, QPoint(6, form->rbKeep->height() / 2));
    });
    // The update needs the id that the replace returns, so it goes out after that reply; waiting
    // for quiet alone could end between the two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("updateOrders") == 1; }, WaitMs));
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(Calls("replaceOrders"), 1u);
    std::string newId;
    // The old order is no longer executable, so the one that is must be the replacement.
    for (const TDoubleOrder& order : Betting->Orders("1.101"))
        if (order.Executable())
            newId = order.BetId;
    ASSERT_FALSE(newId.empty());
    EXPECT_NE(LastBody("updateOrders").find(newId), std::string::npos);
    EXPECT_EQ(Betting->Order(newId).PersistenceType, "PERSIST");
}

TEST_F(MyBetsAmendTest, ALowerStakeCancelsTheDifference)
{
    Bind();
    const QString id = Resting(11, btBack, 2.0, 10);
    Amend<TSingleBetConfirmForm>([](TSingleBetConfirmForm* form) { Type(form->edStake, QStringLiteral("6")); });
    EXPECT_EQ(Calls("cancelOrders"), 1u);
    // From 10 down to 6 is a reduction of 4 on the same bet, which keeps its id and its place at
    // the exchange.
    EXPECT_NE(LastBody("cancelOrders").find("\"sizeReduction\":4"), std::string::npos) << LastBody("cancelOrders");
    EXPECT_NEAR(Betting->Order(id.toStdString()).SizeRemaining, 6, 0.001);
}

TEST_F(MyBetsAmendTest, AHigherStakePlacesTheExtraWhichJoinsThePair)
{
    Bind();
    const QString id = Resting(11, btBack, 2.0, 10);
    {
        auto pairs = Market->TradingPairs().WriteLocked();
        TTradingPair* pair = pairs->Add();
        // Enters the resting bet in the pair under its exchange id, the link by which the extra
        // bet can find the pair.
        AddSingleBet(*pair->BackBets().Add(), id, false, TwoRunnerMarketId, 11, 0, 2.0, 10, btBack);
    }
    Amend<TSingleBetConfirmForm>([](TSingleBetConfirmForm* form) { Type(form->edStake, QStringLiteral("15")); });
    EXPECT_EQ(Calls("placeOrders"), 1u);
    // The first 10 stay where they are, and just the missing 15 - 10 = 5 are placed as a second
    // bet.
    EXPECT_NE(LastBody("placeOrders").find("\"size\":5"), std::string::npos) << LastBody("placeOrders");
    // The extra bet joins the pair some time after its request is answered, so the count is waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Market->TradingPairs().ReadLocked()->Items(0)->BackBets().Count() == 2; },
                                WaitMs));
}

TEST_F(MyBetsAmendTest, PersistenceAloneIsOneUpdateAndNoChangeSendsNothing)
{
    Bind();
    Resting(11, btBack, 2.0, 10);
    // An empty edit closed with Cancel; the counts below must stay at zero, so that the single
    // update further down can come from the second dialog alone.
    Amend<TSingleBetConfirmForm>([](TSingleBetConfirmForm*) {}, false);
    EXPECT_EQ(Market->TransReqCount(), 0);
    EXPECT_EQ(Calls("updateOrders") + Calls("replaceOrders") + Calls("cancelOrders") + Calls("placeOrders"), 0u);
    // After a dialog the list has no keyboard focus: a double click amends too.
    Amend<TSingleBetConfirmForm>(
        [](TSingleBetConfirmForm* form) {
            QTest::mouseClick(form->rbKeep, Qt::LeftButton, Qt::NoModifier, QPoint(6, form->rbKeep->height() / 2));
        },
        true, false);
    EXPECT_EQ(Calls("updateOrders"), 1u);
    EXPECT_EQ(Calls("replaceOrders") + Calls("cancelOrders") + Calls("placeOrders"), 0u);
}

TEST_F(MyBetsAmendTest, MarketOnCloseCannotBeAmended)
{
    Bind();
    // A market-on-close bet has neither price nor stake in its line, so there is nothing the
    // dialog could change.
    FUnmatched = {UnmatchedLine(QStringLiteral("124"), 11, btLay, 0, 0, 0, bcMoC)};
    Refresh();
    ClickRow(Frame->lvUnmatchedBets, 0);
    EXPECT_FALSE(Frame->cmdAmendBet->isEnabled());
}

TEST_F(MyBetsAmendTest, APendingOrderRemovedWhileTheDialogIsOpenStaysUnchanged)
{
    Bind();
    {
        auto pending = Market->PendingBets().WriteLocked();
        AddOffsetBet(*pending);
    }
    Frame->UpdatePendingBetsViewNew(Market);
    ClickRow(Frame->lvPendingBets, 0);
    ASSERT_TRUE(Frame->cmdAmendBet->isEnabled());
    TDialogDriver driver;
    driver.Then<TSingleBetConfirmForm>([&](TSingleBetConfirmForm* form) {
        Type(form->edStake, QStringLiteral("7"));
        // Meanwhile the order goes and another takes its place.
        {
            auto pending = Market->PendingBets().WriteLocked();
            pending->Delete(0);
            // The newcomer has the same place, runner, odds and stake as the order that went. Just
            // its identity differs, so an amend that looked by place or by content would change
            // the wrong one.
            AddOffsetBet(*pending);
        }
        Frame->UpdatePendingBetsViewNew(Market);
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    Frame->cmdAmendBet->trigger();
    EXPECT_TRUE(driver.Finished());
    auto pending = Market->PendingBets().ReadLocked();
    ASSERT_EQ(pending->Count(), 1);
    // Still its own 5 and not the 7 typed for the order that is gone.
    EXPECT_DOUBLE_EQ((*pending)[0].Stake(), 5);
}

} // namespace

namespace {

TEST_F(MyBetsAmendTest, ALimitOnCloseBetOpensTheStartingPriceDialogAndChangesItsPriceOnly)
{
    Bind();
    TDoubleOrder order;
    order.MarketId = "1.101";
    order.SelectionId = 11;
    order.OrderType = "LIMIT_ON_CLOSE";
    order.Price = 3.0;
    // An on-close order is sized by its liability, so the 10 is given here and in BSPLiability
    // below, while the stake of the line stays 0.
    order.BspLiability = 10;
    const QString id = QString::fromStdString(Betting->AddOrder(order));
    TBetLine line;
    DecodeBetLine(UnmatchedLine(id, 11, btBack, 3.0, 0, 0, bcLoC), line);
    line.BSPLiability = 10;
    FUnmatched = {EncodeBetLine(line)};
    Refresh();
    // The amend is driven through another form than for ordinary bets; had the ordinary dialog
    // opened, the driver would not have finished.
    Amend<TBSPBetConfirmForm>([](TBSPBetConfirmForm* form) { Type(form->edOdds, QStringLiteral("2.5")); });
    EXPECT_EQ(Calls("replaceOrders"), 1u);
    EXPECT_NE(LastBody("replaceOrders").find("\"newPrice\":2.5"), std::string::npos) << LastBody("replaceOrders");
    EXPECT_EQ(Calls("cancelOrders") + Calls("placeOrders") + Calls("updateOrders"), 0u);
    // The exchange takes new prices for limit orders only; its refusal
    // reaches the user in the view's message strip.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->MsgNotifier1->MsgCount() == 1; }, WaitMs));
    EXPECT_EQ(Frame->MsgNotifier1->Msgs(0).Text, QStringLiteral("BET_ACTION_ERROR (INVALID_ORDER_TYPE)"));
}

TEST_F(MyBetsAmendTest, ANewPriceAndAHigherStakeKeepTheStakeChangeOnTheReplacedBet)
{
    Bind();
    Resting(11, btBack, 2.0, 10);
    // The dialog locks the stake once the odds are typed: both change here
    // as a dialog that offers both would leave them.
    Amend<TSingleBetConfirmForm>([](TSingleBetConfirmForm* form) {
        Type(form->edOdds, QStringLiteral("2.2"));
        // Set through the control, not typed, as the field takes no typing by then.
        form->edStake->SetValue(15);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("placeOrders") == 1; }, WaitMs));
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(Calls("replaceOrders"), 1u);
    const std::string body = LastBody("placeOrders");
    EXPECT_NE(body.find("\"size\":5"), std::string::npos) << body;
    // The extra 5 must ask for the new price: placed at 2.0, it would not match the replaced bet
    // it adds to.
    EXPECT_NE(body.find("\"price\":2.2"), std::string::npos) << body;
}

} // namespace

namespace {

TEST_F(MyBetsPageTest, DraggingASplitterSizesItsSectionAndStoresTheHeights)
{
    Bind();
    auto* splitter = Frame->findChild<QWidget*>(QStringLiteral("BetSplitter1"));
    ASSERT_TRUE(splitter);
    auto* section = Frame->findChild<QWidget*>(QStringLiteral("cpPendingBets"));
    const int before = section->height();
    QTest::mousePress(splitter, Qt::LeftButton, Qt::NoModifier, QPoint(10, 1));
    // From y = 1 to y = 31 is 30 pixels down, which the section above the splitter gains.
    QTest::mouseMove(splitter, QPoint(10, 31));
    QTest::mouseRelease(splitter, Qt::LeftButton, Qt::NoModifier, QPoint(10, 31));
    EXPECT_EQ(section->height(), before + 30);
    EXPECT_EQ(Settings->FBetSplitterPos1, before + 30);
    // The next section starts below it and its splitter.
    EXPECT_EQ(Frame->findChild<QWidget*>(QStringLiteral("cpUnmatchedBets"))->y(), before + 30 + 3);
    // Never below 48.
    QTest::mousePress(splitter, Qt::LeftButton, Qt::NoModifier, QPoint(10, 1));
    // Far more upwards than the section is high, so the height would turn negative without the
    // lower limit.
    QTest::mouseMove(splitter, QPoint(10, -500));
    QTest::mouseRelease(splitter, Qt::LeftButton, Qt::NoModifier, QPoint(10, -500));
    EXPECT_EQ(section->height(), 48);
}

} // namespace
