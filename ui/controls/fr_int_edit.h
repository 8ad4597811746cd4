#pragma once

#include <ui/controls/fr_base_edit.h>

// A whole number between Min and Max, 0 to 100 at first, stepped by Increment.
class TIntEdit : public TBaseEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TIntEdit)

public:
    explicit TIntEdit(QWidget* parent = nullptr);

    // Parses the text again, clamps it and keeps the result.
    int Value();
    // Clamps (above Max gives Max, then below Min gives Min; with Min above
    // Max every value gives Max); a new value rewrites the text and fires
    // OnChange.
    void SetValue(int value);
    int Min() const { return FMin; }
    void SetMin(int value);
    int Max() const { return FMax; }
    void SetMax(int value);
    int Increment() const { return FIncrement; }
    void SetIncrement(int value) { FIncrement = value; }

    virtual int StepUp(int value) { return value + FIncrement; }
    virtual int StepDown(int value) { return value - FIncrement; }

protected:
    void TextChanged() override { Value(); }
    void ParseText() override;
    void UpdateText() override;
    void Step(TUDBtnType button) override;

private:
    int FValue = 0;
    int FMin = 0;
    int FMax = 100;
    int FIncrement = 1;
};
