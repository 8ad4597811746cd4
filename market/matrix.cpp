/*
 * Does dense matrix arithmetic on long double cells through GetCells, SetCells, Resize and
 * NewOfSameKind, which TRealMatrix implements over a vector of rows. Products, transposition and
 * inversion are built in a temporary of the same kind and copied back with Assign, so they can
 * read this matrix while the result grows. Determinant and Inverse eliminate on a copy with row
 * pivoting. MatrixDeterminant and SolveLinearSystem instead convert the cells to double and leave
 * the work to ALGLIB.
 */
#include <market/matrix.h>

#include <libalglib/linalg.h>
#include <libalglib/solvers.h>

#include <QString>

#include <cmath>
#include <utility>

namespace {

// Pivots smaller than this share of the largest cell count as zero.
constexpr long double SingularRatio = 1e-15L;

// Gives the scale that makes SingularRatio an absolute threshold: with a largest cell of 1000,
// pivots up to 1e-12 count as zero.
long double LargestAbsCell(const TMatrix& m)
{
    long double largest = 0;
    for (int r = 0; r < m.RowCount(); ++r)
        for (int c = 0; c < m.ColCount(); ++c)
            largest = std::max(largest, std::fabs(m.GetCells(r, c)));
    return largest;
}

// Index of the row from `from` down with the largest absolute value in
// `column`.
int PivotRow(const TMatrix& m, int column, int from)
{
    // Choosing the largest value keeps the elimination factors of the rows below within -1 and 1,
    // which limits the growth of rounding errors. On a tie the upper row stays.
    int best = from;
    for (int r = from + 1; r < m.RowCount(); ++r)
        if (std::fabs(m.GetCells(r, column)) > std::fabs(m.GetCells(best, column)))
            best = r;
    return best;
}

} // namespace

void TMatrix::SetRowCount(int rows)
{
    // TRealMatrix::Resize rejects a size below 1 before it changes anything, so the old shape and
    // cells survive.
    try {
        Resize(rows, FColCount);
    } catch (const std::exception&) {
        // An invalid size keeps the matrix as it is.
    }
}

void TMatrix::SetColCount(int columns)
{
    try {
        Resize(FRowCount, columns);
    } catch (const std::exception&) {
    }
}

void TMatrix::CheckRow(int row) const
{
    if (row < 0 || row >= FRowCount)
        throw EMatrixException(QString::fromLatin1(MatrixInvalidRowText));
}

void TMatrix::CheckSquare() const
{
    if (FRowCount != FColCount)
        throw EMatrixException(QString::fromLatin1(MatrixNotSquareText));
}

void TMatrix::Assign(const TMatrix& source)
{
    if (&source == this)
        return;
    // Takes over the shape too. Cells that Resize keeps from before do not matter, as the loops
    // overwrite every one.
    Resize(source.RowCount(), source.ColCount());
    for (int r = 0; r < FRowCount; ++r)
        for (int c = 0; c < FColCount; ++c)
            SetCells(r, c, source.GetCells(r, c));
}

void TMatrix::AssignValue(long double value)
{
    for (int r = 0; r < FRowCount; ++r)
        for (int c = 0; c < FColCount; ++c)
            SetCells(r, c, value);
}

void TMatrix::AssignToLine(int row, const std::vector<long double>& values)
{
    CheckRow(row);
    // Surplus values are ignored and missing ones leave their cells alone: two values for a row of
    // three columns keep the third cell.
    const int count = std::min<int>(FColCount, static_cast<int>(values.size()));
    for (int c = 0; c < count; ++c)
        SetCells(row, c, values[static_cast<size_t>(c)]);
}

void TMatrix::AssignToCol(int column, const std::vector<long double>& values)
{
    if (column < 0 || column >= FColCount)
        throw EMatrixException(QString::fromLatin1(MatrixInvalidColumnText));
    const int count = std::min<int>(FRowCount, static_cast<int>(values.size()));
    for (int r = 0; r < count; ++r)
        SetCells(r, column, values[static_cast<size_t>(r)]);
}

void TMatrix::Add(const TMatrix& other)
{
    if (other.RowCount() != FRowCount || other.ColCount() != FColCount)
        throw EMatrixException(QString::fromLatin1(MatrixCannotAddText));
    // Goes cell by cell, so adding a matrix to itself doubles it without a temporary.
    for (int r = 0; r < FRowCount; ++r)
        for (int c = 0; c < FColCount; ++c)
            SetCells(r, c, GetCells(r, c) + other.GetCells(r, c));
}

// This matrix takes the shape of the result, whatever it had before: 2 x 3 times 3 x 4 makes it 2
// x 4. The check comes before any change, so a mismatch leaves it as it was.
void TMatrix::Multiply(const TMatrix& left, const TMatrix& right)
{
    if (left.ColCount() != right.RowCount())
        throw EMatrixException(QString::fromLatin1(MatrixCannotMultiplyText));
    // Either side may be this matrix: compute into a temporary first.
    auto product = NewOfSameKind();
    // A new TRealMatrix starts as 5 x 5, so it needs its size before cells are written.
    product->Resize(left.RowCount(), right.ColCount());
    for (int r = 0; r < left.RowCount(); ++r)
        for (int c = 0; c < right.ColCount(); ++c) {
            long double sum = 0;
            for (int k = 0; k < left.ColCount(); ++k)
                sum += left.GetCells(r, k) * right.GetCells(k, c);
            product->SetCells(r, c, sum);
        }
    Assign(*product);
}

void TMatrix::MultAsLeft(const TMatrix& other)
{
    Multiply(*this, other);
}

void TMatrix::MultAsRight(const TMatrix& other)
{
    Multiply(other, *this);
}

void TMatrix::MultValue(long double factor)
{
    for (int r = 0; r < FRowCount; ++r)
        for (int c = 0; c < FColCount; ++c)
            SetCells(r, c, GetCells(r, c) * factor);
}

void TMatrix::MainBasis(long double value)
{
    CheckSquare();
    for (int r = 0; r < FRowCount; ++r)
        for (int c = 0; c < FColCount; ++c)
            SetCells(r, c, r == c ? value : 0);
}

// Squares the matrix. One that is not square fails Multiply's check of columns against rows.
void TMatrix::Power()
{
    Multiply(*this, *this);
}

// Adds `factor` times row j to row i. If both are the same row, it is scaled by 1 + factor.
void TMatrix::AddRows(int i, int j, long double factor)
{
    CheckRow(i);
    CheckRow(j);
    for (int c = 0; c < FColCount; ++c)
        SetCells(i, c, GetCells(i, c) + factor * GetCells(j, c));
}

void TMatrix::MultLine(int row, long double factor)
{
    CheckRow(row);
    for (int c = 0; c < FColCount; ++c)
        SetCells(row, c, GetCells(row, c) * factor);
}

void TMatrix::ExChangeRows(int i, int j)
{
    CheckRow(i);
    CheckRow(j);
    if (i == j)
        return;
    for (int c = 0; c < FColCount; ++c) {
        const long double cell = GetCells(i, c);
        SetCells(i, c, GetCells(j, c));
        SetCells(j, c, cell);
    }
}

void TMatrix::Transpose()
{
    auto transposed = NewOfSameKind();
    transposed->Resize(FColCount, FRowCount);
    for (int r = 0; r < FRowCount; ++r)
        for (int c = 0; c < FColCount; ++c)
            transposed->SetCells(c, r, GetCells(r, c));
    Assign(*transposed);
}

// Eliminates below the diagonal and multiplies the pivots, changing the sign at each row exchange.
// For the rows (0, 2) and (3, 4), column 0 picks 3 from the second row, the exchange makes det -1,
// the pivot makes it -3, and the last pivot 2 gives -6.
long double TMatrix::Determinant() const
{
    CheckSquare();
    auto work = NewOfSameKind();
    work->Assign(*this);
    const long double tiny = LargestAbsCell(*this) * SingularRatio;
    long double det = 1;
    for (int col = 0; col < FRowCount; ++col) {
        const int pivot = PivotRow(*work, col, col);
        const long double pivotValue = work->GetCells(pivot, col);
        // Equality counts as well: for an all-zero matrix the threshold is itself 0, and the
        // division below must not be reached.
        if (std::fabs(pivotValue) <= tiny)
            return 0;
        if (pivot != col) {
            work->ExChangeRows(pivot, col);
            det = -det;
        }
        det *= pivotValue;
        for (int r = col + 1; r < FRowCount; ++r) {
            const long double factor = work->GetCells(r, col) / pivotValue;
            if (factor != 0)
                work->AddRows(r, col, -factor);
        }
    }
    return det;
}

// Applies the same row operations to a copy of this matrix and to an identity matrix. Once the
// copy has become the identity, the other one holds the inverse. For the diagonal matrix (2, 4),
// the scales 0.5 and 0.25 are the result.
void TMatrix::Inverse()
{
    CheckSquare();
    const int n = FRowCount;
    auto work = NewOfSameKind();
    work->Assign(*this);
    auto inverse = NewOfSameKind();
    inverse->Resize(n, n);
    inverse->MainBasis(1);
    const long double tiny = LargestAbsCell(*this) * SingularRatio;
    for (int col = 0; col < n; ++col) {
        const int pivot = PivotRow(*work, col, col);
        if (std::fabs(work->GetCells(pivot, col)) <= tiny)
            throw EMatrixException(QString::fromLatin1(MatrixCannotInverseText));
        work->ExChangeRows(pivot, col);
        inverse->ExChangeRows(pivot, col);
        // Read after the exchange, when the pivot lies on the diagonal.
        const long double scale = 1 / work->GetCells(col, col);
        work->MultLine(col, scale);
        inverse->MultLine(col, scale);
        // Clears the column above the diagonal as well as below, unlike Determinant, so no back
        // substitution is needed.
        for (int r = 0; r < n; ++r) {
            if (r == col)
                continue;
            // Kept in a variable because the first AddRows changes this very cell, while the
            // inverse needs the same factor.
            const long double factor = work->GetCells(r, col);
            if (factor != 0) {
                work->AddRows(r, col, -factor);
                inverse->AddRows(r, col, -factor);
            }
        }
    }
    // The first write to this matrix, so one found singular on the way throws with its cells
    // intact.
    Assign(*inverse);
}

TRealMatrix::TRealMatrix()
{
    Resize(5, 5);
}

long double TRealMatrix::GetCells(int row, int column) const
{
    // The text names the column first, then the row.
    if (row < 0 || row >= FRowCount || column < 0 || column >= FColCount)
        throw EMatrixException(QString::fromLatin1(MatrixIndexOutOfBoundsText) + QString::number(column)
                               + QLatin1Char(' ') + QString::number(row));
    return FRows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

void TRealMatrix::SetCells(int row, int column, long double value)
{
    if (row < 0 || row >= FRowCount || column < 0 || column >= FColCount)
        throw EMatrixException(QString::fromLatin1(MatrixIndexOutOfBoundsText));
    FRows[static_cast<size_t>(row)][static_cast<size_t>(column)] = value;
}

void TRealMatrix::Resize(int rows, int columns)
{
    if (rows < 1 || columns < 1)
        throw Exception(QString::fromLatin1(MatrixInvalidDimensionsText));
    if (rows == FRowCount && columns == FColCount)
        return;
    // Cells inside both the old and the new shape keep their values and new ones are 0: growing 2
    // x 2 to 3 x 3 adds a zero row and column. Added rows start empty and get their cells in the
    // loop.
    FRows.resize(static_cast<size_t>(rows));
    for (auto& row : FRows)
        row.resize(static_cast<size_t>(columns), 0);
    FRowCount = rows;
    FColCount = columns;
}

std::unique_ptr<TMatrix> TRealMatrix::NewOfSameKind() const
{
    return std::make_unique<TRealMatrix>();
}

namespace {

// The leading RowCount x RowCount block on doubles, as ALGLIB takes it.
alglib::real_2d_array LeadingBlock(const TRealMatrix& matrix)
{
    const int rows = matrix.RowCount();
    // Surplus columns are allowed and ignored: a 3 x 4 matrix gives its first three columns.
    if (matrix.ColCount() < rows)
        throw EMatrixException(QString::fromLatin1(MatrixNotSquareText));
    alglib::real_2d_array cells;
    cells.setlength(rows, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < rows; ++c)
            cells[r][c] = static_cast<double>(matrix.GetCells(r, c));
    return cells;
}

} // namespace

double MatrixDeterminant(const TRealMatrix& matrix)
{
    alglib::real_2d_array cells = LeadingBlock(matrix);
    // No threshold is applied here, so a nearly singular matrix can give a tiny value where
    // TMatrix::Determinant gives 0.
    return alglib::rmatrixdet(cells, matrix.RowCount());
}

TLinearSolution SolveLinearSystem(const TRealMatrix& matrix, const std::vector<long double>& rhs)
{
    const int rows = matrix.RowCount();
    if (static_cast<int>(rhs.size()) < rows)
        throw Exception(QString::fromLatin1(MatrixInvalidDimensionsText));
    alglib::real_2d_array cells = LeadingBlock(matrix);
    alglib::integer_1d_array pivots;
    // Overwrites `cells` with the triangular factors and records the row exchanges in `pivots`.
    // The determinant and the solver both need the two together, so the factorisation is done
    // once.
    alglib::rmatrixlu(cells, rows, rows, pivots);
    TLinearSolution solution;
    solution.Determinant = alglib::rmatrixludet(cells, pivots, rows);
    // An unsolved system is returned with empty Values and the determinant as computed, not as an
    // exception.
    if (!std::isfinite(solution.Determinant) || solution.Determinant == 0)
        return solution;
    alglib::real_1d_array values;
    values.setlength(rows);
    // Right-hand values beyond the row count are ignored.
    for (int r = 0; r < rows; ++r)
        values[r] = static_cast<double>(rhs[static_cast<std::size_t>(r)]);
    alglib::ae_int_t info = 0;
    alglib::rmatrixlusolvefast(cells, pivots, rows, values, info);
    if (info <= 0)
        return solution;
    // The solver has replaced the right-hand side in `values` with the solution.
    solution.Values.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        solution.Values.push_back(values[r]);
    return solution;
}
