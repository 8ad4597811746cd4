/*
 * Builds the markets, bets and registered classes that the identifier tests work on.
 * MakeIdentMarket fills a new market under its write lock, SelectionsOf then copies its runners,
 * and AddBet appends a bet to one of the two bet lists. The copy does not follow later edits, so a
 * runner has to be changed before SelectionsOf is called.
 */
#include "rule_idents_fixture.h"

#include <automation/rule_registry.h>

#include <market/market_helpers.h>
#include <model/stream_class_registry.h>

#include <mutex>

// Hands the identifier its owner. A last-bet lookup finds nothing without one, and the errors of a
// variable lookup begin with the owning condition's name.
TIdentTestCondition::TIdentTestCondition()
    : FSelectionIdent(this)
{
}

TIdentTestAction::TIdentTestAction()
    : FSelectionIdent(this)
{
}

void RegisterIdentTestClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterRuleModelClasses();
        RegisterRuleConditionClass<TIdentTestCondition>();
        RegisterRuleActionClass<TIdentTestAction>();
        RegisterRuleActionClass<TMailTestAction>();
    });
}

namespace {

class TIdentTestMarket : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;

protected:
    // Does nothing, so a test market does not react when its start time moves.
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override { }
};

} // namespace

std::shared_ptr<TTransactionMarket> MakeIdentMarket(const std::vector<TRunnerSetup>& runners)
{
    auto market = std::make_shared<TIdentTestMarket>(1, 4242);
    auto selections = market->Selections().WriteLocked();
    int position = 0;
    for (const TRunnerSetup& setup : runners) {
        auto runner = std::make_unique<TExtContender>();
        runner->SetContenderId(setup.Id);
        runner->SetContenderName(setup.Name.isEmpty() ? QStringLiteral("Runner %1").arg(setup.Id) : setup.Name);
        runner->SetStartPos(position++);
        // A zero back or lay amount is left unset, which is how a runner without that price is
        // made. The figures further down are set even when they are 0.
        if (setup.Back > 0)
            runner->SetBackAmount(setup.Back, 10);
        if (setup.Lay > 0)
            runner->SetLayAmount(setup.Lay, 10);
        runner->SetLastPriceMatched(setup.Ltp);
        runner->SetTotalAmountMatched(setup.Volume);
        runner->SetNearSP(setup.NearSP);
        runner->SetFarSP(setup.FarSP);
        runner->SetActualSP(setup.ActualSP);
        selections->push_back(std::move(runner));
    }
    return market;
}

TContenderList SelectionsOf(TTransactionMarket& market)
{
    return CloneMarketSelections(&market);
}

void AddBet(TTransactionMarket& market, bool matched, qint32 selectionId, TBidType side,
    double odds, const QString& betRefId, TDateTime matchedDate, double handicap)
{
    auto bets = (matched ? market.MatchedBets() : market.UnmatchedBets()).WriteLocked();
    TSingleBet* bet = bets->Add();
    bet->SetContenderId(selectionId);
    bet->SetBidType(side);
    bet->SetOdds(odds);
    bet->SetBetRefId(betRefId);
    bet->SetMatched(matched);
    bet->SetMatchedDate(matchedDate);
    bet->SetHandicap(handicap);
}
