/*
 * Checks how reports made on worker threads reach market listeners on the main thread. FromWorker
 * makes the reports and joins the worker without running the event loop, so they stay queued until
 * DrainMainThreadQueue or PumpUntil delivers them. Recording listeners append what they receive to
 * one shared log, and the tests compare its order and contents. Listeners have to be registered
 * before the report, and the notifier has to be owned by a shared_ptr. The last test runs
 * producers, registrations and deliveries at the same time.
 */
#include "notify_fixture.h"

#include <model/main_thread_notify.h>
#include <model/market_notifier.h>

#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// Adds nothing to the base class; it gives the tests a concrete notifier to create.
class TTestMarket : public TBaseMarketNotifier {};

// One callback as a listener saw it.
struct TCall {
    QString Listener;
    QString Callback;
    bool HadError = false;
    QString ErrorClass;
    QString ErrorMessage;
    // Kept for comparing addresses only. The error may be gone once the pass ends, so it must not
    // be dereferenced later.
    const void* ErrorObject = nullptr;
    bool OnMainThread = false;
};

// Records every callback into a log shared by the listeners of a test; a hook
// lets a test act inside a callback.
class TRecordingListener : public TMarketListener {
public:
    // Keeps a reference to the log, which therefore has to outlive the listener.
    TRecordingListener(QString name, std::vector<TCall>& log)
        : FName(std::move(name))
        , FLog(log)
    {
    }

    // Runs after the call has been logged, so a hook that throws or removes its own listener still
    // leaves an entry.
    std::function<void(TBaseMarketNotifier*, const Exception*)> OnCall;

    void HandleRefreshBets(TBaseMarketNotifier* sender, const Exception* error) override
    {
        Record(sender, QStringLiteral("RefreshBets"), error);
    }
    void HandleRefreshMarket(TBaseMarketNotifier* sender, const Exception* error) override
    {
        Record(sender, QStringLiteral("RefreshMarket"), error);
    }
    void HandleRefreshMarketPricesStandard(TBaseMarketNotifier* sender, const Exception* error) override
    {
        Record(sender, QStringLiteral("PricesStandard"), error);
    }
    void HandleRefreshMarketPricesHybrid(TBaseMarketNotifier* sender, const Exception* error) override
    {
        Record(sender, QStringLiteral("PricesHybrid"), error);
    }
    void HandleRefreshMarketPricesComplete(TBaseMarketNotifier* sender, const Exception* error) override
    {
        Record(sender, QStringLiteral("PricesComplete"), error);
    }
    void HandleRefreshPendingBets(TBaseMarketNotifier* sender) override
    {
        Record(sender, QStringLiteral("PendingBets"), nullptr);
    }
    void HandleTransListChange(TBaseMarketNotifier* sender, TListChange flag) override
    {
        // The flag is logged as its integer value, so lcAdd appears as "TransList 0" and lcRemove
        // as "TransList 1".
        Record(sender, QStringLiteral("TransList %1").arg(static_cast<int>(flag)), nullptr);
    }
    void HandleAsyncMessageDlg(TBaseMarketNotifier* sender, const QString& msg, TMsgDlgType dlgType,
                               TMsgDlgButtons buttons) override
    {
        // An error message with just the OK button is logged as "Message Bet failed 1 OK"; a
        // different set of buttons ends in "?".
        Record(sender,
               QStringLiteral("Message %1 %2 %3")
                   .arg(msg)
                   .arg(static_cast<int>(dlgType))
                   .arg(buttons == TMsgDlgButtons{mbOK} ? QStringLiteral("OK") : QStringLiteral("?")),
               nullptr);
    }

private:
    // The handlers end up here. The log has no lock, so it relies on callbacks arriving on the
    // main thread, which each entry also records.
    void Record(TBaseMarketNotifier* sender, const QString& callback, const Exception* error)
    {
        TCall call;
        call.Listener = FName;
        call.Callback = callback;
        call.HadError = error != nullptr;
        // Class name and message are copied out now, because the error is only certain to live as
        // long as the callback.
        if (error) {
            call.ErrorClass = error->ClassName();
            call.ErrorMessage = error->Message();
            call.ErrorObject = error;
        }
        call.OnMainThread = IsMainThread();
        FLog.push_back(call);
        if (OnCall)
            OnCall(sender, error);
    }

    QString FName;
    std::vector<TCall>& FLog;
};

class MarketNotifier : public ::testing::Test {
protected:
    // Runs `reports` on a worker and waits for it, without running the event
    // loop: everything it reports is queued and not yet delivered.
    static void FromWorker(const std::function<void()>& reports)
    {
        std::thread worker(reports);
        // Joining makes sure the reports are complete before the test goes on, and keeps the
        // locals captured by the lambda alive while the worker uses them.
        worker.join();
    }

    // Flattens the log into texts such as "first RefreshBets", so one comparison checks both who
    // was called and in which order.
    QStringList Callbacks() const
    {
        QStringList result;
        for (const TCall& call : Log)
            result.append(call.Listener + QLatin1Char(' ') + call.Callback);
        return result;
    }

    // Shared ownership is required: reporting from a notifier that no shared_ptr owns throws.
    std::shared_ptr<TTestMarket> Market = std::make_shared<TTestMarket>();
    // Declared before the listeners, which bind to it by reference, so it is constructed before
    // them and destroyed after them.
    std::vector<TCall> Log;
    TRecordingListener First{QStringLiteral("first"), Log};
    TRecordingListener Second{QStringLiteral("second"), Log};
};

using TNotifyCall = void (TBaseMarketNotifier::*)(const std::exception_ptr&);

// Ties a refresh report to the callback name that Record logs for it, so one test body can run
// over the whole table.
struct TKindCase {
    const char* Name;
    // Default arguments do not apply to a call through a member pointer, so the tests pass nullptr
    // explicitly to report a success.
    TNotifyCall Notify;
    const char* Callback;
};

const TKindCase KindCases[] = {
    {"bets", &TBaseMarketNotifier::NotifyRefreshBets, "RefreshBets"},
    {"market", &TBaseMarketNotifier::NotifyRefreshMarket, "RefreshMarket"},
    {"standard", &TBaseMarketNotifier::NotifyRefreshMarketPricesStandard, "PricesStandard"},
    {"hybrid", &TBaseMarketNotifier::NotifyRefreshMarketPricesHybrid, "PricesHybrid"},
    {"complete", &TBaseMarketNotifier::NotifyRefreshMarketPricesComplete, "PricesComplete"},
};

// Builds the exception pointer without throwing, in the form the notify methods take for a
// failure.
std::exception_ptr Error(const QString& message)
{
    return std::make_exception_ptr(ETestError(message, 3));
}

} // namespace

// Three successes of one kind before delivery must merge: two listeners then give two log entries,
// not six.
TEST_F(MarketNotifier, RepeatedReportsBeforeDeliveryGiveOneCallPerListener)
{
    Market->AddListener(&First);
    Market->AddListener(&Second);
    for (const TKindCase& kind : KindCases) {
        SCOPED_TRACE(kind.Name);
        // The notifier and its listeners are reused for the next kind, so the entries of the
        // previous one have to go.
        Log.clear();
        FromWorker([&] {
            for (int i = 0; i < 3; ++i)
                (Market.get()->*kind.Notify)(nullptr);
        });
        // The kind counts as pending from the report until its delivery has run, which the check
        // after the drain confirms.
        EXPECT_TRUE(Market->IsRefreshNotifyPending());
        ASSERT_TRUE(DrainMainThreadQueue());
        EXPECT_FALSE(Market->IsRefreshNotifyPending());
        const QString callback = QString::fromLatin1(kind.Callback);
        // Last registered first.
        EXPECT_EQ(Callbacks(), (QStringList{QStringLiteral("second ") + callback,
                                            QStringLiteral("first ") + callback}));
        for (const TCall& call : Log) {
            EXPECT_FALSE(call.HadError);
            EXPECT_TRUE(call.OnMainThread);
        }
    }
}

// A success and a failure of one kind wait side by side. The three reports give two deliveries:
// the success, then an error that keeps the first message, "Timeout".
TEST_F(MarketNotifier, ASuccessAndAFailureOfOneKindAreDeliveredSeparately)
{
    Market->AddListener(&First);
    for (const TKindCase& kind : KindCases) {
        SCOPED_TRACE(kind.Name);
        Log.clear();
        FromWorker([&] {
            (Market.get()->*kind.Notify)(nullptr);
            (Market.get()->*kind.Notify)(Error(QStringLiteral("Timeout")));
            (Market.get()->*kind.Notify)(Error(QStringLiteral("merged into the first error")));
        });
        ASSERT_TRUE(DrainMainThreadQueue());
        // Stops the test before the indexing below if a delivery is missing.
        ASSERT_EQ(Log.size(), 2u);
        EXPECT_FALSE(Log[0].HadError);
        EXPECT_TRUE(Log[1].HadError);
        EXPECT_EQ(Log[1].ErrorMessage, QStringLiteral("Timeout"));
    }
}

TEST_F(MarketNotifier, ListenersGetACopyOfTheErrorOfTheSameClass)
{
    Market->AddListener(&First);
    Market->AddListener(&Second);
    // A derived class is used because a copy made as the base class could carry the same message
    // and still have lost its type.
    const std::exception_ptr raised =
        std::make_exception_ptr(ETestDerivedError(QStringLiteral("Timeout"), 3));
    FromWorker([&] { Market->NotifyRefreshMarket(raised); });
    ASSERT_TRUE(DrainMainThreadQueue());
    ASSERT_EQ(Log.size(), 2u);
    for (const TCall& call : Log) {
        EXPECT_EQ(call.Callback, QStringLiteral("RefreshMarket"));
        // Comparing the end of the name allows for a namespace in front of the class name.
        EXPECT_TRUE(call.ErrorClass.endsWith(QStringLiteral("ETestDerivedError")))
            << qPrintable(call.ErrorClass);
        EXPECT_EQ(call.ErrorMessage, QStringLiteral("Timeout"));
        // The listeners must see a copy, not the object that the worker's exception pointer still
        // refers to.
        EXPECT_NE(call.ErrorObject, ExceptionObject(raised));
    }
    EXPECT_EQ(Log[0].ErrorObject, Log[1].ErrorObject) << "one copy for the pass";
}

// Two pending-bets reports merge into one call, while list changes and messages are delivered one
// by one in the order reported. Six reports therefore give five entries, with lcAdd appearing
// twice.
TEST_F(MarketNotifier, PendingBetsAndUncoalescedKinds)
{
    Market->AddListener(&First);
    FromWorker([&] {
        Market->NotifyRefreshPendingBets();
        Market->NotifyRefreshPendingBets();
        Market->NotifyTransListChange(lcAdd);
        Market->NotifyTransListChange(lcRemove);
        Market->NotifyTransListChange(lcAdd);
        Market->AsyncMessageDlg(QStringLiteral("Bet failed"), mtError, {mbOK});
    });
    EXPECT_FALSE(Market->IsRefreshNotifyPending()) << "pending bets are not a refresh";
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_EQ(Callbacks(), (QStringList{QStringLiteral("first PendingBets"),
                                        QStringLiteral("first TransList 0"),
                                        QStringLiteral("first TransList 1"),
                                        QStringLiteral("first TransList 0"),
                                        QStringLiteral("first Message Bet failed 1 OK")}));
}

// A report made while nobody is registered is dropped at once instead of waiting for a listener,
// so nothing is left pending.
TEST_F(MarketNotifier, WithoutListenersReportsAreLost)
{
    FromWorker([&] {
        Market->NotifyRefreshBets();
        Market->NotifyRefreshMarket(Error(QStringLiteral("x")));
        Market->NotifyTransListChange(lcAdd);
        Market->AsyncMessageDlg(QStringLiteral("x"), mtError, {mbOK});
    });
    EXPECT_FALSE(Market->IsRefreshNotifyPending());
    // A listener registered after the reports does not receive them.
    Market->AddListener(&First);
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_TRUE(Log.empty());
}

// Adding the same listener twice counts once. Lookup by class name ignores case and stays true
// while another listener of that class is registered, as after First is removed and Second
// remains.
TEST_F(MarketNotifier, RegistrationAndClassNames)
{
    Market->AddListener(&First);
    Market->AddListener(&First);
    EXPECT_EQ(Market->GetListenerCount(), 1);
    EXPECT_TRUE(Market->ListenerExists(QStringLiteral("TRecordingListener")));
    EXPECT_TRUE(Market->ListenerExists(QStringLiteral("trecordinglistener")));
    EXPECT_FALSE(Market->ListenerExists(QStringLiteral("TMVFNotifier")));

    Market->AddListener(&Second);
    EXPECT_EQ(Market->GetListenerCount(), 2);
    Market->RemoveListener(&First);
    EXPECT_EQ(Market->GetListenerCount(), 1);
    EXPECT_TRUE(Market->ListenerExists(QStringLiteral("TRecordingListener")));
    Market->RemoveListener(&Second);
    Market->RemoveListener(&Second); // absent: nothing
    EXPECT_EQ(Market->GetListenerCount(), 0);
    EXPECT_FALSE(Market->ListenerExists(QStringLiteral("TRecordingListener")));

    // One class record per registration: a second add left none behind.
    Market->AddListener(&First);
    Market->RemoveListener(&First);
    EXPECT_FALSE(Market->ListenerExists(QStringLiteral("TRecordingListener")));

    // Overrides ClassName to show that the lookup uses the name the listener reports, not its C++
    // type.
    class TNamedListener : public TMarketListener {
    public:
        QString ClassName() const override { return QStringLiteral("TMVFNotifier"); }
    } named;
    Market->AddListener(&named);
    EXPECT_TRUE(Market->ListenerExists(QStringLiteral("tmvfnotifier")));
    // The local listener is destroyed at the end of the test, before the fixture's notifier, so it
    // is unregistered first.
    Market->RemoveListener(&named);
}

// The middle listener removes itself while being called. The listener after it must still get its
// call, exactly once, although the list has become shorter under the running pass.
TEST_F(MarketNotifier, AListenerRemovingItselfDoesNotDisturbThePass)
{
    TRecordingListener third(QStringLiteral("third"), Log);
    Market->AddListener(&First);
    Market->AddListener(&Second);
    Market->AddListener(&third);
    Second.OnCall = [&](TBaseMarketNotifier* sender, const Exception*) {
        sender->RemoveListener(&Second);
    };
    FromWorker([&] { Market->NotifyRefreshBets(); });
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_EQ(Callbacks(), (QStringList{QStringLiteral("third RefreshBets"),
                                        QStringLiteral("second RefreshBets"),
                                        QStringLiteral("first RefreshBets")}));
    EXPECT_EQ(Market->GetListenerCount(), 2);
}

// A callback that removes another listener (or adds one) must neither call a
// listener twice nor call one that is no longer registered.
TEST_F(MarketNotifier, AListenerChangingOthersDuringThePass)
{
    TRecordingListener third(QStringLiteral("third"), Log);
    TRecordingListener late(QStringLiteral("late"), Log);
    Market->AddListener(&First);
    Market->AddListener(&Second);
    Market->AddListener(&third);
    // The listener registered last is called first, so First is removed before its turn and must
    // be skipped. The one added here joins too late for the running pass.
    third.OnCall = [&](TBaseMarketNotifier* sender, const Exception*) {
        sender->RemoveListener(&First);
        sender->AddListener(&late);
    };
    FromWorker([&] { Market->NotifyRefreshBets(); });
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_EQ(Callbacks(), (QStringList{QStringLiteral("third RefreshBets"),
                                        QStringLiteral("second RefreshBets")}));
}

// A failing listener ends its pass; the error goes to the application handler,
// never into Qt's event loop, and the kind is idle again for the next report.
TEST_F(MarketNotifier, AFailingListenerEndsItsPassOnly)
{
    // Created before the delivery so that it is in place when the listener's exception is passed
    // on.
    TRecordingExceptionHandler handler;
    Market->AddListener(&First);
    Market->AddListener(&Second);
    // Second is called before First, so its exception keeps First from being called. Its own entry
    // is in the log already, because recording comes before the hook.
    Second.OnCall = [&](TBaseMarketNotifier*, const Exception*) {
        throw ETestError(QStringLiteral("listener broke"));
    };
    FromWorker([&] { Market->NotifyRefreshMarketPricesStandard(); });
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_EQ(Callbacks(), QStringList{QStringLiteral("second PricesStandard")});
    ASSERT_EQ(handler.Seen().size(), 1);
    EXPECT_TRUE(handler.Seen().first().endsWith(QStringLiteral("ETestError: listener broke")));
    // If the failed pass left the kind pending, later reports would merge into a delivery that
    // never comes.
    EXPECT_FALSE(Market->IsRefreshNotifyPending());

    // With the hook gone, the same kind must reach both listeners again.
    Second.OnCall = nullptr;
    Log.clear();
    FromWorker([&] { Market->NotifyRefreshMarketPricesStandard(); });
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_EQ(Callbacks(), (QStringList{QStringLiteral("second PricesStandard"),
                                        QStringLiteral("first PricesStandard")}));
}

// The error handed to a running pass stays valid when a new error of the same
// kind is queued during the pass; the new one gets its own delivery.
TEST_F(MarketNotifier, TheErrorOfARunningPassSurvivesANewError)
{
    Market->AddListener(&First);
    Market->AddListener(&Second);
    // The hook runs in both passes; without this flag each pass would queue another error and the
    // deliveries would never end.
    bool reported = false;
    Second.OnCall = [&](TBaseMarketNotifier*, const Exception*) {
        if (reported)
            return;
        reported = true;
        // The main thread waits for the worker in the middle of a pass, so reporting must not need
        // the main thread or a lock that the pass holds; otherwise both would hang.
        FromWorker([&] { Market->NotifyRefreshBets(Error(QStringLiteral("second error"))); });
    };
    FromWorker([&] { Market->NotifyRefreshBets(Error(QStringLiteral("first error"))); });
    // Two passes with two listeners make four entries. The drain that follows shows that no fifth
    // one arrives.
    ASSERT_TRUE(PumpUntil([&] { return Log.size() == 4; }));
    ASSERT_TRUE(DrainMainThreadQueue());
    ASSERT_EQ(Log.size(), 4u);
    EXPECT_EQ(Log[0].ErrorMessage, QStringLiteral("first error"));
    // This call comes after the new error was queued, yet it must still receive the old one.
    EXPECT_EQ(Log[1].Listener, QStringLiteral("first"));
    EXPECT_EQ(Log[1].ErrorMessage, QStringLiteral("first error"));
    EXPECT_EQ(Log[2].ErrorMessage, QStringLiteral("second error"));
    EXPECT_EQ(Log[3].ErrorMessage, QStringLiteral("second error"));
}

// The different sorts of report are queued first, then the last owner lets go before the event
// loop runs. The deliveries must find the notifier gone and do nothing.
TEST_F(MarketNotifier, ADestroyedNotifierGetsNoQueuedDelivery)
{
    Market->AddListener(&First);
    FromWorker([&] {
        Market->NotifyRefreshBets();
        Market->NotifyRefreshMarket(Error(QStringLiteral("x")));
        Market->NotifyRefreshPendingBets();
        Market->NotifyTransListChange(lcAdd);
        Market->AsyncMessageDlg(QStringLiteral("x"), mtError, {mbOK});
    });
    // Expiry right after the reset proves that a queued delivery holds no owning reference to the
    // notifier.
    std::weak_ptr<TTestMarket> gone = Market;
    Market.reset();
    EXPECT_TRUE(gone.expired());
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_TRUE(Log.empty());
}

// A delivery holds the notifier: a listener dropping the last reference in
// the middle of a pass does not pull it from under the pass.
TEST_F(MarketNotifier, ALastReferenceDroppedDuringAPass)
{
    Market->AddListener(&First);
    Market->AddListener(&Second);
    // Watches the notifier without owning it, so that the fixture's pointer remains the only
    // lasting owner.
    std::weak_ptr<TTestMarket> watch = Market;
    Second.OnCall = [&](TBaseMarketNotifier*, const Exception*) { Market.reset(); };
    // The pointer returned by lock lives until the call ends, so the worker leaves no reference
    // behind.
    FromWorker([&] { watch.lock()->NotifyRefreshBets(); });
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_EQ(Callbacks(), (QStringList{QStringLiteral("second RefreshBets"),
                                        QStringLiteral("first RefreshBets")}));
    // The reference held by the delivery must be released when the pass is over, or the notifier
    // would leak.
    EXPECT_TRUE(watch.expired());
}

// An object on the stack has no shared owner that a delivery could refer to, so reporting throws.
// The failed report must not leave its kind marked as pending.
TEST_F(MarketNotifier, ANotifierMustBeSharedOwned)
{
    TTestMarket unowned;
    unowned.AddListener(&First);
    EXPECT_THROW(unowned.NotifyRefreshBets(), Exception);
    EXPECT_THROW(unowned.NotifyTransListChange(lcAdd), Exception);
    EXPECT_FALSE(unowned.IsRefreshNotifyPending());
    unowned.RemoveListener(&First);
}

// Several threads report thousands of changes while others register and
// unregister listeners. Every report is followed by a delivery that sees it
// (no final delivery is lost), uncoalesced ones are each delivered once, and
// a removed listener is never called again.
TEST_F(MarketNotifier, StressReportsWhileListenersComeAndGo)
{
    // Four producers with 5000 reports each make 20000 price reports, while two other threads
    // register and unregister 1000 listeners each.
    constexpr int producers = 4;
    constexpr int reportsPerProducer = 5000;
    constexpr int churners = 2;
    constexpr int churnRounds = 1000;

    // The counters are atomic because callbacks run on the main thread while other threads read
    // them or set Removed.
    struct TCountingListener : TMarketListener {
        std::atomic<int> Value{0};
        std::atomic<int> StandardDeliveries{0};
        // Set for the permanent listener only; the short-lived ones leave it null and take no
        // value from the producers.
        const std::atomic<int>* Source = nullptr;
        std::atomic<int> TransList{0};
        std::atomic<bool> Removed{false};
        std::atomic<int> CalledAfterRemoval{0};
        void HandleRefreshMarketPricesStandard(TBaseMarketNotifier*, const Exception*) override
        {
            Seen();
            StandardDeliveries.fetch_add(1);
            if (Source)
                Value.store(Source->load());
        }
        void HandleRefreshBets(TBaseMarketNotifier*, const Exception*) override { Seen(); }
        void HandleRefreshMarketPricesHybrid(TBaseMarketNotifier*, const Exception*) override { Seen(); }
        void HandleTransListChange(TBaseMarketNotifier*, TListChange) override
        {
            Seen();
            TransList.fetch_add(1);
        }
        // Removed is set once RemoveListener has returned, so a call counted here came too late.
        void Seen()
        {
            if (Removed.load())
                CalledAfterRemoval.fetch_add(1);
        }
    };

    std::atomic<int> reported{0};
    std::atomic<int> transListCalls{0};
    TCountingListener permanent;
    permanent.Source = &reported;
    Market->AddListener(&permanent);

    // Counts the threads still at work, so the main thread can keep delivering instead of blocking
    // in join.
    std::atomic<int> running{producers + churners};
    std::atomic<int> calledAfterRemoval{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        // The loop variable is captured by value, because it changes while the thread is already
        // running.
        threads.emplace_back([&, p] {
            for (int i = 0; i < reportsPerProducer; ++i) {
                // Counted before the report, so the delivery that follows a report reads a total
                // that includes it. The last delivery must therefore read 20000.
                reported.fetch_add(1);
                Market->NotifyRefreshMarketPricesStandard();
                // Mixes in a second kind with both outcomes: i = 7 reports an error, i = 14 a
                // success.
                if (i % 7 == 0)
                    Market->NotifyRefreshBets(i % 2 ? Error(QStringLiteral("e")) : nullptr);
                // Producer p picks the remainder p. Each remainder from 0 to 3 occurs 455 times
                // below 5000, so the four producers send 1820 list changes.
                if (i % 11 == p) {
                    Market->NotifyTransListChange(lcUpdate);
                    transListCalls.fetch_add(1);
                }
                (void)Market->IsRefreshNotifyPending();
            }
            running.fetch_sub(1);
        });
    }
    for (int c = 0; c < churners; ++c) {
        threads.emplace_back([&, c] {
            // A fixed seed per thread repeats the same choices in each run; the interleaving of
            // the threads still varies.
            std::mt19937 random(static_cast<unsigned>(c));
            for (int round = 0; round < churnRounds; ++round) {
                // Allocated anew for each round and freed right after its removal, so a late
                // callback would touch freed memory.
                auto listener = std::make_unique<TCountingListener>();
                Market->AddListener(listener.get());
                // Giving up the processor in some rounds makes it likelier that a delivery falls
                // between registration and removal.
                if (random() % 2)
                    std::this_thread::yield();
                (void)Market->ListenerExists(QStringLiteral("TCountingListener"));
                Market->RemoveListener(listener.get());
                listener->Removed.store(true);
                // Once RemoveListener has returned it is never called again,
                // so it can be destroyed at once.
                calledAfterRemoval.fetch_add(listener->CalledAfterRemoval.load());
            }
            running.fetch_sub(1);
        });
    }
    // The user-interface thread keeps delivering while the others run.
    ASSERT_TRUE(PumpUntil([&] { return running.load() == 0; }, 120000));
    // The counter has reached zero, so the threads need no further deliveries and joining them
    // cannot stall.
    for (std::thread& thread : threads)
        thread.join();
    // The last delivery may still be queued when the producers finish, so the value is awaited
    // before it is checked.
    ASSERT_TRUE(PumpUntil([&] { return permanent.Value.load() == producers * reportsPerProducer; }));
    ASSERT_TRUE(DrainMainThreadQueue());
    EXPECT_EQ(permanent.Value.load(), producers * reportsPerProducer);
    // List changes are not merged, so the number received must equal the number sent.
    EXPECT_EQ(permanent.TransList.load(), transListCalls.load());
    EXPECT_EQ(calledAfterRemoval.load(), 0);
    EXPECT_FALSE(Market->IsRefreshNotifyPending());
    EXPECT_EQ(Market->GetListenerCount(), 1);
    // A report queues at most one delivery; more would mean a kind was queued
    // twice while pending.
    EXPECT_GE(permanent.StandardDeliveries.load(), 1);
    EXPECT_LE(permanent.StandardDeliveries.load(), producers * reportsPerProducer);
    // The listener is a local variable and is destroyed before the fixture's notifier, so it has
    // to be unregistered.
    Market->RemoveListener(&permanent);
}
