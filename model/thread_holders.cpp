/*
 * Supplies the counters that holders run at write unlock, and a copy of the single bets that
 * outlives the lock.
 */
#include <model/thread_holders.h>

int TCountSelections::operator()(const TContenderList& selections) const
{
    return static_cast<int>(selections.size());
}

int TCountPendingStopLosses::operator()(const TTradingPairs& pairs) const
{
    int total = 0;
    for (const auto& pair : pairs)
        total += pair->PendingStopLossBets().Count();
    return total;
}

std::unique_ptr<TSingleBets> CopySingleBets(TThreadSingleBets& holder)
{
    auto copy = TSingleBets::CreateNew();
    auto bets = holder.ReadLocked();
    // Without a collection the copy stays empty, not null.
    if (bets.get())
        copy->Assign(*bets);
    return copy;
}
