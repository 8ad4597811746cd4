/*
 * Checks the text form of bet records: semicolon-separated lines that are encoded from structs and
 * decoded back. The decoders share one contract: a line with too few fields returns false, a field
 * that does not convert raises EConvertError, and surplus fields are ignored where the tests
 * supply them. Numbers are written with a point and at most two decimals, but are read with a
 * point or a comma. Tests therefore pair a round trip with exact expected lines, so that an
 * encoder and decoder that are wrong in the same way do not pass together. The readers for whole
 * texts build on the line decoders, skipping refused lines but letting conversion errors through.
 */
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/record_fields.h>

#include "records_fixture.h"
#include "time_zone_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The message of the EConvertError that `fn` raises, or "" when it raises none.
template <typename F>
QString ConvertErrorOf(F fn)
{
    // Only EConvertError is caught, so an exception of another type leaves the helper and fails
    // the test. What fn returns is dropped, so callers that care about a decoder's result must
    // call it directly.
    try {
        fn();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return {};
}

// The arguments stand in the same order as the fields of an encoded line, so a call can be
// compared with its expected text from left to right.
TPlaceInstruction Place(qint64 selectionId, double price, double size, TBidType side, double handicap,
                        TBetPersistence persistence, TBetCategory category, double liability)
{
    TPlaceInstruction v;
    v.SelectionId = selectionId;
    v.Price = price;
    v.Size = size;
    v.Side = side;
    v.Handicap = handicap;
    v.Persistence = persistence;
    v.Category = category;
    v.BSPLiability = liability;
    return v;
}

} // namespace

// Spaces are removed at both ends only, and letter case does not matter: " moc " reads as bcMoC.
TEST(BetWords, ReadersTrimAndIgnoreCase)
{
    const struct {
        const char* text;
        TBidType side;
    } sides[] = {{"B", btBack}, {"b", btBack}, {" b ", btBack}, {"L", btLay}, {"l", btLay}};
    for (const auto& c : sides)
        EXPECT_EQ(StrToBidType(QString::fromUtf8(c.text)), c.side) << c.text;

    const struct {
        const char* text;
        TBetPersistence persistence;
    } persistences[] = {{"NONE", bpNone}, {"none", bpNone}, {" IP", bpIP}, {"ip", bpIP}, {"Sp ", bpSP}};
    for (const auto& c : persistences)
        EXPECT_EQ(StrToBetPersistence(QString::fromUtf8(c.text)), c.persistence) << c.text;

    const struct {
        const char* text;
        TBetCategory category;
    } categories[] = {{"E", bcE}, {"e", bcE}, {"MOC", bcMoC}, {" moc ", bcMoC}, {"LoC", bcLoC}};
    for (const auto& c : categories)
        EXPECT_EQ(StrToBetCategory(QString::fromUtf8(c.text)), c.category) << c.text;
}

TEST(BetWords, UnknownWordsRaiseTheirMessages)
{
    // The whole word has to match: "BACK" and "BL" begin with a valid letter and are still
    // refused, and so are digits and the empty string.
    for (const char* text : {"X", "", "BACK", "BL", "1"})
        EXPECT_EQ(ConvertErrorOf([&] { StrToBidType(QString::fromUtf8(text)); }),
                  QStringLiteral("Unknown BidType type."))
            << text;
    // "I P" shows that a space inside the word is not removed.
    for (const char* text : {"LAPSE", "", "I P", "0"})
        EXPECT_EQ(ConvertErrorOf([&] { StrToBetPersistence(QString::fromUtf8(text)); }),
                  QStringLiteral("Unknown BetPersistance type."))
            << text;
    // "L" is a valid side but not a valid category, so each reader must keep to its own set of
    // words.
    for (const char* text : {"EX", "", "MC", "L"})
        EXPECT_EQ(ConvertErrorOf([&] { StrToBetCategory(QString::fromUtf8(text)); }),
                  QStringLiteral("Unknown BetCategory type."))
            << text;
}

TEST(QuoteCommaList, QuotesTrimmedItems)
{
    // An empty item between two commas is kept as a quoted empty string, but a trailing comma adds
    // no item: "1,,2" gives three items and " 7 ,8," gives two. Blank text gives an empty result,
    // not one empty item.
    const struct {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"123, 456", "\"123\",\"456\""},
        {"1", "\"1\""},
        {"", ""},
        {"   ", ""},
        {" 7 ,8,", "\"7\",\"8\""},
        {"1,,2", "\"1\",\"\",\"2\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteCommaList(QString::fromUtf8(c.text)), QString::fromUtf8(c.quoted)) << c.text;
}

TEST(PlaceInstruction, WritesTheFieldsInOrder)
{
    EXPECT_EQ(EncodePlaceInstruction(Place(47972, 2.5, 10, btBack, 0, bpIP, bcE, 0)),
              QStringLiteral("47972;2.5;10;B;0;IP;E;0"));
    // Values are rounded to two decimals and trailing zeros are dropped: 2.004 becomes 2. The
    // double nearest to 1.015 lies slightly below it, so plain "%.2f" formatting would give 1.01
    // where 1.02 is expected.
    EXPECT_EQ(EncodePlaceInstruction(Place(1, 1.015, 2.004, btLay, -0.25, bpSP, bcLoC, 12.345)),
              QStringLiteral("1;1.02;2;L;-0.25;SP;LOC;12.35"));
    // The argument order of the dialogs and rules writes the same line.
    EXPECT_EQ(EncodePlaceInstruction(47972, btBack, bpIP, 2.5, 10, 0, bcE, 0),
              QStringLiteral("47972;2.5;10;B;0;IP;E;0"));
}

TEST(PlaceInstruction, RoundTrips)
{
    // The amounts have no more than two decimals, so rounding on writing loses nothing and the
    // structs can be compared for equality. The id 9000000000 needs more than 32 bits.
    const TPlaceInstruction cases[] = {
        Place(47972, 2.5, 10, btBack, 0, bpIP, bcE, 0),
        Place(123456789, 1000, 0.01, btLay, -1.75, bpNone, bcE, 0),
        Place(7, 0, 0, btBack, 0, bpNone, bcMoC, 25.5),
        Place(8, 3.45, 0, btLay, 2.5, bpNone, bcLoC, 100),
        Place(9000000000LL, 1.01, 99999.99, btBack, 0.5, bpSP, bcE, 0),
    };
    for (const auto& c : cases) {
        const QString line = EncodePlaceInstruction(c);
        TPlaceInstruction decoded;
        ASSERT_TRUE(DecodePlaceInstruction(line, decoded)) << qPrintable(line);
        EXPECT_EQ(decoded, c) << qPrintable(line);
    }
}

// How the place decoder copes with what it may be handed.
TEST(PlaceInstruction, DecodeRobustness)
{
    // Differs from the expected result of each line that decodes, so both a missing write and a
    // partly filled struct show up in the comparison.
    const TPlaceInstruction untouched = Place(-1, -1, -1, btLay, -1, bpSP, bcLoC, -1);
    // Eight fields are needed. A separator at the very end closes the last field and does not open
    // another, so "47972;2.5;10;B;0;IP;E;" has seven fields and is refused, while the same line
    // with "E;0;" has eight and decodes.
    const struct {
        const char* line;
        bool decodes;
        const char* error; // raised instead, "" when none
        TPlaceInstruction expected;
    } cases[] = {
        {"47972;2,5;10;B;0;IP;E;0", true, "", Place(47972, 2.5, 10, btBack, 0, bpIP, bcE, 0)},
        {"47972;2.5;10,5;b ;0;ip;e;0", true, "", Place(47972, 2.5, 10.5, btBack, 0, bpIP, bcE, 0)},
        {" 47972 ; 2.5 ;10;L;-0,5;NONE;MOC;3,25", true, "", Place(47972, 2.5, 10, btLay, -0.5, bpNone, bcMoC, 3.25)},
        {"47972;2.5;10;B;0;IP;E;0;extra;fields", true, "", Place(47972, 2.5, 10, btBack, 0, bpIP, bcE, 0)},
        {"47972;2.5;10;B;0;IP;E;0;", true, "", Place(47972, 2.5, 10, btBack, 0, bpIP, bcE, 0)},
        {"", false, "", untouched},
        {"47972;2.5;10;B;0;IP;E", false, "", untouched},
        {"47972;2.5;10;B;0;IP;E;", false, "", untouched},
        {"47972;2.5;10;X;0;IP;E;0", false, "Unknown BidType type.", untouched},
        {"47972;2.5;10;B;0;KEEP;E;0", false, "Unknown BetPersistance type.", untouched},
        {"47972;2.5;10;B;0;IP;Q;0", false, "Unknown BetCategory type.", untouched},
        {"47972;two;10;B;0;IP;E;0", false, "'two' is not a valid floating point value", untouched},
        {"4797x;2.5;10;B;0;IP;E;0", false, "'4797x' is not a valid integer value", untouched},
    };
    for (const auto& c : cases) {
        TPlaceInstruction value = untouched;
        const QString line = QString::fromUtf8(c.line);
        // These lines have enough fields but one that does not convert, which raises instead of
        // returning false.
        if (*c.error) {
            EXPECT_EQ(ConvertErrorOf([&] { DecodePlaceInstruction(line, value); }), QString::fromUtf8(c.error))
                << c.line;
        } else {
            EXPECT_EQ(DecodePlaceInstruction(line, value), c.decodes) << c.line;
        }
        // Runs after an error as well: the target must stay as it was even when the bad field is
        // the seventh, as with category "Q". A decoder has to convert everything before it
        // assigns.
        EXPECT_EQ(value, c.expected) << c.line;
    }
}

TEST(PlaceReport, RoundTripsAndStartingPriceForm)
{
    TPlaceReport exchange;
    exchange.BetId = QStringLiteral("31242604945");
    exchange.Category = bcE;
    exchange.Persistence = bpIP;
    exchange.SelectionId = 47972;
    exchange.Handicap = -0.5;
    exchange.Side = btLay;
    exchange.Price = 3.45;
    exchange.Size = 20;
    exchange.AveragePriceMatched = 3.4;
    exchange.SizeMatched = 12.5;

    TPlaceReport startingPrice;
    startingPrice.BetId = QStringLiteral("31242604946");
    startingPrice.Category = bcMoC;
    startingPrice.Persistence = bpNone;
    startingPrice.SelectionId = 47973;
    startingPrice.Side = btBack;
    startingPrice.BSPLiability = 15;
    // The liability of 15 is the ninth of eleven fields, after price and size and before the
    // average price and the matched size. Fields the test leaves unset are written as 0.
    EXPECT_EQ(EncodePlaceReport(startingPrice), QStringLiteral("31242604946;MOC;NONE;47973;0;B;0;0;15;0;0"));

    for (const TPlaceReport& c : {exchange, startingPrice}) {
        TPlaceReport decoded;
        ASSERT_TRUE(DecodePlaceReport(EncodePlaceReport(c), decoded));
        EXPECT_EQ(decoded, c);
    }
    TPlaceReport value = exchange;
    // Ten fields are one too few, and the report handed in keeps its earlier contents.
    EXPECT_FALSE(DecodePlaceReport(QStringLiteral("1;E;IP;2;0;B;2;2;0;0"), value));
    EXPECT_EQ(value, exchange);
}

TEST(ReplaceRecords, RoundTrip)
{
    TReplaceInstruction instruction;
    instruction.BetId = QStringLiteral("987654321");
    instruction.Category = bcE;
    instruction.Persistence = bpIP;
    instruction.SelectionId = 55;
    instruction.Handicap = 1.5;
    instruction.Side = btBack;
    instruction.Stake = 4;
    instruction.CurrentPrice = 2.02;
    instruction.NewPrice = 2.1;
    // The third field from the end is not set by the test and appears as 0 between the stake of 4
    // and the current price of 2.02.
    EXPECT_EQ(EncodeReplaceInstruction(instruction), QStringLiteral("987654321;E;IP;55;1.5;B;4;0;2.02;2.1"));
    TReplaceInstruction decodedInstruction;
    ASSERT_TRUE(DecodeReplaceInstruction(EncodeReplaceInstruction(instruction), decodedInstruction));
    EXPECT_EQ(decodedInstruction, instruction);

    // A new price equal to the current one is no business of the record.
    instruction.NewPrice = instruction.CurrentPrice;
    // The target still holds 2.1 from the decode above, so the check for 2.02 also shows that
    // decoding overwrites it.
    ASSERT_TRUE(DecodeReplaceInstruction(EncodeReplaceInstruction(instruction), decodedInstruction));
    EXPECT_DOUBLE_EQ(decodedInstruction.NewPrice, 2.02);

    TReplaceReport report;
    report.NewBetId = QStringLiteral("987654322");
    report.SelectionId = 55;
    report.Handicap = 1.5;
    report.Side = btLay;
    report.Price = 2.1;
    report.Size = 4;
    report.AveragePriceMatched = 2.1;
    report.SizeMatched = 1;
    report.CancelledBetId = QStringLiteral("987654321");
    report.SizeCancelled = 4;
    TReplaceReport decodedReport;
    ASSERT_TRUE(DecodeReplaceReport(EncodeReplaceReport(report), decodedReport));
    EXPECT_EQ(decodedReport, report);
    // This line and the next each hold nine fields and are refused.
    EXPECT_FALSE(DecodeReplaceReport(QStringLiteral("1;2;0;B;2;2;0;0;3"), decodedReport));
    EXPECT_FALSE(DecodeReplaceInstruction(QStringLiteral("1;E;IP;55;0;B;4;0;2"), decodedInstruction));
}

TEST(UpdateRecords, RoundTrip)
{
    TUpdateInstruction instruction;
    instruction.BetId = QStringLiteral("42");
    instruction.SelectionId = 9;
    instruction.Handicap = 0;
    instruction.Side = btLay;
    instruction.Price = 5.5;
    instruction.Size = 3;
    instruction.CurrentPersistence = bpNone;
    instruction.NewPersistence = bpSP;
    EXPECT_EQ(EncodeUpdateInstruction(instruction), QStringLiteral("42;9;0;L;5.5;3;NONE;SP"));
    // This overload takes the side before the handicap, unlike the order in the line, and trims
    // the bet id: " 42 " is written as 42.
    EXPECT_EQ(EncodeUpdateInstruction(QStringLiteral(" 42 "), 9, btLay, 0, 5.5, 3, bpNone, bpSP),
              QStringLiteral("42;9;0;L;5.5;3;NONE;SP"));
    TUpdateInstruction decodedInstruction;
    ASSERT_TRUE(DecodeUpdateInstruction(EncodeUpdateInstruction(instruction), decodedInstruction));
    EXPECT_EQ(decodedInstruction, instruction);
    EXPECT_FALSE(DecodeUpdateInstruction(QStringLiteral("42;9;0;L;5.5;3;NONE"), decodedInstruction));

    TUpdateReport report;
    report.BetId = QStringLiteral("42");
    report.Success = false;
    report.ErrorCode = QStringLiteral("BET_TAKEN_OR_LAPSED");
    report.NewPersistence = bpIP;
    EXPECT_EQ(EncodeUpdateReport(report), QStringLiteral("42;FALSE;BET_TAKEN_OR_LAPSED;IP"));
    report.Success = true;
    // A blank error code is written as an empty field, so its spaces cannot come back. The
    // original is cleared before the comparison for that reason.
    report.ErrorCode = QStringLiteral("  ");
    EXPECT_EQ(EncodeUpdateReport(report), QStringLiteral("42;TRUE;;IP"));
    TUpdateReport decodedReport;
    ASSERT_TRUE(DecodeUpdateReport(EncodeUpdateReport(report), decodedReport));
    report.ErrorCode.clear();
    EXPECT_EQ(decodedReport, report);
}

TEST(CancelRecords, RoundTripAndSuccessFlag)
{
    TCancelInstruction instruction;
    instruction.BetId = QStringLiteral("77");
    instruction.SelectionId = 3;
    instruction.Handicap = -2;
    instruction.Side = btBack;
    instruction.Price = 10.5;
    instruction.Stake = 6;
    instruction.SizeReduction = 0;
    EXPECT_EQ(EncodeCancelInstruction(instruction), QStringLiteral("77;3;-2;B;10.5;6;0"));
    // Here too the side comes before the handicap in the arguments, while the line has the
    // handicap first.
    EXPECT_EQ(EncodeCancelInstruction(QStringLiteral("77"), 3, btBack, -2, 10.5, 6, 0),
              QStringLiteral("77;3;-2;B;10.5;6;0"));
    TCancelInstruction decodedInstruction;
    ASSERT_TRUE(DecodeCancelInstruction(EncodeCancelInstruction(instruction), decodedInstruction));
    EXPECT_EQ(decodedInstruction, instruction);
    EXPECT_FALSE(DecodeCancelInstruction(QStringLiteral("77;3;-2;B;10.5;6"), decodedInstruction));

    TCancelReport report;
    report.BetId = QStringLiteral("77");
    report.Success = true;
    report.Price = 10.5;
    report.SizeCancelled = 6;
    report.Side = btLay;
    EXPECT_EQ(EncodeCancelReport(report), QStringLiteral("77;TRUE;;10.5;6;L"));
    TCancelReport decodedReport;
    ASSERT_TRUE(DecodeCancelReport(EncodeCancelReport(report), decodedReport));
    EXPECT_EQ(decodedReport, report);

    // Success is true only for the word TRUE, trimmed and in any case. Anything else, including
    // "1" and an empty field, counts as false and raises no error.
    const struct {
        const char* flag;
        bool success;
    } flags[] = {{"TRUE", true}, {"true", true}, {" True ", true}, {"FALSE", false}, {"1", false}, {"", false}};
    for (const auto& f : flags) {
        const QString line = QStringLiteral("77;%1; ERR ;10.5;6;L").arg(QString::fromUtf8(f.flag));
        // The same report is reused for each flag, so Success must be assigned on every decode and
        // not only when it is true.
        ASSERT_TRUE(DecodeCancelReport(line, decodedReport)) << f.flag;
        EXPECT_EQ(decodedReport.Success, f.success) << f.flag;
        EXPECT_EQ(decodedReport.ErrorCode, QStringLiteral("ERR"));
    }
    EXPECT_FALSE(DecodeCancelReport(QStringLiteral("77;TRUE;;10.5;6"), decodedReport));
}

TEST(BetLine, RoundTripsUnmatchedAndMatchedParts)
{
    TBetLine unmatched;
    unmatched.BetId = QStringLiteral("31242604945");
    unmatched.SelectionId = 47972;
    unmatched.Price = 2.5;
    unmatched.Size = 7.25;
    unmatched.Side = btBack;
    unmatched.PlacedDate = EncodeDateTime(2024, 3, 5, 14, 30, 0, 125);
    unmatched.Persistence = bpIP;
    unmatched.Category = bcE;

    const QString unmatchedLine = EncodeBetLine(unmatched);
    // An unset matched date is written as the first day of year 1, not as an empty field. The
    // empty match id follows, and then a closing separator.
    EXPECT_TRUE(unmatchedLine.endsWith(QLatin1String(";0001-01-01T00:00:00.000Z;IP;E;0;;")))
        << qPrintable(unmatchedLine);
    // The closing separator does not count as a thirteenth field.
    EXPECT_EQ(SplitRecordFields(unmatchedLine, u';').size(), 12);

    TBetLine matched = unmatched;
    matched.Size = 2.75;
    matched.Price = 2.52;
    matched.Side = btLay;
    matched.Handicap = -1.5;
    matched.MatchedDate = EncodeDateTime(2024, 3, 5, 14, 31, 2, 999);
    matched.Persistence = bpSP;
    matched.Category = bcLoC;
    matched.BSPLiability = 3;
    matched.MatchId = QStringLiteral("777666");

    for (const TBetLine& c : {unmatched, matched}) {
        TBetLine decoded;
        ASSERT_TRUE(DecodeBetLine(EncodeBetLine(c), decoded));
        EXPECT_EQ(decoded.BetId, c.BetId);
        EXPECT_EQ(decoded.SelectionId, c.SelectionId);
        EXPECT_DOUBLE_EQ(decoded.Price, c.Price);
        EXPECT_DOUBLE_EQ(decoded.Size, c.Size);
        EXPECT_EQ(decoded.Side, c.Side);
        EXPECT_DOUBLE_EQ(decoded.Handicap, c.Handicap);
        // The line carries whole milliseconds while the dates in memory are floating point. Half a
        // millisecond allows for rounding but still tells neighbouring milliseconds apart.
        EXPECT_NEAR(decoded.PlacedDate, c.PlacedDate, OneMillisecond / 2);
        EXPECT_NEAR(decoded.MatchedDate, c.MatchedDate, OneMillisecond / 2);
        EXPECT_EQ(decoded.Persistence, c.Persistence);
        EXPECT_EQ(decoded.Category, c.Category);
        EXPECT_DOUBLE_EQ(decoded.BSPLiability, c.BSPLiability);
        EXPECT_EQ(decoded.MatchId, c.MatchId);
    }
}

TEST(BetLine, ForgivingDatesAndShortForm)
{
    // Eleven fields are enough, as the match id may be missing. An empty date, an unreadable one
    // and the year 1 form all decode to 0, which stands for no date.
    const struct {
        const char* line;
        bool placedSet;
        bool matchedSet;
        const char* matchId;
    } cases[] = {
        {"1;2;3;4;B;0;2024-03-05T12:00:00.000Z;;IP;E;0;", true, false, ""},
        {"1;2;3;4;B;0;garbage;2024-03-05T12:00:00.000Z;IP;E;0; 55 ;", false, true, "55"},
        {"1;2;3;4;B;0;2024-03-05T12:00:00.000Z;0001-01-01T00:00:00.000Z;IP;E;0", true, false, ""},
        {"1;2;3;4;B;0;;;IP;E;0;66;more;fields", false, false, "66"},
    };
    for (const auto& c : cases) {
        TBetLine value;
        // An old match id must not survive: where the line has none, the field has to end up
        // empty.
        value.MatchId = QStringLiteral("stale");
        ASSERT_TRUE(DecodeBetLine(QString::fromUtf8(c.line), value)) << c.line;
        EXPECT_EQ(value.PlacedDate != 0, c.placedSet) << c.line;
        EXPECT_EQ(value.MatchedDate != 0, c.matchedSet) << c.line;
        EXPECT_EQ(value.MatchId, QString::fromUtf8(c.matchId)) << c.line;
    }
    TBetLine value;
    EXPECT_FALSE(DecodeBetLine(QStringLiteral("1;2;3;4;B;0;;;IP;E"), value));
    // The leniency covers dates only. A number that does not convert, here the liability "x",
    // still raises, whereas the ten fields above return false.
    EXPECT_THROW(DecodeBetLine(QStringLiteral("1;2;3;4;B;0;;;IP;E;x"), value), EConvertError);
}

TEST(BetLine, DatesAreUtcOnTheWireAndLocalInMemory)
{
    // Fixes the local zone so that the offsets checked below do not depend on the machine running
    // the test.
    const TScopedTimeZone berlin("Europe/Berlin");
    TBetLine line;
    line.BetId = QStringLiteral("1");
    line.PlacedDate = EncodeDateTime(2024, 3, 5, 14, 30, 0, 0); // 13:30 UTC in winter
    const QString text = EncodeBetLine(line);
    EXPECT_TRUE(text.contains(QLatin1String(";2024-03-05T13:30:00.000Z;"))) << qPrintable(text);

    TBetLine decoded;
    // In July the offset is two hours, so 10:00 UTC becomes 12:00. The offset must come from the
    // date being converted and not from the current one, or this fails for part of the year.
    ASSERT_TRUE(DecodeBetLine(QStringLiteral("1;2;3;4;B;0;2024-07-01T10:00:00.000Z;;NONE;E;0;"), decoded));
    EXPECT_NEAR(decoded.PlacedDate, EncodeDateTime(2024, 7, 1, 12, 0, 0, 0), OneMillisecond / 2);
}

TEST(BetLine, FillsSingleBets)
{
    const QString matchedLine = QStringLiteral(
        "31242604945;47972;2.52;2.75;L;-1.5;2024-03-05T14:30:00.000Z;2024-03-05T14:31:02.999Z;SP;LOC;3;777666;");
    TSingleBet bet;
    // This overload fills a TSingleBet. The market id and the matched flag are not part of the
    // line, so the caller supplies them.
    ASSERT_TRUE(DecodeBetLine(matchedLine, true, 223456789, bet));
    EXPECT_EQ(bet.MarketId(), 223456789);
    EXPECT_EQ(bet.BetRefId(), QStringLiteral("31242604945"));
    EXPECT_EQ(bet.ContenderId(), 47972);
    EXPECT_DOUBLE_EQ(bet.Odds(), 2.52);
    EXPECT_DOUBLE_EQ(bet.Stake(), 2.75);
    EXPECT_EQ(bet.BidType(), btLay);
    EXPECT_DOUBLE_EQ(bet.Handicap(), -1.5);
    // Dates are converted to local time and no zone is fixed here, so only their presence and
    // order are checked.
    EXPECT_NE(bet.PlacedDate(), 0);
    EXPECT_GT(bet.MatchedDate(), bet.PlacedDate());
    EXPECT_EQ(bet.BetPersistence(), bpSP);
    EXPECT_EQ(bet.BetCategory(), bcLoC);
    EXPECT_DOUBLE_EQ(bet.BSPLiability(), 3);
    EXPECT_TRUE(bet.Matched());
    EXPECT_EQ(bet.MatchId(), QStringLiteral("777666"));

    // An unmatched part carries no match id, whatever the line says.
    ASSERT_TRUE(DecodeBetLine(matchedLine, false, 223456789, bet));
    EXPECT_FALSE(bet.Matched());
    EXPECT_TRUE(bet.MatchId().isEmpty());

    // A refused line changes nothing: the market id does not become 5, and the bet stays unmatched
    // although true is passed.
    EXPECT_FALSE(DecodeBetLine(QStringLiteral("1;2;3"), true, 5, bet));
    EXPECT_EQ(bet.MarketId(), 223456789);
    EXPECT_FALSE(bet.Matched());
    // 4294967296 is 2 to the power of 32, and cutting it to 32 bits would give contender 0. It
    // must raise instead, and the bet keeps its earlier contender.
    EXPECT_THROW(DecodeBetLine(QStringLiteral("1;4294967296;3;4;B;0;;;IP;E;0;;"), true, 5, bet), EConvertError);
    EXPECT_EQ(bet.ContenderId(), 47972);
}

TEST(BetRecordTexts, ReadersSkipRejectedLines)
{
    // Mixes both kinds of line ending and leaves the last line without one. "2;3;5" and the empty
    // line have too few fields and are dropped, so three of the five lines remain.
    const QString text = QStringLiteral("1;2.5;10;B;0;IP;E;0\r\n"
                                        "2;3;5\r\n"
                                        "\r\n"
                                        "3;4,5;6;L;0;NONE;E;0\n"
                                        "4;5;7;B;0;SP;E;0");
    const QList<TPlaceInstruction> bets = DecodePlaceInstructions(text);
    ASSERT_EQ(bets.size(), 3);
    EXPECT_EQ(bets[0], Place(1, 2.5, 10, btBack, 0, bpIP, bcE, 0));
    EXPECT_EQ(bets[1], Place(3, 4.5, 6, btLay, 0, bpNone, bcE, 0));
    EXPECT_EQ(bets[2], Place(4, 5, 7, btBack, 0, bpSP, bcE, 0));

    QStringList lines;
    for (const auto& bet : bets)
        lines.append(EncodePlaceInstruction(bet));
    // Joining the encoded lines and reading them again must give an equal list, so JoinRecordLines
    // has to use a line ending that the reader splits on.
    EXPECT_EQ(DecodePlaceInstructions(JoinRecordLines(lines)), bets);

    // A line that does not convert ends the reading with the error.
    EXPECT_THROW(DecodePlaceInstructions(QStringLiteral("1;2.5;10;B;0;IP;E;0\r\n2;x;1;B;0;IP;E;0")),
                 EConvertError);

    const QList<TBetLine> betLines = DecodeBetLines(
        QStringLiteral("1;2;3;4;B;0;;;IP;E;0;;\r\nshort;line\r\n5;6;7;8;L;0;;;NONE;E;0;99;"));
    ASSERT_EQ(betLines.size(), 2);
    // Index 1 is the third line of the text, because the short one leaves no gap in the list.
    EXPECT_EQ(betLines[1].MatchId, QStringLiteral("99"));
}

TEST(BetRecordTexts, GermanLocaleStillWritesThePoint)
{
    TGermanLocale german;
    if (!german.Active())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    // Make sure the switch took: the C library now writes a comma.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 2.5);
    ASSERT_STREQ(buffer, "2,5");

    // The result must not follow the C locale: with a decimal comma in force, the numbers still
    // have a point and no thousands separator.
    EXPECT_EQ(EncodePlaceInstruction(Place(47972, 2.5, 1234.56, btBack, -0.25, bpIP, bcE, 0)),
              QStringLiteral("47972;2.5;1234.56;B;-0.25;IP;E;0"));
    TPlaceInstruction decoded;
    // One line may mix both styles: the price has a point and the size a comma, and both are read
    // as decimals whatever the locale.
    ASSERT_TRUE(DecodePlaceInstruction(QStringLiteral("47972;2.5;1,5;B;0;IP;E;0"), decoded));
    EXPECT_DOUBLE_EQ(decoded.Price, 2.5);
    EXPECT_DOUBLE_EQ(decoded.Size, 1.5);
}
