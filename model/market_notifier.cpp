/*
 * Carries change reports from any thread to the registered listeners on the main thread. A report
 * first checks the listener count, then takes a weak reference to the notifier and queues a
 * closure; when that runs, it locks the reference and walks the listeners. Refresh reports also
 * pass through a per-kind slot that admits one queued delivery at a time, while list changes and
 * messages are queued one by one. The listener list, the class-name list and the atomic count
 * describe the same registrations and must be changed together.
 */
#include <model/market_notifier.h>

#include <model/exception.h>
#include <model/main_thread_notify.h>

// ---------------------------------------------------------------------------
// TMarketListener

void TMarketListener::HandleRefreshBets(TBaseMarketNotifier*, const Exception*) {}
// The bodies are empty rather than pure virtual, so a listener overrides just the callbacks it
// needs.
void TMarketListener::HandleRefreshMarket(TBaseMarketNotifier*, const Exception*) {}
void TMarketListener::HandleRefreshMarketPricesStandard(TBaseMarketNotifier*, const Exception*) {}
void TMarketListener::HandleRefreshMarketPricesHybrid(TBaseMarketNotifier*, const Exception*) {}
void TMarketListener::HandleRefreshMarketPricesComplete(TBaseMarketNotifier*, const Exception*) {}
void TMarketListener::HandleRefreshPendingBets(TBaseMarketNotifier*) {}
void TMarketListener::HandleTransListChange(TBaseMarketNotifier*, TListChange) {}
void TMarketListener::HandleAsyncMessageDlg(TBaseMarketNotifier*, const QString&, TMsgDlgType,
                                            TMsgDlgButtons)
{
}

// AddListener calls this once and stores the result, so a name that changes later is not noticed.
// Registering from a base class constructor would record that base's name, because the derived
// part does not exist yet.
QString TMarketListener::ClassName() const
{
    QString name = DemangledTypeName(typeid(*this));
    // Drop the scope ("(anonymous namespace)::TFoo" -> "TFoo"), but not within
    // template arguments.
    const qsizetype templateStart = name.indexOf(QLatin1Char('<'));
    // The scope is searched for only before the first '<'. For "ns::TFoo<ns::TBar>" the searched
    // part is "ns::TFoo", the last "::" is at 2, and the text from 4 on gives "TFoo<ns::TBar>".
    // Searching the whole name would have cut it inside the argument.
    const QString scoped = templateStart < 0 ? name : name.left(templateStart);
    const qsizetype scopeEnd = scoped.lastIndexOf(QLatin1String("::"));
    if (scopeEnd >= 0)
        name = name.mid(scopeEnd + 2);
    return name;
}

// ---------------------------------------------------------------------------
// TBaseMarketNotifier

TBaseMarketNotifier::TBaseMarketNotifier() = default;

// Queued deliveries hold weak references, which have expired by the time the
// destructor runs: none of them reaches this object.
TBaseMarketNotifier::~TBaseMarketNotifier() = default;

void TBaseMarketNotifier::AddListener(TMarketListener* listener)
{
    if (!listener)
        return;
    // Held for a whole delivery pass too, so registering from another thread waits until the pass
    // ends. The mutex is recursive, which lets a callback add or remove listeners itself.
    std::lock_guard lock(FListenersLock);
    if (!FListeners.contains(listener)) {
        FListeners.append(listener);
        try {
            // Taken second, in the fixed lock order. ClassName() is virtual and runs under both
            // locks, so an override must not wait for another thread that needs either of them.
            std::lock_guard classLock(FListenerClassesLock);
            FListenerClasses.append(TListenerData{listener, listener->ClassName()});
        } catch (...) {
            // Building the name or growing the list may throw. Taking the listener out again keeps
            // the two lists in step, and the caller gets the exception with nothing registered.
            FListeners.removeOne(listener);
            FCnt.store(static_cast<int>(FListeners.size()));
            throw;
        }
    }
    // The count mirrors the list size so that reporting threads can test for listeners without
    // waiting for the lock.
    FCnt.store(static_cast<int>(FListeners.size()));
}

void TBaseMarketNotifier::RemoveListener(TMarketListener* listener)
{
    std::lock_guard lock(FListenersLock);
    FListeners.removeOne(listener);
    FCnt.store(static_cast<int>(FListeners.size()));
    std::lock_guard classLock(FListenerClassesLock);
    // AddListener stores at most one entry for a listener, so the search can stop at the first
    // match.
    for (qsizetype i = FListenerClasses.size() - 1; i >= 0; --i) {
        if (FListenerClasses[i].Listener == listener) {
            FListenerClasses.removeAt(i);
            break;
        }
    }
}

bool TBaseMarketNotifier::ListenerExists(const QString& aListenerClassName) const
{
    if (FCnt.load() < 1)
        return false;
    // Only the class-name lock is taken, so this query does not wait for a delivery pass, which
    // holds FListenersLock throughout.
    std::lock_guard classLock(FListenerClassesLock);
    for (const TListenerData& data : FListenerClasses) {
        if (data.ClassName.compare(aListenerClassName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TBaseMarketNotifier::IsRefreshNotifyPending() const
{
    // The slots are read one after another without a lock, so the answer is a snapshot. A slot is
    // cleared as its delivery starts, so a refresh whose callbacks are running no longer counts as
    // pending.
    for (const TNotifyData* slot :
         {&FRefreshBetsND, &FRefreshBetsNDError, &FRefreshMarketND, &FRefreshMarketNDError,
          &FRefreshMarketPricesStandardND, &FRefreshMarketPricesStandardNDError,
          &FRefreshMarketPricesCompleteND, &FRefreshMarketPricesCompleteNDError,
          &FRefreshMarketPricesHybridND, &FRefreshMarketPricesHybridNDError}) {
        if (slot->Qty.load() == 1)
            return true;
    }
    return false;
}

TNotifyData& TBaseMarketNotifier::Slot(TNotifyKind kind)
{
    switch (kind) {
    case nkRefreshPendingBets:
        return FRefreshPendingBetsND;
    case nkRefreshBets:
        return FRefreshBetsND;
    case nkRefreshBetsError:
        return FRefreshBetsNDError;
    case nkRefreshMarketPricesStandard:
        return FRefreshMarketPricesStandardND;
    case nkRefreshMarketPricesStandardError:
        return FRefreshMarketPricesStandardNDError;
    case nkRefreshMarketPricesComplete:
        return FRefreshMarketPricesCompleteND;
    case nkRefreshMarketPricesCompleteError:
        return FRefreshMarketPricesCompleteNDError;
    case nkRefreshMarketPricesHybrid:
        return FRefreshMarketPricesHybridND;
    case nkRefreshMarketPricesHybridError:
        return FRefreshMarketPricesHybridNDError;
    case nkRefreshMarket:
        return FRefreshMarketND;
    case nkRefreshMarketError:
        // Leaves the switch for the final return, which gives the function a result on every path.
        break;
    }
    return FRefreshMarketNDError;
}

std::weak_ptr<TBaseMarketNotifier> TBaseMarketNotifier::QueueReference()
{
    // An empty weak_ptr and one whose owner has gone both report expired(), but only the latter
    // still refers to a control block. owner_before tells them apart: if neither orders before the
    // other, no shared_ptr ever owned this object. That also holds inside a constructor, so
    // reporting from there throws once a listener is registered.
    std::weak_ptr<TBaseMarketNotifier> self = weak_from_this();
    const std::weak_ptr<TBaseMarketNotifier> none;
    // No shared owner ever (as opposed to one that has just let go during
    // destruction): the deliveries could never find the notifier.
    if (!self.owner_before(none) && !none.owner_before(self))
        throw Exception(QStringLiteral("A market notifier must be owned by a std::shared_ptr"));
    return self;
}

void TBaseMarketNotifier::QueueNotify(TNotifyKind kind, const std::exception_ptr& error)
{
    // Tested before ownership, so a notifier without listeners returns quietly here and does not
    // reach the exception in QueueReference.
    if (FCnt.load() <= 0)
        return;
    const std::weak_ptr<TBaseMarketNotifier> self = QueueReference();
    if (self.expired())
        return;
    TNotifyData& slot = Slot(kind);
    int idle = 0;
    // Only the thread that changes 0 to 1 queues a delivery: three successful bets reports before
    // the main thread gets to them produce one call per listener. For an error kind the first
    // error is the one delivered, and those merged into it are dropped.
    if (!slot.Qty.compare_exchange_strong(idle, 1))
        return; // merged into the delivery already queued
    try {
        // Made after the slot is claimed, so merged reports don't pay for a copy.
        const std::exception_ptr copy = error ? RecreateException(error) : nullptr;
        QueueOnMainThread([self, kind, copy] {
            // The strong reference keeps the notifier alive during the pass. If the other owners
            // let go meanwhile, it is destroyed here, on the main thread, after the list's lock
            // has been released.
            if (const std::shared_ptr<TBaseMarketNotifier> notifier = self.lock())
                notifier->DeliverNotify(kind, copy);
        });
    } catch (...) {
        // No delivery was queued, so the slot has to be released; left at 1, it would make later
        // reports of this kind merge into a delivery that never comes.
        slot.Qty.store(0);
        throw;
    }
}

// An exception from `call` ends the pass: the listeners still to come are not called, and the lock
// is released on the way out.
template <typename Call>
void TBaseMarketNotifier::ForEachListener(Call&& call)
{
    // Callbacks run under the list's lock, so a listener removed from another
    // thread is never called after RemoveListener has returned. The pass walks
    // the listeners it started with, last registered first, and skips those
    // that a callback has removed meanwhile: removing itself or another
    // listener neither repeats nor skips the rest, and a listener added during
    // the pass waits for the next one.
    std::lock_guard lock(FListenersLock);
    // The copy is needed because callbacks may edit FListeners during the loop. With A, B and C
    // registered, C is called first; if it removes B, the check below skips B and A comes next.
    const QList<TMarketListener*> pass = FListeners;
    for (qsizetype i = pass.size() - 1; i >= 0; --i) {
        TMarketListener* listener = pass[i];
        if (FListeners.contains(listener))
            call(listener);
    }
}

void TBaseMarketNotifier::DeliverNotify(TNotifyKind kind, const std::exception_ptr& error)
{
    // From here on a new report of this kind queues a new delivery.
    Slot(kind).Qty.exchange(0);
    // `error` is this delivery's own reference: it stays valid for the whole
    // pass even when a new error of the kind replaces the slot's copy.
    const Exception* ex = ExceptionObject(error);
    ForEachListener([&](TMarketListener* listener) {
        // The success and error kinds of a refresh share one callback, and `ex` is what tells them
        // apart. The pending bets callback takes no error.
        switch (kind) {
        case nkRefreshPendingBets:
            listener->HandleRefreshPendingBets(this);
            break;
        case nkRefreshBets:
        case nkRefreshBetsError:
            listener->HandleRefreshBets(this, ex);
            break;
        case nkRefreshMarketPricesStandard:
        case nkRefreshMarketPricesStandardError:
            listener->HandleRefreshMarketPricesStandard(this, ex);
            break;
        case nkRefreshMarketPricesComplete:
        case nkRefreshMarketPricesCompleteError:
            listener->HandleRefreshMarketPricesComplete(this, ex);
            break;
        case nkRefreshMarketPricesHybrid:
        case nkRefreshMarketPricesHybridError:
            listener->HandleRefreshMarketPricesHybrid(this, ex);
            break;
        case nkRefreshMarket:
        case nkRefreshMarketError:
            listener->HandleRefreshMarket(this, ex);
            break;
        }
    });
}

void TBaseMarketNotifier::NotifyRefreshBets(const std::exception_ptr& error)
{
    // The error pointer picks the slot as well as the content, so a queued success does not
    // swallow a failure reported after it.
    QueueNotify(error ? nkRefreshBetsError : nkRefreshBets, error);
}

void TBaseMarketNotifier::NotifyRefreshMarket(const std::exception_ptr& error)
{
    QueueNotify(error ? nkRefreshMarketError : nkRefreshMarket, error);
}

void TBaseMarketNotifier::NotifyRefreshMarketPricesStandard(const std::exception_ptr& error)
{
    QueueNotify(error ? nkRefreshMarketPricesStandardError : nkRefreshMarketPricesStandard, error);
}

void TBaseMarketNotifier::NotifyRefreshMarketPricesHybrid(const std::exception_ptr& error)
{
    QueueNotify(error ? nkRefreshMarketPricesHybridError : nkRefreshMarketPricesHybrid, error);
}

void TBaseMarketNotifier::NotifyRefreshMarketPricesComplete(const std::exception_ptr& error)
{
    QueueNotify(error ? nkRefreshMarketPricesCompleteError : nkRefreshMarketPricesComplete, error);
}

void TBaseMarketNotifier::NotifyRefreshPendingBets()
{
    // This kind has no error variant, so there is a single slot and the error is null.
    QueueNotify(nkRefreshPendingBets, nullptr);
}

void TBaseMarketNotifier::NotifyTransListChange(TListChange flag)
{
    if (FCnt.load() <= 0)
        return;
    const std::weak_ptr<TBaseMarketNotifier> self = QueueReference();
    if (self.expired())
        return;
    // No slot is used, because each call carries its own flag and merging would lose some of them:
    // two changes in a row give two passes, even with equal flags.
    QueueOnMainThread([self, flag] {
        if (const std::shared_ptr<TBaseMarketNotifier> notifier = self.lock()) {
            notifier->ForEachListener([&](TMarketListener* listener) {
                listener->HandleTransListChange(notifier.get(), flag);
            });
        }
    });
}

void TBaseMarketNotifier::AsyncMessageDlg(const QString& msg, TMsgDlgType dlgType,
                                          TMsgDlgButtons buttons)
{
    if (FCnt.load() <= 0)
        return;
    const std::weak_ptr<TBaseMarketNotifier> self = QueueReference();
    if (self.expired())
        return;
    // The closure captures copies, as the caller's `msg` may be gone by the time it runs. This
    // call returns without waiting, so no answer to the message comes back through it.
    QueueOnMainThread([self, msg, dlgType, buttons] {
        if (const std::shared_ptr<TBaseMarketNotifier> notifier = self.lock()) {
            notifier->ForEachListener([&](TMarketListener* listener) {
                listener->HandleAsyncMessageDlg(notifier.get(), msg, dlgType, buttons);
            });
        }
    });
}
