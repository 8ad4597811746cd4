#pragma once

#include <automation/conditions/condition_base.h>

#include <QFlags>

// Whether the user's position on a selection leans to the selection winning
// (backed), to it losing (layed) or is balanced within a threshold.

namespace TradingPositionTypes {
Q_NAMESPACE

enum TGreenUpStatus : quint8 { gsOverbacked = 1, gsEqualized = 2, gsOverlayed = 4 };
Q_DECLARE_FLAGS(TGreenUpStatuses, TGreenUpStatus)
Q_FLAG_NS(TGreenUpStatuses)

} // namespace TradingPositionTypes

Q_DECLARE_OPERATORS_FOR_FLAGS(TradingPositionTypes::TGreenUpStatuses)

using TradingPositionTypes::TGreenUpStatus;
using TradingPositionTypes::TGreenUpStatuses;

// "%1": the condition's display name.
inline constexpr char SCondNoPositionState[] = "%1: The Trading Position State is not specified.";

class TSelectionGreenUpStatusCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(TradingPositionTypes::TGreenUpStatuses GreenUpStatuses READ GreenUpStatuses WRITE SetGreenUpStatuses)
    Q_PROPERTY(double MaxDiff READ MaxDiff WRITE SetMaxDiff)
public:
    TGreenUpStatuses GreenUpStatuses() const { return FGreenUpStatuses; }
    void SetGreenUpStatuses(TGreenUpStatuses value) { FGreenUpStatuses = value; }
    double MaxDiff() const { return FMaxDiff; }
    void SetMaxDiff(double value);

    // The state of a position whose two outcomes are `win` and `lose`.
    static TGreenUpStatus PositionState(double win, double lose, double maxDiff);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TGreenUpStatuses FGreenUpStatuses;
    double FMaxDiff = 0;
};

inline constexpr char SelectionGreenUpStatusConditionFrameClass[] = "TSelectionGreenUpStatusConditionFrame";
