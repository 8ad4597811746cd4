#pragma once

#include <automation/rule_time.h>

#include <QList>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QPushButton;
class QStackedWidget;
class QTimeEdit;
class TEditTimeFrame;
class TRadioButtonEx;

// The start or the end of a rule's active window: a fixed date and time, a
// time every day, an amount of time before or after the event's start, or an
// amount of time after the market turns in-play. One radio button per kind;
// only the chosen kind's panel shows. Every field is written back from the
// controls whatever the kind, so the values of the other kinds are kept.
class TRuleTimeFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRuleTimeFrame)

public:
    explicit TRuleTimeFrame(QWidget* parent = nullptr);

    // The controls written into the frame's own rule time, which is given:
    // assign from it, keep no reference.
    const TRuleTime& RuleTime();
    // Shows a copy of `value`.
    void SetRuleTime(const TRuleTime& value);

    TRadioButtonEx* rbFixedTime() const { return FKindButtons.at(tkFixed); }
    TRadioButtonEx* rbDaily() const { return FKindButtons.at(tkDaily); }
    TRadioButtonEx* rbRelToEventStart() const { return FKindButtons.at(tkEventStart); }
    TRadioButtonEx* rbRelToInplay() const { return FKindButtons.at(tkInplay); }
    QStackedWidget* plKinds() const { return FKinds; }
    QWidget* plFixedTime() const { return FFixedPanel; }
    QWidget* plDaily() const { return FDailyPanel; }
    QWidget* plRelEventStart() const { return FEventStartPanel; }
    QWidget* plRelToInplay() const { return FInplayPanel; }
    QTimeEdit* dtpFixedTime() const { return FFixedTime; }
    QDateEdit* dtpFixedDate() const { return FFixedDate; }
    QTimeEdit* dtpDailyTime() const { return FDailyTime; }
    QComboBox* cbTimeRelation() const { return FTimeRelation; }
    TEditTimeFrame* edTimeToFromEventStart() const { return FTimeToFromEventStart; }
    TEditTimeFrame* edTimeFromInplay() const { return FTimeFromInplay; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void ShowKind();
    void FixedNow();
    void DailyNow();

    TRuleTime FRuleTime;
    QList<TRadioButtonEx*> FKindButtons;
    QStackedWidget* FKinds;
    QWidget* FFixedPanel;
    QWidget* FDailyPanel;
    QWidget* FEventStartPanel;
    QWidget* FInplayPanel;
    QTimeEdit* FFixedTime;
    QDateEdit* FFixedDate;
    QPushButton* FFixedNow;
    QTimeEdit* FDailyTime;
    QPushButton* FDailyNow;
    QComboBox* FTimeRelation;
    TEditTimeFrame* FTimeToFromEventStart;
    TEditTimeFrame* FTimeFromInplay;
};
