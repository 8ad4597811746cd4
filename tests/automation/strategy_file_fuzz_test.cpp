#include "rule_model_fixture.h"
#include <tests/support/test_support.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>

#include <model/component_stream.h>

#include <gtest/gtest.h>

#include <random>

// Strategy files come from outside: whatever their lines, reading gives a
// strategy whose rules and children hang together, or an EReadError.

namespace {

QByteArray SampleStrategyText()
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Fuzzed"));
    for (int i = 0; i < 3; ++i) {
        auto rule = MakeTestRule(QStringLiteral("Rule %1").arg(i), 1.5 * i, i);
        rule->SetStartTimeOn(i != 1);
        rule->StartTime()->SetKind(static_cast<TTimeKind>(i));
        rule->SetEndTimeOn(true);
        rule->EndTime()->SetKind(tkInplay);
        rule->SetRepeatForAll(i == 2);
        strategy->AddRule(rule);
    }
    strategy->GetRule(1)->AddCondition(std::make_unique<TTestMarketCondition>());
    return ObjectToText(*strategy);
}

QByteArray MutateLines(const QByteArray& text, std::mt19937& random)
{
    return MutateObjectLines(text, random);
}

TEST(StrategyFileFuzz, MutatedFilesGiveConsistentStrategiesOrReadErrors)
{
    RegisterRuleTestClasses();
    const QByteArray sample = SampleStrategyText();
    std::mt19937 random(20261214);
    int loaded = 0;
    for (int i = 0; i < 2000; ++i) {
        // Some inputs hold a block twice, a rule's action among them: a rule
        // has one action, and the reader must not touch one it dropped.
        const QByteArray shaped = i % 5 == 4 ? RepeatObjectBlock(sample, random()) : sample;
        const QByteArray text = i % 10 == 9 ? shaped : MutateLines(shaped, random);
        auto strategy = std::make_shared<TAutoStrategy>();
        try {
            ReadObjectText(text, *strategy);
            ++loaded;
        } catch (const EReadError&) {
        }
        // Whatever was read before an error belongs where it should.
        for (int r = 0; r < strategy->RuleCount(); ++r) {
            const std::shared_ptr<TAutoRule> rule = strategy->GetRule(r);
            ASSERT_EQ(rule->Strategy(), strategy);
            for (int c = 0; c < rule->ConditionCount(); ++c) {
                ASSERT_EQ(rule->GetCondition(c)->Rule(), rule.get());
            }
            if (rule->Action()) {
                ASSERT_EQ(rule->Action()->Rule(), rule.get());
            }
        }
        // What was read writes and reads back the same.
        const QByteArray again = ObjectToText(*strategy);
        auto reread = std::make_shared<TAutoStrategy>();
        ASSERT_NO_THROW(ReadObjectText(again, *reread)) << text.toStdString();
        ASSERT_EQ(ObjectToText(*reread), again);
    }
    // The mutations leave a fair share readable.
    EXPECT_GT(loaded, 100);
}

} // namespace
