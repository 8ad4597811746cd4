#pragma once

#include <app/navigation/market_menu_item.h>
#include <model/date_time.h>

#include <nlohmann/json.hpp>

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

// The exchange's navigation document as the navigation menu reads it: the
// checks on a downloaded or cached text, and the trimming and the program's
// own groups applied to a parsed document.
namespace MenuDocument {

// Ids of the event types the program singles out.
constexpr qint64 SoccerId = 1;
constexpr qint64 HorseRacingId = 7;
constexpr qint64 GreyhoundId = 4339;
// Ids of the groups the program adds at the root.
constexpr qint64 SoccerFixturesGroupId = -194;
constexpr qint64 HorseCardGroupId = -193;
constexpr qint64 GreyhoundCardGroupId = -192;
// The first id given to a fixtures day node at every load.
constexpr qint64 FirstFixtureDayId = 9000000;

// The key of a fixture under its day naming the soccer event it stands for:
// the event's place in a depth-first walk of the soccer tree that does not
// enter markets and races (the root child with SoccerId is place 0). The
// entry carries the event's own keys; its children are the event's.
inline constexpr const char* FixtureSourceKey = "fixtureSource";

// How long a cached navigation document is used before it is downloaded again.
constexpr TDateTime CacheLifetime = 10 * OneMinute;

// A text counts as a navigation document only when it holds one of the quoted
// root words.
bool IsNavigationDocument(const QString& text);

// The cache, written at fileTime, may be used at now: [fileTime, fileTime + 10 min).
// A file dated ahead of the clock is stale.
bool IsCacheFresh(TDateTime fileTime, TDateTime now);

// The name of the fixtures day holding a local start, "Fixtures 05 March".
QString FixtureDayName(TDateTime localStart);

// Drops empty event types at the root, race nodes everywhere, and the keys the
// menu never reads.
void TrimMenu(nlohmann::json& root);

// Appends "Soccer - Fixtures", "Horse Racing - Todays Card" and
// "Greyhound - Todays Card" for the event types present at the root.
void AddMenuGroups(nlohmann::json& root);

// The nodes of the soccer tree of a document in the order of the walk that
// FixtureSourceKey counts.
std::vector<const nlohmann::json*> SoccerWalk(const nlohmann::json& root);

// Parses a navigation text, trims it and adds the groups; a null value when
// the text is not valid JSON.
nlohmann::json ParseMenu(const QString& text);

// Writes the cache text as UTF-8 through a temporary file and a rename, so a
// write cut short never leaves a truncated cache. Raises on failure.
void WriteMenuCache(const QString& fileName, const QString& text);

} // namespace MenuDocument

// What one load of the navigation document found: a new parsed document with
// the cache file's time, or nothing new.
struct TMenuLoadResult {
    std::shared_ptr<const nlohmann::json> Menu;
    TDateTime FileTime = 0;
    // A document was read or downloaded (Menu is null when it was not JSON).
    bool Replaced = false;
};

// The program's copy of the exchange's navigation document: kept in
// "MenuCache.dat" for ten minutes, parsed, trimmed and extended in memory.
// A load runs on a worker and builds a new document; only the completion, on
// the user-interface thread, installs it, so the menu never reads a document
// being written.
class TMarketMenuData {
public:
    using TCompletion = std::function<void(std::exception_ptr)>;

    // `cacheFolder` empty: the user data folder.
    explicit TMarketMenuData(QString cacheFolder = QString());
    ~TMarketMenuData();
    TMarketMenuData(const TMarketMenuData&) = delete;
    TMarketMenuData& operator=(const TMarketMenuData&) = delete;

    QString CacheFileName() const;

    // Starts a load on a worker; `completion` runs on the user-interface
    // thread after the new document (if any) is installed, with the error
    // that ended the load or null. Dropped when this object has gone.
    void AsyncRefresh(TCompletion completion);

    // The load itself, for the worker: uses the cache while fresh and not
    // newer than what is loaded, else downloads it while logged in.
    static TMenuLoadResult LoadMenu(const QString& cacheFileName, bool loaded, TDateTime loadedFileTime);

    // On the user-interface thread.
    void Install(const TMenuLoadResult& result);
    const nlohmann::json* Menu() const { return FJMenu.get(); }
    bool Loaded() const { return FLoaded; }

    // Replaces the children of `node` with those of its match in the loaded
    // document, sorted by start, full name and name. At `root` the My Markets
    // node stays. A market id that is not two numbers around a point raises
    // EConvertError; the children added before it stay.
    void PopulateNode(TNewBFMenuItem* root, TNewBFMenuItem* myMarkets, TNewBFMenuItem* node) const;
    TDateTime MenuFileTime() const { return FJMenuFileDT; }

private:
    // The object whose "children" stand for `object`'s: the soccer event of a
    // fixture entry, else the object itself.
    const nlohmann::json& ChildrenSource(const nlohmann::json& object) const;

    QString FCacheFolder;
    std::shared_ptr<const nlohmann::json> FJMenu;
    // The soccer walk of FJMenu, built when a fixture entry is first opened.
    mutable std::vector<const nlohmann::json*> FSoccerWalk;
    mutable const nlohmann::json* FSoccerWalkOf = nullptr;
    TDateTime FJMenuFileDT = 0;
    bool FLoaded = false;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
