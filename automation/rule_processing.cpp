#include <automation/rule_processing.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_pool.h>

#include <model/clock.h>
#include <model/exception.h>
#include <model/translation.h>

#include <cmath>

namespace {

thread_local const std::atomic<bool>* PassStopFlag = nullptr;

QString MessageOf(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    return QString::fromLocal8Bit(error.what());
}

// Whole milliseconds from `from` to `to`: waits are compared in whole
// milliseconds, so that a wait of exactly its length does not depend on how
// the two date-times round.
qint64 MsBetween(TDateTime from, TDateTime to)
{
    return std::llround((to - from) * MSecsPerDay);
}

// The end of an execution: the wait object released (again) and let go, and
// the outcome recorded on the rule.
void FinishExecution(TAutoRule& rule, const std::shared_ptr<IWaitIntf>& wait, const QString& error)
{
    if (wait) {
        wait->StopWaiting();
        rule.SetWait(nullptr);
    }
    rule.SetLastErrorMsg(error);
    rule.SetLastExecTime(Clock().Now());
    rule.SetInAction(false);
}

// Runs the working copy's action. The rule and the copy are held for the
// whole run, so an edit or a release of the strategy meanwhile frees neither.
void RunExecution(const std::shared_ptr<TAutoRule>& rule, const std::shared_ptr<TAutoRule>& copy,
    const std::shared_ptr<IWaitIntf>& wait)
{
    try {
        if (TRuleAction* action = copy->Action())
            action->Exec(wait);
    } catch (const std::exception& error) {
        FinishExecution(*rule, wait, MessageOf(error));
        throw;
    } catch (...) {
        FinishExecution(*rule, wait, TranslateText(QStringLiteral("Unknown error")));
        throw;
    }
    FinishExecution(*rule, wait, QString());
}

} // namespace

// ---- Pass stop ---------------------------------------------------------------

TPassStopScope::TPassStopScope(const std::atomic<bool>& stop)
    : FPrevious(std::exchange(PassStopFlag, &stop))
{
}

TPassStopScope::~TPassStopScope()
{
    PassStopFlag = FPrevious;
}

bool PassWaitMustEnd()
{
    return (PassStopFlag && PassStopFlag->load(std::memory_order_acquire)) || RulePoolClosed();
}

// ---- The strategy's pass -------------------------------------------------------

void TAutoStrategy::Process()
{
    struct TStarted {
        std::shared_ptr<IWaitIntf> Wait;
        std::shared_ptr<TAutoRule> Rule;
    };
    std::vector<TStarted> started;
    const std::shared_ptr<TReadOnlyMarket> market = Market();
    {
        std::lock_guard guard(FLock);
        // Read once the lock is had: a pass that waited for an editor must
        // not judge the time windows by the moment it began to wait.
        const TDateTime now = Clock().Now();
        const int count = static_cast<int>(FRules.size());
        for (int i = 0; i < count; ++i) {
            // An action run in place may have changed the list meanwhile.
            const std::shared_ptr<TAutoRule> rule = GetRule(i);
            if (!rule)
                break;
            const std::shared_ptr<IWaitIntf> wait = std::make_shared<TWaitObj>();
            rule->SetMarket(market);
            try {
                if (rule->Process(wait, now))
                    started.push_back({wait, rule});
            } catch (const std::exception& error) {
                // The pass ends here. Each new message is logged once, so
                // that a rule that keeps failing does not fill the log.
                const QString message = MessageOf(error);
                if (rule->FPassErrorMsg.Change(message)) {
                    const IEventLogEntry entry = NewRuleEventLogEntry(*rule);
                    entry->SetDescription(message + QLatin1String(SLaterRulesNotProcessed));
                    entry->SetDone();
                }
                throw;
            }
            rule->FPassErrorMsg.Change(QString());
        }
    }
    // Outside the strategy's lock: the executions may need it, and editors
    // and assignments must not wait for a slow action.
    while (!started.empty()) {
        std::erase_if(started, [](const TStarted& item) { return !item.Wait->MustWait(); });
        if (started.empty())
            break;
        if (PassWaitMustEnd()) {
            // The executions keep their rule and copy and end on their own.
            for (const TStarted& item : started) {
                const IEventLogEntry entry = NewRuleEventLogEntry(*item.Rule);
                entry->SetDescription(TranslateText(QLatin1String(SPassStoppedWaiting)));
                entry->SetDone();
                qWarning("Strategy '%s': the pass stopped waiting for rule '%s', still running",
                    qPrintable(StrategyName()), qPrintable(item.Rule->RuleName()));
            }
            return;
        }
        Clock().Sleep(PassWaitSliceMs);
    }
}

void TAutoStrategy::Free()
{
    emit FreeRequested(this);
}

// ---- The rule's part -------------------------------------------------------------

void TAutoRule::ResetConditions(bool full)
{
    for (const auto& condition : FConditions) {
        if (full)
            condition->ResetDebugInfo();
        else
            condition->SetLastState(csUnknown);
    }
}

bool TAutoRule::ConditionsAreMet()
{
    const std::shared_ptr<TAutoStrategy> strategy = Strategy();
    const bool debugging = strategy && strategy->DebugConditions();
    bool allHeld = true;
    bool previousHeld = true;
    for (std::size_t i = 0; i < FConditions.size(); ++i) {
        TRuleCondition& condition = *FConditions[i];
        if (allHeld) {
            bool held = false;
            try {
                held = condition.Check();
            } catch (const Exception&) {
                condition.SetLastState(csFalse);
                condition.SetDebugStr(debugging ? QString::fromLatin1(SConditionError) : QString());
                for (std::size_t j = i + 1; j < FConditions.size(); ++j) {
                    try {
                        FConditions[j]->ResetDebugInfo();
                    } catch (...) {
                        // The first error is the one reported.
                    }
                }
                throw;
            }
            condition.SetLastState(held ? csTrue : csFalse);
            allHeld = held;
        }
        if (!debugging || (!allHeld && !previousHeld))
            condition.ResetDebugInfo();
        previousHeld = allHeld;
    }
    return allHeld && FAction->CanExec();
}

bool TAutoRule::Process(const std::shared_ptr<IWaitIntf>& wait)
{
    return Process(wait, Clock().Now());
}

bool TAutoRule::Process(const std::shared_ptr<IWaitIntf>& wait, TDateTime now)
{
    std::lock_guard guard(FLock);
    bool started = false;
    // Whatever happens: the pass time (after an execution, the clock's time
    // once it is started), and the pass does not wait for a rule that started
    // nothing.
    struct TFinally {
        TAutoRule& Rule;
        const std::shared_ptr<IWaitIntf>& Wait;
        const bool& Started;
        const TDateTime Now;
        ~TFinally()
        {
            Rule.SetLastProcessTime(Started ? Clock().Now() : Now);
            if (!Started && Wait)
                Wait->StopWaiting();
        }
    } finally{*this, wait, started, now};

    if (!Enabled() || !FAction) {
        ResetConditions(true);
        return false;
    }
    if (InAction() || ExecCount() >= FMaxExecCount
        || MsBetween(LastExecTime(), now) <= static_cast<qint64>(FWaitTimeSec) * 1000) {
        ResetConditions(false);
        return false;
    }
    if (!InTimeRange(now)) {
        ResetConditions(true);
        return false;
    }

    bool met = false;
    try {
        met = ConditionsAreMet();
    } catch (const std::exception& error) {
        SetConditionErrorMsg(MessageOf(error));
        throw;
    }
    SetConditionErrorMsg(QString());
    if (!met)
        return false;

    SetInAction(true);
    try {
        SetRuleCopy(nullptr);
        const std::shared_ptr<TAutoRule> copy = CloneRule(*this, true, true);
        copy->SetParentRule(shared_from_this());
        copy->SetMarket(Market());
        SetRuleCopy(copy);
        SetWait(wait);
        TRuleAction* action = copy->Action();
        if (!action || action->ExecInSeparateThread()) {
            DoExecInSeparateThread();
        } else {
            try {
                RunExecution(shared_from_this(), copy, wait);
            } catch (...) {
                // Stored on the rule by the execution.
            }
        }
        started = true;
    } catch (const std::exception& error) {
        SetWait(nullptr);
        SetRuleCopy(nullptr);
        SetLastExecTime(Clock().Now());
        SetInAction(false);
        SetLastErrorMsg(MessageOf(error));
        IncExecCount();
        throw;
    }
    IncExecCount();
    return true;
}

void TAutoRule::DoExecInSeparateThread()
{
    std::shared_ptr<TAutoRule> rule = shared_from_this();
    std::shared_ptr<TAutoRule> copy = RuleCopy();
    std::shared_ptr<IWaitIntf> wait = Wait();
    if (!copy)
        throw ERuleException(TranslateText(QStringLiteral("The rule has no working copy to run.")));
    bool atOnce = false;
    if (!StartRuleTask([rule = std::move(rule), copy = std::move(copy), wait] { RunExecution(rule, copy, wait); },
            &atOnce))
        throw ERuleException(TranslateText(QLatin1String(SRulePoolClosed)));
    // An execution waiting for a thread must not hold the pass (and the
    // stop-loss steps after it) until some slow action ends: the pass goes
    // on, and the rule is skipped while its execution is under way.
    if (!atOnce && wait)
        wait->StopWaiting();
}
