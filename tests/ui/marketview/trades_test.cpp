// Trades in the market view against the local exchange: closing a trading
// pair, pending offset and stop-loss orders attached to a bet from the bet
// lists, and the pair commands of the trading-pairs pane (its selection
// given the way the pane gives it).

#include <tests/automation/auto_market_exchange_fixture.h>

#include <automation/auto_market.h>
#include <market/sl_bet_info.h>
#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>
#include <model/view_settings.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/list_view_ex.h>
#include <ui/marketview/bet_lists.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/trade_commands.h>
#include <ui/trading/fm_edit_pending_stop_loss.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/fm_stop_loss_confirm.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Drives the trade commands of a market view against a local exchange double. First the price and
// stake calculations are checked alone, then whole commands: a test fills a scripted market with
// bets and pairs, selects a row or a pair, triggers the action and reads the requests that reached
// the exchange. Bets are kept in two places, as lines pushed into the market and, when unmatched,
// as orders at the exchange, and both share one id. Bind comes before any bet or pair, and a bet
// made on its own needs Refresh before it appears in the lists.
constexpr int TradesMarketId = 104;

// The trading panel the commands read.
class TTradesHost : public TLadderHost {
public:
    // Hands the commands a copy of Params and reports success, so a test sets Host.Params before
    // it triggers a command.
    bool GetClickTradingParams(TClickTradingParams& params) const override
    {
        params = Params;
        return true;
    }
    TClickTradingParams Params;
};

// One bet of a pair: matched ones are matched portions of the market's bets,
// unmatched ones rest at the exchange.
struct TPairBet {
    TBidType Side = btBack;
    double Price = 0;
    double Size = 0;
    // True by default, so a bet written with three values, such as {btBack, 3.0, 10}, is a matched
    // one.
    bool Matched = true;
};

// Fixture joining the exchange double, the frame and the market. Its helpers build bets in steps:
// Bet makes one, Pair groups several and refreshes, SelectPair makes a pair the commands' target.
// The bet lines add up over a test, so a later Refresh still delivers the earlier bets.
class TradesTest : public TAutoMarketExchangeTest {
protected:
    TradesTest()
        : TAutoMarketExchangeTest(7907)
    {
    }

    void SetUp() override
    {
        TAutoMarketExchangeTest::SetUp();
        // This is the exchange's name for the market with id 104. Its prices are separate from
        // those given to Bind, which the view's market gets.
        AddHomeAwayMarket("1.104", 2.9, 2.94);
        Host.Params.Persistence = bpNone;
        SetMarketViewHost(&Host);
        Settings = std::make_unique<TSettings>(QString(), QString());
        // Confirmations are off, so a command runs straight through; the tests of a dialog switch
        // it on in the frame's own settings.
        Settings->FConfirmStopLoss = false;
        Settings->FConfirmCancelAll = false;
        // This option is application-wide. Errors shown in the window cannot stop a test the way a
        // modal message box would; TearDown sets the message box again.
        AppOptions().SetBetErrorDisplay(bdThisWindow);
        Frame = std::make_unique<TMarketViewFrame>(nullptr, Settings.get());
        Frame->resize(1066, 668);
        Frame->show();
        // Stands in for the pane: the frame asks this callback for the selected pair, and
        // SelectPair sets the answer.
        Frame->SelectedTradingPair = [this] { return SelectedPair; };
    }

    void TearDown() override
    {
        // Requests still running are waited for while the market and the exchange exist. Then the
        // frame goes before the market it shows, and the base fixture goes last. A test that
        // failed before Bind has no market to wait for.
        if (Market)
            WaitQuiet();
        Frame.reset();
        Market.reset();
        SetMarketViewHost(nullptr);
        AppOptions().SetBetErrorDisplay(bdMsgBox);
        TAutoMarketExchangeTest::TearDown();
    }

    // Home (11) and Away (12) at these best prices of Home (0: none).
    void Bind(double bestBack = 2.9, double bestLay = 2.94)
    {
        // The market is filled with status, names and prices before the frame gets it, so the view
        // first sees it complete. The write locks sit in blocks of their own and are released
        // before the following calls on the market.
        Market = std::make_shared<TScriptedAutoMarket>(1, TradesMarketId);
        Market->SetHeader(QStringLiteral("OPEN"), 0, false);
        {
            auto info = Market->MarketInfo().WriteLocked();
            info->SetMarketName(QStringLiteral("Match Odds"));
            info->SetBettingType(mtOdds);
        }
        Market->AddSelection(11, 0, bestBack, bestLay);
        Market->AddSelection(12, 0, 2.0, 2.02);
        {
            auto selections = Market->Selections().WriteLocked();
            FindContender(*selections, 11, 0)->SetContenderName(QStringLiteral("Home"));
            FindContender(*selections, 12, 0)->SetContenderName(QStringLiteral("Away"));
        }
        Market->SetInSimulation(false);
        static_cast<TReadOnlyMarket&>(*Market).SetInitialized(true);
        Frame->SetMarket(Market);
        Deliver();
    }

    // A bet on Home: a matched portion, or an order resting at the exchange.
    QString Bet(const TPairBet& bet)
    {
        QString id;
        if (bet.Matched) {
            // Matched ids are counted up from 1 and exist only in the market's lines; the exchange
            // knows nothing of them.
            id = QString::number(++FNextMatched);
            FMatched.append(MatchedLine(id, bet.Side, bet.Price, bet.Size, QStringLiteral("m") + id));
        } else {
            TDoubleOrder order;
            order.MarketId = "1.104";
            order.SelectionId = 11;
            order.Side = bet.Side == btBack ? "BACK" : "LAY";
            order.Price = bet.Price;
            order.Size = bet.Size;
            order.SizeRemaining = bet.Size;
            // The exchange assigns the id and the market's line repeats it, so a cancel sent for
            // the row reaches this very order.
            id = QString::fromStdString(Betting->AddOrder(order));
            FUnmatched.append(UnmatchedLine(id, 11, bet.Side, bet.Price, bet.Size));
        }
        return id;
    }

    // A trading pair of these bets as the market keeps it; its id.
    quint64 Pair(std::initializer_list<TPairBet> bets, QStringList* ids = nullptr)
    {
        // The bets are made first, in the order given, so made[i] belongs to the i-th bet in the
        // loop below and ids comes back in the same order.
        QStringList made;
        for (const TPairBet& bet : bets)
            made.append(Bet(bet));
        quint64 id = 0;
        {
            // The lock ends with this block, before Refresh pushes the bets into the market and
            // updates the frame.
            auto pairs = Market->TradingPairs().WriteLocked();
            TTradingPair* pair = pairs->Add();
            int i = 0;
            for (const TPairBet& bet : bets) {
                TExistingBets& side = bet.Side == btBack ? pair->BackBets() : pair->LayBets();
                AddSingleBet(*side.Add(), made[i++], bet.Matched, TradesMarketId, 11, 0, bet.Price, bet.Size,
                             bet.Side);
            }
            id = pair->Id();
        }
        if (ids)
            *ids = made;
        Refresh();
        return id;
    }

    // Pushes the complete lists, not just the newest line, then has the frame read the bets again.
    void Refresh()
    {
        Market->PushBets(FMatched, FUnmatched);
        Deliver();
        Frame->DoRefreshBets(Market.get(), nullptr);
    }

    // The pane's list takes the focus with this pair selected.
    void SelectPair(quint64 id)
    {
        // The id has to be set before the call, because the frame asks for the selection through
        // the callback.
        SelectedPair = id;
        Frame->TradingPairsActivated();
    }

    static void ClickRow(QTreeWidget* list, int row)
    {
        // The item's rectangle is in viewport coordinates, so the click goes to the viewport and
        // not to the list. The row must exist; the -1 of RowOf is not a usable row.
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    // The row of a bet reference in a bet list.
    static int RowOf(QTreeWidget* list, const QString& betRef)
    {
        // The reference is one column further right than its bsBetRef number, hence the 1 added.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1 + bsBetRef).trimmed() == betRef)
                return i;
        return -1;
    }

    // Counts the requests since the start of the test. Orders that Bet puts directly into the
    // exchange double are no requests and do not count.
    size_t Calls(const char* operation) const
    {
        return Double().CallsTo(TExchangeDouble::BettingPath(operation)).size();
    }
    std::string LastBody(const char* operation) const
    {
        return Double().LastCallTo(TExchangeDouble::BettingPath(operation)).Body;
    }
    QJsonObject LastPlaced() const
    {
        const QJsonObject params = QJsonDocument::fromJson(QByteArray::fromStdString(LastBody("placeOrders"))).object();
        const QJsonArray instructions = params.value(QStringLiteral("instructions")).toArray();
        // Gives the first instruction of the last request, or an empty object if it had none.
        return instructions.isEmpty() ? QJsonObject() : instructions.first().toObject();
    }
    static double LimitOf(const QJsonObject& placed, const char* field)
    {
        // A missing field reads as 0, so a check against a real price or size fails instead of
        // passing by accident.
        return placed.value(QStringLiteral("limitOrder")).toObject().value(QLatin1String(field)).toDouble();
    }
    bool WaitQuiet()
    {
        // True once the market has no request in progress, false if that takes longer than WaitMs.
        return QTest::qWaitFor([&] { return Market->TransReqCount() == 0; }, WaitMs);
    }
    int PairCount() { return Market->TradingPairs().ReadLocked()->Count(); }
    int PendingCount() { return Market->PendingBets().ReadLocked()->Count(); }

    TTradesHost Host;
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TMarketViewFrame> Frame;
    std::shared_ptr<TScriptedAutoMarket> Market;
    quint64 SelectedPair = 0;
    QStringList FMatched;
    QStringList FUnmatched;
    int FNextMatched = 0;
};

} // namespace

// ---- What the commands work out -------------------------------------------------------------

TEST(TradeCommandsTest, TheClosingBetIsOneTickBeyondTheBestOppositePriceForTheMatchedDifference)
{
    struct TCase {
        const char* Name;
        std::vector<TPairBet> Bets;
        double BestBack, BestLay;
        TBidType Side;
        double Price, Stake;
    };
    // In the first case 10 backed less 4 laid leaves 6 to lay, one tick of 0.02 above the best
    // back of 2.9. In the third the 6 are backed one tick of 0.05 below the best lay of 3.1. If
    // the opposite price is missing, the price on the closing bet's own side is used without a
    // tick. At 1000 there is no higher price, so the bet stays there.
    const TCase cases[] = {
        {"long: a lay above the best back", {{btBack, 3.0, 10}, {btLay, 2.5, 4}}, 2.9, 2.94, btLay, 2.92, 6},
        {"long without a back price: the best lay", {{btBack, 3.0, 10}}, 0, 2.94, btLay, 2.94, 10},
        {"short: a back below the best lay", {{btLay, 3.0, 10}, {btBack, 3.5, 4}}, 3.0, 3.1, btBack, 3.05, 6},
        {"short without a lay price: the best back", {{btLay, 3.0, 10}}, 2.9, 0, btBack, 2.9, 10},
        {"unmatched stakes do not count", {{btBack, 3.0, 10}, {btLay, 2.5, 4, false}}, 2.9, 2.94, btLay, 2.92, 10},
        {"at the top of the ladder", {{btBack, 900, 1}}, 1000, 0, btLay, 1000, 1},
    };
    for (const TCase& c : cases) {
        TTradingPair pair;
        for (const TPairBet& bet : c.Bets)
            AddSingleBet(*(bet.Side == btBack ? pair.BackBets() : pair.LayBets()).Add(), QStringLiteral("1"),
                         bet.Matched, 1, 11, 0, bet.Price, bet.Size, bet.Side);
        TCloseTradeBet close;
        // The function fills in close and reports whether there is a bet to place. A failure ends
        // the whole table, since the values below would mean nothing.
        ASSERT_TRUE(CloseTradeBet(pair, c.BestBack, c.BestLay, close)) << c.Name;
        EXPECT_EQ(close.Side, c.Side) << c.Name;
        EXPECT_NEAR(close.Price, c.Price, 1e-9) << c.Name;
        EXPECT_NEAR(close.Stake, c.Stake, 1e-9) << c.Name;
    }
    // The stakes are whole cents, halves to even.
    TTradingPair pair;
    // 10.125 is exact in binary, so this is a true half: to even it gives 10.12, where rounding
    // halves up would give 10.13.
    AddSingleBet(*pair.BackBets().Add(), QStringLiteral("1"), true, 1, 11, 0, 3.0, 10.125, btBack);
    EXPECT_NEAR(GetPairLayCloseStake(pair), 10.12, 1e-9);
    // A pair with only backs is closed by a lay, so nothing is left to back.
    EXPECT_EQ(GetPairBackCloseStake(pair), 0);
}

TEST(TradeCommandsTest, OffsetAndStopLossPricesMoveByTicksAwayFromTheBet)
{
    struct TCase {
        TBidType Side;
        double Price, Stake;
        int Ticks;
        bool Smart;
        TBidType OffsetSide;
        double OffsetPrice, OffsetStake;
    };
    // In the smart lay case 5 x 2.0 / 2.06 = 4.854... goes up to 4.86, although 4.85 is nearer,
    // while the smart back case goes down. The last two cases run out of ladder: three ticks from
    // 1.02 stop at 1.01, and three from 990 stop at 1000.
    const TCase cases[] = {
        {btBack, 3.0, 10, 2, false, btLay, 2.96, 10},
        // Smart: the lay that balances the back, 10 x 3.0 / 2.96 = 10.135...
        // in cents, rounded the way that leaves the win no lower.
        {btBack, 3.0, 10, 2, true, btLay, 2.96, 10.13},
        {btLay, 2.0, 5, 3, true, btBack, 2.06, 4.86},
        {btBack, 1.02, 5, 3, false, btLay, 1.01, 5},
        {btLay, 990, 2, 3, false, btBack, 1000, 2},
    };
    for (const TCase& c : cases) {
        TTradeBetRow row;
        row.SelectionId = 11;
        row.BetRef = QStringLiteral("9");
        row.Price = c.Price;
        row.Side = c.Side;
        TPlaceInstruction record;
        // The record is text, so encoding and decoding are checked together. The stake comes from
        // the argument; the row's own stake is not set here.
        ASSERT_TRUE(DecodePlaceInstruction(PendingOffsetRecord(row, c.Stake, c.Ticks, c.Smart, bpIP), record));
        EXPECT_EQ(record.Side, c.OffsetSide) << c.Price;
        EXPECT_NEAR(record.Price, c.OffsetPrice, 1e-9) << c.Price;
        EXPECT_NEAR(record.Size, c.OffsetStake, 1e-9) << c.Price;
        EXPECT_EQ(record.Persistence, bpIP);
        EXPECT_EQ(record.SelectionId, 11);
    }
    double trigger = 0, stop = 0;
    // Both distances count from the bet's price, not from each other. With ticks of 0.05 below
    // 4.0, two ticks give 3.9 and five give 3.75.
    StopLossPrices(btLay, 4.0, 2, 5, trigger, stop);
    EXPECT_NEAR(trigger, 3.9, 1e-9);
    EXPECT_NEAR(stop, 3.75, 1e-9);
    StopLossPrices(btBack, 3.0, 2, 5, trigger, stop);
    EXPECT_NEAR(trigger, 3.1, 1e-9);
    EXPECT_NEAR(stop, 3.25, 1e-9);
    // Both prices run into the bottom of the ladder and meet at 1.01.
    StopLossPrices(btLay, 1.02, 2, 5, trigger, stop);
    EXPECT_NEAR(trigger, 1.01, 1e-9);
    EXPECT_NEAR(stop, 1.01, 1e-9);
}

// ---- Close Trade ------------------------------------------------------------------------------

TEST_F(TradesTest, CloseTradeLaysTheMatchedDifferenceOneTickAboveTheBestBack)
{
    Bind(2.9, 2.94);
    const quint64 id = Pair({{btBack, 3.0, 10}, {btLay, 2.5, 4}});
    SelectPair(id);
    // cmdStopLoss is the action that closes the trade, despite its name.
    ASSERT_TRUE(Frame->cmdStopLoss->isEnabled());
    Frame->cmdStopLoss->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("placeOrders") == 1; }, WaitMs));
    const QJsonObject placed = LastPlaced();
    EXPECT_EQ(placed.value(QStringLiteral("side")).toString(), QStringLiteral("LAY"));
    EXPECT_EQ(placed.value(QStringLiteral("selectionId")).toVariant().toLongLong(), 11);
    EXPECT_NEAR(LimitOf(placed, "price"), 2.92, 1e-9);
    EXPECT_NEAR(LimitOf(placed, "size"), 6, 1e-9);
    // With no unmatched bet in the pair, no cancel request may be sent.
    EXPECT_EQ(Calls("cancelOrders"), 0u);
    ASSERT_TRUE(WaitQuiet());
}

TEST_F(TradesTest, CloseTradeWithoutABackPriceLaysAtTheBestLay)
{
    // A best back of 0 means there is none, so one tick above it cannot be worked out and the lay
    // goes at 2.94 itself.
    Bind(0, 2.94);
    SelectPair(Pair({{btBack, 3.0, 10}}));
    Frame->cmdStopLoss->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("placeOrders") == 1; }, WaitMs));
    EXPECT_EQ(LastPlaced().value(QStringLiteral("side")).toString(), QStringLiteral("LAY"));
    EXPECT_NEAR(LimitOf(LastPlaced(), "price"), 2.94, 1e-9);
    EXPECT_NEAR(LimitOf(LastPlaced(), "size"), 10, 1e-9);
    ASSERT_TRUE(WaitQuiet());
}

// The pair's unmatched bet is cancelled first, its offset bet dropped, then
// the closing bet goes.
TEST_F(TradesTest, CloseTradeCancelsTheUnmatchedBetAndDropsTheOffsetBetFirst)
{
    Bind(2.9, 2.94);
    QStringList ids;
    // ids[0] is the matched back and ids[1] the lay resting at the exchange.
    const quint64 id = Pair({{btBack, 3.0, 10}, {btLay, 2.5, 5, false}}, &ids);
    {
        auto pending = Market->PendingBets().WriteLocked();
        TPendingBet* offset = pending->Add();
        offset->SetContenderId(11);
        offset->SetBidType(btLay);
        offset->SetOdds(2.8);
        offset->SetStake(10);
        // This reference ties the offset bet to the pair's matched back, and by it the close has
        // to find the bet to drop.
        offset->SetFirstBetRef(ids[0]);
    }
    SelectPair(id);
    Frame->cmdStopLoss->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("placeOrders") == 1; }, WaitMs));
    // Read once the closing bet has arrived, so the cancel must already have been sent by then.
    EXPECT_EQ(Calls("cancelOrders"), 1u);
    EXPECT_NE(LastBody("cancelOrders").find(ids[1].toStdString()), std::string::npos) << LastBody("cancelOrders");
    EXPECT_FALSE(Betting->Order(ids[1].toStdString()).Executable());
    EXPECT_EQ(LastPlaced().value(QStringLiteral("side")).toString(), QStringLiteral("LAY"));
    // The cancelled lay of 5 does not lower the stake: the full matched 10 is closed.
    EXPECT_NEAR(LimitOf(LastPlaced(), "size"), 10, 1e-9);
    EXPECT_EQ(PendingCount(), 0);
    ASSERT_TRUE(WaitQuiet());
}

TEST_F(TradesTest, CloseTradeIsOffWithNothingMatchedOnAClosedPairAndOutsideThePane)
{
    Bind();
    // Three pairs for three outcomes: no matched stake at all, matched stakes that cancel out at
    // 10 against 10, and 10 still open.
    const quint64 unmatched = Pair({{btBack, 3.0, 10, false}});
    const quint64 closed = Pair({{btBack, 3.0, 10}, {btLay, 3.0, 10}});
    const quint64 open = Pair({{btBack, 3.0, 10}});
    SelectPair(unmatched);
    EXPECT_FALSE(Frame->cmdStopLoss->isEnabled());
    SelectPair(closed);
    EXPECT_FALSE(Frame->cmdStopLoss->isEnabled());
    SelectPair(open);
    EXPECT_TRUE(Frame->cmdStopLoss->isEnabled());
    EXPECT_TRUE(Frame->PopupMenu2->actions().contains(Frame->cmdStopLoss));
    // A bet list that takes the focus takes the commands back.
    ClickRow(Frame->lvMatchedBets, 0);
    // An active pair of 0 means none, so the commands go back to the bet lists.
    EXPECT_EQ(Frame->ActiveTradingPair(), 0u);
    EXPECT_FALSE(Frame->cmdStopLoss->isEnabled());
    // Executed anyway, nothing happens.
    Frame->cmdStopLoss->trigger();
    Deliver();
    EXPECT_EQ(Market->TransReqCount(), 0);
    EXPECT_EQ(Calls("placeOrders"), 0u);
}

TEST_F(TradesTest, CloseTradeDoesNothingWhileAutomaticStopLossBetsArePlacedForThePair)
{
    Bind();
    const quint64 id = Pair({{btBack, 3.0, 10}});
    SelectPair(id);
    // The delay keeps the automatic request in progress while CloseTrade is called. WaitQuiet
    // below therefore has to outlast it.
    Double().InjectFault(TExchangeDouble::BettingPath("placeOrders"), TDoubleFault::Delay(2000).Once());
    TSLBetInfoList infos;
    infos.push_back(std::make_unique<TSLBetInfo>());
    // The pair's id in the info is what links the request to this pair; without it the close would
    // have no reason to hold back.
    infos.back()->FPair = id;
    infos.back()->ContenderId = 11;
    Market->AsyncPlaceStopLossBets(PlaceLine(11, btLay, bpNone, 2.92, 10), std::move(infos));
    ASSERT_EQ(Market->TransReqCount(), 1);
    Frame->CloseTrade(id);
    // The count stays at the automatic request alone, and the single placeOrders at the end
    // confirms that no closing bet followed later.
    EXPECT_EQ(Market->TransReqCount(), 1);
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(Calls("placeOrders"), 1u);
}

TEST_F(TradesTest, TheCloseTradeDialogAsksWhenSetAndItsCancelPlacesNothing)
{
    Bind();
    Frame->Settings()->FConfirmStopLoss = true;
    SelectPair(Pair({{btBack, 3.0, 10}}));
    {
        // The driver is prepared before the trigger, because the action returns only after the
        // dialog has closed. Its block ends before the second driver is made.
        TDialogDriver driver;
        driver.Then<TStopLossConfirmForm>([](TStopLossConfirmForm* form) {
            EXPECT_NEAR(form->edOdds->Value(), 2.92, 1e-9);
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        });
        Frame->cmdStopLoss->trigger();
        EXPECT_TRUE(driver.Finished());
    }
    Deliver();
    EXPECT_EQ(Market->TransReqCount(), 0);
    EXPECT_EQ(Calls("placeOrders"), 0u);

    // The same pair is still selected after the cancel, so a second trigger has to open the dialog
    // again and place the bet this time.
    TDialogDriver driver;
    driver.Then<TStopLossConfirmForm>([](TStopLossConfirmForm* form) {
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    Frame->cmdStopLoss->trigger();
    EXPECT_TRUE(driver.Finished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("placeOrders") == 1; }, WaitMs));
    EXPECT_NEAR(LimitOf(LastPlaced(), "price"), 2.92, 1e-9);
}

// The market drops the pair, or its offset bet, while the dialog is open:
// the close ends silently, or goes without the offset bet.
TEST_F(TradesTest, APairOrOffsetBetGoneWhileTheDialogIsOpenIsNotTouched)
{
    Bind();
    Frame->Settings()->FConfirmStopLoss = true;
    QStringList ids;
    const quint64 gone = Pair({{btBack, 3.0, 10}});
    {
        TDialogDriver driver;
        driver.Then<TStopLossConfirmForm>([&](TStopLossConfirmForm* form) {
            // The handler takes the write lock while the dialog is open, so the command must not
            // hold the pairs locked during it. The lock is given up at the end of this statement,
            // before the click.
            Market->TradingPairs().WriteLocked()->Clear();
            QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
        });
        // The driver is already waiting here, so selecting the pair must not open a dialog of its
        // own.
        SelectPair(gone);
        Frame->cmdStopLoss->trigger();
        EXPECT_TRUE(driver.Finished());
    }
    EXPECT_EQ(Market->TransReqCount(), 0);

    const quint64 id = Pair({{btBack, 3.0, 10}}, &ids);
    {
        auto pending = Market->PendingBets().WriteLocked();
        TPendingBet* offset = pending->Add();
        offset->SetContenderId(11);
        offset->SetBidType(btLay);
        offset->SetOdds(2.8);
        offset->SetStake(10);
        offset->SetFirstBetRef(ids[0]);
    }
    TDialogDriver driver;
    driver.Then<TStopLossConfirmForm>([&](TStopLossConfirmForm* form) {
        // Only the offset bet disappears this time. The pair is still there, so its closing lay
        // has to be placed.
        Market->PendingBets().WriteLocked()->Clear();
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    SelectPair(id);
    Frame->cmdStopLoss->trigger();
    EXPECT_TRUE(driver.Finished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("placeOrders") == 1; }, WaitMs));
    EXPECT_EQ(LastPlaced().value(QStringLiteral("side")).toString(), QStringLiteral("LAY"));
}

// ---- Pending offset and stop-loss orders --------------------------------------------------------

// The matched back at 3.0 gets a lay offset two ticks below; the market
// places it at once since its bet is matched.
TEST_F(TradesTest, AMatchedBackGetsASmartLayOffsetTwoTicksBelow)
{
    Host.Params.Offset = 2;
    Host.Params.SmartBets = true;
    Bind();
    // The bet belongs to no pair yet; adding the offset has to create one.
    const QString ref = Bet({btBack, 3.0, 10});
    Refresh();
    ClickRow(Frame->lvMatchedBets, RowOf(Frame->lvMatchedBets, ref));
    ASSERT_TRUE(Frame->cmdAddPendingOffsetBet->isEnabled());
    TDialogDriver driver;
    QString title, button;
    // The values are copied out in the handler, since the form may be gone once the action
    // returns.
    double odds = 0, stake = 0;
    driver.Then<TSingleBetConfirmForm>([&](TSingleBetConfirmForm* form) {
        title = form->windowTitle();
        button = form->btnSubmit->text();
        odds = form->edOdds->Value();
        stake = form->edStake->Value();
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    Frame->cmdAddPendingOffsetBet->trigger();
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(title, QStringLiteral("Amend Bet"));
    EXPECT_EQ(button, QStringLiteral("&Ok"));
    EXPECT_NEAR(odds, 2.96, 1e-9);
    EXPECT_NEAR(stake, 10.13, 1e-9);
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        ASSERT_EQ(pairs->Count(), 1);
        // The new pair holds the original bet on its back side, and its kind says that a lay is to
        // follow.
        EXPECT_NE((*pairs)[0].BackBets().FindBet(ref), nullptr);
        EXPECT_EQ((*pairs)[0].TradeKind(), tkBackLay);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls("placeOrders") == 1; }, WaitMs));
    EXPECT_EQ(LastPlaced().value(QStringLiteral("side")).toString(), QStringLiteral("LAY"));
    EXPECT_NEAR(LimitOf(LastPlaced(), "price"), 2.96, 1e-9);
    EXPECT_NEAR(LimitOf(LastPlaced(), "size"), 10.13, 1e-9);
    ASSERT_TRUE(WaitQuiet());
}

// An unmatched bet's offset waits in the market; the bet cannot get a
// second one.
TEST_F(TradesTest, AnUnmatchedBetsOffsetWaitsAndBlocksASecondOne)
{
    // SmartBets is left alone here, so the offset repeats the stake of 5 and is not balanced to
    // the price.
    Host.Params.Offset = 2;
    Bind();
    const QString ref = Bet({btBack, 3.0, 5, false});
    Refresh();
    ClickRow(Frame->lvUnmatchedBets, 0);
    ASSERT_TRUE(Frame->cmdAddPendingOffsetBet->isEnabled());
    TDialogDriver driver;
    driver.Then<TSingleBetConfirmForm>([](TSingleBetConfirmForm* form) {
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    Frame->cmdAddPendingOffsetBet->trigger();
    ASSERT_TRUE(driver.Finished());
    {
        auto pending = Market->PendingBets().ReadLocked();
        // The waiting order remembers reference, price, stake and side of the bet it depends on,
        // besides its own values.
        ASSERT_EQ(pending->Count(), 1);
        const TPendingBet& offset = (*pending)[0];
        EXPECT_EQ(offset.BidType(), btLay);
        EXPECT_NEAR(offset.Odds(), 2.96, 1e-9);
        EXPECT_NEAR(offset.Stake(), 5, 1e-9);
        EXPECT_EQ(offset.FirstBetRef(), ref);
        EXPECT_NEAR(offset.FirstBetOdds(), 3.0, 1e-9);
        EXPECT_NEAR(offset.FirstBetStake(), 5, 1e-9);
        EXPECT_EQ(offset.FirstBetBidType(), btBack);
        EXPECT_EQ(offset.ContenderId(), 11);
        EXPECT_EQ(offset.MarketId(), TradesMarketId);
    }
    EXPECT_EQ(PairCount(), 1);
    EXPECT_EQ(Frame->lvPendingBets->topLevelItemCount(), 1);
    ClickRow(Frame->lvUnmatchedBets, 0);
    EXPECT_FALSE(Frame->cmdAddPendingOffsetBet->isEnabled());
    // Nothing is placed while the first bet is unmatched; the offset exists only in the market and
    // in the pending list.
    EXPECT_EQ(Calls("placeOrders"), 0u);
}

TEST_F(TradesTest, ABetWhosePairHoldsAnOppositeBetGetsNoOffset)
{
    Bind();
    QStringList ids;
    // The lay of 10 already answers the back, so the back's row must not offer an offset.
    Pair({{btBack, 3.0, 10}, {btLay, 2.8, 10}}, &ids);
    ClickRow(Frame->lvMatchedBets, RowOf(Frame->lvMatchedBets, ids[0]));
    EXPECT_FALSE(Frame->cmdAddPendingOffsetBet->isEnabled());
}

TEST_F(TradesTest, ALayMatchedAtFourGetsABackStopLossAtThreePointNineAndThreeSeventyFive)
{
    // The trigger is two ticks from the bet's price and the stop five.
    Host.Params.Safety = 2;
    Host.Params.PlaceStopAt = 5;
    Bind();
    const QString ref = Bet({btLay, 4.0, 10});
    Refresh();
    ClickRow(Frame->lvMatchedBets, RowOf(Frame->lvMatchedBets, ref));
    ASSERT_TRUE(Frame->cmdAddPendingStopLossBet->isEnabled());
    TDialogDriver driver;
    double trigger = 0, stop = 0;
    // Starts as the wrong side on purpose, so that btBack can only have come from the form.
    TBidType side = btLay;
    driver.Then<TEditPendingStopLossForm>([&](TEditPendingStopLossForm* form) {
        trigger = form->edTriggerOdds->Value();
        stop = form->edOdds->Value();
        side = form->BetType();
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    Frame->cmdAddPendingStopLossBet->trigger();
    ASSERT_TRUE(driver.Finished());
    EXPECT_NEAR(trigger, 3.9, 1e-9);
    EXPECT_NEAR(stop, 3.75, 1e-9);
    EXPECT_EQ(side, btBack);
    {
        auto pairs = Market->TradingPairs().ReadLocked();
        ASSERT_EQ(pairs->Count(), 1);
        const TTradingPair& pair = (*pairs)[0];
        EXPECT_NE(pair.LayBets().FindBet(ref), nullptr);
        EXPECT_EQ(pair.TradeKind(), tkLayBack);
        // Unlike an offset, which waits in the market's PendingBets, a stop loss is kept in its
        // pair. The pending list still shows both kinds.
        ASSERT_EQ(pair.PendingStopLossBets().Count(), 1);
        const TPendingStopLossBet& order = pair.PendingStopLossBets()[0];
        EXPECT_EQ(order.BetType(), btBack);
        EXPECT_NEAR(order.TriggerAt(), 3.9, 1e-9);
        EXPECT_NEAR(order.Odds(), 3.75, 1e-9);
        EXPECT_EQ(order.TrailingThreshold(), 2);
        EXPECT_EQ(order.MarketId(), TradesMarketId);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->lvPendingBets->topLevelItemCount() == 1; }, WaitMs));
    // One stop loss per pair.
    ClickRow(Frame->lvMatchedBets, RowOf(Frame->lvMatchedBets, ref));
    EXPECT_FALSE(Frame->cmdAddPendingStopLossBet->isEnabled());
}

TEST_F(TradesTest, AConsolidatedAverageRowDisablesBothAddPendingCommands)
{
    Bind();
    Bet({btBack, 3.0, 10});
    Bet({btBack, 2.0, 10});
    Refresh();
    // With two separate rows each one stands for a real bet, so both commands are on. This rules
    // out that they are off for another reason later.
    ClickRow(Frame->lvMatchedBets, 0);
    EXPECT_TRUE(Frame->cmdAddPendingOffsetBet->isEnabled());
    EXPECT_TRUE(Frame->cmdAddPendingStopLossBet->isEnabled());
    ClickCheckBox(Frame->chkAverageOdds);
    ASSERT_EQ(Frame->lvMatchedBets->topLevelItemCount(), 1);
    // The average of the two bets carries the reference 0 and so names no single bet to attach an
    // order to.
    ASSERT_EQ(Frame->lvMatchedBets->topLevelItem(0)->text(1 + bsBetRef), QStringLiteral("0"));
    ClickRow(Frame->lvMatchedBets, 0);
    EXPECT_FALSE(Frame->cmdAddPendingOffsetBet->isEnabled());
    EXPECT_FALSE(Frame->cmdAddPendingStopLossBet->isEnabled());
    // The bet-list pop-up menu ends with the two commands.
    const QList<QAction*> items = Frame->PopupMenu1->actions();
    // Three entries are read from the end of the menu, so it needs at least that many.
    ASSERT_GE(items.size(), 3);
    EXPECT_TRUE(items[items.size() - 3]->isSeparator());
    EXPECT_EQ(items[items.size() - 2], Frame->cmdAddPendingOffsetBet);
    EXPECT_EQ(items.last(), Frame->cmdAddPendingStopLossBet);
}

// A confirmed record that does not read adds no order, and no pair or
// existing bet either.
TEST_F(TradesTest, ARecordThatDoesNotReadLeavesNoPairBehind)
{
    Bind();
    TTradeBetRow row;
    row.SelectionId = 11;
    row.BetRef = Bet({btBack, 3.0, 10});
    row.Price = 3.0;
    row.Stake = 10;
    Refresh();
    // One text has no fields at all, the other has the right shape but a price that is no number.
    for (const char* bad : {"not a record", "11;3.x;10;B;0;NONE;E;0"}) {
        EXPECT_FALSE(AddPendingOffsetBet(*Market, row, 10, QLatin1String(bad))) << bad;
        EXPECT_FALSE(AddPendingStopLoss(*Market, row, QLatin1String(bad))) << bad;
    }
    // Here the fields before the time are filled in, and the unreadable time alone has to reject
    // the record.
    EXPECT_FALSE(AddPendingStopLoss(*Market, row, QStringLiteral("104;1;11;0;L;3.1;3.25;0;2;0;NONE;not a time;;")));
    // The record has to be read before anything is changed: had the pair been made first, it would
    // be left over here.
    EXPECT_EQ(PairCount(), 0);
    EXPECT_EQ(PendingCount(), 0);
    // Readable ones add the order with the pair that holds the bet at its
    // whole stake (the row showing a part of it).
    row.Stake = 6;
    EXPECT_TRUE(AddPendingOffsetBet(*Market, row, 10, PendingOffsetRecord(row, 10, 2, false, bpNone)));
    TStopLossSettings settings;
    settings.Safety = 2;
    settings.PlaceStopAt = 5;
    EXPECT_TRUE(AddPendingStopLoss(*Market, row, PendingStopLossRecord(TradesMarketId, 1, row, settings)));
    auto pairs = Market->TradingPairs().ReadLocked();
    // Both orders belong to the same bet, so the second one joins the pair made for the first.
    ASSERT_EQ(pairs->Count(), 1);
    const TExistingBet* bet = (*pairs)[0].BackBets().FindBet(row.BetRef);
    ASSERT_NE(bet, nullptr);
    EXPECT_NEAR(bet->SingleBets()[0].Stake(), 10, 1e-9);
    EXPECT_EQ((*pairs)[0].PendingStopLossBets().Count(), 1);
    EXPECT_NEAR(Market->PendingBets().ReadLocked()->Items(0)->FirstBetStake(), 10, 1e-9);
}

// ---- The pane's cancel commands ---------------------------------------------------------------

TEST_F(TradesTest, CancelSelectedOnAPairCancelsOnlyItsUnmatchedBets)
{
    Bind();
    QStringList ids;
    const quint64 id = Pair({{btBack, 3.0, 10}, {btLay, 2.5, 5, false}}, &ids);
    // An unmatched lay outside the pair, there to show that the cancel does not spread to the rest
    // of the market.
    const QString other = Bet({btLay, 2.4, 3, false});
    Refresh();
    SelectPair(id);
    ASSERT_TRUE(Frame->cmdCancelSelectedBets->isEnabled());
    Frame->cmdCancelSelectedBets->trigger();
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(Calls("cancelOrders"), 1u);
    EXPECT_FALSE(Betting->Order(ids[1].toStdString()).Executable());
    EXPECT_TRUE(Betting->Order(other.toStdString()).Executable());
    // The id is searched for together with its key, so the same digits elsewhere in the request do
    // not count.
    EXPECT_EQ(LastBody("cancelOrders").find("\"betId\":\"" + other.toStdString()), std::string::npos);

    // Every bet matched: nothing to cancel.
    SelectPair(Pair({{btBack, 3.0, 10}, {btLay, 2.5, 5}}));
    EXPECT_FALSE(Frame->cmdCancelSelectedBets->isEnabled());
    EXPECT_TRUE(Frame->PopupMenu2->actions().contains(Frame->cmdCancelSelectedBets));
}

TEST_F(TradesTest, TheRepeatCommandEndsTheRepetitionOfATrade)
{
    Bind();
    const quint64 plain = Pair({{btBack, 3.0, 10, false}});
    const quint64 repeating = Pair({{btBack, 3.0, 10, false}});
    {
        auto pairs = Market->TradingPairs().WriteLocked();
        // MakeTradeInfo gives the pair its trade info. The plain pair is left without such a call,
        // which makes the two differ in nothing else.
        pairs->FindPairById(repeating)->MakeTradeInfo()->SetRepeatCountOnSuccess(3);
    }
    SelectPair(plain);
    EXPECT_FALSE(Frame->cmdCancelRepeatOnSuccess->isEnabled());
    SelectPair(repeating);
    ASSERT_TRUE(Frame->cmdCancelRepeatOnSuccess->isEnabled());
    EXPECT_EQ(Frame->PopupMenu2->actions().last(), Frame->cmdCancelRepeatOnSuccess);
    Frame->cmdCancelRepeatOnSuccess->trigger();
    // The trade info is removed altogether, not just set to no repeats, and the command turns
    // itself off at once.
    EXPECT_EQ(Market->TradingPairs().ReadLocked()->FindPairById(repeating)->TradeInfo(), nullptr);
    EXPECT_FALSE(Frame->cmdCancelRepeatOnSuccess->isEnabled());
    // Ending the repetition is a local change, with no request to the exchange.
    EXPECT_EQ(Market->TransReqCount(), 0);
}
