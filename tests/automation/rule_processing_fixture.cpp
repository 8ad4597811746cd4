/*
 * Supplies the probe that strategy pass tests watch. A test's TScopedProbe publishes one shared
 * probe object under a lock, and the probe actions and conditions, which may run on pool threads,
 * fetch it through ProcessingProbe() and record their calls there. MakeProbeRule builds rules
 * around them, and the two accessors at the end reach back into such a rule to change its probes.
 */
#include "rule_processing_fixture.h"

#include <automation/rule_registry.h>

#include <model/clock.h>
#include <model/exception.h>

namespace {

std::mutex ProbeLock;
std::shared_ptr<TProcessingProbe> CurrentProbe;

} // namespace

TScopedProbe::TScopedProbe()
{
    std::lock_guard lock(ProbeLock);
    CurrentProbe = FProbe;
}

TScopedProbe::~TScopedProbe()
{
    // A blocked action never outlives its test.
    FProbe->Release.Open();
    std::lock_guard lock(ProbeLock);
    CurrentProbe.reset();
}

std::shared_ptr<TProcessingProbe> ProcessingProbe()
{
    std::lock_guard lock(ProbeLock);
    return CurrentProbe;
}

void TProbeAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    // The shared pointer keeps the probe alive for an action that is still running when the test
    // drops its own. Without an installed probe the action does nothing.
    const std::shared_ptr<TProcessingProbe> probe = ProcessingProbe();
    if (!probe)
        return;
    {
        std::lock_guard lock(probe->Lock);
        probe->ExecThreads.push_back(std::this_thread::get_id());
        probe->ExecNames.append((Rule() ? Rule()->RuleName() : QString()) + QLatin1Char('/')
            + SelectionIdent()->FRuntimeName);
    }
    ++probe->Execs;
    switch (FMode) {
    case pmReturn:
        break;
    case pmRaise:
        throw ERuleException(QString::fromLatin1(ProbeActionError));
    case pmReleaseThenBlock:
        // Releasing before blocking lets the pass end while this action still occupies its thread.
        if (wait)
            wait->StopWaiting();
        [[fallthrough]];
    case pmBlock:
        probe->Started.Open();
        // The time limit frees the thread even if the test never opens the gate.
        probe->Release.Wait(std::chrono::seconds(30));
        break;
    }
}

bool TProbeCondition::Check()
{
    if (const std::shared_ptr<TProcessingProbe> probe = ProcessingProbe())
        ++probe->Checks;
    if (!FRaise.isEmpty())
        throw ERuleException(FRaise);
    if (IsDebugging())
        SetDebugStr(QStringLiteral("measured"));
    return FResult;
}

void RegisterProcessingTestClasses()
{
    RegisterRuleTestClasses();
    RegisterRuleActionClass<TProbeAction>();
    RegisterRuleConditionClass<TProbeCondition>();
}

std::shared_ptr<TAutoRule> MakeProbeRule(const QString& name, TProbeAction::TProbeMode mode, bool inPlace,
    const std::vector<bool>& holds)
{
    auto rule = std::make_shared<TAutoRule>();
    rule->SetRuleName(name);
    rule->SetEnabled(true);
    rule->SetStartTimeOn(true);
    rule->StartTime()->SetKind(tkFixed);
    // Times count in days, so this is one day before now.
    rule->StartTime()->SetFixedTime(Clock().Now() - 1);
    auto action = std::make_unique<TProbeAction>();
    action->FMode = mode;
    action->FInPlace = inPlace;
    rule->SetAction(std::move(action));
    for (const bool held : holds) {
        auto condition = std::make_unique<TProbeCondition>();
        condition->FResult = held;
        rule->AddCondition(std::move(condition));
    }
    return rule;
}

TProbeAction& ProbeActionOf(const TAutoRule& rule)
{
    // The cast is unchecked, so the rule must carry a TProbeAction.
    return *static_cast<TProbeAction*>(rule.Action());
}

TProbeCondition& ProbeConditionOf(const TAutoRule& rule, int index)
{
    return *static_cast<TProbeCondition*>(rule.GetCondition(index));
}
