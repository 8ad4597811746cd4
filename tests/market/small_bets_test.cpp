/*
 * Tests the rule for exchange bets below the account's minimum stake: their profit, once rounded
 * to cents, must stay close to the exact profit. The tests go from the bare ratio check, through
 * finding small bets in encoded lines, to refusing a whole request with ESmallBetError.
 * TAccountScope supplies the minimum and the currency sign, so it has to be in place before the
 * lines are checked.
 */
#include <market/small_bets.h>

#include "account_fixture.h"

#include <market/bet_requests.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/record_fields.h>

#include <gtest/gtest.h>

namespace {

// Encodes one bet line. The last argument follows the category: 0 for bcE, 10 for the on-close
// categories.
QString Line(double stake, double price, TBidType side = btBack, TBetCategory category = bcE)
{
    return EncodePlaceInstruction(1234, side, bpNone, price, stake, 0, category,
                                  category == bcE ? 0 : 10);
}

} // namespace

TEST(SmallBetsTest, ProfitRatioOfSmallBets)
{
    struct TCase {
        double Stake;
        double Price;
        bool Valid;
    };
    // The profit is stake times (price - 1), compared with its value in whole cents. It may lie
    // from 20 % below to 25 % above that value: 0.40 at 1.02 gives 0.008 against 0.01, just 20 %
    // below, and passes; 0.75 at 1.02 gives 0.015 against 0.02, 25 % below, and fails.
    const TCase cases[] = {
        {0.50, 3.0, true},   // P = 1.00, exact
        {0.10, 1.08, true},  // P = 0.008 -> 0.01: -20 % / +25 %, on the boundary
        {0.10, 1.07, false}, // P = 0.007 -> 0.01: -30 %
        {0.05, 1.05, false}, // P = 0.0025 rounds to nothing
        {0.40, 1.02, true},  // P = 0.008
        {0.63, 1.02, false}, // P = 0.0126 -> 0.01: +26 %
        {0.25, 1.02, false}, // P = 0.005: half a cent is never close
        {0.75, 1.02, false}, // P = 0.015 -> 0.02: -25 %
        {0.25, 1.5, true},   // P = 0.125 -> 0.12: -4 %
        {1.99, 1.5, true},   // P = 0.995 -> 1.00
        {0.01, 1000, true},  // P = 9.99, exact
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Stake << " @ " << c.Price);
        EXPECT_EQ(CheckProfitRatio(c.Stake, c.Price), c.Valid);
    }
}

TEST(SmallBetsTest, OnlyExchangeBetsBelowTheMinimumAreSmall)
{
    struct TCase {
        const char* Name;
        double MinBetSize;
        QStringList Lines;
        bool Small;
    };
    // A stake of 1.9995 counts as 2.00, while 1.99 does not. A minimum of zero makes no bet small,
    // and a line with seven fields is passed over without an error. One small line is enough for
    // the whole text.
    const TCase cases[] = {
        {"at the minimum", 2.00, {Line(2.00, 1.5)}, false},
        {"below the minimum", 2.00, {Line(1.99, 1.5)}, true},
        {"within the tolerance", 2.00, {Line(1.9995, 1.5)}, false},
        {"lay bet below", 2.00, {Line(1.0, 3.0, btLay)}, true},
        {"market on close", 2.00, {Line(1.0, 3.0, btBack, bcMoC)}, false},
        {"limit on close", 2.00, {Line(1.0, 3.0, btLay, bcLoC)}, false},
        {"short line", 2.00, {QStringLiteral("1234;3;1;B;0;NONE;E")}, false},
        {"second line", 2.00, {Line(5, 2), Line(1, 2)}, true},
        {"account not read", 0.00, {Line(0.01, 2)}, false},
        {"empty", 2.00, {}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAccountScope account(c.MinBetSize, QStringLiteral("£"));
        EXPECT_EQ(HasSmallBets(JoinRecordLines(c.Lines)), c.Small);
    }
}

TEST(SmallBetsTest, AnUnreadableLineFailsWithTheDecodersMessage)
{
    TAccountScope account(2.0, QStringLiteral("£"));
    const QString line = QStringLiteral("1234;3;1;X;0;NONE;E;0");
    try {
        HasSmallBets(line);
        // Reached only when no exception left HasSmallBets; FAIL() records the failure and returns
        // from the test.
        FAIL() << "nothing raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown BidType type."));
    }
}

TEST(SmallBetsTest, OneInvalidSmallBetFailsTheWholeRequestListingTheRejected)
{
    TAccountScope account(2.0, QStringLiteral("£"));
    struct TCase {
        const char* Name;
        QStringList Lines;
        QString Rejected; // "" when the request passes
    };
    // The list names the refused bets in request order, as side, currency, stake and price, with
    // 0.10 shortened to 0.1. A stake at the minimum passes even when its profit, 2.0 times 0.001,
    // rounds to nothing.
    const TCase cases[] = {
        {"one valid, one invalid",
         {Line(0.10, 1.08), Line(0.10, 1.07)},
         QStringLiteral("B £0.1 @ 1.07")},
        {"two invalid and a big bet",
         {Line(0.63, 1.02, btLay), Line(5, 1.01), Line(0.05, 1.05)},
         QStringLiteral("L £0.63 @ 1.02, B £0.05 @ 1.05")},
        {"all valid", {Line(0.50, 3.0), Line(0.40, 1.02)}, QString()},
        {"invalid ratio but at the minimum", {Line(2.0, 1.001)}, QString()},
        {"market on close below the minimum", {Line(0.05, 1.05, btBack, bcMoC)}, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto request = std::make_shared<TPlaceBetsReq>(true);
        request->SetBetsToPlace(JoinRecordLines(c.Lines));
        if (c.Rejected.isEmpty()) {
            EXPECT_NO_THROW(CheckSmallBets(*request));
            continue;
        }
        try {
            CheckSmallBets(*request);
            // ADD_FAILURE() lets the loop go on to the remaining cases, where FAIL() would leave
            // the test.
            ADD_FAILURE() << "nothing raised";
        } catch (const ESmallBetError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid Profit (or Liability) Ratio."));
            EXPECT_EQ(e.SmallBets(), c.Rejected);
        }
    }
}

TEST(SmallBetsTest, TheErrorKeepsItsListWhenRecreated)
{
    const ESmallBetError error(QStringLiteral("Invalid Profit (or Liability) Ratio."),
                               QStringLiteral("B £0.1 @ 1.07"));
    try {
        // The recreated exception must keep its derived class. A copy of the base class would lose
        // the bet list and end in the catch-all handler below.
        std::rethrow_exception(RecreateException(std::make_exception_ptr(error)));
    } catch (const ESmallBetError& e) {
        EXPECT_EQ(e.SmallBets(), QStringLiteral("B £0.1 @ 1.07"));
        EXPECT_EQ(e.Message(), error.Message());
    } catch (...) {
        FAIL() << "another class";
    }
}
