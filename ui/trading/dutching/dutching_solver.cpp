#include "dutching_solver.h"

#include <market/matrix.h>
#include <model/number_format.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double MaxStake = 999999;
// An equilibrated determinant this small is a singular system blurred by
// rounding.
constexpr double SingularTolerance = 1e-12;

bool IsType(const TDutchingInput& input, int type)
{
    return input.Type == type;
}

bool IsRatiosType(const TDutchingInput& input)
{
    return input.Type == 3;
}

bool IsClosedForm(const TDutchingInput& input)
{
    // Back Stake Available and lay Required Profit: stakes in proportion to
    // 1 / odds summing to the amount.
    return input.Side == btBack ? IsType(input, 1) : IsType(input, 0);
}

std::vector<double> EffectiveRatios(const TDutchingInput& input)
{
    std::vector<double> ratios;
    ratios.reserve(input.Rows.size());
    for (const TDutchingRow& row : input.Rows) {
        if (input.AutoRatio)
            ratios.push_back(input.Side == btBack ? 100.0 / row.Odds : row.Odds);
        else
            ratios.push_back(row.Ratio);
    }
    bool allZero = true;
    for (double ratio : ratios)
        allZero = allZero && std::abs(ratio) <= 0.001;
    if (allZero)
        for (double& ratio : ratios)
            ratio = 1;
    return ratios;
}

// The determinant the matrix would have with every column and then every
// row scaled to a largest entry of 1: it no longer depends on the size of the
// amounts or the ratios, so a tiny one means the system is singular and only
// rounding kept its determinant from 0. Scaling a row or a column scales the
// determinant by the same factor, so no second determinant is needed.
double EquilibratedDeterminant(const TRealMatrix& matrix, double determinant)
{
    const int rows = matrix.RowCount();
    const int cols = matrix.ColCount();
    std::vector<long double> colScale(static_cast<std::size_t>(cols), 0);
    for (int j = 0; j < cols; ++j) {
        for (int i = 0; i < rows; ++i)
            colScale[static_cast<std::size_t>(j)]
                = std::max(colScale[static_cast<std::size_t>(j)], std::abs(matrix.GetCells(i, j)));
        if (colScale[static_cast<std::size_t>(j)] == 0)
            return 0;
    }
    long double scaled = determinant;
    for (int j = 0; j < cols; ++j)
        scaled /= colScale[static_cast<std::size_t>(j)];
    for (int i = 0; i < rows; ++i) {
        long double largest = 0;
        for (int j = 0; j < cols; ++j)
            largest = std::max(largest,
                std::abs(matrix.GetCells(i, j) / colScale[static_cast<std::size_t>(j)]));
        if (largest == 0)
            return 0;
        scaled /= largest;
    }
    return static_cast<double>(scaled);
}

// The type's system solved for the stakes; false when it is singular.
bool SolveStakes(const TDutchingInput& input, const std::vector<double>& ratios,
    std::vector<double>& stakes)
{
    const int n = static_cast<int>(input.Rows.size());
    const bool withRatios = IsRatiosType(input);
    const int size = withRatios ? n + 1 : n;
    const bool back = input.Side == btBack;

    TRealMatrix matrix;
    matrix.Resize(size, size);
    std::vector<long double> rhs(static_cast<std::size_t>(size), 0);
    for (int i = 0; i < n; ++i) {
        const double odds = input.Rows[static_cast<std::size_t>(i)].Odds;
        for (int j = 0; j < n; ++j) {
            if (i == j)
                matrix.SetCells(i, j, back ? odds - 1 : 1 - odds);
            else
                matrix.SetCells(i, j, back ? -1 : 1);
        }
        if (withRatios) {
            const double ratio = ratios[static_cast<std::size_t>(i)];
            matrix.SetCells(i, n, back ? -ratio : ratio);
        }
        switch (input.Type) {
        case 0: // back Required Profit
            rhs[static_cast<std::size_t>(i)] = input.RequiredProfit;
            break;
        case 1: // lay Max. Liability
            rhs[static_cast<std::size_t>(i)] = -input.StakeAvailable;
            break;
        case 2:
            rhs[static_cast<std::size_t>(i)] = input.Rows[static_cast<std::size_t>(i)].Amount;
            break;
        default:
            break;
        }
    }
    if (withRatios) {
        for (int j = 0; j < n; ++j)
            matrix.SetCells(n, j, 1);
        matrix.SetCells(n, n, 0);
        rhs[static_cast<std::size_t>(n)] = input.VarProfStakeAvail;
    }

    // One factorisation gives both the determinant for the singular test and
    // the stakes; Cramer's rule would factorise the matrix once per stake.
    const TLinearSolution solution = SolveLinearSystem(matrix, rhs);
    if (solution.Values.empty()
        || std::abs(EquilibratedDeterminant(matrix, solution.Determinant)) <= SingularTolerance)
        return false;

    const bool absolute = !back && (input.Type == 1 || input.Type == 2);
    for (int k = 0; k < n; ++k) {
        const double stake = solution.Values[static_cast<std::size_t>(k)];
        if (!std::isfinite(stake))
            return false;
        stakes[static_cast<std::size_t>(k)] = absolute ? std::abs(stake) : stake;
    }
    return true;
}

} // namespace

double DutchingBookValue(const std::vector<TDutchingRow>& rows)
{
    double book = 0;
    for (const TDutchingRow& row : rows)
        book += 1 / row.Odds;
    return book;
}

bool DutchingBookValid(TBidType side, double bookValue, int checkedCount, int rowCount, int winners)
{
    const double limit = winners > 1 ? winners : 1;
    if (side == btBack)
        return bookValue < limit;
    if (checkedCount > 0 && checkedCount < rowCount)
        return true;
    return checkedCount > 0 && checkedCount == rowCount && bookValue > limit;
}

double DutchingEditStake(double stake)
{
    if (std::isnan(stake))
        return 0;
    stake = std::clamp(stake, 0.0, MaxStake);
    return LocaleStrToFloat(FormatFloat(u"0.##", stake));
}

TDutchingResult SolveDutching(const TDutchingInput& input)
{
    TDutchingResult result;
    const std::size_t n = input.Rows.size();
    result.Stakes.assign(n, 0);
    if (IsRatiosType(input))
        result.Ratios = EffectiveRatios(input);
    result.BookValue = DutchingBookValue(input.Rows);
    result.Valid = DutchingBookValid(
        input.Side, result.BookValue, static_cast<int>(n), input.RowCount, input.Winners);
    if (n == 0 || !result.Valid)
        return result;

    std::vector<double> stakes(n, 0);
    if (IsClosedForm(input)) {
        const double amount = input.Side == btBack ? input.StakeAvailable : input.RequiredProfit;
        for (std::size_t i = 0; i < n; ++i)
            stakes[i] = amount / input.Rows[i].Odds / result.BookValue;
    } else if (!SolveStakes(input, result.Ratios, stakes)) {
        result.Singular = true;
        return result;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(stakes[i])) {
            result.Singular = true;
            std::fill(result.Stakes.begin(), result.Stakes.end(), 0.0);
            return result;
        }
        result.Stakes[i] = DutchingEditStake(stakes[i]);
    }
    return result;
}
