#pragma once

#include <automation/conditions/condition_base.h>

#include <QString>

// Three small conditions: the time run or left in a horse race (seconds, or
// a share of the race's expected duration), the market's type code, and the
// account's available balance.

namespace RaceTimerTypes {
Q_NAMESPACE

// Which measure of the race clock.
enum TRaceTimerKind : quint8 { rtdNone, rtdElapsedTime, rtdRemainingTime, rtdElapsedPrc, rtdRemainingPrc };
Q_ENUM_NS(TRaceTimerKind)

} // namespace RaceTimerTypes

// The program's options have a kind of their own by the same names; the
// condition's stands in its namespace.

inline constexpr char SCondRaceTimerSport[] = "Race Timer is unavailable for the sport.";
inline constexpr char SCondNoActualStart[] = "The actual start time is not defined.";
inline constexpr char SCondRaceTimerNoDistance[] = "Race distance is unavailable for the market.";
inline constexpr char SCondNoMarketType[] = "Market Type is not specified.";
inline constexpr char SCondBalanceUnknown[] = "Account balance is unknown.";

class TMarketRaceTimerCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(RaceTimerTypes::TRaceTimerKind RaceTimerKind READ RaceTimerKind WRITE SetRaceTimerKind)
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(int Value READ Value WRITE SetValue)
public:
    RaceTimerTypes::TRaceTimerKind RaceTimerKind() const { return FRaceTimerKind; }
    void SetRaceTimerKind(RaceTimerTypes::TRaceTimerKind value) { FRaceTimerKind = value; }
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    int Value() const { return FValue; }
    void SetValue(int value) { FValue = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    RaceTimerTypes::TRaceTimerKind FRaceTimerKind = RaceTimerTypes::rtdNone;
    TCmpKind FCmpKind = ckLessThan;
    int FValue = 0;
};

class TMarketTypeCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(QString MarketType READ MarketType WRITE SetMarketType)
public:
    QString MarketType() const { return FMarketType; }
    void SetMarketType(const QString& value) { FMarketType = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;

private:
    QString FMarketType;
};

// A rule-level condition: it reads neither the rule nor a market.
class TAccountBalanceCondition : public TRuleCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(double Value READ Value WRITE SetValue)
public:
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    double Value() const { return FValue; }
    void SetValue(double value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    double FValue = 0;
};

inline constexpr char MarketRaceTimerConditionFrameClass[] = "TMarketRaceTimerConditionFrame";
inline constexpr char MarketTypeConditionFrameClass[] = "TMarketTypeConditionFrame";
inline constexpr char AccountBalanceConditionFrameClass[] = "TAccountBalanceConditionFrame";
