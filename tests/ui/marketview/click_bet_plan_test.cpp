#include <ui/marketview/click_bet_plan.h>

#include <gtest/gtest.h>

namespace {

TEST(ClickBetPlanTest, AmountToStakeRoundsHalvesToEven) {
  struct Case { double amount, price, stake; };
  const Case cases[] = {
      {10.0, 3.0, 5.0}, {10.0, 1.5, 20.0}, {0.25, 3.0, 0.12}, {0.75, 3.0, 0.38}, {10.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ProfitToBackStake(c.amount, c.price), c.stake) << c.amount << " @ " << c.price;
    EXPECT_DOUBLE_EQ(LiabilityToLayStake(c.amount, c.price), c.stake) << c.amount << " @ " << c.price;
  }
}

}  // namespace
