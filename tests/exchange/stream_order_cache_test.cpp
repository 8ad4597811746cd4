/*
 * Plays the exchange's side of an order stream against the order cache. Lines of JSON go through a
 * reader into the cache, which compares each runner's bets with the matched ladders of the stream;
 * where they disagree, NextRequest hands out a request, and ApplyAnswer takes a made-up answer
 * back. The request's Description ties the two together: it stays in flight until an answer, even
 * an empty one, is applied under it, so a test takes a request before it answers. The price ladder
 * is also tested by itself, and mutated lines and answers are run with fixed seeds.
 */
#include <exchange/stream_cache_reader.h>
#include <exchange/stream_line.h>
#include <exchange/stream_order_cache.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/exception.h>

#include <tests/model/time_zone_fixture.h>
#include "stream_api_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Wraps items, the finished text of a JSON array, in an order change message. Nothing is escaped
// or checked, so a caller can pass broken text. With ct left null the line carries no "ct" and is
// a delta; with "SUB_IMAGE" it replaces what the cache holds.
std::string Ocm(const std::string& items, const char* ct = nullptr)
{
    std::string line = R"({"op":"ocm","id":3,"clk":"c")";
    if (ct)
        line += std::string(R"(,"ct":")") + ct + '"';
    return line + R"(,"oc":)" + items + "}";
}

// An order of "uo" with the fields the tests vary.
std::string Order(const std::string& id, const char* side, double sm, double sr, const char* ot = "L",
                  const char* extra = "")
{
    // std::to_string writes six decimals, so a size of 5 goes out as 5.000000. The side is the
    // stream's short form, "B" or "L", and extra is pasted in before the closing brace, so it has
    // to start with its own comma, as in ,"ld":1.
    return R"({"id":")" + id + R"(","p":2,"s":5,"side":")" + side + R"(","pt":"L","ot":")" + ot
           + R"(","pd":1566480793000,"sm":)" + std::to_string(sm) + R"(,"sr":)" + std::to_string(sr)
           + R"(,"sl":0,"sc":0,"sv":0)" + extra + "}";
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty cache and no
// request in flight.
class StreamOrderCacheTest : public ::testing::Test {
protected:
    // A fatal assertion leaves only the function it stands in: after a line that is not read, Read
    // returns, but the calling test goes on.
    void Read(const std::string& line) { ASSERT_TRUE(Reader.ReadLine(line)) << line; }
    // Finds a runner that must exist. ASSERT macros need a function returning void, so a missing
    // market or runner is reported by an exception, which ends the test. Market "1.5" is looked up
    // as the pair 1 and 5, and the handicap is part of a runner's key. The reference is good only
    // while the cache keeps that runner, so look it up again after an image.
    TRunnerBetData& Runner(int marketId, int selectionId, double hc = 0)
    {
        TMarketBetData* market = Cache.Find(1, marketId);
        if (!market)
            throw std::runtime_error("no market");
        TRunnerBetData* runner = market->FindRunner(selectionId, hc);
        if (!runner)
            throw std::runtime_error("no runner");
        return *runner;
    }
    // Appends a match behind the cache's back. The states of bet and runner are not worked out
    // again here; the test calls ValidateBet and ValidateRunner when it wants them to be.
    static void AddMatch(TBetData& bet, float price, float size)
    {
        auto match = std::make_unique<TMatchData>();
        match->Price = price;
        match->Size = size;
        bet.Matches.push_back(std::move(match));
    }

    TStreamOrderCache Cache;
    // Declared after Cache because it holds the cache's address: members are destroyed in reverse
    // order, so the reader goes first.
    TStreamCacheReader Reader{nullptr, &Cache};
};

TEST(PriceDataTest, KeysByHundredthsWithTiesToEven)
{
    TPriceData ladder;
    // 2.125 and 2.375 are exact in binary, so times 100 they are true ties, 212.5 and 237.5. The
    // two together pin the rule: rounding halves up would give 213 for the first, rounding them
    // down 237 for the second.
    ladder.SetAmount(2.125f, 1);
    ladder.SetAmount(2.375f, 2);
    ladder.SetAmount(1.5f, 3);
    ASSERT_EQ(ladder.Count(), 3);
    // 1.5 was set last but comes first: items are ordered by price, not by the time they were
    // added.
    EXPECT_FLOAT_EQ(ladder.GetItem(0).Odds, 1.5f);
    EXPECT_FLOAT_EQ(ladder.GetItem(1).Odds, 2.12f) << "2.125 ties to 212";
    EXPECT_FLOAT_EQ(ladder.GetItem(2).Odds, 2.38f) << "2.375 ties to 238";
    EXPECT_FLOAT_EQ(ladder.GetAmount(2.12f), 1);
    EXPECT_FLOAT_EQ(ladder.GetAmount(2.38f), 2);
    // An index past the end or below zero gives an item of zeros instead of failing.
    EXPECT_FLOAT_EQ(ladder.GetItem(3).Odds, 0);
    EXPECT_FLOAT_EQ(ladder.GetItem(-1).Amount, 0);

    ladder.SetAmount(1.5f, -1);   // negative: nothing
    ladder.SetAmount(0.5f, 9);    // below 1: nothing
    ladder.SetAmount(3.0f, 0);    // zero for an absent price: nothing
    ladder.SetAmount(1.5f, 0.0005f); // zero within the tolerance: removed
    // Of the four calls only the last changes the number of prices, from three to two.
    ASSERT_EQ(ladder.Count(), 2);
    EXPECT_FLOAT_EQ(ladder.GetAmount(1.5f), 0);
    // 2.12 has the key 212, the same as 2.125 above, so this replaces the amount 1 rather than
    // adding a price. The sum is then 7 + 2 = 9.
    ladder.SetAmount(2.12f, 7);
    EXPECT_FLOAT_EQ(ladder.GetAmount(2.125f), 7);
    EXPECT_DOUBLE_EQ(ladder.Sum(), 9);
}

TEST_F(StreamOrderCacheTest, MatchesThatAgreeWithTheExchangeMakeTheRunnerValid)
{
    // The order says 5 is matched, and the ladder in "mb" splits that into 3 at 2.0 and 2 at 2.2.
    // Both are totals; the single matches behind them are still unknown.
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("101", "B", 5, 0) + R"(],"mb":[[2,3],[2.2,2]]}]}])"));
    TRunnerBetData& runner = Runner(5, 11);
    ASSERT_EQ(runner.Bets.size(), 1u);
    TBetData& bet = *runner.Bets[0];
    EXPECT_EQ(bet.BetId, QStringLiteral("101"));
    EXPECT_EQ(bet.BetType, btBack);
    EXPECT_EQ(bet.IsValid(), vsInvalid) << "the stream brings no matches";
    EXPECT_EQ(runner.IsValid(), rvsInvalidMatches);
    // 3 at 2.0 and 2 at 2.2 add up to the order's 5 and also rebuild the ladder of "mb", so both
    // checks are met.
    AddMatch(bet, 2, 3);
    AddMatch(bet, 2.2f, 2);
    ValidateBet(bet);
    ValidateRunner(runner);
    EXPECT_EQ(runner.IsValid(), rvsValid);
    AddMatch(bet, 2.2f, 0); // same sum, but a ladder that still agrees
    ValidateRunner(runner);
    EXPECT_EQ(runner.IsValid(), rvsValid);
    // Moves the matched 2 from price 2.2 to 2.4. The sizes still add up to 5, so the bet has its
    // full amount and only the comparison by price can fail; hence the state is rvsInvalidBets and
    // not rvsInvalidMatches.
    bet.Matches.back()->Price = 2.4f;
    bet.Matches.back()->Size = 0;
    bet.Matches[1]->Price = 2.4f;
    ValidateRunner(runner);
    EXPECT_EQ(runner.IsValid(), rvsInvalidBets) << "the matched ladder disagrees with \"mb\"";
}

TEST_F(StreamOrderCacheTest, ABetWithoutItsMatchesAsksForThemByBetId)
{
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"hc":-0.25,"uo":[)" + Order("78996704480", "B", 5, 0)
             + R"(],"mb":[[2,5]]}]}])"));
    EXPECT_EQ(Cache.Find(1, 5)->IsValid(), vsInvalid);
    TOrderRefreshRequest request;
    ASSERT_TRUE(Cache.NextRequest(request));
    EXPECT_TRUE(request.RunnerRequest);
    // The description names the runner by market, selection and handicap. "L" is followed by the
    // list of bets wanted, where "A" stands for all of them. It is also the key under which the
    // request counts as in flight.
    EXPECT_EQ(request.Description, QStringLiteral("R;1;5;11;-0.25;L;78996704480"));
    EXPECT_EQ(request.Params,
              QStringLiteral("{\"marketId\":\"1.5\", \"selectionId\":11, \"handicap\":-0.25, "
                             "\"orderProjection\":\"ALL\", \"matchProjection\":\"NO_ROLLUP\", "
                             "\"betIds\":[\"78996704480\"]}"));
    EXPECT_FALSE(Cache.NextRequest(request)) << "a request in flight is not repeated";

    // The answer brings the matches back; the request is released.
    Cache.ApplyAnswer(R"([{"marketId":"1.5","status":"OPEN","runners":[{"selectionId":11,"handicap":-0.25,)"
                      R"("orders":[{"betId":"78996704480","sizeMatched":5}],"matches":[)"
                      R"({"betId":"78996704480","matchId":" m1 ","price":2,"size":3,"matchDate":"2024-03-05T14:30:00.000Z"},)"
                      R"({"betId":"78996704480","matchId":"m2","price":2,"size":2}]}]}])",
                      request.Description);
    // Released by the same description the request was given; without this the runner could not be
    // asked for again.
    EXPECT_TRUE(Cache.RequestsInFlight().isEmpty());
    TRunnerBetData& runner = Runner(5, 11, -0.25);
    // The two matches of 3 and 2 at price 2 make up the 5 that both the order and "mb" report,
    // which turns the runner and then its market valid. The blanks around "m1" are trimmed.
    ASSERT_EQ(runner.Bets[0]->Matches.size(), 2u);
    EXPECT_EQ(runner.Bets[0]->Matches[0]->MatchId, QStringLiteral("m1"));
    EXPECT_EQ(runner.IsValid(), rvsValid);
    EXPECT_EQ(Cache.Find(1, 5)->IsValid(), vsValid);
    EXPECT_EQ(Cache.Find(1, 5)->MarketStatus, QStringLiteral("OPEN"));
    EXPECT_FALSE(Cache.NextRequest(request));
}

TEST_F(StreamOrderCacheTest, ALimitOnCloseOrderInADeltaAsksForAllBetsOfTheRunner)
{
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("1", "L", 0, 5, "LOC") + "," + Order("2", "B", 0, 5)
             + R"(]}]}])", "SUB_IMAGE"));
    // No size is matched here, so it is the on-close order and not a missing match that keeps the
    // runner from being valid after the image.
    EXPECT_EQ(Runner(5, 11).IsValid(), rvsInvalidBets);
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("3", "L", 0, 4, "LOC") + R"(]}]}])"));
    TRunnerBetData& runner = Runner(5, 11);
    EXPECT_EQ(runner.Bets[0]->IsValid(), vsInvalid);
    EXPECT_EQ(runner.Bets[2]->IsValid(), vsInvalid);
    EXPECT_EQ(runner.IsValid(), rvsInvalidBets);
    TOrderRefreshRequest request;
    ASSERT_TRUE(Cache.NextRequest(request));
    // With "A" the request lists no bet ids, so the answer can show which on-close orders still
    // exist.
    EXPECT_EQ(request.Description, QStringLiteral("R;1;5;11;0;A"));
    EXPECT_EQ(request.Params.indexOf(QLatin1String("betIds")), -1);

    // The answer: bet 1 is still there, bet 3 is gone.
    Cache.ApplyAnswer(R"([{"marketId":"1.5","status":"OPEN","runners":[{"selectionId":11,"handicap":0,)"
                      R"("orders":[{"betId":"1","orderType":"LIMIT_ON_CLOSE","side":"LAY","sizeRemaining":5}]}]}])",
                      request.Description);
    // The answer names one bet, yet two are left: being absent from it is not enough for every
    // kind of order to be dropped. The runner is updated in place, so the reference taken before
    // the answer still holds.
    ASSERT_EQ(runner.Bets.size(), 2u);
    EXPECT_EQ(runner.Bets[0]->BetId, QStringLiteral("1"));
    EXPECT_EQ(runner.Bets[0]->IsValid(), vsValid);
    EXPECT_EQ(runner.IsValid(), rvsValid);
}

TEST_F(StreamOrderCacheTest, DeltaRulesForOrdersAndMatchedLadders)
{
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("1", "B", 0, 5) + "," + Order("2", "L", 0, 5)
             + R"(],"mb":[[2,1]]}]}])"));
    // A fully cancelled exchange bet goes; "mb" [[2.0, 0]] removes, [[3.0, 0]] creates nothing.
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("1", "B", 0, 0) + R"(],"mb":[[2.0,0],[3.0,0],[0.5,1],[4,1,1]]}]}])"));
    // The last two entries of that ladder leave nothing behind either: 0.5 lies below the lowest
    // price of 1, and [4,1,1] has three members where a price and a size are expected.
    TRunnerBetData& runner = Runner(5, 11);
    ASSERT_EQ(runner.Bets.size(), 1u);
    EXPECT_EQ(runner.Bets[0]->BetId, QStringLiteral("2"));
    EXPECT_EQ(runner.MBList.Count(), 0);
    // A lapsed on-close order goes; in a full image it is not even added.
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("5", "B", 0, 5, "MOC", R"(,"ld":1)") + R"(]}]}])"));
    EXPECT_EQ(runner.FindBet(QStringLiteral("5")), nullptr);
    // A runner "fullImage" starts the runner afresh; a market one the market.
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"fullImage":true,"uo":[)" + Order("6", "B", 0, 5) + R"(]}]}])"));
    // Looked up anew instead of going through runner, because the full image has started the
    // runner afresh and the old reference may no longer hold.
    ASSERT_EQ(Runner(5, 11).Bets.size(), 1u);
    EXPECT_EQ(Runner(5, 11).Bets[0]->BetId, QStringLiteral("6"));
    // The market's image lists only runner 12, so runner 11 must be gone although no line removed
    // it.
    Read(Ocm(R"([{"id":"1.5","fullImage":true,"orc":[{"id":12}]}])"));
    EXPECT_EQ(Cache.Find(1, 5)->FindRunner(11, 0), nullptr);
    // A full image frees every market.
    Read(Ocm(R"([{"id":"1.6"}])", "SUB_IMAGE"));
    EXPECT_EQ(Cache.Find(1, 5), nullptr);
    EXPECT_NE(Cache.Find(1, 6), nullptr);
}

TEST_F(StreamOrderCacheTest, MarketsInFlightAreLeftOutAndTwentyMarketsAtMost)
{
    // Builds a market with two runners whose orders are matched but have no matches yet. The
    // second runner's bet id is the first one's with a "0" added, so "7" gives the bets 7 and 70.
    auto invalid = [](int market, const char* betId) {
        return R"({"id":"1.)" + std::to_string(market) + R"(","orc":[{"id":11,"uo":[)" + Order(betId, "B", 5, 0)
               + R"(],"mb":[[2,5]]},{"id":12,"uo":[)" + Order(std::string(betId) + "0", "B", 5, 0)
               + R"(],"mb":[[2,5]]}]})";
    };
    Read(Ocm("[" + invalid(5, "7") + "]"));
    TOrderRefreshRequest request;
    ASSERT_TRUE(Cache.NextRequest(request));
    // Two invalid runners are combined in one market request, marked "M", which lists the bets of
    // both. A single runner would get a request of its own, marked "R".
    EXPECT_EQ(request.Description, QStringLiteral("M;1.5;L;7,70")) << "one market, two runners";
    EXPECT_FALSE(request.RunnerRequest);
    EXPECT_EQ(request.Params, QStringLiteral("{\"marketIds\":[\"1.5\"], \"orderProjection\":\"ALL\", "
                                             "\"matchProjection\":\"NO_ROLLUP\", \"includeOverallPosition\":true, "
                                             "\"betIds\":[\"7\",\"70\"]}"));
    // A market request with "A" in flight covers its market.
    Cache.ApplyAnswer({}, request.Description);
    // The empty answer above freed the first request but left runners 11 and 12 invalid. The
    // on-close order of runner 13 needs all bets, and that need wins for the whole market: the
    // next request has "A" instead of a list of ids.
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":13,"uo":[)" + Order("8", "L", 0, 3, "LOC") + R"(]}]}])"));
    ASSERT_TRUE(Cache.NextRequest(request));
    EXPECT_EQ(request.Description, QStringLiteral("M;1.5;A"));
    // Market 1.5 is still in flight with "A", so only the new market 1.6 is asked for.
    Read(Ocm("[" + invalid(6, "9") + "]"));
    ASSERT_TRUE(Cache.NextRequest(request));
    EXPECT_EQ(request.Description, QStringLiteral("M;1.6;L;9,90"));

    std::string items = "[";
    // Twenty-five markets, 1.10 to 1.34. The request may name only the first twenty, up to 1.29,
    // and the image has removed 1.5 and 1.6 beforehand. Only the start of the description is
    // compared, since the bet ids follow it.
    for (int market = 10; market < 35; ++market)
        items += (market > 10 ? "," : "") + invalid(market, "1");
    Read(Ocm(items + "]", "SUB_IMAGE"));
    ASSERT_TRUE(Cache.NextRequest(request));
    QString expected = QStringLiteral("M;");
    for (int market = 10; market < 30; ++market)
        expected += (market > 10 ? QStringLiteral(",1.") : QStringLiteral("1.")) + QString::number(market);
    EXPECT_TRUE(request.Description.startsWith(expected + QStringLiteral(";L;"))) << request.Description.toStdString();
}

// Answers that leave a runner invalid (the exchange's own data does not add
// up) hold it back for a second, then two, ...; a valid runner asks at once.
TEST_F(StreamOrderCacheTest, ARunnerAnswersLeaveInvalidWaitsLongerEachTime)
{
    // The test moves time by hand, so it needs no sleeping and can check the pause to the
    // millisecond. The clock is declared before the scope that uses it and so outlives it.
    TManualClock clock;
    TScopedClock scoped(clock);
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("7", "B", 5, 0) + R"(],"mb":[[2,5]]}]}])"));
    // Brings only 3 of the 5 matched: a well-formed answer that still leaves the runner invalid.
    const std::string short_ = R"([{"marketId":"1.5","status":"OPEN","runners":[{"selectionId":11,"handicap":0,)"
                               R"("matches":[{"betId":"7","price":2,"size":3}]}]}])";
    TOrderRefreshRequest request;
    for (const qint64 pause : {1000, 2000, 4000}) {
        ASSERT_TRUE(Cache.NextRequest(request));
        Cache.ApplyAnswer(short_, request.Description);
        EXPECT_EQ(Runner(5, 11).IsValid(), rvsInvalidMatches);
        EXPECT_FALSE(Cache.NextRequest(request)) << "asked again at once after " << pause;
        // Checks both sides of the limit: one millisecond before the pause ends nothing is asked
        // for, and with the last millisecond the request is due. Each further short answer doubles
        // the pause.
        clock.Advance(pause - 1);
        EXPECT_FALSE(Cache.NextRequest(request));
        clock.Advance(1);
    }
    // A failed call is no answer: the runner is asked for again at once.
    ASSERT_TRUE(Cache.NextRequest(request));
    // The clock stands still between this empty answer and the next request, which shows that a
    // failed call starts no pause.
    Cache.ApplyAnswer({}, request.Description);
    ASSERT_TRUE(Cache.NextRequest(request));
    Cache.ApplyAnswer(R"([{"marketId":"1.5","status":"OPEN","runners":[{"selectionId":11,"handicap":0,)"
                      R"("matches":[{"betId":"7","price":2,"size":5}]}]}])",
                      request.Description);
    EXPECT_EQ(Runner(5, 11).IsValid(), rvsValid);
    // Becoming valid clears the pause, so the next trouble does not carry on from 4000.
    EXPECT_EQ(Runner(5, 11).RetryPauseMs, 0);
    // Bet 8 adds 1 to the ladder, 5 + 1 = 6, but comes without its match, which makes the runner
    // invalid again.
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("8", "B", 1, 0) + R"(],"mb":[[2,6]]}]}])"));
    EXPECT_TRUE(Cache.NextRequest(request)) << "a runner that was valid is asked for at once";
}

// Markets in flight do not count toward the twenty of a request: the
// twenty-first market is asked for while the first twenty are in flight.
TEST_F(StreamOrderCacheTest, OnlyMarketsNotInFlightCountTowardTwenty)
{
    std::string items = "[";
    // Twenty-one markets, 1.10 to 1.30, with one runner each. The bet id equals the market's
    // number, so the description shows which bet was asked for.
    for (int market = 10; market < 31; ++market)
        items += (market > 10 ? R"(,{"id":"1.)" : R"({"id":"1.)") + std::to_string(market)
                 + R"(","orc":[{"id":11,"uo":[)" + Order(std::to_string(market), "B", 5, 0) + R"(],"mb":[[2,5]]}]})";
    Read(Ocm(items + "]", "SUB_IMAGE"));
    TOrderRefreshRequest request;
    ASSERT_TRUE(Cache.NextRequest(request));
    EXPECT_TRUE(request.Description.startsWith(QStringLiteral("M;1.10,1.11,"))) << request.Description.toStdString();
    ASSERT_TRUE(Cache.NextRequest(request));
    // Only market 1.30 is left, and it has a single invalid runner, so a runner request is made
    // instead of a market one.
    EXPECT_EQ(request.Description, QStringLiteral("R;1;30;11;0;L;30"));
    EXPECT_FALSE(Cache.NextRequest(request));
}

// An answer of many bets: each bet gets exactly its own matches, in the
// answer's order, whatever order the matches come in; bets the runner lacks
// are read from the answer's orders.
TEST_F(StreamOrderCacheTest, AnAnswerOfManyBetsGivesEachItsOwnMatches)
{
    std::string orders;
    std::string line;
    for (int bet = 1; bet <= 300; ++bet)
        line += (bet > 1 ? "," : "") + Order(std::to_string(bet), "B", 3, 0);
    // Each of the 300 bets gets 2 at price 2 and 1 at price 3, which adds up to its 3 matched and
    // to the ladder's 600 and 300.
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + line + R"(],"mb":[[2,600],[3,300]]}]}])"));
    std::string matches;
    // The rounds are the outer loop and the bets run downwards, so a bet's two matches lie 300
    // entries apart and in the opposite order to the runner's bets. Matches given out by position
    // or by neighbourhood would land on the wrong bets.
    for (int round = 0; round < 2; ++round)
        for (int bet = 300; bet >= 1; --bet)
            matches += (matches.empty() ? "" : ",") + std::string(R"({"betId":")") + std::to_string(bet)
                       + R"(","matchId":"m)" + std::to_string(round) + R"(","price":)" + (round ? "3" : "2")
                       + R"(,"size":)" + (round ? "1" : "2") + "}";
    // Bets 301 and 302 are known only from the answer. Their matches have size 0, so they leave
    // the ladder's sums as they are.
    for (int bet = 301; bet <= 302; ++bet) {
        orders += (orders.empty() ? "" : ",") + std::string(R"({"betId":")") + std::to_string(bet)
                  + R"(","side":"BACK","orderType":"LIMIT","sizeMatched":0})";
        matches += R"(,{"betId":")" + std::to_string(bet) + R"(","price":2,"size":0})";
    }
    TOrderRefreshRequest request;
    ASSERT_TRUE(Cache.NextRequest(request));
    Cache.ApplyAnswer(R"([{"marketId":"1.5","status":"OPEN","runners":[{"selectionId":11,"handicap":0,"orders":[)"
                          + orders + R"(],"matches":[)" + matches + "]}]}]",
                      request.Description);
    TRunnerBetData& runner = Runner(5, 11);
    ASSERT_EQ(runner.Bets.size(), 302u);
    for (const auto& bet : runner.Bets) {
        const bool answerOnly = bet->BetId.toInt() > 300;
        ASSERT_EQ(bet->Matches.size(), answerOnly ? 1u : 2u) << bet->BetId.toStdString();
        if (!answerOnly) {
            EXPECT_EQ(bet->Matches[0]->MatchId, QStringLiteral("m0"));
            EXPECT_EQ(bet->Matches[1]->MatchId, QStringLiteral("m1"));
        }
    }
    EXPECT_EQ(runner.Bets[301]->BetId, QStringLiteral("302")) << "bets read from the answer in its order";
    EXPECT_EQ(runner.IsValid(), rvsValid);
}

// A delta of many orders, some finishing: finished bets go, the others stay
// in their order, an id seen twice in one line is one bet.
TEST_F(StreamOrderCacheTest, ADeltaOfManyOrdersKeepsOneBetAnId)
{
    std::string line;
    for (int bet = 1; bet <= 200; ++bet)
        line += (bet > 1 ? "," : "") + Order(std::to_string(bet), "B", 0, 5);
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + line + "]}]}]"));
    line.clear();
    // Each step finishes an odd bet, with nothing matched or remaining, and changes the even one
    // after it to 4. Removals and updates thus alternate within a single line.
    for (int bet = 1; bet <= 200; bet += 2)
        line += (bet > 1 ? "," : "") + Order(std::to_string(bet), "B", 0, 0) + "," + Order(std::to_string(bet + 1), "B", 0, 4);
    // Bet 1 was finished earlier in this same line and bet 2 was updated in it, so both must be
    // found in their current state, not as they were before the line.
    line += "," + Order("1", "B", 0, 2) + "," + Order("2", "B", 0, 3);
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + line + "]}]}]"));
    TRunnerBetData& runner = Runner(5, 11);
    // The 100 even bets, 2 to 200, keep their places, and bet 1 comes back behind them at index
    // 100. Bet 2 has 3 remaining, because its later entry overrides the 4.
    ASSERT_EQ(runner.Bets.size(), 101u);
    EXPECT_EQ(runner.Bets[0]->BetId, QStringLiteral("2"));
    EXPECT_FLOAT_EQ(runner.Bets[0]->SizeRemaining, 3);
    EXPECT_EQ(runner.Bets[99]->BetId, QStringLiteral("200"));
    EXPECT_EQ(runner.Bets[100]->BetId, QStringLiteral("1")) << "a finished bet seen again is a new bet";
}

// The answer's dates are read without the general conversion where they can
// be; they must come out as it gives them, to the last bit, in every zone:
// around changes of the clocks (New York's and London's on the hour, Lord
// Howe's half-hour change in the middle of a UTC hour, Kathmandu's quarter
// hour), across years, and for texts of other forms or no dates at all.
TEST_F(StreamOrderCacheTest, AnswerDatesAreTheLocalTimesOfTheGeneralConversion)
{
    // Many of these come in pairs, a millisecond before a change of the clocks and at it: 07:00
    // UTC on 10 March is New York's, 15:30 UTC on 5 October Lord Howe's. The later entries vary
    // the form, with an offset, a leading blank or a missing fraction, or name impossible dates.
    std::vector<std::string> dates = {"2024-03-10T06:59:59.999Z", "2024-03-10T07:00:00.000Z",
        "2024-11-03T05:59:59.999Z", "2024-11-03T06:00:00.000Z", "2024-03-31T00:59:59.999Z",
        "2024-03-31T01:00:00.000Z", "2024-10-27T00:30:00.000Z", "2024-10-27T01:00:00.001Z",
        "2024-10-05T15:29:59.999Z", "2024-10-05T15:30:00.000Z", "2024-10-05T15:59:59.999Z",
        "2024-04-06T14:59:59.999Z", "2024-04-06T15:00:00.000Z", "1985-12-31T18:29:59.999Z",
        "1985-12-31T18:45:00.000Z", "2024-02-29T23:59:59.999Z", "1900-01-01T00:00:00.000Z",
        "9998-12-31T23:59:59.999Z", "2024-03-05T14:30:00Z", "2024-03-05T14:30:00.5Z",
        "2024-03-05T14:30:00.000+01:00", " 2024-03-05T14:30:00.000Z", "2024-02-30T10:00:00.000Z",
        "2024-03-05T24:00:00.000Z", "2024-03-05T14:60:00.000Z", "2024-13-05T14:30:00.000Z",
        "1899-12-31T12:00:00.000Z", "2024-03-05 14:30:00.000Z", "2024-03-0xT14:30:00.000Z", "not a date", ""};
    // The fixed seed gives the same dates on every run, so a failure can be repeated.
    std::mt19937 random(20261215);
    const qint64 from = DateTimeToMSecs(EncodeDate(2000, 1, 1));
    const qint64 to = DateTimeToMSecs(EncodeDate(2040, 1, 1));
    for (int i = 0; i < 200; ++i) {
        const TDateTimeParts p = DecodeDateTime(MSecsToDateTime(from + static_cast<qint64>(random() % (to - from))));
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.Year, p.Month, p.Day, p.Hour,
                      p.Minute, p.Second, p.MilliSecond);
        dates.emplace_back(text);
    }
    std::string orders;
    std::string matches;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        // Ids start at 1000 to stay clear of bet 1, which comes from the stream. The same text is
        // used for the order and its match, so both date fields are tested with it.
        const std::string id = std::to_string(1000 + i);
        orders += (i ? "," : "") + std::string(R"({"betId":")") + id + R"(","placedDate":")" + dates[i] + R"("})";
        matches += (i ? "," : "") + std::string(R"({"betId":")") + id + R"(","size":0,"matchDate":")" + dates[i]
                   + R"("})";
    }
    const std::string answer = R"([{"marketId":"1.5","status":"OPEN","runners":[{"selectionId":11,"handicap":0,)"
                               R"("orders":[)" + orders + R"(],"matches":[)" + matches + "]}]}]";
    // Gives the value to compare with: what the general conversion returns, or 0 where it raises
    // an exception. It has to be called while the zone under test is set, since the result is a
    // local time.
    const auto expected = [](const std::string& text) -> TDateTime {
        try {
            return ParseISODateTimeLocal(QString::fromStdString(text));
        } catch (const Exception&) {
            return 0;
        }
    };
    for (const char* zone : {"America/New_York", "Europe/London", "Australia/Lord_Howe", "Asia/Kathmandu", "SKV-1"}) {
        const TScopedTimeZone scope(zone);
        // A cache of its own for each zone, so that no bets or dates read under the zone before
        // are left in it.
        TStreamOrderCache cache;
        TStreamCacheReader reader(nullptr, &cache);
        ASSERT_TRUE(reader.ReadLine(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("1", "B", 5, 0) + "]}]}]")));
        TOrderRefreshRequest request;
        ASSERT_TRUE(cache.NextRequest(request));
        cache.ApplyAnswer(answer, request.Description);
        const auto& bets = cache.Find(1, 5)->FindRunner(11, 0)->Bets;
        ASSERT_EQ(bets.size(), dates.size() + 1) << zone;
        for (std::size_t i = 0; i < dates.size(); ++i) {
            // Index 0 is the stream's bet 1; the answer's bets follow in its order, so date i
            // belongs to bet i + 1.
            const TBetData& bet = *bets[i + 1];
            ASSERT_EQ(bet.Matches.size(), 1u);
            EXPECT_EQ(bet.PlacedDate, expected(dates[i])) << zone << " " << dates[i];
            EXPECT_EQ(bet.Matches[0]->MatchedDate, expected(dates[i])) << zone << " " << dates[i];
        }
    }
}

// Answers the fast reader leaves to the tree read as the tree reads them: a
// member given twice counts with its last value, escapes are decoded, an
// integer too long for 64 bits is a number and no reason to drop the answer.
TEST_F(StreamOrderCacheTest, AnswersReadAlikeWhicheverParserTakesThem)
{
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("1", "B", 5, 0) + R"(],"mb":[[2,5]]}]}])"));
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"duplicates", R"({"betId":"1","matchId":"x","matchId":"m1","price":3,"price":2,"size":1,"size":5})"},
        {"escapes", R"({"betId":"\u0031","matchId":"m\u0031","price":2,"size":5})"},
        {"long integer", R"({"betId":"1","matchId":"m1","price":2,"size":5,"x":123456789012345678901234567890})"},
        {"integer id", R"({"betId":1,"matchId":"m1","price":2.0,"size":5e0})"},
    };
    for (const auto& [name, match] : answers) {
        TOrderRefreshRequest request;
        TRunnerBetData& runner = Runner(5, 11);
        // Undoes the previous round by hand: the matches go, runner and market are marked invalid,
        // and the retry time is cleared. Otherwise NextRequest would find nothing to ask for.
        runner.Bets[0]->Matches.clear();
        runner.FIsValid = rvsInvalidMatches;
        Cache.Find(1, 5)->FIsValid = vsInvalid;
        runner.RetryAtMs = 0;
        ASSERT_TRUE(Cache.NextRequest(request)) << name;
        Cache.ApplyAnswer(R"([{"marketId":"1.5","status":"OPEN","runners":[{"selectionId":11,"handicap":0,)"
                          R"("matches":[)" + match + "]}]}]",
                          request.Description);
        ASSERT_EQ(runner.Bets[0]->Matches.size(), 1u) << name;
        EXPECT_EQ(runner.Bets[0]->Matches[0]->MatchId, QStringLiteral("m1")) << name;
        EXPECT_FLOAT_EQ(runner.Bets[0]->Matches[0]->Price, 2) << name;
        EXPECT_EQ(runner.IsValid(), rvsValid) << name;
    }
}

TEST_F(StreamOrderCacheTest, AnswersForUnknownOrClosedMarkets)
{
    Read(Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("1", "B", 5, 0) + R"(],"mb":[[2,5]]}]}])"));
    TOrderRefreshRequest request;
    ASSERT_TRUE(Cache.NextRequest(request));
    // An answer for a market without a cache is ignored, its description released.
    Cache.ApplyAnswer(R"([{"marketId":"1.99","status":"OPEN","runners":[]}])", request.Description);
    EXPECT_TRUE(Cache.RequestsInFlight().isEmpty());
    EXPECT_EQ(Cache.Find(1, 99), nullptr);
    // Not an array: nothing changes, the description goes.
    ASSERT_TRUE(Cache.NextRequest(request));
    Cache.ApplyAnswer(R"({"error":1})", request.Description);
    EXPECT_TRUE(Cache.RequestsInFlight().isEmpty());
    // A closed market is never reconciled again.
    ASSERT_TRUE(Cache.NextRequest(request));
    Cache.ApplyAnswer(R"([{"marketId":"1.5","status":"CLOSED","runners":[]}])", request.Description);
    // The market stays invalid, and yet there is no request for it: the closed status decides, not
    // the state.
    EXPECT_EQ(Cache.Find(1, 5)->IsValid(), vsInvalid);
    EXPECT_FALSE(Cache.NextRequest(request));
}

TEST_F(StreamOrderCacheTest, MutatedOrderLinesNeverCrashTheCache)
{
    const std::vector<std::string> samples = {
        Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + Order("1", "B", 5, 0) + R"(],"mb":[[2,5]],"ml":[[3,1]]}]}])"),
        Ocm(R"([{"id":"1.5","fullImage":true,"orc":[{"id":11,"fullImage":true,"uo":[)" + Order("2", "L", 0, 5, "LOC")
            + R"(]}]}])", "SUB_IMAGE")};
    std::mt19937 random(20261215);
    int raised = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string line = samples[random() % samples.size()];
        line = MutatedStreamLine(std::move(line), random, 4);
        try {
            // A malformed line may raise EStreamFormatError. Any other exception is not caught and
            // fails the test. The cache is kept from round to round, so later lines meet whatever
            // the earlier ones left.
            Reader.ReadLine(line);
        } catch (const EStreamFormatError&) {
            ++raised;
        }
        TOrderRefreshRequest request;
        // Odd rounds answer with an empty text, as for a failed call. Even rounds put the first 0
        // to 48 characters of the line in brackets, which gives "[]" or an array cut off at some
        // point.
        if (Cache.NextRequest(request))
            Cache.ApplyAnswer(round % 2 ? std::string() : std::string("[") + line.substr(0, round % 50) + "]",
                              request.Description);
    }
    // Makes sure that the mutations did produce malformed lines; without any, the loop would have
    // shown little.
    EXPECT_GT(raised, 0);
}

// Mutated answers of bets, orders and dated matches, through either parser
// (escapes and long numbers send an answer to the tree): never a crash, and a
// runner that an answer leaves valid has exactly its matched sizes.
TEST_F(StreamOrderCacheTest, MutatedAnswersNeverCrashTheCache)
{
    std::string line;
    // Odd bets are backs and even ones lays, 2 matched on each, so three of either side give the 6
    // of "mb" and of "ml". Bet 6 is an on-close order, which brings the need for all bets into
    // play.
    for (int bet = 1; bet <= 6; ++bet)
        line += (bet > 1 ? "," : "") + Order(std::to_string(bet), bet % 2 ? "B" : "L", 2, 0, bet == 6 ? "LOC" : "L");
    const std::string stream = Ocm(R"([{"id":"1.5","orc":[{"id":11,"uo":[)" + line + R"(],"mb":[[2,6]],"ml":[[2,6]]}]}])");
    std::string orders;
    std::string matches;
    // One bet more than the stream has, so the answer also holds an order and a match for a bet
    // the runner lacks.
    for (int bet = 1; bet <= 7; ++bet) {
        const std::string id = std::to_string(bet);
        orders += (bet > 1 ? "," : "") + std::string(R"({"betId":")") + id
                  + R"(","orderType":"LIMIT_ON_CLOSE","side":"LAY","price":2,"size":2,"sizeMatched":2,)"
                    R"("placedDate":"2024-03-31T00:59:59.999Z"})";
        matches += (bet > 1 ? "," : "") + std::string(R"({"betId":")") + id + R"(","matchId":"m1)" + id
                   + R"(","price":2.0,"size":2,"matchDate":"2024-03-31T01:00:00.000Z"})";
    }
    const std::vector<std::string> samples = {
        R"([{"marketId":"1.5","status":"OPEN","runners":[{"selectionId":11,"handicap":0,"orders":[)" + orders
            + R"(],"matches":[)" + matches + "]}]}]",
        R"([{"marketId":"1.5","status":"OPEN","runners":[{"selectionId":11,"handicap":0,"orders":[)" + orders
            + "]}]}]"};
    std::mt19937 random(20261216);
    int valid = 0;
    for (int round = 0; round < 3000; ++round) {
        // Starts again from a known state every hundred rounds, so that the damage of earlier
        // answers does not pile up through the whole run.
        if (round % 100 == 0) {
            Cache.Clear();
            Read(stream);
        }
        TOrderRefreshRequest request;
        // An answer may have left nothing to ask for, for instance with the runner valid. A fresh
        // cache must then yield a request, or the round would have nothing to answer.
        if (!Cache.NextRequest(request)) {
            Cache.Clear();
            Read(stream);
            ASSERT_TRUE(Cache.NextRequest(request));
        }
        std::string answer = samples[random() % samples.size()];
        if (const std::size_t escape = answer.find("\\u0031"); round % 3 == 0 && escape != std::string::npos)
            answer.replace(escape, 6, "1");
        Cache.ApplyAnswer(MutatedStreamLine(std::move(answer), random, 3), request.Description);
        TRunnerBetData* runner = Cache.Find(1, 5) ? Cache.Find(1, 5)->FindRunner(11, 0) : nullptr;
        // Whatever the answer did, a runner called valid must keep its promise: the match sizes of
        // each bet add up to its matched size, within 0.001.
        if (runner && runner->IsValid() == rvsValid) {
            ++valid;
            for (const auto& bet : runner->Bets) {
                double matched = 0;
                for (const auto& match : bet->Matches)
                    matched += match->Size;
                EXPECT_NEAR(matched, bet->SizeMatched, 0.001);
            }
        }
        // Clears the pause that an answer leaving the runner invalid has started, so the next
        // round can ask at once without moving a clock.
        runner = Cache.Find(1, 5) ? Cache.Find(1, 5)->FindRunner(11, 0) : nullptr;
        if (runner)
            runner->RetryAtMs = 0;
    }
    // The check of the sizes runs only for valid runners, so at least one must have occurred for
    // the test to mean anything.
    EXPECT_GT(valid, 0);
}

} // namespace
