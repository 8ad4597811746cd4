/*
 * Builds the markets, strategies and rules that the action tests run on, and prepares and restores
 * the global state around each test. Time and requests are tied together: code that sleeps on the
 * test clock first runs a hook, and the hook set in SetUp drains the fake queue, so a waiter finds
 * its request completed without real time passing. The remaining helpers turn strategies into text
 * and back, run actions read from changed texts, and decode queued place lines for comparison.
 */
#include "actions_fixture.h"

#include <automation/actions/action_registry.h>
#include <automation/market_lookup.h>
#include <automation/rule_pool.h>
#include <automation/rule_registry.h>
#include <market/bet_requests.h>
#include <model/account_currency.h>
#include <model/component_copy.h>
#include <model/component_stream.h>
#include <model/event_log.h>
#include <model/exception.h>
#include <model/market_info.h>
#include <model/record_fields.h>

#include <QFile>

void TActionClock::Sleep(int milliSeconds)
{
    // An empty std::function throws when called, so the hook is optional. It runs before the time
    // moves on and therefore still sees the moment the sleep began.
    if (OnSleep)
        OnSleep(milliSeconds);
    FTime.Sleep(milliSeconds);
}

void TRecordingWait::StopWaiting()
{
    // fetch_add gives the count before the call, so exactly one caller sees 0 even when several
    // threads release at once. The count is already 1 when the probe runs, so MustWait is false
    // inside it.
    if (Stops.fetch_add(1) == 0 && OnFirstStop)
        OnFirstStop();
}

void TActionTestMarket::SetEvent(qint32 eventTypeId, qint32 eventId, TDateTime startTime)
{
    // One write lock covers the three fields, so a reader taking the lock cannot see only some of
    // them changed.
    auto info = MarketInfo().WriteLocked();
    info->SetEventTypeId(eventTypeId);
    info->SetEventId(eventId);
    info->SetMarketStartTime(startTime);
}

std::shared_ptr<TActionTestMarket> MakeActionMarket(const std::vector<TActionRunner>& runners,
    qint32 marketId, const QString& status)
{
    auto market = std::make_shared<TActionTestMarket>(1, marketId);
    market->SetHeader(status, 0, true);
    market->MarketInfo().WriteLocked()->SetNumberOfWinners(1);
    {
        auto selections = market->Selections().WriteLocked();
        int position = 1;
        for (const TActionRunner& setup : runners) {
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(setup.Id);
            runner->SetContenderName(setup.Name.isEmpty() ? QStringLiteral("Runner %1").arg(setup.Id) : setup.Name);
            runner->SetHandicap(setup.Handicap);
            runner->SetStartPos(position++);
            // A price of 0 means that side has no offer, so no amount is set for it; a given price
            // gets an amount of 100.
            if (setup.Back > 0)
                runner->SetBackAmount(setup.Back, 100);
            if (setup.Lay > 0)
                runner->SetLayAmount(setup.Lay, 100);
            runner->SetLastPriceMatched(setup.Ltp);
            selections->push_back(std::move(runner));
        }
    }
    // Set last, once the runners are in place and their write lock has been dropped at the end of
    // the block above.
    market->SetInitialized(true);
    return market;
}

TActionRule MakeActionRule(std::unique_ptr<TRuleAction> action, const std::shared_ptr<TReadOnlyMarket>& market)
{
    TActionRule setup;
    setup.Strategy = std::make_shared<TAutoStrategy>();
    setup.Strategy->SetStrategyName(QStringLiteral("S"));
    setup.Strategy->SetMarket(market);
    setup.Rule = std::make_shared<TAutoRule>(0.0);
    setup.Rule->SetRuleName(QStringLiteral("R"));
    setup.Rule->SetAction(std::move(action));
    setup.Strategy->AddRule(setup.Rule);
    setup.Rule->SetMarket(market);
    return setup;
}

QByteArray CrLfText(std::initializer_list<const char*> lines)
{
    // The explicit span selects the other overload; passing the list on as it is would call this
    // function again. The list's array outlives the call, so the span stays valid.
    return CrLfText(std::span<const char* const>(lines.begin(), lines.size()));
}

QByteArray CrLfText(std::span<const char* const> lines)
{
    QByteArray text;
    for (const char* line : lines)
        text += QByteArray(line) + "\r\n";
    return text;
}

std::shared_ptr<TAutoStrategy> ExpectWrittenAndReadBack(const TAutoStrategy& strategy, const QByteArray& expected)
{
    const QByteArray written = ObjectToText(strategy);
    if (!expected.isEmpty()) {
        EXPECT_EQ(written, expected) << written.toStdString();
    }
    // Reads back the text just written, not the expected one, so the round trip is tested even
    // when the fixed text differs.
    auto read = std::make_shared<TAutoStrategy>();
    ReadObjectText(written, *read);
    EXPECT_TRUE(ComponentsEqual(*read, strategy)) << written.toStdString();
    return read;
}

int RunChangedStrategies(const std::shared_ptr<TReadOnlyMarket>& market, const std::vector<QByteArray>& texts,
    const std::function<void(TAutoStrategy& strategy, int index)>& prepare)
{
    int read = 0;
    for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
        const QByteArray& text = texts[static_cast<std::size_t>(i)];
        auto strategy = std::make_shared<TAutoStrategy>();
        try {
            ReadObjectText(text, *strategy);
            // Reached only when the whole text was read, so a text that fails halfway is run but
            // not counted.
            ++read;
        } catch (const Exception&) {
            // What was read before the error stays and must behave.
        }
        // The market is set after reading because the rules exist only from then on.
        strategy->SetMarket(market);
        for (int r = 0; r < strategy->RuleCount(); ++r)
            strategy->GetRule(r)->SetMarket(market);
        if (prepare)
            prepare(*strategy, i);
        for (int r = 0; r < strategy->RuleCount(); ++r) {
            TRuleAction* action = strategy->GetRule(r)->Action();
            if (!action)
                continue;
            try {
                action->GetActionDescr();
            } catch (...) {
                // A description may not raise anything, not even the program's own exception. The
                // first such text ends the run, with the count reached so far.
                ADD_FAILURE() << "a description raised for\n" << text.toStdString();
                return read;
            }
            action->CanExec();
            try {
                // Only the program's Exception counts as a refusal; any other type leaves this
                // function and fails the test.
                action->Exec(nullptr);
            } catch (const Exception&) {
                // A refusal is a clean outcome.
            }
        }
        try {
            ReadObjectText(ObjectToText(*strategy), *std::make_shared<TAutoStrategy>());
        } catch (...) {
            ADD_FAILURE() << "what was read does not read back for\n" << text.toStdString();
            return read;
        }
    }
    return read;
}

// Exceptions of other types pass through to the caller. One with an empty message cannot be told
// from none at all.
QString ErrorMessageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const Exception& error) {
        return error.Message();
    }
    return QString();
}

void MakeRunnable(TAutoRule& rule)
{
    rule.SetEnabled(true);
    rule.SetStartTimeOn(true);
    rule.StartTime()->SetKind(tkFixed);
    // TDateTime counts in days, so subtracting 1 gives yesterday by the clock in force, which must
    // be the test's clock before this is called.
    rule.StartTime()->SetFixedTime(Clock().Now() - 1);
}

// Unlike MakeActionRule, this gives the rule no market; a test that needs one sets it itself.
std::shared_ptr<TAutoRule> AddNamedRule(TAutoStrategy& strategy, const char* name,
    std::unique_ptr<TRuleAction> action)
{
    auto rule = std::make_shared<TAutoRule>(0.0);
    rule->SetRuleName(QString::fromLatin1(name));
    rule->SetAction(std::move(action));
    strategy.AddRule(rule);
    return rule;
}

TPlaceInstruction DecodePlace(const QString& line)
{
    TPlaceInstruction instruction;
    // A failed check does not stop here: the caller still gets the instruction, as the decoder
    // left it.
    EXPECT_TRUE(DecodePlaceInstruction(line, instruction)) << line.toStdString();
    return instruction;
}

std::vector<TPlaceInstruction> DecodePlaceLines(const QString& lines)
{
    std::vector<TPlaceInstruction> result;
    for (const QString& line : SplitRecordLines(lines))
        result.push_back(DecodePlace(line));
    return result;
}

void ActionTest::SetUpTestSuite()
{
    RegisterRuleModelClasses();
    RegisterRuleActions();
    RegisterRuleActionClass<TTestLinkedAction>();
}

void ActionTest::SetUp()
{
    RestartRulePool();
    ResetMarketLookup();
    // A request the fake queue completes at once has completed by the
    // time its waiter first sleeps.
    Time.OnSleep = [this](int) { Queue->Drain(); };
    // Kept before it is replaced, so that TearDown can put it back for later tests.
    FSymbol = GetAccountCurrencySymbol();
    SetAccountCurrencySymbol(QStringLiteral("\u00a3"));
}

void ActionTest::TearDown()
{
    // Requests still under way finish first, while the hook, the lookup and the currency symbol
    // are as the test had them. The hook is cleared after that because it uses Queue, which is
    // destroyed before the clock.
    Queue->Release();
    Queue->Drain();
    Time.OnSleep = nullptr;
    ResetMarketLookup();
    SetAccountCurrencySymbol(FSymbol);
}

void ActionTest::SetLookupState(const QString& key, TMyMarketState state,
    const std::shared_ptr<TAutoMarket>& market)
{
    TMyMarketData data;
    data.State = state;
    data.Market = market;
    // The attempts are used up and both stamps are taken from the test clock at this moment, so
    // the entry looks freshly made and leaves no attempt to spend.
    data.AttemptCnt = MaxLookupAttempts;
    data.LastAttempt = Time.MonotonicMs();
    data.LastMWLCheck = Time.MonotonicMs();
    if (market) {
        data.ExchangeId = market->ExchangeId();
        data.MarketId = market->MarketId();
    }
    SetMarketLookupData(key, data);
}

std::shared_ptr<IPlaceBetsReq> ActionTest::PlaceRequest(int index) const
{
    const auto requests = Queue->Requests();
    // The index counts requests of every kind. An index out of range gives null, and so does a
    // request at that place which is not a place request.
    if (index < 0 || index >= static_cast<int>(requests.size()))
        return nullptr;
    return std::dynamic_pointer_cast<IPlaceBetsReq>(requests[static_cast<std::size_t>(index)]);
}
