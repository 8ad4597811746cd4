#pragma once

#include <model/event_log.h>
#include <model/events.h>

#include <QString>

#include <memory>

class TReadOnlyMarket;

// The Market Watch List: the markets the user or the automation chose to
// watch, in the order they were added; the watch-list window shows them, the
// stream manager subscribes to them. The list holds its markets strongly (a
// watched market cannot dangle); removing one only drops the list's
// reference. User-interface thread only, like its listeners, which run inside
// the add or remove call.

// The word of an initiator in the log texts: "", "User", "App", "Strategy".
QString MWLInitiatorWord(TEventInitiator initiator);

int GetMWLMarketCount();
// Raises EListError "List index out of bounds (%d)" outside the list.
std::shared_ptr<TReadOnlyMarket> GetMWLMarket(int index);
bool IsMarketInMWL(const std::shared_ptr<TReadOnlyMarket>& market);
// Appends the market (a market may be listed more than once), tells the
// listeners and logs "MWL.ADD"; the entry stays open, holding the market
// weakly, until the log writer has put the market's full name in. Returns the
// entry; nothing is done for no market.
IEventLogEntry AddMarketToMWL(const std::shared_ptr<TReadOnlyMarket>& market,
                              TEventInitiator initiator);
// Removes the market's first occurrence, tells the listeners and logs
// "MWL.REMOVE" in an entry that is done at once. Returns the entry.
IEventLogEntry RemoveMarketFromMWL(const std::shared_ptr<TReadOnlyMarket>& market,
                                   TEventInitiator initiator);
// Lets go of every market of the list and frees every listener (shutdown,
// tests); nobody is told.
void ClearMWL();

// A wish to hear of changes of the list.
class TMWLListener : public TObject {
public:
    const TNotifyEvent& OnChanged() const { return FOnChanged; }
    void SetOnChanged(TNotifyEvent event) { FOnChanged = std::move(event); }

private:
    TNotifyEvent FOnChanged;
};

// The registry owns its listeners: AddMWLListener's result stays valid until
// RemoveMWLListener, which frees it and clears the caller's variable.
TMWLListener* AddMWLListener();
void RemoveMWLListener(TMWLListener*& listener);
// Every registered listener's OnChanged, in registration order, with the
// listener as sender.
void NotifyMWLListeners();
