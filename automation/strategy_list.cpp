/*
 * Holds shared references to strategies in order and listens to each one's FreeRequested signal,
 * so a strategy that is being freed drops out by itself. Insert and SetItems start the listening
 * through Watch. Removal takes the entry out of FItems first and calls Unwatch after, because
 * Unwatch looks for remaining entries before it disconnects. The program's own list sits behind
 * GlobalList, from CreateStrategyList until FreeStrategyList.
 */
#include <automation/strategy_list.h>

#include <automation/auto_strategy.h>

#include <model/collection.h>

#include <algorithm>

namespace {

std::unique_ptr<TStrategyList>& GlobalList()
{
    static std::unique_ptr<TStrategyList> list;
    return list;
}

} // namespace

TStrategyList::TStrategyList(QObject* parent)
    : QObject(parent)
{
}

TStrategyList::~TStrategyList()
{
    Clear();
}

int TStrategyList::Add(const std::shared_ptr<TAutoStrategy>& AStrategy)
{
    Insert(Count(), AStrategy);
    return Count() - 1;
}

void TStrategyList::Insert(int Index, const std::shared_ptr<TAutoStrategy>& AStrategy)
{
    // An Index equal to Count() is valid here and appends: with 3 entries, 3 goes to the end and 4
    // raises.
    if (Index < 0 || Index > Count())
        RaiseListIndexError(Index);
    FItems.insert(FItems.begin() + Index, AStrategy);
    Watch(AStrategy.get());
}

int TStrategyList::Remove(const TAutoStrategy* AStrategy)
{
    const int index = IndexOf(AStrategy);
    // Extract's result is dropped at once, so the strategy dies here if the list held the last
    // reference.
    if (index >= 0)
        Extract(AStrategy);
    return index;
}

std::shared_ptr<TAutoStrategy> TStrategyList::Extract(const TAutoStrategy* AStrategy)
{
    const int index = IndexOf(AStrategy);
    if (index < 0)
        return nullptr;
    std::shared_ptr<TAutoStrategy> taken = std::move(FItems[static_cast<std::size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    // A strategy listed twice loses only its first entry here, and then stays watched.
    Unwatch(taken.get());
    return taken;
}

int TStrategyList::IndexOf(const TAutoStrategy* AStrategy) const
{
    if (!AStrategy)
        return -1;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == AStrategy)
            return static_cast<int>(i);
    return -1;
}

std::shared_ptr<TAutoStrategy> TStrategyList::First() const
{
    return GetItems(0);
}

std::shared_ptr<TAutoStrategy> TStrategyList::Last() const
{
    return GetItems(Count() - 1);
}

std::shared_ptr<TAutoStrategy> TStrategyList::GetItems(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return FItems[static_cast<std::size_t>(Index)];
}

void TStrategyList::SetItems(int Index, const std::shared_ptr<TAutoStrategy>& Value)
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    std::shared_ptr<TAutoStrategy> old = std::exchange(FItems[static_cast<std::size_t>(Index)], Value);
    if (old == Value)
        return;
    Watch(Value.get());
    Unwatch(old.get());
}

std::shared_ptr<TAutoStrategy> TStrategyList::FindById(qint32 id) const
{
    for (const auto& strategy : FItems)
        if (strategy && strategy->Id() == id)
            return strategy;
    return nullptr;
}

void TStrategyList::Clear()
{
    // Last first, as the list was filled.
    while (!FItems.empty()) {
        // Taken out before it is released, so a strategy destroyed at the end of this pass is no
        // longer in FItems.
        std::shared_ptr<TAutoStrategy> last = std::move(FItems.back());
        FItems.pop_back();
        Unwatch(last.get());
    }
}

void TStrategyList::Watch(TAutoStrategy* strategy)
{
    // The same strategy may be listed twice; one connection serves both entries, so one disconnect
    // is enough.
    if (strategy)
        connect(strategy, &TAutoStrategy::FreeRequested, this, &TStrategyList::StrategyFreed,
            Qt::UniqueConnection);
}

void TStrategyList::Unwatch(TAutoStrategy* strategy)
{
    if (strategy && IndexOf(strategy) < 0)
        disconnect(strategy, &TAutoStrategy::FreeRequested, this, &TStrategyList::StrategyFreed);
}

void TStrategyList::StrategyFreed(TAutoStrategy* strategy)
{
    // Held while it leaves, so that it is not freed under the signal that
    // announced it.
    std::shared_ptr<TAutoStrategy> held;
    // Goes through the whole list, since the strategy may be in it more than once.
    for (auto it = FItems.begin(); it != FItems.end();) {
        if (it->get() == strategy) {
            held = std::move(*it);
            it = FItems.erase(it);
        } else {
            ++it;
        }
    }
    Unwatch(strategy);
}

TStrategyList* StrategyList()
{
    return GlobalList().get();
}

void CreateStrategyList()
{
    // A second call keeps the existing list and its strategies.
    if (!GlobalList())
        GlobalList() = std::make_unique<TStrategyList>();
}

void FreeStrategyList()
{
    GlobalList().reset();
}
