/*
 * Checks a store of user variables kept at four levels: market, event, sport and global. A write
 * names its level and takes the key from a context, while a read gives just a name and a context
 * and gets the value of the nearest level that has it. Each keyed level holds two things that can
 * exist apart: scopes, which hold the variables, and metadata, which holds display name, parent
 * key and start time. The tests follow both through writing, clearing, pruning and re-keying, then
 * try the program-wide store and a store used by four threads at once.
 */
#include "rule_values_fixture.h"

#include <automation/user_vars.h>

#include <model/date_time.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// A market of a horse race at Ascot: racing events are keyed by event id and
// start time.
TAppVarContext RaceMarket(const QString& marketId, int hour, int minute)
{
    TAppVarContext context;
    context.SportId = QStringLiteral("7");
    context.SportName = QStringLiteral("Horse Racing");
    // Both numbers are padded to two digits, so 14 and 30 give "3210_1430" and 15 and 5 give
    // "3210_1505". Markets made with the same time therefore share one event, which the tests of
    // event variables and pruning depend on.
    context.EventId = QStringLiteral("3210_%1%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
    context.EventName = QStringLiteral("Ascot - %1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
    context.EventStartTime = EncodeDateTime(2024, 5, 1, hour, minute, 0, 0);
    context.MarketId = marketId;
    context.MarketName = QStringLiteral("Win");
    return context;
}

// Lets a test compare keys without counting on the order in which ContextKeys lists them. The list
// is taken by value, so sorting it leaves the caller's list alone.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}


// GoogleTest builds a new fixture object for each test, so Store starts without variables. Win1430
// and Place1430 are two markets of one event, and Win1505 belongs to another event of the same
// sport, "7".
class UserVarsTest : public ::testing::Test {
protected:
    TAppVarStore Store;
    const TAppVarContext Win1430 = RaceMarket(QStringLiteral("1.101"), 14, 30);
    const TAppVarContext Place1430 = RaceMarket(QStringLiteral("1.102"), 14, 30);
    const TAppVarContext Win1505 = RaceMarket(QStringLiteral("1.201"), 15, 5);
};

} // namespace

TEST_F(UserVarsTest, AnEventVariableIsSeenByEveryMarketOfThatRaceOnly)
{
    // The value is filed under the event id "3210_1430". Place1430 has no market scope of its own,
    // so its read goes on to the event and finds 25.5 there.
    Store.SetVarInContext(QStringLiteral("Stake"), 25.5, Win1430, vsEvent);
    EXPECT_EQ(Store.GetResolved(QStringLiteral("Stake"), Place1430), QVariant(25.5));
    EXPECT_TRUE(Store.ExistsResolved(QStringLiteral("Stake"), Win1430));
    EXPECT_FALSE(Store.ExistsResolved(QStringLiteral("Stake"), Win1505));
    // The third argument is what a read returns when no level has the name.
    EXPECT_EQ(Store.GetResolved(QStringLiteral("Stake"), Win1505, QStringLiteral("none")), QVariant(QStringLiteral("none")));
}

TEST_F(UserVarsTest, AMarketVariableRegistersEveryLevelWithItsParent)
{
    // One write at market level also registers the event and the sport, so the parent keys form a
    // chain: "1.101" to "3210_1430" to "7" to an empty key.
    Store.SetVarInContext(QStringLiteral("Done"), true, Win1430, vsMarket);
    TScopeEntry entry;
    ASSERT_TRUE(Store.SportScopes().TryScopeInfo(QStringLiteral("7"), entry));
    // The fields are key, display name, parent key and start time. The sport and the market carry
    // 0 as start time; the event alone has a real one.
    EXPECT_EQ(entry, (TScopeEntry{QStringLiteral("7"), QStringLiteral("Horse Racing"), QString(), 0}));
    ASSERT_TRUE(Store.EventScopes().TryScopeInfo(QStringLiteral("3210_1430"), entry));
    EXPECT_EQ(entry, (TScopeEntry{QStringLiteral("3210_1430"), QStringLiteral("Ascot - 14:30"), QStringLiteral("7"),
                                  Win1430.EventStartTime}));
    ASSERT_TRUE(Store.MarketScopes().TryScopeInfo(QStringLiteral("1.101"), entry));
    EXPECT_EQ(entry, (TScopeEntry{QStringLiteral("1.101"), QStringLiteral("Win"), QStringLiteral("3210_1430"), 0}));
    // Only the market level has a scope; the others have their metadata.
    EXPECT_EQ(Store.MarketScopes().ContextKeys(), QStringList{QStringLiteral("1.101")});
    EXPECT_TRUE(Store.EventScopes().ContextKeys().isEmpty());
    EXPECT_TRUE(Store.SportScopes().ContextKeys().isEmpty());
    // The event has an entry here although its ContextKeys list is empty: ContextKeys counts
    // scopes, ScopeInfos counts metadata.
    EXPECT_EQ(Store.EventScopes().ScopeInfos().size(), 1u);
}

TEST_F(UserVarsTest, NamesAreCaseSensitive)
{
    Store.SetVarInContext(QStringLiteral("count"), 1, Win1430, vsGlobal);
    Store.SetVarInContext(QStringLiteral("Count"), 2, Win1430, vsGlobal);
    EXPECT_EQ(Store.GetResolved(QStringLiteral("count"), Win1430), QVariant(1));
    EXPECT_EQ(Store.GetResolved(QStringLiteral("Count"), Win1430), QVariant(2));
    EXPECT_FALSE(Store.ExistsResolved(QStringLiteral("COUNT"), Win1430));
    // Had the second write replaced the first, one variable would be left instead of two.
    EXPECT_EQ(Store.GlobalScope().Count(), 2);
}

TEST_F(UserVarsTest, TheNearestScopeWinsAndFartherOnesShowAsNearerAreCleared)
{
    const QString name = QStringLiteral("Level");
    Store.SetVarInContext(name, QStringLiteral("global"), Win1430, vsGlobal);
    Store.SetVarInContext(name, QStringLiteral("sport"), Win1430, vsSport);
    Store.SetVarInContext(name, QStringLiteral("event"), Win1430, vsEvent);
    Store.SetVarInContext(name, QStringLiteral("market"), Win1430, vsMarket);
    // A selection travels as its JSON text.
    Store.SetVarInContext(QStringLiteral("Pick"), QStringLiteral("{\"id\":47972,\"hc\":0}"), Win1430, vsMarket);

    // The two arrays run in parallel from the nearest level to the farthest. Each pass reads the
    // value of the current level and then clears that level, so the next pass must see the one
    // behind it.
    const char* const expected[] = {"market", "event", "sport", "global"};
    const TVarScope levels[] = {vsMarket, vsEvent, vsSport, vsGlobal};
    for (int i = 0; i < 4; ++i) {
        QVariant value;
        ASSERT_TRUE(Store.TryGetResolved(name, Win1430, value)) << i;
        EXPECT_EQ(value, QVariant(QLatin1String(expected[i])));
        // Each level is cleared by its own key: market id, event id, sport id, and an empty key
        // for the global level, which has none.
        Store.ClearScope(levels[i], i == 0 ? Win1430.MarketId : i == 1 ? Win1430.EventId : i == 2 ? Win1430.SportId : QString());
    }
    // Starts with a valid value to show that a failed lookup resets it to an invalid QVariant and
    // does not leave the old 5 in place.
    QVariant value = 5;
    EXPECT_FALSE(Store.TryGetResolved(name, Win1430, value));
    EXPECT_FALSE(value.isValid());
    EXPECT_FALSE(Store.ExistsResolved(QStringLiteral("Pick"), Win1430)) << "the market scope went whole";
}

TEST_F(UserVarsTest, PruningRemovesEmptyScopesUpToOneThatHoldsSomething)
{
    const QString name = QStringLiteral("V");
    Store.SetVarInContext(name, 1, Win1430, vsMarket);
    Store.SetVarInContext(name, 2, Win1430, vsEvent);
    Store.SetVarInContext(name, 3, Win1430, vsSport);

    // The event still holds a variable: only the market scope goes.
    ASSERT_TRUE(Store.MarketScopes().Scope(Win1430.MarketId)->RemoveVar(name));
    // The keys run outward from the level being pruned: its own key first, then its ancestors'.
    Store.PruneEmptyAncestors(vsMarket, Win1430.MarketId, Win1430.EventId, Win1430.SportId);
    EXPECT_TRUE(Store.MarketScopes().ContextKeys().isEmpty());
    TScopeEntry entry;
    // Pruning takes the metadata along with the scope.
    EXPECT_FALSE(Store.MarketScopes().TryScopeInfo(Win1430.MarketId, entry));
    EXPECT_EQ(Store.EventScopes().ContextKeys(), QStringList{Win1430.EventId});
    EXPECT_EQ(Store.SportScopes().ContextKeys(), QStringList{Win1430.SportId});

    // A market scope that still holds a variable stops the pruning at once.
    Store.SetVarInContext(name, 4, Place1430, vsMarket);
    // Removing the last variable does not remove the scope. The event scope stays behind empty,
    // and that is what the next prunes have to judge.
    Store.EventScopes().Scope(Win1430.EventId)->RemoveVar(name);
    Store.PruneEmptyAncestors(vsMarket, Place1430.MarketId, Place1430.EventId, Place1430.SportId);
    EXPECT_EQ(Store.MarketScopes().ContextKeys(), QStringList{Place1430.MarketId});
    // The event holds nothing itself, but a market of it does.
    EXPECT_FALSE(Store.IsEventScopeEmpty(Win1430.EventId));
    // Pruning from the event shifts the keys by one place: the event id comes first, the sport id
    // second, and the last one is empty.
    Store.PruneEmptyAncestors(vsEvent, Win1430.EventId, Win1430.SportId, {});
    EXPECT_EQ(Store.EventScopes().ContextKeys(), QStringList{Win1430.EventId});

    // Once the market is empty, the market, its event go, and the sport stays
    // for its own variable.
    Store.MarketScopes().Scope(Place1430.MarketId)->Clear();
    Store.PruneEmptyAncestors(vsMarket, Place1430.MarketId, Place1430.EventId, Place1430.SportId);
    EXPECT_TRUE(Store.MarketScopes().ContextKeys().isEmpty());
    EXPECT_TRUE(Store.EventScopes().ContextKeys().isEmpty());
    EXPECT_FALSE(Store.EventScopes().TryScopeInfo(Place1430.EventId, entry));
    EXPECT_EQ(Store.SportScopes().ContextKeys(), QStringList{Win1430.SportId});

    // Without it the sport goes too, also from a sport-level prune.
    Store.SportScopes().Scope(Win1430.SportId)->Clear();
    // A prune that starts at the global level removes nothing, so the sport scope is still listed
    // although it is empty by now.
    Store.PruneEmptyAncestors(vsGlobal, {}, {}, {});
    EXPECT_EQ(Store.SportScopes().ContextKeys(), QStringList{Win1430.SportId});
    Store.PruneEmptyAncestors(vsSport, Win1430.SportId, {}, {});
    EXPECT_TRUE(Store.SportScopes().ContextKeys().isEmpty());
    EXPECT_TRUE(Store.SportScopes().ScopeInfos().empty());
}

TEST_F(UserVarsTest, ReKeyingARaceMovesItsScopeAndItsMarketsFollow)
{
    Store.SetVarInContext(QStringLiteral("V"), 1, Win1430, vsEvent);
    Store.SetVarInContext(QStringLiteral("W"), 2, Win1430, vsMarket);
    const TDateTime later = EncodeDateTime(2024, 5, 1, 14, 45, 0, 0);
    // Takes the old key, the new key, the new start time and the new display name. The parent is
    // not passed; the entry keeps "7", as checked below.
    Store.EventScopes().UpdateContextKey(Win1430.EventId, QStringLiteral("3210_1445"), later,
                                         QStringLiteral("Ascot - 14:45"));
    // A market's metadata names its event by key, so the markets need this second call to point at
    // the new key. Without it their parent would be a key that no longer has an entry.
    Store.MarketScopes().UpdateParentKeys(Win1430.EventId, QStringLiteral("3210_1445"));

    EXPECT_EQ(Store.EventScopes().ContextKeys(), QStringList{QStringLiteral("3210_1445")});
    TScopeEntry entry;
    ASSERT_TRUE(Store.EventScopes().TryScopeInfo(QStringLiteral("3210_1445"), entry));
    EXPECT_EQ(entry, (TScopeEntry{QStringLiteral("3210_1445"), QStringLiteral("Ascot - 14:45"), QStringLiteral("7"), later}));
    EXPECT_FALSE(Store.EventScopes().TryScopeInfo(Win1430.EventId, entry));
    ASSERT_TRUE(Store.MarketScopes().TryScopeInfo(Win1430.MarketId, entry));
    EXPECT_EQ(entry.ParentKey, QStringLiteral("3210_1445"));
    // Reads go by the ids in the context, so a caller has to use the new event id to reach the
    // moved variable.
    TAppVarContext moved = Win1430;
    moved.EventId = QStringLiteral("3210_1445");
    EXPECT_EQ(Store.GetResolved(QStringLiteral("V"), moved), QVariant(1));
}

TEST_F(UserVarsTest, ReKeyingOntoAKeyThatHasAScopeChangesNothing)
{
    Store.SetVarInContext(QStringLiteral("V"), 1, Win1430, vsEvent);
    Store.SetVarInContext(QStringLiteral("V"), 2, Win1505, vsEvent);
    // Both keys have a scope here. Moving would lose one of the two values, so the call leaves
    // scopes, values and the target's display name as they were.
    Store.EventScopes().UpdateContextKey(Win1430.EventId, Win1505.EventId, 0, QStringLiteral("x"));
    EXPECT_EQ(Sorted(Store.EventScopes().ContextKeys()), QStringList({Win1430.EventId, Win1505.EventId}));
    EXPECT_EQ(Store.GetResolved(QStringLiteral("V"), Win1430), QVariant(1));
    EXPECT_EQ(Store.GetResolved(QStringLiteral("V"), Win1505), QVariant(2));
    TScopeEntry entry;
    ASSERT_TRUE(Store.EventScopes().TryScopeInfo(Win1505.EventId, entry));
    EXPECT_EQ(entry.DisplayName, QStringLiteral("Ascot - 15:05"));

    // Nor does a key without a scope, nor an empty key.
    Store.EventScopes().UpdateContextKey(QStringLiteral("none"), QStringLiteral("other"), 0, {});
    Store.EventScopes().UpdateContextKey(Win1430.EventId, QString(), 0, {});
    EXPECT_EQ(Sorted(Store.EventScopes().ContextKeys()), QStringList({Win1430.EventId, Win1505.EventId}));

    // A scope whose new key already has metadata moves without it.
    Store.EventScopes().RegisterScope(QStringLiteral("3210_1600"), QStringLiteral("kept"), 0, QStringLiteral("7"));
    // RegisterScope gave the new key metadata but no scope, so nothing blocks the move of the
    // variables. The entry already there wins over the name passed here. RegisterScope takes the
    // start time before the parent, the reverse of the field order in TScopeEntry.
    Store.EventScopes().UpdateContextKey(Win1430.EventId, QStringLiteral("3210_1600"), 1, QStringLiteral("new"));
    ASSERT_TRUE(Store.EventScopes().TryScopeInfo(QStringLiteral("3210_1600"), entry));
    EXPECT_EQ(entry.DisplayName, QStringLiteral("kept"));
    EXPECT_TRUE(Store.EventScopes().TryScopeInfo(Win1430.EventId, entry)) << "the old metadata stays";
}

TEST_F(UserVarsTest, ClearingScopesByLevelAndKey)
{
    // Twelve writes, but contexts that share a key write to the same scope: three market scopes,
    // two event scopes, one sport scope and one global variable result.
    for (const TAppVarContext* context : {&Win1430, &Place1430, &Win1505})
        for (const TVarScope level : {vsMarket, vsEvent, vsSport, vsGlobal})
            Store.SetVarInContext(QStringLiteral("V"), 1, *context, level);
    ASSERT_EQ(Store.MarketScopes().ContextKeys().size(), 3);

    Store.ClearScope(vsMarket, Win1430.MarketId);
    EXPECT_EQ(Sorted(Store.MarketScopes().ContextKeys()), QStringList({Place1430.MarketId, Win1505.MarketId}));
    // An empty key stands for the whole level, so the two markets left go together with their
    // metadata.
    Store.ClearScope(vsMarket, {});
    EXPECT_TRUE(Store.MarketScopes().ContextKeys().isEmpty());
    EXPECT_TRUE(Store.MarketScopes().ScopeInfos().empty());

    Store.ClearScope(vsEvent, Win1505.EventId);
    EXPECT_EQ(Store.EventScopes().ContextKeys(), QStringList{Win1430.EventId});
    Store.ClearScope(vsEvent, {});
    EXPECT_TRUE(Store.EventScopes().ContextKeys().isEmpty());

    // A key without a scope is no error and clears nothing.
    Store.ClearScope(vsSport, QStringLiteral("1"));
    EXPECT_EQ(Store.SportScopes().ContextKeys(), QStringList{QStringLiteral("7")});
    Store.ClearScope(vsSport, {});
    EXPECT_TRUE(Store.SportScopes().ContextKeys().isEmpty());

    EXPECT_EQ(Store.GlobalScope().Count(), 1);
    // The global level is a single scope, so a key given for it makes no difference.
    Store.ClearScope(vsGlobal, QStringLiteral("ignored"));
    EXPECT_EQ(Store.GlobalScope().Count(), 0);

    // The market write also registers metadata for the event and the sport, so ClearAll has more
    // to remove than the two variables.
    Store.SetVarInContext(QStringLiteral("V"), 1, Win1430, vsMarket);
    Store.SetVarInContext(QStringLiteral("V"), 1, Win1430, vsGlobal);
    Store.ClearAll();
    EXPECT_TRUE(Store.MarketScopes().ScopeInfos().empty());
    EXPECT_TRUE(Store.SportScopes().ScopeInfos().empty());
    EXPECT_EQ(Store.GlobalScope().Count(), 0);
}

TEST_F(UserVarsTest, EmptyNamesAndKeysAreRefused)
{
    const QString nameError = QStringLiteral("Name cannot be empty.");
    const QString keyError = QStringLiteral("ContextKey cannot be empty.");
    QVariant value;
    EXPECT_EQ(ErrorOf([&] { Store.SetVarInContext({}, 1, Win1430, vsGlobal); }), nameError);
    EXPECT_EQ(ErrorOf([&] { Store.TryGetResolved({}, Win1430, value); }), nameError);
    EXPECT_EQ(ErrorOf([&] { Store.GlobalScope().SetVar({}, 1); }), nameError);
    EXPECT_EQ(ErrorOf([&] { Store.GlobalScope().RemoveVar({}); }), nameError);
    EXPECT_EQ(ErrorOf([&] { Store.MarketScopes().Scope({}); }), keyError);
    // The checks above compare the message; this one pins the exception's class, which callers may
    // catch.
    EXPECT_THROW(Store.MarketScopes().Scope({}), EArgumentException);
    EXPECT_THROW(Store.GetResolved({}, Win1430), EArgumentException);
    EXPECT_EQ(ErrorOf([&] { Store.EventScopes().RegisterScope({}, QStringLiteral("x"), 0, {}); }), keyError);
    // A context may lack the inner ids, but then it cannot be written to at market level: the
    // write fails on the empty key.
    TAppVarContext sportOnly = Win1430;
    sportOnly.EventId.clear();
    sportOnly.MarketId.clear();
    EXPECT_EQ(ErrorOf([&] { Store.SetVarInContext(QStringLiteral("V"), 1, sportOnly, vsMarket); }), keyError);

    // Asking for an empty key or clearing it is allowed, unlike creating a scope for it. TryScope
    // answers false, and ClearContext must simply return, as an exception would fail the test.
    TAppVarScope scope;
    EXPECT_FALSE(Store.MarketScopes().TryScope({}, scope));
    Store.MarketScopes().ClearContext({});
}

TEST_F(UserVarsTest, ScopeOperations)
{
    // Scope creates the scope on first use and hands out the same one afterwards, so variables set
    // through one handle are seen through the other.
    TAppVarScope scope = Store.MarketScopes().Scope(QStringLiteral("1.5"));
    EXPECT_EQ(Store.MarketScopes().Scope(QStringLiteral("1.5")), scope) << "made once";
    scope->SetVar(QStringLiteral("A"), 1);
    scope->SetVar(QStringLiteral("A"), 2);
    scope->SetVar(QStringLiteral("B"), QStringLiteral("b"));
    auto vars = scope->ListVars();
    // ListVars promises no order here, so the pairs are sorted by name. Comparing the names alone
    // keeps QVariant out of the ordering.
    std::sort(vars.begin(), vars.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_EQ(vars[0], std::make_pair(QStringLiteral("A"), QVariant(2)));
    EXPECT_TRUE(scope->RemoveVar(QStringLiteral("A")));
    EXPECT_FALSE(scope->RemoveVar(QStringLiteral("A")));
    QVariant value = 1;
    EXPECT_FALSE(scope->TryGetVar(QStringLiteral("A"), value));
    EXPECT_FALSE(value.isValid());

    // A scope held while it is removed stays usable, but is no longer read.
    Store.ClearScope(vsMarket, QStringLiteral("1.5"));
    scope->SetVar(QStringLiteral("C"), 3);
    // Only the market id is set. A read accepts the empty event and sport ids, where a write at
    // those levels would raise an error.
    TAppVarContext context;
    context.MarketId = QStringLiteral("1.5");
    EXPECT_FALSE(Store.ExistsResolved(QStringLiteral("C"), context));
}

TEST(UserVarsProgramStoreTest, OneStoreForTheProgram)
{
    TAppVarStore& store = AppVarStore();
    // Compares addresses: two calls must return one object, not two equal ones.
    EXPECT_EQ(&store, &AppVarStore());
    TAppVarContext context = RaceMarket(QStringLiteral("1.9"), 9, 0);
    store.SetVarInContext(QStringLiteral("X"), 1, context, vsMarket);
    EXPECT_TRUE(store.ExistsResolved(QStringLiteral("X"), context));
    // This store outlives the test, so what was set has to be removed for later users in the same
    // process.
    store.ClearAll();
}

// Rule tasks, the scheduler and the user interface use the store at once.
TEST(UserVarsThreadsTest, SettingResolvingPruningAndReKeyingAtOnce)
{
    TAppVarStore store;
    std::atomic<bool> failed{false};
    // Gives seven market ids, "1.0" to "1.6", and three events at 14:00, 14:10 and 14:20. As 7 and
    // 3 share no factor, a market turns up under different events: "1.0" is under 14:00 for i = 0
    // and under 14:10 for i = 7.
    const auto context = [](int i) { return RaceMarket(QStringLiteral("1.%1").arg(i % 7), 14, i % 3 * 10); };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i)
            store.SetVarInContext(QStringLiteral("V%1").arg(i % 5), i, context(i), static_cast<TVarScope>(i % 4));
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
            QVariant value;
            // A missing variable is no failure, since another thread may have removed it. A value
            // that was found must be readable as a number, because the writer stores nothing but
            // int.
            if (store.TryGetResolved(QStringLiteral("V%1").arg(i % 5), context(i), value) && !value.canConvert<int>())
                failed = true;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
            const TAppVarContext c = context(i);
            TAppVarScope scope;
            if (store.MarketScopes().TryScope(c.MarketId, scope))
                scope->RemoveVar(QStringLiteral("V%1").arg(i % 5));
            // Runs while the first thread may be filling the same scope, so the check for
            // emptiness and the removal meet concurrent writes.
            store.PruneEmptyAncestors(vsMarket, c.MarketId, c.EventId, c.SportId);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
            // Moves the events round in a ring: 1400 to 1410, 1410 to 1420, 1420 to 1400. The
            // padding turns 0 into "00", which matches the ids RaceMarket builds.
            const QString from = QStringLiteral("3210_14%1").arg(i % 3 * 10, 2, 10, QLatin1Char('0'));
            const QString to = QStringLiteral("3210_14%1").arg((i + 1) % 3 * 10, 2, 10, QLatin1Char('0'));
            store.EventScopes().UpdateContextKey(from, to, 0, QStringLiteral("moved"));
            store.MarketScopes().UpdateParentKeys(from, to);
            store.EventScopes().ScopeInfos();
        }
    });
    // The threads use the store and the flag by reference, so they must end before either goes
    // away. Destroying a std::thread that was not joined would also end the program.
    for (std::thread& thread : threads)
        thread.join();
    // What the store holds at the end depends on how the threads interleaved, so it is not
    // checked. The test asks that all loops finish and that no odd value was read.
    EXPECT_FALSE(failed.load());
}
