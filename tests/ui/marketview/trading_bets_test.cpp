// The "Trading Bets" page on a real automated market bound to the market
// view: the pairs as the market holds them, the prices that put a pair at
// risk, the lines and heights of each pair, the layout, the mouse and the
// commands of the pop-up menu against the local exchange.

#include <tests/automation/auto_market_exchange_fixture.h>
#include <tests/ui/support/ladder_host_fixture.h>

#include <automation/auto_market.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/trading_pair.h>
#include <model/view_settings.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/my_list_box2.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/fr_trading_bets.h>
#include <ui/marketview/market_view_host.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int MarketNo = 104;

// A single bet of the test market on "Home".
struct TBet {
    const char* Ref;
    bool Matched;
    double Odds;
    double Stake;
};

class TradingBetsTest : public TAutoMarketExchangeTest {
protected:
    TradingBetsTest()
        : TAutoMarketExchangeTest(7904)
    {
    }

    void SetUp() override
    {
        TAutoMarketExchangeTest::SetUp();
        AddHomeAwayMarket("1.104", 3.0, 3.05);
        FSign = GetAccountCurrencySymbol();
        SetAccountCurrencySymbol(QStringLiteral("\u00A3"));
        SetMarketViewHost(&Host);
        Settings = std::make_unique<TSettings>(QString(), QString());
        Settings->FConfirmCancelAll = false;
        Settings->FTradingConsolidated = false;
        AppOptions().SetBetErrorDisplay(bdThisWindow);
        Frame = std::make_unique<TMarketViewFrame>(nullptr, Settings.get());
        Frame->resize(1066, 668);
        Frame->show();
        Pane = Frame->TradingBetsFrame1;
    }

    void TearDown() override
    {
        Frame.reset();
        Market.reset();
        SetMarketViewHost(nullptr);
        AppOptions().SetBetErrorDisplay(bdMsgBox);
        SetAccountCurrencySymbol(FSign);
        TAutoMarketExchangeTest::TearDown();
    }

    // A bound market "Home" 11 and "Away" 12, the "Trading Bets" page shown
    // by a click on its tab.
    void Bind()
    {
        Market = std::make_shared<TScriptedAutoMarket>(1, MarketNo);
        Market->SetHeader(QStringLiteral("OPEN"), 0, false);
        {
            auto info = Market->MarketInfo().WriteLocked();
            info->SetMarketName(QStringLiteral("Match Odds"));
            info->SetBettingType(mtOdds);
        }
        Market->AddSelection(11, 0, 3.0, 3.05);
        Market->AddSelection(12, 0, 1.5, 1.52);
        {
            auto selections = Market->Selections().WriteLocked();
            FindContender(*selections, 11, 0)->SetContenderName(QStringLiteral("Home"));
            FindContender(*selections, 12, 0)->SetContenderName(QStringLiteral("Away"));
        }
        Market->SetInSimulation(false);
        static_cast<TReadOnlyMarket&>(*Market).SetInitialized(true);
        Frame->SetMarket(Market);
        Deliver();
        TTabBarEx* bar = Frame->PageControl2->TabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        ASSERT_TRUE(Pane->isVisible());
    }

    // A pair of the market with these back and lay bets (one existing bet
    // each, its single bets as given); its identity.
    quint64 AddPair(std::initializer_list<TBet> backs, std::initializer_list<TBet> lays, int repeat = -1)
    {
        auto pairs = Market->TradingPairs().WriteLocked();
        TTradingPair* pair = pairs->Add();
        const auto add = [](TExistingBets& bets, std::initializer_list<TBet> singles, TBidType side) {
            if (singles.size() == 0)
                return;
            TExistingBet* bet = bets.Add();
            for (const TBet& single : singles)
                AddSingleBet(*bet, QString::fromLatin1(single.Ref), single.Matched, MarketNo, 11, 0, single.Odds,
                             single.Stake, side);
        };
        add(pair->BackBets(), backs, btBack);
        add(pair->LayBets(), lays, btLay);
        if (repeat >= 0)
            pair->MakeTradeInfo()->SetRepeatCountOnSuccess(repeat);
        return pair->Id();
    }

    // New best prices of "Home", delivered as the market's listener hears them.
    void SetPrices(double back, double lay)
    {
        {
            auto selections = Market->Selections().WriteLocked();
            TContender* home = FindContender(*selections, 11, 0);
            home->ClearBackAmounts();
            home->ClearLayAmounts();
            home->SetBackAmount(back, 100);
            home->SetLayAmount(lay, 100);
        }
        Frame->DoRefreshPrices(Market.get(), nullptr);
    }

    // A back of 5 at 1.6 on "Away" resting at the exchange and in the market.
    void RestAwayBack()
    {
        TDoubleOrder order;
        order.MarketId = "1.104";
        order.SelectionId = 12;
        order.Side = "BACK";
        order.Price = 1.6;
        order.Size = 5;
        order.SizeRemaining = 5;
        order.PersistenceType = "LAPSE";
        const QString resting = QString::fromStdString(Betting->AddOrder(order));
        Market->PushBets({}, {UnmatchedLine(resting, 12, btBack, 1.6, 5)});
    }

    void Refresh() { Frame->DoRefreshBets(Market.get(), nullptr); }

    QRect ItemRect(int index) const { return Pane->ListBox1->ItemRect(index); }
    // A right click as the window system reports it: the press, then the
    // request for a context menu at that point.
    void RightClick(const QPoint& at)
    {
        QWidget* viewport = Pane->ListBox1->viewport();
        QTest::mouseClick(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &request);
        Deliver();
    }
    void ClickItem(int index)
    {
        QTest::mouseClick(Pane->ListBox1->viewport(), Qt::LeftButton, {}, ItemRect(index).center());
        Deliver();
    }

    // Whether the name cell of an item shows red pixels.
    bool NameIsRed(int index) const
    {
        const QImage image = Pane->ListBox1->viewport()->grab().toImage();
        const QRect rect = ItemRect(index).intersected(QRect(0, 0, Pane->HeaderControl1->sectionSize(0), image.height()));
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    return true;
            }
        return false;
    }

    size_t Calls(const char* operation) const
    {
        return Double().CallsTo(TExchangeDouble::BettingPath(operation)).size();
    }

    TLadderHost Host;
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TMarketViewFrame> Frame;
    std::shared_ptr<TScriptedAutoMarket> Market;
    TTradingBetsFrame* Pane = nullptr;
    QString FSign;
};

// ---- At risk and flashing -----------------------------------------------------------------------

TEST_F(TradingBetsTest, APairGoingAgainstTheUserIsAtRiskAtTheGridsPrices)
{
    Bind();
    struct TCase {
        const char* Name;
        std::vector<TBet> Backs;
        std::vector<TBet> Lays;
        double BestBack, BestLay;
        bool AtRisk;
    };
    const std::vector<TCase> cases = {
        {"backs 3.0 and 3.05, best back one tick above the lower", {{"1", true, 3.0, 10}, {"2", true, 3.05, 10}}, {},
         3.05, 3.1, true},
        {"backs 3.0 and 3.05, best back 3.0", {{"1", true, 3.0, 10}, {"2", true, 3.05, 10}}, {}, 3.0, 3.05, false},
        {"an unmatched back counts for nothing", {{"1", false, 3.0, 10}}, {}, 3.1, 3.15, false},
        {"lay 2.50, best lay a tick below", {}, {{"3", true, 2.5, 10}}, 2.46, 2.48, true},
        {"lay 2.50, best lay 2.50", {}, {{"3", true, 2.5, 10}}, 2.48, 2.5, false},
        {"closed: back and lay of 10 at 3.0", {{"1", true, 3.0, 10}}, {{"3", true, 3.0, 10}}, 3.5, 3.55, false},
        {"profitable: back 10 at 4.0, lay 10 at 3.0", {{"1", true, 4.0, 10}}, {{"3", true, 3.0, 10}}, 4.5, 2.0,
         false},
    };
    for (const TCase& c : cases) {
        {
            auto pairs = Market->TradingPairs().WriteLocked();
            pairs->Clear();
        }
        TTradingPair* pair = nullptr;
        {
            auto pairs = Market->TradingPairs().WriteLocked();
            pair = pairs->Add();
            if (!c.Backs.empty()) {
                TExistingBet* bet = pair->BackBets().Add();
                for (const TBet& b : c.Backs)
                    AddSingleBet(*bet, QString::fromLatin1(b.Ref), b.Matched, MarketNo, 11, 0, b.Odds, b.Stake, btBack);
            }
            if (!c.Lays.empty()) {
                TExistingBet* bet = pair->LayBets().Add();
                for (const TBet& b : c.Lays)
                    AddSingleBet(*bet, QString::fromLatin1(b.Ref), b.Matched, MarketNo, 11, 0, b.Odds, b.Stake, btLay);
            }
        }
        SetPrices(c.BestBack, c.BestLay);
        ASSERT_EQ(Pane->ItemCount(), 1) << c.Name;
        EXPECT_EQ(Pane->IsPairAtRisk(*Pane->ItemPair(0)), c.AtRisk) << c.Name;
        // The name is red in one flash phase only, and only at risk.
        if (!Pane->Highlight())
            Pane->Timer1Timer();
        EXPECT_EQ(NameIsRed(0), c.AtRisk) << c.Name;
        Pane->Timer1Timer();
        EXPECT_FALSE(Pane->Highlight());
        EXPECT_FALSE(NameIsRed(0)) << c.Name;
    }
    EXPECT_TRUE(Pane->Timer1.isActive());
    EXPECT_EQ(Pane->Timer1.interval(), 1000);
}

TEST_F(TradingBetsTest, AnUnmonitoredPairOrOneOfAnotherMarketNeverFlashes)
{
    Bind();
    AddPair({{"1", true, 3.0, 10}}, {});
    {
        auto pairs = Market->TradingPairs().WriteLocked();
        pairs->Items(0)->SetDontMonitor(true);
    }
    SetPrices(3.2, 3.25);
    ASSERT_EQ(Pane->ItemCount(), 1);
    EXPECT_FALSE(Pane->IsPairAtRisk(*Pane->ItemPair(0)));
    {
        auto pairs = Market->TradingPairs().WriteLocked();
        pairs->Items(0)->SetDontMonitor(false);
        pairs->Items(0)->BackBets()[0].SingleBets()[0].SetMarketId(MarketNo + 1);
    }
    Refresh();
    EXPECT_FALSE(Pane->IsPairAtRisk(*Pane->ItemPair(0)));
    // A side without any price says nothing: no lay offered is no risk.
    AddPair({}, {{"3", true, 2.5, 10}});
    {
        auto selections = Market->Selections().WriteLocked();
        FindContender(*selections, 11, 0)->ClearLayAmounts();
    }
    Frame->DoRefreshPrices(Market.get(), nullptr);
    ASSERT_EQ(Pane->ItemCount(), 2);
    EXPECT_FALSE(Pane->IsPairAtRisk(*Pane->ItemPair(1)));
}

// ---- Lines and heights ----------------------------------------------------------------------------

// The list is repainted at a price refresh only when a row shows something
// new: prices that put no pair at risk leave it alone, a pair going at risk
// or a bet of a pair matched more repaints it.
TEST_F(TradingBetsTest, ARefreshRepaintsTheListOnlyWhenARowChanges)
{
    Bind();
    AddPair({{"1", true, 3.0, 10}, {"2", true, 3.05, 10}}, {});
    SetPrices(3.0, 3.05);
    Deliver();
    ASSERT_EQ(Pane->ItemCount(), 1);
    struct TPaints : QObject {
        int Count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            Count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    Pane->ListBox1->viewport()->installEventFilter(&paints);
    const auto paintedAfter = [&](const std::function<void()>& step) {
        paints.Count = 0;
        step();
        QTest::qWait(0);
        Deliver();
        return paints.Count > 0;
    };
    EXPECT_FALSE(paintedAfter([&] { SetPrices(3.0, 3.05); }));
    EXPECT_FALSE(paintedAfter([&] { SetPrices(2.98, 3.05); })) << "a lower back puts no back at risk";
    EXPECT_TRUE(paintedAfter([&] { SetPrices(3.05, 3.1); })) << "at risk";
    EXPECT_FALSE(paintedAfter([&] { SetPrices(3.05, 3.1); }));
    EXPECT_TRUE(paintedAfter([&] {
        {
            auto pairs = Market->TradingPairs().WriteLocked();
            (*pairs)[0].BackBets()[0].SingleBets()[0].SetStake(25);
        }
        SetPrices(3.05, 3.1);
    })) << "a stake grown";
    EXPECT_TRUE(paintedAfter([&] {
        SetAccountCurrencySymbol(QStringLiteral("$"));
        SetPrices(3.05, 3.1);
    })) << "another currency";
    Pane->ListBox1->viewport()->removeEventFilter(&paints);
}

TEST_F(TradingBetsTest, ConsolidatedMergesSinglesByPriceAndMatchedState)
{
    Bind();
    AddPair({{"1", false, 4.0, 2}, {"1", false, 4.0, 3}, {"1", true, 4.0, 1}}, {});
    Refresh();
    ASSERT_EQ(Pane->ItemCount(), 1);
    const int line = Pane->LineHeight();
    EXPECT_EQ(Pane->BackLines(*Pane->ItemPair(0)).size(), 3u);
    EXPECT_EQ(Pane->ListBox1->Items().Items(0)->ItemHeight(), 3 * line);

    QTest::mouseClick(Frame->chkTradingConsolidated, Qt::LeftButton, {},
                      QPoint(6, Frame->chkTradingConsolidated->height() / 2));
    EXPECT_TRUE(Pane->Consolidated());
    EXPECT_TRUE(Settings->FTradingConsolidated);
    const std::vector<TTradingBetLine> lines = Pane->BackLines(*Pane->ItemPair(0));
    ASSERT_EQ(lines.size(), 2u);
    // One bold line "4" with "£5"; the matched part stays apart, regular.
    EXPECT_DOUBLE_EQ(lines[0].Odds, 4.0);
    EXPECT_DOUBLE_EQ(lines[0].Stake, 5);
    EXPECT_TRUE(lines[0].Bold);
    EXPECT_FALSE(lines[0].Underline);
    EXPECT_DOUBLE_EQ(lines[1].Stake, 1);
    EXPECT_FALSE(lines[1].Bold);
    EXPECT_EQ(Pane->ListBox1->Items().Items(0)->ItemHeight(), 2 * line);
    // The market's own pair keeps its three single bets.
    EXPECT_EQ(Market->TradingPairs().ReadLocked()->Items(0)->BackBets()[0].SingleBets().Count(), 3);
}

TEST_F(TradingBetsTest, ATradeIsTwoLinesHighWithItsRepeatLine)
{
    Bind();
    AddPair({{"1", true, 3.0, 10}}, {}, 1);
    AddPair({{"2", true, 3.0, 10}}, {}, 3);
    AddPair({{"3", true, 3.0, 10}}, {}, 0);
    AddPair({{"4", true, 3.0, 10}}, {});
    Refresh();
    ASSERT_EQ(Pane->ItemCount(), 4);
    const int line = Pane->LineHeight();
    EXPECT_EQ(Pane->RepeatText(Pane->ItemPair(0)->TradeInfo()->RepeatCountOnSuccess()), QStringLiteral("Repeat 1 time"));
    EXPECT_EQ(Pane->RepeatText(Pane->ItemPair(1)->TradeInfo()->RepeatCountOnSuccess()),
              QStringLiteral("Repeat 3 times"));
    EXPECT_TRUE(Pane->RepeatText(Pane->ItemPair(2)->TradeInfo()->RepeatCountOnSuccess()).isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Pane->ListBox1->Items().Items(i)->ItemHeight(), 2 * line) << i;
    EXPECT_EQ(Pane->ListBox1->Items().Items(3)->ItemHeight(), line);
    // The repeat line is drawn under the name: grey pixels in the second line
    // of the trade, none in the plain pair's single line.
    const QImage image = Pane->ListBox1->viewport()->grab().toImage();
    const auto inked = [&](const QRect& rect) {
        int count = 0;
        const QColor background = image.pixelColor(rect.right(), rect.bottom());
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixelColor(x, y) != background)
                    ++count;
        return count;
    };
    const QRect first = Pane->ListBox1->ItemRect(0);
    EXPECT_GT(inked(QRect(4, first.top() + line + 2, 100, line - 4)), 10);
    const QRect third = Pane->ListBox1->ItemRect(2);
    EXPECT_EQ(inked(QRect(4, third.top() + line + 2, 100, line - 4)), 0);
}

TEST_F(TradingBetsTest, AnOffsetBetShowsBoldUnderlinedOnTheOtherSideUntilCancelAllTakesIt)
{
    Bind();
    // A back resting at the exchange, for "Cancel All" to take back too.
    RestAwayBack();
    Deliver();
    AddPair({}, {{"7", true, 3.0, 10}});
    {
        auto pending = Market->PendingBets().WriteLocked();
        TPendingBet* offset = pending->Add();
        offset->SetContenderId(11);
        offset->SetMarketId(MarketNo);
        offset->SetBidType(btBack);
        offset->SetOdds(3.1);
        offset->SetStake(9.68);
        offset->SetFirstBetRef(QStringLiteral("7"));
    }
    Frame->DoRefreshPendingBets(Market.get());
    ASSERT_EQ(Pane->ItemCount(), 1);
    std::vector<TTradingBetLine> backs = Pane->BackLines(*Pane->ItemPair(0));
    ASSERT_EQ(backs.size(), 1u);
    EXPECT_DOUBLE_EQ(backs[0].Odds, 3.1);
    EXPECT_DOUBLE_EQ(backs[0].Stake, 9.68);
    EXPECT_TRUE(backs[0].Bold);
    EXPECT_TRUE(backs[0].Underline);
    ASSERT_EQ(Pane->LayLines(*Pane->ItemPair(0)).size(), 1u);
    EXPECT_FALSE(Pane->LayLines(*Pane->ItemPair(0))[0].Bold);
    EXPECT_EQ(Pane->ListBox1->Items().Items(0)->ItemHeight(), Pane->LineHeight());
    // A second offset bet on the same lay takes a line of its own.
    {
        auto pending = Market->PendingBets().WriteLocked();
        TPendingBet* again = pending->Add();
        again->Assign(*pending->Items(0));
        again->SetOdds(3.2);
    }
    Frame->DoRefreshPendingBets(Market.get());
    EXPECT_EQ(Pane->BackLines(*Pane->ItemPair(0)).size(), 2u);
    EXPECT_EQ(Pane->ListBox1->Items().Items(0)->ItemHeight(), 2 * Pane->LineHeight());

    // "Cancel All" from the pairs' pop-up menu drops the pending bet and the
    // pane shows it at once.
    RightClick(ItemRect(0).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->PopupMenu2->isVisible(); }, WaitMs));
    EXPECT_EQ(Pane->ListBox1->Selected(), Pane->ListBox1->Items().Items(0));
    QTest::mouseClick(Frame->PopupMenu2, Qt::LeftButton, {},
                      Frame->PopupMenu2->actionGeometry(Frame->cmdCancelAllBets).center());
    EXPECT_EQ(Market->PendingBets().Count(), 0);
    EXPECT_TRUE(Pane->BackLines(*Pane->ItemPair(0)).empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("cancelOrders") == 1; }, WaitMs));
    EXPECT_NE(Double().LastCallTo(TExchangeDouble::BettingPath("cancelOrders")).Body.find("1.104"), std::string::npos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Market->TransReqCount() == 0; }, WaitMs));
}

// ---- Items, selection, mouse ----------------------------------------------------------------------

TEST_F(TradingBetsTest, ItemsFollowThePairsByIdentityAndKeepTheirPlaces)
{
    Bind();
    const quint64 first = AddPair({{"1", true, 3.0, 10}}, {});
    const quint64 second = AddPair({{"2", false, 3.0, 5}}, {});
    Refresh();
    ASSERT_EQ(Pane->ItemCount(), 2);
    ClickItem(1);
    EXPECT_TRUE(Pane->ListBox1->hasFocus());
    EXPECT_EQ(Pane->GetSelectedOrigPairId(), second);
    EXPECT_FALSE(Pane->SelectedPairAnyMatched());
    EXPECT_TRUE(Pane->SelectedPairAnyUnmatched());
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        EXPECT_EQ(Pane->GetSelectedOrigPair(*pairs), pairs->Items(1));
    }
    // The second bet is matched: the copy follows; the first pair goes and a
    // third comes; the selection stays with its pair.
    {
        auto pairs = Market->TradingPairs().WriteLocked();
        pairs->Items(1)->BackBets()[0].SingleBets()[0].SetMatched(true);
        pairs->Delete(0);
        TTradingPair* third = pairs->Add();
        AddSingleBet(*third->LayBets().Add(), QStringLiteral("3"), true, MarketNo, 12, 0, 1.52, 4, btLay);
    }
    Refresh();
    ASSERT_EQ(Pane->ItemCount(), 2);
    EXPECT_EQ(Pane->GetSelectedOrigPairId(), second);
    EXPECT_TRUE(Pane->SelectedPairAnyMatched());
    EXPECT_FALSE(Pane->SelectedPairAnyUnmatched());
    EXPECT_FALSE(Pane->IsPairClosed());
    EXPECT_NE(Pane->GetSelectedOrigPairId(), first);
    EXPECT_EQ(Pane->ItemPair(1)->LayBets()[0].SingleBets()[0].Odds(), 1.52);
    // The market's pairs were never touched by the pane.
    EXPECT_EQ(Market->TradingPairs().ReadLocked()->Count(), 2);

    // A click below every item clears the selection.
    const QRect last = ItemRect(1);
    QTest::mouseClick(Pane->ListBox1->viewport(), Qt::LeftButton, {}, QPoint(10, last.bottom() + 10));
    EXPECT_EQ(Pane->GetSelectedPair(), nullptr);
    EXPECT_EQ(Pane->GetSelectedOrigPairId(), 0u);
    EXPECT_FALSE(Pane->SelectedPairAnyMatched());
    EXPECT_FALSE(Pane->IsPairClosed());
    // A context menu below the items clears it too and still offers the menu.
    ClickItem(0);
    RightClick(QPoint(10, last.bottom() + 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->PopupMenu2->isVisible(); }, WaitMs));
    EXPECT_EQ(Pane->GetSelectedPair(), nullptr);
    Frame->PopupMenu2->hide();
}

TEST_F(TradingBetsTest, APairClickedLeavesTheBetsSelectedOnMyBetsAlone)
{
    Bind();
    RestAwayBack();
    Deliver();
    Frame->UpdateUnmatchedBetsView(Market);
    // The bet selected on "My Bets".
    Frame->PageControl2->setCurrentWidget(Frame->tsMyBets);
    ASSERT_EQ(Frame->lvUnmatchedBets->topLevelItemCount(), 1);
    const QRect row = Frame->lvUnmatchedBets->visualItemRect(Frame->lvUnmatchedBets->topLevelItem(0));
    QTest::mouseClick(Frame->lvUnmatchedBets->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(Frame->cmdCancelSelectedBets->isEnabled());
    // A pair clicked on "Trading Bets": "Cancel Selected" no longer means the
    // bet on the hidden page.
    TTabBarEx* bar = Frame->PageControl2->TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    AddPair({{"1", true, 3.0, 10}}, {});
    Refresh();
    ClickItem(0);
    EXPECT_FALSE(Frame->cmdCancelSelectedBets->isEnabled());
    Frame->cmdCancelSelectedBets->trigger();
    Deliver();
    EXPECT_EQ(Market->TransReqCount(), 0);
    EXPECT_EQ(Calls("cancelOrders"), 0u);
}

// The pane's selection is what the pair commands act on: a matched trade
// clicked can be closed, from the tool bar's first button or the menu.
TEST_F(TradingBetsTest, AClickedTradeIsWhatTheTradeCommandsActOn)
{
    Bind();
    AddPair({{"1", true, 3.0, 10}}, {});
    Refresh();
    EXPECT_FALSE(Frame->cmdStopLoss->isEnabled()) << "nothing selected";
    ClickItem(0);
    EXPECT_TRUE(Frame->cmdStopLoss->isEnabled());
    EXPECT_FALSE(Frame->cmdCancelSelectedBets->isEnabled()) << "nothing unmatched";
    const auto* first = qobject_cast<QToolButton*>(Frame->ToolBar3->children().value(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->defaultAction(), Frame->cmdStopLoss);
    RightClick(ItemRect(0).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->PopupMenu2->isVisible(); }, WaitMs));
    EXPECT_EQ(Frame->PopupMenu2->actions().value(0), Frame->cmdStopLoss);
    Frame->PopupMenu2->hide();
}

TEST_F(TradingBetsTest, ThePaneIsNeverNarrowerThanItsSections)
{
    Bind();
    // The right pane (266 px) is narrower than the sections' 304 px.
    Deliver();
    ASSERT_LT(Pane->ScrollBox1->viewport()->width(), 304);
    EXPECT_EQ(Pane->HeaderControl1->width(), 304);
    EXPECT_EQ(Pane->ListBox1->width(), 304);
    EXPECT_TRUE(Pane->ScrollBox1->horizontalScrollBar()->isVisible());
    EXPECT_EQ(Pane->ListBox1->y(), Pane->HeaderControl1->height());
    EXPECT_EQ(Pane->ListBox1->height(), Pane->ScrollBox1->viewport()->height() - Pane->HeaderControl1->height());
    // Wider: the list takes the width offered.
    Frame->PlaceRightPane(420);
    Deliver();
    ASSERT_GT(Pane->ScrollBox1->viewport()->width(), 304);
    EXPECT_EQ(Pane->ListBox1->width(), Pane->ScrollBox1->viewport()->width());
    // A wider section widens the minimum with it.
    Pane->HeaderControl1->resizeSection(0, 300);
    EXPECT_EQ(Pane->ListBox1->width(), 484);
}

// ---- Footer ---------------------------------------------------------------------------------------

TEST_F(TradingBetsTest, TheFooterBoxesStoreTheirSettingsAndTheCancelAllBoxesAgree)
{
    Bind();
    QCheckBox* mine = Frame->chkConfirmCancelAll2;
    QCheckBox* myBets = Frame->chkConfirmCancelAll;
    EXPECT_FALSE(mine->isChecked());
    QTest::mouseClick(mine, Qt::LeftButton, {}, QPoint(6, mine->height() / 2));
    EXPECT_TRUE(myBets->isChecked());
    EXPECT_TRUE(Settings->FConfirmCancelAll);
    Frame->PageControl2->setCurrentWidget(Frame->tsMyBets);
    QTest::mouseClick(myBets, Qt::LeftButton, {}, QPoint(6, myBets->height() / 2));
    EXPECT_FALSE(mine->isChecked());
    EXPECT_FALSE(Settings->FConfirmCancelAll);
    Frame->PageControl2->setCurrentWidget(Frame->tsTradingBets);
    const bool closeTrade = Frame->chkConfirmStopLoss->isChecked();
    QTest::mouseClick(Frame->chkConfirmStopLoss, Qt::LeftButton, {},
                      QPoint(6, Frame->chkConfirmStopLoss->height() / 2));
    EXPECT_EQ(Settings->FConfirmStopLoss, !closeTrade);
    // A new frame restores the pane's consolidation from the settings.
    Settings->FTradingConsolidated = true;
    TMarketViewFrame second(nullptr, Settings.get());
    EXPECT_TRUE(second.chkTradingConsolidated->isChecked());
    EXPECT_TRUE(second.TradingBetsFrame1->Consolidated());
}

} // namespace
