#pragma once

#include <tests/automation/auto_market_fixture.h>
#include <tests/support/test_support.h>

#include <automation/actions/action_family.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/market_lookup.h>
#include <automation/wait_obj.h>
#include <model/bet_records.h>
#include <model/clock.h>

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <span>
#include <vector>

// What the action tests share: a manual clock that can act when it is slept
// on, a wait object that records its release, and a rule of a strategy on a
// scripted automated market whose requests go to a fake queue.

// The program's clock for a test: a manual clock whose Sleep first runs the
// test's hook (the time asked for passes all the same).
class TActionClock final : public IClock {
public:
    TDateTime Now() override { return FTime.Now(); }
    TDateTime UtcNow() override { return FTime.UtcNow(); }
    quint32 TickCount() override { return FTime.TickCount(); }
    qint64 MonotonicMs() override { return FTime.MonotonicMs(); }
    void Sleep(int milliSeconds) override;

    TManualClock& Manual() { return FTime; }
    std::function<void(int milliSeconds)> OnSleep;

private:
    TManualClock FTime;
};

// A wait object that counts its releases and runs a probe at the first.
class TRecordingWait final : public IWaitIntf {
public:
    void StopWaiting() override;
    bool MustWait() const override { return Stops.load() == 0; }
    long GetRefCount() const override { return 1; }

    std::atomic<int> Stops{0};
    std::function<void()> OnFirstStop;
};

// One runner of the test market, in start order.
struct TActionRunner {
    qint32 Id = 0;
    double Back = 0;
    double Lay = 0;
    double Ltp = 0;
    QString Name = {};
    double Handicap = 0;
};

// A scripted market a test initialises itself.
class TActionTestMarket : public TScriptedAutoMarket {
public:
    using TScriptedAutoMarket::TScriptedAutoMarket;
    using TAutoMarket::SetInitialized;
    // Sets the header's event, its type and the start time.
    void SetEvent(qint32 eventTypeId, qint32 eventId, TDateTime startTime);
};

// An initialised market of those runners (start positions 1, 2, ... in that
// order) with the status given and one winner.
std::shared_ptr<TActionTestMarket> MakeActionMarket(const std::vector<TActionRunner>& runners,
    qint32 marketId = 4200, const QString& status = QStringLiteral("OPEN"));

// A strategy "S" with a rule "R" on the market, holding the action.
struct TActionRule {
    std::shared_ptr<TAutoStrategy> Strategy;
    std::shared_ptr<TAutoRule> Rule;
};
TActionRule MakeActionRule(std::unique_ptr<TRuleAction> action,
    const std::shared_ptr<TReadOnlyMarket>& market);

// Lines of a strategy file's text, each ended by CR LF.
QByteArray CrLfText(std::initializer_list<const char*> lines);
QByteArray CrLfText(std::span<const char* const> lines);

// Writes the strategy and, unless `expected` is empty, expects that text
// byte for byte; reads the text back and expects an equal strategy, which it
// gives.
std::shared_ptr<TAutoStrategy> ExpectWrittenAndReadBack(const TAutoStrategy& strategy,
    const QByteArray& expected = QByteArray());

// Reads each text (strategy files changed at random) into a strategy on the
// market and has every action it holds describe itself and run: a text may
// fail to read and an action may refuse with an exception of the program,
// but nothing else may happen, and what was read writes and reads back.
// `prepare`, when given, sets up each strategy (with the text's index)
// before its actions run. Gives how many texts read whole.
int RunChangedStrategies(const std::shared_ptr<TReadOnlyMarket>& market, const std::vector<QByteArray>& texts,
    const std::function<void(TAutoStrategy& strategy, int index)>& prepare = {});

// Makes a rule of a pass execute when its conditions hold: enabled, with a
// time window that opened a day ago.
void MakeRunnable(TAutoRule& rule);

// A rule named `name` holding `action`, added at the end of the strategy.
std::shared_ptr<TAutoRule> AddNamedRule(TAutoStrategy& strategy, const char* name,
    std::unique_ptr<TRuleAction> action);

// The message of the exception `run` raised; empty when none.
QString ErrorMessageOf(const std::function<void()>& run);
// A place line read back (a line that does not decode fails the test).
TPlaceInstruction DecodePlace(const QString& line);
// Place lines (CR LF between them) read back.
std::vector<TPlaceInstruction> DecodePlaceLines(const QString& lines);

template <typename T>
T& ActionOf(const TActionRule& setup)
{
    return *dynamic_cast<T*>(setup.Rule->Action());
}

// A concrete action that links another rule (the bases are never
// registered); registered by ActionTest::SetUpTestSuite.
class TTestLinkedAction : public TLinkedRuleAction {
    Q_OBJECT
public:
    QString GetActionName() const override { return QStringLiteral("Test Linked Action"); }
};

// The base of the action tests: the actions registered, the test clock in
// force, a fake queue whose completions the clock's sleeps wait for, the
// rule pool open, the other-market lookup empty and the account's currency
// symbol "\u00a3".
class ActionTest : public ::testing::Test {
public:
    // Registers the rule model and the actions (once).
    static void SetUpTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    // The place request at `index` the market queued.
    std::shared_ptr<IPlaceBetsReq> PlaceRequest(int index = 0) const;
    // Puts the other-market lookup of `key` into `state`, with `market`
    // found, as a lookup that has just been made and will not be retried.
    void SetLookupState(const QString& key, TMyMarketState state,
        const std::shared_ptr<TAutoMarket>& market = nullptr);

    TActionClock Time;
    TScopedClock ClockScope{Time};
    TScopedFakeQueue Queue;

private:
    QString FSymbol;
};
