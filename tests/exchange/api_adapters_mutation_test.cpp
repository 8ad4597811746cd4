#include <exchange/api_adapters.h>
#include <exchange/api_json.h>
#include <model/exception.h>
#include <tests/exchange/market_book_answer_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <random>

// The market-data adapters read what the network hands them: answers cut,
// garbled and rearranged at random must give texts or the program's own
// conversion errors, never a crash (the sanitizer builds run this too).

namespace {

const char JsonBytes[] = "{}[]\",:0123456789.-+eEtrufalsn \\u\"\xff\x80";

QByteArray Mutate(const QByteArray& answer, std::mt19937_64& random)
{
    QByteArray text = answer;
    std::uniform_int_distribution<int> kind(0, 5);
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int edit = 0; edit < edits && !text.isEmpty(); ++edit) {
        std::uniform_int_distribution<qsizetype> at(0, text.size() - 1);
        const qsizetype position = at(random);
        const char byte = JsonBytes[random() % (sizeof JsonBytes - 1)];
        switch (kind(random)) {
        case 0: // a byte replaced
            text[position] = byte;
            break;
        case 1: // a byte put in
            text.insert(position, byte);
            break;
        case 2: // a run taken out
            text.remove(position, 1 + static_cast<qsizetype>(random() % 40));
            break;
        case 3: // cut short
            text.truncate(position);
            break;
        case 4: { // a run repeated elsewhere
            const QByteArray run = text.mid(position, 1 + static_cast<qsizetype>(random() % 200));
            text.insert(at(random), run);
            break;
        }
        default: // a value swapped for another kind of value
            text.replace(position, 1 + static_cast<qsizetype>(random() % 8),
                         QByteArray(random() % 2 ? "\"x\"" : random() % 2 ? "null" : "[1,{}]"));
            break;
        }
    }
    return text;
}

// Garbled copies of every answer through `convert`, which says whether it
// got texts; the program's own conversion errors count as refusals.
template <typename F>
void ConvertGarbled(const QList<QByteArray>& answers, std::uint64_t seed, F&& convert, int& converted, int& refused)
{
    std::mt19937_64 random(seed);
    converted = 0;
    refused = 0;
    for (const QByteArray& answer : answers)
        for (int round = 0; round < 1500; ++round) {
            const QByteArray garbled = Mutate(answer, random);
            try {
                converted += convert(garbled, round) ? 1 : 0;
            } catch (const Exception&) {
                ++refused;
            }
        }
}

} // namespace

TEST(AdapterMutations, GarbledAnswersNeverCrashTheMarketBookAdapters)
{
    QList<QByteArray> answers = {SyntheticMarketBookAnswer(3)};
    const QByteArray recorded = RecordedAnswerResult(QStringLiteral("betfair/tests/resources/list_market_book.json"));
    if (!recorded.isEmpty())
        answers.append(recorded);
    int converted = 0;
    int refused = 0;
    ConvertGarbled(
        answers, 47,
        [](const QByteArray& garbled, int round) {
            TMarketBookTexts book;
            ConvertMarketBook(garbled, round % 2 ? 45000.5 : 0, book);
            TBetTexts bets;
            ConvertMarketOrders(garbled, 0, bets);
            return !book.PriceData.isEmpty();
        },
        converted, refused);
    // Both outcomes happen: the mutations reach the values, not only the syntax.
    EXPECT_GT(converted, 0);
    EXPECT_GT(refused, 0);
}

TEST(AdapterMutations, GarbledAnswersNeverCrashTheCatalogueAdapters)
{
    QList<QByteArray> answers;
    for (const char* file : {"list_market_catalogue.json", "list_market_catalogue_no_ero.json"}) {
        const QByteArray recorded = RecordedAnswerResult(QStringLiteral("betfair/tests/resources/") + QLatin1String(file));
        if (!recorded.isEmpty())
            answers.append(recorded);
    }
    if (answers.isEmpty())
        GTEST_FAIL() << "recorded exchange data not found under " << FixturesDir().toStdString();
    int converted = 0;
    int refused = 0;
    ConvertGarbled(
        answers, 4747,
        [](const QByteArray& garbled, int) {
            TMarketCatalogueTexts texts;
            ConvertMarketCatalogue(garbled, 1, 42, texts);
            ConvertMarketCatalogueList(garbled);
            return !texts.Runners.isEmpty();
        },
        converted, refused);
    EXPECT_GT(converted, 0);
    EXPECT_GT(refused, 0);
}

// The answer reader itself: a garbled answer, or one grown into a shape that
// would take many times its size in memory, is read as before, found no JSON,
// or refused by a message that names the limit; never a crash.
TEST(AdapterMutations, GarbledAndSwollenAnswersAreReadOrRefusedByTheirLimit)
{
    QList<QByteArray> answers = {SyntheticMarketBookAnswer(3)};
    const QByteArray recorded = RecordedAnswerResult(QStringLiteral("betfair/tests/resources/list_market_book.json"));
    if (!recorded.isEmpty())
        answers.append(recorded);
    std::mt19937_64 random(4711);
    int read = 0;
    int refused = 0;
    for (const QByteArray& answer : answers)
        for (int round = 0; round < 600; ++round) {
            QByteArray garbled = Mutate(answer, random);
            // Every third one swells: a run of empty values or of openings
            // put in somewhere.
            if (round % 3 == 0) {
                const char* runs[] = {"{},", "[],", "[", "{\"a\":"};
                const QByteArray run = QByteArray(runs[random() % 4]).repeated(1 + static_cast<int>(random() % 40000));
                garbled.insert(static_cast<qsizetype>(random() % static_cast<std::uint64_t>(garbled.size() + 1)), run);
            }
            try {
                const nlohmann::json parsed = JsonParse(garbled);
                if (!parsed.is_discarded()) {
                    ++read;
                    EXPECT_EQ(parsed, nlohmann::json::parse(garbled.constData(), garbled.constData() + garbled.size()));
                }
            } catch (const EConvertError& error) {
                ++refused;
                EXPECT_TRUE(error.Message().contains(QString::number(JsonMemoryLimit(garbled.size())))
                            || error.Message().contains(QString::number(JsonMaxDepth)))
                    << error.Message().toStdString();
            }
        }
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}
