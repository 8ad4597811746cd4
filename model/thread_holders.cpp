#include <model/thread_holders.h>

int CountSingleBets(const TSingleBets& bets)
{
    return bets.Count();
}

int CountSelections(const TContenderList& selections)
{
    return static_cast<int>(selections.size());
}

int CountPendingBets(const TPendingBets& bets)
{
    return bets.Count();
}

int CountPendingStopLosses(const TTradingPairs& pairs)
{
    int total = 0;
    for (const auto& pair : pairs)
        total += pair->PendingStopLossBets().Count();
    return total;
}

int CountSingleStopLosses(const TPendingSingleStopLossBets& stopLosses)
{
    return stopLosses.Count();
}

std::unique_ptr<TSingleBets> CopySingleBets(TThreadSingleBets& holder)
{
    auto copy = TSingleBets::CreateNew();
    auto bets = holder.ReadLocked();
    if (bets.get())
        copy->Assign(*bets);
    return copy;
}
