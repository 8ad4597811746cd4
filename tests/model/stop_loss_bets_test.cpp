/*
 * Checks pending stop-loss orders in two respects: the stakes and activity they derive from a
 * pair's bets, and their semicolon-separated text form. An order made by the list inside a
 * TTradingPair reads the bets through that link, so the tests add bets to the pair and then query
 * the order. The text tests go both ways between strings, plain field structs and the order
 * classes, sharing one time stamp. Too few fields make a read return false, malformed ones raise
 * EConvertError, and either way the target keeps its values.
 */
#include "trading_pair_fixture.h"

#include <model/stop_loss_bets.h>

#include <model/clock.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/trading_pair.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// 2 January 2024, 03:04:05.678 and its compact form.
const TDateTime StampTime = EncodeDateTime(2024, 1, 2, 3, 4, 5, 678);
const char* const Stamp = "20240102030405678";

} // namespace

TEST(PendingStopLoss, StakesOnBothSides)
{
    // The normal stake is the plain difference of stakes, 10 - 4 = 6 in the partly laid row. Once
    // it reaches zero the hedge must be zero too: with 10 backed at 3.0 and 10 laid at 2.0 the
    // prices alone would still give (30 - 20) / 2.5 = 4.
    const struct {
        const char* what;
        std::vector<TBetDraft> bets;
        TBidType closingSide;
        double triggerAt;
        double normal;
        double hedged;
    } cases[] = {
        {"lay closes a back of 10 at 3.0", {{btBack, 3.0, 10, true}}, btLay, 2.5, 10, 12.00},
        {"lay: matched lays already cover the backs",
         {{btBack, 3.0, 10, true}, {btLay, 2.0, 10, true}},
         btLay, 2.5, 0, 0},
        {"lay: part of the back already laid",
         {{btBack, 3.0, 10, true}, {btLay, 2.0, 4, true}},
         btLay, 2.4, 6, 9.16},
        {"lay: unmatched backs count in the position",
         {{btBack, 3.0, 10, true}, {btBack, 3.0, 10, false}},
         btLay, 2.5, 20, 24.00},
        {"lay: an unmatched lay does not reduce it",
         {{btBack, 3.0, 10, true}, {btLay, 2.0, 10, false}},
         btLay, 2.5, 10, 12.00},
        {"back closes a lay of 10 at 3.0", {{btLay, 3.0, 10, true}}, btBack, 4.0, 10, 7.50},
        {"back: matched backs cover the lay liability",
         {{btLay, 3.0, 10, true}, {btBack, 3.0, 20, true}},
         btBack, 4.0, 0, 0},
        {"back: part of the liability covered",
         {{btLay, 4.0, 10, true}, {btBack, 3.0, 5, true}},
         btBack, 5.0, 5, 5.00},
        {"back: unmatched lays count in the position",
         {{btLay, 3.0, 10, true}, {btLay, 3.0, 5, false}},
         btBack, 4.0, 15, 11.25},
        {"no bets at all", {}, btLay, 2.5, 0, 0},
    };
    for (const auto& c : cases) {
        // Both settings run against a fresh pair. NormalStake and HedgedStake must not depend on
        // the flag; it only selects which of the two Stake returns.
        for (bool smart : {false, true}) {
            TTradingPair pair;
            AddBets(pair, c.bets);
            TPendingStopLossBet* stopLoss = pair.PendingStopLossBets().Add();
            stopLoss->SetBetType(c.closingSide);
            stopLoss->SetTriggerAt(c.triggerAt);
            // The odds differ slightly from the trigger so that dividing by the wrong one shows:
            // 30 / 2.48 is about 12.10, not 12.00.
            stopLoss->SetOdds(c.triggerAt - 0.02);
            stopLoss->SetSmartBets(smart);
            EXPECT_NEAR(stopLoss->NormalStake(), c.normal, 1e-9) << c.what;
            EXPECT_NEAR(stopLoss->HedgedStake(), c.hedged, 1e-9) << c.what;
            EXPECT_NEAR(stopLoss->Stake(), smart ? c.hedged : c.normal, 1e-9)
                << c.what << (smart ? " (smart)" : "");
        }
    }
}

// A side's stakes are all priced at the first bet of that side. Stored pairs
// and the automation's checks depend on this figure, so it stays even where
// the bets of a side were struck at different prices.
TEST(PendingStopLoss, WholeSidePricedAtItsFirstBet)
{
    TTradingPair pair;
    AddBets(pair, {{btBack, 3.0, 10, true}, {btBack, 5.0, 10, true}});
    TPendingStopLossBet* stopLoss = pair.PendingStopLossBets().Add();
    stopLoss->SetBetType(btLay);
    stopLoss->SetTriggerAt(2.5);
    EXPECT_NEAR(stopLoss->NormalStake(), 20, 1e-9);
    // 20 x 3.0 / 2.5, not the 32 that the bets' own prices would give.
    EXPECT_NEAR(stopLoss->HedgedStake(), 24.00, 1e-9);

    // The same rule for a position of lays. The bets' own prices would give (30 + 50) / 4.0 = 20.
    TTradingPair layPair;
    AddBets(layPair, {{btLay, 3.0, 10, true}, {btLay, 5.0, 10, true}});
    TPendingStopLossBet* backStop = layPair.PendingStopLossBets().Add();
    backStop->SetBetType(btBack);
    backStop->SetTriggerAt(4.0);
    // 20 x 3.0 / 4.0.
    EXPECT_NEAR(backStop->HedgedStake(), 15.00, 1e-9);
}

// An order is active once the pair holds a matched bet on the side opposite to the order's own: a
// matched back for a lay stop, a matched lay for a back stop.
TEST(PendingStopLoss, PairAndActivity)
{
    // Without a pair there are no bets to measure, so the stakes are 0 even though the side and
    // the trigger are set.
    TPendingStopLossBet loose;
    loose.SetTriggerAt(2.5);
    loose.SetBetType(btLay);
    EXPECT_EQ(loose.TradingPair(), nullptr);
    EXPECT_FALSE(loose.Active());
    EXPECT_DOUBLE_EQ(loose.Stake(), 0);
    EXPECT_DOUBLE_EQ(loose.NormalStake(), 0);
    EXPECT_DOUBLE_EQ(loose.HedgedStake(), 0);

    // Being made by a list is not enough to get a pair: the list itself must belong to one.
    TPendingStopLossBets ownerless;
    EXPECT_EQ(ownerless.Add()->TradingPair(), nullptr);

    TTradingPair pair;
    TPendingStopLossBet* layStop = pair.PendingStopLossBets().Add();
    layStop->SetBetType(btLay);
    TPendingStopLossBet* backStop = pair.PendingStopLossBets().Add();
    backStop->SetBetType(btBack);
    EXPECT_EQ(layStop->TradingPair(), &pair);
    // Both orders know their pair but it has no bets yet, so neither is active.
    EXPECT_FALSE(layStop->Active());
    EXPECT_FALSE(backStop->Active());

    AddBets(pair, {{btBack, 3.0, 10, false}});
    EXPECT_FALSE(layStop->Active()); // an unmatched back is no position yet
    AddBets(pair, {{btBack, 3.0, 10, true}});
    // The matched back wakes the lay stop only; the back stop still waits for a matched lay.
    EXPECT_TRUE(layStop->Active());
    EXPECT_FALSE(backStop->Active());
    AddBets(pair, {{btLay, 2.0, 5, true}});
    EXPECT_TRUE(backStop->Active());
}

TEST(PendingStopLoss, CreatedNowAndAssignCopiesEverything)
{
    // New orders take their creation time from the current clock, so the clock is pinned.
    // 45321.125 has an exact binary form and can be compared without a tolerance.
    TManualClock clock(45321.125);
    TScopedClock useClock(clock);
    TPendingStopLossBet source;
    EXPECT_DOUBLE_EQ(source.CreationTime(), 45321.125);
    source.SetTrailing(true);
    source.SetTriggerAt(2.5);
    source.SetOdds(2.48);
    source.SetExchangeId(2);
    source.SetMarketId(123);
    source.SetSelectionId(47);
    source.SetBetType(btLay);
    source.SetHandicap(-1.5);
    source.SetBetPersistence(bpSP);
    source.SetTrailingThreshold(3);
    source.SetSmartBets(true);
    // Differs from the clock's value, which the copy gets when it is made, so the check below
    // proves that Assign carried the time over.
    source.SetCreationTime(StampTime);
    source.SetBetRef(QStringLiteral("987"));

    TTradingPair pair;
    TPendingStopLossBet* copy = pair.PendingStopLossBets().Add();
    copy->Assign(source);
    EXPECT_TRUE(copy->Trailing());
    EXPECT_DOUBLE_EQ(copy->TriggerAt(), 2.5);
    EXPECT_DOUBLE_EQ(copy->Odds(), 2.48);
    EXPECT_EQ(copy->ExchangeId(), 2);
    EXPECT_EQ(copy->MarketId(), 123);
    EXPECT_EQ(copy->SelectionId(), 47);
    EXPECT_EQ(copy->BetType(), btLay);
    EXPECT_DOUBLE_EQ(copy->Handicap(), -1.5);
    EXPECT_EQ(copy->BetPersistence(), bpSP);
    EXPECT_EQ(copy->TrailingThreshold(), 3);
    EXPECT_TRUE(copy->SmartBets());
    EXPECT_DOUBLE_EQ(copy->CreationTime(), StampTime);
    EXPECT_EQ(copy->BetRef(), QStringLiteral("987"));
    // The pair is the exception to the copying: the source has none, and the copy must keep the
    // pair whose list made it.
    EXPECT_EQ(copy->TradingPair(), &pair);

    TPendingSingleStopLossBet single;
    EXPECT_DOUBLE_EQ(single.CreationTime(), 45321.125);
}

namespace {

// Must agree field by field with ExampleText; change the two together. The values need no rounding
// in text, so they survive a round trip.
TStopLossTextFields ExampleOrder()
{
    TStopLossTextFields fields;
    fields.MarketId = 123;
    fields.ExchangeId = 1;
    fields.SelectionId = 47;
    fields.Handicap = 0;
    fields.BetType = btBack;
    fields.TriggerAt = 2.5;
    fields.Odds = 2.48;
    fields.Trailing = false;
    fields.TrailingThreshold = 0;
    fields.SmartBets = true;
    fields.BetPersistence = bpIP;
    fields.CreationTime = StampTime;
    fields.BetRef = QStringLiteral("987");
    return fields;
}

// The positions are market, exchange, selection, handicap, side, trigger, odds, trailing, trailing
// threshold, smart bets, persistence, creation time and bet ref. Flags are written as 0 or 1, and
// the last field is closed by a separator as well.
QString ExampleText()
{
    return QStringLiteral("123;1;47;0;B;2.5;2.48;0;0;1;IP;") + QLatin1String(Stamp)
        + QStringLiteral(";987;");
}

// The creation time is a fraction of a day rebuilt from its digits, hence the tolerance. 1e-9 of a
// day is about 0.09 ms, so a stamp that is off by one millisecond still fails.
void ExpectSame(const TStopLossTextFields& a, const TStopLossTextFields& b)
{
    EXPECT_EQ(a.MarketId, b.MarketId);
    EXPECT_EQ(a.ExchangeId, b.ExchangeId);
    EXPECT_EQ(a.SelectionId, b.SelectionId);
    EXPECT_DOUBLE_EQ(a.Handicap, b.Handicap);
    EXPECT_EQ(a.BetType, b.BetType);
    EXPECT_DOUBLE_EQ(a.TriggerAt, b.TriggerAt);
    EXPECT_DOUBLE_EQ(a.Odds, b.Odds);
    EXPECT_EQ(a.Trailing, b.Trailing);
    EXPECT_EQ(a.TrailingThreshold, b.TrailingThreshold);
    EXPECT_EQ(a.SmartBets, b.SmartBets);
    EXPECT_EQ(a.BetPersistence, b.BetPersistence);
    EXPECT_NEAR(a.CreationTime, b.CreationTime, 1e-9);
    EXPECT_EQ(a.BetRef, b.BetRef);
}

} // namespace

TEST(StopLossText, WritesThirteenFieldsEachClosedBySeparator)
{
    EXPECT_EQ(FormatStopLossText(ExampleOrder()), ExampleText());

    TStopLossTextFields other = ExampleOrder();
    // -1.255 must become -1.26 although the nearest double lies slightly closer to zero than the
    // half, so formatting the binary value directly to two decimals would give -1.25.
    other.Handicap = -1.255; // two decimals at most
    other.BetType = btLay;
    other.Trailing = true;
    other.TrailingThreshold = 4;
    other.SmartBets = false;
    other.BetPersistence = bpSP;
    // The blanks around the ref are dropped on writing: the text ends in ";42;".
    other.BetRef = QStringLiteral("  42 ");
    EXPECT_EQ(FormatStopLossText(other), QStringLiteral("123;1;47;-1.26;L;2.5;2.48;1;4;0;SP;")
                                             + QLatin1String(Stamp) + QStringLiteral(";42;"));
}

TEST(StopLossText, RoundTripsThroughTheOrder)
{
    TTradingPair pair;
    TPendingStopLossBet* order = pair.PendingStopLossBets().Add();
    // The text goes into the order and out again, so a field lost or swapped in either direction
    // shows in the final string comparison.
    ASSERT_TRUE(order->AssignFromString(ExampleText()));
    EXPECT_EQ(order->MarketId(), 123);
    EXPECT_EQ(order->SelectionId(), 47);
    EXPECT_EQ(order->BetType(), btBack);
    EXPECT_TRUE(order->SmartBets());
    EXPECT_EQ(order->BetPersistence(), bpIP);
    EXPECT_NEAR(order->CreationTime(), StampTime, 1e-9);
    EXPECT_EQ(StopLossToText(*order), ExampleText());

    // Six combinations of side and persistence, since both are written as words that must map back
    // to the same value. -0.75 fits the two decimals of the handicap and so returns unchanged.
    for (TBidType side : {btBack, btLay}) {
        for (TBetPersistence persistence : {bpNone, bpIP, bpSP}) {
            TStopLossTextFields fields = ExampleOrder();
            fields.BetType = side;
            fields.BetPersistence = persistence;
            fields.Handicap = -0.75;
            fields.Trailing = true;
            fields.TrailingThreshold = 12;
            TStopLossTextFields read;
            ASSERT_TRUE(ParseStopLossText(FormatStopLossText(fields), read));
            ExpectSame(read, fields);
        }
    }
}

// Reading is lenient about words but strict about positions. The side is a back for B in either
// case and a lay for anything else; a persistence word that does not match exactly, such as "ip",
// gives bpNone instead of an error.
TEST(StopLossText, ReadingRules)
{
    const struct {
        const char* what;
        QString text;
        TBidType side;
        TBetPersistence persistence;
        bool trailing;
        double handicap;
        const char* betRef;
    } cases[] = {
        {"lower-case side is still back",
         QStringLiteral("123;1;47;0;b;2.5;2.48;0;0;1;IP;") + QLatin1String(Stamp)
             + QStringLiteral(";987;"),
         btBack, bpIP, false, 0, "987"},
        {"persistence is compared exactly",
         QStringLiteral("123;1;47;0;B;2.5;2.48;0;0;1;ip;") + QLatin1String(Stamp)
             + QStringLiteral(";987;"),
         btBack, bpNone, false, 0, "987"},
        {"any other side word is lay",
         QStringLiteral("123;1;47;0;X;2.5;2.48;0;0;1;SP;") + QLatin1String(Stamp)
             + QStringLiteral(";987;"),
         btLay, bpSP, false, 0, "987"},
        {"only 1 sets a flag, a comma reads as decimal point",
         QStringLiteral("123;1;47;-0,5;B;2.5;2.48;2;0;1;NONE;") + QLatin1String(Stamp)
             + QStringLiteral(";  987 ;"),
         btBack, bpNone, false, -0.5, "987"},
        {"no trailing separator, extra fields ignored",
         QStringLiteral("123;1;47;0;B;2.5;2.48;1;0;1;IP;") + QLatin1String(Stamp)
             + QStringLiteral(";987;extra;more"),
         btBack, bpIP, true, 0, "987"},
        {"an empty bet ref",
         QStringLiteral("123;1;47;0;B;2.5;2.48;0;0;1;IP;") + QLatin1String(Stamp)
             + QStringLiteral(";;"),
         btBack, bpIP, false, 0, ""},
    };
    // The "only 1 sets a flag" row traces several rules at once: the trailing field 2 reads as
    // false, -0,5 as -0.5, and "  987 " loses its blanks.
    for (const auto& c : cases) {
        TStopLossTextFields read;
        ASSERT_TRUE(ParseStopLossText(c.text, read)) << c.what;
        EXPECT_EQ(read.BetType, c.side) << c.what;
        EXPECT_EQ(read.BetPersistence, c.persistence) << c.what;
        EXPECT_EQ(read.Trailing, c.trailing) << c.what;
        EXPECT_DOUBLE_EQ(read.Handicap, c.handicap) << c.what;
        // An empty ref is still a field: a stamp followed by ";;" makes thirteen fields, while a
        // stamp followed by a single ";" makes twelve and is refused.
        EXPECT_EQ(read.BetRef, QLatin1String(c.betRef)) << c.what;
    }
}

// Callers must handle two kinds of failure: a false return for too few fields and an exception for
// a field that cannot be converted. Neither may leave the target half filled.
TEST(StopLossText, TooShortOrMalformed)
{
    TStopLossTextFields read = ExampleOrder();
    // A marker value that appears in none of the texts, so any write to the target before the
    // failure is noticed.
    read.MarketId = 555;
    // Twelve fields: the trailing separator closes the last one.
    EXPECT_FALSE(ParseStopLossText(
        QStringLiteral("123;1;47;0;B;2.5;2.48;0;0;1;IP;") + QLatin1String(Stamp) + QLatin1Char(';'),
        read));
    EXPECT_FALSE(ParseStopLossText(QString(), read));
    EXPECT_EQ(read.MarketId, 555); // untouched

    // The order's own reader must pass on the false result and leave its properties alone.
    TPendingStopLossBet order;
    order.SetMarketId(555);
    EXPECT_FALSE(order.AssignFromString(QStringLiteral("1;2;3")));
    EXPECT_EQ(order.MarketId(), 555);

    // Each text has the full thirteen fields, so the count check passes and the conversion fails:
    // a bad market id, a bad handicap, an empty trailing threshold, a stamp that is too short, and
    // a stamp of the right length with a letter in it.
    const QString malformed[] = {
        QStringLiteral("12x;1;47;0;B;2.5;2.48;0;0;1;IP;") + QLatin1String(Stamp) + QStringLiteral(";9;"),
        QStringLiteral("123;1;47;zero;B;2.5;2.48;0;0;1;IP;") + QLatin1String(Stamp) + QStringLiteral(";9;"),
        QStringLiteral("123;1;47;0;B;2.5;2.48;0;;1;IP;") + QLatin1String(Stamp) + QStringLiteral(";9;"),
        QStringLiteral("123;1;47;0;B;2.5;2.48;0;0;1;IP;2024010203040;9;"),
        QStringLiteral("123;1;47;0;B;2.5;2.48;0;0;1;IP;2024x102030405678;9;"),
    };
    // The struct and the order are shared by all rounds without a reset, which works because a
    // failed read must leave 555 in place.
    for (const QString& text : malformed) {
        EXPECT_THROW(ParseStopLossText(text, read), EConvertError) << text.toStdString();
        EXPECT_EQ(read.MarketId, 555) << text.toStdString();
        EXPECT_THROW(order.AssignFromString(text), EConvertError) << text.toStdString();
        EXPECT_EQ(order.MarketId(), 555) << text.toStdString();
    }
    try {
        // The stamp has 16 digits, one short of the 17 that a full date and time with milliseconds
        // takes. The exact message is part of what is checked.
        ParseStopLossText(QStringLiteral("1;1;1;0;B;2;2;0;0;0;IP;2024010203040506;r;"), read);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid MyDT Format"));
    }
}

namespace {

// Unlike the pair's orders, this kind carries its stake as a field. 12.345 has one decimal too
// many on purpose, so that writing has to round it to 12.35.
TSingleStopLossTextFields ExampleSingleOrder()
{
    TSingleStopLossTextFields fields;
    fields.MarketId = 123;
    fields.ExchangeId = 1;
    fields.SelectionId = 47;
    fields.Handicap = 1.5;
    fields.BetType = btLay;
    fields.TriggerAt = 4.2;
    fields.Odds = 4.3;
    fields.Stake = 12.345;
    fields.BetPersistence = bpSP;
    fields.CreationTime = StampTime;
    return fields;
}

// Ten fields with separators only between them, so the stamp ends the text.
QString ExampleSingleText()
{
    return QStringLiteral("123;1;47;1.5;L;4.2;4.3;12.35;SP;") + QLatin1String(Stamp);
}

} // namespace

TEST(SingleStopLossText, WritesTenFieldsWithoutClosingSeparator)
{
    EXPECT_EQ(FormatSingleStopLossText(ExampleSingleOrder()), ExampleSingleText());
}

TEST(SingleStopLossText, RoundTripsThroughTheOrder)
{
    TPendingSingleStopLossBets orders;
    TPendingSingleStopLossBet* order = orders.Add();
    ASSERT_TRUE(order->AssignFromString(ExampleSingleText()));
    EXPECT_EQ(order->MarketId(), 123);
    EXPECT_EQ(order->ExchangeId(), 1);
    EXPECT_EQ(order->SelectionId(), 47);
    EXPECT_DOUBLE_EQ(order->Handicap(), 1.5);
    EXPECT_EQ(order->BetType(), btLay);
    EXPECT_DOUBLE_EQ(order->TriggerAt(), 4.2);
    EXPECT_DOUBLE_EQ(order->Odds(), 4.3);
    // The text holds the rounded stake, so 12.35 comes back and not the 12.345 of
    // ExampleSingleOrder.
    EXPECT_DOUBLE_EQ(order->Stake(), 12.35);
    EXPECT_EQ(order->BetPersistence(), bpSP);
    EXPECT_NEAR(order->CreationTime(), StampTime, 1e-9);
    EXPECT_EQ(SingleStopLossToText(*order), ExampleSingleText());

    // Comparing the texts checks all ten written fields of the copy in one step.
    TPendingSingleStopLossBet copy;
    copy.Assign(*order);
    EXPECT_EQ(SingleStopLossToText(copy), ExampleSingleText());

    // A closing separator or fields beyond the tenth change nothing.
    TSingleStopLossTextFields read;
    ASSERT_TRUE(ParseSingleStopLossText(ExampleSingleText() + QLatin1Char(';'), read));
    EXPECT_DOUBLE_EQ(read.Stake, 12.35);
    ASSERT_TRUE(ParseSingleStopLossText(ExampleSingleText() + QStringLiteral(";x;y"), read));
    EXPECT_EQ(read.BetPersistence, bpSP);
}

// The creation time is missing. Adding a separator only closes the ninth field and does not start
// a tenth, so both forms are refused.
TEST(SingleStopLossText, NineFieldsAreRejected)
{
    const QString nine = QStringLiteral("123;1;47;1.5;L;4.2;4.3;12.35;SP");
    TSingleStopLossTextFields read;
    read.MarketId = 555;
    EXPECT_FALSE(ParseSingleStopLossText(nine, read));
    EXPECT_FALSE(ParseSingleStopLossText(nine + QLatin1Char(';'), read));
    EXPECT_EQ(read.MarketId, 555);

    // The order says so too, and keeps what it had.
    TPendingSingleStopLossBet order;
    order.SetStake(7);
    EXPECT_FALSE(order.AssignFromString(nine));
    EXPECT_DOUBLE_EQ(order.Stake(), 7);
    // Ten fields this time, so the count is accepted and the stake "lots" fails to convert. The
    // order must still hold its 7.
    EXPECT_THROW(order.AssignFromString(QStringLiteral("123;1;47;1.5;L;4.2;4.3;lots;SP;")
                                        + QLatin1String(Stamp)),
                 EConvertError);
    EXPECT_DOUBLE_EQ(order.Stake(), 7);
}
