// Links of conditions and actions to other rules of their strategy: how they
// travel in files, copies and the clipboard, how a running strategy links
// the per-selection copies of a rule, and that a freed rule drops out.

#include "condition_fixture.h"

#include <automation/rule_links.h>

#include <model/component_copy.h>
#include <model/component_stream.h>
#include <model/stream_class_registry.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Exercises TRuleLinks through a small condition that hands storage, display text and validation
// straight to it. A link takes three forms: one rule chosen at design time, a list of rules used
// at run time, and stored indexes or ids that wait until the owning rule is in a strategy.
// ValidateLinkedRules resolves what is stored and, for a running strategy, turns the chosen rule
// into the list. The fixture holds five rules with the condition on the fourth, and the tests send
// them through text, copies, merges and removals.
class TLinkTestCondition : public TRuleCondition {
    Q_OBJECT
public:
    // Holds as soon as one linked rule is alive, since RuntimeRules leaves out the freed ones.
    bool Check() override { return !Links.RuntimeRules().empty(); }
    QString GetDisplayStr() const override { return Links.LinkedRulesText(QStringLiteral("None")); }
    QString GetConditionName() const override { return QStringLiteral("Link Test Condition"); }
    void DefineProperties(TFiler& filer) override { Links.DefineProperties(filer, true); }
    void ValidateLinkedRules(bool runtime) override { Links.Validate(runtime); }

    // Constructed with a reference to the condition that contains it and destroyed together with
    // it.
    TRuleLinks Links{*this};
};

void RegisterLinkTestClasses()
{
    static std::once_flag once;
    // SetUp runs for each test, but the class is registered once per process.
    std::call_once(once, [] {
        RegisterConditionTestClasses();
        // Loading creates objects by the class name written in the text, so this name has to match
        // the one in the stream.
        RegisterStreamClass<TLinkTestCondition>(QStringLiteral("TLinkTestCondition"));
    });
}

// A tag of 0 means none. Rules that share another tag are treated as copies of one rule.
std::shared_ptr<TAutoRule> NamedRule(const QString& name, qint64 tag = 0)
{
    auto rule = std::make_shared<TAutoRule>(0.0);
    rule->SetRuleName(name);
    rule->SetTag(tag);
    return rule;
}

// Looks at the first condition and gives null if that is of another type.
TLinkTestCondition* LinkConditionOf(const TAutoRule& rule)
{
    return dynamic_cast<TLinkTestCondition*>(rule.GetCondition(0));
}

class RuleLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterLinkTestClasses();
        Strategy->SetStrategyName(QStringLiteral("Links"));
        // The tests rely on these positions: A 0, B 1, B2 2, C 3 and B3 4. Tag 7 joins 1, 2 and 4,
        // so the linked copies are not adjacent.
        for (const auto& rule : {NamedRule(QStringLiteral("A")), NamedRule(QStringLiteral("B"), 7),
                 NamedRule(QStringLiteral("B2"), 7), NamedRule(QStringLiteral("C")), NamedRule(QStringLiteral("B3"), 7)})
            Strategy->AddRule(rule);
        auto condition = std::make_unique<TLinkTestCondition>();
        // The raw pointer is taken before ownership moves to rule C and is valid as long as that
        // rule keeps the condition.
        Condition = condition.get();
        Strategy->GetRule(3)->AddCondition(std::move(condition));
    }

    std::shared_ptr<TAutoStrategy> Strategy = std::make_shared<TAutoStrategy>();
    TLinkTestCondition* Condition = nullptr;
};

TEST_F(RuleLinksTest, AFileCarriesTheIndexAndLoadingLinksTheSameRule)
{
    Condition->Links.SetDesignTimeRule(Strategy->GetRule(1));
    const QByteArray text = ObjectToText(*Strategy);
    EXPECT_TRUE(text.contains("      LinkedRuleIdx = 1\r\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("LinkedRuleId ="));
    EXPECT_FALSE(text.contains("LinkedRulesRuntime"));

    auto loaded = std::make_shared<TAutoStrategy>();
    ReadObjectText(text, *loaded);
    TLinkTestCondition* condition = LinkConditionOf(*loaded->GetRule(3));
    ASSERT_NE(condition, nullptr);
    // Has to be the loaded strategy's own rule, not the one in the strategy that was written.
    EXPECT_EQ(condition->Links.DesignTimeRule(), loaded->GetRule(1));
    // -1 means that no index is waiting: loading the whole strategy resolved it without a call of
    // ValidateLinkedRules.
    EXPECT_EQ(condition->Links.StoredIndex(), -1);
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("\"B\""));
}

TEST_F(RuleLinksTest, TheClipboardCarriesIdsThatLinkOnlyInTheSameStrategy)
{
    const std::shared_ptr<TAutoRule> linked = Strategy->GetRule(1);
    Condition->Links.SetDesignTimeRule(linked);
    const QByteArray text = ObjectToText(*Strategy->GetRule(3), {.ForClipboard = true});
    // The id joins the strategy's and the rule's, which lets validation tell a link from another
    // strategy.
    const QByteArray id = QByteArray::number(Strategy->Id()) + '.' + QByteArray::number(linked->Id());
    EXPECT_TRUE(text.contains(QByteArray("    LinkedRuleId = '" + id + "'\r\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains("LinkedRuleIdx"));
    // The next write is for a file again.
    EXPECT_TRUE(ObjectToText(*Strategy->GetRule(3)).contains("LinkedRuleIdx = 1"));

    // Pasted into the same strategy: linked by Id.
    auto pasted = NamedRule(QStringLiteral("Pasted"));
    // The rule is in no strategy yet, so the id is stored and not resolved. It takes AddRule and
    // then ValidateLinkedRules to make the link.
    ReadObjectText(text, *pasted);
    EXPECT_EQ(LinkConditionOf(*pasted)->Links.StoredId(), QString::fromLatin1(id));
    Strategy->AddRule(pasted);
    pasted->ValidateLinkedRules(false);
    EXPECT_EQ(LinkConditionOf(*pasted)->Links.DesignTimeRule(), linked);

    // Pasted into another strategy: unlinked.
    auto other = std::make_shared<TAutoStrategy>();
    auto stranger = NamedRule(QStringLiteral("Stranger"));
    ReadObjectText(text, *stranger);
    other->AddRule(stranger);
    // The strategy part of the id does not match, so validation drops the stored id too and
    // nothing is left for a later try.
    stranger->ValidateLinkedRules(false);
    EXPECT_EQ(LinkConditionOf(*stranger)->Links.DesignTimeRule(), nullptr);
    EXPECT_EQ(LinkConditionOf(*stranger)->Links.StoredId(), QString());
    EXPECT_EQ(LinkConditionOf(*stranger)->GetDisplayStr(), QStringLiteral("None"));
}

TEST_F(RuleLinksTest, ARunningStrategyLinksEveryCopyThatSharesTheTag)
{
    Condition->Links.SetDesignTimeRule(Strategy->GetRule(1));
    // For running, the one chosen rule is replaced by the rules that share its tag 7, and the
    // design-time link is cleared.
    Strategy->ValidateLinkedRules(true);
    EXPECT_EQ(Condition->Links.DesignTimeRule(), nullptr);
    const auto runtime = Condition->Links.RuntimeRules();
    ASSERT_EQ(runtime.size(), 3u);
    EXPECT_EQ(runtime[0], Strategy->GetRule(1));
    EXPECT_EQ(runtime[1], Strategy->GetRule(2));
    EXPECT_EQ(runtime[2], Strategy->GetRule(4));
    // Several linked rules are shown by the names of the first and the last.
    EXPECT_EQ(Condition->GetDisplayStr(), QStringLiteral("[\"B\"..\"B3\"]"));

    // The run-time list travels by positions and fills a copy's empty list.
    const QByteArray text = ObjectToText(*Strategy);
    EXPECT_TRUE(text.contains("LinkedRulesRuntime = (\r\n        1\r\n        2\r\n        4)\r\n"))
        << text.toStdString();
    auto copy = std::make_shared<TAutoStrategy>();
    ReadObjectText(text, *copy);
    // Positions 1, 2 and 4 are resolved to the copy's own rules while it loads, again without a
    // separate validation.
    const auto copied = LinkConditionOf(*copy->GetRule(3))->Links.RuntimeRules();
    ASSERT_EQ(copied.size(), 3u);
    EXPECT_EQ(copied[2], copy->GetRule(4));
}

TEST_F(RuleLinksTest, ARuleWithoutTagIsNotLinkedAtRunTime)
{
    // A and C both have tag 0. If 0 counted as a tag, the condition would be linked to both, and C
    // is the rule it sits on.
    Condition->Links.SetDesignTimeRule(Strategy->GetRule(0));
    Strategy->ValidateLinkedRules(true);
    EXPECT_TRUE(Condition->Links.RuntimeRules().empty());
    EXPECT_FALSE(Condition->Check());
}

TEST_F(RuleLinksTest, AFreedRuleIsSkipped)
{
    Condition->Links.SetDesignTimeRule(Strategy->GetRule(1));
    Strategy->ValidateLinkedRules(true);
    // A weak pointer, so that the test does not keep the rule alive itself.
    std::weak_ptr<TAutoRule> freed = Strategy->GetRule(2);
    // The temporary shared pointer lasts to the end of the statement, so the rule outlives the
    // call and is freed right after it. That it expires shows that the links do not own their
    // rules.
    Strategy->RemoveRule(freed.lock().get());
    EXPECT_TRUE(freed.expired());
    // The list itself is still there; the freed entry is left out when the rules are read.
    EXPECT_TRUE(Condition->Links.HasRuntimeRules());
    {
        // The scope matters: these shared pointers include B3, which would otherwise survive the
        // merge below and fail the expiry check.
        const auto runtime = Condition->Links.RuntimeRules();
        ASSERT_EQ(runtime.size(), 2u);
        EXPECT_EQ(runtime[0]->RuleName(), QStringLiteral("B"));
        EXPECT_EQ(runtime[1]->RuleName(), QStringLiteral("B3"));
        EXPECT_TRUE(Condition->Check());
    }

    // A merge with a source that no longer has B3 frees it too; the links
    // of the merged rules hold only rules that live.
    auto source = std::make_shared<TAutoStrategy>();
    source->SetId(Strategy->Id());
    // After the removal, positions 0 to 2 are A, B and C. The source rules get the same ids so
    // that Assign can match them, and B3, now at 3, is left out.
    for (int i : {0, 1, 2}) {
        auto rule = NamedRule(Strategy->GetRule(i)->RuleName(), Strategy->GetRule(i)->Tag());
        rule->SetId(Strategy->GetRule(i)->Id());
        if (i == 2)
            rule->AddCondition(std::make_unique<TLinkTestCondition>());
        source->AddRule(rule);
    }
    freed = Strategy->GetRule(3);
    Strategy->Assign(*source);
    EXPECT_TRUE(freed.expired());
    ASSERT_EQ(Strategy->RuleCount(), 3);
    // Fetched again, because the pointer kept by the fixture may not survive the merge.
    TLinkTestCondition* merged = LinkConditionOf(*Strategy->GetRule(2));
    ASSERT_NE(merged, nullptr);
    // An empty list passes as well; what counts is that no entry lies outside the strategy.
    for (const auto& rule : merged->Links.RuntimeRules())
        EXPECT_GE(Strategy->IndexOfRule(rule.get()), 0);

    // A freed design link reads as none.
    auto lone = NamedRule(QStringLiteral("Lone"));
    Strategy->AddRule(lone);
    merged->Links.SetDesignTimeRule(lone);
    Strategy->RemoveRule(lone.get());
    // After the removal this pointer would still keep the rule alive, so it has to go before the
    // link can read as none.
    lone.reset();
    EXPECT_EQ(merged->Links.DesignTimeRule(), nullptr);
    EXPECT_EQ(merged->GetDisplayStr(), QStringLiteral("None"));
}

TEST_F(RuleLinksTest, WhatWasStoredWaitsUntilTheRuleIsInAStrategy)
{
    Condition->Links.SetDesignTimeRule(Strategy->GetRule(1));
    Strategy->ValidateLinkedRules(true);
    // A working copy is made outside any strategy.
    const std::shared_ptr<TAutoRule> copy = CloneRule(*Strategy->GetRule(3), false, false);
    TLinkTestCondition* condition = LinkConditionOf(*copy);
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->Links.StoredIndexes(), (QList<int>{1, 2, 4}));
    Strategy->AddRule(copy);
    // Validation with false resolves the stored run-time list as well, and then empties it.
    copy->ValidateLinkedRules(false);
    EXPECT_EQ(condition->Links.RuntimeRules().size(), 3u);
    EXPECT_TRUE(condition->Links.StoredIndexes().isEmpty());
}

TEST_F(RuleLinksTest, StoredIndexesOutsideTheStrategyLinkNothing)
{
    const QByteArray text = "object TLinkTestCondition\r\n"
                            "  LinkedRuleIdx = 99\r\n"
                            "  LinkedRulesRuntime = (\r\n    -1\r\n    2\r\n    50)\r\n"
                            "end\r\n";
    auto condition = std::make_unique<TLinkTestCondition>();
    ReadObjectText(text, *condition);
    // Reading accepts an index that fits no rule; the range matters once the links are validated.
    EXPECT_EQ(condition->Links.StoredIndex(), 99);
    TLinkTestCondition* raw = condition.get();
    Strategy->GetRule(0)->AddCondition(std::move(condition));
    // The strategy has five rules, so 99, -1 and 50 match nothing. Bad entries are skipped one by
    // one, and position 2 still links B2.
    Strategy->ValidateLinkedRules(false);
    EXPECT_EQ(raw->Links.DesignTimeRule(), nullptr);
    const auto runtime = raw->Links.RuntimeRules();
    ASSERT_EQ(runtime.size(), 1u);
    EXPECT_EQ(runtime[0], Strategy->GetRule(2));
}

} // namespace

#include "rule_links_test.moc"
