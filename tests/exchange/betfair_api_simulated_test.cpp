// The exchange client in simulation: bet operations go to the simulation
// matcher and never to the exchange; price reads ask the exchange for no
// orders and take the bets from the matcher.

#include "betfair_ops_fixture.h"
#include "simulation_mgr_fixture.h"

#include <exchange/api_adapters.h>
#include <exchange/bf_api_exception.h>
#include <exchange/simulation_mgr.h>
#include <model/bet_records.h>
#include <model/market_records.h>
#include <model/record_fields.h>

namespace {

constexpr int SimMarketId = 7100;

QString SimQ(const char* text)
{
    return QString::fromUtf8(text);
}

class BetfairSimulatedTest : public BetfairOpsTest {
protected:
    void SetUp() override
    {
        BetfairOpsTest::SetUp();
        TDoubleMarket market = StandardMarket();
        market.MarketId = "1.7100";
        Betting->AddMarket(market);
        // An order the exchange holds must not show in simulation.
        TDoubleOrder order;
        order.MarketId = "1.7100";
        order.SelectionId = 11;
        order.Price = 5;
        order.Size = 4;
        Betting->AddOrder(order);

        RemoveSimulatedMarket(1, SimMarketId);
        Live.SetTurningInplay(true);
        Live.SetRunner({11, {{2.0, 30}}, {{2.02, 20}}, {}, 0, 0});
        Live.SetRunner({22, {{3.5, 12}}, {{3.6, 15}}, {}, 0, 0});
        UpdateSimulatedMarket(Live);
    }

    void TearDown() override
    {
        RemoveSimulatedMarket(1, SimMarketId);
        BetfairOpsTest::TearDown();
    }

    size_t OrderCalls() const
    {
        return CallsOf("placeOrders") + CallsOf("cancelOrders") + CallsOf("updateOrders")
            + CallsOf("replaceOrders");
    }

    TTestSimMarket Live{SimMarketId};
};

TEST_F(BetfairSimulatedTest, BetOperationsGoToTheMatcher)
{
    QString placed;
    ASSERT_TRUE(Api->PlaceBets(1, SimMarketId, true, SimQ("11;2.5;5;B;0;NONE;E;0\r\n22;4;6;B;0;NONE;E;0"),
                               QString(), QString(), 0, placed));
    const auto reports = DecodeRecordLines<TPlaceReport>(placed, DecodePlaceReport);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_FALSE(reports[0].BetId.isEmpty());
    EXPECT_DOUBLE_EQ(reports[0].Price, 2.5);
    EXPECT_DOUBLE_EQ(reports[0].SizeMatched, 0);
    const QString first = reports[0].BetId;
    const QString second = reports[1].BetId;

    QString changed;
    ASSERT_TRUE(Api->ChangeBPs(1, SimMarketId, true, first + SimQ(";11;0;B;2.5;5;NONE;IP"), changed));
    EXPECT_EQ(DecodeRecordLines<TUpdateReport>(changed, DecodeUpdateReport).at(0),
              (TUpdateReport{first, true, QString(), bpIP}));

    QString replaced;
    ASSERT_TRUE(Api->ReplaceBets(1, SimMarketId, true, 0, second + SimQ(";E;NONE;22;0;B;6;0;4;4.1"), replaced));
    const auto replacement = DecodeRecordLines<TReplaceReport>(replaced, DecodeReplaceReport);
    ASSERT_EQ(replacement.size(), 1);
    EXPECT_EQ(replacement[0].CancelledBetId, second);
    EXPECT_DOUBLE_EQ(replacement[0].Price, 4.1);

    QString cancelled;
    ASSERT_TRUE(Api->CancelBets(1, SimMarketId, true, first + SimQ(";11;0;B;2.5;5;0"), QString(), QString(), cancelled));
    const auto cancels = DecodeRecordLines<TCancelReport>(cancelled, DecodeCancelReport);
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_TRUE(cancels[0].Success);
    EXPECT_DOUBLE_EQ(cancels[0].SizeCancelled, 5);

    // Nothing reached the exchange, and the transactions were counted as live ones are.
    EXPECT_EQ(OrderCalls(), 0u);
    const auto transactions = Api->TransReqs();
    ASSERT_EQ(transactions.size(), 2u);
    EXPECT_EQ(transactions[0].AMethod, SimQ("placeOrders"));
    EXPECT_EQ(transactions[0].ABetCount, 2);
    EXPECT_EQ(transactions[1].AMethod, SimQ("replaceOrders"));
    EXPECT_EQ(transactions[1].ABetCount, 1);
}

TEST_F(BetfairSimulatedTest, PriceReadsTakeTheBetsFromTheMatcher)
{
    QString placed;
    ASSERT_TRUE(Api->PlaceBets(1, SimMarketId, true, SimQ("11;2.5;5;B;0;NONE;E;0"), QString(), QString(), 0, placed));
    const QString betId = DecodeRecordLines<TPlaceReport>(placed, DecodePlaceReport).at(0).BetId;

    QString prices, info, matched, unmatched, voided, volumes;
    ASSERT_TRUE(Api->GetMarketPricesCompressed(1, SimMarketId, true, 0, false, false, 3, prices, info, matched,
                                               unmatched, voided, volumes));
    EXPECT_EQ(QString::fromStdString(LastBody("listMarketBook")),
              MarketPricesRequest(1, SimMarketId, true, 0, false, false, 3));
    EXPECT_EQ(DecodeRecordLines<TRunnerPriceRecord>(prices, DecodeRunnerPriceRecord).size(), 3);
    const auto lines = DecodeBetLines(unmatched);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].BetId, betId);
    EXPECT_DOUBLE_EQ(lines[0].Price, 2.5);
    EXPECT_TRUE(matched.isEmpty());

    ASSERT_TRUE(Api->GetCompleteMarketPricesCompressed(1, SimMarketId, true, 0, true, true, prices, info, matched,
                                                       unmatched, voided, volumes));
    EXPECT_EQ(QString::fromStdString(LastBody("listMarketBook")),
              CompleteMarketPricesRequest(1, SimMarketId, true, 0, true, true));
    EXPECT_EQ(DecodeBetLines(unmatched).size(), 1);

    // The bets alone: counted as a data request, the exchange not asked.
    const size_t bookCalls = CallsOf("listMarketBook");
    const size_t dataRequests = Api->DataReqs().size();
    unmatched.clear();
    ASSERT_TRUE(Api->GetMUBets(1, SimMarketId, true, 0, matched, unmatched, voided));
    EXPECT_EQ(CallsOf("listMarketBook"), bookCalls);
    ASSERT_EQ(Api->DataReqs().size(), dataRequests + 1);
    EXPECT_EQ(Api->DataReqs().back().AMethod, SimQ("listMarketBook"));
    EXPECT_EQ(DecodeBetLines(unmatched).at(0).BetId, betId);
}

TEST_F(BetfairSimulatedTest, TheMatchersRefusalsAreExplainedToo)
{
    Live.SetTurningInplay(false);
    UpdateSimulatedMarket(Live);
    QString placed;
    try {
        Api->PlaceBets(1, SimMarketId, true, SimQ("11;2.5;5;B;0;IP;E;0"), QString(), QString(), 0, placed);
        ADD_FAILURE() << "the matcher took a bet it should refuse";
    } catch (const EBFAPIException& error) {
        EXPECT_TRUE(error.Message().startsWith(SimQ("This market does not allow you to place \"Keep\" bets.")))
            << error.Message().toStdString();
    }
    EXPECT_EQ(OrderCalls(), 0u);
}

} // namespace
