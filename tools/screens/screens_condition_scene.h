/*
 * Builds the rule editor with a single condition in it, so that one Page call registers one
 * picture for a condition class. When the registered builder runs, ConditionPage makes the form,
 * hangs a TConditionScene on it and adds the condition to that scene's Rule. The optional fill
 * callback then adjusts condition and scene, and only afterwards does the form load the rule, so
 * the form is loaded with what fill has set.
 */
#pragma once

#include "screens.h"

#include <automation/actions/action_registry.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/condition_base.h>
#include <automation/conditions/condition_registry.h>
#include <automation/rule_idents.h>
#include <automation/rule_registry.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/automation/fm_edit_rule.h>
#include <ui/automation/frame_registry.h>

#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>

// The rule editor's "Conditions" page, shown once per condition frame.

// The recorded race and a strategy of two rules on it, one applying to all
// runners; alive as long as the window.
class TConditionScene : public QObject {
public:
    explicit TConditionScene(QObject* parent)
        : QObject(parent)
    {
        RegisterRuleModelClasses();
        RegisterRuleActions();
        RegisterRuleConditions();
        RegisterRuleEditorFrames();
        // A race that failed to load stops the scene here; the loop in main catches the exception,
        // prints its text and counts a failure.
        if (!Race.Loaded())
            throw std::runtime_error(Race.Error().toStdString());
        Strategy->SetStrategyName(QStringLiteral("Pre-race trading"));
        Strategy->SetDesignTime(true);
        Strategy->SetMarket(Race.Market());
        AllRunners = AddRule("Lay every runner");
        AllRunners->SetRepeatForAll(true);
        Rule = AddRule("Back the favourite");
    }

    QString Runner(int index) const
    {
        // The temporary from ReadLocked lives to the end of the full expression, so the name is in
        // the returned QString before it goes. The cast is unchecked and relies on the selections
        // being TContender objects.
        return static_cast<const TContender*>(
            Race.Market()->Selections().ReadLocked()->at(static_cast<size_t>(index)).get())
            ->ContenderName();
    }

    // Members are destroyed in reverse order, so the race goes last, after this scene's references
    // to the strategy and rules that were given its market.
    TRecordedRace Race;
    std::shared_ptr<TAutoStrategy> Strategy = std::make_shared<TAutoStrategy>();
    std::shared_ptr<TAutoRule> AllRunners;
    std::shared_ptr<TAutoRule> Rule;

private:
    std::shared_ptr<TAutoRule> AddRule(const char* name)
    {
        // A fixed time instead of the present one, so the rule is the same in every run.
        auto rule = std::make_shared<TAutoRule>(EncodeDateTime(2017, 6, 14, 18, 40, 0, 0));
        rule->SetRuleName(QString::fromLatin1(name));
        rule->SetEnabled(true);
        rule->SetMarket(Race.Market());
        rule->SetStrategy(Strategy);
        return rule;
    }
};

inline void PickRunner(TSelectionIdent& ident, const QString& name)
{
    ident.SetIdentKind(ikByName);
    ident.SetName(name);
}

// The rule editor's "Conditions" page with one condition of the class.
template <typename T> QWidget* ConditionPage(std::function<void(T&, TConditionScene&)> fill)
{
    auto* form = new TEditRuleForm;
    // As a child of the form, the scene is deleted by the QObject destructor, after the form's own
    // members, so the rule loaded below by raw pointer stays valid until then.
    auto* scene = new TConditionScene(form);
    auto condition = std::make_unique<T>();
    condition->SetDefaults();
    // Must be "if constexpr": SelectionIdent is not required of other condition classes, and a
    // plain "if" would still have to compile for them. The first runner is only a default, since
    // fill runs later and may pick another.
    if constexpr (std::is_base_of_v<TSelectionCondition, T>)
        PickRunner(*condition->SelectionIdent(), scene->Runner(0));
    // Taken before the move, which leaves the unique_ptr null.
    T* added = condition.get();
    scene->Rule->AddCondition(std::move(condition));
    // Page passes an empty function by default, and calling that would throw
    // std::bad_function_call.
    if (fill)
        fill(*added, *scene);
    form->LoadRule(scene->Rule.get(), false);
    form->pcMain->setCurrentIndex(2);
    if (form->lvConditions->topLevelItemCount() > 0)
        form->lvConditions->setCurrentItem(form->lvConditions->topLevelItem(0));
    form->resize(760, 900);
    return form;
}

template <typename T>
TScreenRegistrar Page(const char* name, std::function<void(T&, TConditionScene&)> fill = nullptr)
{
    // The lambda keeps its own copy of fill, because it runs after Page has returned, once for
    // each look.
    return TScreenRegistrar(name, [fill] { return ConditionPage<T>(fill); });
}
