#pragma once

#include <ui/automation/fr_condition_bases.h>

#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class TEditTimeFrame;
class TIntEdit;
class TRaceDistanceFrame;
class TRadioButtonEx;
class TScoreOffsetFrame;

// The settings of the conditions on the market's state and counts, the live
// football and tennis scores and the race feeds. Frames without a market
// chooser leave the condition's market as it is.

// "The Market's State is" [state].
class TMarketStateConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketStateConditionFrame)

public:
    explicit TMarketStateConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbMarketState;

protected:
    void MarketChanged() override;

private:
    void Changed();
    bool FInUpdate = false;
};

// In play or not.
class TMarketInplayConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketInplayConditionFrame)

public:
    explicit TMarketInplayConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TRadioButtonEx* rbInplay;
    TRadioButtonEx* rbNotInplay;

protected:
    void MarketChanged() override;

private:
    void Changed();
    bool FInUpdate = false;
};

// "The time since the market was unsuspended" "is" [comparison] [time].
class TUnsuspendedTimeConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUnsuspendedTimeConditionFrame)

public:
    explicit TUnsuspendedTimeConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TEditTimeFrame* edTime;

private:
    void Changed();
    bool FInUpdate = false;
};

// A count of the market compared with a number: the base of the three
// count frames below.
class TMarketCountConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketCountConditionFrame)

public:
    QComboBox* cbCmpKind;
    TIntEdit* edCount() const { return FCount; }

protected:
    TMarketCountConditionFrame(QWidget* parent, const char* caption, const char* editName, int max);
    void MarketChanged() override;
    void Changed();

    bool FInUpdate = false;

private:
    TIntEdit* FCount;
};

// "The Number of Selections is" [comparison] [count].
class TSelectionCountConditionFrame : public TMarketCountConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionCountConditionFrame)

public:
    explicit TSelectionCountConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;
};

// "The Number of Places is" [comparison] [count].
class TWinnerCountConditionFrame : public TMarketCountConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWinnerCountConditionFrame)

public:
    explicit TWinnerCountConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;
};

// "The market's Number of Non-Runners" [comparison] [count].
class TMarketNonRunnerCountConditionFrame : public TMarketCountConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketNonRunnerCountConditionFrame)

public:
    explicit TMarketNonRunnerCountConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;
};

// "The event's score" "is" [home] "-" [away].
class TMarketFootballFixedScoreConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketFootballFixedScoreConditionFrame)

public:
    explicit TMarketFootballFixedScoreConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbHTScore;
    QComboBox* cbATScore;

private:
    void Changed();
    bool FInUpdate = false;
};

// "The event's total number of goals" "is" [comparison] [count].
class TMarketFootballGoalCountConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketFootballGoalCountConditionFrame)

public:
    explicit TMarketFootballGoalCountConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TIntEdit* edGoalCount;

private:
    void Changed();
    bool FInUpdate = false;
};

// The home team's score against the away team's, moved by an offset.
class TMarketFootballRelativeScoreConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketFootballRelativeScoreConditionFrame)

public:
    explicit TMarketFootballRelativeScoreConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TScoreOffsetFrame* ScoreOffsetFrame1;

private:
    void Changed();
    bool FInUpdate = false;
};

// "The time since the start of the 2nd half" "is" [comparison] [minutes].
class TMarketFootballSecondHalfTimeConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketFootballSecondHalfTimeConditionFrame)

public:
    explicit TMarketFootballSecondHalfTimeConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TIntEdit* edMinutes;

private:
    void Changed();
    bool FInUpdate = false;
};

// The match periods in which the condition holds.
class TMarketFootballMatchPeriodConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketFootballMatchPeriodConditionFrame)

public:
    explicit TMarketFootballMatchPeriodConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QCheckBox* chkFirstHalf;
    QCheckBox* chkHalfTime;
    QCheckBox* chkSecondHalf;

private:
    void Changed();
    bool FInUpdate = false;
};

// Whether the selection serves.
class TSelectionTennisServingConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionTennisServingConditionFrame)

public:
    explicit TSelectionTennisServingConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TRadioButtonEx* rbServing;
    TRadioButtonEx* rbNotServing;

private:
    void Changed();
    bool FInUpdate = false;
};

// Whether the selection wins the point.
class TSelectionTennisPointConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionTennisPointConditionFrame)

public:
    explicit TSelectionTennisPointConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TRadioButtonEx* rbWin;
    TRadioButtonEx* rbLoss;

private:
    void Changed();
    bool FInUpdate = false;
};

// Sets, games and points of the selection and of its opponent.
class TSelectionTennisFixedScoreConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionTennisFixedScoreConditionFrame)

public:
    explicit TSelectionTennisFixedScoreConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbSelSets;
    QComboBox* cbSelGames;
    QComboBox* cbSelPoints;
    QComboBox* cbOppSets;
    QComboBox* cbOppGames;
    QComboBox* cbOppPoints;

private:
    void Changed();
    bool FInUpdate = false;
};

// "The Race's Status is" [status].
class TRaceStatusConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRaceStatusConditionFrame)

public:
    explicit TRaceStatusConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbRaceStatus;

private:
    void Changed();
    bool FInUpdate = false;
};

// "The market's race distance" "is" [comparison] [distance].
class TRaceDistanceConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRaceDistanceConditionFrame)

public:
    explicit TRaceDistanceConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TRaceDistanceFrame* edDistance;

private:
    void Changed();
    bool FInUpdate = false;
};

// "The race's" [timer kind] "is" [comparison] [value] [unit].
class TMarketRaceTimerConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketRaceTimerConditionFrame)

public:
    explicit TMarketRaceTimerConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbRaceTimerKind;
    QComboBox* cbCmpKind;
    TIntEdit* edValue;
    QLabel* lbPostfix;

private:
    // Limits and unit of the chosen kind; fires OnChange.
    void KindChanged();
    void Changed();
    bool FInUpdate = false;
};
