#pragma once

#include <model/events.h>
#include <model/message_dialog_types.h>
#include <model/trading_types.h>

#include <QList>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

class TBaseMarketNotifier;

// The base of everything that follows a market's changes. Every callback runs
// on the user-interface thread with the notifying market as `sender`; the
// base's callbacks do nothing. An error handed to a callback belongs to the
// notifier: read it during the call, keep `error->Recreate()` if a copy is
// needed.
//
// A listener must remove itself from every notifier before it is destroyed.
// RemoveListener waits for a delivery pass that runs on another thread, so a
// removed listener is never called again.
class TMarketListener : public TObject {
public:
    TMarketListener() = default;
    TMarketListener(const TMarketListener&) = delete;
    TMarketListener& operator=(const TMarketListener&) = delete;
    ~TMarketListener() override = default;

    // The market's bets were refreshed (no error) or the refresh failed.
    virtual void HandleRefreshBets(TBaseMarketNotifier* sender, const Exception* error);
    // The market information and runners were refreshed, or the refresh failed.
    virtual void HandleRefreshMarket(TBaseMarketNotifier* sender, const Exception* error);
    // A refresh of the best prices.
    virtual void HandleRefreshMarketPricesStandard(TBaseMarketNotifier* sender, const Exception* error);
    // A hybrid price refresh (complete ladders on some refreshes, best prices
    // on the others).
    virtual void HandleRefreshMarketPricesHybrid(TBaseMarketNotifier* sender, const Exception* error);
    // A refresh of the complete price ladders.
    virtual void HandleRefreshMarketPricesComplete(TBaseMarketNotifier* sender, const Exception* error);
    // The automated market's pending bets changed.
    virtual void HandleRefreshPendingBets(TBaseMarketNotifier* sender);
    // The automated market's list of requests in progress changed (lcAdd when
    // it has added a request).
    virtual void HandleTransListChange(TBaseMarketNotifier* sender, TListChange flag);
    // A worker asks the user interface to show a message.
    virtual void HandleAsyncMessageDlg(TBaseMarketNotifier* sender, const QString& msg,
                                       TMsgDlgType dlgType, TMsgDlgButtons buttons);

    // The class name that ListenerExists looks for: by default the name of the
    // most derived class without its scope ("TMVFNotifier").
    virtual QString ClassName() const;
};

// Registration of market listeners.
class IMarketNotifier {
public:
    virtual ~IMarketNotifier() = default;
    virtual void AddListener(TMarketListener* listener) = 0;
    virtual void RemoveListener(TMarketListener* listener) = 0;
};

// One kind of coalesced notification: pending while a delivery is queued and
// has not started. The notifier's copy of the error goes with the queued
// delivery itself, so each pass holds its own and a new error of the kind
// queued during a pass never pulls the error from under it.
struct TNotifyData {
    // 1 while a delivery is queued and has not yet started, else 0; changed by
    // compare-and-swap and exchange only.
    std::atomic<int> Qty{0};
};

struct TListenerData {
    TMarketListener* Listener = nullptr;
    QString ClassName;
};

// The base of the market object: keeps the market's listeners and turns each
// kind of change, reported from any thread, into a call of every listener's
// matching callback on the user-interface thread, last registered first.
// Repeated reports of one kind before the first is delivered are merged into
// one delivery; a success and an error of one kind are delivered separately.
//
// Ownership rule: a notifier is always owned by a std::shared_ptr (create the
// market with std::make_shared). Queued deliveries hold only a weak reference,
// so a notifier destroyed while deliveries are queued gets none of them, and a
// delivery that runs holds a strong reference until its pass ends. A derived
// class reaches its own shared_ptr with
// std::static_pointer_cast<Derived>(shared_from_this()). Reporting a change to
// a notifier that was never owned by a shared_ptr throws Exception.
class TBaseMarketNotifier : public TObject,
                            public IMarketNotifier,
                            public std::enable_shared_from_this<TBaseMarketNotifier> {
public:
    TBaseMarketNotifier();
    ~TBaseMarketNotifier() override;
    TBaseMarketNotifier(const TBaseMarketNotifier&) = delete;
    TBaseMarketNotifier& operator=(const TBaseMarketNotifier&) = delete;

    // Registers a listener once (a listener already present is left alone).
    void AddListener(TMarketListener* listener) override;
    // Takes a listener out; nothing when it is not registered.
    void RemoveListener(TMarketListener* listener) override;
    int GetListenerCount() const { return FCnt.load(); }
    // Whether a listener of that class name is registered, ignoring case.
    bool ListenerExists(const QString& aListenerClassName) const;
    // Whether a bets, market or price refresh notification (success or error)
    // is queued and not yet delivered. Pending bets are not consulted.
    bool IsRefreshNotifyPending() const;

    // Coalesced notifications, callable from any thread; each passes a copy of
    // the error (or none) to the listeners. Without listeners nothing is queued
    // and the report is lost.
    void NotifyRefreshBets(const std::exception_ptr& error = nullptr);
    void NotifyRefreshMarket(const std::exception_ptr& error = nullptr);
    void NotifyRefreshMarketPricesStandard(const std::exception_ptr& error = nullptr);
    void NotifyRefreshMarketPricesHybrid(const std::exception_ptr& error = nullptr);
    void NotifyRefreshMarketPricesComplete(const std::exception_ptr& error = nullptr);
    void NotifyRefreshPendingBets();

    // Not coalesced: every call with listeners registered queues one delivery.
    void NotifyTransListChange(TListChange flag);
    void AsyncMessageDlg(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons);

private:
    enum TNotifyKind : std::uint8_t {
        nkRefreshPendingBets,
        nkRefreshBets,
        nkRefreshBetsError,
        nkRefreshMarketPricesStandard,
        nkRefreshMarketPricesStandardError,
        nkRefreshMarketPricesComplete,
        nkRefreshMarketPricesCompleteError,
        nkRefreshMarketPricesHybrid,
        nkRefreshMarketPricesHybridError,
        nkRefreshMarket,
        nkRefreshMarketError,
    };

    TNotifyData& Slot(TNotifyKind kind);
    // The weak reference that queued deliveries hold; empty when the notifier
    // is being destroyed.
    std::weak_ptr<TBaseMarketNotifier> QueueReference();
    void QueueNotify(TNotifyKind kind, const std::exception_ptr& error);
    void DeliverNotify(TNotifyKind kind, const std::exception_ptr& error);
    template <typename Call>
    void ForEachListener(Call&& call);

    // Lock order: FListenersLock, then FListenerClassesLock. Standard mutexes
    // rather than Qt's, so that ThreadSanitizer sees them.
    mutable std::recursive_mutex FListenersLock;
    QList<TMarketListener*> FListeners;
    std::atomic<int> FCnt{0};
    mutable std::recursive_mutex FListenerClassesLock;
    QList<TListenerData> FListenerClasses;

    TNotifyData FRefreshPendingBetsND;
    TNotifyData FRefreshBetsND;
    TNotifyData FRefreshBetsNDError;
    TNotifyData FRefreshMarketPricesStandardND;
    TNotifyData FRefreshMarketPricesStandardNDError;
    TNotifyData FRefreshMarketPricesCompleteND;
    TNotifyData FRefreshMarketPricesCompleteNDError;
    TNotifyData FRefreshMarketPricesHybridND;
    TNotifyData FRefreshMarketPricesHybridNDError;
    TNotifyData FRefreshMarketND;
    TNotifyData FRefreshMarketNDError;
};
