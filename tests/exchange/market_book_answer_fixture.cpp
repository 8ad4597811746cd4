/*
 * Builds listMarketBook answers as JSON text by joining strings, and takes the result out of
 * recorded answers. The helpers nest: numbers go into price and size pairs, pairs into lists of
 * levels, and those lists, with orders and matches, into a runner of the synthetic market. The
 * built answers depend on nothing but indexes, constants and the arguments, so equal arguments
 * give equal bytes. There is no shared state and no order of calls to keep.
 */
#include "market_book_answer_fixture.h"

#include <tests/support/test_support.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

// The same count stands as digits in numberOfRunners and numberOfActiveRunners of
// SyntheticMarketBookAnswer, so they change together.
constexpr int RunnerCount = 20;
constexpr int TradedPrices = 100;

std::string Number(double value)
{
    // The exchange writes the shortest form that reads back exactly.
    return nlohmann::json(value).dump();
}

std::string Level(double price, double size)
{
    return "{\"price\":" + Number(price) + ",\"size\":" + Number(size) + "}";
}

// The first level has no step applied: three levels from 1.9 by -0.02, with sizes from 25.5 by
// 1.25, run 1.9, 1.88, 1.86 and 25.5, 26.75, 28.0, apart from binary rounding in the printed
// digits. A count of zero gives an empty array.
std::string Levels(int count, double first, double step, double size, double sizeStep)
{
    std::string text = "[";
    for (int level = 0; level < count; ++level)
        text += (level ? "," : "") + Level(first + step * level, size + sizeStep * level);
    return text + "]";
}

std::string Runner(int runner, int depth)
{
    const std::string id = std::to_string(1000000 + runner);
    // Runner 0 gets 2.0 and runner 19 gets 11.5. Back offers start 0.02 below this price and fall,
    // lay offers start at it and rise, so the two sides do not cross.
    const double best = 2.0 + runner * 0.5;
    std::string text = R"({"selectionId":)" + id + R"(,"handicap":0.0,"status":"ACTIVE","adjustmentFactor":)"
        + Number(100.0 / (runner + 3)) + R"(,"lastPriceTraded":)" + Number(best)
        + R"(,"totalMatched":)" + Number(12345.67 + runner * 101.01)
        + R"(,"sp":{"nearPrice":)" + Number(best + 0.1) + R"(,"farPrice":)" + Number(best + 0.2)
        + R"(,"backStakeTaken":)" + Levels(3, best - 0.1, -0.02, 25.5, 1.25)
        + R"(,"layLiabilityTaken":)" + Levels(2, best + 0.1, 0.02, 41.75, 3.5)
        + R"(,"actualSP":"NaN"},"ex":{"availableToBack":)" + Levels(depth, best - 0.02, -0.02, 10, 13.37)
        + R"(,"availableToLay":)" + Levels(depth, best, 0.02, 8, 7.11)
        + R"(,"tradedVolume":)" + Levels(TradedPrices, 1.5, 0.02, 100, 1.03) + "},";
    text += R"("orders":[)";
    // Each bet's size of 10 is 6 matched plus 4 remaining. The index is also the last digit of the
    // placed minute, so the date stays well formed for up to ten orders.
    for (int order = 0; order < 2; ++order) {
        // The first runner's first bet had one of its matches voided.
        const bool voided = runner == 0 && order == 0;
        text += std::string(order ? "," : "") + R"({"betId":")" + id + std::to_string(order)
            + R"(","orderType":"LIMIT","status":"EXECUTABLE","persistenceType":")"
            + (order ? "PERSIST" : "LAPSE") + R"(","side":")" + (order ? "LAY" : "BACK")
            + R"(","price":3.0,"size":10.0,"bspLiability":0.0,"placedDate":"2024-03-05T14:0)"
            + std::to_string(order) + R"(:00.000Z","avgPriceMatched":3.0,"sizeMatched":6.0,)"
              R"("sizeRemaining":4.0,"sizeLapsed":0.0,"sizeCancelled":0.0,"sizeVoided":)"
            + (voided ? "2.0" : "0.0") + "}";
    }
    text += R"(],"matches":[)";
    // All three matches carry the first bet's id, the one ending in 0, and their sizes of 2.0 add
    // up to its 6.0 matched.
    for (int match = 0; match < 3; ++match)
        text += std::string(match ? "," : "") + R"({"betId":")" + id + "0" + R"(","matchId":")" + id
            + std::to_string(match) + R"(","side":"BACK","price":3.0,"size":2.0,"matchDate":"2024-03-05T14:00:0)"
            + std::to_string(match + 1) + R"(.000Z"})";
    return text + "]}";
}

} // namespace

QByteArray SyntheticMarketBookAnswer(int depth)
{
    std::string text = R"([{"marketId":"1.234567890","isMarketDataDelayed":false,)"
                       R"("betDelayModels":["PASSIVE"],"status":"OPEN","betDelay":0,)"
                       R"("bspReconciled":false,"complete":true,"inplay":false,"numberOfWinners":1,)"
                       R"("numberOfRunners":20,"numberOfActiveRunners":20,"lastMatchTime":"2024-03-05T14:29:59.123Z",)"
                       R"("totalMatched":1234567.89,"totalAvailable":98765.43,"crossMatching":true,)"
                       R"("runnersVoidable":false,"version":4567890123,)"
                       R"("keyLineDescription":{"keyLine":[]},"runners":[)";
    for (int runner = 0; runner < RunnerCount; ++runner)
        text += (runner ? "," : "") + Runner(runner, depth);
    text += "]}]";
    return QByteArray::fromStdString(text);
}

QByteArray VoidedMatchesAnswer(int orders, int matches)
{
    std::string text = R"([{"marketId":"1.234567891","status":"OPEN","inplay":false,"runners":[)"
                       R"({"selectionId":1000001,"handicap":0.0,"status":"ACTIVE","orders":[)";
    for (int order = 0; order < orders; ++order) {
        const std::string size = Number(1 + order % 6);
        text += std::string(order ? "," : "")
            + R"({"betId":"1","orderType":"LIMIT","status":"EXECUTION_COMPLETE","persistenceType":"LAPSE",)"
              R"("side":"BACK","price":3.0,"size":)"
            + size + R"(,"bspLiability":0.0,"placedDate":"2024-03-05T14:00:00.000Z","sizeMatched":)" + size
            + R"(,"sizeRemaining":0.0,"sizeVoided":)" + size + "}";
    }
    text += R"(],"matches":[)";
    // Padding to four digits keeps text order and number order the same up to m9999. Counting down
    // makes matches - 1 the first entry written, hence the one without a comma.
    for (int match = matches - 1; match >= 0; --match) {
        char id[16];
        std::snprintf(id, sizeof id, "m%04d", match);
        text += std::string(match == matches - 1 ? "" : ",") + R"({"betId":"1","matchId":")" + id
            + R"(","side":"BACK","price":3.0,"size":)" + (match % 7 == 0 ? "-1000000.0" : "1.0")
            + R"(,"matchDate":"2024-03-05T14:00:01.000Z"})";
    }
    return QByteArray::fromStdString(text + "]}]}]");
}

QByteArray RecordedAnswerResult(const QString& relativePath)
{
    const QByteArray text = ReadFixture(relativePath);
    // With exceptions off, text that does not parse, empty text included, gives a discarded value,
    // which is not an object and so ends in the empty return. The contains check has to precede
    // the indexing below, because a const json must not be indexed by a missing key.
    const auto doc = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!doc.is_object() || !doc.contains("result"))
        return {};
    // The member is serialized anew, not cut from the text: spacing is dropped and object keys
    // come out sorted, so the bytes can differ from the recording.
    return QByteArray::fromStdString(doc["result"].dump());
}
