// The market-data operations of the exchange client against the local
// exchange: the requests as sent and the records made from the answers.

#include "betfair_ops_fixture.h"

#include <exchange/api_adapters.h>
#include <exchange/bf_api_exception.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/market_records.h>
#include <model/record_fields.h>
#include <tests/support/test_support.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

QString MarketQ(const char* text)
{
    return QString::fromUtf8(text);
}

TDateTime MarketUtc(const char* iso)
{
    return ParseISODateTimeLocal(MarketQ(iso));
}

QList<TRunnerPriceRecord> PriceRecords(const QString& text)
{
    return DecodeRecordLines<TRunnerPriceRecord>(text, DecodeRunnerPriceRecord);
}

class BetfairMarketDataTest : public BetfairOpsTest {
protected:
    // Reads prices with the usual arguments.
    bool ReadPrices(TDateTime since = 0, bool simulated = false, int depth = 3)
    {
        return Api->GetMarketPricesCompressed(1, 100, simulated, since, true, true, depth, Prices, Info,
                                              Matched, Unmatched, Voided, Volumes);
    }

    QString Prices, Info, Matched, Unmatched, Voided, Volumes;
};

// ---- GetMarket ----------------------------------------------------------------------

TEST_F(BetfairMarketDataTest, GetMarketSendsItsCatalogueRequestAndKeepsTextsWhole)
{
    Betting->UpdateMarket("1.100", [](TDoubleMarket& m) {
        m.Rules = "Each way | 1/4 odds; first 3 places";
        m.EachWayDivisor = 4;
        m.Runners[0].Name = "Home; United";
        m.Runners[0].Metadata = {{"CLOTH_NUMBER", "7"}, {"JOCKEY_NAME", "R. Moore|Jr"}};
        m.Runners[1].Metadata = {};
    });
    QString info, runners, silks;
    ASSERT_TRUE(Api->GetMarket(1, 100, info, runners, silks));
    EXPECT_EQ(QString::fromStdString(LastBody("listMarketCatalogue")), MarketCatalogueRequest(1, 100));

    TMarketInfoRecord record;
    ASSERT_TRUE(DecodeMarketInfoRecord(info, record));
    EXPECT_EQ(record.Rules, MarketQ("Each way | 1/4 odds; first 3 places"));
    EXPECT_DOUBLE_EQ(record.EachWayDivisor, 4);
    EXPECT_EQ(record.CountryCode, MarketQ("GB"));
    EXPECT_EQ(record.CompetitionId, 10932509);
    EXPECT_EQ(record.CompetitionName, MarketQ("English Premier League"));
    EXPECT_EQ(record.EventId, 27867922);
    EXPECT_EQ(record.BettingType, mtOdds);
    EXPECT_EQ(record.MarketName, MarketQ("Match Odds"));

    const auto runnerRecords = DecodeRecordLines<TMarketRunnerRecord>(runners, DecodeMarketRunnerRecord);
    ASSERT_EQ(runnerRecords.size(), 3);
    EXPECT_EQ(runnerRecords[0], (TMarketRunnerRecord{11, 0, MarketQ("Home; United"), 1}));
    EXPECT_EQ(runnerRecords[2], (TMarketRunnerRecord{33, 0, MarketQ("The Draw"), 3}));

    // Only the runner with metadata beyond its id has a silks line.
    const auto silksRecords = DecodeRecordLines<TRunnerMetadataRecord>(silks, DecodeRunnerMetadataRecord);
    ASSERT_EQ(silksRecords.size(), 1);
    EXPECT_EQ(silksRecords[0].SelectionId, 11);
    EXPECT_EQ(silksRecords[0].ClothNumber, 7);
    EXPECT_EQ(silksRecords[0].JockeyName, MarketQ("R. Moore|Jr"));
}

TEST_F(BetfairMarketDataTest, GetMarketOfAnUnknownMarketHasNoInformation)
{
    QString info = MarketQ("stale"), runners, silks;
    EXPECT_RAISES(Api->GetMarket(1, 999, info, runners, silks), EBFAPIException, "No market information.");
    EXPECT_TRUE(info.isEmpty());
}

TEST_F(BetfairMarketDataTest, GetMarketFromARecordedCatalogue)
{
    ServeRecorded("listMarketCatalogue", "list_market_catalogue.json");
    QString info, runners, silks;
    ASSERT_TRUE(Api->GetMarket(1, 125818641, info, runners, silks));

    TMarketInfoRecord r;
    ASSERT_TRUE(DecodeMarketInfoRecord(info, r));
    EXPECT_EQ(r.ExchangeId, 1);
    EXPECT_EQ(r.MarketId, 125818641);
    EXPECT_EQ(r.EventId, 606287);
    EXPECT_EQ(r.EventName, MarketQ("Austrian Bundesliga"));
    EXPECT_EQ(r.EventTypeId, 1);
    EXPECT_EQ(r.EventTypeName, MarketQ("Soccer"));
    EXPECT_EQ(r.MarketName, MarketQ("Winner 2016/17"));
    EXPECT_TRUE(r.PersistenceEnabled);
    EXPECT_FALSE(r.BSPMarket);
    EXPECT_EQ(r.MarketTime, MarketUtc("2005-03-07T14:30:00.000Z"));
    EXPECT_EQ(r.SuspendTime, MarketUtc("2005-03-07T14:30:00.000Z"));
    EXPECT_EQ(r.SettleTime, 0);
    EXPECT_EQ(r.BettingType, mtOdds);
    EXPECT_TRUE(r.TurnInPlayEnabled);
    EXPECT_EQ(r.MarketType, MarketQ("WINNER"));
    EXPECT_EQ(r.Regulator, MarketQ("GIBRALTAR REGULATOR"));
    EXPECT_DOUBLE_EQ(r.MarketBaseRate, 5);
    EXPECT_TRUE(r.DiscountAllowed);
    EXPECT_EQ(r.Wallet, MarketQ("UK wallet"));
    // The rules hold ";" and "%20": both come back as sent.
    EXPECT_TRUE(r.Rules.startsWith(MarketQ("<b>Market Information</b><br>For further information")));
    EXPECT_TRUE(r.Rules.contains(MarketQ("Rules%20and%20Regulations")));
    EXPECT_TRUE(r.Rules.contains(MarketQ("style=color:0163ad; text-decoration: underline;")));
    EXPECT_TRUE(r.Rules.endsWith(MarketQ("Competition Rules Apply.</b><br>")));
    EXPECT_FALSE(r.RulesHasDate);
    EXPECT_EQ(r.Clarifications, QString());
    EXPECT_DOUBLE_EQ(r.EachWayDivisor, 0);
    EXPECT_EQ(r.CountryCode, MarketQ("AT"));
    EXPECT_EQ(r.CompetitionId, 7);
    EXPECT_EQ(r.CompetitionName, MarketQ("Austrian Bundesliga"));

    const auto list = DecodeRecordLines<TMarketRunnerRecord>(runners, DecodeMarketRunnerRecord);
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list[0], (TMarketRunnerRecord{3158851, 0, MarketQ("Red Bull Salzburg"), 1}));
    EXPECT_EQ(list[5], (TMarketRunnerRecord{7418999, 0, MarketQ("Wolfsberger AC"), 6}));
    EXPECT_EQ(list[9], (TMarketRunnerRecord{1088499, 0, MarketQ("St Polten"), 10}));
    // Every runner's metadata holds its id alone.
    EXPECT_TRUE(silks.isEmpty());
}

// ---- prices ---------------------------------------------------------------------------

TEST_F(BetfairMarketDataTest, PricesWithTheBestOffersToTheAskedDepth)
{
    ASSERT_TRUE(ReadPrices(0, false, 3));
    EXPECT_EQ(QString::fromStdString(LastBody("listMarketBook")),
              MarketPricesRequest(1, 100, false, 0, true, true, 3));
    const auto records = PriceRecords(Prices);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].SelectionId, 11);
    EXPECT_DOUBLE_EQ(records[0].LastPriceTraded, 2.02);
    EXPECT_EQ(records[0].Ladder, MarketQ("1.96~10~0.0~0.0~0.0~1.98~20~0.0~0.0~0.0~2~30~0.0~0.0~0.0~"
                                   "2.02~0.0~7~0.0~0.0~2.04~0.0~8~0.0~0.0~2.06~0.0~9~0.0~0.0"));
    EXPECT_EQ(SplitRecordLines(Volumes).at(0), MarketQ("11;0;-1;-1;-1;2~100|2.02~50;"));

    TMarketPricesHeader header;
    ASSERT_TRUE(DecodeMarketPricesHeader(Info, header));
    EXPECT_EQ(header.MarketId, 100);
    EXPECT_EQ(header.Status, MarketQ("OPEN"));
    EXPECT_EQ(header.NumberOfRunners, 3);
    EXPECT_DOUBLE_EQ(header.TotalMatched, 150);

    // The complete ladder asks for all offers.
    ASSERT_TRUE(Api->GetCompleteMarketPricesCompressed(1, 100, false, 0, false, false, Prices, Info, Matched,
                                                       Unmatched, Voided, Volumes));
    EXPECT_EQ(QString::fromStdString(LastBody("listMarketBook")),
              CompleteMarketPricesRequest(1, 100, false, 0, false, false));
    EXPECT_EQ(DecodeRunnerLadder(PriceRecords(Prices).at(0).Ladder).size(), 8);
}

TEST_F(BetfairMarketDataTest, RemovedAndSettledRunners)
{
    Betting->UpdateMarket("1.100", [](TDoubleMarket& m) {
        m.Runners[2].Status = "REMOVED";
        m.Runners[2].AdjustmentFactor = 21.5;
        m.Runners[2].RemovalDate = "2024-03-05T12:00:00.000Z";
    });
    ASSERT_TRUE(ReadPrices());
    EXPECT_EQ(PriceRecords(Prices).size(), 2);
    TMarketPricesHeader header;
    ASSERT_TRUE(DecodeMarketPricesHeader(Info, header));
    const auto removed = DecodeRemovedRunners(header.RemovedRunners);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0], (TRemovedRunnerRecord{33, 0, 21.5, MarketUtc("2024-03-05T12:00:00.000Z")}));

    Betting->UpdateMarket("1.100", [](TDoubleMarket& m) {
        m.Status = "CLOSED";
        m.Runners[0].Status = "WINNER";
        m.Runners[1].Status = "LOSER";
    });
    ASSERT_TRUE(ReadPrices());
    const auto settled = PriceRecords(Prices);
    ASSERT_EQ(settled.size(), 2);
    EXPECT_EQ(settled[0].Status, rsWinner);
    EXPECT_EQ(settled[1].Status, rsLoser);
}

TEST_F(BetfairMarketDataTest, PricesFromARecordedMarketBook)
{
    ServeRecorded("listMarketBook", "list_market_book.json");
    Voided = MarketQ("stale");
    ASSERT_TRUE(ReadPrices());

    TMarketPricesHeader h;
    ASSERT_TRUE(DecodeMarketPricesHeader(Info, h));
    EXPECT_EQ(h.ExchangeId, 1);
    EXPECT_EQ(h.MarketId, 125875153);
    EXPECT_FALSE(h.MarketDataDelayed);
    EXPECT_EQ(h.Status, MarketQ("SUSPENDED"));
    EXPECT_EQ(h.BetDelay, 1);
    EXPECT_TRUE(h.BspReconciled);
    EXPECT_TRUE(h.Complete);
    EXPECT_TRUE(h.Inplay);
    EXPECT_EQ(h.NumberOfWinners, 1);
    EXPECT_EQ(h.NumberOfRunners, 6);
    EXPECT_EQ(h.NumberOfActiveRunners, 5);
    EXPECT_EQ(h.LastMatchTime, MarketUtc("2016-07-30T15:41:44.503Z"));
    EXPECT_DOUBLE_EQ(h.TotalMatched, 744286.88);
    EXPECT_DOUBLE_EQ(h.TotalAvailable, 17183.93);
    EXPECT_TRUE(h.CrossMatching);
    EXPECT_FALSE(h.RunnersVoidable);
    EXPECT_EQ(h.Version, 1384080720);
    const auto removed = DecodeRemovedRunners(h.RemovedRunners);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0], (TRemovedRunnerRecord{464226, 0, 16.67, MarketUtc("2016-07-29T21:22:38.000Z")}));

    const auto records = PriceRecords(Prices);
    ASSERT_EQ(records.size(), 5);
    const TRunnerPriceRecord& first = records[0];
    EXPECT_EQ(first.SelectionId, 8665860);
    EXPECT_DOUBLE_EQ(first.Handicap, 0);
    EXPECT_DOUBLE_EQ(first.LastPriceTraded, 1000);
    EXPECT_DOUBLE_EQ(first.TotalMatched, 315610.46);
    EXPECT_DOUBLE_EQ(first.AdjustmentFactor, 36.04);
    EXPECT_DOUBLE_EQ(first.FarSP, 0);
    EXPECT_DOUBLE_EQ(first.NearSP, 0);
    EXPECT_DOUBLE_EQ(first.ActualSP, 2.73);
    EXPECT_EQ(first.Status, rsActive);
    const auto ladder = DecodeRunnerLadder(first.Ladder);
    ASSERT_EQ(ladder.size(), 37);
    // The back offers reversed: the lowest price first, the best last.
    EXPECT_EQ(ladder.first(), (TLadderLevel{1.01, 2204.08, 0}));
    EXPECT_EQ(ladder.last(), (TLadderLevel{21, 2, 0}));
    const auto third = DecodeRunnerLadder(records[2].Ladder);
    ASSERT_EQ(third.size(), 32);
    EXPECT_EQ(third.first(), (TLadderLevel{1.14, 0, 127.85}));
    EXPECT_EQ(third.at(1), (TLadderLevel{2.14, 0, 7.5}));
    EXPECT_DOUBLE_EQ(records[2].AdjustmentFactor, 18.69);

    const auto volumes = DecodeRecordLines<TTradedVolumeRecord>(Volumes, DecodeTradedVolumeRunner);
    ASSERT_EQ(volumes.size(), 5);
    EXPECT_EQ(volumes[0].SelectionId, 8665860);
    const auto firstVolumes = DecodeTradedVolumes(volumes[0].TradedVolumes);
    ASSERT_EQ(firstVolumes.size(), 215);
    EXPECT_EQ(firstVolumes[0], (TPriceSize{1.33, 94}));
    EXPECT_EQ(firstVolumes[1], (TPriceSize{1.34, 83.9}));

    // The orders of the first runner are all matched: six matches, no
    // unmatched part, nothing voided (the stale voided text is replaced).
    EXPECT_TRUE(Unmatched.isEmpty());
    EXPECT_TRUE(Voided.isEmpty());
    const auto matched = DecodeBetLines(Matched);
    ASSERT_EQ(matched.size(), 6);
    TBetLine expected;
    expected.BetId = MarketQ("71954646636");
    expected.SelectionId = 8665860;
    expected.Price = 1.53;
    expected.Size = 2;
    expected.Side = btLay;
    expected.Handicap = 0;
    expected.PlacedDate = MarketUtc("2016-07-30T15:41:26.000Z");
    expected.MatchedDate = MarketUtc("2016-07-30T15:41:27.000Z");
    expected.Persistence = bpNone;
    expected.Category = bcE;
    expected.BSPLiability = 0;
    expected.MatchId = MarketQ("85242556914");
    EXPECT_EQ(matched[0], expected);
    // A bet matched in two parts gives two lines with their own sizes.
    EXPECT_EQ(matched[4].BetId, MarketQ("71954637867"));
    EXPECT_DOUBLE_EQ(matched[4].Size, 0.91);
    EXPECT_EQ(matched[4].MatchId, MarketQ("85242546237"));
    EXPECT_DOUBLE_EQ(matched[5].Size, 1.09);
    EXPECT_EQ(matched[5].MatchId, MarketQ("85242546995"));
}

TEST_F(BetfairMarketDataTest, AnEmptyAnswerGivesFalseAndKeepsTheVoidedBets)
{
    Double().InjectFault(TExchangeDouble::BettingPath("listMarketBook"), TDoubleFault::Empty().Once());
    Prices = MarketQ("stale");
    Voided = MarketQ("kept");
    EXPECT_FALSE(ReadPrices());
    EXPECT_TRUE(Prices.isEmpty());
    EXPECT_EQ(Voided, MarketQ("kept"));
}

// ---- the user's bets --------------------------------------------------------------------

TEST_F(BetfairMarketDataTest, BetsMatchedSinceADate)
{
    TDoubleOrder order;
    order.MarketId = "1.100";
    order.SelectionId = 22;
    order.Side = "LAY";
    order.Price = 3.4;
    order.Size = 10;
    order.PersistenceType = "PERSIST";
    order.PlacedDate = "2024-03-05T10:00:00.000Z";
    const std::string betId = Betting->AddOrder(order);
    const std::string early = Betting->MatchOrder(betId, 4, 0, "2024-03-05T10:00:01.000Z");
    const std::string late = Betting->MatchOrder(betId, 3, 0, "2024-03-05T10:05:00.000Z");

    ASSERT_TRUE(Api->GetMUBets(1, 100, false, MarketUtc("2024-03-05T10:02:00.000Z"), Matched, Unmatched, Voided));
    EXPECT_EQ(QString::fromStdString(LastBody("listMarketBook")),
              MarketOrdersRequest(1, 100, MarketUtc("2024-03-05T10:02:00.000Z")));
    const auto matched = DecodeBetLines(Matched);
    ASSERT_EQ(matched.size(), 1);
    EXPECT_EQ(matched[0].MatchId, QString::fromStdString(late));
    EXPECT_DOUBLE_EQ(matched[0].Size, 3);
    EXPECT_EQ(matched[0].Persistence, bpIP);
    EXPECT_EQ(matched[0].MatchedDate, MarketUtc("2024-03-05T10:05:00.000Z"));
    const auto unmatched = DecodeBetLines(Unmatched);
    ASSERT_EQ(unmatched.size(), 1);
    EXPECT_EQ(unmatched[0].BetId, QString::fromStdString(betId));
    EXPECT_DOUBLE_EQ(unmatched[0].Size, 3);
    EXPECT_DOUBLE_EQ(unmatched[0].Price, 3.4);
    EXPECT_EQ(unmatched[0].Side, btLay);
    EXPECT_EQ(unmatched[0].PlacedDate, MarketUtc("2024-03-05T10:00:00.000Z"));

    // Without a date every match comes back, and the prices read carries them too.
    ASSERT_TRUE(ReadPrices(0));
    QStringList ids;
    for (const auto& line : DecodeBetLines(Matched))
        ids << line.MatchId;
    EXPECT_EQ(ids, (QStringList{QString::fromStdString(early), QString::fromStdString(late)}));
}

TEST_F(BetfairMarketDataTest, VoidedMatchesComeBackAsVoidedBets)
{
    TDoubleOrder order;
    order.MarketId = "1.100";
    order.SelectionId = 11;
    order.Side = "BACK";
    order.Price = 2.1;
    order.Size = 10;
    const std::string betId = Betting->AddOrder(order);
    const std::string a = Betting->MatchOrder(betId, 4);
    const std::string b = Betting->MatchOrder(betId, 6);
    Betting->VoidMatches(betId, {b});

    ASSERT_TRUE(Api->GetMUBets(1, 100, false, 0, Matched, Unmatched, Voided));
    const auto voided = DecodeBetLines(Voided);
    ASSERT_EQ(voided.size(), 1);
    EXPECT_EQ(voided[0].MatchId, QString::fromStdString(b));
    EXPECT_DOUBLE_EQ(voided[0].Size, 6);
    const auto matched = DecodeBetLines(Matched);
    ASSERT_EQ(matched.size(), 1);
    EXPECT_EQ(matched[0].MatchId, QString::fromStdString(a));
    EXPECT_TRUE(Unmatched.isEmpty());
}

// ---- depth, traded volume, lists -------------------------------------------------------

TEST_F(BetfairMarketDataTest, DepthAndTradedVolumeOfOneRunner)
{
    Betting->UpdateMarket("1.100", [](TDoubleMarket& m) {
        m.BspMarket = true;
        m.Runners[0].BackStakeTaken = {{2.0, 3}};
        m.Runners[0].LayLiabilityTaken = {{2.04, 6}};
    });
    QString depth;
    ASSERT_TRUE(Api->GetDetailAvailableMarketDepth(1, 100, 11, 0, depth));
    EXPECT_EQ(QString::fromStdString(LastBody("listMarketBook")), MarketDepthRequest(1, 100));
    EXPECT_EQ(depth, MarketQ("1.94;5;0;0;0;0\r\n1.96;10;0;0;0;0\r\n1.98;20;0;0;0;0\r\n2;30;0;3;0;100\r\n"
                       "2.02;0;7;0;0;50\r\n2.04;0;8;0;6;0\r\n2.06;0;9;0;0;0\r\n2.08;0;4;0;0;0"));

    QString volume;
    ASSERT_TRUE(Api->GetMarketTradedVolume(1, 100, 11, 0, volume));
    EXPECT_EQ(QString::fromStdString(LastBody("listMarketBook")), MarketTradedVolumeRequest(1, 100));
    EXPECT_EQ(volume, MarketQ("2;100\r\n2.02;50"));
    ASSERT_TRUE(Api->GetMarketTradedVolumeCompressed(1, 100, volume));
    EXPECT_EQ(volume, MarketQ("11;0;-1;-1;-1;2~100|2.02~50;\r\n22;0;-1;-1;-1;;\r\n33;0;-1;-1;-1;;"));
}

TEST_F(BetfairMarketDataTest, NavigationListsAndCatalogueSearch)
{
    TDoubleMarket racing = StandardMarket();
    racing.MarketId = "1.200";
    racing.MarketName = "2m Hcap";
    racing.MarketType = "WIN";
    racing.EventTypeId = "7";
    racing.EventTypeName = "Horse Racing";
    racing.EventId = "31000001";
    racing.EventName = "Thirsk 29th Jul";
    racing.Venue = "Thirsk";
    racing.CompetitionId.clear();
    Betting->AddMarket(racing);

    QString result;
    const QString all = MarketQ(R"({"filter":{}})");
    ASSERT_TRUE(Api->listEventTypes(1, all, result));
    EXPECT_EQ(result, MarketQ("1;Soccer;1;1\r\n7;Horse Racing;1;1"));
    ASSERT_TRUE(Api->listEvents(1, MarketQ(R"({"filter":{"eventTypeIds":["7"]}})"), result));
    EXPECT_EQ(result, MarketQ("31000001;Thirsk 29th Jul;GB;Europe/London;Thirsk;2024-03-05T14:30:00.000Z;1"));
    ASSERT_TRUE(Api->listCompetitions(1, all, result));
    EXPECT_EQ(result, MarketQ("10932509;English Premier League;GBR;1"));
    ASSERT_TRUE(Api->listCountries(1, all, result));
    EXPECT_EQ(result, MarketQ("GB;2"));
    ASSERT_TRUE(Api->listMarketTypes(1, all, result));
    EXPECT_EQ(result, MarketQ("MATCH_ODDS;1\r\nWIN;1"));

    // The search record carries the description only when it is asked for.
    ASSERT_TRUE(Api->listMarketCatalogue(
        1, MarketQ(R"({"filter":{"textQuery":"hcap"}, "marketProjection":["EVENT", "MARKET_START_TIME"], "maxResults":10})"),
        result));
    const QStringList records = SplitRecordLines(result);
    ASSERT_EQ(records.size(), 1);
    TMarketCatalogueRecord market;
    ASSERT_TRUE(DecodeMarketCatalogueRecord(records[0], market));
    EXPECT_EQ(market.MarketId, 200);
    EXPECT_EQ(market.MarketName, MarketQ("2m Hcap"));
    EXPECT_EQ(market.MarketStartTime, MarketUtc("2024-03-05T14:30:00.000Z"));
    EXPECT_EQ(market.EventId, 31000001);
    EXPECT_EQ(market.EventTypeId, 0);
    EXPECT_EQ(SplitRecordFields(records[0], u'|').size(), 14);

    // The exchange's own error for a request without its limit.
    EXPECT_RAISES(Api->listMarketCatalogue(1, all, result), EBFAPIException,
                  "INVALID_INPUT_DATA:maxResults is required");
}

TEST_F(BetfairMarketDataTest, RunnerBookOfTheDoubleHoldsOneRunner)
{
    QString result;
    ASSERT_TRUE(Api->listRunnerBook(
        1, MarketQ(R"({"marketId":"1.100", "selectionId":"22", "priceProjection":{"priceData":["EX_BEST_OFFERS"]}})"),
        result));
    const json book = json::parse(result.toStdString());
    ASSERT_EQ(book.size(), 1u);
    ASSERT_EQ(book[0]["runners"].size(), 1u);
    EXPECT_EQ(book[0]["runners"][0]["selectionId"], 22);
    EXPECT_EQ(book[0]["runners"][0]["ex"]["availableToBack"][0]["price"], 3.5);
}

} // namespace
