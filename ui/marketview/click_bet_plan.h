#pragma once


// Stake that wins `profit` when a back at `price` comes in: profit / (price - 1),
// rounded to pennies with halves to even so repeated clicks do not drift upwards.
double ProfitToBackStake(double profit, double price);

// Stake of a lay at `price` whose liability is `liability`; same rounding.
double LiabilityToLayStake(double liability, double price);

