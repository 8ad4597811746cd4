/*
 * Checks how bets and pending orders become text rows, and how those rows are merged, sorted,
 * tagged and described. Builders such as UnmatchedBetLine and PendingBetLine write a caption and
 * sub-items found by bs index. BetCellText, BetKindLine, BetInfoLine and PendingRowTag then work
 * from these strings alone, without the bet. The position and wording of a sub-item are therefore
 * a contract between the builders and their readers, and a change to one side has to be made on
 * the other.
 */
#include <model/bets.h>
#include <model/date_time.h>
#include <model/date_utils.h>
#include <model/format_settings.h>
#include <model/exception.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>
#include <ui/marketview/bet_lists.h>

#include <gtest/gtest.h>

namespace {

QStringList Strings(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

// Fills a bet that the list itself creates; callers use the returned pointer for further settings
// and don't free it. The matched flag follows from the date: a matched date above zero sets it,
// and the default of 0 leaves the bet unmatched.
TSingleBet* AddBet(TSingleBets& bets, const QString& ref, qint32 runner, TBidType side, double odds, double stake,
                   TDateTime placed, TDateTime matched = 0)
{
    TSingleBet* bet = bets.Add();
    bet->SetBetRefId(ref);
    bet->SetContenderId(runner);
    bet->SetBidType(side);
    bet->SetOdds(odds);
    bet->SetStake(stake);
    bet->SetPlacedDate(placed);
    bet->SetMatchedDate(matched);
    bet->SetMatched(matched > 0);
    return bet;
}

QString Name(qint32 id, double) { return QStringLiteral("Runner %1").arg(id); }
// Gives the grid position used to order matched rows: runner 47972 comes first and other runners
// after it, although its id is the larger one.
int Row(qint32 id, double) { return id == 47972 ? 0 : 1; }

// Reads as "14:05 15-Dec-26" in a row and as 20261215140500000 in a stamp, the two forms the
// expectations below look for.
const TDateTime Day = EncodeDateTime(2026, 12, 15, 14, 5, 0, 0);
// TDateTime counts in days, and a day has 24 * 60 = 1440 minutes.
const TDateTime Minute = 1.0 / 1440;

TEST(BetLists, RowsCarryTheirSubItemsInOrder)
{
    TSingleBets bets;
    // Matching falls one minute after placing, so 14:05 and 14:06 show which of the two times a
    // sub-item was taken from.
    TSingleBet* bet = AddBet(bets, QStringLiteral("123"), 47972, btBack, 2.5, 10.5, Day, Day + Minute);
    bet->SetBetPersistence(bpIP);
    const TAHPLLine unmatched = UnmatchedBetLine(*bet, QStringLiteral("Arsenal"), QStringLiteral("£"));
    EXPECT_EQ(unmatched.Caption, QStringLiteral("Arsenal"));
    // Pins the whole order of an unmatched row. A sub-item added in the middle would shift the
    // index of those after it.
    EXPECT_EQ(unmatched.SubItems,
              Strings({"2.5", "£10.5", "123", "B", "47972", "14:05 15-Dec-26", "0", "IP", "E", "£0", "none",
                            "none", "20261215140500000"}));
    const TAHPLLine matched = MatchedBetLine(*bet, QStringLiteral("Arsenal"), QStringLiteral("£"));
    // One more sub-item than the 13 of the unmatched row, as a matched row also carries the stamp
    // of its matching time.
    ASSERT_EQ(matched.SubItems.size(), 14);
    EXPECT_EQ(matched.SubItems[bsInfo], QStringLiteral("14:06 15-Dec-26"));
    EXPECT_EQ(matched.SubItems[bsMatchedStamp], QStringLiteral("20261215140600000"));

    TPendingBet offset;
    offset.SetContenderId(47972);
    offset.SetBidType(btLay);
    offset.SetOdds(2.4);
    offset.SetStake(10);
    offset.SetFirstBetRef(QStringLiteral("123"));
    offset.SetCreationTime(Day);
    const TAHPLLine pending = PendingBetLine(offset, QStringLiteral("Arsenal"), QStringLiteral("£"));
    // The order has not been placed, so it has no reference of its own; the bet it waits for is
    // named in the info text instead.
    EXPECT_EQ(pending.SubItems[bsBetRef], QStringLiteral("none"));
    EXPECT_EQ(pending.SubItems[bsInfo], QStringLiteral("waiting for bet #123 is matched"));
    EXPECT_EQ(pending.SubItems[bsBSPLiability], QStringLiteral("0"));
    EXPECT_EQ(pending.SubItems[bsTrailing], QStringLiteral("FALSE"));
    EXPECT_EQ(pending.SubItems[bsClassName], QStringLiteral("TPendingBet"));

    TTradingPair pair;
    TPendingStopLossBet* stop = pair.PendingStopLossBets().Add();
    stop->SetTrailing(true);
    stop->SetTriggerAt(3.1);
    stop->SetOdds(3.2);
    const TAHPLLine pairLine = PairStopLossLine(*stop, QString(), QStringLiteral("£"));
    // The odds column shows the trigger, 3.1, while the price the bet will be placed at, 3.2,
    // appears in the info text.
    EXPECT_EQ(pairLine.SubItems[bsOdds], QStringLiteral("3.1"));
    EXPECT_EQ(pairLine.SubItems[bsInfo], QStringLiteral("trailing stop loss, place at 3.2"));
    EXPECT_EQ(pairLine.SubItems[bsTrailing], QStringLiteral("TRUE"));
    EXPECT_EQ(pairLine.SubItems[bsCategory], QStringLiteral("E"));
    stop->SetTrailing(false);
    // A row is a snapshot in text, so it has to be built again after the order has changed.
    EXPECT_EQ(PairStopLossLine(*stop, QString(), QString()).SubItems[bsInfo], QStringLiteral("stop loss bet, place at 3.2"));

    TPendingSingleStopLossBet single;
    single.SetTriggerAt(1.9);
    single.SetOdds(1.85);
    const TAHPLLine singleLine = SingleStopLossLine(single, QString(), QString());
    EXPECT_EQ(singleLine.SubItems[bsInfo], QStringLiteral("place at 1.85"));
    EXPECT_EQ(singleLine.SubItems[bsClassName], QStringLiteral("TPendingSingleStopLossBet"));
    // The row keeps the kind of order as a class name in text, and this is how a reader asks for
    // it.
    EXPECT_TRUE(IsClassNamed(singleLine.SubItems[bsClassName], QStringLiteral("TPendingSingleStopLossBet")));
}

TEST(BetLists, AverageOddsJoinsOneRunnersSideWeightedByStake)
{
    TSingleBets bets;
    // Bets go in against the expected order, with runner 2 first and the lay before the backs, so
    // the order of the rows must come from the builder.
    AddBet(bets, QStringLiteral("1"), 2, btBack, 4.0, 5, Day, Day);
    AddBet(bets, QStringLiteral("2"), 47972, btLay, 3.0, 4, Day, Day);
    AddBet(bets, QStringLiteral("3"), 47972, btBack, 2.0, 10, Day, Day);
    AddBet(bets, QStringLiteral("4"), 47972, btBack, 3.0, 10, Day, Day);
    TMatchedLinesOptions options;
    options.AverageOdds = true;
    const TAHPLLines lines = BuildMatchedLines(bets, Name, Row, QStringLiteral("£"), options);
    ASSERT_EQ(lines.size(), 3u);
    // Grid order, backs before lays.
    EXPECT_EQ(lines[0].SubItems[bsOdds], QStringLiteral("2.5"));
    EXPECT_EQ(lines[0].SubItems[bsStake], QStringLiteral("£20"));
    EXPECT_EQ(lines[0].SubItems[bsBetRef], QStringLiteral("0"));
    EXPECT_EQ(lines[1].SubItems[bsSide], QStringLiteral("L"));
    EXPECT_EQ(lines[1].SubItems[bsOdds], QStringLiteral("3"));
    EXPECT_EQ(lines[2].Caption, QStringLiteral("Runner 2"));
}

TEST(BetLists, ConsolidatedMergesPartsOfOneBetAtOnePriceOnly)
{
    TSingleBets bets;
    AddBet(bets, QStringLiteral("9"), 47972, btBack, 2.0, 3, Day, Day);
    AddBet(bets, QStringLiteral("9"), 47972, btBack, 2.0, 4.5, Day, Day + Minute);
    // Same reference but another price, so this part keeps its own row. The two parts at 2.0
    // become one of 3 + 4.5 = 7.5.
    AddBet(bets, QStringLiteral("9"), 47972, btBack, 2.02, 1, Day, Day + 2 * Minute);
    TMatchedLinesOptions options;
    options.Consolidated = true;
    TAHPLLines lines = BuildMatchedLines(bets, Name, Row, QStringLiteral("£"), options);
    ASSERT_EQ(lines.size(), 2u);
    // Newest match first.
    EXPECT_EQ(lines[0].SubItems[bsOdds], QStringLiteral("2.02"));
    EXPECT_EQ(lines[1].SubItems[bsStake], QStringLiteral("£7.5"));
    options.Consolidated = false;
    EXPECT_EQ(BuildMatchedLines(bets, Name, Row, QStringLiteral("£"), options).size(), 3u);
}

TEST(BetLists, SortMenusOrderTheRowsAndDescendingReverses)
{
    TSingleBets bets;
    AddBet(bets, QStringLiteral("100"), 2, btLay, 3.5, 20, Day);
    AddBet(bets, QStringLiteral("300"), 47972, btBack, 1.5, 5, Day + 2 * Minute);
    AddBet(bets, QStringLiteral("200"), 2, btBack, 9.0, 12.5, Day + Minute);
    struct TCase {
        TSortBetField Field;
        TSortOrder Order;
        QStringList Refs;
    };
    // For the placing time and the reference, soAsc puts the newest or highest first, while odds
    // rise from 1.5 to 9. Stakes compare as amounts: as text, "£5" would come before "£20" in
    // descending order. Backs precede lays when sorting by type.
    const TCase cases[] = {
        {sfBetPlaced, soAsc, Strings({"300", "200", "100"})}, {sfBetPlaced, soDesc, Strings({"100", "200", "300"})},
        {sfOdds, soAsc, Strings({"300", "100", "200"})},      {sfStake, soDesc, Strings({"100", "200", "300"})},
        {sfBetRefId, soAsc, Strings({"300", "200", "100"})},  {sfBetType, soAsc, Strings({"300", "200", "100"})},
        {sfSelection, soAsc, Strings({"200", "100", "300"})},
    };
    for (const TCase& c : cases) {
        const TAHPLLines lines = BuildUnmatchedLines(bets, Name, QStringLiteral("£"), c.Field, c.Order);
        QStringList refs;
        for (const TAHPLLine& line : lines)
            refs.append(line.SubItems[bsBetRef]);
        // The field and order are printed as numbers so that a failing case can be found in the
        // table.
        EXPECT_EQ(refs, c.Refs) << int(c.Field) << " " << int(c.Order);
    }
}

TEST(BetLists, ARowWithoutTheSortKeyRaisesItsError)
{
    TAHPLLine shortRow;
    // Both rows hold a single sub-item, so the keys of the four fields below lie beyond the end of
    // the row.
    shortRow.SubItems = {QStringLiteral("2")};
    const TAHPLLine full = shortRow;
    const std::pair<TSortBetField, const char*> cases[] = {{sfBetPlaced, "Unknown CreationTime"},
                                                           {sfBetType, "Unknown BetType"},
                                                           {sfBetRefId, "Unknown BetRefId"},
                                                           {sfBetMatched, "Unknown TimeMatched"}};
    for (const auto& [field, text] : cases) {
        try {
            CompareBetLines(blMatched, field, soAsc, shortRow, full);
            // Reached only when the comparison did not throw; without it a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << text;
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), QLatin1String(text));
        }
    }
    TAHPLLine empty;
    // With no sub-items at all, even the odds are missing.
    EXPECT_THROW(CompareBetLines(blUnmatched, sfOdds, soAsc, empty, empty), Exception);
}

TEST(BetLists, SectionCaptionsCountTheirRows)
{
    EXPECT_EQ(BetSectionCaption(QStringLiteral("Matched Bets"), 3), QStringLiteral("Matched Bets (3)"));
    // An empty section shows its bare title, without "(0)".
    EXPECT_EQ(BetSectionCaption(QStringLiteral("Matched Bets"), 0), QStringLiteral("Matched Bets"));
    // Amounts are read back from their display text: the currency sign and a following space are
    // skipped, and a comma counts as the decimal point.
    EXPECT_DOUBLE_EQ(BetListAmount(QStringLiteral("£1,5")), 1.5);
    EXPECT_DOUBLE_EQ(BetListAmount(QStringLiteral("€ 10.25")), 10.25);
}

} // namespace

namespace {

TEST(BetLists, TimesReadTheSameAsTheEnglishDateFormat)
{
    // FormatDateTime with English settings is the reference for both functions. The values include
    // one-digit parts that need padding, the last millisecond of a year, where rounding up would
    // change the year, and a zero date.
    for (const TDateTime value : {Day, EncodeDateTime(2009, 1, 2, 3, 4, 5, 67), EncodeDateTime(2031, 12, 31, 23, 59, 59, 999),
                                  TDateTime(0)}) {
        EXPECT_EQ(BetListTime(value),
                  FormatDateTime(QStringLiteral("hh:nn d-mmm-yy"), value, GetEnglishSettings().FormatSettings()));
        EXPECT_EQ(BetListStamp(value),
                  FormatDateTime(QStringLiteral("yyyymmddhhnnsszzz"), value, GetEnglishSettings().FormatSettings()));
    }
}

} // namespace

namespace {

TEST(BetLists, AMarketOnCloseRowShowsADashItsLiabilityAndItsKind)
{
    TSingleBets bets;
    TSingleBet* moc = AddBet(bets, QStringLiteral("77"), 47972, btLay, 0, 0, Day);
    moc->SetBetCategory(bcMoC);
    moc->SetBSPLiability(25);
    const TAHPLLine line = UnmatchedBetLine(*moc, QStringLiteral("Arsenal"), QStringLiteral("£"));
    // The bet has neither odds nor stake, so the unmatched list shows a dash and puts the
    // liability of 25 in the stake column. The matched list keeps the plain "0".
    EXPECT_EQ(BetCellText(blUnmatched, 1, line.SubItems), QStringLiteral(" - "));
    EXPECT_EQ(BetCellText(blUnmatched, 2, line.SubItems), QStringLiteral("£25"));
    EXPECT_EQ(BetCellText(blMatched, 1, line.SubItems), QStringLiteral("0"));
    QString label, value;
    BetKindLine(line.SubItems, label, value);
    EXPECT_EQ(label, QStringLiteral("SP Bet "));
    EXPECT_EQ(value, QStringLiteral("(Market on Close)"));
    EXPECT_EQ(BetInfoLine(blUnmatched, line.SubItems), QStringLiteral("Ref: 77  Bet placed: 14:05 15-Dec-26"));

    TSingleBet* kept = AddBet(bets, QStringLiteral("78"), 47972, btBack, 2.5, 10, Day);
    kept->SetBetPersistence(bpIP);
    // Both strings still hold the texts of the previous bet, so the function has to overwrite them
    // rather than append.
    BetKindLine(UnmatchedBetLine(*kept, QString(), QString()).SubItems, label, value);
    EXPECT_EQ(label + value, QStringLiteral("Bet Persistence: Keep"));
}

TEST(BetLists, PendingOrdersAreTaggedByKind)
{
    TTradingPair pair;
    TPendingStopLossBet* stop = pair.PendingStopLossBets().Add();
    // The tag is worked out from the sub-items of a freshly built row, so setting the order to
    // trailing changes it from SL to TSL. A plain pending bet has an empty tag.
    EXPECT_EQ(PendingRowTag(PairStopLossLine(*stop, QString(), QString()).SubItems), QStringLiteral("SL"));
    stop->SetTrailing(true);
    EXPECT_EQ(PendingRowTag(PairStopLossLine(*stop, QString(), QString()).SubItems), QStringLiteral("TSL"));
    TPendingSingleStopLossBet single;
    EXPECT_EQ(PendingRowTag(SingleStopLossLine(single, QString(), QString()).SubItems), QStringLiteral("SSL"));
    TPendingBet offset;
    EXPECT_EQ(PendingRowTag(PendingBetLine(offset, QString(), QString()).SubItems), QString());
}

} // namespace
