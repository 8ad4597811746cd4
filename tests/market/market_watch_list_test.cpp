/*
 * Exercises the market watch list through its free functions: adding and removing markets, reading
 * them back by index, and registering listeners for changes. Adding and removing also return event
 * log entries, whose texts are checked directly and again after the log writer has put them in a
 * file. The list is shared by the whole process, so the fixture clears it before and after a test
 * and takes down the listeners a test leaves behind. Two markets with fixed names and a fixed
 * start time make the expected texts exact.
 */
#include "market_fixture.h"

#include <market/market_watch_list.h>
#include <model/clock.h>
#include <model/collection.h>
#include <model/date_time.h>
#include <model/event_log.h>

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <vector>

namespace {

// The descriptions of a log file's entries after its opening line.
QStringList LoggedDescriptions(const QString& path)
{
    // An unreadable file gives an empty list, which the caller has to check before it takes an
    // entry off the end.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList result;
    const QString text = QString::fromUtf8(file.readAll());
    // Entries are separated by a blank line. The cut is made at the first " - " only, so the one
    // inside a market name, as in "Ascot - 14:30 2m Hcap 0", stays in the description.
    for (const QString& block : text.split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts))
        result << block.mid(block.indexOf(QStringLiteral(" - ")) + 3);
    result.removeFirst();
    return result;
}

class MarketWatchListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearMWL();
        for (int i = 0; i < 2; ++i) {
            auto market = std::make_shared<TTestAutoMarket>(1, 300 + i);
            auto info = market->MarketInfo().WriteLocked();
            // Event name, start time and market name together form the name used in the log texts:
            // the first market reads "Ascot - 14:30 2m Hcap 0", the second ends in "Hcap 1".
            info->SetEventName(QStringLiteral("Ascot"));
            info->SetMarketName(QStringLiteral("2m Hcap %1").arg(i));
            info->SetMarketStartTime(EncodeDateTime(2024, 5, 1, 14, 30, 0, 0));
            Markets.push_back(market);
        }
    }
    void TearDown() override
    {
        // Callbacks from Listen refer to a vector local to the test body, which is gone by now, so
        // listeners are removed before the list is touched again. The loop binds by reference
        // because RemoveMWLListener sets the pointer it is given to null.
        for (TMWLListener*& listener : Registered)
            if (listener)
                RemoveMWLListener(listener);
        ClearMWL();
    }

    // The vector is captured by reference and must outlive the last notification. A test that
    // removes the returned listener itself must also take it out of Registered, or TearDown would
    // remove it a second time.
    TMWLListener* Listen(std::vector<QString>& heard, const QString& name)
    {
        TMWLListener* listener = AddMWLListener();
        listener->SetOnChanged([&heard, name, listener](TObject* sender) {
            EXPECT_EQ(sender, listener);
            heard.push_back(name);
        });
        Registered.push_back(listener);
        return listener;
    }

    // Strong references; some tests reset one to let its market die while log entries about it
    // still exist.
    std::vector<std::shared_ptr<TReadOnlyMarket>> Markets;
    std::vector<TMWLListener*> Registered;
};

TEST_F(MarketWatchListTest, AMarketAddedTwiceIsListedTwice)
{
    // The list is now first, second, first: duplicates are kept, in the order of adding.
    AddMarketToMWL(Markets[0], eiUser);
    AddMarketToMWL(Markets[1], eiUser);
    AddMarketToMWL(Markets[0], eiSystem);
    ASSERT_EQ(GetMWLMarketCount(), 3);
    EXPECT_EQ(GetMWLMarket(2), Markets[0]);
    EXPECT_THROW(GetMWLMarket(3), EListError);
    EXPECT_THROW(GetMWLMarket(-1), EListError);

    // One removal takes out one occurrence, the earliest, which leaves second, first. The market
    // therefore still counts as listed until it is removed again.
    RemoveMarketFromMWL(Markets[0], eiUser);
    ASSERT_EQ(GetMWLMarketCount(), 2);
    EXPECT_EQ(GetMWLMarket(0), Markets[1]);
    EXPECT_EQ(GetMWLMarket(1), Markets[0]);
    EXPECT_TRUE(IsMarketInMWL(Markets[0]));
    RemoveMarketFromMWL(Markets[0], eiUser);
    EXPECT_FALSE(IsMarketInMWL(Markets[0]));
    EXPECT_FALSE(IsMarketInMWL(nullptr));
    EXPECT_EQ(GetMWLMarketCount(), 1);
}

TEST_F(MarketWatchListTest, TheLogTextsNameTheMarketAndTheInitiator)
{
    struct TCase {
        TEventInitiator Initiator;
        const char* Word;
    };
    // eiNone has an empty word, so its text ends in "Initiated by the ." with nothing between the
    // space and the full stop.
    const TCase cases[] = {{eiNone, ""}, {eiUser, "User"}, {eiSystem, "App"}, {eiStrategy, "Strategy"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Word);
        EXPECT_EQ(MWLInitiatorWord(c.Initiator), QLatin1String(c.Word));
        const IEventLogEntry added = AddMarketToMWL(Markets[0], c.Initiator);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->Description(),
                  QStringLiteral("MWL.ADD: The \"Ascot - 14:30 2m Hcap 0\" market has been added to the "
                                 "Market Watch List. Initiated by the %1.")
                      .arg(QLatin1String(c.Word)));
        EXPECT_EQ(added->Initiator(), c.Initiator);
        EXPECT_FALSE(added->Done()) << "the writer completes it";
        // The cast gives both sides the same interface type, so that the comparison is between
        // pointers to the same base part of the market.
        EXPECT_EQ(added->Data().lock().get(), static_cast<IEventLogMarket*>(Markets[0].get()));

        const IEventLogEntry removed = RemoveMarketFromMWL(Markets[0], c.Initiator);
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->Description(),
                  QStringLiteral("MWL.REMOVE: The \"Ascot - 14:30 2m Hcap 0\" market has been removed from "
                                 "the Market Watch List. Initiated by the %1.")
                      .arg(QLatin1String(c.Word)));
        // Unlike an addition, a removal is already complete when it is returned, since it has no
        // later name to wait for.
        EXPECT_TRUE(removed->Done());
    }
}

TEST_F(MarketWatchListTest, TheEntryHoldsItsMarketWeakly)
{
    const IEventLogEntry added = AddMarketToMWL(Markets[1], eiUser);
    // Taken off the list first, so that the reset below drops the last strong reference.
    RemoveMarketFromMWL(Markets[1], eiUser);
    std::weak_ptr<TReadOnlyMarket> watched = Markets[1];
    Markets[1].reset();
    EXPECT_TRUE(watched.expired()) << "neither the list nor the entry keeps the market";
    EXPECT_TRUE(added->Data().expired());
    // The description was composed while the market lived, so it can still be read after the
    // market is gone.
    EXPECT_TRUE(added->Description().contains(QStringLiteral("2m Hcap 1")));
}

TEST_F(MarketWatchListTest, TheLogFileWaitsForTheAddedMarketsFullName)
{
    TManualClock clock(EncodeDateTime(2024, 5, 1, 12, 0, 0, 0));
    TScopedClock scope(clock);
    OpenEventLog();
    const auto log = EventLogFile();
    ASSERT_TRUE(log);

    // The addition waits until its market is initialised and takes the name
    // the market has then; the removal behind it waits with it.
    AddMarketToMWL(Markets[0], eiUser);
    // This market was never added, yet its removal is logged all the same; it is the second entry
    // expected below.
    RemoveMarketFromMWL(Markets[1], eiStrategy);
    // A short wait that must run out: the queue may not drain while the first market is
    // uninitialised.
    EXPECT_FALSE(WaitFor([&] { return log->QueuedCount() == 0; }, 150));
    // The new name has to be set before the market counts as initialised, because that is the
    // moment the writer takes it.
    Markets[0]->MarketInfo().WriteLocked()->SetMarketName(QStringLiteral("2m4f Hcap"));
    Markets[0]->SetInitialized(true);
    ASSERT_TRUE(WaitFor([&] { return log->QueuedCount() == 0; }));

    // A market freed before it is initialised keeps the name written first.
    AddMarketToMWL(Markets[1], eiSystem);
    RemoveMarketFromMWL(Markets[1], eiSystem);
    EXPECT_FALSE(WaitFor([&] { return log->QueuedCount() == 0; }, 150));
    // Releases the waiting addition by destroying the market, which works only because the removal
    // above has already taken it off the list.
    Markets[1].reset();
    ASSERT_TRUE(WaitFor([&] { return log->QueuedCount() == 0; }));

    // The path is read and the log closed before the file is parsed, so that the closing line is
    // there to be dropped.
    const QString path = log->LogFn();
    CloseEventLog();
    QStringList logged = LoggedDescriptions(path);
    ASSERT_FALSE(logged.isEmpty());
    logged.removeLast(); // the closing line
    EXPECT_EQ(logged,
              QStringList({QStringLiteral("MWL.ADD: The \"Ascot - 14:30 2m4f Hcap\" market has been added to the "
                                          "Market Watch List. Initiated by the User."),
                           QStringLiteral("MWL.REMOVE: The \"Ascot - 14:30 2m Hcap 1\" market has been removed from "
                                          "the Market Watch List. Initiated by the Strategy."),
                           QStringLiteral("MWL.ADD: The \"Ascot - 14:30 2m Hcap 1\" market has been added to the "
                                          "Market Watch List. Initiated by the App."),
                           QStringLiteral("MWL.REMOVE: The \"Ascot - 14:30 2m Hcap 1\" market has been removed from "
                                          "the Market Watch List. Initiated by the App.")}));
    QFile::remove(path);
}

TEST_F(MarketWatchListTest, ListenersAreToldInOrderUntilRemoved)
{
    std::vector<QString> heard;
    TMWLListener* first = Listen(heard, QStringLiteral("first"));
    Listen(heard, QStringLiteral("second"));
    AddMarketToMWL(Markets[0], eiUser);
    EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));

    // RemoveMWLListener sets first to null, so the copy keeps the address needed to find the entry
    // in Registered.
    TMWLListener* removed = first;
    RemoveMWLListener(first);
    EXPECT_EQ(first, nullptr);
    Registered.erase(std::find(Registered.begin(), Registered.end(), removed));
    heard.clear();
    RemoveMarketFromMWL(Markets[0], eiUser);
    EXPECT_EQ(heard, std::vector<QString>{QStringLiteral("second")});
    NotifyMWLListeners();
    // One call came from the removal above and one from the direct notification, which needs no
    // change to the list.
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(MarketWatchListTest, AListenerMayRemoveAnotherWhileTold)
{
    std::vector<QString> heard;
    TMWLListener* second = nullptr;
    TMWLListener* first = AddMWLListener();
    Registered.push_back(first);
    // Captures second by reference, since it is still null here and is filled in only after this
    // listener is registered.
    first->SetOnChanged([&](TObject*) {
        heard.push_back(QStringLiteral("first"));
        if (second) {
            // Erased before the removal, because that sets second to null and there would be
            // nothing left to search for. The null also keeps a later call from removing it twice.
            Registered.erase(std::find(Registered.begin(), Registered.end(), second));
            RemoveMWLListener(second);
        }
    });
    // Registered after the first listener, so its turn would come next in the same notification;
    // being removed by then, it must stay silent.
    second = Listen(heard, QStringLiteral("second"));
    NotifyMWLListeners();
    EXPECT_EQ(heard, std::vector<QString>{QStringLiteral("first")});
}

} // namespace
