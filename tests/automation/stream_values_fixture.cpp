/*
 * Walks an object's stored properties and hands each simple, writable one to a visitor under a
 * dotted path, going down into sub-objects. It also turns the registered rule action and condition
 * names into a list of stream class names.
 */
#include "stream_values_fixture.h"

#include <automation/actions/action_registry.h>
#include <automation/conditions/condition_registry.h>
#include <automation/rule_registry.h>

#include <model/stream_class_registry.h>

namespace {

void ForEachStoredValueAt(TStreamable& object, const QString& prefix, const TStoredValueVisit& visit, int depth)
{
    // Ends the recursion even if sub-objects lead back to each other: the object is depth 0, and
    // levels 1 to 8 are still visited.
    if (depth > 8)
        return;
    const TStreamTarget target = object.StreamTarget();
    for (const TPropertyInfo& property : StreamClassInfo(target.Meta).Properties()) {
        if (!property.ClassStored || !object.IsPropertyStored(property))
            continue;
        if (property.Kind == TPropertyKind::pkObject) {
            if (TStreamable* sub = PropertyObject(target, property))
                ForEachStoredValueAt(*sub, prefix + property.Name + QLatin1Char('.'), visit, depth + 1);
        } else if (property.IsSimple() && property.Writable) {
            visit(prefix + property.Name, target, property);
        }
    }
}

} // namespace

void ForEachStoredValue(TStreamable& object, const QString& prefix, const TStoredValueVisit& visit)
{
    ForEachStoredValueAt(object, prefix, visit, 0);
}

QStringList RuleComponentClassNames()
{
    QStringList names;
    for (const QString& name : ListRuleActionNames())
        names << RegisteredStreamClassName(FindRuleActionClass(name));
    for (const QString& name : ListRuleConditionNames({rkRule, rkMarket, rkSelection, rkLinkedRule}))
        names << RegisteredStreamClassName(FindRuleConditionClass(name));
    // Two names may lead to one class, which is then listed at its first place.
    names.removeDuplicates();
    return names;
}
