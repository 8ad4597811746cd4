/*
 * Adds a step size and an optional grid; snapping happens before the base class clamps, so a bound
 * may lie off the grid.
 */
#include <ui/controls/fr_float_edit.h>

#include <cmath>

TFloatEdit::TFloatEdit(QWidget* parent)
    : TCustomFloatEdit(parent)
{
    SetIncrement(1);
    SetUseAlignment(false);
    SetAlignment(kMinAlignment);
}

void TFloatEdit::SetValue(double value)
{
    if (FUseAlignment) {
        const double cell = std::trunc(value / FAlignment);
        const double low = cell * FAlignment;
        const double high = (cell + 1) * FAlignment;
        // With alignment 0.5, 1.3 lies between 1.0 and 1.5 and becomes 1.5.
        value = high - value > value - low ? low : high;
    }
    TCustomFloatEdit::SetValue(value);
}

void TFloatEdit::SetAlignment(double value)
{
    FAlignment = value >= kMinAlignment ? value : kMinAlignment;
}
