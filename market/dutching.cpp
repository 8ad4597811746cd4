#include <market/dutching.h>

#include <model/exception.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <QString>

#include <libalglib/linalg.h>

#include <cmath>
#include <utility>

namespace Dutching {
namespace {

// A determinant this small against the product of the row norms (its largest
// possible size) means the prices leave the system without a solution.
constexpr double SingularDeterminantRatio = 1e-12;

QString PercentText(double book)
{
    return FormatDecimal(book * 100, 1) + QLatin1Char('%');
}

[[noreturn]] void RaiseBookError(const char* text, double book, int winners)
{
    throw Exception(TranslateText(QString::fromLatin1(text))
                        .arg(PercentText(book), QString::number(winners * 100) + QLatin1Char('%')));
}

void CheckBackBook(const TBetData& bets, int winners)
{
    double book = 0;
    CalcBookValue(bets, book);
    if (book >= winners)
        RaiseBookError(BookGreaterText, book, winners);
}

void CheckLayBook(const TBetData& bets, int winners, bool checkBook)
{
    if (!checkBook)
        return;
    double book = 0;
    CalcBookValue(bets, book);
    if (book <= winners)
        RaiseBookError(BookLessText, book, winners);
}

void CheckSingleWinner(int winners)
{
    if (winners > 1)
        throw Exception(TranslateText(QString::fromLatin1(PlaceMarketsText)));
}

[[noreturn]] void RaiseSingular()
{
    throw Exception(TranslateText(QString::fromLatin1(SingularSystemText)));
}

// Stake i = T x (product of the other prices) / (sum over k of the product of
// the prices other than k), in extended precision.
void FillStakesByTotal(TBetData& bets, double totalStake)
{
    const size_t count = bets.size();
    std::vector<long double> others(count, 1.0L);
    long double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < count; ++j)
            if (j != i)
                others[i] *= bets[j].Odds;
        sum += others[i];
    }
    std::vector<double> stakes(count);
    for (size_t i = 0; i < count; ++i) {
        stakes[i] = static_cast<double>(totalStake * others[i] / sum);
        if (!std::isfinite(stakes[i]))
            RaiseSingular();
    }
    for (size_t i = 0; i < count; ++i)
        bets[i].Stake = stakes[i];
}

// Solves A x = rhs by Cramer's rule, where A has `diagonal(i)` on its
// diagonal and `offDiagonal` elsewhere. The quotients det(Aj) / det(A) are
// the solution of A x = rhs, so one LU factorisation of A gives det(A) and
// every quotient: a determinant per column would factorise count + 1
// matrices, which for a 20-runner market takes a rule far too long.
template <typename Diagonal>
std::vector<double> SolveByCramer(const TBetData& bets, Diagonal diagonal, double offDiagonal, double rhs)
{
    const int count = static_cast<int>(bets.size());
    alglib::real_2d_array lu;
    lu.setlength(count, count);
    double rowNormProduct = 1;
    for (int r = 0; r < count; ++r) {
        double normSquared = 0;
        for (int c = 0; c < count; ++c) {
            const double cell = r == c ? diagonal(bets[static_cast<size_t>(r)].Odds) : offDiagonal;
            lu[r][c] = cell;
            normSquared += cell * cell;
        }
        rowNormProduct *= std::sqrt(normSquared);
    }
    alglib::integer_1d_array pivots;
    alglib::rmatrixlu(lu, count, count, pivots);
    const double det = alglib::rmatrixludet(lu, pivots, count);
    if (!std::isfinite(det) || std::fabs(det) <= SingularDeterminantRatio * rowNormProduct)
        RaiseSingular();

    // P A = L U with a unit L: the row swaps in order, then both triangles.
    std::vector<double> solution(static_cast<size_t>(count), rhs);
    for (int i = 0; i < count; ++i)
        std::swap(solution[static_cast<size_t>(i)], solution[static_cast<size_t>(pivots[i])]);
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < i; ++k)
            solution[static_cast<size_t>(i)] -= lu[i][k] * solution[static_cast<size_t>(k)];
    for (int i = count - 1; i >= 0; --i) {
        double value = solution[static_cast<size_t>(i)];
        for (int k = i + 1; k < count; ++k)
            value -= lu[i][k] * solution[static_cast<size_t>(k)];
        value /= lu[i][i];
        if (!std::isfinite(value))
            RaiseSingular();
        solution[static_cast<size_t>(i)] = value;
    }
    return solution;
}

} // namespace

bool CalcBookValue(const TBetData& bets, double& book)
{
    if (bets.empty())
        return false;
    double sum = 0;
    for (const auto& item : bets)
        sum += 1 / item.Odds;
    book = sum;
    return true;
}

bool CalcBackDutchingByStake(TBetData& bets, int winners, double totalStake)
{
    if (bets.empty())
        return false;
    CheckBackBook(bets, winners);
    FillStakesByTotal(bets, totalStake);
    return true;
}

bool CalcBackDutchingByProfit(TBetData& bets, int winners, double profit)
{
    if (bets.empty())
        return false;
    CheckSingleWinner(winners);
    CheckBackBook(bets, winners);
    // Row i: the profit when selection i wins, (Oi - 1) x Si minus the others.
    const auto stakes = SolveByCramer(bets, [](double odds) { return odds - 1; }, -1.0, profit);
    for (size_t i = 0; i < bets.size(); ++i)
        bets[i].Stake = stakes[i];
    return true;
}

bool CalcLayDutchingByStake(TBetData& bets, int winners, bool checkBook, double totalStake)
{
    if (bets.empty())
        return false;
    CheckLayBook(bets, winners, checkBook);
    FillStakesByTotal(bets, totalStake);
    return true;
}

bool CalcLayDutchingByProfit(TBetData& bets, int winners, bool checkBook, double profit)
{
    if (bets.empty())
        return false;
    CheckSingleWinner(winners);
    CheckLayBook(bets, winners, checkBook);
    // Row i: the result when selection i wins, (1 - Oi) x Si plus the others.
    const auto stakes = SolveByCramer(bets, [](double odds) { return 1 - odds; }, 1.0, -profit);
    for (size_t i = 0; i < bets.size(); ++i)
        bets[i].Stake = std::fabs(stakes[i]);
    return true;
}

} // namespace Dutching
