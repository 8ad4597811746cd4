#pragma once

#include <ui/automation/fr_action_bases.h>

class QLabel;
class TRuleLinkFrame;

// The settings of the actions that point at another rule of the strategy,
// and of those that only say what they do.

// "Linked Rule Action": the rule the action acts on, or none.
class TLinkedRuleActionFrame : public TBaseRuleActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLinkedRuleActionFrame)

public:
    explicit TLinkedRuleActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    // Links the chosen rule through the action's writer; none for "(none)"
    // and when nothing is chosen (a linked rule no longer in the strategy).
    void CtrlsToData(TRuleAction* Action) override;

    TRuleLinkFrame* RuleLinkFrame1;
};

// "Reset Rule's Number of Executions".
class TResetExecCountActionFrame : public TLinkedRuleActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TResetExecCountActionFrame)

public:
    explicit TResetExecCountActionFrame(QWidget* parent = nullptr);

    QLabel* lbNote;
};

// "Show Market".
class TShowMarketActionFrame : public TMarketActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TShowMarketActionFrame)

public:
    explicit TShowMarketActionFrame(QWidget* parent = nullptr);

    QLabel* lbNote;
};

// "Dummy": a rule kept for its conditions.
class TDummyActionFrame : public TBaseRuleActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDummyActionFrame)

public:
    explicit TDummyActionFrame(QWidget* parent = nullptr);

    QLabel* lbNote;
};
