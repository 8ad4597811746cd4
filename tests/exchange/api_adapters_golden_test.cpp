/*
 * Runs the market book, order and catalogue converters over recorded and synthetic answers and
 * holds a digest of each text against a stored one. The case lists pair a name with a function
 * that fetches an answer, CurrentDigests turns them into a sorted map, and ExpectGoldenTexts
 * either writes that map out or compares it with the file in both directions. The comparison is
 * repeated in two time zones and on the reader kernels that can be selected, so neither may change
 * a byte. The selected kernel outlives a call, so tests that change it finish by passing an empty
 * name.
 */
#include <exchange/api_adapters.h>
#include <exchange/api_book_read.h>
#include <model/record_fields.h>
#include <tests/exchange/market_book_answer_fixture.h>
#include <tests/model/time_zone_fixture.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QMap>

#include <functional>

// Every record text the adapters write for the recorded answers and the
// benchmark answers, held as length and SHA-256 in a golden file so that a
// faster adapter is known to write exactly the same bytes. With
// SKELVOR_WRITE_GOLDEN set the test writes the file instead of checking it.

namespace {

const QString GoldenPath = QStringLiteral(SKELVOR_SOURCE_DIR "/tests/exchange/golden/adapter_texts.txt");

using TTexts = QList<QPair<QString, QString>>; // name of the text, the text

struct TGoldenCase {
    QString Name;
    std::function<QByteArray()> Answer;
    // Marks an answer that may be absent on this machine; when it comes back empty, golden entries
    // without a text are tolerated.
    bool Recorded = false;
};

QList<TGoldenCase> MarketBookCases()
{
    QList<TGoldenCase> cases;
    for (const char* file : {"list_market_book.json", "list_runner_book.json", "list_current_orders.json",
                             "list_current_orders_description.json"}) {
        const QString path = QStringLiteral("betfair/tests/resources/") + QLatin1String(file);
        // The path is captured by value because the function is called long after this loop's
        // variable is gone.
        cases.append({QLatin1String(file), [path] { return RecordedAnswerResult(path); }, true});
    }
    cases.append({QStringLiteral("synthetic depth 3"), [] { return SyntheticMarketBookAnswer(3); }, false});
    cases.append({QStringLiteral("synthetic depth 50"), [] { return SyntheticMarketBookAnswer(50); }, false});
    return cases;
}

QList<TGoldenCase> CatalogueCases()
{
    QList<TGoldenCase> cases;
    for (const char* file : {"list_market_catalogue.json", "list_market_catalogue_no_ero.json"}) {
        const QString path = QStringLiteral("betfair/tests/resources/") + QLatin1String(file);
        cases.append({QLatin1String(file), [path] { return RecordedAnswerResult(path); }, true});
    }
    return cases;
}

// The texts of one answer: the market book with and without a matched-since
// date, the orders alone, and the catalogue adapters.
TTexts MarketBookTexts(const QByteArray& answer)
{
    TTexts texts;
    const TDateTime since = ParseRecordDateTime(QStringLiteral("2024-03-05T14:00:02.000Z"));
    // The labels become part of the golden keys, so renaming one makes old entries go unmatched. A
    // date of 0 asks for the matches of any time.
    for (const auto& [label, matchedSince] : {QPair<QString, TDateTime>{QStringLiteral("all"), 0},
                                              QPair<QString, TDateTime>{QStringLiteral("since"), since}}) {
        TMarketBookTexts book;
        ConvertMarketBook(answer, matchedSince, book);
        texts.append({label + QStringLiteral(" PriceData"), book.PriceData});
        texts.append({label + QStringLiteral(" MarketInfo"), book.MarketInfo});
        texts.append({label + QStringLiteral(" TradedVolume"), book.TradedVolume});
        texts.append({label + QStringLiteral(" VoidedBets"), book.VoidedBets});
        texts.append({label + QStringLiteral(" UnmatchedBets"), book.UnmatchedBets});
        texts.append({label + QStringLiteral(" MatchedBets"), book.MatchedBets});
        TBetTexts bets;
        ConvertMarketOrders(answer, matchedSince, bets);
        texts.append({label + QStringLiteral(" orders MatchedBets"), bets.MatchedBets});
        texts.append({label + QStringLiteral(" orders UnmatchedBets"), bets.UnmatchedBets});
        texts.append({label + QStringLiteral(" orders VoidedBets"), bets.VoidedBets});
    }
    return texts;
}

TTexts CatalogueTexts(const QByteArray& answer)
{
    TMarketCatalogueTexts catalogue;
    ConvertMarketCatalogue(answer, 1, 125818641, catalogue);
    return {{QStringLiteral("MarketInfo"), catalogue.MarketInfo},
            {QStringLiteral("Runners"), catalogue.Runners},
            {QStringLiteral("SilksV2Data"), catalogue.SilksV2Data},
            {QStringLiteral("list"), ConvertMarketCatalogueList(answer)}};
}

// The length counts UTF-8 bytes, not characters, so a text of one pound sign counts 2. An empty
// text still gets a digest, so a text that turns empty shows up as a difference.
QString Digest(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return QString::number(bytes.size()) + QLatin1Char(' ')
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// "case | text" -> "length sha256" for every case whose answer is at hand.
QMap<QString, QString> CurrentDigests(bool& recordedMissing)
{
    QMap<QString, QString> digests;
    recordedMissing = false;
    auto add = [&](const QList<TGoldenCase>& cases, TTexts (*texts)(const QByteArray&)) {
        for (const TGoldenCase& c : cases) {
            const QByteArray answer = c.Answer();
            // Without an answer there is nothing to digest. A synthetic answer that is empty does
            // not set the flag, so its golden entries then fail as missing.
            if (answer.isEmpty()) {
                recordedMissing = recordedMissing || c.Recorded;
                continue;
            }
            for (const auto& [name, text] : texts(answer))
                digests.insert(c.Name + QStringLiteral(" | ") + name, Digest(text));
        }
    };
    add(MarketBookCases(), MarketBookTexts);
    add(CatalogueCases(), CatalogueTexts);
    return digests;
}

// A file that cannot be opened gives an empty map, which ExpectGoldenTexts reports as a failure.
QMap<QString, QString> ReadGolden()
{
    QMap<QString, QString> digests;
    QFile file(GoldenPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return digests;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Splits at the last separator, as a digest holds none: "a | b = 5 ab" splits at 5 into "a
        // | b" and "5 ab". The empty piece after the final line break finds no separator (-1) and
        // is dropped.
        const qsizetype split = line.lastIndexOf(QStringLiteral(" = "));
        if (split > 0)
            digests.insert(line.left(split), line.mid(split + 3));
    }
    return digests;
}

void WriteGolden(const QMap<QString, QString>& digests)
{
    QFile file(GoldenPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    // QMap iterates in key order, so writing unchanged texts again gives an identical file.
    for (auto it = digests.begin(); it != digests.end(); ++it)
        file.write((it.key() + QStringLiteral(" = ") + it.value() + QLatin1Char('\n')).toUtf8());
}

void ExpectGoldenTexts()
{
    bool recordedMissing = false;
    const QMap<QString, QString> current = CurrentDigests(recordedMissing);
    // A variable that is set but empty counts as not set. In writing mode nothing is compared.
    if (!qEnvironmentVariableIsEmpty("SKELVOR_WRITE_GOLDEN")) {
        // Writing truncates the file, so going on without the recordings would drop their entries.
        ASSERT_FALSE(recordedMissing) << "the recorded answers are needed to write the golden file";
        WriteGolden(current);
        return;
    }
    const QMap<QString, QString> golden = ReadGolden();
    ASSERT_FALSE(golden.isEmpty()) << GoldenPath.toStdString();
    for (auto it = golden.begin(); it != golden.end(); ++it) {
        if (!current.contains(it.key())) {
            EXPECT_TRUE(recordedMissing) << "no text for " << it.key().toStdString();
            continue;
        }
        EXPECT_EQ(current.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
    }
    // The reverse direction: a new case or text fails here until the golden file is written again.
    for (auto it = current.begin(); it != current.end(); ++it)
        EXPECT_TRUE(golden.contains(it.key())) << "not in the golden file: " << it.key().toStdString();
}

} // namespace

TEST(AdapterGoldenTexts, SameBytesInUTC)
{
    TScopedTimeZone zone("UTC");
    ExpectGoldenTexts();
}

// London is an hour ahead of UTC in summer, so a converter that let local time into a text would
// miss the digests that also hold in UTC.
TEST(AdapterGoldenTexts, SameBytesInLondon)
{
    TScopedTimeZone zone("Europe/London");
    ExpectGoldenTexts();
}

TEST(AdapterGoldenTexts, SameBytesOnEveryKernelThatRunsHere)
{
    TScopedTimeZone zone("Europe/London");
    int kernels = 0;
    for (const char* kernel : {"icelake", "haswell", "westmere", "fallback"}) {
        // A kernel that cannot be selected here is passed over; the count below makes sure that at
        // least one was compared.
        if (!UseMarketBookReaderKernel(kernel))
            continue;
        ++kernels;
        SCOPED_TRACE(kernel);
        ExpectGoldenTexts();
    }
    UseMarketBookReaderKernel("");
    EXPECT_GE(kernels, 1);
}

TEST(AdapterGoldenTexts, TheReaderRunsTheBestKernelOfThisProcessor)
{
    // Whatever the build's own target, the vector kernels are there and the
    // best one the processor runs is taken.
    const bool icelake = UseMarketBookReaderKernel("icelake");
    const bool haswell = UseMarketBookReaderKernel("haswell");
    const bool westmere = UseMarketBookReaderKernel("westmere");
    // Each successful call above left its kernel selected, so the choice must be handed back
    // before asking which one is in use.
    UseMarketBookReaderKernel("");
    const std::string chosen = MarketBookReaderKernel();
    EXPECT_EQ(chosen, icelake ? "icelake" : haswell ? "haswell" : westmere ? "westmere" : "fallback");
}
