#pragma once

#include <automation/id_comp.h>
#include <automation/rule_components.h>
#include <automation/rule_time.h>
#include <automation/rule_types.h>
#include <automation/wait_obj.h>

#include <model/date_time.h>
#include <model/event_log.h>

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TAutoStrategy;
class TReadOnlyMarket;

inline constexpr char SRuleSecondAction[]
    = "The rule \"%1\" holds a second action (%2); a rule has one action only.";

// A rule: ordered conditions that must all hold, one action, an optional
// time window, a maximum number of executions and a wait between them.
//
// Rules are shared (std::shared_ptr): a strategy holds its rules, and whoever
// runs an action holds the rule and its working copy, so a rule is freed
// only once nothing uses it and no destructor ever waits. The rule owns its
// action and conditions. Lock order: the strategy's lock before the rule's.
class TAutoRule : public TIdComp, public std::enable_shared_from_this<TAutoRule> {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString RuleName READ RuleName WRITE SetRuleName)
    Q_PROPERTY(bool StartTimeOn READ StartTimeOn WRITE SetStartTimeOn)
    // Stored while StartTimeOn.
    Q_PROPERTY(TRuleTime* StartTime READ StartTime)
    Q_PROPERTY(bool EndTimeOn READ EndTimeOn WRITE SetEndTimeOn)
    // Stored while EndTimeOn.
    Q_PROPERTY(TRuleTime* EndTime READ EndTime)
    Q_PROPERTY(int MaxExecCount READ MaxExecCount WRITE SetMaxExecCount)
    Q_PROPERTY(int WaitTimeSec READ WaitTimeSec WRITE SetWaitTimeSec)
    Q_PROPERTY(bool RepeatForAll READ RepeatForAll WRITE SetRepeatForAll)
    Q_CLASSINFO("default:RepeatForAll", "False")
public:
    // Disabled, no bounds, one execution, 10 s between executions; the
    // bounds' fixed and daily times are now.
    TAutoRule();
    // The same with the bounds' times at `boundsTime`: for rules whose bounds
    // are filled at once (copies), which need not ask the clock.
    explicit TAutoRule(TDateTime boundsTime);
    ~TAutoRule() override;

    // ---- Published -------------------------------------------------------
    bool Enabled() const { return FEnabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool value) { FEnabled.store(value, std::memory_order_relaxed); }
    QString RuleName() const;
    void SetRuleName(const QString& value);
    bool StartTimeOn() const { return FStartTimeOn; }
    void SetStartTimeOn(bool value) { FStartTimeOn = value; }
    TRuleTime* StartTime() const { return FStartTime.get(); }
    bool EndTimeOn() const { return FEndTimeOn; }
    void SetEndTimeOn(bool value) { FEndTimeOn = value; }
    TRuleTime* EndTime() const { return FEndTime.get(); }
    int MaxExecCount() const { return FMaxExecCount; }
    void SetMaxExecCount(int value) { FMaxExecCount = value; }
    int WaitTimeSec() const { return FWaitTimeSec; }
    void SetWaitTimeSec(int value) { FWaitTimeSec = value; }
    bool RepeatForAll() const { return FRepeatForAll; }
    void SetRepeatForAll(bool value) { FRepeatForAll = value; }

    // ---- Children ----------------------------------------------------------
    // The action (null for none). Setting one frees the previous one; null
    // frees the current one.
    TRuleAction* Action() const;
    void SetAction(std::unique_ptr<TRuleAction> action);
    // Appends a condition (null is ignored).
    void AddCondition(std::unique_ptr<TRuleCondition> condition);
    TRuleCondition* GetCondition(int index) const;
    int ConditionCount() const;
    int IndexOfCondition(const TRuleCondition* condition) const;
    // Takes a condition out of the rule and hands it over (null when it is
    // not one of the rule's).
    std::unique_ptr<TRuleCondition> ExtractCondition(const TRuleCondition* condition);
    // Frees a condition of the rule.
    void RemoveCondition(const TRuleCondition* condition);
    // Frees the conditions (last first) and the action.
    void ClearChildren();

    // ---- Links -------------------------------------------------------------
    // The owning strategy; on a working copy, that of the rule it was copied
    // from. Null when there is none.
    std::shared_ptr<TAutoStrategy> Strategy() const;
    // Moves the rule to another strategy (null: to none); appended there.
    void SetStrategy(const std::shared_ptr<TAutoStrategy>& strategy);
    // The market the conditions and actions look at; held weakly.
    std::shared_ptr<TReadOnlyMarket> Market() const;
    void SetMarket(const std::shared_ptr<TReadOnlyMarket>& market);
    // What an apply-to-all copy shows in the rules list.
    QString SelectionNameToDraw() const;
    void SetSelectionNameToDraw(const QString& value);

    // ---- Run state ---------------------------------------------------------
    // End of the last pass over the rule.
    TDateTime LastProcessTime() const { return FLastProcessTime.load(std::memory_order_relaxed); }
    void SetLastProcessTime(TDateTime value) { FLastProcessTime.store(value, std::memory_order_relaxed); }
    // End of the last execution (or failed start).
    TDateTime LastExecTime() const { return FLastExecTime.load(std::memory_order_relaxed); }
    void SetLastExecTime(TDateTime value) { FLastExecTime.store(value, std::memory_order_relaxed); }
    int ExecCount() const { return FExecCount.load(std::memory_order_relaxed); }
    void SetExecCount(int value) { FExecCount.store(value, std::memory_order_relaxed); }
    void IncExecCount() { FExecCount.fetch_add(1, std::memory_order_relaxed); }
    // Sets ExecCount to 0 (the action that resets rules).
    void ResetExecCount() { SetExecCount(0); }
    // The last action error; empty after a successful execution.
    QString LastErrorMsg() const { return FLastErrorMsg.Value(); }
    void SetLastErrorMsg(const QString& value) { FLastErrorMsg.SetValue(value); }
    // The last condition error; written only when it changes (true then).
    QString ConditionErrorMsg() const { return FConditionErrorMsg.Value(); }
    bool SetConditionErrorMsg(const QString& value) { return FConditionErrorMsg.Change(value); }
    // A working copy's action is running.
    bool InAction() const { return FInAction.load(std::memory_order_acquire); }
    void SetInAction(bool value) { FInAction.store(value, std::memory_order_release); }
    // The working copy that executes the action (null before the first).
    std::shared_ptr<TAutoRule> RuleCopy() const;
    void SetRuleCopy(const std::shared_ptr<TAutoRule>& copy);
    // The wait object of the running execution.
    std::shared_ptr<IWaitIntf> Wait() const;
    void SetWait(const std::shared_ptr<IWaitIntf>& wait);
    // On a working copy: the rule it was copied from.
    std::shared_ptr<TAutoRule> ParentRule() const;
    void SetParentRule(const std::shared_ptr<TAutoRule>& rule);

    // The rule's lock (re-entrant); take the strategy's lock first.
    std::recursive_mutex& RuleLock() const { return FLock; }

    // ---- Operations --------------------------------------------------------
    // Copies the settings and children of another rule (not its run state);
    // other objects go to the base.
    void Assign(const TStreamable& source) override;
    // Re-resolves the rule links of the action and the conditions.
    void ValidateLinkedRules(bool runtime);
    // Whether the time window holds at `moment`: false when neither bound is
    // on; each bound that is on must hold.
    bool InTimeRange(TDateTime moment) const;
    // "n/a", or "from <start>" and/or "to <end>".
    QString GetTimeRangeStr() const;
    // One entry per condition: its state and its text, with its debug text
    // before it.
    std::vector<TConditionData> GetConditionDescr() const;

    // ---- Processing (rule_processing.cpp) -----------------------------------
    // The rule's part of a strategy pass: the skip tests, the conditions and,
    // when they all hold, an execution of a working copy started on the rule
    // thread pool or run in place. True when an execution was started; the
    // wait object is released at once otherwise. Errors of the conditions
    // and of the start are stored on the rule and raised.
    bool Process(const std::shared_ptr<IWaitIntf>& wait);
    // The same at a moment the caller read from the clock: a strategy pass
    // reads it once for all its rules (the clock is slow to ask).
    bool Process(const std::shared_ptr<IWaitIntf>& wait, TDateTime now);
    // Starts the execution of the working copy on a task of the rule thread
    // pool and returns at once; raises when the pool takes no more tasks.
    void DoExecInSeparateThread();

    // ---- Streaming ---------------------------------------------------------
    bool IsPropertyStored(const TPropertyInfo& property) const override;
    // The action first, then the conditions in order.
    QList<TStreamable*> StreamChildren() const override;
    // Takes conditions (appended) and an action. A rule has one action: a
    // second action block raises EReadError SRuleSecondAction, which keeps
    // the action read first.
    TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child) override;

private:
    void TakeChild(TRuleComponent& child);
    // The conditions in order, the action's CanExec when all held; with the
    // strategy's DebugConditions the states of the evaluated ones are kept.
    bool ConditionsAreMet();
    // The conditions' debug texts and states cleared (full), or the states
    // only.
    void ResetConditions(bool full);

    mutable std::recursive_mutex FLock;
    std::atomic<bool> FEnabled{false};
    // Names read by other rules' conditions and drawings: under their own
    // locks, so that reading them never takes this rule's lock.
    TThreadString FRuleName;
    bool FStartTimeOn = false;
    const std::unique_ptr<TRuleTime> FStartTime;
    bool FEndTimeOn = false;
    const std::unique_ptr<TRuleTime> FEndTime;
    int FMaxExecCount = 1;
    int FWaitTimeSec = 10;
    bool FRepeatForAll = false;
    TThreadString FSelectionNameToDraw;

    std::unique_ptr<TRuleAction> FAction;
    std::vector<std::unique_ptr<TRuleCondition>> FConditions;

    // Links and hand-over objects, under their own small lock: other threads
    // read them while the rule's lock is held elsewhere.
    mutable std::mutex FLinkLock;
    std::weak_ptr<TAutoStrategy> FStrategy;
    std::weak_ptr<TReadOnlyMarket> FMarket;
    std::shared_ptr<TAutoRule> FRuleCopy;
    std::shared_ptr<IWaitIntf> FWait;
    std::weak_ptr<TAutoRule> FParentRule;

    std::atomic<TDateTime> FLastProcessTime{0};
    std::atomic<TDateTime> FLastExecTime{0};
    std::atomic<int> FExecCount{0};
    TThreadString FLastErrorMsg;
    TThreadString FConditionErrorMsg;
    std::atomic<bool> FInAction{false};
    // The error that last ended a pass at this rule and was logged; cleared
    // by a pass that gets through the rule.
    TThreadString FPassErrorMsg;

    friend class TAutoStrategy;
};

// Copies `source` into `destination` (free of its children first): the
// stored properties and new copies of the action and conditions, then the
// published properties streaming skips, run-time selection names when
// `copyRuntimeNames`, the links re-resolved, and the run state when
// `copyRunState`. The destination keeps its name and Id.
void CopyRule(TAutoRule& destination, const TAutoRule& source, bool copyRunState,
    bool copyRuntimeNames);
// A new rule without strategy holding a copy of `source` (CopyRule); nothing
// is left behind when the copy fails.
std::shared_ptr<TAutoRule> CloneRule(const TAutoRule& source, bool copyRunState,
    bool copyRuntimeNames);

// A log entry of a rule action: initiator eiStrategy, no description yet,
// named "'<rule>' rule of the '<strategy>'", queued in the log file at once
// when one is open. The action fills in the description and marks it done.
IEventLogEntry NewRuleEventLogEntry(const TAutoRule& rule);
