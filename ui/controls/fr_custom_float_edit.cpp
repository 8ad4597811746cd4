/*
 * Keeps a floating-point value in step with its text: reads parse and clamp the text, writes clamp
 * and then format. Rewritten text is parsed back through textChanged, so the value follows what
 * the format shows.
 */
#include <ui/controls/fr_custom_float_edit.h>

#include <model/number_format.h>

#include <QLineEdit>

#include <cmath>

TCustomFloatEdit::TCustomFloatEdit(QWidget* parent)
    : TBaseEdit(parent)
{
    // The format comes first because setting a bound may already rewrite the text with it.
    SetFormat(QStringLiteral("0.##"));
    SetMin(0);
    SetMax(100);
    TCustomFloatEdit::SetValue(0);
}

double TCustomFloatEdit::Value()
{
    ReadText();
    return FValue;
}

void TCustomFloatEdit::SetValue(double value)
{
    // Not-a-number fails every comparison, so it would slip past both bounds and look new to
    // StoreValue each time.
    if (std::isnan(value))
        value = FMin;
    // Bounds that cross clamp everything to Max (see TIntEdit::SetValue).
    if (value > FMax || FMin > FMax)
        value = FMax;
    else if (value < FMin)
        value = FMin;
    StoreValue(FValue, value);
}

void TCustomFloatEdit::SetFormat(const QString& value)
{
    FFormat = value;
    UpdateText();
}

void TCustomFloatEdit::SetMin(double value)
{
    ChangeBound(this, FMin, value);
}

void TCustomFloatEdit::SetMax(double value)
{
    ChangeBound(this, FMax, value);
}

void TCustomFloatEdit::ParseText()
{
    SetValue(LocaleStrToFloatDef(CleanText(), FValue));
}

void TCustomFloatEdit::UpdateText()
{
    Edit1()->setText(FormatFloat(FFormat, FValue));
}

void TCustomFloatEdit::Step(TUDBtnType button)
{
    StepValue(this, button);
}
