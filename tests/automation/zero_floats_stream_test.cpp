// Every float setting of every action and condition class survives a save
// as 0, also where the class starts it at another value: a 0 left out of
// the file would come back as that start value (a maximum liability of 0
// as 10, say, and then a stake of 10).

#include <automation/actions/action_registry.h>
#include <automation/actions/cancel_actions.h>
#include <automation/conditions/condition_registry.h>
#include <automation/rule_registry.h>

#include "stream_values_fixture.h"

#include <model/component_stream.h>
#include <model/persistent.h>
#include <model/stream_class_registry.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

bool IsFloat(const TPropertyInfo& property)
{
    return property.Kind == TPropertyKind::pkFloat || property.Kind == TPropertyKind::pkSingle;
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
        ForEachStoredValue(*object, QString(), [&](const QString&, const TStreamTarget& target, const TPropertyInfo& property) {
            if (!IsFloat(property))
                return;
            WritePropertyValue(target, property, TStreamValue::Float(0));
            ++floats;
        });
        const QByteArray text = ObjectToText(*object);
        const std::unique_ptr<TStreamable> back = CreateStreamObject(className);
        ReadObjectText(text, *back);
        ForEachStoredValue(*back, QString(), [&](const QString& path, const TStreamTarget& target, const TPropertyInfo& property) {
            if (!IsFloat(property))
                return;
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
