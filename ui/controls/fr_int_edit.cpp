#include <ui/controls/fr_int_edit.h>

#include <QLineEdit>

TIntEdit::TIntEdit(QWidget* parent)
    : TBaseEdit(parent)
{
    SetMin(0);
    SetMax(100);
    SetValue(0);
    SetIncrement(1);
}

int TIntEdit::Value()
{
    ReadText();
    return FValue;
}

void TIntEdit::SetValue(int value)
{
    // Bounds that cross clamp everything to Max: clamping must give a value
    // it keeps, or the text it writes would be read back as the other bound
    // and each write would trigger the next, without end.
    if (value > FMax || FMin > FMax)
        value = FMax;
    else if (value < FMin)
        value = FMin;
    StoreValue(FValue, value);
}

void TIntEdit::SetMin(int value)
{
    ChangeBound(this, FMin, value);
}

void TIntEdit::SetMax(int value)
{
    ChangeBound(this, FMax, value);
}

void TIntEdit::ParseText()
{
    bool ok = false;
    const int parsed = CleanText().toInt(&ok);
    SetValue(ok ? parsed : FValue);
}

void TIntEdit::UpdateText()
{
    Edit1()->setText(QString::number(FValue));
}

void TIntEdit::Step(TUDBtnType button)
{
    StepValue(this, button);
}
