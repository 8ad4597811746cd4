/*
 * Checks the bet records and the lists that hold them. Lists create their own items through Add
 * and Insert, so an item knows its owner and position, and Assign copies values into items of the
 * target list and never shares them. Single bets sit inside existing bets, which answer questions
 * about themselves from the single bets they hold. FillCommon and ExpectCommon are a pair: the
 * first writes a fixed set of shared properties, the second expects the same values after a copy.
 * The pending bet test runs on a manual clock, because a pending bet stamps itself with the time
 * when it is constructed.
 */
#include <model/bets.h>

#include <model/clock.h>
#include <model/date_time.h>

#include <gtest/gtest.h>

TEST(BetCollection, AddInsertAndIndexErrors)
{
    TCommonBets bets;
    bets.Add()->SetOdds(2.0);
    bets.Add()->SetOdds(3.0);
    // The list holds 2.0 and 3.0 here, so Insert(1) gives 2.0, 2.5, 3.0, and Insert(0) then pushes
    // all of them up by one to 1.5, 2.0, 2.5, 3.0.
    bets.Insert(1)->SetOdds(2.5);
    bets.Insert(0)->SetOdds(1.5);
    ASSERT_EQ(bets.Count(), 4);
    EXPECT_DOUBLE_EQ(bets.Items(0)->Odds(), 1.5);
    EXPECT_DOUBLE_EQ(bets[1].Odds(), 2.0);
    EXPECT_DOUBLE_EQ(bets[2].Odds(), 2.5);
    EXPECT_DOUBLE_EQ(bets[3].Odds(), 3.0);
    EXPECT_EQ(bets[2].Collection(), &bets);
    EXPECT_EQ(bets[2].Index(), 2);

    // With four items the valid indexes are 0 to 3, so 4 is the first one past the end.
    for (int index : {-1, 4, 100})
        EXPECT_THROW(bets.Items(index), EListError) << index;
    // Insert is probed at Count + 1 and Delete at Count. Insert at Count itself is not covered
    // here.
    EXPECT_THROW(bets.Insert(5), EListError);
    EXPECT_THROW(bets.Delete(4), EListError);
    try {
        bets.Items(7);
        // Reached only if the call did not throw; without it a missing exception would pass
        // unnoticed.
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (7)"));
    }

    TCommonBet value;
    value.SetOdds(9.0);
    value.SetStake(4);
    bets.SetItems(0, value); // writing an item copies into it
    EXPECT_DOUBLE_EQ(bets[0].Odds(), 9.0);
    EXPECT_DOUBLE_EQ(bets[0].Stake(), 4);
    EXPECT_NE(&bets[0], &value);

    // The list reads 9.0, 2.0, 2.5, 3.0 at this point, so removing the first item moves 2.0 to
    // index 0.
    bets.Delete(0);
    EXPECT_EQ(bets.Count(), 3);
    EXPECT_DOUBLE_EQ(bets[0].Odds(), 2.0);
    // A bet made outside a list has no owner, and its index is -1 rather than 0, which would be a
    // real position.
    TCommonBet standalone;
    EXPECT_EQ(standalone.Collection(), nullptr);
    EXPECT_EQ(standalone.Index(), -1);
}

TEST(BetCollection, AssignMakesItemsOfItsOwnClass)
{
    TSingleBets source;
    TSingleBet* bet = source.Add();
    bet->SetBetRefId(QStringLiteral("1001"));
    bet->SetOdds(2.2);
    TSingleBets copy;
    // Two items go in beforehand so that Assign has to shrink the target to the one item of the
    // source.
    copy.Add();
    copy.Add();
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 1);
    // Different addresses show that the item was copied, so later changes to one list do not reach
    // the other.
    EXPECT_NE(&copy[0], bet);
    EXPECT_EQ(copy[0].BetRefId(), QStringLiteral("1001"));
    EXPECT_EQ(copy[0].Collection(), &copy);
    // Assigning a list to itself must not empty it before its items have been read.
    copy.Assign(copy);
    EXPECT_EQ(copy.Count(), 1);
}

// Assigning into a list that already holds bets (more, fewer, as many)
// leaves nothing of them: every bet reads as a copy made anew would.
TEST(BetCollection, AssignOverExistingBetsKeepsNothingOfThem)
{
    // Odd seeds give every property here a value, even seeds leave the ones in the last block
    // unset. With seed 7 the first bet gets market 7, contender 70, odds 8.5 and reference "700".
    auto fill = [](TSingleBets& bets, int count, int seed) {
        for (int i = 0; i < count; ++i) {
            TSingleBet* bet = bets.Add();
            bet->SetMarketId(seed + i);
            bet->SetContenderId(seed * 10 + i);
            bet->SetHandicap(seed % 2 ? -0.5 : 0);
            bet->SetOdds(1.5 + seed + i);
            bet->SetStake(2 + i);
            bet->SetBidType(seed % 2 ? btLay : btBack);
            bet->SetBetPersistence(seed % 2 ? bpSP : bpNone);
            bet->SetBetCategory(seed % 2 ? bcMoC : bcE);
            bet->SetBSPLiability(seed % 2 ? 7.5 : 0);
            // The source is filled with seed 2 and skips this block, the target with seed 7 and
            // runs it. A reference, date or matched flag that survives Assign in the target
            // therefore shows up as a difference.
            if (seed % 2) {
                bet->SetBetRefId(QString::number(seed * 100 + i));
                bet->SetMatched(true);
                bet->SetPlacedDate(45000 + i);
                bet->SetMatchedDate(45001 + i);
                bet->SetMatchId(QStringLiteral("m%1").arg(i));
            }
        }
    };
    // The source has three bets, so these counts cover an empty target, one that must grow, one of
    // equal size and one that must shrink.
    for (const int before : {0, 1, 3, 6}) {
        TSingleBets source;
        fill(source, 3, 2);
        TSingleBets target;
        fill(target, before, 7);
        target.Assign(source);
        ASSERT_EQ(target.Count(), 3) << before;
        for (int i = 0; i < 3; ++i) {
            // A new bet assigned once supplies the expected values, so the test need not spell out
            // the defaults of the properties the source never set.
            TSingleBet fresh;
            fresh.Assign(source[i]);
            const TSingleBet& bet = target[i];
            EXPECT_EQ(bet.Collection(), &target);
            EXPECT_EQ(bet.Index(), i);
            EXPECT_EQ(bet.MarketId(), fresh.MarketId()) << before;
            EXPECT_EQ(bet.ContenderId(), fresh.ContenderId());
            EXPECT_EQ(bet.Handicap(), fresh.Handicap());
            EXPECT_EQ(bet.Odds(), fresh.Odds());
            EXPECT_EQ(bet.Stake(), fresh.Stake());
            EXPECT_EQ(bet.BidType(), fresh.BidType());
            EXPECT_EQ(bet.BetPersistence(), fresh.BetPersistence());
            EXPECT_EQ(bet.BetCategory(), fresh.BetCategory());
            EXPECT_EQ(bet.BSPLiability(), fresh.BSPLiability());
            EXPECT_EQ(bet.BetRefId(), fresh.BetRefId()) << before;
            EXPECT_EQ(bet.Matched(), fresh.Matched());
            EXPECT_EQ(bet.PlacedDate(), fresh.PlacedDate());
            EXPECT_EQ(bet.MatchedDate(), fresh.MatchedDate());
            EXPECT_EQ(bet.MatchId(), fresh.MatchId());
        }
    }
}

TEST(SingleBet, OneHandicapWhicheverTypeReadsIt)
{
    TSingleBet bet;
    bet.SetHandicap(-1.5);
    // Reading and writing through the base type must reach the same stored handicap; a second copy
    // in the derived type would make the two views disagree.
    const TCommonBet& common = bet;
    EXPECT_DOUBLE_EQ(common.Handicap(), -1.5);

    TCommonBet& writable = bet;
    writable.SetHandicap(2.25);
    EXPECT_DOUBLE_EQ(bet.Handicap(), 2.25);

    TExistingBet existing;
    // The existing bet is given no handicap of its own; 2.25 comes from the single bet added to
    // it.
    existing.SingleBets().Add()->Assign(bet);
    EXPECT_DOUBLE_EQ(existing.Handicap(), 2.25);
}

namespace {

// These values must stay in step with ExpectCommon. A property added to one function needs its
// counterpart in the other, or its copying goes unchecked.
void FillCommon(TCommonBet& bet)
{
    bet.SetMarketId(123456);
    bet.SetContenderId(47);
    bet.SetHandicap(-0.5);
    bet.SetOdds(2.48);
    bet.SetStake(10.5);
    bet.SetBidType(btLay);
    bet.SetBetPersistence(bpIP);
    bet.SetBetCategory(bcLoC);
    bet.SetBSPLiability(25);
}

void ExpectCommon(const TCommonBet& bet)
{
    EXPECT_EQ(bet.MarketId(), 123456);
    EXPECT_EQ(bet.ContenderId(), 47);
    EXPECT_DOUBLE_EQ(bet.Handicap(), -0.5);
    EXPECT_DOUBLE_EQ(bet.Odds(), 2.48);
    EXPECT_DOUBLE_EQ(bet.Stake(), 10.5);
    EXPECT_EQ(bet.BidType(), btLay);
    EXPECT_EQ(bet.BetPersistence(), bpIP);
    EXPECT_EQ(bet.BetCategory(), bcLoC);
    EXPECT_DOUBLE_EQ(bet.BSPLiability(), 25);
}

} // namespace

TEST(SingleBet, AssignCopiesItsOwnAndTheCommonProperties)
{
    TSingleBet source;
    FillCommon(source);
    source.SetBetRefId(QStringLiteral("31415926535"));
    source.SetMatched(true);
    source.SetPlacedDate(45000.25);
    source.SetMatchedDate(45000.5);
    source.SetMatchId(QStringLiteral("m-77"));

    TSingleBet copy;
    copy.Assign(source);
    ExpectCommon(copy);
    EXPECT_EQ(copy.BetRefId(), QStringLiteral("31415926535"));
    EXPECT_TRUE(copy.Matched());
    EXPECT_DOUBLE_EQ(copy.PlacedDate(), 45000.25);
    EXPECT_DOUBLE_EQ(copy.MatchedDate(), 45000.5);
    EXPECT_EQ(copy.MatchId(), QStringLiteral("m-77"));

    // A plain bet copies only what all bets have.
    TCommonBet common;
    // Assign also works between the base and the derived type, in both directions, and transfers
    // the properties they share.
    common.Assign(source);
    ExpectCommon(common);
    TSingleBet fromCommon;
    // Set before the Assign to show that a source without a reference leaves the target's own one
    // alone and does not clear it.
    fromCommon.SetBetRefId(QStringLiteral("keep"));
    fromCommon.Assign(common);
    ExpectCommon(fromCommon);
    EXPECT_EQ(fromCommon.BetRefId(), QStringLiteral("keep"));
}

TEST(PendingBet, CreatedNowAndAssignLeavesMigrationState)
{
    TManualClock clock(45100.75);
    // The clock has to be in place before the pending bet is constructed, since CreationTime is
    // taken at that moment.
    TScopedClock useClock(clock);
    TPendingBet source;
    EXPECT_DOUBLE_EQ(source.CreationTime(), 45100.75);
    EXPECT_FALSE(source.InMigration());
    EXPECT_DOUBLE_EQ(source.MigrationStartTime(), 0);
    EXPECT_EQ(source.FailedAttemptCount(), 0);
    EXPECT_DOUBLE_EQ(source.LastFailedAttemptTime(), 0);

    FillCommon(source);
    source.SetFirstBetRef(QStringLiteral("555"));
    source.SetFirstBetOdds(3.0);
    source.SetFirstBetStake(20);
    source.SetFirstBetBidType(btLay);
    source.SetFirstBetNewMatchedStake(7);
    source.SetCurrPartialStake(3);
    source.SetCurrPartialBetRef(QStringLiteral("556"));
    source.SetFailedAttemptCount(2);
    source.SetLastFailedAttemptTime(45100.5);
    source.SetCreationTime(45099);
    source.SetInMigration(true);
    source.SetMigrationStartTime(45100.6);

    // The copy is constructed at 45200, so the 45099 it shows later can only have come from the
    // source through Assign.
    clock.SetNow(45200);
    TPendingBet copy;
    copy.Assign(source);
    ExpectCommon(copy);
    EXPECT_EQ(copy.FirstBetRef(), QStringLiteral("555"));
    EXPECT_DOUBLE_EQ(copy.FirstBetOdds(), 3.0);
    EXPECT_DOUBLE_EQ(copy.FirstBetStake(), 20);
    EXPECT_EQ(copy.FirstBetBidType(), btLay);
    EXPECT_DOUBLE_EQ(copy.FirstBetNewMatchedStake(), 7);
    EXPECT_DOUBLE_EQ(copy.CurrPartialStake(), 3);
    EXPECT_EQ(copy.CurrPartialBetRef(), QStringLiteral("556"));
    EXPECT_EQ(copy.FailedAttemptCount(), 2);
    EXPECT_DOUBLE_EQ(copy.LastFailedAttemptTime(), 45100.5);
    EXPECT_DOUBLE_EQ(copy.CreationTime(), 45099);
    // The source was in migration with a start time of 45100.6, yet the copy keeps its initial
    // state, unlike the failed attempt data, which is copied.
    EXPECT_FALSE(copy.InMigration());
    EXPECT_DOUBLE_EQ(copy.MigrationStartTime(), 0);
}

TEST(ExistingBet, ReadsItsFirstSingleBet)
{
    // Without single bets the getters return defaults and do not throw; the contender is -1, not
    // 0.
    TExistingBet empty;
    EXPECT_EQ(empty.BetRefId(), QString());
    EXPECT_EQ(empty.BidType(), btBack);
    EXPECT_EQ(empty.ContenderId(), -1);
    EXPECT_DOUBLE_EQ(empty.Handicap(), 0);
    EXPECT_FALSE(empty.Partial());

    TExistingBet bet;
    AddSingleBet(bet, QStringLiteral("900"), true, 1, 47, 1.5, 3.0, 10, btLay);
    EXPECT_FALSE(bet.Partial());
    // Same reference but unmatched: one matched and one unmatched single bet together make the
    // existing bet partial, while the matched one alone did not.
    AddSingleBet(bet, QStringLiteral("900"), false, 1, 47, 1.5, 3.0, 5, btLay);
    EXPECT_TRUE(bet.Partial());
    EXPECT_EQ(bet.BetRefId(), QStringLiteral("900"));
    EXPECT_EQ(bet.BidType(), btLay);
    EXPECT_EQ(bet.ContenderId(), 47);
    EXPECT_DOUBLE_EQ(bet.Handicap(), 1.5);
    const TSingleBet& second = bet.SingleBets()[1];
    EXPECT_FALSE(second.Matched());
    EXPECT_EQ(second.MarketId(), 1);
    EXPECT_DOUBLE_EQ(second.Odds(), 3.0);
    EXPECT_DOUBLE_EQ(second.Stake(), 5);
    // AddSingleBet is given no date, so the placed date stays at 0.
    EXPECT_DOUBLE_EQ(second.PlacedDate(), 0);
}

TEST(ExistingBet, AssignCopiesOnlyTheSingleBets)
{
    TExistingBet source;
    AddSingleBet(source, QStringLiteral("1"), true, 1, 2, 0, 2.0, 5, btBack);
    source.SetInMigration(true);
    source.SetMigrationStartTime(45000);
    TExistingBet copy;
    // The "old" bet is there to show that Assign replaces the single bets; appending would give a
    // count of 2.
    AddSingleBet(copy, QStringLiteral("old"), true, 1, 2, 0, 2.0, 5, btBack);
    copy.Assign(source);
    EXPECT_EQ(copy.SingleBets().Count(), 1);
    EXPECT_EQ(copy.BetRefId(), QStringLiteral("1"));
    EXPECT_FALSE(copy.InMigration());
    EXPECT_DOUBLE_EQ(copy.MigrationStartTime(), 0);

    TExistingBet other;
    // The setter copies the list as well, as the differing item addresses below confirm.
    other.SetSingleBets(source.SingleBets());
    EXPECT_EQ(other.BetRefId(), QStringLiteral("1"));
    EXPECT_NE(&other.SingleBets()[0], &source.SingleBets()[0]);
}

TEST(BetLists, FindByIds)
{
    TSingleBets singles;
    singles.Add()->SetMatchId(QStringLiteral("a1"));
    // Two bets carry "a2", and the search must return the earlier one. It is also case-sensitive,
    // so "A2" finds nothing.
    TSingleBet* second = singles.Add();
    second->SetMatchId(QStringLiteral("a2"));
    singles.Add()->SetMatchId(QStringLiteral("a2"));
    EXPECT_EQ(singles.FindByMatchId(QStringLiteral("a2")), second);
    EXPECT_EQ(singles.FindByMatchId(QStringLiteral("A2")), nullptr);
    EXPECT_EQ(singles.FindByMatchId(QStringLiteral("a3")), nullptr);

    TExistingBets existing;
    AddSingleBet(*existing.Add(), QStringLiteral("100"), true, 1, 2, 0, 2, 1, btBack);
    // The wanted bet is the second in the list, so the search has to go past the first.
    TExistingBet* wanted = existing.Add();
    AddSingleBet(*wanted, QStringLiteral("99"), true, 1, 2, 0, 2, 1, btBack);
    EXPECT_EQ(existing.FindBet(QStringLiteral("99")), wanted);
    EXPECT_EQ(existing.FindBet(QStringLiteral("099")), nullptr); // the text, exactly
    EXPECT_EQ(existing.FindBet(QStringLiteral("101")), nullptr);
}

TEST(BetLists, MatchedAndUnmatchedOverAllSingleBets)
{
    // The minimum and maximum are 0 when no bet is matched. In the last case the unmatched 1.5 and
    // 9.0 lie outside the matched range and must not widen it, which leaves 2.5 and 4.0.
    const struct {
        const char* what;
        std::vector<std::vector<std::pair<bool, double>>> bets; // per existing bet: matched, odds
        bool hasMatched;
        bool hasUnmatched;
        double minOdds;
        double maxOdds;
    } cases[] = {
        {"none", {}, false, false, 0, 0},
        {"an existing bet without single bets", {{}}, false, false, 0, 0},
        {"unmatched only", {{{false, 2.0}}}, false, true, 0, 0},
        {"matched only", {{{true, 2.0}, {true, 3.5}}}, true, false, 2.0, 3.5},
        {"across existing bets, unmatched prices not counted",
         {{{false, 1.5}, {true, 4.0}}, {{true, 2.5}, {false, 9.0}}},
         true, true, 2.5, 4.0},
    };
    for (const auto& c : cases) {
        TExistingBets list;
        for (const auto& singles : c.bets) {
            TExistingBet* existing = list.Add();
            for (const auto& [matched, odds] : singles)
                AddSingleBet(*existing, QStringLiteral("1"), matched, 1, 1, 0, odds, 2, btBack);
        }
        EXPECT_EQ(HasMatchedBets(list), c.hasMatched) << c.what;
        EXPECT_EQ(HasUnmatchedBets(list), c.hasUnmatched) << c.what;
        EXPECT_DOUBLE_EQ(GetMinMatchedOdds(list), c.minOdds) << c.what;
        EXPECT_DOUBLE_EQ(GetMaxMatchedOdds(list), c.maxOdds) << c.what;
    }
}
