// How the bet count, profit-and-loss and market state conditions are stored:
// golden texts byte for byte, and older files' properties carried over.

#include "bets_pl_state_goldens_fixture.h"
#include "condition_fixture.h"

#include <automation/conditions/bet_count_conditions.h>
#include <automation/conditions/market_state_conditions.h>
#include <automation/conditions/pl_conditions.h>

#include <gtest/gtest.h>

namespace {

TEST(BetsPLStateGoldens, ConditionsAreStoredAsTheFilesHoldThem)
{
    // Registration comes before any reading, since the texts name their classes and the reader has
    // to find them.
    RegisterConditionTestClasses();
    const std::vector<QByteArray> goldens = BetsPLStateGoldens();

    // Built in code and not read from text, so this checks the defaults as well as the writing.
    TBetCountMarketCondition count;
    count.SetDefaults();
    count.SetBetTypes({btBack});
    count.SetCountFullyMatchedOnly(true);
    EXPECT_EQ(ConditionText(count).toStdString(), goldens[0].toStdString());
    count.SetCountFullyMatchedOnly(false);
    EXPECT_FALSE(ConditionText(count).contains("CountFullyMatchedOnly")) << "stored only when on";

    TSelectionPLCondition pl;
    pl.SetDefaults();
    pl.SetMarketType(mtPlace);
    EXPECT_EQ(ConditionText(pl).toStdString(), goldens[1].toStdString());
    // The market type decides which outcome is stored: changing from place to each way replaces
    // PlaceOutcome with EWOutcome.
    pl.SetMarketType(mtEachWay);
    EXPECT_TRUE(ConditionText(pl).contains("      EWOutcome = eoWin\r\n"));
    EXPECT_FALSE(ConditionText(pl).contains("PlaceOutcome"));

    // Reading and writing again must give back the same bytes, so a property lost or reordered on
    // the way shows up.
    for (const QByteArray& golden : goldens) {
        const std::unique_ptr<TRuleCondition> read = ReadConditionText(golden);
        ASSERT_NE(read, nullptr) << golden.toStdString();
        EXPECT_EQ(ConditionText(*read).toStdString(), golden.toStdString());
    }
}

TEST(BetsPLStateGoldens, AnOlderGreenUpPriceBecomesTheNewKind)
{
    RegisterConditionTestClasses();
    // The older property is read but has no field of its own in the result: gpTheBestPossible
    // arrives as gpnBest.
    const std::unique_ptr<TRuleCondition> read = ReadConditionText("    object TGreenUpSelectionCondition\r\n"
                                                                   "      GreenUpPrice = gpTheBestPossible\r\n"
                                                                   "    end\r\n");
    auto* condition = dynamic_cast<TGreenUpSelectionCondition*>(read.get());
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->GreenUpPriceNew(), gpnBest);
    const QByteArray text = ConditionText(*condition);
    EXPECT_TRUE(text.contains("      GreenUpPriceNew = gpnBest\r\n")) << text.toStdString();
    // The space after the name keeps this search from finding GreenUpPriceNew, which is expected
    // in the text.
    EXPECT_FALSE(text.contains("GreenUpPrice ")) << "never written";
    // The older setter makes the same conversion when called from code, here from gpAvailable to
    // gpnAvail.
    condition->SetGreenUpPrice(gpAvailable);
    EXPECT_EQ(condition->GreenUpPriceNew(), gpnAvail);
}

} // namespace
