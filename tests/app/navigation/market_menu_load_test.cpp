/*
 * Runs TMarketMenuData's loading against a local exchange double and checks when the cache file is
 * used, when the menu is downloaded, and what is left in the file and in the installed document.
 * The cached and downloaded menus begin with different event types, so the first name tells where
 * a result came from. The cache's age is the difference between its modification time and the
 * test's manual clock. AsyncRefresh finishes through the event loop, so those tests must pump
 * events until its completion has run.
 */
#include <app/navigation/market_menu_data.h>

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts with Soccer where the cached text starts with Tennis. The accented name makes a wrong
// encoding visible on the way through download and cache.
const std::string Downloaded =
    R"({"type":"GROUP","name":"ROOT","id":0,"children":[{"type":"EVENT_TYPE","name":"Soccer","id":1,"children":[)"
    R"({"type":"EVENT","name":"Malmö FF v AIK","id":5,"children":[{"type":"MARKET","name":"Match Odds",)"
    R"("id":"1.77","marketType":"MATCH_ODDS","marketStartTime":"2026-03-05T12:00:00.000Z"}]}]}]})";
const char* const Cached =
    R"({"type":"GROUP","name":"ROOT","id":0,"children":[{"type":"EVENT_TYPE","name":"Tennis","id":2,"children":[)"
    R"({"type":"EVENT","name":"A v B","id":6}]}]})";

// The menu loader against the local exchange, logged in through the shared
// client, with its cache in a folder of its own and a clock of the test's.
class MarketMenuLoadTest : public TExchangeDoubleTest {
protected:
    // The token and the creator are set before RecreateMainSessionAPI, so that the session is made
    // with both in place.
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        ASSERT_TRUE(Folder.isValid());
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        RecreateMainSessionAPI();
        Double().SetNavigationMenu(Downloaded);
        CacheFile = Folder.filePath(QStringLiteral("MenuCache.dat"));
    }
    void TearDown() override
    {
        // Workers must have ended before the sessions are finalized, since a running load may
        // still be using one.
        EXPECT_TRUE(PumpUntil([] { return RunningWorkerThreadCount() == 0; }, 15000));
        FinalizeSessionAPIs(5000);
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
    }

    // A cache file dated `fileTime`.
    void WriteCache(const QString& text, TDateTime fileTime)
    {
        QFile file(CacheFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        // Flushed before the date is set: a buffered write reaching the disk afterwards would
        // change the modification time again.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(DateTimeToQDateTime(fileTime), QFileDevice::FileModificationTime));
    }
    QByteArray CacheBytes() const
    {
        QFile file(CacheFile);
        // A missing file gives empty bytes, so a comparison fails normally.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    size_t MenuRequests() const { return Double().CallsTo(TExchangeDouble::MenuPath).size(); }
    // Needs a loaded menu, so callers assert result.Menu first.
    static std::string FirstName(const TMenuLoadResult& result)
    {
        return (*result.Menu)["children"][0]["name"].get<std::string>();
    }

    QTemporaryDir Folder;
    QString CacheFile;
    // The order of these members matters: Time starts from FileTime and UseTime refers to Time.
    // Destruction runs in reverse, so UseTime goes before the clock it refers to.
    const TDateTime FileTime = EncodeDateTime(2026, 3, 5, 9, 0, 0, 0);
    TManualClock Time{FileTime};
    TScopedClock UseTime{Time};
};

} // namespace

TEST_F(MarketMenuLoadTest, AFreshCacheIsUsedWithoutAskingTheExchange)
{
    WriteCache(QString::fromUtf8(Cached), FileTime);
    Time.SetNow(FileTime + 5 * OneMinute);
    // The last two arguments tell whether a document is already loaded and the file time it came
    // from; here there is none.
    TMenuLoadResult result = TMarketMenuData::LoadMenu(CacheFile, false, 0);
    ASSERT_TRUE(result.Menu);
    EXPECT_EQ(FirstName(result), "Tennis");
    // A second of tolerance, because file systems and conversions may round the time.
    EXPECT_NEAR(result.FileTime, FileTime, OneSecond);
    EXPECT_EQ(MenuRequests(), 0u);
    // Loaded already from this file: nothing new.
    TMenuLoadResult again = TMarketMenuData::LoadMenu(CacheFile, true, result.FileTime);
    // The file is unchanged since that load, so the caller keeps what it has.
    EXPECT_FALSE(again.Replaced);
    EXPECT_EQ(MenuRequests(), 0u);
}

TEST_F(MarketMenuLoadTest, AStaleOrFutureCacheIsDownloadedAgainOnce)
{
    // Eleven minutes old, and dated one minute in the future: both count as stale.
    for (TDateTime now : {FileTime + 11 * OneMinute, FileTime - OneMinute}) {
        Double().ClearCalls();
        // Written anew for each round, because the round before replaced it with the download.
        WriteCache(QString::fromUtf8(Cached), FileTime);
        Time.SetNow(now);
        // A document loaded from this same file does not prevent the download once the file is
        // stale.
        TMenuLoadResult result = TMarketMenuData::LoadMenu(CacheFile, true, FileTime);
        EXPECT_EQ(MenuRequests(), 1u);
        ASSERT_TRUE(result.Menu);
        EXPECT_EQ(FirstName(result), "Soccer");
        EXPECT_EQ((*result.Menu)["children"][0]["children"][0]["name"], "Malmö FF v AIK");
        // The cache holds the downloaded text byte for byte.
        EXPECT_EQ(CacheBytes(), QByteArray::fromStdString(Downloaded));
    }
}

TEST_F(MarketMenuLoadTest, ADownloadWithoutRootWordIsNeitherParsedNorCached)
{
    WriteCache(QString::fromUtf8(Cached), FileTime);
    Time.SetNow(FileTime + OneHour);
    // Valid JSON, but without the quoted word ROOT that marks a navigation document.
    Double().SetNavigationMenu(R"({"type":"GROUP","name":"TOP","children":[]})");
    TMenuLoadResult result = TMarketMenuData::LoadMenu(CacheFile, false, 0);
    EXPECT_EQ(MenuRequests(), 1u);
    EXPECT_FALSE(result.Replaced);
    // The old cache survives, stale as it is; a rejected answer must not overwrite it.
    EXPECT_EQ(CacheBytes(), QByteArray(Cached));
}

TEST_F(MarketMenuLoadTest, NotLoggedInLoadsNothingAndAsksNothing)
{
    // With the sessions finalized there is no logged-in client to ask, and no cache file exists
    // either.
    FinalizeSessionAPIs(5000);
    TMenuLoadResult result = TMarketMenuData::LoadMenu(CacheFile, false, 0);
    EXPECT_FALSE(result.Replaced);
    EXPECT_EQ(MenuRequests(), 0u);
    EXPECT_FALSE(QFile::exists(CacheFile));
}

TEST_F(MarketMenuLoadTest, TheRefreshInstallsInItsCompletionAndAFailureKeepsTheDocument)
{
    // The folder is still empty, so the first refresh has to download.
    TMarketMenuData data(Folder.path());
    bool done = false;
    std::exception_ptr error;
    data.AsyncRefresh([&](std::exception_ptr ex) {
        error = ex;
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done; }, 15000));
    EXPECT_FALSE(error);
    ASSERT_NE(data.Menu(), nullptr);
    EXPECT_EQ((*data.Menu())["children"][0]["name"], "Soccer");
    // Kept to show later that the very same document is still installed, not an equal one.
    const nlohmann::json* installed = data.Menu();

    // Stale again, and the download fails: the error reaches the completion,
    // the document stays.
    Time.SetNow(data.MenuFileTime() + OneHour);
    Double().InjectFault(TExchangeDouble::MenuPath, TDoubleFault::Close().Once());
    // Must be reset, or the wait below would end at once on the first refresh's result.
    done = false;
    data.AsyncRefresh([&](std::exception_ptr ex) {
        error = ex;
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done; }, 15000));
    EXPECT_TRUE(error);
    EXPECT_EQ(data.Menu(), installed);
}

TEST_F(MarketMenuLoadTest, TheCompletionIsDroppedOnceTheDataHasGone)
{
    // Lives outside the block, so a late completion could still write to it without harm to the
    // test.
    bool called = false;
    {
        TMarketMenuData data(Folder.path());
        // The data is destroyed right after this, without waiting for the load to finish.
        data.AsyncRefresh([&](std::exception_ptr) { called = true; });
    }
    EXPECT_TRUE(PumpUntil([] { return RunningWorkerThreadCount() == 0; }, 15000));
    // The worker may have posted its completion just before ending. Pumping now gives it the
    // chance to arrive, so that false means it was dropped and not merely still waiting.
    PumpEvents(10);
    EXPECT_FALSE(called);
}
