/*
 * Builds sample windows of the rule list and the rule editor, filled with made-up rules over a
 * recorded race. Panel and Editor each create the window first, then hang a TRulesHolder on it,
 * which registers the rule classes and checks the race. FillStrategy then adds rules to the
 * holder's strategy, and later steps find them again by position, so the order in which it adds
 * them matters. The window gets its data once the rules are complete. Registrars at namespace
 * scope tie each variant to a screen name.
 */
#include "screens.h"

#include <automation/actions/action_registry.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/condition_registry.h>
#include <automation/rule_idents.h>
#include <automation/rule_registry.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <model/persistent.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/automation/fm_edit_rule.h>
#include <ui/automation/fr_auto_rules.h>
#include <ui/automation/frame_registry.h>

#include <QHeaderView>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>
#include <stdexcept>

namespace {

// Keeps the recorded race, its clock and the rules alive as long as the window.
class TRulesHolder : public QObject {
public:
    // Registration has to come before FillStrategy, because conditions and actions are looked up
    // by name in the registries. A race that failed to load ends construction with its own error
    // text before its market is handed to the strategy.
    explicit TRulesHolder(QObject* parent)
        : QObject(parent)
    {
        RegisterRuleModelClasses();
        RegisterRuleActions();
        RegisterRuleConditions();
        RegisterRuleEditorFrames();
        if (!Race.Loaded())
            throw std::runtime_error(Race.Error().toStdString());
        Strategy = std::make_shared<TAutoStrategy>();
        Strategy->SetStrategyName(QStringLiteral("Pre-race trading"));
        Strategy->SetDesignTime(true);
        Strategy->SetMarket(Race.Market());
    }

    // The lock object is a temporary that lives until the end of the return statement, so the name
    // is fetched while the read lock is still held. The cast is unchecked: the entry at this index
    // has to be a TContender.
    QString Runner(int index) const
    {
        return static_cast<const TContender*>(
            Race.Market()->Selections().ReadLocked()->at(static_cast<size_t>(index)).get())
            ->ContenderName();
    }

    // Declared before Strategy, so it is destroyed after it: the strategy, which was given this
    // race's market, lets go first.
    TRecordedRace Race;
    std::shared_ptr<TAutoStrategy> Strategy;
};

// The selection a component names, picked by the user at run time.
void PickAtRuntime(TRuleComponent& component, const char* property, const QString& runner)
{
    const TPropertyInfo* info
        = StreamClassInfo(component.metaObject()).Find(QLatin1String(property));
    if (!info)
        return;
    auto* ident = dynamic_cast<TSelectionIdent*>(
        PropertyObject(TStreamTarget::OfObject(&component), *info));
    if (!ident)
        return;
    ident->SetIdentKind(ikAtRuntime);
    ident->SetName(runner);
    ident->SetRuntimeName(runner);
}

// Throws when the name is not registered, so a renamed condition stops the screen instead of
// quietly dropping a row. The rule takes ownership; the returned pointer is a plain view for
// further setup, such as PickAtRuntime, and must not be deleted.
TRuleCondition* AddCondition(TAutoRule& rule, const char* name)
{
    const QMetaObject* meta = FindRuleConditionClass(QString::fromLatin1(name));
    std::unique_ptr<TRuleCondition> condition = meta ? NewRuleCondition(meta) : nullptr;
    if (!condition)
        throw std::runtime_error(std::string("no condition ") + name);
    condition->SetDefaults();
    // Taken before the move, which leaves the unique_ptr empty.
    TRuleCondition* added = condition.get();
    rule.AddCondition(std::move(condition));
    return added;
}

// Works like AddCondition with the same ownership rule, except that SetDefaults is not called: the
// action keeps the values it was created with.
TRuleAction* SetAction(TAutoRule& rule, const char* name)
{
    const QMetaObject* meta = FindRuleActionClass(QString::fromLatin1(name));
    std::unique_ptr<TRuleAction> action = meta ? NewRuleAction(meta) : nullptr;
    if (!action)
        throw std::runtime_error(std::string("no action ") + name);
    TRuleAction* set = action.get();
    rule.SetAction(std::move(action));
    return set;
}

std::shared_ptr<TAutoRule> AddRule(TRulesHolder& holder, const char* name)
{
    auto rule = std::make_shared<TAutoRule>(EncodeDateTime(2017, 6, 14, 18, 40, 0, 0));
    rule->SetRuleName(QString::fromLatin1(name));
    rule->SetEnabled(true);
    rule->SetMarket(holder.Race.Market());
    // Ties the rule to the strategy. FillStrategy drops its own pointers on return, and the rules
    // are reached afterwards through the strategy's GetRule.
    rule->SetStrategy(holder.Strategy);
    return rule;
}

// Four rules: a back on a runner picked at run time with two conditions, a
// rule for every runner, one with a time window, one switched off.
void FillStrategy(TRulesHolder& holder)
{
    const QString first = holder.Runner(0);
    const QString second = holder.Runner(1);

    // Must stay the first rule added: SetRunState and Editor fetch it as GetRule(0). SetRunState
    // also counts on its two conditions being at 0 and 1, in the order added here.
    auto back = AddRule(holder, "Back the drifter");
    PickAtRuntime(*SetAction(*back, "Place a Bet"), "SelectionIdent", first);
    PickAtRuntime(*AddCondition(*back, "Selection Traded Amount"), "SelectionIdent", first);
    AddCondition(*back, "Market In-play");
    back->SetMaxExecCount(2);
    back->SetWaitTimeSec(30);

    // Second in order, so it is GetRule(1) in SetRunState, which expects at least one condition on
    // it.
    auto all = AddRule(holder, "Lay every runner");
    SetAction(*all, "Place a Bet");
    AddCondition(*all, "Selection Weight of Money");
    all->SetRepeatForAll(true);

    auto window = AddRule(holder, "Green up before the off");
    SetAction(*window, "Green Up All Selections");
    AddCondition(*window, "Market Green Up All P/L");
    // Both ends of the window need their own switch as well as a time. The start is tied to the
    // event start with a value of 5 in minutes, while the end follows the in-play kind and takes
    // no number.
    window->SetStartTimeOn(true);
    window->StartTime()->SetKind(tkEventStart);
    window->StartTime()->SetEventStartRelationValue(5);
    window->StartTime()->SetEventStartRelationDuration(durMinutes);
    window->SetEndTimeOn(true);
    window->EndTime()->SetKind(tkInplay);

    auto off = AddRule(holder, "Cancel unmatched bets");
    SetAction(*off, "Cancel Bets");
    PickAtRuntime(*AddCondition(*off, "Selection Profit/Loss"), "SelectionIdent", second);
    // AddRule switches each rule on, so this has to come after it.
    off->SetEnabled(false);
}

// The run state a market view shows: counts, condition states and errors.
void SetRunState(TAutoStrategy& strategy)
{
    // Positions here depend on the order used in FillStrategy, so this may run only on a strategy
    // that function has filled.
    const std::shared_ptr<TAutoRule> back = strategy.GetRule(0);
    back->SetExecCount(1);
    back->GetCondition(0)->SetDebugStr(QStringLiteral("TRUE"));
    back->GetCondition(0)->SetLastState(csTrue);
    back->GetCondition(1)->SetDebugStr(QStringLiteral("FALSE"));
    back->GetCondition(1)->SetLastState(csFalse);
    const std::shared_ptr<TAutoRule> all = strategy.GetRule(1);
    // Only the debug text is set for this condition; its last state is left alone, unlike the two
    // conditions above.
    all->GetCondition(0)->SetDebugStr(QStringLiteral("n/a"));
    all->SetConditionErrorMsg(QStringLiteral("No prices for the selection"));
    all->SetLastErrorMsg(QStringLiteral("Insufficient funds"));
}

QWidget* Panel(bool runtime)
{
    auto* panel = new TAutoRulesFrame;
    panel->setWindowTitle(runtime ? QStringLiteral("Rules (running)") : QStringLiteral("Rules"));
    // Being a child of the panel, the holder is deleted with it, and the race and strategy go at
    // the same time.
    auto* holder = new TRulesHolder(panel);
    FillStrategy(*holder);
    // The run state is written before UpdateView2 hands the strategy to the panel, so the counts
    // and errors are already there when the view is filled.
    if (runtime)
        SetRunState(*holder->Strategy);
    panel->SetRuntime(runtime);
    // The three widths add up to 190 + 240 + 330 = 760, which leaves 40 of the panel's 800 pixels.
    panel->HeaderControl1->resizeSection(0, 190);
    panel->HeaderControl1->resizeSection(1, 240);
    panel->HeaderControl1->resizeSection(2, 330);
    panel->UpdateView2(holder->Strategy);
    panel->resize(800, 380);
    return panel;
}

const TScreenRegistrar panelEditing("AutoRulesFrame-editing", [] { return Panel(false); });
const TScreenRegistrar panelRunning("AutoRulesFrame-running", [] { return Panel(true); });

// The page is a tab index: the registrars below use 0 for general, 1 for action and 2 for
// conditions. The first rule gets a start time of its own here, since FillStrategy gives it none
// and the editor would have nothing to show for it.
QWidget* Editor(int page)
{
    auto* form = new TEditRuleForm;
    auto* holder = new TRulesHolder(form);
    FillStrategy(*holder);
    std::shared_ptr<TAutoRule> rule = holder->Strategy->GetRule(0);
    rule->SetStartTimeOn(true);
    rule->StartTime()->SetKind(tkEventStart);
    rule->StartTime()->SetEventStartRelationValue(10);
    rule->StartTime()->SetEventStartRelationDuration(durMinutes);
    // The form gets a bare pointer, so the rule has to outlive this function: the holder, a child
    // of the form, keeps the strategy it belongs to.
    form->LoadRule(rule.get(), false);
    form->pcMain->setCurrentIndex(page);
    // The count is checked because topLevelItem(0) is null for an empty list.
    if (page == 2 && form->lvConditions->topLevelItemCount() > 0)
        form->lvConditions->setCurrentItem(form->lvConditions->topLevelItem(0));
    return form;
}

const TScreenRegistrar editorGeneral("EditRuleForm-general", [] { return Editor(0); });
const TScreenRegistrar editorAction("EditRuleForm-action", [] { return Editor(1); });
const TScreenRegistrar editorConditions("EditRuleForm-conditions", [] { return Editor(2); });

} // namespace
