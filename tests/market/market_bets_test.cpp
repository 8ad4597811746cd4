/*
 * Checks how bet lines are decoded, how a read of matched bets is merged into the stored ones, and
 * when a new starting time for incremental reads is adopted. The helpers build lines in memory,
 * encode them as the text of a read and decode that into TSingleBets, so the merge cases also pass
 * through the real decoder. The last two tests drive AdvanceMatchedSince on a state object and
 * pass tick values by hand, which makes the 5 second rule testable without waiting.
 */
#include <market/market_bets.h>

#include <model/bet_records.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/record_fields.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const TDateTime T0 = EncodeDateTime(2024, 3, 5, 14, 30, 0, 0);

// Selection and placing time are the same for all lines, so cases differ only in what they pass.
// An empty match id with a matched time of 0 gives an open bet.
TBetLine MatchedLine(const char* betId, const char* matchId, double price, double size, TDateTime matched)
{
    TBetLine line;
    line.BetId = QString::fromLatin1(betId);
    line.SelectionId = 101;
    line.Price = price;
    line.Size = size;
    line.PlacedDate = T0 - OneMinute;
    line.MatchedDate = matched;
    line.MatchId = QString::fromLatin1(matchId);
    return line;
}

QString BetsText(const std::vector<TBetLine>& lines)
{
    QStringList text;
    for (const TBetLine& line : lines)
        text.append(EncodeBetLine(line));
    return JoinRecordLines(text);
}

std::unique_ptr<TSingleBets> Bets(const std::vector<TBetLine>& lines)
{
    auto bets = TSingleBets::CreateNew();
    DecodeSingleBets(BetsText(lines), true, 7, *bets);
    return bets;
}

// Joins the ids in stored order, so an expected text checks the order of the bets as well as their
// presence.
std::string MatchIds(const TSingleBets& bets)
{
    std::string ids;
    for (int i = 0; i < bets.Count(); ++i)
        ids += (ids.empty() ? "" : " ") + bets[i].MatchId().toStdString();
    return ids;
}

} // namespace

TEST(MarketBets, DecodeBetsTexts)
{
    // The malformed second line is skipped rather than refused, so three bets remain and index 1
    // is bet "2".
    const QString text = JoinRecordLines({EncodeBetLine(MatchedLine("1", "m1", 2.0, 10, T0)),
                                          QStringLiteral("too;few"),
                                          EncodeBetLine(MatchedLine("2", "m2", 3.0, 5, T0 + OneSecond)),
                                          EncodeBetLine(MatchedLine("3", "m3", 3.0, 5, T0 - OneSecond))});
    TSingleBets matched;
    // The result is the latest match time of the text, not that of the last line: bet "2" at one
    // second past T0 wins over bet "3" at one second before it.
    EXPECT_DOUBLE_EQ(DecodeSingleBets(text, true, 77, matched), T0 + OneSecond);
    ASSERT_EQ(matched.Count(), 3);
    EXPECT_EQ(matched[1].BetRefId(), QStringLiteral("2"));
    EXPECT_TRUE(matched[1].Matched());
    EXPECT_EQ(matched[1].MarketId(), 77);
    EXPECT_EQ(matched[1].MatchId(), QStringLiteral("m2"));

    TSingleBets unmatched;
    TBetLine open = MatchedLine("4", "", 2.5, 8, 0);
    EXPECT_DOUBLE_EQ(DecodeSingleBets(EncodeBetLine(open), false, 77, unmatched), 0);
    ASSERT_EQ(unmatched.Count(), 1);
    EXPECT_FALSE(unmatched[0].Matched());
    EXPECT_DOUBLE_EQ(unmatched[0].Stake(), 8);

    // A side outside its table is an error of the read, not a skipped line.
    TSingleBets broken;
    QString bad = EncodeBetLine(open);
    bad.replace(QStringLiteral(";B;"), QStringLiteral(";SIDEWAYS;"));
    // Makes sure the replacement took place. If the encoded side no longer read ";B;", the line
    // would stay intact and the throw expected below would fail for a misleading reason.
    ASSERT_NE(bad, EncodeBetLine(open));
    EXPECT_THROW(DecodeSingleBets(bad, false, 77, broken), EConvertError);
}

TEST(MarketBets, MatchedBetsOfARead)
{
    // Both stored entries belong to bet "1" and differ in their match id, so the cases can tell
    // matches apart from bets.
    const auto stored = std::vector<TBetLine>{MatchedLine("1", "m1", 2.0, 10, T0), MatchedLine("1", "m2", 2.0, 5, T0)};
    // A matchedSince of 0 marks a full read, T0 an incremental one. An empty full read clears the
    // stored bets if the market is open, if the voided text isn't blank or if a bet was dropped;
    // otherwise they stay. In the incremental case m2 is already stored and m4 comes twice, so
    // only one m4 is added.
    const struct {
        const char* what;
        std::vector<TBetLine> read;
        TDateTime matchedSince;
        const char* status;
        const char* voided;
        bool dropped;
        const char* expected;
    } cases[] = {
        {"a full read replaces", {MatchedLine("2", "m3", 3.0, 1, T0)}, 0, "OPEN", "", false, "m3"},
        {"an open market's empty read empties", {}, 0, "OPEN", "", false, ""},
        {"a suspended market's empty read keeps", {}, 0, "SUSPENDED", "", false, "m1 m2"},
        {"a closed market's empty read keeps", {}, 0, "CLOSED", "", false, "m1 m2"},
        {"unless voided bets were reported", {}, 0, "SUSPENDED", " x ", false, ""},
        {"blank voided text counts as none", {}, 0, "SUSPENDED", "  ", false, "m1 m2"},
        {"unless a removed runner's bet was dropped", {}, 0, "SUSPENDED", "", true, ""},
        {"a suspended market's read with bets replaces", {MatchedLine("2", "m3", 3.0, 1, T0)}, 0, "SUSPENDED",
         "", false, "m3"},
        {"an incremental read appends new matches only",
         {MatchedLine("1", "m2", 2.0, 5, T0), MatchedLine("3", "m4", 4.0, 2, T0), MatchedLine("3", "m4", 4.0, 2, T0)},
         T0,
         "OPEN",
         "",
         false,
         "m1 m2 m4"},
        {"an incremental read removes nothing", {}, T0, "OPEN", "", false, "m1 m2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The stored bets are rebuilt for each case because ApplyMatchedBetsRead changes them in
        // place.
        auto bets = Bets(stored);
        ApplyMatchedBetsRead(*bets, *Bets(c.read), c.matchedSince, QString::fromLatin1(c.status),
                             QString::fromLatin1(c.voided), c.dropped);
        EXPECT_EQ(MatchIds(*bets), c.expected);
    }

    // Nothing stored: an empty read of a suspended market leaves nothing.
    TSingleBets none;
    ApplyMatchedBetsRead(none, TSingleBets(), 0, QStringLiteral("SUSPENDED"), QString(), false);
    EXPECT_EQ(none.Count(), 0);
}

TEST(MarketBets, MatchedSinceBecomesStable)
{
    // Each step: an application with its inputs, then the state expected.
    struct TStep {
        const char* what;
        bool reset;
        TDateTime latest;
        TDateTime matchedSince;
        quint32 ticks;
        TDateTime expectedSince;
        TDateTime expectedNext;
        qint32 expectedCount;
    };
    const TDateTime L = T0;
    const TDateTime L2 = T0 + 10 * OneSecond;
    // The candidate L is set at tick 1000. At 5999 the count is 3 but only 4999 ms have passed, so
    // nothing is adopted; at 6000 the full 5000 ms are reached, L becomes MatchedSince and the
    // candidate is cleared. L2 arrives as the latest match meanwhile and doesn't displace the
    // waiting candidate.
    const std::vector<TStep> steps = {
        {"no matched bet: nothing", false, 0, 0, 1000, 0, 0, 0},
        {"a full read sets its latest match as the candidate", false, L, 0, 1000, 0, L, 0},
        {"first application since", false, L2, 0, 2000, 0, L, 1},
        {"second", false, L2, 0, 3000, 0, L, 2},
        {"third but under 5 s", false, L2, 0, 5999, 0, L, 3},
        {"5 s passed: adopted", false, L2, 0, 6000, L, 0, 0},
        {"an incremental read with a newer match", false, L2, L, 7000, L, L2, 0},
        {"a version change goes back to full reads", true, L2, L, 8000, 0, 0, 0},
        {"a read with nothing newer moves one second on", false, L, L, 9000, 0, L + OneSecond, 0},
    };
    // One state runs through all the steps, so their order matters and a new step changes what the
    // later ones start from. The matchedSince argument belongs to the read being applied and can
    // differ from the state: the last step passes L while the state holds 0.
    TMatchedSinceState state;
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.what);
        AdvanceMatchedSince(state, step.reset, step.latest, step.matchedSince, step.ticks);
        EXPECT_DOUBLE_EQ(state.MatchedSince, step.expectedSince);
        EXPECT_DOUBLE_EQ(state.NextDT, step.expectedNext);
        EXPECT_EQ(state.NextDTRefreshCnt, step.expectedCount);
    }
}

TEST(MarketBets, MatchedSinceAcrossTheTickCounterWrap)
{
    // The elapsed time has to be an unsigned 32-bit difference. From 0xFFFFF000 to 0x800 it is
    // 4096 + 2048 = 6144 ms, enough to adopt; from 0xFFFFFC00 to 2976 it is 1024 + 2976 = 4000 ms,
    // too short. A plain comparison of the two ticks would see time running backwards.
    const struct {
        const char* what;
        quint32 setAt;
        quint32 now;
        bool adopted;
    } cases[] = {
        {"6 s across the wrap", 0xFFFFF000u, 0x00000800u, true},
        {"4 s across the wrap", 0xFFFFFC00u, 2976u, false},
        {"exactly 5 s", 100, 5100, true},
        {"a millisecond short", 100, 5099, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMatchedSinceState state;
        AdvanceMatchedSince(state, false, T0, 0, c.setAt);
        // The call above sets the candidate at setAt. Three more applications follow in each case,
        // so only the elapsed time decides between the outcomes.
        for (int i = 0; i < 3; ++i)
            AdvanceMatchedSince(state, false, T0, 0, c.now);
        // The state holds 0 until a time is adopted, and T0 lies far above 1, so the comparison
        // separates the two.
        EXPECT_EQ(state.MatchedSince > 1, c.adopted);
    }
}
