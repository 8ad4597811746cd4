/*
 * Checks the profit and loss of Asian handicap bets by goal difference. Drafts become bets through
 * Fill, CalcAHProfitLossTable turns them into one text record per range of goal differences, and
 * Records builds the text to compare with. CalcAHProfitLossRanges gives the same ranges as
 * numbers, and DecodeAHOutcomeRecord reads a record back, so the last tests run the text through
 * both directions. A record holds the id, name, result, a zero, the worst case, a zero, and the
 * first and last goal difference.
 */
#include <model/ah_profit_loss.h>
#include <model/bets.h>
#include <model/exception.h>
#include <model/thread_holders.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The tables are worked out for Home. A bet on Away counts as one on the opponent, with its
// handicap seen from the other side.
constexpr qint32 Home = 47;
constexpr qint32 Away = 48;

// `matched` decides where a bet counts: a matched one changes the result and the worst case, an
// unmatched one at most lowers the worst case.
struct TBetDraft {
    qint32 selectionId;
    TBidType side;
    double odds;
    double stake;
    double handicap;
    bool matched;
};

// Appends to the bets already there. Add keeps the new bet in the list and hands it out to be
// filled in.
void Fill(TSingleBets& bets, const std::vector<TBetDraft>& specs)
{
    for (const TBetDraft& s : specs) {
        TSingleBet* bet = bets.Add();
        bet->SetContenderId(s.selectionId);
        bet->SetBidType(s.side);
        bet->SetOdds(s.odds);
        bet->SetStake(s.stake);
        bet->SetHandicap(s.handicap);
        bet->SetMatched(s.matched);
    }
}

// The separator stands between records and not after the last, so splitting a table at it gives
// exactly one line per range.
QString Records(std::initializer_list<const char*> lines)
{
    QStringList result;
    for (const char* line : lines)
        result.append(QLatin1String(line));
    return result.join(QLatin1String("\r\n"));
}

}  // namespace

TEST(CalcAHProfitLossTable, TableOfDoubleLineCases)
{
    // Goal differences are whole numbers and both ends of a range belong to it. For the unmatched
    // lay of 4 at 2.0 on -1.5, a win by two costs 4, so the worst case is 10 - 4 = 6 while the
    // result stays 10. A win by one would gain 4, which is not counted, yet the range is split
    // there because the worst cases differ.
    const struct {
        const char* name;
        std::vector<TBetDraft> bets;
        std::vector<TBetDraft> extra;
        QString expected;
    } cases[] = {
        {"back -0.5: wins from one goal up",
         {{Home, btBack, 2.0, 10, -0.5, true}},
         {},
         Records({"47;Home;-10;0;-10;0;-INF;0", "47;Home;10;0;10;0;1;INF"})},
        {"back 0: a draw returns the stake",
         {{Home, btBack, 2.0, 10, 0, true}},
         {},
         Records({"47;Home;-10;0;-10;0;-INF;-1", "47;Home;0;0;0;0;0;0", "47;Home;10;0;10;0;1;INF"})},
        {"back -0.25: half on 0 and half on -0.5",
         {{Home, btBack, 2.0, 10, -0.25, true}},
         {},
         Records({"47;Home;-10;0;-10;0;-INF;-1", "47;Home;-5;0;-5;0;0;0", "47;Home;10;0;10;0;1;INF"})},
        {"back +0.25: a draw wins half",
         {{Home, btBack, 2.0, 10, 0.25, true}},
         {},
         Records({"47;Home;-10;0;-10;0;-INF;-1", "47;Home;5;0;5;0;0;0", "47;Home;10;0;10;0;1;INF"})},
        {"back -0.75: winning by one wins half",
         {{Home, btBack, 2.0, 10, -0.75, true}},
         {},
         Records({"47;Home;-10;0;-10;0;-INF;0", "47;Home;5;0;5;0;1;1", "47;Home;10;0;10;0;2;INF"})},
        {"back +0.75: losing by one loses half",
         {{Home, btBack, 2.0, 10, 0.75, true}},
         {},
         Records({"47;Home;-10;0;-10;0;-INF;-2", "47;Home;-5;0;-5;0;-1;-1",
                  "47;Home;10;0;10;0;0;INF"})},
        {"back the opponent +0.5 at 3.0: a lay of 20 at 1.5 on -0.5 here",
         {{Away, btBack, 3.0, 10, 0.5, true}},
         {},
         Records({"47;Home;20;0;20;0;-INF;0", "47;Home;-10;0;-10;0;1;INF"})},
        {"the opponent's and our own bet add up",
         {{Away, btBack, 3.0, 10, 0.5, true}, {Home, btLay, 1.5, 20, -0.5, true}},
         {},
         Records({"47;Home;40;0;40;0;-INF;0", "47;Home;-20;0;-20;0;1;INF"})},
        {"lay 0 at 3.0",
         {{Home, btLay, 3.0, 10, 0, true}},
         {},
         Records({"47;Home;10;0;10;0;-INF;-1", "47;Home;0;0;0;0;0;0", "47;Home;-20;0;-20;0;1;INF"})},
        {"an unmatched extra bet counts only its loss, in the worst case",
         {{Home, btBack, 2.0, 10, -0.5, true}},
         {{Home, btBack, 2.0, 10, -0.5, false}},
         Records({"47;Home;-10;0;-20;0;-INF;0", "47;Home;10;0;10;0;1;INF"})},
        {"an unmatched bet of the market counts alike",
         {{Home, btBack, 2.0, 10, -0.5, true}, {Home, btLay, 2.0, 4, -1.5, false}},
         {},
         Records({"47;Home;-10;0;-10;0;-INF;0", "47;Home;10;0;10;0;1;1",
                  "47;Home;10;0;6;0;2;INF"})},
        {"matched extra bets count like the market's",
         {},
         {{Home, btBack, 2.5, 10, 1, true}},
         Records({"47;Home;-10;0;-10;0;-INF;-2", "47;Home;0;0;0;0;-1;-1",
                  "47;Home;15;0;15;0;0;INF"})},
        {"no bets: no table", {}, {}, QString()},
    };
    for (const auto& c : cases) {
        TSingleBets bets;
        Fill(bets, c.bets);
        TSingleBets extra;
        Fill(extra, c.extra);
        // Cases without extra bets pass a null pointer, so the table also covers a call with no
        // extra list.
        EXPECT_EQ(CalcAHProfitLossTable(QStringLiteral("Home"), Home, mtAHDouble, bets,
                                        c.extra.empty() ? nullptr : &extra),
                  c.expected)
            << c.name;
    }
}

// With +2.5 a loss by two still wins, as -2 + 2.5 is above zero, and a loss by three does not.
TEST(CalcAHProfitLossTable, SingleLineMarketsWriteTheOpenEndsAsZero)
{
    TSingleBets bets;
    Fill(bets, {{Home, btBack, 2.0, 10, 2.5, true}});
    // [-2, INF) wins, (-INF, -3] loses; the lower range writes Thru + 1.
    EXPECT_EQ(CalcAHProfitLossTable(QStringLiteral("Over"), Home, mtAHSingle, bets, nullptr),
              Records({"47;Over;-10;0;-10;0;0;-2", "47;Over;10;0;10;0;-2;0"}));
    // The ranges keep the infinite ends and the true last value -3. The zeros and the added one
    // exist in the text alone, so code that needs the real limits of a single line has to use the
    // ranges.
    const auto ranges = CalcAHProfitLossRanges(Home, mtAHSingle, bets, nullptr);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].From, AHMinusInfinity);
    EXPECT_EQ(ranges[0].Thru, -3);
    EXPECT_EQ(ranges[1].From, -2);
    EXPECT_EQ(ranges[1].Thru, AHPlusInfinity);

    // A lay bet on a whole single line.
    TSingleBets lay;
    // On a single line a result that meets the line exactly counts as reaching it: at a win by one
    // the lay loses 10 * (3 - 1) = 20. On a double line the same meeting returns the stake and
    // forms a range of its own.
    Fill(lay, {{Home, btLay, 3.0, 10, -1, true}});
    EXPECT_EQ(CalcAHProfitLossTable(QStringLiteral("Line"), Home, mtAHSingle, lay, nullptr),
              Records({"47;Line;10;0;10;0;0;1", "47;Line;-20;0;-20;0;1;0"}));
}

TEST(CalcAHProfitLossTable, AHandicapThatIsNoQuarterLineBuildsNoTable)
{
    // 0.3, -1.1 and 2.6 lie between quarter lines, and NaN is no number at all. 1.0e12 is a whole
    // number and is refused for its size.
    for (double handicap : {0.3, -1.1, 2.6, std::nan(""), 1.0e12}) {
        TSingleBets bets;
        // The valid bet comes first, so one bad handicap must stop the whole table and not just
        // leave out its own bet.
        Fill(bets, {{Home, btBack, 2.0, 10, -0.5, true}, {Home, btBack, 2.0, 10, handicap, true}});
        try {
            CalcAHProfitLossTable(QStringLiteral("Home"), Home, mtAHDouble, bets, nullptr);
            ADD_FAILURE() << handicap << " was accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid Handicap!")) << handicap;
        }
    }
}

TEST(CalcAHProfitLossTable, AnOpponentBetAtPriceOneStaysFinite)
{
    // Backing the opponent at 1.0 wins nothing and loses the stake when this
    // selection covers.
    TSingleBets bets;
    // Seen from this side, a back at price p is a lay at p/(p - 1): 3.0 becomes 1.5. At 1.0 that
    // divides by zero, so the loss of 10 has to come out without an infinity or a NaN in the text.
    Fill(bets, {{Away, btBack, 1.0, 10, 0.5, true}});
    EXPECT_EQ(CalcAHProfitLossTable(QStringLiteral("Home"), Home, mtAHDouble, bets, nullptr),
              Records({"47;Home;0;0;0;0;-INF;0", "47;Home;-10;0;-10;0;1;INF"}));
}

TEST(CalcAHProfitLossTable, ReadsTheMarketsMatchedBetsThroughTheHolder)
{
    TThreadSingleBets holder;
    {
        auto bets = holder.WriteLocked();
        // The unmatched one is no matched bet of the market: it counts only
        // when the caller hands it over as an extra bet.
        Fill(*bets, {{Home, btBack, 2.0, 10, -0.25, true}, {Home, btLay, 2.0, 50, -0.5, false}});
    }
    TSingleBets extra;
    Fill(extra, {{Away, btBack, 2.0, 10, 0.25, false}});
    TSingleBets plain;
    // The same market without its unmatched lay. Were that bet counted, the worst case of a Home
    // win would be 50 lower and the two texts would differ. A plain list, unlike the holder, does
    // count its unmatched bets.
    Fill(plain, {{Home, btBack, 2.0, 10, -0.25, true}});
    EXPECT_EQ(CalcAHProfitLossTable(QStringLiteral("Home"), Home, mtAHDouble, holder, &extra),
              CalcAHProfitLossTable(QStringLiteral("Home"), Home, mtAHDouble, plain, &extra));
    EXPECT_EQ(holder.Count(), 2) << "the market's bets are left as they were";
}

TEST(DecodeAHOutcomeRecord, ReadsTheFields)
{
    const double inf = std::numeric_limits<double>::infinity();
    // A comma is accepted as the decimal sign. The sixth field and the range limits turn into 0
    // when they hold no number, and anything after the eighth field is ignored.
    const struct {
        const char* line;
        double pl, worstCase, field6, from, thru;
    } cases[] = {
        {"47;Home;-10;0;-20;0;-INF;0", -10, -20, 0, -inf, 0},
        {"47;Home;10,5;0;7.25;0;1;INF", 10.5, 7.25, 0, 1, inf},
        {"47;Home;1;0;1;x;oops;-3", 1, 1, 0, 0, -3},
        {"47;Home;1;0;1;2;5;6;extra", 1, 1, 2, 5, 6},
    };
    for (const auto& c : cases) {
        qint32 id = 0;
        QString name;
        // The start values differ from the expected ones, so a field that the decoder leaves
        // unwritten makes a check fail.
        double pl = 0, field4 = 1, worstCase = 0, field6 = 1, from = 9, thru = 9;
        ASSERT_TRUE(DecodeAHOutcomeRecord(QLatin1String(c.line), id, name, pl, field4, worstCase,
                                          field6, from, thru))
            << c.line;
        EXPECT_EQ(id, 47);
        EXPECT_EQ(name, QStringLiteral("Home"));
        EXPECT_DOUBLE_EQ(pl, c.pl) << c.line;
        EXPECT_EQ(field4, 0) << c.line;
        EXPECT_DOUBLE_EQ(worstCase, c.worstCase) << c.line;
        EXPECT_EQ(field6, c.field6) << c.line;
        EXPECT_EQ(from, c.from) << c.line;
        EXPECT_EQ(thru, c.thru) << c.line;
    }
}

TEST(DecodeAHOutcomeRecord, RejectsShortLinesAndBadNumbers)
{
    qint32 id = 5;
    QString name = QStringLiteral("kept");
    double pl = 1, field4 = 1, worstCase = 1, field6 = 1, from = 1, thru = 1;
    // Seven fields are one too few. The call answers false before it writes anything, so the id is
    // still 5.
    EXPECT_FALSE(DecodeAHOutcomeRecord(QStringLiteral("47;Home;1;0;1;0;-INF"), id, name, pl,
                                       field4, worstCase, field6, from, thru));
    EXPECT_EQ(id, 5);
    // Unlike the sixth field and the limits, the id and the result must be numbers, or the call
    // throws.
    EXPECT_THROW(DecodeAHOutcomeRecord(QStringLiteral("47;Home;ten;0;1;0;0;1"), id, name, pl,
                                       field4, worstCase, field6, from, thru),
                 EConvertError);
    EXPECT_THROW(DecodeAHOutcomeRecord(QStringLiteral("x;Home;1;0;1;0;0;1"), id, name, pl,
                                       field4, worstCase, field6, from, thru),
                 EConvertError);
    // The name has survived both exceptions, so it is not written before the numbers that can
    // throw are read.
    EXPECT_EQ(name, QStringLiteral("kept"));
}

TEST(DecodeAHOutcomeRecord, ReadsWhatTheTableWrites)
{
    TSingleBets bets;
    // Three ranges come out. A win by one gives 5 and a worst case of 5 - 2.5 * 1.2 = 2; a win by
    // two or more gives 10 and 10 - 5 * 1.2 = 4; anything else loses 10 in both.
    Fill(bets, {{Home, btBack, 2.0, 10, -0.75, true}, {Home, btLay, 2.2, 5, -0.75, false}});
    const auto ranges = CalcAHProfitLossRanges(Home, mtAHDouble, bets, nullptr);
    const QStringList lines =
        CalcAHProfitLossTable(QStringLiteral("Home"), Home, mtAHDouble, bets, nullptr)
            .split(QLatin1String("\r\n"));
    // Lines and ranges are compared by index below, so their number has to match first.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(ranges.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        qint32 id = 0;
        QString name;
        double pl = 0, field4 = 0, worstCase = 0, field6 = 0, from = 0, thru = 0;
        ASSERT_TRUE(DecodeAHOutcomeRecord(lines[i], id, name, pl, field4, worstCase, field6, from,
                                          thru));
        const TResInfo& r = ranges[static_cast<std::size_t>(i)];
        // Half a hundredth is the most that rounding to two decimals can change.
        EXPECT_NEAR(pl, r.PL, 0.005);
        EXPECT_NEAR(worstCase, r.WorstCase, 0.005);
        // The ranges mark an open end with a special value, while the decoder returns a
        // floating-point infinity, so the one is translated before comparing.
        EXPECT_EQ(from, r.From == AHMinusInfinity ? -std::numeric_limits<double>::infinity()
                                                  : r.From);
        EXPECT_EQ(thru, r.Thru == AHPlusInfinity ? std::numeric_limits<double>::infinity()
                                                 : r.Thru);
    }
}

// A selection name holding the record's separator neither shifts the later
// fields nor comes back changed.
TEST(DecodeAHOutcomeRecord, NamesWithSeparatorsRoundTrip)
{
    TSingleBets bets;
    Fill(bets, {{Home, btBack, 2.0, 10, -0.5, true}});
    // Written as it is, the semicolon would make nine fields and put part of the name where the
    // result belongs. The percent sign has to come back unchanged as well.
    const QString team = QStringLiteral("Home; Reserves 50%");
    const QStringList lines =
        CalcAHProfitLossTable(team, Home, mtAHDouble, bets, nullptr).split(QLatin1String("\r\n"));
    ASSERT_EQ(lines.size(), 2);
    const double inf = std::numeric_limits<double>::infinity();
    // The worst case equals the result here, as the single bet is matched; `pl` therefore serves
    // for both checks.
    const struct {
        double pl, from, thru;
    } expected[] = {{-10, -inf, 0}, {10, 1, inf}};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        qint32 id = 0;
        QString name;
        double pl = 0, field4 = 1, worstCase = 0, field6 = 1, from = 0, thru = 0;
        ASSERT_TRUE(DecodeAHOutcomeRecord(lines[i], id, name, pl, field4, worstCase, field6, from,
                                          thru))
            << qPrintable(lines[i]);
        EXPECT_EQ(id, Home);
        EXPECT_EQ(name, team);
        EXPECT_DOUBLE_EQ(pl, expected[i].pl);
        EXPECT_DOUBLE_EQ(worstCase, expected[i].pl);
        EXPECT_EQ(field4, 0);
        EXPECT_EQ(field6, 0);
        EXPECT_EQ(from, expected[i].from);
        EXPECT_EQ(thru, expected[i].thru);
    }
}
