#pragma once

#include <QMetaObject>

#include <vector>

// The rule actions the strategy editor offers. Start-up fills the actions'
// name tables and registers every action class once, in the order of the
// editor's table; a class joins its row when it is built.

// One row of the table: its number in the editor's table and the class.
struct TRuleActionRow {
    int Row = 0;
    const QMetaObject* MetaObject = nullptr;
};

// The rows, in table order.
const std::vector<TRuleActionRow>& RuleActionRows();

// Fills the name tables and registers the classes of RuleActionRows() with
// the action registry and the object streams. Registering again changes
// nothing.
void RegisterRuleActions();
