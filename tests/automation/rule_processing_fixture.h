#pragma once

#include "rule_model_fixture.h"

#include <automation/auto_market.h>
#include <model/clock.h>

#include <tests/support/test_support.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The clock of the test, telling when a thread other than the test's read
// the time of day or the monotonic count.
class TWatchedClock final : public IClock {
public:
    explicit TWatchedClock(IClock& clock)
        : FClock(clock)
    {
    }
    TDateTime Now() override
    {
        if (std::this_thread::get_id() != FOwner)
            ++OtherThreadReads;
        return FClock.Now();
    }
    TDateTime UtcNow() override { return FClock.UtcNow(); }
    quint32 TickCount() override { return FClock.TickCount(); }
    qint64 MonotonicMs() override
    {
        if (std::this_thread::get_id() != FOwner)
            ++OtherThreadMonotonicReads;
        return FClock.MonotonicMs();
    }
    void Sleep(int milliSeconds) override { FClock.Sleep(milliSeconds); }
    std::atomic<int> OtherThreadReads{0};
    std::atomic<int> OtherThreadMonotonicReads{0};

private:
    IClock& FClock;
    const std::thread::id FOwner = std::this_thread::get_id();
};

// What the probe actions and conditions of one test report, and the gates
// that hold a blocking action. A test makes one and installs it; the probes
// find it through ProcessingProbe().
struct TProcessingProbe {
    std::atomic<int> Execs{0};
    std::atomic<int> Checks{0};
    // Opened by a blocking action once it runs; it then waits for Release.
    TTestGate Started;
    TTestGate Release;
    std::mutex Lock;
    std::vector<std::thread::id> ExecThreads;
    // The rule name and action run-time name each execution saw on its copy.
    QStringList ExecNames;
};

// Installs a probe for its lifetime (one at a time).
class TScopedProbe {
public:
    TScopedProbe();
    ~TScopedProbe();
    TScopedProbe(const TScopedProbe&) = delete;
    TScopedProbe& operator=(const TScopedProbe&) = delete;
    TProcessingProbe* operator->() const { return FProbe.get(); }
    TProcessingProbe& operator*() const { return *FProbe; }

private:
    std::shared_ptr<TProcessingProbe> FProbe = std::make_shared<TProcessingProbe>();
};
std::shared_ptr<TProcessingProbe> ProcessingProbe();

// An action that reports to the probe. Mode and InPlace are published, so
// that the working copy behaves as the rule was set up.
class TProbeAction : public TTestAction {
    Q_OBJECT
public:
    enum TProbeMode : quint8 { pmReturn, pmRaise, pmBlock, pmReleaseThenBlock };
    Q_ENUM(TProbeMode)

private:
    Q_PROPERTY(TProbeMode Mode MEMBER FMode)
    Q_PROPERTY(bool InPlace MEMBER FInPlace)
    Q_PROPERTY(bool Allowed MEMBER FAllowed)

public:
    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    bool CanExec() override { return FAllowed; }
    bool ExecInSeparateThread() const override { return !FInPlace; }
    QString GetActionName() const override { return QStringLiteral("Probe Action"); }

    TProbeMode FMode = pmReturn;
    bool FInPlace = false;
    bool FAllowed = true;
};
inline constexpr char ProbeActionError[] = "The probe action failed.";

// A condition that reports to the probe: holds, fails or raises as set, and
// writes "measured" into its debug text while its strategy debugs.
class TProbeCondition : public TTestCondition {
    Q_OBJECT
public:
    bool Check() override;
    QString GetConditionName() const override { return QStringLiteral("Probe Condition"); }

    QString FRaise;
};

// An automated market a test initialises itself.
class TStrategyTestMarket : public TAutoMarket {
public:
    using TAutoMarket::TAutoMarket;
    using TAutoMarket::SetInitialized;
};

// Registers the probes (and the rule model's test classes) once.
void RegisterProcessingTestClasses();

// An enabled rule whose window opened a day ago, with a probe action and
// probe conditions holding as `holds` says.
std::shared_ptr<TAutoRule> MakeProbeRule(const QString& name, TProbeAction::TProbeMode mode, bool inPlace,
    const std::vector<bool>& holds = {});
TProbeAction& ProbeActionOf(const TAutoRule& rule);
TProbeCondition& ProbeConditionOf(const TAutoRule& rule, int index);
