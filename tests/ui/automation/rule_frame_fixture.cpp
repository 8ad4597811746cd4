/*
 * Builds the market, strategy and rules that rule frame tests share, and holds the bodies of a
 * small condition frame and action frame. MakeRuleFrameSetup fills the market first, then sets up
 * a strategy with three rules on it and returns them as shared pointers. RegisterRuleFrameClasses
 * makes the classes known to the registries. Each frame copies values from a component into its
 * edits with DataToCtrls and back with CtrlsToData; the condition frame also reports edits through
 * Changed.
 */
#include <tests/ui/automation/rule_frame_fixture.h>

#include <automation/actions/action_registry.h>
#include <automation/conditions/condition_registry.h>
#include <automation/rule_registry.h>
#include <model/contender.h>
#include <ui/automation/frame_registry.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QString>
#include <QVBoxLayout>

namespace {

std::shared_ptr<TAutoRule> AddRule(TAutoStrategy& strategy, const QString& name, bool applyToAll)
{
    auto rule = std::make_shared<TAutoRule>(0.0);
    rule->SetRuleName(name);
    rule->SetRepeatForAll(applyToAll);
    strategy.AddRule(rule);
    return rule;
}

} // namespace

TRuleFrameSetup MakeRuleFrameSetup()
{
    TRuleFrameSetup setup;
    setup.Market = std::make_shared<TRuleFrameMarket>(1, 4242);
    {
        // The braces end the write lock on the market info before the selections are locked below.
        auto info = setup.Market->MarketInfo().WriteLocked();
        info->SetMarketStatus(QStringLiteral("OPEN"));
        info->SetNumberOfWinners(1);
    }
    {
        const struct {
            qint32 id;
            const char* name;
            double back;
        } runners[] = {{101, "Alpha", 2.5}, {102, "Bravo", 4}, {103, "Charlie", 8}};
        auto selections = setup.Market->Selections().WriteLocked();
        int position = 1;
        // Start positions run 1, 2, 3 in table order, and each lay price is 0.1 above the back
        // price, so Alpha gets 2.5 and 2.6.
        for (const auto& runner : runners) {
            auto contender = std::make_unique<TContender>();
            contender->SetContenderId(runner.id);
            contender->SetContenderName(QString::fromLatin1(runner.name));
            contender->SetStartPos(position++);
            contender->SetBackAmount(runner.back, 100);
            contender->SetLayAmount(runner.back + 0.1, 100);
            selections->push_back(std::move(contender));
        }
    }
    setup.Market->SetInitialized(true);

    setup.Strategy = std::make_shared<TAutoStrategy>();
    setup.Strategy->SetStrategyName(QStringLiteral("Frames"));
    setup.Strategy->SetDesignTime(true);
    setup.Strategy->SetMarket(setup.Market);
    AddRule(*setup.Strategy, QStringLiteral("Sibling"), false);
    setup.Rule = AddRule(*setup.Strategy, QStringLiteral("Edited"), false);
    setup.ApplyToAllRule = AddRule(*setup.Strategy, QStringLiteral("All Runners"), true);
    // Covers all three rules, Sibling included, though the setup keeps no pointer of its own to
    // that one.
    for (int i = 0; i < setup.Strategy->RuleCount(); ++i)
        setup.Strategy->GetRule(i)->SetMarket(setup.Market);
    return setup;
}

void RegisterRuleFrameClasses()
{
    RegisterRuleModelClasses();
    RegisterRuleActions();
    RegisterRuleConditions();
    RegisterRuleEditorFrames();
    RegisterRuleConditionClass<TFrameTestCondition>();
    RegisterRuleActionClass<TFrameTestAction>();
    // The frame is tied to its condition by name: GetConditionSettingsFrameClass returns the class
    // name of the frame registered here, so renaming the class means changing that string too.
    RegisterRuleConditionFrame<TFrameTestConditionFrame>();
    RegisterRuleActionFrame<TFrameTestActionFrame>();
}

TFrameTestConditionFrame::TFrameTestConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    auto* group = new QGroupBox(QStringLiteral("Test"), BackgroundPanel());
    group->setObjectName(QStringLiteral("gbTest"));
    auto* layout = new QVBoxLayout(group);
    edPrice = new TOddsEdit(group);
    edPrice->setObjectName(QStringLiteral("edPrice"));
    edLabel = new QLineEdit(group);
    edLabel->setObjectName(QStringLiteral("edLabel"));
    layout->addWidget(edPrice);
    layout->addWidget(edLabel);
    AddToBackground(group);
    // Both edits end in Changed, so one flag there is enough to mute them together.
    edPrice->OnChange = [this](TBaseEdit*) { Changed(); };
    connect(edLabel, &QLineEdit::textChanged, this, [this] { Changed(); });
}

bool TFrameTestConditionFrame::IsReadyToSave()
{
    // Only an empty text blocks saving; a label of one space passes.
    return !edLabel->text().isEmpty();
}

void TFrameTestConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TFrameTestCondition*>(Condition);
    // Filling the edits can fire the same signals as typing: setText emits textChanged when the
    // text differs. The flag keeps Changed from reporting a load as an edit, and it must drop
    // again after the last setter, or later typing would go unreported.
    FInUpdate = true;
    edPrice->SetValue(condition->Price());
    edLabel->setText(condition->Label());
    FInUpdate = false;
}

void TFrameTestConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TFrameTestCondition*>(Condition);
    condition->SetPrice(edPrice->Value());
    condition->SetLabel(edLabel->text());
}

void TFrameTestConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TFrameTestActionFrame::TFrameTestActionFrame(QWidget* parent)
    : TBaseRuleActionFrame(parent)
    , edCount(new TIntEdit(BackgroundPanel()))
{
    edCount->setObjectName(QStringLiteral("edCount"));
    edCount->SetMax(1000);
    AddToBackground(edCount);
}

void TFrameTestActionFrame::DataToCtrls(TRuleAction* Action)
{
    edCount->SetValue(dynamic_cast<TFrameTestAction*>(Action)->Count());
}

void TFrameTestActionFrame::CtrlsToData(TRuleAction* Action)
{
    dynamic_cast<TFrameTestAction*>(Action)->SetCount(edCount->Value());
}
