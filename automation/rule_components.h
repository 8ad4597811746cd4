#pragma once

#include <automation/rule_types.h>
#include <automation/wait_obj.h>

#include <model/persistent.h>

#include <QString>

#include <atomic>
#include <memory>

class TAutoRule;
class TAutoStrategy;

// The bases of the condition and action libraries. A rule owns its action
// and its conditions; each knows its rule (null while it belongs to none).
// Conditions and actions are created by class name (their registries and the
// object streams), so every class has a constructor without arguments.

class TRuleComponent : public TComponent {
    Q_OBJECT
    // Values the class starts with other than the stream's defaults are
    // written also when they are the default (see StreamStartValuesKey).
    Q_CLASSINFO("StreamStartValues", "true")
public:
    TRuleComponent();

    // The owning rule; null while the object belongs to no rule.
    TAutoRule* Rule() const { return FRule; }
    // The strategy of the owning rule (through the rule a working copy was
    // made from); null when there is none.
    std::shared_ptr<TAutoStrategy> Strategy() const;
    // The strategy is an editor copy; false without rule or strategy.
    bool IsDesignTime() const;

    // Resolves the links to other rules that the object keeps (indexes read
    // from a file, Ids from the clipboard). Classes that link rules override
    // it; `runtime` is the flag the rule passes on.
    virtual void ValidateLinkedRules(bool runtime);

private:
    friend class TAutoRule;
    TAutoRule* FRule = nullptr;
};

// A condition: all conditions of a rule must hold for its action to run.
class TRuleCondition : public TRuleComponent {
    Q_OBJECT
public:
    TRuleCondition();

    // Evaluates the condition against the rule's market.
    virtual bool Check() = 0;
    // The description shown in the rules list, with link mark-up for its
    // parameters.
    virtual QString GetDisplayStr() const = 0;
    // The display name, used in menus and to find the class by name.
    virtual QString GetConditionName() const = 0;
    // The class name of the settings frame that edits the condition.
    virtual QString GetConditionSettingsFrameClass() const;
    // Puts default values into a new condition.
    virtual void SetDefaults();

    // Clears DebugStr and sets LastState to csUnknown.
    void ResetDebugInfo();
    // The rule's strategy shows its conditions' states (DebugConditions).
    bool IsDebugging() const;

    QString DebugStr() const { return FDebugStr.Value(); }
    void SetDebugStr(const QString& value) { FDebugStr.SetValue(value); }
    TConditionState LastState() const { return FLastState.load(std::memory_order_relaxed); }
    void SetLastState(TConditionState value) { FLastState.store(value, std::memory_order_relaxed); }

private:
    TThreadString FDebugStr;
    std::atomic<TConditionState> FLastState{csUnknown};
};

// The action of a rule.
class TRuleAction : public TRuleComponent {
    Q_OBJECT
public:
    TRuleAction();

    // Performs the action. `wait` is the wait object of the strategy pass
    // (may be null); the action may call its StopWaiting early to let the
    // pass end before it is done.
    virtual void Exec(const std::shared_ptr<IWaitIntf>& wait);
    // Asked after all conditions held; the action runs only when true.
    virtual bool CanExec();
    // True: the action runs on a task of the rule thread pool; false: in
    // place on the thread of the pass.
    virtual bool ExecInSeparateThread() const;
    // The display name.
    virtual QString GetActionName() const = 0;
    // The class name of the settings frame that edits the action.
    virtual QString GetActionSettingsFrameClass() const;
    // Multi-line description (CR LF between lines); the display name here.
    virtual QString GetActionDescr() const;
};

// The settings frames of the bases; the editors map class names to frames.
inline constexpr char BaseRuleConditionFrameClass[] = "TBaseRuleConditionFrame";
inline constexpr char BaseRuleActionFrameClass[] = "TBaseRuleActionFrame";
