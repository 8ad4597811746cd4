#pragma once

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/condition_base.h>

#include <market/transaction_market.h>

#include <model/clock.h>

#include <QString>

#include <functional>
#include <memory>
#include <random>
#include <vector>

// The scripted market of the condition tests: runners set up from a table,
// each with ladders, traded volumes and starting prices as the test says,
// a header (odds market, soccer event) and a rule in a strategy that looks
// at it.

// Registers the rule model and every condition class (once per process).
void RegisterConditionTestClasses();

// One runner of a scripted market. Prices not above 1 leave the level out.
struct TScriptedRunner {
    qint32 Id = 0;
    double Back = 0;
    double Lay = 0;
    double Ltp = 0;
    double Volume = 0;
    double NearSP = 0;
    double FarSP = 0;
    double ActualSP = 0;
    QString Name = {};
    double Handicap = 0;
    // Amounts at the best, second and third back and lay prices (best
    // first); the levels below the best go one tick down (back) or up (lay).
    std::vector<double> BackAmounts = {10};
    std::vector<double> LayAmounts = {10};
    // Traded volume by price.
    std::vector<std::pair<double, double>> Traded = {};
};

class TScriptedMarket : public TTransactionMarket {
public:
    TScriptedMarket(qint32 exchangeId, qint32 marketId);
    void UpdateRaceDistance() override { }

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override { }
};

// Replaces the market's selections by the runners in that start order.
void ScriptRunners(TReadOnlyMarket& market, const std::vector<TScriptedRunner>& runners);
std::shared_ptr<TScriptedMarket> MakeScriptedMarket(const std::vector<TScriptedRunner>& runners,
    qint32 marketId = 4242);

// A strategy with one rule on a market; conditions are added to the rule.
struct TConditionRig {
    explicit TConditionRig(std::shared_ptr<TReadOnlyMarket> market);
    ~TConditionRig();

    template <typename T>
    T* Add(std::unique_ptr<T> condition)
    {
        T* raw = condition.get();
        Rule->AddCondition(std::move(condition));
        return raw;
    }
    template <typename T>
    T* AddDefault()
    {
        auto condition = std::make_unique<T>();
        condition->SetDefaults();
        return Add(std::move(condition));
    }

    std::shared_ptr<TReadOnlyMarket> Market;
    std::shared_ptr<TAutoStrategy> Strategy;
    std::shared_ptr<TAutoRule> Rule;
};

// Puts a lookup in place of the other-market lookup for its life.
class TScopedOtherMarketLookup {
public:
    explicit TScopedOtherMarketLookup(TOtherMarketLookup lookup)
        : FPrevious(SetOtherMarketLookup(std::move(lookup)))
    {
    }
    ~TScopedOtherMarketLookup() { SetOtherMarketLookup(std::move(FPrevious)); }
    TScopedOtherMarketLookup(const TScopedOtherMarketLookup&) = delete;
    TScopedOtherMarketLookup& operator=(const TScopedOtherMarketLookup&) = delete;

private:
    TOtherMarketLookup FPrevious;
};

// The text form of one condition as a child of a rule (indented by four,
// CR LF line ends), and a condition read back from such a text.
QByteArray ConditionText(const TRuleCondition& condition);

// The mutation run of condition texts: `count` mutations of `seeds` (by
// `mutate`) are read into the rig's rule; each one read is checked `passes`
// times (its errors allowed), displayed without raising, and must write and
// read back the same. `read` counts the texts that were read.
void RunConditionMutations(TConditionRig& rig, const std::vector<QByteArray>& seeds,
                           const std::function<QByteArray(const QByteArray&, std::mt19937&)>& mutate,
                           std::uint32_t seed, int count, int passes, int& read);
std::unique_ptr<TRuleCondition> ReadConditionText(const QByteArray& text);
