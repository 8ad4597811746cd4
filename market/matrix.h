#pragma once

#include <model/exception.h>

#include <memory>
#include <vector>

// Small dense matrices for the dutching solvers. Cells are extended-precision
// reals reached through a virtual cell store, so another store can be
// plugged in; the solvers only need TRealMatrix.

class EMatrixException : public ExceptionOf<EMatrixException> {
public:
    using ExceptionOf::ExceptionOf;
};

// Texts of the matrix errors; "Index out of bounds" on reading is followed by
// the column, a blank and the row.
inline constexpr const char* MatrixInvalidDimensionsText = "Invalid dimensions...";
inline constexpr const char* MatrixIndexOutOfBoundsText = "Index out of bounds";
inline constexpr const char* MatrixInvalidRowText = "Invalid row number";
inline constexpr const char* MatrixInvalidColumnText = "Invalid column number";
inline constexpr const char* MatrixCannotAddText = "Can not add these matrixes";
inline constexpr const char* MatrixCannotMultiplyText = "Can not Multiply these matrixes";
inline constexpr const char* MatrixNotSquareText = "This operation can be applied only to square matrix";
inline constexpr const char* MatrixCannotInverseText = "Could not inverse this matrix";

class TMatrix {
public:
    TMatrix() = default;
    TMatrix(const TMatrix&) = delete;
    TMatrix& operator=(const TMatrix&) = delete;
    virtual ~TMatrix() = default;

    int RowCount() const { return FRowCount; }
    int ColCount() const { return FColCount; }
    // Resize keeping the other dimension; an invalid size leaves the matrix
    // as it is.
    void SetRowCount(int rows);
    void SetColCount(int columns);

    virtual long double GetCells(int row, int column) const = 0;
    virtual void SetCells(int row, int column, long double value) = 0;
    // Raises Exception "Invalid dimensions..." for a size below 1.
    virtual void Resize(int rows, int columns) = 0;

    // A new, 5 x 5, matrix of the same kind, for temporaries.
    virtual std::unique_ptr<TMatrix> NewOfSameKind() const = 0;

    void Assign(const TMatrix& source);
    void AssignValue(long double value);
    void AssignToLine(int row, const std::vector<long double>& values);
    void AssignToCol(int column, const std::vector<long double>& values);
    void Add(const TMatrix& other);
    // this := this x other.
    void MultAsLeft(const TMatrix& other);
    // this := other x this.
    void MultAsRight(const TMatrix& other);
    void MultValue(long double factor);
    // A square matrix set to value times the identity.
    void MainBasis(long double value);
    // this := this x this.
    void Power();
    // Row i += factor x row j.
    void AddRows(int i, int j, long double factor);
    void MultLine(int row, long double factor);
    void ExChangeRows(int i, int j);
    void Transpose();
    long double Determinant() const;
    void Inverse();

protected:
    int FColCount = 0;
    int FRowCount = 0;

private:
    void CheckRow(int row) const;
    void CheckSquare() const;
    void Multiply(const TMatrix& left, const TMatrix& right);
};

class TRealMatrix : public TMatrix {
public:
    TRealMatrix();

    long double GetCells(int row, int column) const override;
    void SetCells(int row, int column, long double value) override;
    void Resize(int rows, int columns) override;
    std::unique_ptr<TMatrix> NewOfSameKind() const override;

private:
    std::vector<std::vector<long double>> FRows;
};

// The determinant of the leading RowCount x RowCount block, through an LU
// decomposition on doubles.
double MatrixDeterminant(const TRealMatrix& matrix);

// A square system of the leading RowCount x RowCount block and `rhs`, solved
// through one LU decomposition on doubles: the determinant and the solution
// come from the same factorisation, so a caller can judge the system
// singular without a second one. `Values` is empty when the determinant is 0
// or not finite.
struct TLinearSolution {
    double Determinant = 0;
    std::vector<double> Values;
};
TLinearSolution SolveLinearSystem(const TRealMatrix& matrix, const std::vector<long double>& rhs);
