#pragma once

#include <automation/conditions/condition_base.h>

// A selection condition whose line shows its runner (a link when the runner
// is chosen at run time).
class TRunnerTestCondition : public TSelectionCondition {
    Q_OBJECT
public:
    bool Check() override { return false; }
    QString GetDisplayStr() const override;
};

// Registers the condition above with the object streams (once).
void RegisterRunnerChoiceClasses();
