#include <ui/marketview/click_bet_plan.h>

#include <cmath>


namespace {

double AmountToStake(double amount, double price) {
  if (!(price > 1.0)) return 0.0;
  // nearbyint rounds halves to even under the default rounding mode.
  return std::nearbyint(amount * 100.0 / (price - 1.0)) / 100.0;
}

}  // namespace

double ProfitToBackStake(double profit, double price) { return AmountToStake(profit, price); }

double LiabilityToLayStake(double liability, double price) { return AmountToStake(liability, price); }

