/*
 * Checks the text form of market records: encoders join fields with separators, and decoders read
 * them back. A typical test encodes a filled record, checks the text or its number of fields,
 * decodes it and compares the whole record. Times are local in the records and UTC in the text.
 * Decoders return false for too few fields and throw EConvertError for an unreadable strict
 * number, in both cases leaving the target unchanged. Ladders and traded volumes are lists packed
 * into a single field, and they can also be stored into a TContender.
 */
#include <model/contender.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/market_records.h>
#include <model/record_fields.h>

#include "records_fixture.h"
#include "time_zone_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <random>
#include <vector>

namespace {

// Gives the local time of a UTC moment, so the expected UTC texts come out the same in whatever
// time zone the tests run.
TDateTime LocalOfUtc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTimeToDateTime(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toLocalTime());
}

// Fills the 26 fields in the order of the text record. Tests replace fields by position, for
// example 12 for the betting type and 19 for the rules.
TMarketInfoRecord SampleMarketInfo()
{
    TMarketInfoRecord v;
    v.ExchangeId = 1;
    v.MarketId = 223456789;
    v.EventId = 33012345;
    v.EventName = QStringLiteral("Chelmsford City 5th Mar");
    v.EventTypeId = 7;
    v.EventTypeName = QStringLiteral("Horse Racing");
    v.MarketName = QStringLiteral("1m Hcap");
    v.PersistenceEnabled = true;
    v.BSPMarket = true;
    v.MarketTime = LocalOfUtc(2024, 3, 5, 19, 45, 0);
    v.SuspendTime = LocalOfUtc(2024, 3, 5, 19, 45, 0);
    // A time of 0 means none and has to come back as 0.
    v.SettleTime = 0;
    v.BettingType = mtOdds;
    v.TurnInPlayEnabled = true;
    v.MarketType = QStringLiteral("WIN");
    v.Regulator = QStringLiteral("GIBRALTAR REGULATOR");
    v.MarketBaseRate = 5;
    v.DiscountAllowed = true;
    v.Wallet = QStringLiteral("UK wallet");
    v.Rules = QStringLiteral("<b>Rules</b> apply");
    v.RulesHasDate = true;
    v.Clarifications = QStringLiteral("NR: 14:02 Some Horse");
    v.EachWayDivisor = 4;
    v.CountryCode = QStringLiteral("GB");
    v.CompetitionId = 0;
    v.CompetitionName = QString();
    return v;
}

// Several texts contain characters with a special meaning in records or escapes, such as the "|"
// in the owner's name, so a plain join of the fields would not survive the round trip.
TRunnerMetadataRecord SampleMetadata()
{
    TRunnerMetadataRecord v;
    v.SelectionId = 123;
    v.DaysSinceLastRun = 21;
    v.JockeyClaim = 3;
    v.ClothNumber = 7;
    v.StallDraw = 4;
    v.ColoursDescription = QStringLiteral("Royal blue, white chevrons; red cap");
    v.TrainerName = QStringLiteral("A P O'Brien");
    v.Age = QStringLiteral("4");
    v.Form = QStringLiteral("1-23P");
    v.Wearing = QStringLiteral("Cheekpieces & tongue strap");
    v.ColoursFilename = QStringLiteral("c20240305chl/00123.jpg");
    v.OwnerName = QStringLiteral("Owner | Partners");
    v.JockeyName = QStringLiteral("R Moore");
    v.ColourType = QStringLiteral("b");
    v.SexType = QStringLiteral("g");
    v.Bred = QStringLiteral("IRE");
    v.ForecastPriceNumerator = 9;
    v.ForecastPriceDenominator = 2;
    v.OfficialRating = 88;
    v.WeightUnits = QStringLiteral("pounds");
    v.WeightValue = 133.5;
    return v;
}

} // namespace

// The removed runners form a list inside one field: commas within a runner, "|" between runners.
// Neither clashes with the ";" that separates the header's own fields.
TEST(MarketPricesHeader, RoundTripsWithRemovedRunners)
{
    TMarketPricesHeader header;
    header.ExchangeId = 1;
    header.MarketId = 223456789;
    header.MarketDataDelayed = true;
    header.Status = QStringLiteral("OPEN");
    header.BetDelay = 5;
    header.BspReconciled = false;
    header.Complete = true;
    header.Inplay = true;
    header.NumberOfWinners = 1;
    header.NumberOfRunners = 12;
    header.NumberOfActiveRunners = 10;
    header.LastMatchTime = LocalOfUtc(2024, 3, 5, 19, 46, 12);
    header.TotalMatched = 123456.78;
    header.TotalAvailable = 9876.5;
    header.CrossMatching = true;
    header.RunnersVoidable = false;
    // Needs more than 32 bits, so a narrower integer in the encoder or decoder would be noticed.
    header.Version = 5432109876LL;
    header.RemovedRunners = EncodeRemovedRunners({
        {123, 0, 21.5, LocalOfUtc(2024, 3, 5, 12, 0, 0)},
        {456, -1.5, 3.2, LocalOfUtc(2024, 3, 5, 13, 30, 0)},
    });
    EXPECT_EQ(header.RemovedRunners,
              QStringLiteral("123,0,21.5,2024-03-05T12:00:00.000Z|456,-1.5,3.2,2024-03-05T13:30:00.000Z"));

    // Flags are written as 1 and 0, and the record closes with a separator after the removed
    // runners.
    const QString record = EncodeMarketPricesHeader(header);
    EXPECT_TRUE(record.startsWith(QLatin1String("1;223456789;1;OPEN;5;0;1;1;1;12;10;"))) << qPrintable(record);
    EXPECT_TRUE(record.endsWith(QLatin1String(";5432109876;") + header.RemovedRunners + QLatin1String(";")));
    TMarketPricesHeader decoded;
    ASSERT_TRUE(DecodeMarketPricesHeader(record, decoded));
    EXPECT_EQ(decoded, header);
    EXPECT_EQ(DecodeRemovedRunners(decoded.RemovedRunners).size(), 2);

    // Without removed runners the record ends in an empty field.
    header.RemovedRunners.clear();
    ASSERT_TRUE(DecodeMarketPricesHeader(EncodeMarketPricesHeader(header), decoded));
    EXPECT_EQ(decoded, header);
}

// A header has 18 fields, the last of which may be empty. The rejected text has 17; the accepted
// one differs at its end by one more separator.
TEST(MarketPricesHeader, ShortOrMalformedRecords)
{
    TMarketPricesHeader value;
    // A marker value: it must survive the rejected records, which shows that nothing is stored
    // until the whole record has been read.
    value.Status = QStringLiteral("untouched");
    EXPECT_FALSE(DecodeMarketPricesHeader(QString(), value));
    EXPECT_FALSE(DecodeMarketPricesHeader(QStringLiteral("1;2;0;OPEN;0;0;0;0;1;2;2;;0;0;0;0;7;"), value));
    EXPECT_EQ(value.Status, QStringLiteral("untouched"));
    // A flag is an integer; a word there is a conversion error.
    EXPECT_THROW(DecodeMarketPricesHeader(
                     QStringLiteral("1;2;yes;OPEN;0;0;0;0;1;2;2;;0;0;0;0;7;;"), value),
                 EConvertError);
    EXPECT_EQ(value.Status, QStringLiteral("untouched"));
    // A flag of 2 reads as true, like other non-zero numbers, and the empty match time reads as 0.
    ASSERT_TRUE(DecodeMarketPricesHeader(QStringLiteral("1;2;2;OPEN;0;0;0;0;1;2;2;;0;0;0;0;7;;"), value));
    EXPECT_TRUE(value.MarketDataDelayed);
    EXPECT_EQ(value.LastMatchTime, 0);
}

TEST(RemovedRunnerRecord, ReadsIntoLocalTime)
{
    // Fixes the zone for this test. Berlin is one hour ahead of UTC in early March, so 12:00 in
    // the text is 13:00 in the record.
    const TScopedTimeZone berlin("Europe/Berlin");
    TRemovedRunnerRecord runner;
    ASSERT_TRUE(DecodeRemovedRunnerRecord(QStringLiteral("123,0,21.5,2024-03-05T12:00:00.000Z"), runner));
    EXPECT_EQ(runner.SelectionId, 123);
    EXPECT_DOUBLE_EQ(runner.Handicap, 0);
    EXPECT_DOUBLE_EQ(runner.AdjustmentFactor, 21.5);
    // Times are fractions of a day in a double, so they are compared to within half a millisecond.
    EXPECT_NEAR(runner.RemovalDate, EncodeDateTime(2024, 3, 5, 13, 0, 0, 0), OneMillisecond / 2);

    EXPECT_EQ(EncodeRemovedRunnerRecord(123, 0, 21.5, EncodeDateTime(2024, 3, 5, 13, 0, 0, 0)),
              QStringLiteral("123,0,21.5,2024-03-05T12:00:00.000Z"));

    const TRemovedRunnerRecord before = runner;
    EXPECT_FALSE(DecodeRemovedRunnerRecord(QStringLiteral("123,0,21.5"), runner));
    EXPECT_EQ(runner, before);

    // The middle piece has two fields instead of four and is skipped without affecting its
    // neighbours; blanks around the pieces and values are ignored.
    const QList<TRemovedRunnerRecord> runners = DecodeRemovedRunners(
        QStringLiteral(" 1,0,5,2024-03-05T12:00:00.000Z|2,0|3,0,7.5, 2024-03-05T12:00:00.000Z "));
    ASSERT_EQ(runners.size(), 2);
    EXPECT_EQ(runners[0].SelectionId, 1);
    EXPECT_EQ(runners[1].SelectionId, 3);
    EXPECT_TRUE(DecodeRemovedRunners(QString()).isEmpty());
}

// Words other than the winner, placed and loser ones read as active, including REMOVED and an
// empty field. Surrounding blanks do not matter.
TEST(RunnerPriceRecord, StatusWords)
{
    const struct {
        const char* word;
        TRunnerStatus status;
    } cases[] = {
        {"WINNER", rsWinner}, {"PLACED", rsPlaced}, {"LOSER", rsLoser},     {"ACTIVE", rsActive},
        {"REMOVED", rsActive}, {"", rsActive},      {"HIDDEN", rsActive},   {" WINNER ", rsWinner},
    };
    for (const auto& c : cases) {
        TRunnerPriceRecord value;
        // Starts from a status other than active, so the fallback has to be assigned rather than
        // merely left in place.
        value.Status = rsLoser;
        const QString record =
            QStringLiteral("47972;0;2.5;100;10;-1;0;0;0;%1;2~5~0~0.0~0.0").arg(QString::fromUtf8(c.word));
        ASSERT_TRUE(DecodeRunnerPriceRecord(record, value)) << c.word;
        EXPECT_EQ(value.Status, c.status) << c.word;
    }
}

// A runner without a ladder is written as ten fields with nothing after the status; a ladder
// becomes the eleventh.
TEST(RunnerPriceRecord, RoundTripsWithAndWithoutLadder)
{
    TRunnerPriceRecord runner;
    runner.SelectionId = 47972;
    runner.Handicap = -0.5;
    runner.LastPriceTraded = 2.52;
    runner.TotalMatched = 10234.11;
    runner.AdjustmentFactor = 35.2;
    runner.FarSP = 2.4;
    runner.NearSP = 2.46;
    runner.ActualSP = 0;
    runner.Status = rsActive;
    // The sixth field is written as -1 although the test sets no value for it; the far, near and
    // actual prices follow it.
    EXPECT_EQ(EncodeRunnerPriceRecord(runner), QStringLiteral("47972;-0.5;2.52;10234.11;35.2;-1;2.4;2.46;0;ACTIVE"));

    TRunnerPriceRecord decoded;
    ASSERT_TRUE(DecodeRunnerPriceRecord(EncodeRunnerPriceRecord(runner), decoded));
    EXPECT_EQ(decoded, runner);

    runner.Status = rsPlaced;
    // A level takes five items: odds, back amount, lay amount and two that are written as 0.0.
    // Back levels come first, so 2.52 with 80 to lay stands last, its amount in the third place.
    runner.Ladder = EncodeRunnerLadder({{2.5, 100}, {2.48, 20.5}}, {{2.52, 80}});
    EXPECT_EQ(runner.Ladder,
              QStringLiteral("2.5~100~0.0~0.0~0.0~2.48~20.5~0.0~0.0~0.0~2.52~0.0~80~0.0~0.0"));
    ASSERT_TRUE(DecodeRunnerPriceRecord(EncodeRunnerPriceRecord(runner), decoded));
    EXPECT_EQ(decoded, runner);
}

// The selection id is strict, because a wrong one would attach the prices to another runner. Other
// numbers fall back to 0 when unreadable, and a decimal comma is accepted, so "1,5" gives 1.5.
TEST(RunnerPriceRecord, DefaultsAndStrictSelection)
{
    TRunnerPriceRecord value;
    ASSERT_TRUE(DecodeRunnerPriceRecord(QStringLiteral("5;x;;abc;1,5;junk;n;2,5;-;WINNER;"), value));
    EXPECT_EQ(value.SelectionId, 5);
    EXPECT_DOUBLE_EQ(value.Handicap, 0);
    EXPECT_DOUBLE_EQ(value.LastPriceTraded, 0);
    EXPECT_DOUBLE_EQ(value.TotalMatched, 0);
    EXPECT_DOUBLE_EQ(value.AdjustmentFactor, 1.5);
    EXPECT_DOUBLE_EQ(value.NearSP, 2.5);
    EXPECT_EQ(value.Status, rsWinner);
    EXPECT_TRUE(value.Ladder.isEmpty());

    // Kept to show that neither the record with nine fields nor the one with id "5x" changes the
    // target.
    const TRunnerPriceRecord before = value;
    EXPECT_FALSE(DecodeRunnerPriceRecord(QStringLiteral("5;0;0;0;0;-1;0;0;0"), value));
    EXPECT_THROW(DecodeRunnerPriceRecord(QStringLiteral("5x;0;0;0;0;-1;0;0;0;ACTIVE"), value), EConvertError);
    EXPECT_EQ(value, before);
}

// Items are taken in groups of five and an incomplete last group is dropped: seven items give one
// level. Negative amounts and unreadable numbers become 0, but the level itself stays.
TEST(RunnerLadder, LevelsFiveItemsAtATime)
{
    const struct {
        const char* ladder;
        QList<TLadderLevel> levels;
    } cases[] = {
        {"1.5~100~0~0.0~0.0~1.6~0~80~0.0~0.0", {{1.5, 100, 0}, {1.6, 0, 80}}},
        {"", {}},
        {"1.5~100~0~0.0", {}},
        {"1.5~100~0~0.0~0.0~1.6~5", {{1.5, 100, 0}}},
        {"2~-5~7~0.0~0.0", {{2, 0, 7}}},
        {"x~y~z~0.0~0.0", {{0, 0, 0}}},
        {"1,5~10,25~0~0~0", {{1.5, 10.25, 0}}},
        {"1.0~50~50~0.0~0.0", {{1.0, 50, 50}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeRunnerLadder(QString::fromUtf8(c.ladder)), c.levels) << c.ladder;
}

// Every ladder item reads as the general number reader reads it (0 where
// that fails): plain decimals on the short path, anything else on the long.
TEST(RunnerLadder, ItemsReadAsTheNumberReaderReadsThem)
{
    // Hand-picked forms around the edges of the short path: signs, blanks, a missing digit beside
    // the point, exponents, two points, and 15 against 16 digits. A double holds any 15-digit
    // integer exactly, but not every 16-digit one.
    std::vector<QString> items;
    for (const char* item : {"0.0", "0", "10", "1.01", "1000", "12.5", "1,5", "-2", "+3", " 4", "5 ", "5.", ".5", "1e3",
                             "1.2.3", "x", "", "0.000000000000001", "123456789012345", "1234567890123456",
                             "12345678901234.5", "1234567890123.45", "007.50", "9,99"})
        items.push_back(QString::fromLatin1(item));
    // The fixed seed makes a failing item come up again in the next run.
    std::mt19937_64 random(20261215);
    const QString alphabet = QStringLiteral("0123456789.,-+e ");
    // Three sorts of item take turns: arbitrary characters from the alphabet, digits with a point
    // inserted, and digits alone. Lengths run from 0 to 17.
    for (int i = 0; i < 20000; ++i) {
        QString item;
        const int length = static_cast<int>(random() % 18);
        for (int c = 0; c < length; ++c)
            item += i % 3 == 0 ? alphabet[static_cast<qsizetype>(random() % alphabet.size())]
                               : QChar(u'0' + static_cast<char16_t>(random() % 10));
        if (i % 3 == 1 && length > 1)
            item.insert(static_cast<qsizetype>(random() % length), QLatin1Char('.'));
        items.push_back(item);
    }
    for (const QString& item : items) {
        // The following separator and item make sure that the reader stops at the first "~" and
        // not at the end of the text.
        const QString ladder = item + QStringLiteral("~7~");
        const char16_t* const begin = QStringView(ladder).utf16();
        // An unreadable item must give 0, so starting at -1 reveals a reader that stored nothing.
        double read = -1;
        const char16_t* const stop = ReadLadderItem(begin, begin + ladder.size(), &read);
        ASSERT_EQ(stop - begin, item.size()) << item.toStdString();
        const double expected = LocaleStrToFloatDef(item, 0);
        // Compared exactly, not approximately: the short path must give the same double as the
        // general reader.
        ASSERT_EQ(read, expected) << item.toStdString();
        // A null target skips an item without storing it, and the position returned must be the
        // same.
        ASSERT_EQ(ReadLadderItem(begin, begin + ladder.size(), nullptr), stop);
    }
}

// The result counts stored amounts, not levels. The two levels here hold one back and one lay
// amount, which gives 2, and so does the single level 1.55 further down, which has both sides.
TEST(RunnerLadder, StoresIntoTheSelection)
{
    TContender runner;
    EXPECT_EQ(ApplyRunnerLadder(QStringLiteral("1.5~100~0~0.0~0.0~1.6~0~80~0.0~0.0"), runner), 2);
    ASSERT_EQ(runner.BackItemCount(), 1);
    ASSERT_EQ(runner.LayItemCount(), 1);
    // With a single back level the price is found in place 3, while a single lay level is found in
    // place 1.
    EXPECT_DOUBLE_EQ(runner.BackOdd3(), 1.5);
    EXPECT_DOUBLE_EQ(runner.BackAmount3(), 100);
    EXPECT_DOUBLE_EQ(runner.LayOdd1(), 1.6);
    EXPECT_DOUBLE_EQ(runner.LayAmount1(), 80);

    // Levels at 1.0 or below and amounts that are not positive store nothing.
    const char* nothing[] = {
        "1.0~50~50~0.0~0.0",
        "0.5~50~50~0.0~0.0",
        "2~-5~-3~0.0~0.0",
        "2~0~0~0.0~0.0",
        "x~5~5~0.0~0.0",
        "2~5~5~0.0",
    };
    // The last text has four items, so it contains no complete level at all.
    for (const char* ladder : nothing) {
        TContender empty;
        EXPECT_EQ(ApplyRunnerLadder(QString::fromUtf8(ladder), empty), 0) << ladder;
        EXPECT_EQ(empty.BackItemCount(), 0) << ladder;
        EXPECT_EQ(empty.LayItemCount(), 0) << ladder;
    }

    // A level with both sides stores both; the selection keeps other levels.
    EXPECT_EQ(ApplyRunnerLadder(QStringLiteral("1.55~7~9~0.0~0.0"), runner), 2);
    // The earlier back level 1.5 is still there beside the new 1.55, because applying a ladder
    // adds to the selection rather than replacing it.
    EXPECT_EQ(runner.BackItemCount(), 2);
    EXPECT_DOUBLE_EQ(runner.GetLayAmount(1.55), 9);
}

// A pair without a size is skipped and not counted, so "2.5~10|2.6" stores one. Odds without an
// entry read as volume 0.
TEST(TradedVolume, StoresPairsIntoTheSelection)
{
    TContender runner;
    EXPECT_EQ(ApplyTradedVolumes(QStringLiteral("2.5~10|2.6"), runner), 1);
    ASSERT_EQ(runner.TradedVolumeItemCount(), 1);
    EXPECT_DOUBLE_EQ(runner.GetTradedVolume(2.5), 10);
    EXPECT_DOUBLE_EQ(runner.GetTradedVolume(2.6), 0);

    TContender second;
    ApplyTradedVolumes(EncodeTradedVolumes({{2.5, 10}, {2.52, 30}, {2.54, 5}}), second);
    EXPECT_EQ(second.TradedVolumeItemCount(), 3);
    // The odds with the largest volume win, here 2.52 with 30, and the total is 10 + 30 + 5 = 45.
    EXPECT_DOUBLE_EQ(second.MostTradedOdds(), 2.52);
    EXPECT_DOUBLE_EQ(second.GetTotalTradedVolume(), 45);
}

TEST(TradedVolume, RecordAndPairs)
{
    TTradedVolumeRecord record;
    record.SelectionId = 47972;
    record.Handicap = 0;
    record.TradedVolumes = EncodeTradedVolumes({{2.5, 10}, {2.52, 1234.56}});
    // The three -1 fields are placeholders that the record does not hold; the volumes are the
    // sixth field, followed by a closing separator.
    EXPECT_EQ(EncodeTradedVolumeRunner(record), QStringLiteral("47972;0;-1;-1;-1;2.5~10|2.52~1234.56;"));
    TTradedVolumeRecord decoded;
    ASSERT_TRUE(DecodeTradedVolumeRunner(EncodeTradedVolumeRunner(record), decoded));
    EXPECT_EQ(decoded, record);
    EXPECT_FALSE(DecodeTradedVolumeRunner(QStringLiteral("47972;0;-1;-1;-1;"), decoded));
    EXPECT_EQ(decoded, record);

    // A pair needs two readable numbers, otherwise it is skipped; a third part, as in "3~4~5", is
    // ignored. Empty pieces at either end add nothing.
    const struct {
        const char* text;
        QList<TPriceSize> volumes;
    } cases[] = {
        {"2.5~10|2.6", {{2.5, 10}}},
        {"2.5~10|x~5|2.7~y|2,8~3,5", {{2.5, 10}, {2.8, 3.5}}},
        {"", {}},
        {"|2.5~10|", {{2.5, 10}}},
        {"3~4~5", {{3, 4}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeTradedVolumes(QString::fromUtf8(c.text)), c.volumes) << c.text;

    // Marker values: the failed "2.6~" must not store its price, although that half is readable.
    double price = -1;
    double size = -1;
    EXPECT_FALSE(DecodePriceSizePair(QStringLiteral("2.6"), price, size));
    EXPECT_FALSE(DecodePriceSizePair(QStringLiteral("2.6~"), price, size));
    EXPECT_DOUBLE_EQ(price, -1);
    EXPECT_TRUE(DecodePriceSizePair(QStringLiteral(" 2.6 ~ 7 "), price, size));
    EXPECT_DOUBLE_EQ(price, 2.6);
    EXPECT_DOUBLE_EQ(size, 7);
}

TEST(MarketInfoRecord, RoundTrips)
{
    const TMarketInfoRecord info = SampleMarketInfo();
    TMarketInfoRecord decoded;
    const QString record = EncodeMarketInfoRecord(info);
    // Decoding goes by position, so the number of fields has to be the same whatever the texts
    // contain.
    EXPECT_EQ(SplitRecordFields(record, u'|').size(), 26);
    EXPECT_TRUE(record.contains(QLatin1String("|'<b>Rules</b> apply'|"))) << qPrintable(record);
    ASSERT_TRUE(DecodeMarketInfoRecord(record, decoded));
    EXPECT_EQ(decoded, info);
}

// Separators inside free texts must not shift the fields after them.
TEST(MarketInfoRecord, SeparatorsInFreeTextsKeepLaterFields)
{
    // The texts hold the record's own "|", other separators, quotes, a percent sign and a line
    // break, each of which could split or alter a field if written as it is.
    TMarketInfoRecord info = SampleMarketInfo();
    info.Rules = QStringLiteral("Rule 4 applies; deductions | see 'terms' ~ 50% of stake,\r\nthen 'void'");
    info.EventName = QStringLiteral("Team A | Team B");
    info.MarketName = QStringLiteral("Over/Under 2,5 Goals; 'special'");
    info.Clarifications = QStringLiteral("a|b|c");
    info.CompetitionId = 12345;
    info.CompetitionName = QStringLiteral("Cup ~ Round 1");
    const QString record = EncodeMarketInfoRecord(info);
    EXPECT_EQ(SplitRecordFields(record, u'|').size(), 26);
    // Texts of several records are split at line breaks, so a raw one inside a field would cut the
    // record in two.
    EXPECT_FALSE(record.contains(QLatin1Char('\n')));
    TMarketInfoRecord decoded;
    ASSERT_TRUE(DecodeMarketInfoRecord(record, decoded));
    EXPECT_EQ(decoded, info);
    // These fields come after the rules, so they would show a shift first.
    EXPECT_EQ(decoded.RulesHasDate, true);
    EXPECT_EQ(decoded.CountryCode, QStringLiteral("GB"));
    EXPECT_EQ(decoded.CompetitionId, 12345);
}

// The words OTHER and the empty text leave the type as it was, which for a fresh record is
// mtUnknown.
TEST(MarketInfoRecord, BettingTypeWords)
{
    const struct {
        const char* word;
        TBettingType type;
    } cases[] = {
        {"ODDS", mtOdds},
        {"LINE", mtLine},
        {"RANGE", mtRange},
        {"ASIAN_HANDICAP_DOUBLE_LINE", mtAHDouble},
        {"ASIAN_HANDICAP_SINGLE_LINE", mtAHSingle},
        {"FIXED_ODDS", mtFixedOdds},
        {"OTHER", mtUnknown},
        {"", mtUnknown},
    };
    const QString record = EncodeMarketInfoRecord(SampleMarketInfo());
    QStringList fields = SplitRecordFields(record, u'|');
    for (const auto& c : cases) {
        fields[12] = QString::fromUtf8(c.word);
        TMarketInfoRecord decoded;
        ASSERT_TRUE(DecodeMarketInfoRecord(fields.join(u'|') + u'|', decoded)) << c.word;
        EXPECT_EQ(decoded.BettingType, c.type) << c.word;
        // Two different words end in mtUnknown, so there is no single word to expect when going
        // back.
        if (c.type != mtUnknown) {
            EXPECT_EQ(BettingTypeWord(c.type), QString::fromUtf8(c.word));
        }
    }
    // An unknown word keeps what the caller started with.
    fields[12] = QStringLiteral("OTHER");
    TMarketInfoRecord decoded;
    decoded.BettingType = mtRange;
    ASSERT_TRUE(DecodeMarketInfoRecord(fields.join(u'|') + u'|', decoded));
    EXPECT_EQ(decoded.BettingType, mtRange);
}

// Blanks and quotes around the rules are removed layer by layer: first the single quotes, then
// double quotes or blanks inside them. The "%" in "50% of stake" must stay, even though this text
// was never escaped.
TEST(MarketInfoRecord, RulesLoseSurroundingQuotesAndUnescapedTextsStillRead)
{
    QStringList fields = SplitRecordFields(EncodeMarketInfoRecord(SampleMarketInfo()), u'|');
    const struct {
        const char* field;
        const char* rules;
    } cases[] = {
        {"'Plain rules'", "Plain rules"},
        {" '\"Quoted\"' ", "Quoted"},
        {" ' spaced ' ", "spaced"},
        {"''", ""},
        {"No quotes", "No quotes"},
        {"'50% of stake'", "50% of stake"},
    };
    for (const auto& c : cases) {
        fields[19] = QString::fromUtf8(c.field);
        TMarketInfoRecord decoded;
        ASSERT_TRUE(DecodeMarketInfoRecord(fields.join(u'|') + u'|', decoded)) << c.field;
        EXPECT_EQ(decoded.Rules, QString::fromUtf8(c.rules)) << c.field;
    }
    TMarketInfoRecord value;
    // One field short of the required 26.
    EXPECT_FALSE(DecodeMarketInfoRecord(fields.mid(0, 25).join(u'|') + u'|', value));
    // The market record is full length here but its first number is unreadable, so it throws
    // instead of returning false.
    fields[0] = QStringLiteral("x");
    EXPECT_THROW(DecodeMarketInfoRecord(fields.join(u'|') + u'|', value), EConvertError);
    EXPECT_EQ(value, TMarketInfoRecord());
}

// The names contain "~", ";", quotes and "|", and the record must still split into four fields at
// ";".
TEST(MarketRunnerRecord, RoundTripsNamesWithSeparators)
{
    const TMarketRunnerRecord runners[] = {
        {47972, 0, QStringLiteral("Frankel"), 1},
        {47973, -1.5, QStringLiteral("Home ~ Away; 'draw'"), 2},
        {47974, 2.25, QStringLiteral("Over|Under"), 3},
    };
    QStringList lines;
    for (const auto& runner : runners) {
        const QString record = EncodeMarketRunnerRecord(runner);
        EXPECT_EQ(SplitRecordFields(record, u';').size(), 4) << qPrintable(record);
        lines.append(record);
    }
    EXPECT_EQ(lines[0], QStringLiteral("47972;0;Frankel;1"));
    // A line with three fields among the valid ones: it has to be skipped, leaving the others
    // complete and in order.
    lines.insert(1, QStringLiteral("47999;0;short"));
    const QList<TMarketRunnerRecord> decoded =
        DecodeRecordLines<TMarketRunnerRecord>(lines.join(QLatin1String("\n")), &DecodeMarketRunnerRecord);
    ASSERT_EQ(decoded.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(decoded[i], runners[i]);

    TMarketRunnerRecord value;
    ASSERT_TRUE(DecodeMarketRunnerRecord(QStringLiteral("1;0;  The Field  ;4"), value));
    EXPECT_EQ(value.RunnerName, QStringLiteral("The Field"));
    // The last field is a strict number, so a word there throws.
    EXPECT_THROW(DecodeMarketRunnerRecord(QStringLiteral("1;0;Name;first"), value), EConvertError);
}

// Only the selection id is read strictly. Other numbers that are empty or unreadable, like the "x"
// and the "a" below, give 0.
TEST(RunnerMetadataRecord, RoundTripsAndReadsForgivingly)
{
    const TRunnerMetadataRecord metadata = SampleMetadata();
    const QString record = EncodeRunnerMetadataRecord(metadata);
    EXPECT_EQ(SplitRecordFields(record, u'|').size(), 21);
    TRunnerMetadataRecord decoded;
    ASSERT_TRUE(DecodeRunnerMetadataRecord(record, decoded));
    EXPECT_EQ(decoded, metadata);

    // "null" values arrive as empty texts; the exchange escapes "&" in wearing.
    ASSERT_TRUE(DecodeRunnerMetadataRecord(
        QStringLiteral("55||x|||Blue|Trainer|5|12|Hood &amp; visor|||J||||a|b||  kg  | 60,5 |"), decoded));
    EXPECT_EQ(decoded.SelectionId, 55);
    EXPECT_EQ(decoded.DaysSinceLastRun, 0);
    EXPECT_EQ(decoded.JockeyClaim, 0);
    EXPECT_EQ(decoded.ColoursDescription, QStringLiteral("Blue"));
    EXPECT_EQ(decoded.Wearing, QStringLiteral("Hood & visor"));
    EXPECT_EQ(decoded.JockeyName, QStringLiteral("J"));
    EXPECT_EQ(decoded.ForecastPriceNumerator, 0);
    EXPECT_EQ(decoded.OfficialRating, 0);
    EXPECT_EQ(decoded.WeightUnits, QStringLiteral("kg"));
    EXPECT_DOUBLE_EQ(decoded.WeightValue, 60.5);

    // Neither the short record nor the one with an unreadable id may alter what was decoded
    // before.
    const TRunnerMetadataRecord before = decoded;
    EXPECT_FALSE(DecodeRunnerMetadataRecord(QStringLiteral("55|1|2|3|4|"), decoded));
    EXPECT_THROW(DecodeRunnerMetadataRecord(QStringLiteral("x|||||||||||||||||||||"), decoded), EConvertError);
    EXPECT_EQ(decoded, before);
}

// A catalogue record has 14 fields, and the optional description adds 11 more to the same line,
// making 25. The market decoder ignores the extra fields; the description decoder returns false
// when they are absent.
TEST(MarketCatalogueRecord, WithAndWithoutDescription)
{
    TMarketCatalogueRecord market;
    market.ExchangeId = 1;
    market.MarketId = 223456789;
    market.MarketName = QStringLiteral("Match Odds");
    market.MarketStartTime = LocalOfUtc(2024, 3, 5, 20, 0, 0);
    market.TotalMatched = 45678.9;
    market.EventTypeId = 1;
    market.EventTypeName = QStringLiteral("Soccer");
    market.CompetitionId = 10932509;
    market.CompetitionName = QStringLiteral("English Premier League");
    market.EventId = 33012346;
    market.EventName = QStringLiteral("Arsenal v Chelsea");
    market.EventOpenDate = LocalOfUtc(2024, 3, 5, 20, 0, 0);
    market.EventTimeZone = QStringLiteral("GMT");
    market.EventCountryCode = QStringLiteral("GB");

    TMarketDescriptionRecord description;
    description.PersistenceEnabled = true;
    description.BSPMarket = false;
    description.MarketTime = market.MarketStartTime;
    description.SuspendTime = market.MarketStartTime;
    description.BettingType = QStringLiteral("ODDS");
    description.TurnInPlayEnabled = true;
    description.MarketType = QStringLiteral("MATCH_ODDS");
    description.MarketBaseRate = 2;
    description.DiscountAllowed = true;
    description.Wallet = QStringLiteral("UK wallet");
    description.Rules = QStringLiteral("Rules | with; separators");

    const QString bare = EncodeMarketCatalogueRecord(market);
    EXPECT_EQ(SplitRecordFields(bare, u'|').size(), 14);
    TMarketCatalogueRecord decodedMarket;
    ASSERT_TRUE(DecodeMarketCatalogueRecord(bare, decodedMarket));
    EXPECT_EQ(decodedMarket, market);
    TMarketDescriptionRecord decodedDescription;
    EXPECT_FALSE(DecodeMarketDescriptionRecord(bare, decodedDescription));

    const QString full = EncodeMarketCatalogueRecord(market, &description);
    EXPECT_EQ(SplitRecordFields(full, u'|').size(), 25);
    ASSERT_TRUE(DecodeMarketCatalogueRecord(full, decodedMarket));
    EXPECT_EQ(decodedMarket, market);
    ASSERT_TRUE(DecodeMarketDescriptionRecord(full, decodedDescription));
    EXPECT_EQ(decodedDescription, description);

    // Cuts the record down to 13 fields, one fewer than the market needs.
    EXPECT_FALSE(DecodeMarketCatalogueRecord(bare.section(u'|', 0, 12) + u'|', decodedMarket));
}

// The two texts treat line breaks differently: in the competition name a break becomes one blank,
// with "\r\n" counting as one, while in the rules it is removed and "one" and "Line" run together.
TEST(MarketCatalogueRecord, LineBreaksOfCompetitionAndRules)
{
    TMarketCatalogueRecord market;
    market.CompetitionName = QStringLiteral("Group\r\nStage\nA");
    TMarketDescriptionRecord description;
    description.Rules = QStringLiteral("Line one\r\nLine two\r");
    const QString record = EncodeMarketCatalogueRecord(market, &description);
    TMarketCatalogueRecord decodedMarket;
    TMarketDescriptionRecord decodedDescription;
    ASSERT_TRUE(DecodeMarketCatalogueRecord(record, decodedMarket));
    ASSERT_TRUE(DecodeMarketDescriptionRecord(record, decodedDescription));
    EXPECT_EQ(decodedMarket.CompetitionName, QStringLiteral("Group Stage A"));
    EXPECT_EQ(decodedDescription.Rules, QStringLiteral("Line oneLine two"));
}

TEST(MarketDescriptionRecord, FlagsAreAnyTextButEmptyOrZero)
{
    // The default records serve only to produce a line with the right 25 positions, into which the
    // flags are then written.
    const TMarketDescriptionRecord empty;
    QStringList fields = SplitRecordFields(EncodeMarketCatalogueRecord(TMarketCatalogueRecord(), &empty), u'|');
    ASSERT_EQ(fields.size(), 25);
    const struct {
        const char* flag;
        bool value;
    } cases[] = {{"", false}, {"0", false}, {"1", true}, {"true", true}, {" 0 ", false}};
    for (const auto& c : cases) {
        // The positions of the description's four flags, counted from the start of the whole line:
        // the market takes 0 to 13.
        for (int index : {14, 15, 19, 22})
            fields[index] = QString::fromUtf8(c.flag);
        TMarketDescriptionRecord decoded;
        ASSERT_TRUE(DecodeMarketDescriptionRecord(fields.join(u'|') + u'|', decoded)) << c.flag;
        EXPECT_EQ(decoded.PersistenceEnabled, c.value) << c.flag;
        EXPECT_EQ(decoded.BSPMarket, c.value) << c.flag;
        EXPECT_EQ(decoded.TurnInPlayEnabled, c.value) << c.flag;
        EXPECT_EQ(decoded.DiscountAllowed, c.value) << c.flag;
    }
}

// The type and its count are stored together or not at all: after "PLACE;many" the type is still
// WIN, although that half could be read.
TEST(MarketTypeItemAndDepthLine, RoundTripAndShortForms)
{
    QString type = QStringLiteral("untouched");
    int count = -1;
    ASSERT_TRUE(DecodeMarketTypeItem(EncodeMarketTypeItem(QStringLiteral("MATCH_ODDS"), 412), type, count));
    EXPECT_EQ(type, QStringLiteral("MATCH_ODDS"));
    EXPECT_EQ(count, 412);
    ASSERT_TRUE(DecodeMarketTypeItem(QStringLiteral(" WIN ; 17 "), type, count));
    EXPECT_EQ(type, QStringLiteral("WIN"));
    EXPECT_EQ(count, 17);
    EXPECT_FALSE(DecodeMarketTypeItem(QStringLiteral("PLACE"), type, count));
    EXPECT_THROW(DecodeMarketTypeItem(QStringLiteral("PLACE;many"), type, count), EConvertError);
    EXPECT_EQ(type, QStringLiteral("WIN"));
    EXPECT_EQ(count, 17);

    const TAvailInfoLine depth{2.5, 120.5, 30, 12, 7.5, 4567.89};
    EXPECT_EQ(EncodeAvailInfoLine(depth), QStringLiteral("2.5;120.5;30;12;7.5;4567.89"));
    TAvailInfoLine decoded;
    ASSERT_TRUE(DecodeAvailInfoLine(EncodeAvailInfoLine(depth), decoded));
    EXPECT_EQ(decoded, depth);
    // Five numbers instead of six are refused, and the target keeps its earlier values.
    EXPECT_FALSE(DecodeAvailInfoLine(QStringLiteral("2.5;1;2;3;4"), decoded));
    EXPECT_EQ(decoded, depth);
}

// Lines may end in "\r\n", "\n" or "\r" within the same text. The blank line and the line with
// three fields are skipped, so five pieces give three runners.
TEST(MarketRecordTexts, RunnerPriceLinesSkipRejectedLines)
{
    const QString text = QStringLiteral("1;0;2;0;0;-1;0;0;0;ACTIVE;2~5~0~0.0~0.0\r\n"
                                        "2;0;2\n"
                                        "3;0;3;0;0;-1;0;0;0;LOSER\r"
                                        "\r\n"
                                        "4;0;4;0;0;-1;0;0;0;WINNER");
    const QList<TRunnerPriceRecord> runners =
        DecodeRecordLines<TRunnerPriceRecord>(text, &DecodeRunnerPriceRecord);
    ASSERT_EQ(runners.size(), 3);
    EXPECT_EQ(runners[0].SelectionId, 1);
    EXPECT_EQ(runners[0].Ladder, QStringLiteral("2~5~0~0.0~0.0"));
    EXPECT_EQ(runners[1].Status, rsLoser);
    EXPECT_EQ(runners[2].Status, rsWinner);
}

// German writes a decimal comma, which the decoders would accept but the records do not use. The
// output must keep the point and put no grouping mark into 1234.5.
TEST(MarketRecordTexts, GermanLocaleStillWritesThePoint)
{
    // Has to be created before the encoding calls it is meant to influence; when the locale is not
    // installed the test is skipped rather than failed.
    TGermanLocale german;
    if (!german.Active())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    TRunnerPriceRecord runner;
    runner.SelectionId = 1;
    runner.LastPriceTraded = 2.5;
    runner.Ladder = EncodeRunnerLadder({{2.5, 1234.5}}, {});
    EXPECT_EQ(EncodeRunnerPriceRecord(runner), QStringLiteral("1;0;2.5;0;0;-1;0;0;0;ACTIVE;2.5~1234.5~0.0~0.0~0.0"));
    EXPECT_EQ(EncodeTradedVolumes({{2.5, 10.75}}), QStringLiteral("2.5~10.75"));
}
