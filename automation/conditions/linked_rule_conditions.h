#pragma once

#include <automation/conditions/condition_base.h>
#include <automation/rule_links.h>

#include <QString>

#include <memory>

// Conditions on another rule of the same strategy. The link never keeps the
// linked rule alive: once that rule is freed the condition reads as
// unlinked.

inline constexpr char SCondLinkWithoutRule[]
    = "Unable to set LinkedRule property for LinkedRuleCondition which is not associated with a rule!";
inline constexpr char SCondLinkOtherStrategy[] = "Unable to link with a rule of another strategy!";

class TLinkedRuleCondition : public TRuleCondition {
    Q_OBJECT
public:
    TLinkedRuleCondition();
    ~TLinkedRuleCondition() override;

    // The linked rule; null when none or when it was freed.
    std::shared_ptr<TAutoRule> LinkedRule() const { return FLinks.DesignTimeRule(); }
    // Links a rule of the condition's own strategy (null unlinks). Raises
    // ECondException without an owning rule or for another strategy's rule.
    void SetLinkedRule(const std::shared_ptr<TAutoRule>& rule);
    const TRuleLinks& Links() const { return FLinks; }
    TRuleLinks& Links() { return FLinks; }

    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    // "LinkedRuleIdx" for files and copies, "LinkedRuleId" for the clipboard.
    void DefineProperties(TFiler& filer) override;
    void ValidateLinkedRules(bool runtime) override;

    // Turns what a stream carried into the link, then forgets it. The flag
    // plays no part: the link is the same while editing and running.
    void ValidateLinkedRule(bool runtime);

private:
    TRuleLinks FLinks{*this};
};

class TRuleExecCountCondition : public TLinkedRuleCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(int ExecCount READ ExecCount WRITE SetExecCount)
public:
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    int ExecCount() const { return FExecCount; }
    void SetExecCount(int value) { FExecCount = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    int FExecCount = 0;
};

inline constexpr char LinkedRuleConditionFrameClass[] = "TLinkedRuleConditionFrame";
inline constexpr char RuleExecCountConditionFrameClass[] = "TRuleExecCountConditionFrame";
