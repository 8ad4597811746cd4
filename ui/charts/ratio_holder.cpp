/*
 * Copying one ratio or a holder's whole list works only from a source of the same run-time type;
 * other types are left to the base class.
 */
#include <ui/charts/ratio_holder.h>

void TRatio::Assign(const TStreamable& source)
{
    if (const auto* ratio = dynamic_cast<const TRatio*>(&source)) {
        FValue = ratio->FValue;
        return;
    }
    TStreamable::Assign(source);
}

TRatioHolder::TRatioHolder(QObject* owner)
    : TComponent(owner)
{
}

TRatioHolder::~TRatioHolder() = default;

void TRatioHolder::Assign(const TStreamable& source)
{
    if (const auto* holder = dynamic_cast<const TRatioHolder*>(&source)) {
        SetRatios(holder->FRatios);
        return;
    }
    TStreamable::Assign(source);
}
