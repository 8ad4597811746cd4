/*
 * Builds the surroundings in which conditions are tested without an exchange: a market filled from
 * a list of runners, and a strategy with one rule on it. MakeScriptedMarket sets the market's
 * details and leaves the runners to ScriptRunners, which tests call again to replace them. A rig
 * joins market, strategy and rule and registers the stream classes, which reading a condition by
 * its class name relies on. The text helpers write and read single conditions, and the mutation
 * run sends altered texts through reading, checking, display and rewriting.
 */
#include "condition_fixture.h"

#include <automation/conditions/condition_registry.h>
#include <automation/rule_registry.h>

#include <model/betting_math.h>
#include <model/component_stream.h>
#include <model/market_info.h>
#include <model/persistent.h>
#include <model/stream_class_registry.h>

#include <gtest/gtest.h>

#include <mutex>

void RegisterConditionTestClasses()
{
    // Fixtures and rigs call this again and again; the flag keeps the registration to one run per
    // process, also when threads call it together.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterRuleModelClasses();
        RegisterRuleConditions();
    });
}

TScriptedMarket::TScriptedMarket(qint32 exchangeId, qint32 marketId)
    : TTransactionMarket(exchangeId, marketId)
{
}

namespace {

// The price `steps` ticks from `price` (down when negative).
double TicksAway(double price, int steps)
{
    // At most one of the two loops runs, depending on the sign. With 0 steps the price comes back
    // unchanged.
    for (int i = 0; i < steps; ++i)
        price = GetNextOdds(false, price);
    for (int i = 0; i > steps; --i)
        price = GetPrevOdds(false, price);
    return price;
}

} // namespace

void ScriptRunners(TReadOnlyMarket& market, const std::vector<TScriptedRunner>& runners)
{
    // The lock is held until all runners are in, so no reader sees a half-filled market. The old
    // runners are cleared first, which makes an empty list empty the market.
    auto selections = market.Selections().WriteLocked();
    selections->clear();
    int position = 0;
    for (const TScriptedRunner& setup : runners) {
        auto runner = std::make_unique<TExtContender>();
        runner->SetContenderId(setup.Id);
        runner->SetContenderName(setup.Name.isEmpty() ? QStringLiteral("Runner %1").arg(setup.Id) : setup.Name);
        runner->SetHandicap(setup.Handicap);
        runner->SetStartPos(position++);
        // A price of 1 or less leaves that side without offers. Further back amounts go on lower
        // prices and further lay amounts on higher ones, so the first amount is at the best price
        // on either side.
        if (setup.Back > 1)
            for (std::size_t i = 0; i < setup.BackAmounts.size(); ++i)
                runner->SetBackAmount(TicksAway(setup.Back, -static_cast<int>(i)), setup.BackAmounts[i]);
        if (setup.Lay > 1)
            for (std::size_t i = 0; i < setup.LayAmounts.size(); ++i)
                runner->SetLayAmount(TicksAway(setup.Lay, static_cast<int>(i)), setup.LayAmounts[i]);
        for (const auto& [price, amount] : setup.Traded)
            runner->SetTradedVolume(price, amount);
        runner->SetLastPriceMatched(setup.Ltp);
        runner->SetTotalAmountMatched(setup.Volume);
        runner->SetNearSP(setup.NearSP);
        runner->SetFarSP(setup.FarSP);
        runner->SetActualSP(setup.ActualSP);
        selections->push_back(std::move(runner));
    }
}

std::shared_ptr<TScriptedMarket> MakeScriptedMarket(const std::vector<TScriptedRunner>& runners,
    qint32 marketId)
{
    auto market = std::make_shared<TScriptedMarket>(1, marketId);
    {
        // The block ends the lock on the market's details before the runners are written. The
        // start time's fraction of 0.625 is 15:00.
        auto info = market->MarketInfo().WriteLocked();
        info->SetBettingType(mtOdds);
        info->SetEventTypeId(1);
        info->SetEventId(500);
        info->SetMarketStartTime(46095.625);
        info->SetMarketStatus(QStringLiteral("OPEN"));
    }
    ScriptRunners(*market, runners);
    // Set last, because a market that is not initialised is treated by conditions as not yet
    // loaded.
    market->SetInitialized(true);
    return market;
}

TConditionRig::TConditionRig(std::shared_ptr<TReadOnlyMarket> market)
    : Market(std::move(market))
    , Strategy(std::make_shared<TAutoStrategy>())
    , Rule(std::make_shared<TAutoRule>(0.0))
{
    RegisterConditionTestClasses();
    Strategy->SetStrategyName(QStringLiteral("Conditions"));
    // Added first, so this rule has index 0 and rules added by a test follow from 1.
    Strategy->AddRule(Rule);
    Strategy->SetMarket(Market);
    Rule->SetRuleName(QStringLiteral("Rule"));
    Rule->SetMarket(Market);
}

TConditionRig::~TConditionRig() = default;

QByteArray ConditionText(const TRuleCondition& condition)
{
    // Splitting at the line feed leaves the carriage return on each line, so adding the line feed
    // restores the original ending. The empty piece after the last line is skipped.
    const QList<QByteArray> lines = ObjectToText(condition).split('\n');
    QByteArray text;
    for (const QByteArray& line : lines)
        if (!line.isEmpty())
            text += "    " + line + '\n';
    return text;
}

std::unique_ptr<TRuleCondition> ReadConditionText(const QByteArray& text)
{
    const QByteArray trimmed = text.trimmed();
    const qsizetype end = trimmed.indexOf('\r');
    const QByteArray header = trimmed.left(end < 0 ? trimmed.indexOf('\n') : end);
    // The class name is the last word of the first line, so "object TBookPrcCondition" gives
    // "TBookPrcCondition".
    const QString className = QString::fromLatin1(header.mid(header.lastIndexOf(' ') + 1));
    std::unique_ptr<TStreamable> object = CreateStreamObject(className);
    auto* condition = dynamic_cast<TRuleCondition*>(object.get());
    if (!condition)
        return nullptr;
    // Ownership moves only after the cast has succeeded. An object of another class stays with its
    // first owner and is destroyed on the early return.
    object.release();
    std::unique_ptr<TRuleCondition> result(condition);
    // Trimming took off the last line ending, so it is put back for the reader.
    ReadObjectText(trimmed + "\r\n", *result);
    return result;
}

void RunConditionMutations(TConditionRig& rig, const std::vector<QByteArray>& seeds,
                           const std::function<QByteArray(const QByteArray&, std::mt19937&)>& mutate,
                           std::uint32_t seed, int count, int passes, int& read)
{
    // A fixed seed gives the same mutations on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    read = 0;
    for (int i = 0; i < count; ++i) {
        // The seeds take turns: with three of them, pass 4 of the loop uses seed 1.
        const QByteArray text = mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], random);
        std::unique_ptr<TRuleCondition> condition;
        try {
            condition = ReadConditionText(text);
        } catch (const EReadError&) {
            continue;
        }
        if (!condition)
            continue;
        // Counts the texts that gave a condition, so the caller can tell whether enough mutations
        // got past the reader.
        ++read;
        TRuleCondition* raw = condition.get();
        rig.Rule->AddCondition(std::move(condition));
        rig.Rule->ValidateLinkedRules(false);
        for (int pass = 0; pass < passes; ++pass) {
            try {
                // A mutated condition may raise an error from the Exception family; anything else
                // ends the test. Several passes also reach state kept from an earlier check.
                raw->Check();
            } catch (const Exception&) {
            }
        }
        EXPECT_NO_THROW(raw->GetDisplayStr()) << text.toStdString();
        // What was read writes and reads back the same, in the same rule.
        const QByteArray again = ConditionText(*raw);
        // The first condition leaves before the second is added, so both are written from a rule
        // in the same state.
        rig.Rule->RemoveCondition(raw);
        std::unique_ptr<TRuleCondition> reread = ReadConditionText(again);
        ASSERT_NE(reread, nullptr) << text.toStdString();
        TRuleCondition* rereadRaw = reread.get();
        rig.Rule->AddCondition(std::move(reread));
        rig.Rule->ValidateLinkedRules(false);
        EXPECT_EQ(ConditionText(*rereadRaw).toStdString(), again.toStdString());
        rig.Rule->RemoveCondition(rereadRaw);
    }
}
