// Every text and number a rule holds reads back from its strategy file as it
// was saved: empty texts where a class starts with a name, figures below the
// comparison tolerance of prices, the tiniest and the largest doubles, and
// doubles that need all their digits.

#include "stream_values_fixture.h"

#include <automation/actions/action_registry.h>
#include <automation/actions/set_var_actions.h>
#include <automation/actions/trade_action.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/condition_registry.h>
#include <automation/rule_registry.h>
#include <automation/strategy_files.h>

#include <model/persistent.h>
#include <model/secret_store.h>
#include <model/stream_class_registry.h>

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace {

// One rule per action and condition class, in a strategy of their own.
std::shared_ptr<TAutoStrategy> EveryComponentStrategy()
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Every component"));
    // The class name also becomes the rule's name. Snapshot puts that name in front of each path,
    // so values of different components stay apart and a failure tells which class it concerns.
    for (const QString& className : RuleComponentClassNames()) {
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(className);
        std::unique_ptr<TStreamable> object = CreateStreamObject(className);
        // The cast only looks at the object; release then gives up the first owner so that the
        // rule's typed pointer can take over. Without it two pointers would delete the same
        // object.
        if (auto* action = dynamic_cast<TRuleAction*>(object.get())) {
            object.release();
            rule->SetAction(std::unique_ptr<TRuleAction>(action));
        } else if (auto* condition = dynamic_cast<TRuleCondition*>(object.get())) {
            object.release();
            rule->AddCondition(std::unique_ptr<TRuleCondition>(condition));
        } else {
            // A class that is neither action nor condition adds no rule. Both the object and the
            // rule made for it are freed here.
            continue;
        }
        strategy->AddRule(rule);
    }
    return strategy;
}

// The rule's component: its action, or else its condition.
TStreamable* ComponentOf(const TAutoRule& rule)
{
    if (TRuleAction* action = rule.Action())
        return action;
    // Relies on how EveryComponentStrategy fills a rule: one without an action has exactly one
    // condition, at index 0.
    return rule.GetCondition(0);
}

using TSnapshot = std::map<QString, TStreamValue>;

// Every stored value of every rule's component, by rule and path.
TSnapshot Snapshot(const TAutoStrategy& strategy)
{
    // Keys must be unique, as emplace keeps the first value when a path comes twice.
    TSnapshot values;
    for (int i = 0; i < strategy.RuleCount(); ++i) {
        TStreamable* component = ComponentOf(*strategy.GetRule(i));
        if (!component)
            continue;
        const QString prefix = strategy.GetRule(i)->RuleName() + QLatin1Char(':');
        ForEachStoredValue(*component, prefix, [&](const QString& path, const TStreamTarget& target, const TPropertyInfo& property) {
            // Reads the value from the object, not from the file's text, so a snapshot taken
            // before saving and one taken after loading can be compared directly.
            values.emplace(path, ReadPropertyValue(target, property));
        });
    }
    return values;
}

// Serves the failure messages; the comparison itself uses the values. Seventeen digits tell any
// two doubles apart, so 0.1 + 0.2 shows as 0.30000000000000004 and not as 0.3. The quotes make an
// empty text visible.
QString Text(const TStreamValue& value)
{
    switch (value.Type()) {
    case TStreamValue::TType::vtFloat:
    case TStreamValue::TType::vtSingle:
    case TStreamValue::TType::vtCurrency:
    case TStreamValue::TType::vtDate:
        return QString::number(value.AsFloat(), 'g', 17);
    case TStreamValue::TType::vtString:
    case TStreamValue::TType::vtIdent:
        return QLatin1Char('\'') + value.AsString() + QLatin1Char('\'');
    default:
        return QStringLiteral("(a value of kind %1)").arg(static_cast<int>(value.Type()));
    }
}

struct TValueCase {
    const char* Name;
    TStreamValue Value;
};

const TValueCase TextCases[] = {
    {"an empty text", TStreamValue::String(QString())},
    {"quotes, a hash and a control character", TStreamValue::String(QStringLiteral("It's #1\tnow"))},
    {"letters beyond ASCII", TStreamValue::String(QStringLiteral("Zo\u00EB \u20AC 5"))},
    {"a text of several lines' length", TStreamValue::String(QString(150, QLatin1Char('x')))},
};

// For a double, min() is the smallest positive normal number, about 2.2e-308, and not the most
// negative one. The sum 0.1 + 0.2 differs from 0.3 in its last digits, so writing fewer than 17
// would change it.
const TValueCase FloatCases[] = {
    {"0", TStreamValue::Float(0)},
    {"a price step below the tolerance", TStreamValue::Float(0.0009)},
    {"a negative figure", TStreamValue::Float(-2.5)},
    {"a double that needs 17 digits", TStreamValue::Float(0.1 + 0.2)},
    {"a large figure with decimals", TStreamValue::Float(123456789.12345679)},
    {"a tiny double", TStreamValue::Float(1e-300)},
    {"the largest double", TStreamValue::Float(std::numeric_limits<double>::max())},
    {"the smallest normal double", TStreamValue::Float(std::numeric_limits<double>::min())},
};

class ValueRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The classes must be registered before the strategy is built, since its components are
        // created by class name.
        RegisterRuleModelClasses();
        RegisterRuleActions();
        RegisterRuleConditions();
        SetSecretStore(nullptr);
        // Loading reads the whole folder, so a file left from an earlier run would add a strategy
        // and break the check for exactly one.
        QDir(StrategiesFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(StrategiesFolder()));
    }
    void TearDown() override { QDir(StrategiesFolder()).removeRecursively(); }

    // Sets every value of the kinds `kinds` to `value` in every component,
    // saves the strategy, reads the folder back and lists each value that
    // came back other than it was saved.
    static QStringList ChangedBySaveAndLoad(const TStreamValue& value, std::initializer_list<TPropertyKind> kinds)
    {
        // Builds new components for each value, so nothing set by an earlier case carries over.
        const auto strategy = EveryComponentStrategy();
        // Guards against a test that passes because hardly any class was registered. It is an
        // EXPECT because the fatal ASSERT macros need a function that returns void.
        EXPECT_GT(strategy->RuleCount(), 60);
        int set = 0;
        for (int i = 0; i < strategy->RuleCount(); ++i) {
            TStreamable* component = ComponentOf(*strategy->GetRule(i));
            if (!component)
                continue;
            ForEachStoredValue(*component, QString(), [&](const QString&, const TStreamTarget& target, const TPropertyInfo& property) {
                if (std::find(kinds.begin(), kinds.end(), property.Kind) == kinds.end())
                    return;
                // A refused value leaves the property as it was and does not count as set. The
                // round trip still covers what the property holds.
                try {
                    WritePropertyValue(target, property, value);
                    ++set;
                } catch (const EReadError&) {
                    // A value the property does not take at all.
                }
            });
        }
        // With too few properties written, the comparison below would prove little.
        EXPECT_GT(set, 10);
        // What is saved is what the objects hold now: a setter may have
        // bounded the value.
        const TSnapshot saved = Snapshot(*strategy);
        SaveStrategyFile(*strategy, QString());
        const TLoadedStrategies loaded = LoadStrategiesFolder();
        // Collects load errors as well as differences, so an unreadable file fails the test with
        // its name and line.
        QStringList changed;
        for (const TStrategyFileError& error : loaded.Errors)
            changed << QStringLiteral("%1 line %2: %3").arg(error.FileName).arg(error.Line).arg(error.Message);
        // Returns early because front() below needs a strategy to be there.
        if (loaded.Strategies.size() != 1)
            return changed << QStringLiteral("%1 strategies read").arg(loaded.Strategies.size());
        const TSnapshot back = Snapshot(*loaded.Strategies.front());
        // Matches values by path, so the order of the rules plays no part. The comparison is
        // exact, without a tolerance.
        for (const auto& [path, was] : saved) {
            const auto found = back.find(path);
            if (found == back.end())
                changed << path + QStringLiteral(" is missing");
            else if (!(found->second == was))
                changed << QStringLiteral("%1 was %2 and came back as %3").arg(path, Text(was), Text(found->second));
        }
        return changed;
    }
};

TEST_F(ValueRoundTrip, EveryTextReadsBackAsSaved)
{
    for (const TValueCase& c : TextCases) {
        SCOPED_TRACE(c.Name);
        // Touches text properties alone; the others keep the values their constructors gave them
        // and are compared all the same.
        const QStringList changed = ChangedBySaveAndLoad(c.Value, {TPropertyKind::pkString});
        EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ValueRoundTrip, EveryFigureReadsBackAsSaved)
{
    for (const TValueCase& c : FloatCases) {
        SCOPED_TRACE(c.Name);
        // The same value goes into each float property. Where a setter limits it, the limited
        // value is what has to come back.
        const QStringList changed = ChangedBySaveAndLoad(c.Value, {TPropertyKind::pkFloat});
        EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString();
    }
}

// The two values traders met: a variable's name emptied, and a fixed price
// of 0.0009.
TEST_F(ValueRoundTrip, AnEmptyVariableNameAndATinyFixedPriceReadBack)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Two values"));
    auto setVar = std::make_shared<TAutoRule>(0.0);
    auto setVarAction = std::make_unique<TMarketSetVarAction>();
    // Sets the empty name explicitly, so the case does not depend on the default of the action.
    setVarAction->SetVarName(QString());
    setVar->SetAction(std::move(setVarAction));
    strategy->AddRule(setVar);
    auto trade = std::make_shared<TAutoRule>(0.0);
    auto tradeAction = std::make_unique<TPlaceTradeAction>();
    tradeAction->InitialBetPrice()->SetFixedPrice(0.0009);
    trade->SetAction(std::move(tradeAction));
    strategy->AddRule(trade);
    SaveStrategyFile(*strategy, QString());

    const TLoadedStrategies loaded = LoadStrategiesFolder();
    // The fatal checks protect the lines after them: front() needs a strategy, GetRule needs both
    // rules, and the casts must not have given null.
    ASSERT_EQ(loaded.Strategies.size(), 1u);
    EXPECT_TRUE(loaded.Errors.empty());
    const auto& read = loaded.Strategies.front();
    ASSERT_EQ(read->RuleCount(), 2);
    // Rules come back in the order they were added, so index 0 is the variable and index 1 the
    // trade. The cast also proves that the action's class survived.
    const auto* readSetVar = dynamic_cast<TMarketSetVarAction*>(read->GetRule(0)->Action());
    const auto* readTrade = dynamic_cast<TPlaceTradeAction*>(read->GetRule(1)->Action());
    ASSERT_NE(readSetVar, nullptr);
    ASSERT_NE(readTrade, nullptr);
    EXPECT_EQ(readSetVar->VarName(), QString());
    // Compared exactly on purpose: within a tolerance larger than 0.0009, a price that came back
    // as 0 would pass.
    EXPECT_EQ(readTrade->InitialBetPrice()->FixedPrice(), 0.0009);
}

} // namespace
