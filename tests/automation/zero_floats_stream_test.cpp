// Every float setting of every action and condition class survives a save
// as 0, also where the class starts it at another value: a 0 left out of
// the file would come back as that start value (a maximum liability of 0
// as 10, say, and then a stake of 10).

#include <automation/actions/action_registry.h>
#include <automation/actions/cancel_actions.h>
#include <automation/conditions/condition_registry.h>
#include <automation/rule_registry.h>

#include <model/component_stream.h>
#include <model/persistent.h>
#include <model/stream_class_registry.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each stored, writable float of the object and its sub-objects, by path.
void ForEachFloat(TStreamable& object, const QString& prefix,
                  const std::function<void(const QString&, const TStreamTarget&, const TPropertyInfo&)>& visit,
                  int depth = 0)
{
    if (depth > 8)
        return;
    const TStreamTarget target = object.StreamTarget();
    for (const TPropertyInfo& property : StreamClassInfo(target.Meta).Properties()) {
        if (!property.ClassStored || !object.IsPropertyStored(property))
            continue;
        if (property.Kind == TPropertyKind::pkObject) {
            if (TStreamable* sub = PropertyObject(target, property))
                ForEachFloat(*sub, prefix + property.Name + QLatin1Char('.'), visit, depth + 1);
        } else if ((property.Kind == TPropertyKind::pkFloat || property.Kind == TPropertyKind::pkSingle)
                   && property.Writable) {
            visit(prefix + property.Name, target, property);
        }
    }
}

QStringList RuleComponentClassNames()
{
    QStringList names;
    for (const QString& name : ListRuleActionNames())
        names << RegisteredStreamClassName(FindRuleActionClass(name));
    for (const QString& name : ListRuleConditionNames({rkRule, rkMarket, rkSelection, rkLinkedRule}))
        names << RegisteredStreamClassName(FindRuleConditionClass(name));
    names.removeDuplicates();
    return names;
}

TEST(ZeroFloatsStream, EveryFloatSetToZeroReadsBackAsZero)
{
    RegisterRuleModelClasses();
    RegisterRuleActions();
    RegisterRuleConditions();
    const QStringList classes = RuleComponentClassNames();
    ASSERT_GT(classes.size(), 40);
    QStringList lost;
    int floats = 0;
    for (const QString& className : classes) {
        SCOPED_TRACE(className.toStdString());
        const std::unique_ptr<TStreamable> object = CreateStreamObject(className);
        ASSERT_TRUE(object);
        ForEachFloat(*object, QString(), [&](const QString&, const TStreamTarget& target, const TPropertyInfo& property) {
            WritePropertyValue(target, property, TStreamValue::Float(0));
            ++floats;
        });
        const QByteArray text = ObjectToText(*object);
        const std::unique_ptr<TStreamable> back = CreateStreamObject(className);
        ReadObjectText(text, *back);
        ForEachFloat(*back, QString(), [&](const QString& path, const TStreamTarget& target, const TPropertyInfo& property) {
            const double value = ReadPropertyValue(target, property).AsFloat();
            if (value != 0)
                lost << QStringLiteral("%1.%2 came back as %3").arg(className, path).arg(value);
        });
    }
    EXPECT_GT(floats, 20);
    EXPECT_TRUE(lost.isEmpty()) << lost.join(QLatin1Char('\n')).toStdString();
}

// The price range of a cancel action starts at 1.01 to 1000: a range from 0
// to 0 is what the user set, and what comes back.
TEST(ZeroFloatsStream, ACancelRangeOfZeroesReadsBackAsSet)
{
    RegisterRuleModelClasses();
    RegisterRuleActions();
    TCancelBetsAction action;
    action.BetPrice()->SetPriceKind(pk3OddsRange);
    action.BetPrice()->FromPrice()->SetFixedPrice(0);
    action.BetPrice()->ToPrice()->SetFixedPrice(0);
    TCancelBetsAction back;
    ReadObjectText(ObjectToText(action), back);
    EXPECT_EQ(back.BetPrice()->PriceKind(), pk3OddsRange);
    EXPECT_DOUBLE_EQ(back.BetPrice()->FromPrice()->FixedPrice(), 0);
    EXPECT_DOUBLE_EQ(back.BetPrice()->ToPrice()->FixedPrice(), 0);
}

} // namespace
