/*
 * Keeps the watched markets and the registered listeners in two static lists without a lock, so
 * all calls belong on one thread. Adding and removing take the same steps: change the list, run
 * the listeners, create the log entry. Listeners therefore see the list already changed, and
 * whatever they do happens before the entry is created.
 */
#include <market/market_watch_list.h>

#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/collection.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<std::shared_ptr<TReadOnlyMarket>>& WatchList()
{
    static std::vector<std::shared_ptr<TReadOnlyMarket>> list;
    return list;
}

std::vector<std::unique_ptr<TMWLListener>>& Listeners()
{
    static std::vector<std::unique_ptr<TMWLListener>> listeners;
    return listeners;
}

// Compares addresses and never dereferences `listener`, so it can be asked about one that has been
// freed.
bool IsRegistered(const TMWLListener* listener)
{
    const auto& listeners = Listeners();
    return std::any_of(listeners.begin(), listeners.end(),
                       [listener](const auto& item) { return item.get() == listener; });
}

// Both texts go into a single arg call, so a "%2" inside a market name is not taken for a
// placeholder.
IEventLogEntry LogChange(TReadOnlyMarket* market, const char* pattern, TEventInitiator initiator)
{
    const QString name = GetMarketFullName(market);
    return NewEventLogEntry(initiator,
                            QLatin1String(pattern).arg(name, MWLInitiatorWord(initiator)),
                            QString(), true);
}

} // namespace

QString MWLInitiatorWord(TEventInitiator initiator)
{
    switch (initiator) {
    case eiNone:
        return {};
    case eiUser:
        return QStringLiteral("User");
    case eiSystem:
        return QStringLiteral("App");
    case eiStrategy:
        return QStringLiteral("Strategy");
    }
    return {};
}

int GetMWLMarketCount()
{
    return static_cast<int>(WatchList().size());
}

std::shared_ptr<TReadOnlyMarket> GetMWLMarket(int index)
{
    const auto& list = WatchList();
    if (index < 0 || index >= static_cast<int>(list.size()))
        RaiseListIndexError(index);
    return list[static_cast<size_t>(index)];
}

bool IsMarketInMWL(const std::shared_ptr<TReadOnlyMarket>& market)
{
    const auto& list = WatchList();
    return market && std::find(list.begin(), list.end(), market) != list.end();
}

IEventLogEntry AddMarketToMWL(const std::shared_ptr<TReadOnlyMarket>& market,
                              TEventInitiator initiator)
{
    if (!market)
        return nullptr;
    WatchList().push_back(market);
    NotifyMWLListeners();
    IEventLogEntry entry = LogChange(
        market.get(), "MWL.ADD: The \"%1\" market has been added to the Market Watch List. Initiated by the %2.",
        initiator);
    // The writer puts the full name in once the market is initialised; a
    // market freed before then is written with the name it has now.
    entry->SetData(std::weak_ptr<IEventLogMarket>(market));
    return entry;
}

IEventLogEntry RemoveMarketFromMWL(const std::shared_ptr<TReadOnlyMarket>& market,
                                   TEventInitiator initiator)
{
    if (!market)
        return nullptr;
    auto& list = WatchList();
    // Finds one occurrence only: with A, B, A listed, removing A leaves B, A, and IsMarketInMWL
    // still finds it.
    const auto it = std::find(list.begin(), list.end(), market);
    if (it != list.end())
        list.erase(it);
    NotifyMWLListeners();
    IEventLogEntry entry = LogChange(
        market.get(),
        "MWL.REMOVE: The \"%1\" market has been removed from the Market Watch List. Initiated by the %2.",
        initiator);
    // The text keeps the name the market has now, so nothing is left for the writer to fill in.
    entry->SetDone();
    return entry;
}

void ClearMWL()
{
    WatchList().clear();
    // Pointers handed out by AddMWLListener dangle from here on.
    Listeners().clear();
}

TMWLListener* AddMWLListener()
{
    Listeners().push_back(std::make_unique<TMWLListener>());
    // Stays valid while the vector grows, since growing moves the owning pointers and not the
    // listeners.
    return Listeners().back().get();
}

void RemoveMWLListener(TMWLListener*& listener)
{
    auto& listeners = Listeners();
    const auto it = std::find_if(listeners.begin(), listeners.end(),
                                 [listener](const auto& item) { return item.get() == listener; });
    if (it != listeners.end())
        listeners.erase(it);
    // Cleared even when nothing was found, so a second call with the same variable erases nothing.
    listener = nullptr;
}

void NotifyMWLListeners()
{
    // A listener may remove listeners while it is told: walk a snapshot and
    // skip the ones that have gone.
    std::vector<TMWLListener*> snapshot;
    for (const auto& item : Listeners())
        snapshot.push_back(item.get());
    // IsRegistered must come first, as it guards the calls on the pointer. With A, B, C registered
    // and A's handler removing B, B is skipped and C is told. A listener added during the round is
    // not in the snapshot and hears of the next change.
    for (TMWLListener* listener : snapshot)
        if (IsRegistered(listener) && listener->OnChanged())
            listener->OnChanged()(listener);
}
