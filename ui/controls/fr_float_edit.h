#pragma once

#include <ui/controls/fr_custom_float_edit.h>

// A number edit stepped by Increment that may keep its value on a grid of
// Alignment (with UseAlignment on).
class TFloatEdit : public TCustomFloatEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFloatEdit)

public:
    static constexpr double kMinAlignment = 0.01;

    explicit TFloatEdit(QWidget* parent = nullptr);

    // With UseAlignment the value goes to the nearer grid point first; a tie
    // goes up, and the grid cell is counted toward zero.
    void SetValue(double value) override;
    double Increment() const { return FIncrement; }
    void SetIncrement(double value) { FIncrement = value; }
    double Alignment() const { return FAlignment; }
    // Values below kMinAlignment store kMinAlignment.
    void SetAlignment(double value);
    bool UseAlignment() const { return FUseAlignment; }
    void SetUseAlignment(bool value) { FUseAlignment = value; }

    double StepUp(double value) override { return value + FIncrement; }
    double StepDown(double value) override { return value - FIncrement; }

private:
    double FIncrement = 1;
    double FAlignment = kMinAlignment;
    bool FUseAlignment = false;
};
