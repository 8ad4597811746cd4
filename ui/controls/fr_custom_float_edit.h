#pragma once

#include <ui/controls/fr_base_edit.h>

// A number between Min and Max, 0 to 100 at first, shown through Format
// ("0.##"). Either "." or "," reads as the decimal point; a text with more
// than one is no number and leaves the value as it was.
class TCustomFloatEdit : public TBaseEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCustomFloatEdit)

public:
    explicit TCustomFloatEdit(QWidget* parent = nullptr);

    // Parses the text again, clamps it and keeps the result.
    double Value();
    // Clamps (not-a-number gives Min, then above Max gives Max, then below
    // Min gives Min; with Min above Max every value gives Max); a new value
    // rewrites the text and fires OnChange.
    virtual void SetValue(double value);
    const QString& Format() const { return FFormat; }
    void SetFormat(const QString& value);
    double Min() const { return FMin; }
    void SetMin(double value);
    double Max() const { return FMax; }
    void SetMax(double value);

    virtual double StepUp(double value) { return value + 1; }
    virtual double StepDown(double value) { return value - 1; }

protected:
    void TextChanged() override { Value(); }
    void ParseText() override;
    void UpdateText() override;
    void Step(TUDBtnType button) override;
    bool IsExtraValueChar(QChar c) const override { return c == u'.' || c == u','; }

private:
    double FValue = 0;
    QString FFormat;
    double FMin = 0;
    double FMax = 100;
};
