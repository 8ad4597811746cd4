/*
 * Checks the real matrix with small systems whose results can be worked out by hand. Matrices are
 * filled cell by cell, by line or through SetRows, then changed in place by the operations under
 * test. Failures are compared by the exact text of the matrix exception. Determinants are computed
 * both by the free function and by the member, which treat a matrix that is not square
 * differently, and the linear solver is checked against the free function.
 */
#include <market/matrix.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EMatrixException& error) {
        return error.Message();
    }
    return QStringLiteral("<none>");
}

// The first row sets the column count, so there must be at least one row, and a longer later row
// would raise an index error.
void SetRows(TRealMatrix& m, std::initializer_list<std::initializer_list<long double>> rows)
{
    const int n = static_cast<int>(rows.size());
    m.Resize(n, static_cast<int>(rows.begin()->size()));
    int r = 0;
    for (const auto& row : rows) {
        int c = 0;
        for (long double cell : row)
            m.SetCells(r, c++, cell);
        ++r;
    }
}

} // namespace

TEST(MatrixTest, NewMatrixIsFiveByFiveZerosAndResizesKeepTheOtherDimension)
{
    TRealMatrix m;
    ASSERT_EQ(m.RowCount(), 5);
    ASSERT_EQ(m.ColCount(), 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(m.GetCells(r, c), 0);

    // Row 1 lies inside the three rows that remain, so the value must survive both the shrinking
    // and the later widening.
    m.SetCells(1, 4, 7);
    m.SetRowCount(3);
    EXPECT_EQ(m.RowCount(), 3);
    EXPECT_EQ(m.ColCount(), 5);
    EXPECT_EQ(m.GetCells(1, 4), 7);

    m.SetColCount(0); // swallowed: the size stays
    EXPECT_EQ(m.ColCount(), 5);
    m.SetRowCount(-2);
    EXPECT_EQ(m.RowCount(), 3);

    m.SetColCount(7);
    EXPECT_EQ(m.GetCells(2, 6), 0);
    EXPECT_EQ(m.GetCells(1, 4), 7);
    // Resize reports an impossible size, whereas the two single-dimension setters above ignore it.
    EXPECT_THROW(m.Resize(0, 3), Exception);
}

TEST(MatrixTest, OutOfRangeCellsRaise)
{
    TRealMatrix m;
    // Reading names the column first and then the row: row 5, column 0 gives "0 5". Writing raises
    // the same text without the indices.
    EXPECT_EQ(MessageOf([&] { m.GetCells(5, 0); }), QStringLiteral("Index out of bounds0 5"));
    EXPECT_EQ(MessageOf([&] { m.GetCells(0, -1); }), QStringLiteral("Index out of bounds-1 0"));
    EXPECT_EQ(MessageOf([&] { m.SetCells(0, 5, 1); }), QStringLiteral("Index out of bounds"));
    EXPECT_EQ(MessageOf([&] { m.AssignToLine(5, {1}); }), QStringLiteral("Invalid row number"));
    EXPECT_EQ(MessageOf([&] { m.AssignToCol(-1, {1}); }), QStringLiteral("Invalid column number"));
}

TEST(MatrixTest, DeterminantThroughTheLibraryAndByElimination)
{
    TRealMatrix m;
    // 2 x 3 - (-1) x (-1) = 5.
    SetRows(m, {{2, -1}, {-1, 3}});
    EXPECT_DOUBLE_EQ(MatrixDeterminant(m), 5.0);
    EXPECT_NEAR(static_cast<double>(m.Determinant()), 5.0, 1e-15);

    TRealMatrix p;
    // The zero in the top left corner cannot serve as a pivot, so elimination has to exchange rows
    // and keep the sign right. By the first row: -1 x (8 - 12) + 2 x (-3 - 0) = -2.
    SetRows(p, {{0, 1, 2}, {1, 0, 3}, {4, -3, 8}});
    EXPECT_NEAR(MatrixDeterminant(p), -2.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(p.Determinant()), -2.0, 1e-12);

    // Only the leading square block counts for the library determinant.
    TRealMatrix wide;
    wide.Resize(2, 3);
    wide.AssignToLine(0, {2, -1, 100});
    wide.AssignToLine(1, {-1, 3, 100});
    EXPECT_DOUBLE_EQ(MatrixDeterminant(wide), 5.0);
    // The member refuses a matrix that is not square instead of using its leading block.
    EXPECT_EQ(MessageOf([&] { wide.Determinant(); }),
              QStringLiteral("This operation can be applied only to square matrix"));
}

TEST(MatrixTest, InverseAndItsSingularCase)
{
    TRealMatrix m;
    // The determinant is 4 x 6 - 7 x 2 = 10, so the inverse is {6, -7}, {-2, 4} divided by 10.
    SetRows(m, {{4, 7}, {2, 6}});
    m.Inverse();
    EXPECT_NEAR(static_cast<double>(m.GetCells(0, 0)), 0.6, 1e-15);
    EXPECT_NEAR(static_cast<double>(m.GetCells(0, 1)), -0.7, 1e-15);
    EXPECT_NEAR(static_cast<double>(m.GetCells(1, 0)), -0.2, 1e-15);
    EXPECT_NEAR(static_cast<double>(m.GetCells(1, 1)), 0.4, 1e-15);

    TRealMatrix singular;
    // The second row is twice the first, so the determinant is 0 and no inverse exists.
    SetRows(singular, {{1, 2}, {2, 4}});
    EXPECT_EQ(MessageOf([&] { singular.Inverse(); }), QStringLiteral("Could not inverse this matrix"));
    EXPECT_EQ(singular.GetCells(1, 1), 4); // untouched
    EXPECT_EQ(singular.Determinant(), 0);
}

TEST(MatrixTest, ArithmeticOperations)
{
    TRealMatrix a;
    SetRows(a, {{1, 2}, {3, 4}});
    TRealMatrix b;
    SetRows(b, {{0, 1}, {1, 0}});

    TRealMatrix left;
    left.Assign(a);
    // The matrix itself is the left factor and takes the product, here {2, 1}, {4, 3}.
    left.MultAsLeft(b); // a x b swaps the columns
    EXPECT_EQ(left.GetCells(0, 0), 2);
    EXPECT_EQ(left.GetCells(1, 1), 3);

    TRealMatrix right;
    right.Assign(a);
    right.MultAsRight(b); // b x a swaps the rows
    EXPECT_EQ(right.GetCells(0, 0), 3);
    EXPECT_EQ(right.GetCells(1, 1), 2);

    // {3, 4}, {1, 2} plus {1, 2}, {3, 4} gives {4, 6}, {4, 6}.
    right.Add(a);
    EXPECT_EQ(right.GetCells(0, 1), 6);
    // Left at its initial five by five, which fits a two by two matrix neither for adding nor for
    // multiplying.
    TRealMatrix big;
    EXPECT_EQ(MessageOf([&] { right.Add(big); }), QStringLiteral("Can not add these matrixes"));
    EXPECT_EQ(MessageOf([&] { right.MultAsLeft(big); }), QStringLiteral("Can not Multiply these matrixes"));

    TRealMatrix sq;
    sq.Assign(a);
    // Multiplies the matrix by itself: 1 x 1 + 2 x 3 = 7 in the first cell and 3 x 2 + 4 x 4 = 22
    // in the last.
    sq.Power();
    EXPECT_EQ(sq.GetCells(0, 0), 7);
    EXPECT_EQ(sq.GetCells(1, 1), 22);

    sq.MainBasis(3);
    EXPECT_EQ(sq.GetCells(0, 0), 3);
    EXPECT_EQ(sq.GetCells(0, 1), 0);

    TRealMatrix t;
    t.Resize(2, 3);
    t.AssignToLine(0, {1, 2, 3});
    t.Transpose();
    EXPECT_EQ(t.RowCount(), 3);
    EXPECT_EQ(t.ColCount(), 2);
    EXPECT_EQ(t.GetCells(2, 0), 3);
    EXPECT_EQ(MessageOf([&] { t.MainBasis(1); }),
              QStringLiteral("This operation can be applied only to square matrix"));

    TRealMatrix rows;
    SetRows(rows, {{1, 2}, {3, 4}});
    // Adds -3 times row 0 to row 1: {3 - 3, 4 - 6} = {0, -2}. Each step below works on the result
    // of the one before.
    rows.AddRows(1, 0, -3);
    EXPECT_EQ(rows.GetCells(1, 1), -2);
    rows.MultLine(0, 2);
    EXPECT_EQ(rows.GetCells(0, 1), 4);
    // Row 0 was doubled to {2, 4}; after the exchange the rows are {0, -2}, {2, 4}, and halving
    // them makes the last cell 2.
    rows.ExChangeRows(0, 1);
    EXPECT_EQ(rows.GetCells(0, 0), 0);
    rows.MultValue(0.5);
    EXPECT_EQ(rows.GetCells(1, 1), 2);
    rows.AssignValue(9);
    EXPECT_EQ(rows.GetCells(1, 0), 9);
}

TEST(MatrixSolve, OneFactorisationGivesTheDeterminantAndTheSolution)
{
    TRealMatrix m;
    m.Resize(3, 3);
    const double cells[3][3] = {{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.SetCells(r, c, cells[r][c]);
    // Stands for 2x + y - z = 8, -3x - y + 2z = -11 and -2x + y + 2z = -3, solved by x = 2, y = 3,
    // z = -1.
    const TLinearSolution solution = SolveLinearSystem(m, {8, -11, -3});
    EXPECT_NEAR(solution.Determinant, MatrixDeterminant(m), 1e-12);
    ASSERT_EQ(solution.Values.size(), 3u);
    EXPECT_NEAR(solution.Values[0], 2, 1e-12);
    EXPECT_NEAR(solution.Values[1], 3, 1e-12);
    EXPECT_NEAR(solution.Values[2], -1, 1e-12);
}

TEST(MatrixSolve, ASingularSystemHasNoSolution)
{
    TRealMatrix m;
    m.Resize(2, 2);
    m.SetCells(0, 0, 1);
    m.SetCells(0, 1, 2);
    m.SetCells(1, 0, 2);
    m.SetCells(1, 1, 4);
    // The right-hand side fits the dependent rows, so there are endlessly many solutions; the
    // solver still returns none rather than picking one.
    const TLinearSolution solution = SolveLinearSystem(m, {1, 2});
    EXPECT_EQ(solution.Determinant, 0);
    EXPECT_TRUE(solution.Values.empty());
}
