// The ladder page driven as a user drives it: columns follow the market,
// clicks on bets cancel or delete them, bets are dragged to new prices. The
// market's requests are caught by a queue that holds them, so what a click
// sends is read without any exchange.

#include <automation/auto_market.h>
#include <market/bet_requests.h>
#include <market/trans_queue.h>
#include <market/trans_queue_holder.h>
#include <model/betting_math.h>
#include <model/app_options.h>
#include <model/bets.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/exception.h>
#include <model/market_info.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>
#include <model/view_settings.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/bf_arrow.h>
#include <ui/controls/collapse_panel.h>
#include <ui/controls/info_panel.h>
#include <ui/controls/new_pic_button.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/stake_buttons.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace {


// Holds every request it is given; the test's end completes them as
// terminated.
class THoldingQueue : public ITransQueue {
public:
    // Nothing is sent or completed here. The request is only appended, so Requests keeps the order
    // of arrival and a test may index it. The lock keeps simultaneous pushes apart.
    void AddReqToQueue(const IRequestPtr& request) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        Requests.push_back(request);
    }
    // Completes each held request with the same error and then empties the list, so a second call
    // has nothing left to complete. The error is a local whose address is passed on, so it is
    // valid only during the loop.
    void Finish()
    {
        const Exception error(QStringLiteral("Queue has been terminated."));
        for (const IRequestPtr& request : Requests)
            CompleteTransReq(request, &error);
        Requests.clear();
    }
    std::vector<IRequestPtr> Requests;

private:
    std::mutex FLock;
};

// Builds an open market on exchange 1 without runners and not yet initialised. Callers add the
// runners, call Ready and only then bind it. The exchange and market ids matter to the chart test,
// which addresses a column's market by 1 and 40.
std::shared_ptr<TAutoMarket> MakeMarket(qint32 marketId)
{
    auto market = std::make_shared<TAutoMarket>(1, marketId);
    auto info = market->MarketInfo().WriteLocked();
    info->SetMenuItemName(QStringLiteral("2m Hcap"));
    info->SetMarketName(QStringLiteral("2m Hcap"));
    info->SetEventName(QStringLiteral("Ascot"));
    info->SetMarketStartTime(EncodeDate(2026, 12, 15));
    info->SetMarketStatus(QStringLiteral("OPEN"));
    return market;
}

// A runner with five levels a side around its last traded price.
void AddRunner(TAutoMarket& market, qint32 id, double ltp, double matched, double handicap = 0)
{
    auto selections = market.Selections().WriteLocked();
    auto runner = std::make_unique<TContender>();
    runner->SetContenderId(id);
    runner->SetContenderName(QStringLiteral("Runner %1").arg(id));
    runner->SetHandicap(handicap);
    runner->SetLastPriceMatched(ltp);
    runner->SetTotalAmountMatched(matched);
    // Backs start at the last traded price and step down, lays start one price above it and step
    // up, so no price carries both. The amounts run from 10 to 14 and from 20 to 24; being above
    // zero, they let a test count the levels shown.
    double back = ltp;
    double lay = GetNextOdds(false, ltp);
    for (int level = 0; level < 5; ++level) {
        runner->SetBackAmount(back, 10 + level);
        runner->SetLayAmount(lay, 20 + level);
        back = GetPrevOdds(false, back);
        lay = GetNextOdds(false, lay);
    }
    selections->push_back(std::move(runner));
}

// Searches with handicap 0, so it suits runners added with the default handicap. Changing the
// runner does not touch the columns; a Refresh has to follow.
TContender* MarketRunner(TAutoMarket& market, qint32 id)
{
    auto selections = market.Selections().WriteLocked();
    return FindContender(*selections, id, 0);
}

// Puts a bet straight into the market's list, as if the exchange had reported it. No request is
// queued, so anything found in the queue later comes from the click or drag under test. The ladder
// shows the bet after the next Refresh.
void AddUnmatched(TAutoMarket& market, const QString& betId, qint32 id, double odds, double stake, TBidType side,
                  double handicap = 0)
{
    auto bets = market.UnmatchedBets().WriteLocked();
    TSingleBet* bet = bets->Add();
    bet->SetBetRefId(betId);
    bet->SetMarketId(market.MarketId());
    bet->SetContenderId(id);
    bet->SetHandicap(handicap);
    bet->SetOdds(odds);
    bet->SetStake(stake);
    bet->SetBidType(side);
}

// Trigger and odds get the same price here, so it makes no difference which of them places the
// order on a row. Tests that need the two apart build a pair's stop loss by hand.
void AddSingleStopLoss(TAutoMarket& market, qint32 id, double trigger, double stake, TBidType side,
                       double handicap = 0)
{
    auto orders = market.PendingSingleStopLosses().WriteLocked();
    TPendingSingleStopLossBet* order = orders->Add();
    order->SetSelectionId(id);
    order->SetHandicap(handicap);
    order->SetTriggerAt(trigger);
    order->SetOdds(trigger);
    order->SetStake(stake);
    order->SetBetType(side);
}

// Takes no handicap and leaves the bet's own at its default, so use it for runners without one.
void AddPending(TAutoMarket& market, qint32 id, double odds, double stake, TBidType side)
{
    auto pending = market.PendingBets().WriteLocked();
    TPendingBet* bet = pending->Add();
    bet->SetContenderId(id);
    bet->SetOdds(odds);
    bet->SetStake(stake);
    bet->SetBidType(side);
}

// Marks a market initialised as its manager does after the first refresh.
void Ready(TReadOnlyMarket& market) { market.SetInitialized(true); }

// The viewport point in the middle of a sub-row of a price row.
QPoint SubRowPoint(TLadderView* view, int col, double odds, int localSubRow = 0)
{
    // A cell covers all sub-rows of its price, so the point is moved down by whole row heights and
    // then by half of one. With a cell top of 100 and a row height of 16, sub-row 1 gives 100 + 16
    // + 8 = 124. The point depends on the scroll position: centre the ladder first and take the
    // point afterwards.
    const int row = view->GetRowByOdds(odds);
    const QRect cell = view->GetCellRect(col, row);
    return {cell.left() + cell.width() / 2, cell.top() + localSubRow * view->RowHeight() + view->RowHeight() / 2};
}

// Delivers the event to the widget at once, before returning. The button argument is the one that
// changed and buttons are those held afterwards: a move during a drag passes NoButton and
// LeftButton, the release passes LeftButton and NoButton.
void SendMouse(QWidget* target, QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(point), QPointF(target->mapToGlobal(point)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Gives each test a shown frame on its ladder page, a host and a queue that catches requests. The
// usual course is Bind, a change to the market, Refresh, an action on a column, and then a look at
// RequestsOf or at the market's lists.
class LadderPageTest : public ::testing::Test {
protected:
    // The host and the queue are registered before the frame is built, so the frame finds them
    // from its first moment.
    void SetUp() override
    {
        SetMarketViewHost(&Host);
        SetTransQueueOverride(std::static_pointer_cast<ITransQueue>(Queue));
        AppOptions().SetConfirmGreeningUp(false);
        ParentSettings = std::make_unique<TSettings>(QString(), QString());
        // Five is the upper limit of columns; tests with fewer runners get fewer columns, and the
        // race card test relies on reaching exactly five.
        ParentSettings->FMaxLadderCount = 5;
        ParentSettings->FLadderShowPendingBets = true;
        ParentSettings->FLadderShowStopLosses = true;
        // The columns these tests click: plain order, no left chart, no
        // traded volumes until asked for.
        ParentSettings->FReverseLadder = false;
        // The click tests address columns by number, with own back bets in 0 and own lay bets in
        // 4. These settings keep that numbering.
        ParentSettings->FLadderShowLeftChart = false;
        ParentSettings->FTradedVolumeLadder1 = false;
        Frame = std::make_unique<TMarketViewFrame>(nullptr, ParentSettings.get());
        Frame->resize(1400, 900);
        Frame->show();
        Frame->PageControl1->setCurrentWidget(Frame->tsLadder);
    }
    void TearDown() override
    {
        // The frame goes first, so requests completed afterwards find no window to update. Finish
        // and Deliver run while the host and the queue are still registered; only then are both
        // taken away.
        Frame.reset();
        Queue->Finish();
        Deliver();
        SetTransQueueOverride(nullptr);
        SetMarketViewHost(nullptr);
    }

    // Runners are numbered from 100, with last prices 2.5, 3.5, 4.5 and so on and matched amounts
    // of 1000, 2000, 3000. Bind(4) therefore ends with runner 103 at 5.5 and 4000 matched. The
    // market must be ready before SetMarket, and Deliver lets the binding finish before a test
    // looks at the columns.
    std::shared_ptr<TAutoMarket> Bind(int runners, qint32 marketId = 40)
    {
        auto market = MakeMarket(marketId);
        for (int i = 0; i < runners; ++i)
            AddRunner(*market, 100 + i, 2.5 + i, 1000.0 * (i + 1));
        Ready(*market);
        Frame->SetMarket(market);
        Deliver();
        return market;
    }
    // Brings the frame up to date with the market: the grid first, the ladder columns second.
    // After a mere change of settings the second step alone can be enough, as in the closed market
    // test.
    void Refresh(const std::shared_ptr<TAutoMarket>& market)
    {
        Frame->UpdateGridView(market);
        Frame->DoUpdateLadder();
    }
    TLadderFrame* Ladder(int index) const { return Frame->LadderViewFrame1->GetLadder(index); }
    // The id starts at 0, which no test runner uses, so a column without a selection cannot pass
    // for a bound one.
    qint32 ShownRunner(int index) const
    {
        qint32 id = 0;
        double handicap = 0;
        Ladder(index)->GetCurrentSelection(id, handicap);
        return id;
    }
    // Picks the requests of one kind by a dynamic cast and keeps their order. The result is a copy
    // taken now; to see what a later click sent, call it again.
    template <class T> std::vector<std::shared_ptr<T>> RequestsOf() const
    {
        std::vector<std::shared_ptr<T>> result;
        for (const IRequestPtr& request : Queue->Requests)
            if (auto typed = std::dynamic_pointer_cast<T>(request))
                result.push_back(typed);
        return result;
    }

    // Tests fill Host.Memory before Bind and read Host.Stakes after a click.
    TLadderHost Host;
    std::shared_ptr<THoldingQueue> Queue = std::make_shared<THoldingQueue>();
    // The frame gets a plain pointer to these settings, so they are declared before it and outlive
    // it.
    std::unique_ptr<TSettings> ParentSettings;
    std::unique_ptr<TMarketViewFrame> Frame;
};

} // namespace

// Uses the page alone, without frame or market. Indexes count from 0 but object names from 1, so
// column 1 is LadderFrame2.
TEST(LadderViewFrame, ColumnsAreNumberedLeftToRight)
{
    TLadderViewFrame page;
    page.resize(1200, 700);
    page.show();
    page.SetLadderCount(3);
    Deliver();
    ASSERT_EQ(page.LadderCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page.GetLadder(i)->objectName(), QStringLiteral("LadderFrame%1").arg(i + 1));
    EXPECT_LT(page.GetLadder(0)->x(), page.GetLadder(1)->x());
    EXPECT_LT(page.GetLadder(1)->x(), page.GetLadder(2)->x());
    // The pointer is kept to show that shrinking drops columns from the right and leaves the first
    // one in place, and does not build a new one.
    TLadderFrame* first = page.GetLadder(0);
    page.SetLadderCount(1);
    ASSERT_EQ(page.LadderCount(), 1);
    EXPECT_EQ(page.GetLadder(0), first);
    EXPECT_EQ(page.LastLadder(), first);
    // The freed numbers are used again.
    page.SetLadderCount(2);
    EXPECT_EQ(page.GetLadder(1)->objectName(), QStringLiteral("LadderFrame2"));
    EXPECT_EQ(page.IndexOf(page.GetLadder(1)), 1);
}

TEST_F(LadderPageTest, ColumnsFollowTheRunnersUpToTheMaximum)
{
    auto market = Bind(3);
    ASSERT_EQ(Frame->LadderViewFrame1->LadderCount(), 3);
    EXPECT_FALSE(Frame->LadderViewFrame1->lbLadderUnavailable->isVisibleTo(Frame.get()));
    AddRunner(*market, 200, 9.0, 10);
    Refresh(market);
    ASSERT_EQ(Frame->LadderViewFrame1->LadderCount(), 4);
    EXPECT_EQ(ShownRunner(3), 200);
    // A runner that leaves takes its column; the others move up.
    {
        // The block gives the write lock back before Refresh, which has to read the same list.
        auto selections = market->Selections().WriteLocked();
        selections->erase(selections->begin());
    }
    Refresh(market);
    ASSERT_EQ(Frame->LadderViewFrame1->LadderCount(), 3);
    EXPECT_NE(ShownRunner(0), 100);
}

// The choice is made by keyboard in the second column's combo box, then another market is bound
// and the first one again. The choice has to come back from what was remembered for the first
// market.
TEST_F(LadderPageTest, AChosenRunnerStaysAcrossAMarketSwitch)
{
    auto first = Bind(3, 41);
    TLadderFrame* second = Ladder(1);
    const qint32 before = ShownRunner(1);
    second->cbSelection->setFocus();
    QTest::keyClick(second->cbSelection, Qt::Key_Down);
    Deliver();
    const qint32 chosen = ShownRunner(1);
    ASSERT_NE(chosen, before);
    auto other = MakeMarket(42);
    // The other market has a single runner, so the second column cannot simply keep its state
    // through the switch. Column 1 is looked up afresh at the end for the same reason.
    AddRunner(*other, 900, 3.0, 50);
    Ready(*other);
    Frame->SetMarket(other);
    Deliver();
    EXPECT_EQ(ShownRunner(0), 900);
    Frame->SetMarket(first);
    Deliver();
    EXPECT_EQ(ShownRunner(1), chosen);
}

TEST_F(LadderPageTest, StandardShowsThreeLevelsASideAndCompleteShowsAll)
{
    Frame->Settings()->FPriceDisplay = pdStandard;
    auto market = Bind(1);
    TLadderView* view = Ladder(0)->LadderView1;
    // Walks through all rows and counts the prices with an amount above zero on each side; a
    // comparison adds 1 when true. AddRunner supplies five a side, so 3 shows a limit at work and
    // 5 shows none.
    const auto levels = [view] {
        int back = 0, lay = 0;
        for (int row = 0; row < view->RowCount(); ++row) {
            back += view->GetBackAmount(view->GetOddsByRow(row)) > 0;
            lay += view->GetLayAmount(view->GetOddsByRow(row)) > 0;
        }
        return std::make_pair(back, lay);
    };
    EXPECT_EQ(levels(), std::make_pair(3, 3));
    // The enumerator doubles as the index in the combo box, so the order of the box's items has to
    // match the enumeration.
    Frame->cbPriceDisplay->setCurrentIndex(pdComplete);
    Refresh(market);
    EXPECT_EQ(levels(), std::make_pair(5, 5));
    EXPECT_EQ(Frame->Settings()->FPriceDisplay, pdComplete);
}

TEST_F(LadderPageTest, AClosedMarketWithoutColumnsShowsTheLabel)
{
    // A maximum of 0 leaves no column although the market has two runners, which is the state the
    // label is for.
    Frame->Settings()->FMaxLadderCount = 0;
    auto market = Bind(2);
    Frame->MarketView1->SetUnAvailable(true);
    Frame->DoUpdateLadder();
    EXPECT_TRUE(Frame->LadderViewFrame1->lbLadderUnavailable->isVisibleTo(Frame.get()));
    EXPECT_EQ(Frame->LadderViewFrame1->lbLadderUnavailable->text(), QLatin1String(LadderUnavailableText));
    // The market stays unavailable here. The label goes because there are columns again, not
    // because the market came back.
    Frame->Settings()->FMaxLadderCount = 2;
    Frame->DoUpdateLadder();
    EXPECT_FALSE(Frame->LadderViewFrame1->lbLadderUnavailable->isVisibleTo(Frame.get()));
}

TEST_F(LadderPageTest, VolumeDescendingPutsTheBusiestRunnerFirst)
{
    // Three columns for four runners: the order then also decides who is left out, here runner 100
    // with the smallest amount, 1000.
    Frame->Settings()->FMaxLadderCount = 3;
    Bind(4);
    // The sort order serves as the index into the menu. The caption check catches a menu whose
    // items were rearranged.
    QAction* volume = Frame->pmLadderSortBy->actions().at(loVolume);
    EXPECT_EQ(volume->text(), QStringLiteral("Volume Desc"));
    volume->trigger();
    EXPECT_EQ(Frame->btnLadderSortBy->text(), QStringLiteral("Sort By: Volume Desc"));
    EXPECT_EQ(Frame->Settings()->FLadderOrderNew, loVolume);
    ASSERT_EQ(Frame->LadderViewFrame1->LadderCount(), 3);
    // Runner 103 matched the most, then 102 and 101.
    EXPECT_EQ(ShownRunner(0), 103);
    EXPECT_EQ(ShownRunner(1), 102);
    EXPECT_EQ(ShownRunner(2), 101);
}

TEST_F(LadderPageTest, AutoCentreMovesOnlyALadderWhosePriceLeftTheMiddle)
{
    Frame->Settings()->FLadderAutoCenter = true;
    auto market = Bind(1);
    TLadderView* view = Ladder(0)->LadderView1;
    view->CenterToOdds(2.5);
    // The top row is the measure of movement: it stays equal while the ladder is left alone and
    // changes with any scrolling by a row.
    const int top = view->TopVisibleRow();
    MarketRunner(*market, 100)->SetLastPriceMatched(2.52);
    Refresh(market);
    EXPECT_EQ(view->TopVisibleRow(), top);
    // Far outside: while the mouse holds the ladder it stays.
    MarketRunner(*market, 100)->SetLastPriceMatched(5.0);
    // Grabbing the mouse stands in for a user holding the ladder. The price has already moved to
    // 5.0, so the grab alone keeps the ladder from centring, and the next Refresh after the
    // release makes up for it.
    view->viewport()->grabMouse();
    Refresh(market);
    view->viewport()->releaseMouse();
    EXPECT_EQ(view->TopVisibleRow(), top);
    Refresh(market);
    EXPECT_NE(view->TopVisibleRow(), top);
    const int row = view->GetRowByOdds(5.0);
    // Both bounds are strict: the new price has to lie inside the visible rows, not on the first
    // or last of them.
    EXPECT_GT(row, view->TopVisibleRow());
    EXPECT_LT(row, view->BottomVisibleRow());
}

// Bets 11 and 12 share the price 2.5 and add up to a stake of 10. Bet 13 sits at 2.52, the
// neighbouring price, and must not be touched by the click.
TEST_F(LadderPageTest, AClickOnOwnStakesCancelsExactlyThoseAtThePrice)
{
    auto market = Bind(1);
    AddUnmatched(*market, QStringLiteral("11"), 100, 2.5, 4, btBack);
    AddUnmatched(*market, QStringLiteral("12"), 100, 2.5, 6, btBack);
    AddUnmatched(*market, QStringLiteral("13"), 100, 2.52, 5, btBack);
    Refresh(market);
    TLadderView* view = Ladder(0)->LadderView1;
    EXPECT_DOUBLE_EQ(view->GetBackStake(2.5), 10);
    view->CenterToOdds(2.5);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, SubRowPoint(view, 0, 2.5));
    const auto cancels = RequestsOf<ICancelReq>();
    ASSERT_EQ(cancels.size(), 1u);
    // One request carries all bets, one line for each, separated by CR LF and starting with the
    // bet's id and a semicolon.
    const QStringList lines = cancels[0]->BetsToCancel().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("11;")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("12;")));
}

// Within a cell the entries stand as stake, pending bet, stop loss, and a missing kind leaves no
// gap. So sub-row 1 is the stop loss in column 0, which has no pending bet, but the pending bet in
// column 4.
TEST_F(LadderPageTest, SubRowsPickTheEntryAtThatPrice)
{
    auto market = Bind(3);
    // Back: a stake and a stop loss at 3.0; lay: all three kinds, so the row
    // has three sub-rows.
    AddUnmatched(*market, QStringLiteral("21"), 100, 3.0, 4, btBack);
    AddSingleStopLoss(*market, 100, 3.0, 5, btBack);
    AddUnmatched(*market, QStringLiteral("22"), 100, 3.0, 4, btLay);
    AddPending(*market, 100, 3.0, 6, btLay);
    AddSingleStopLoss(*market, 100, 3.0, 7, btLay);
    Refresh(market);
    TLadderView* view = Ladder(0)->LadderView1;
    // The click handler counts sub-rows over the whole ladder, not within a row, so each click
    // below is given as an offset from the first sub-row of 3.0.
    const int first = view->RowToGlobalSubRow(view->GetRowByOdds(3.0));
    ASSERT_EQ(view->GetRowSubRowCount(view->GetRowByOdds(3.0)), 3);

    // Column 0, past its two entries, and any column's sub-row 5: nothing.
    Frame->LadderFrame1LadderView1CellClick(view, 0, first + 2, true);
    Frame->LadderFrame1LadderView1CellClick(view, 4, first + 5, true);
    EXPECT_TRUE(Queue->Requests.empty());
    EXPECT_EQ(market->PendingSingleStopLosses().Count(), 2);
    // Sub-row 1 of column 0 deletes the back stop loss.
    Frame->LadderFrame1LadderView1CellClick(view, 0, first + 1, true);
    EXPECT_EQ(market->PendingSingleStopLosses().Count(), 1);
    // Stop losses and pending bets live in the market object itself, so removing one sends
    // nothing. Only an unmatched stake needs a cancel request.
    EXPECT_TRUE(Queue->Requests.empty());
    // Sub-row 1 of column 4 deletes the lay pending bet.
    Frame->LadderFrame1LadderView1CellClick(view, 4, first + 1, true);
    EXPECT_EQ(market->PendingBets().Count(), 0);
    // Sub-row 0 cancels the stake.
    Frame->LadderFrame1LadderView1CellClick(view, 0, first, true);
    ASSERT_EQ(RequestsOf<ICancelReq>().size(), 1u);
    EXPECT_TRUE(RequestsOf<ICancelReq>()[0]->BetsToCancel().startsWith(QStringLiteral("21;")));
}

// The back side has three entries and the lay side two, so the row is three sub-rows high and
// sub-row 2 of column 4 is free. A click there places the bet that levels the runner's result.
TEST_F(LadderPageTest, PastTheLayEntriesTheRightColumnPlacesTheProfitAndLossBet)
{
    auto market = Bind(3);
    // A lay of 5 at 3.0 costs 5 * (3 - 1) = 10 if the runner wins and brings 5 if it loses, so 10
    // and -5 both become 0.
    MarketRunner(*market, 100)->SetPLIfWin(10);
    MarketRunner(*market, 100)->SetPLIfLose(-5);
    AddUnmatched(*market, QStringLiteral("31"), 100, 3.0, 4, btLay);
    AddSingleStopLoss(*market, 100, 3.0, 5, btLay);
    AddUnmatched(*market, QStringLiteral("32"), 100, 3.0, 4, btBack);
    AddPending(*market, 100, 3.0, 6, btBack);
    AddSingleStopLoss(*market, 100, 3.0, 7, btBack);
    // The type is chosen in the frame's box and must reach the view, which the check after Refresh
    // makes sure of before any click.
    Frame->cbLadderPLType->setCurrentIndex(plHedgedPL);
    Refresh(market);
    TLadderView* view = Ladder(0)->LadderView1;
    ASSERT_EQ(view->ProfitLossType(), plHedgedPL);
    const int first = view->RowToGlobalSubRow(view->GetRowByOdds(3.0));
    Frame->LadderFrame1LadderView1CellClick(view, 4, first + 2, true);
    const auto places = RequestsOf<IPlaceReq>();
    ASSERT_EQ(places.size(), 1u);
    // The lay that levels win 10 / lose -5 at 3.0: 15 / 3 = 5.
    EXPECT_TRUE(places[0]->BetsToPlace().startsWith(QStringLiteral("100;3;5;L;"))) << places[0]->BetsToPlace().toStdString();
    // With a separate column the bet column's gap does nothing.
    view->SetSeparatePLColumn(true);
    Frame->LadderFrame1LadderView1CellClick(view, 4, first + 2, true);
    EXPECT_EQ(RequestsOf<IPlaceReq>().size(), 1u);
}

// The order belongs to the runner with handicap -1.25, and a second runner carries the opposite
// sign. Id and handicap together have to lead to the right order.
TEST_F(LadderPageTest, AStopLossAtAQuarterHandicapIsFoundAndRemoved)
{
    auto market = MakeMarket(43);
    AddRunner(*market, 100, 1.9, 100, -1.25);
    AddRunner(*market, 101, 2.0, 100, 1.25);
    Ready(*market);
    Frame->SetMarket(market);
    Deliver();
    {
        auto pairs = market->TradingPairs().WriteLocked();
        TPendingStopLossBet* order = pairs->Add()->PendingStopLossBets().Add();
        order->SetSelectionId(100);
        order->SetHandicap(-1.25);
        // Only the trigger is set, not the odds, so the removal at 2.2 has to go by the trigger
        // price.
        order->SetTriggerAt(2.2);
        order->SetBetType(btLay);
    }
    const TContender* runner = Frame->MarketView1->FindContender(100, -1.25);
    ASSERT_NE(runner, nullptr);
    Frame->DeleteStopLossesAtPrice(runner, btLay, 2.2);
    // Only the order is gone. The pair that held it stays in the list, which is why its first item
    // can still be read.
    auto pairs = market->TradingPairs().ReadLocked();
    EXPECT_EQ(pairs->Items(0)->PendingStopLossBets().Count(), 0);
}

// Sends the press, the moves and the release one by one, so that the state between them can be
// checked.
TEST_F(LadderPageTest, DraggingUnmatchedBetsSendsOneReplace)
{
    auto market = Bind(1);
    AddUnmatched(*market, QStringLiteral("41"), 100, 2.5, 4, btBack);
    AddUnmatched(*market, QStringLiteral("42"), 100, 2.5, 6, btBack);
    Refresh(market);
    TLadderView* view = Ladder(0)->LadderView1;
    view->CenterToOdds(2.5);
    QWidget* port = view->viewport();
    const QPoint from = SubRowPoint(view, 0, 2.5);
    SendMouse(port, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Moving 4 pixels down is still a click in the making. The next move, 3 across and 4 down from
    // the press, is a distance of 5 and starts the drag.
    SendMouse(port, QEvent::MouseMove, from + QPoint(0, 4), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(Ladder(0)->Dragging());
    SendMouse(port, QEvent::MouseMove, from + QPoint(3, 4), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(Ladder(0)->Dragging());
    const QPoint to = SubRowPoint(view, 0, 2.6);
    SendMouse(port, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(port, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    const auto replaces = RequestsOf<IReplaceBetsReq>();
    // Both bets at the old price travel in one request, one line each, with the new price in it.
    ASSERT_EQ(replaces.size(), 1u);
    EXPECT_EQ(replaces[0]->BetsToReplace().split(QStringLiteral("\r\n")).size(), 2);
    EXPECT_TRUE(replaces[0]->BetsToReplace().contains(QStringLiteral("2.6")));
    // The drop was no click: nothing was cancelled.
    EXPECT_TRUE(RequestsOf<ICancelReq>().empty());
}

// Calls the handler of a finished drag directly, for a stop loss that belongs to a trading pair
// and whose odds differ from its trigger.
TEST_F(LadderPageTest, AMovedPairStopLossTakesItsStopPriceAlong)
{
    auto market = Bind(1);
    {
        auto pairs = market->TradingPairs().WriteLocked();
        TPendingStopLossBet* order = pairs->Add()->PendingStopLossBets().Add();
        order->SetSelectionId(100);
        order->SetTriggerAt(3.0);
        order->SetOdds(2.9);
        order->SetBetType(btBack);
    }
    Frame->DoChangeOdds(Ladder(0), 100, 0, 3.0, 3.1, btBack, bkStopLoss);
    auto pairs = market->TradingPairs().ReadLocked();
    const TPendingStopLossBet* order = pairs->Items(0)->PendingStopLossBets().Items(0);
    EXPECT_DOUBLE_EQ(order->TriggerAt(), 3.1);
    // The odds move by as many price steps as the trigger, not by the same amount. From 3.0 to 3.1
    // is two steps of 0.05, and two steps of 0.02 take 2.9 to 2.94; adding 0.1 would give 3.0.
    EXPECT_DOUBLE_EQ(order->Odds(), 2.94);
}

// The click is made in the middle column, so the choice has to spread both to the left and to the
// right.
TEST_F(LadderPageTest, ARightClickedStakeButtonGoesToEveryColumn)
{
    Bind(3);
    ASSERT_EQ(Frame->LadderViewFrame1->LadderCount(), 3);
    TNewPicButton* button = Ladder(1)->StakeButtonsFrame1->GetStakeButton(sb3);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::RightButton);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Ladder(i)->StakeButtonsFrame1->ActiveButton(), sb3) << i;
    // The host is told once for each of the three columns, not just for the one that was clicked.
    EXPECT_EQ(Host.Stakes.size(), 3u);
}

TEST_F(LadderPageTest, CollapsingAColumnsStakeButtonsIsStoredForItsPosition)
{
    Bind(3);
    TLadderFrame* second = Ladder(1);
    ASSERT_TRUE(Frame->Settings()->FStakeButtons2Visible);
    QTest::mouseClick(second->BFArrow1, Qt::LeftButton);
    // The collapsed state is waited for, since it need not be reached by the time the click
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->CollapsePanel1->Collapsed(); }, WaitMs));
    // Each position has a flag of its own: the second column's changes while the first column's
    // keeps its value.
    EXPECT_FALSE(Frame->Settings()->FStakeButtons2Visible);
    EXPECT_TRUE(Frame->Settings()->FStakeButtons1Visible);
    EXPECT_TRUE(second->lbInfo->isVisibleTo(second));
}

// SetUp starts with the first column's volumes off, so a single click on the box turns them on.
TEST_F(LadderPageTest, TheTradedVolumeBoxIsStoredAndItsColumnShown)
{
    Bind(2);
    TLadderFrame* first = Ladder(0);
    const int width = first->width();
    // On the box itself: the check box spans the column.
    QTest::mouseClick(first->chkTradedVolume, Qt::LeftButton, {}, QPoint(8, first->chkTradedVolume->height() / 2));
    EXPECT_TRUE(first->LadderView1->ShowTradedColumn());
    EXPECT_TRUE(Frame->Settings()->FTradedVolumeLadder1);
    // The new width is only read after Deliver, which gives the layout the chance to apply it.
    Deliver();
    EXPECT_GT(first->width(), width);
}

TEST_F(LadderPageTest, ChartsReachTheColumnsOfTheirRunner)
{
    // The test sets the time itself, so the recorded time of an attempt can be compared exactly.
    // The clock is in place before the market is bound.
    TManualClock clock;
    TScopedClock scoped(clock);
    auto market = Bind(2);
    QImage chart(200, 100, QImage::Format_RGB32);
    chart.fill(Qt::green);
    // The chart is addressed by exchange, market, runner and handicap, and not by column. Runner
    // 101 is in the second column, so the first must stay without a picture.
    Frame->UpdateLadderChart(1, 40, 101, 0, chart, clock.Now());
    EXPECT_TRUE(Ladder(0)->BFChart().isNull());
    EXPECT_FALSE(Ladder(1)->BFChart().isNull());
    EXPECT_DOUBLE_EQ(Ladder(1)->GetBFChartLastAttempt(), clock.Now());
    // A later attempt without a picture keeps the chart and records the try.
    clock.Advance(5000);
    Frame->UpdateLadderChart(1, 40, 101, 0, QImage(), clock.Now());
    EXPECT_FALSE(Ladder(1)->BFChart().isNull());
    EXPECT_DOUBLE_EQ(Ladder(1)->GetBFChartLastAttempt(), clock.Now());
    // The same runner again keeps it.
    Ladder(1)->SetCurrentSelection(101, 0.0005);
    EXPECT_FALSE(Ladder(1)->BFChart().isNull());
    Ladder(1)->SetCurrentSelection(100, 0);
    EXPECT_TRUE(Ladder(1)->BFChart().isNull());
}

namespace {

// The bottom and right of a QRect belong to the rectangle, hence the <= in both loops. The
// comparison with the image's size cuts off an area reaching beyond it; the area's left and top
// must not be negative.
int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
            count += test(image.pixelColor(x, y));
    return count;
}

// Text edges are blended with the background, so a range around red is accepted instead of one
// colour.
bool Red(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
// Accepts equal channels from 99 to 157, which leaves out white and the 0xE0 grey of the empty
// picture.
bool Grey(QColor c) { return std::abs(c.red() - 128) < 30 && c.red() == c.green() && c.green() == c.blue(); }

} // namespace

// The age is drawn in the top left corner, so each case counts coloured pixels there: none without
// a chart, red after 20 seconds and grey after 10, against an interval of 15.
TEST_F(LadderPageTest, TheChartShowsItsAgeRedPastTheInterval)
{
    TManualClock clock;
    TScopedClock scoped(clock);
    TSettings* settings = Frame->Settings();
    settings->FShowLadderCharts = true;
    settings->FLadderBottomChart = lbcBetfair;
    settings->FLadderBFChartShowElapsedTime = true;
    settings->FLadderBFChartRefreshInterval = 15;
    Bind(1);
    TLadderFrame* ladder = Ladder(0);
    // Paints twice with events in between, and only the second picture is looked at.
    const auto draw = [ladder] {
        ladder->plGraph->grab(); // the first paint may size the box
        Deliver();
        return ladder->plGraph->grab().toImage();
    };
    // No chart: the empty picture, with no age.
    QImage empty = draw();
    const QRect corner(0, 0, 40, 18);
    EXPECT_GT(CountPixels(empty, QRect(QPoint(0, 0), empty.size()), [](QColor c) { return c == QColor(0xE0, 0xE0, 0xE0); }), 0);
    EXPECT_EQ(CountPixels(empty, corner, Red), 0);

    QImage chart(300, 140, QImage::Format_RGB32);
    // A white chart adds neither red nor grey of its own, so such pixels in the corner can only
    // come from the age.
    chart.fill(Qt::white);
    ladder->SetBFChart(chart, clock.Now());
    clock.Advance(20000);
    EXPECT_GT(CountPixels(draw(), corner, Red), 0);
    // Setting the chart again starts its age from the current time; without it the age would be 30
    // seconds and still red.
    ladder->SetBFChart(chart, clock.Now());
    clock.Advance(10000);
    const QImage grey = draw();
    EXPECT_EQ(CountPixels(grey, corner, Red), 0);
    EXPECT_GT(CountPixels(grey, corner, Grey), 0);
}

// Draws single items of the runner chooser into an image, without opening the list, and recognises
// the badge by its colour. FavNumber counts from 0, so 0 is the first favourite and 8 the ninth.
TEST(LadderFrame, TheChooserDrawsTheFavouriteBadges)
{
    TLadderFrame ladder;
    int index = 0;
    ladder.AddSelInfo(1, 0, QStringLiteral("Alpha"), index)->FavNumber = 0;
    ladder.AddSelInfo(2, 0, QStringLiteral("Bravo"), index)->FavNumber = 8;
    ladder.AddSelInfo(3, 0, QStringLiteral("Charlie"), index)->FavNumber = AppOptions().PosCount();
    ladder.UpdateItemCount(true);
    // The options are shared by the whole program, so the count is kept here and put back at the
    // end.
    const int posCount = AppOptions().PosCount();
    // Nine positions are needed for FavNumber 8 to get a badge.
    AppOptions().SetPosCount(9);
    const auto render = [&](int item) {
        QImage image(200, 15, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        ladder.DrawSelectionItem(painter, image.rect(), item, false);
        return image;
    };
    // Only the left 24 pixels are examined, where the badge stands.
    const QRect badge(0, 0, 24, 15);
    const QImage first = render(0);
    EXPECT_GT(CountPixels(first, badge, Red), 10);
    EXPECT_GT(CountPixels(first, badge, [](QColor c) { return c == Qt::white; }), 0);
    const QImage ninth = render(1);
    EXPECT_GT(CountPixels(ninth, badge, [](QColor c) { return c == QColor(0, 0x80, 0x80); }), 10);
    AppOptions().SetPosCount(3);
    const QImage none = render(2);
    EXPECT_EQ(CountPixels(none, badge, Red), 0);
    EXPECT_EQ(CountPixels(none, badge, [](QColor c) { return c == QColor(0, 0x80, 0x80); }), 0);
    AppOptions().SetPosCount(posCount);
}

// The last argument, 0, means no end time. Deliver gives a timer the chance to fire, and the
// highlight must still be on. The column and its info panel each hold the state, so both are
// checked, before and after the stop.
TEST(LadderFrame, AHighlightWithoutATimeLastsUntilStopped)
{
    TLadderFrame ladder;
    ladder.HighlightLTP(3.0, -1, clYellow, 0);
    Deliver();
    EXPECT_TRUE(ladder.InHighlightLTP());
    EXPECT_TRUE(ladder.InfoPanel1->InHighlightLTP());
    ladder.StopHighlightLTP();
    EXPECT_FALSE(ladder.InHighlightLTP());
    EXPECT_FALSE(ladder.InfoPanel1->InHighlightLTP());
}

// Works on a lone column without a market: the stakes are set directly in the view, and the
// callback records each accepted drop. A refused drop shows as a missing entry in moves.
TEST(LadderFrame, DropsOnlyOnTheSameSidesColumnAtAnotherPrice)
{
    TLadderFrame ladder;
    ladder.resize(300, 700);
    ladder.show();
    TLadderView* view = ladder.LadderView1;
    ladder.SetCurrentSelection(7, 0);
    view->SetBackStake(2.5, 4);
    view->SetLayStake(2.6, 4);
    // There is no frame to refresh this view, so its scroll range is updated by hand before
    // centring.
    view->UpdateScrollBars();
    view->CenterToOdds(2.5);
    std::vector<std::pair<double, double>> moves;
    ladder.OnChangeOdds = [&](TLadderFrame*, qint32 id, double, double oldOdds, double newOdds, TBidType side,
                              TLadderBetKind kind) {
        EXPECT_EQ(id, 7);
        EXPECT_EQ(side, btBack);
        EXPECT_EQ(kind, bkUnmatchedBet);
        moves.emplace_back(oldOdds, newOdds);
    };
    QWidget* port = view->viewport();
    const auto drag = [&](QPoint to) {
        const QPoint from = SubRowPoint(view, 0, 2.5);
        SendMouse(port, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // A first short move of 6 pixels starts the drag before the pointer jumps to its target.
        SendMouse(port, QEvent::MouseMove, from + QPoint(0, 6), Qt::NoButton, Qt::LeftButton);
        SendMouse(port, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        SendMouse(port, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    };
    drag(SubRowPoint(view, 4, 2.6)); // the lay column
    drag(SubRowPoint(view, 0, 2.5)); // its own price
    EXPECT_TRUE(moves.empty());
    drag(SubRowPoint(view, 0, 2.44));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_DOUBLE_EQ(moves[0].first, 2.5);
    EXPECT_DOUBLE_EQ(moves[0].second, 2.44);
    // A reversed ladder keeps back bets on the right.
    view->SetReverseLadder(true);
    // Emptied so that the count below covers the reversed ladder alone.
    moves.clear();
    const QPoint from = SubRowPoint(view, 4, 2.5);
    SendMouse(port, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(port, QEvent::MouseMove, from + QPoint(0, 6), Qt::NoButton, Qt::LeftButton);
    SendMouse(port, QEvent::MouseMove, SubRowPoint(view, 4, 2.44), Qt::NoButton, Qt::LeftButton);
    SendMouse(port, QEvent::MouseButtonRelease, SubRowPoint(view, 4, 2.44), Qt::LeftButton, Qt::NoButton);
    // Column 4 turned away the same back bet earlier; after reversing, it is the back column and
    // takes it. The callback still checks that the side is back.
    EXPECT_EQ(moves.size(), 1u);
}

// The same column and price are clicked twice, and only the ladder's order changes in between. The
// side in the request therefore shows which price column stood there.
TEST_F(LadderPageTest, PriceColumnsBetThroughThePlannerAndAReversedLadderSwapsThem)
{
    auto market = Bind(1);
    TLadderView* view = Ladder(0)->LadderView1;
    view->CenterToOdds(2.5);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, SubRowPoint(view, 1, 2.5));
    view->SetReverseLadder(true);
    // Centred again because the reversal may move rows, and the click point is worked out from the
    // current position.
    view->CenterToOdds(2.5);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, SubRowPoint(view, 1, 2.5));
    const auto places = RequestsOf<IPlaceReq>();
    ASSERT_EQ(places.size(), 2u);
    // The first stake button's amount, on the back side, then on the lay side.
    const QString stake = QString::number(AppOptions().Stake1());
    EXPECT_TRUE(places[0]->BetsToPlace().startsWith(QStringLiteral("100;2.5;%1;B;").arg(stake)))
        << places[0]->BetsToPlace().toStdString();
    EXPECT_TRUE(places[1]->BetsToPlace().startsWith(QStringLiteral("100;2.5;%1;L;").arg(stake)))
        << places[1]->BetsToPlace().toStdString();
}

// The matched bets, a back of 10 and a lay of 25.5 at the same odds, leave a difference of 15.5,
// which the button shows without a sign.
TEST_F(LadderPageTest, TheNetButtonStandsForTheMatchedPosition)
{
    auto market = Bind(1);
    {
        auto bets = market->MatchedBets().WriteLocked();
        for (const auto& [side, stake] : {std::pair {btBack, 10.0}, std::pair {btLay, 25.5}}) {
            TSingleBet* bet = bets->Add();
            bet->SetContenderId(100);
            bet->SetOdds(2.5);
            bet->SetStake(stake);
            bet->SetBidType(side);
            bet->SetMatched(true);
        }
    }
    TLadderFrame* ladder = Ladder(0);
    // The bets are already in the market, but the caption stays at its default until the columns
    // are refreshed.
    EXPECT_EQ(ladder->StakeButtonsFrame1->StakeBtnCaption(StakeButtonCount), QLatin1String(NetButtonCaption));
    Refresh(market);
    EXPECT_EQ(ladder->StakeButtonsFrame1->StakeBtnCaption(StakeButtonCount), QStringLiteral("15.5"));
    // The net button yields the position as its stake, while an ordinary button yields the amount
    // from the options.
    EXPECT_DOUBLE_EQ(Frame->GetLadderStake(sbNET, ladder), 15.5);
    EXPECT_DOUBLE_EQ(Frame->GetLadderStake(sb2, ladder), AppOptions().Stake2());
}

TEST_F(LadderPageTest, TheLastPriceFlashesWhenMoneyWasMatched)
{
    Frame->Settings()->FLadderHighlightLTP = true;
    auto market = Bind(1);
    TLadderFrame* ladder = Ladder(0);
    // This refresh supplies the values to compare with. With nothing matched since, it must not
    // flash.
    Refresh(market);
    EXPECT_FALSE(ladder->InHighlightLTP());
    // The price and the matched amount, 1000 to 1100, change together before the next refresh.
    MarketRunner(*market, 100)->SetLastPriceMatched(2.52);
    MarketRunner(*market, 100)->SetTotalAmountMatched(1100);
    Refresh(market);
    EXPECT_TRUE(ladder->InHighlightLTP());
    EXPECT_DOUBLE_EQ(ladder->LadderView1->HighlightOdds(), 2.52);
    // Turning the option off also ends a highlight that is already running, at the next refresh.
    Frame->Settings()->FLadderHighlightLTP = false;
    Refresh(market);
    EXPECT_FALSE(ladder->InHighlightLTP());
}

// Takes a recorded race because the runners built by AddRunner carry no saddle cloth or stall
// draw. Without the recording the test is skipped.
TEST_F(LadderPageTest, TheChooserShowsTheRaceCard)
{
    TRecordedRace race;
    if (!race.Loaded())
        GTEST_SKIP() << race.Error().toStdString();
    Frame->Settings()->FShowSaddleClothNumbers = true;
    Frame->Settings()->FShowStallDraws = true;
    Ready(*race.Market());
    Frame->SetMarket(race.Market());
    Deliver();
    TLadderFrame* ladder = Ladder(0);
    ASSERT_EQ(ladder->GetSelInfoCount(), Frame->MarketView1->ItemCount());
    int withCard = 0;
    // Counts runners that have both a cloth number and a stall draw; one is enough, since not
    // every runner need have them.
    for (int i = 0; i < ladder->GetSelInfoCount(); ++i)
        withCard += !ladder->GetSelInfo(i)->SaddleCloth.isEmpty() && !ladder->GetSelInfo(i)->StallDraw.isEmpty();
    EXPECT_GT(withCard, 0);
    EXPECT_GT(ladder->MaxRaceCardWidth(), 0);
    EXPECT_EQ(ladder->cbSelection->count(), ladder->GetSelInfoCount());
    // Unbinding forgets the market but keeps the columns.
    Frame->SetMarket(nullptr);
    // Five is the maximum from SetUp. The columns stay in place but hold no runners and no market
    // id.
    EXPECT_EQ(Frame->LadderViewFrame1->LadderCount(), 5);
    EXPECT_EQ(ladder->GetSelInfoCount(), 0);
    EXPECT_EQ(ladder->MarketId(), 0);
}

// A new read is asked for only when a column with its volume box checked shows a runner whose
// volumes are out of date, so the check runs once before and once after ticking the box.
TEST_F(LadderPageTest, StaleTradedVolumesOfACheckedColumnAreReadAgain)
{
    TManualClock clock;
    TScopedClock scoped(clock);
    auto market = Bind(2);
    {
        auto selections = market->Selections().WriteLocked();
        for (auto& item : *selections) {
            TContender* runner = item->AsContender();
            runner->SetTradedVolume(2.5, 1000);
            // The time and the matched amount at the moment of reading are stored with the
            // volumes; staleness is judged against them later.
            runner->SetTradedVolumeRefreshTime(clock.Now());
            runner->SetTradedVolumeTotalAmtMatched(runner->TotalAmountMatched());
        }
    }
    Refresh(market);
    // Runner 101 had 2000 matched when its volumes were read; now 2.5 % more.
    MarketRunner(*market, 101)->SetTotalAmountMatched(2050);
    // The matched amount has grown by 50 on 2000, and now the last read is also 11 seconds old.
    clock.Advance(11000);
    Refresh(market);
    Frame->CheckTradedVolumeRefresh(market);
    EXPECT_FALSE(market->UpdateTradedVolumeNextTime()); // no column watches its volumes
    // The second column shows runner 101, the one whose amount changed; runner 100 in the first
    // column has matched nothing new.
    QTest::mouseClick(Ladder(1)->chkTradedVolume, Qt::LeftButton, {}, QPoint(8, Ladder(1)->chkTradedVolume->height() / 2));
    Frame->CheckTradedVolumeRefresh(market);
    EXPECT_TRUE(market->UpdateTradedVolumeNextTime());
}


TEST_F(LadderPageTest, AColumnTakesTheRememberedStakeButtonOfItsRunner)
{
    // The entry names runner 101 with handicap 0 and must be there before Bind, when the columns
    // take their runners. Runner 100 has none, so its column stays on the first button.
    Host.Memory.push_back({101, 0, sb4});
    Bind(2);
    EXPECT_EQ(Ladder(0)->StakeButtonsFrame1->ActiveButton(), sb1);
    EXPECT_EQ(Ladder(1)->StakeButtonsFrame1->ActiveButton(), sb4);
}
