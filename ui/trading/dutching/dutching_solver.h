#pragma once

#include <model/trading_types.h>

#include <vector>

// The stakes of a dutch over the ticked rows of the dutching dialog. Pure:
// the dialog reads its controls into a TDutchingInput and writes the result
// back, so the money can be checked without a window.

// One ticked row, in list order.
struct TDutchingRow {
    double Odds = 0;
    // The row's own required profit (back, >= 0) or liability (lay, <= 0);
    // used by the variable types.
    double Amount = 0;
    // Used by the ratios types.
    double Ratio = 1;
};

struct TDutchingInput {
    TBidType Side = btBack;
    // 0 required profit, 1 stake available (lay: max. liability), 2
    // variable, 3 variable with ratios: the values of TDutchingType and
    // TLayDutchingType alike.
    int Type = 0;
    std::vector<TDutchingRow> Rows;
    // Every row of the dialog, ticked or not.
    int RowCount = 0;
    // The market's number of winners; more than one is a place market.
    int Winners = 1;
    double RequiredProfit = 0;
    // The lay max. liability too.
    double StakeAvailable = 0;
    double VarProfStakeAvail = 0;
    bool AutoRatio = false;
};

struct TDutchingResult {
    double BookValue = 0;
    bool Valid = false;
    // The system has no usable solution for these prices or ratios; every
    // stake is then 0 and nothing may be submitted.
    bool Singular = false;
    // One per ticked row: clamped to 0..999999 and rounded to cents the way
    // the row's stake edit shows it.
    std::vector<double> Stakes;
    // The ratios the ratios types used (automatic ones when asked for).
    std::vector<double> Ratios;
};

// Sum of 1 / odds over the rows (0.95 is a 95% book).
double DutchingBookValue(const std::vector<TDutchingRow>& rows);

// Whether the book allows a dutch on that side: back below the number of
// winners; lay with some row left out, or every row in and the book above
// the number of winners.
bool DutchingBookValid(TBidType side, double bookValue, int checkedCount, int rowCount, int winners);

// A stake as the row edit keeps it: within 0..999999, rounded to cents
// through "0.##". Not-a-number gives 0.
double DutchingEditStake(double stake);

TDutchingResult SolveDutching(const TDutchingInput& input);
