/*
 * Turns the exchange's navigation JSON into the tree behind the market menu. A load takes the text
 * from a fresh cache file or a download, trims it, and appends groups computed from the same tree:
 * soccer fixtures by day and two racing cards. It runs on a worker with copies of the state it
 * needs; the result is installed on the user-interface thread, which then builds menu items one
 * level at a time by retracing ids from the root. Fixture entries hold a place in the soccer walk
 * instead of children, so the tree must stay unchanged once the groups are added.
 */
#include "app/navigation/market_menu_data.h"

#include <exchange/exchange_api.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/data_folders.h>
#include <model/main_thread_notify.h>
#include <model/date_utils.h>
#include <model/exception.h>
#include <model/text_utils.h>
#include <model/translation.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace MenuDocument {

namespace {

using nlohmann::json;

// find() on a value that is not an object gives end(), so this and the helpers below accept
// arrays, numbers and null. A missing or non-string type reads as an empty string, which equals
// none of the type names compared here.
std::string TypeOf(const json& node)
{
    auto it = node.find("type");
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QString NameOf(const json& node)
{
    auto it = node.find("name");
    return it != node.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Accepts an id written as a number or as a string: both 7 and "7" match 7. A string that is not
// wholly an integer, such as a market's "1.234", matches nothing.
bool HasId(const json& node, qint64 id)
{
    auto it = node.find("id");
    if (it == node.end())
        return false;
    if (it->is_number_integer())
        return it->get<qint64>() == id;
    if (it->is_string()) {
        bool ok = false;
        qint64 value = QString::fromStdString(it->get<std::string>()).toLongLong(&ok);
        return ok && value == id;
    }
    return false;
}

bool HasChildren(const json& node)
{
    auto it = node.find("children");
    return it != node.end() && it->is_array() && !it->empty();
}

const json* FindRootChild(const json& root, qint64 id)
{
    auto it = root.find("children");
    if (it == root.end() || !it->is_array())
        return nullptr;
    for (auto& child : *it)
        if (HasId(child, id))
            return &child;
    return nullptr;
}

// Iterative: a hostile document may nest thousands of levels, more than the
// stack holds.
void TrimNode(json& top)
{
    std::vector<json*> pending{&top};
    while (!pending.empty()) {
        json& node = *pending.back();
        pending.pop_back();
        std::string type = TypeOf(node);
        if (type == "MARKET") {
            node.erase("exchangeId");
            node.erase("numberOfWinners");
        } else if (type == "EVENT") {
            node.erase("countryCode");
        }
        // The key is the program's own: one sent by the exchange means nothing.
        if (node.is_object())
            node.erase(FixtureSourceKey);
        auto it = node.find("children");
        if (it == node.end() || !it->is_array())
            continue;
        // Races go first, in one pass (an erase moves the elements after it).
        auto& children = it->get_ref<json::array_t&>();
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [](const json& child) { return TypeOf(child) == "RACE"; }),
                       children.end());
        // Pointers are taken only after the races are gone, because removing elements shifts the
        // rest and would leave pending addresses on other nodes. Later steps change a child's
        // contents, not this array.
        for (auto& child : children)
            if (child.is_object())
                pending.push_back(&child);
    }
}

// A copy built without recursion, for subtrees of any depth.
json DeepCopy(const json& source)
{
    const auto emptyLike = [](const json& value) {
        return value.is_array() ? json::array() : value.is_object() ? json::object() : value;
    };
    json result = emptyLike(source);
    std::vector<std::pair<const json*, json*>> pending;
    if (source.is_structured())
        pending.emplace_back(&source, &result);
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        if (from->is_array()) {
            // Reserved so the elements stay where the pending pairs point.
            to->get_ref<json::array_t&>().reserve(from->size());
            for (const auto& element : *from) {
                to->push_back(emptyLike(element));
                if (element.is_structured())
                    pending.emplace_back(&element, &to->back());
            }
        } else {
            for (auto it = from->begin(); it != from->end(); ++it) {
                json& member = (*to)[it.key()] = emptyLike(it.value());
                if (it.value().is_structured())
                    pending.emplace_back(&it.value(), &member);
            }
        }
    }
    return result;
}

// The soccer walk: every node from the top in depth-first order, not into
// markets and races. A fixture's entry under its day names its event by its
// place in this walk.
template <typename TVisit>
void WalkSoccer(const json& top, TVisit visit)
{
    std::vector<const json*> pending{&top};
    qint64 ordinal = 0;
    while (!pending.empty()) {
        const json& node = *pending.back();
        pending.pop_back();
        // The number is given before the type test, so markets use up places too. With soccer at
        // 0, its first event at 1 and that event's one market at 2, the next event is 3.
        visit(node, ordinal++);
        std::string type = TypeOf(node);
        if (type == "MARKET" || type == "RACE")
            continue;
        // Children are pushed last to first, so the first is popped next and its whole subtree is
        // visited before its sibling.
        if (auto it = node.find("children"); it != node.end() && it->is_array())
            for (size_t i = it->size(); i-- > 0;)
                pending.push_back(&(*it)[i]);
    }
}

json NewGroup(const char* name, qint64 id)
{
    return json{{"name", TranslateText(name).toStdString()}, {"id", id}, {"type", "GROUP"}};
}

void AppendChild(json& parent, json child)
{
    // operator[] creates a null "children" when the key is absent, and push_back turns that null
    // into an array, so a new group needs no array beforehand.
    parent["children"].push_back(std::move(child));
}

// The local start of a fixture: the first market reached by always taking the
// first child. Nested events share the end of their chains, so every node's
// answer is kept: the walks of all events together stay linear.
class TFixtureStarts {
public:
    // Walks down until a market, a node without children or a node already answered, then stores
    // the outcome for the whole path, failures included. If event A starts with event B, asking
    // for A also answers B. `start` is left alone when the result is false. Keys are node
    // addresses, so the tree must not change while this object is in use.
    bool Find(const json& event, TDateTime& start)
    {
        std::vector<const json*> path;
        std::optional<TDateTime> result;
        const json* node = &event;
        while (true) {
            if (auto known = FKnown.find(node); known != FKnown.end()) {
                result = known->second;
                break;
            }
            path.push_back(node);
            auto it = node->find("children");
            if (it == node->end() || !it->is_array() || it->empty())
                break;
            node = &(*it)[0];
            if (TypeOf(*node) == "MARKET") {
                auto time = node->find("marketStartTime");
                if (time != node->end() && time->is_string())
                    result = ParseISODateTimeLocal(QString::fromStdString(time->get<std::string>()));
                break;
            }
        }
        for (const json* walked : path)
            FKnown.emplace(walked, result);
        if (result)
            start = *result;
        return result.has_value();
    }

private:
    std::unordered_map<const json*, std::optional<TDateTime>> FKnown;
};

// A fixture is entered under its day as its own keys without its children,
// plus FixtureSourceKey: the events of a soccer tree may nest, and a copy of
// each with its subtree would grow with the square of the depth.
void CollectFixtures(const json& soccer, json& group, qint64& nextDayId)
{
    TFixtureStarts starts;
    QHash<QString, size_t> days;
    WalkSoccer(soccer, [&](const json& node, qint64 ordinal) {
        if (TypeOf(node) != "EVENT")
            return;
        QString name = NameOf(node);
        TDateTime start = 0;
        // The name test comes first, so a start is searched only for events named like "A v B" or
        // "A - B". An event with no start found along its first children is left out.
        if (!(name.contains(QLatin1String(" v ")) || name.contains(QLatin1String(" - "))) || !starts.Find(node, start))
            return;
        QString dayName = FixtureDayName(start);
        // Days by their names regardless of letter case.
        auto known = days.find(dayName.toCaseFolded());
        // A new day takes its first fixture's start as its date, time of day included, and the
        // next id: 9000000, then 9000001. Later fixtures of that day leave the date as it is.
        if (known == days.end()) {
            AppendChild(group,
                        json{{"name", dayName.toStdString()}, {"type", "FIXDATE"}, {"id", nextDayId++}, {"date", start}});
            known = days.insert(dayName.toCaseFolded(), group["children"].size() - 1);
        }
        // Days are remembered by index because adding one can reallocate the array and move the
        // others, which would invalidate a stored pointer.
        json* day = &group["children"][known.value()];
        json entry = json::object();
        for (auto it = node.begin(); it != node.end(); ++it)
            if (it.key() != "children")
                entry[it.key()] = DeepCopy(it.value());
        entry[FixtureSourceKey] = ordinal;
        AppendChild(*day, std::move(entry));
    });
}

bool IsCardMarketType(const std::string& type)
{
    static const std::array<const char*, 8> Types = {"WIN", "PLACE", "OTHER_PLACE", "FORECAST", "REV_FORECAST",
                                                     "WITHOUT_FAV", "MATCH_BET", "EACH_WAY"};
    for (const char* candidate : Types)
        if (type == candidate)
            return true;
    return false;
}

// The venue of a meeting's name: its first word, plus a second word such as
// "(GB)".
QString VenueName(const QString& eventName)
{
    // "Ascot (GB) 5th Mar" gives "Ascot (GB)" and "Ascot 5th Mar" gives "Ascot"; a name of blanks
    // gives an empty venue.
    QStringList words = eventName.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QString();
    QString venue = words[0].trimmed();
    if (words.size() > 1 && words[1].contains(QLatin1Char('(')) && words[1].contains(QLatin1Char(')')))
        venue += QLatin1Char(' ') + words[1];
    return venue;
}

// The part put after the venue to tell apart the markets of one meeting. A horse race's win market
// "R3 1m Hcap" gives "R3", while "1m Hcap" gives nothing; an each-way market named "Each Way"
// gives "(Each Way)". An empty result leaves the venue alone.
QString CardSuffix(const std::string& marketType, const QString& marketName, bool horseRacing)
{
    if (marketType == "WIN") {
        if (!horseRacing)
            return QString();
        if (marketName.size() >= 2 && marketName[0] == QLatin1Char('R') && marketName[1] >= QLatin1Char('1') &&
            marketName[1] <= QLatin1Char('9'))
            return marketName.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
        return QString();
    }
    if (marketType == "PLACE")
        return QStringLiteral("(Place)");
    if (marketType == "OTHER_PLACE")
        return horseRacing ? QStringLiteral("(%1)").arg(marketName.trimmed()) : QString();
    if (marketType == "EACH_WAY")
        return QStringLiteral("(%1)").arg(marketName.trimmed());
    if (marketType == "FORECAST")
        return QStringLiteral("(F/C)");
    if (marketType == "REV_FORECAST")
        return QStringLiteral("(RFC)");
    if (marketType == "WITHOUT_FAV")
        return QStringLiteral("(W/O)");
    if (marketType == "MATCH_BET")
        return QStringLiteral("(AvB)");
    return QString();
}

void CollectCard(const json& top, json& group, bool horseRacing)
{
    // Depth first in document order, each node with the nearest event among
    // its open ancestors.
    std::vector<std::pair<const json*, const json*>> pending;
    // Pushed last to first so that popping restores document order. `top` is entered with no
    // event, so a market without an event above it is left out of the card.
    const auto pushChildren = [&pending](const json& node, const json* nearestEvent) {
        if (auto it = node.find("children"); it != node.end() && it->is_array())
            for (size_t i = it->size(); i-- > 0;)
                pending.emplace_back(&(*it)[i], nearestEvent);
    };
    pushChildren(top, nullptr);
    while (!pending.empty()) {
        auto [node, nearestEvent] = pending.back();
        pending.pop_back();
        std::string type = TypeOf(*node);
        if (type == "RACE")
            continue;
        if (type != "MARKET") {
            pushChildren(*node, type == "EVENT" ? node : nearestEvent);
            continue;
        }
        auto marketType = node->find("marketType");
        if (!nearestEvent || marketType == node->end() || !marketType->is_string() ||
            !IsCardMarketType(marketType->get<std::string>()))
            continue;
        json copy = DeepCopy(*node);
        QString name = VenueName(NameOf(*nearestEvent));
        QString suffix = CardSuffix(marketType->get<std::string>(), NameOf(*node), horseRacing);
        // An event "Ascot 5th Mar" and its win market "R3 1m Hcap" become "Ascot R3". A suffix
        // already within the venue is not added again.
        if (!suffix.isEmpty() && !name.contains(suffix))
            name += QLatin1Char(' ') + suffix;
        copy["name"] = name.toStdString();
        AppendChild(group, std::move(copy));
    }
}

} // namespace

bool IsNavigationDocument(const QString& text)
{
    return text.contains(QLatin1String("\"ROOT\"")) || text.contains(QLatin1String("\"Root\"")) ||
           text.contains(QLatin1String("\"root\""));
}

bool IsCacheFresh(TDateTime fileTime, TDateTime now)
{
    return now >= fileTime && now < fileTime + CacheLifetime;
}

QString FixtureDayName(TDateTime localStart)
{
    TDateTimeParts parts = DecodeDateTime(localStart);
    return QStringLiteral("%1 %2 %3")
        .arg(TranslateText("Fixtures"))
        .arg(parts.Day, 2, 10, QLatin1Char('0'))
        .arg(GetEnglishSettings().FormatSettings().LongMonthNames[parts.Month - 1]);
}

void TrimMenu(json& root)
{
    // Goes backwards so that erasing a child does not shift those still to be tested.
    auto it = root.find("children");
    if (it != root.end() && it->is_array())
        for (size_t i = it->size(); i-- > 0;)
            if (!HasChildren((*it)[i]))
                it->erase(i);
    TrimNode(root);
}

// Each event type is looked up afresh: appending a group can reallocate the root's children, after
// which a pointer found earlier is no longer valid. A group is appended even when nothing was
// collected for it.
void AddMenuGroups(json& root)
{
    if (const json* soccer = FindRootChild(root, SoccerId)) {
        json group = NewGroup("Soccer - Fixtures", SoccerFixturesGroupId);
        qint64 nextDayId = FirstFixtureDayId;
        CollectFixtures(*soccer, group, nextDayId);
        root["children"].push_back(std::move(group));
    }
    if (const json* horses = FindRootChild(root, HorseRacingId)) {
        json group = NewGroup("Horse Racing - Todays Card", HorseCardGroupId);
        CollectCard(*horses, group, true);
        root["children"].push_back(std::move(group));
    }
    if (const json* dogs = FindRootChild(root, GreyhoundId)) {
        json group = NewGroup("Greyhound - Todays Card", GreyhoundCardGroupId);
        CollectCard(*dogs, group, false);
        root["children"].push_back(std::move(group));
    }
}

std::vector<const json*> SoccerWalk(const json& root)
{
    std::vector<const json*> nodes;
    // The same root child the fixtures were collected from: the added groups
    // come after it.
    if (const json* soccer = FindRootChild(root, SoccerId))
        WalkSoccer(*soccer, [&nodes](const json& node, qint64) { nodes.push_back(&node); });
    return nodes;
}

json ParseMenu(const QString& text)
{
    json root = json::parse(text.toStdString(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return json();
    // Trimming must come first. It erases FixtureSourceKey throughout, which after the next step
    // would wipe the program's own entries, and it removes races, which would shift the places
    // that WalkSoccer counts.
    TrimMenu(root);
    AddMenuGroups(root);
    return root;
}

void WriteMenuCache(const QString& fileName, const QString& text)
{
    SaveBytesToFile(text.toUtf8(), fileName);
}

} // namespace MenuDocument

namespace {

TDateTime FileTime(const QString& fileName)
{
    return QDateTimeToDateTime(QFileInfo(fileName).lastModified());
}

// An unreadable file gives an empty text, which LoadMenu handles like a missing cache by trying a
// download.
QString ReadCache(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

TMarketMenuData::TMarketMenuData(QString cacheFolder)
    : FCacheFolder(std::move(cacheFolder))
{
}

TMarketMenuData::~TMarketMenuData() = default;

QString TMarketMenuData::CacheFileName() const
{
    QString folder = FCacheFolder.isEmpty() ? GetUserDataFolder(true) : FCacheFolder;
    return QDir(folder).filePath(QStringLiteral("MenuCache.dat"));
}

// Static and given copies of the loaded state, so the worker reads no member that Install may
// change meanwhile. A stale cache is not a fallback: without a logged-in session the result then
// stays unreplaced and Install keeps the present document.
TMenuLoadResult TMarketMenuData::LoadMenu(const QString& cacheFileName, bool loaded, TDateTime loadedFileTime)
{
    TMenuLoadResult result;
    QString text;
    if (QFileInfo::exists(cacheFileName)) {
        const TDateTime fileTime = FileTime(cacheFileName);
        if (MenuDocument::IsCacheFresh(fileTime, Clock().Now())) {
            if (loaded && loadedFileTime >= fileTime)
                return result;
            text = ReadCache(cacheFileName);
            if (!MenuDocument::IsNavigationDocument(text))
                text.clear();
        }
    }
    if (text.isEmpty()) {
        std::shared_ptr<TExchangeAPI> client = SessionAPIClient();
        if (client && client->GetIsLoggedIn() && client->GetMarketNavigationMenu(text)) {
            // The old cache is replaced only by a document, and in one step.
            if (MenuDocument::IsNavigationDocument(text)) {
                CreateFolderPath(QFileInfo(cacheFileName).absolutePath());
                MenuDocument::WriteMenuCache(cacheFileName, text);
            }
        }
    }
    if (text.isEmpty() || !MenuDocument::IsNavigationDocument(text))
        return result;
    // Set before parsing: a text that passed the word test but is not valid JSON returns with
    // Replaced true and a null Menu, and Install then drops the old document.
    result.Replaced = true;
    nlohmann::json menu = MenuDocument::ParseMenu(text);
    if (!menu.is_null()) {
        result.Menu = std::make_shared<const nlohmann::json>(std::move(menu));
        // Taken from the file after any write, so the next load sees equal times and skips the
        // file while it is fresh.
        result.FileTime = FileTime(cacheFileName);
    }
    return result;
}

void TMarketMenuData::Install(const TMenuLoadResult& result)
{
    if (!result.Replaced)
        return;
    FJMenu = result.Menu;
    // The walk holds raw pointers into the document just replaced. The owner mark is reset too: a
    // new document could be allocated at the old address and be taken for the one already walked.
    FSoccerWalk.clear();
    FSoccerWalkOf = nullptr;
    // With a null menu this turns false, so the next load reads even a fresh file rather than
    // skipping it by its time.
    FLoaded = FJMenu != nullptr;
    if (FJMenu)
        FJMenuFileDT = result.FileTime;
}

void TMarketMenuData::AsyncRefresh(TCompletion completion)
{
    auto result = std::make_shared<TMenuLoadResult>();
    const QString fileName = CacheFileName();
    const bool loaded = FLoaded;
    const TDateTime loadedFileTime = FJMenuFileDT;
    std::weak_ptr<int> alive = FAlive;
    ExecInWorkerThreadQueued(
        TWorkContext(std::weak_ptr<int>(FAlive)),
        [result, fileName, loaded, loadedFileTime](TObject*) {
            *result = LoadMenu(fileName, loaded, loadedFileTime);
        },
        [this, alive, result, completion = std::move(completion)](TObject*, const Exception* ex) {
            // `this` may be used only after this test: FAlive is released with the object, and the
            // weak pointer then reports it gone.
            if (alive.expired())
                return;
            // After an error Install is skipped and the previous document stays; the completion
            // still runs and receives the error.
            std::exception_ptr error;
            if (ex)
                error = ex->Recreate();
            else
                Install(*result);
            if (completion)
                completion(error);
        });
}

namespace {

} // namespace

const nlohmann::json& TMarketMenuData::ChildrenSource(const nlohmann::json& object) const
{
    auto source = object.find(MenuDocument::FixtureSourceKey);
    if (source == object.end() || !source->is_number_integer() || !FJMenu)
        return object;
    // Built on first need and kept for as long as the same document is installed. It repeats the
    // walk that numbered the fixtures, over a soccer tree unchanged since, so the numbers agree.
    if (FSoccerWalkOf != FJMenu.get()) {
        FSoccerWalk.clear();
        FSoccerWalkOf = FJMenu.get();
        FSoccerWalk = MenuDocument::SoccerWalk(*FJMenu);
    }
    const qint64 place = source->get<qint64>();
    // A place outside the walk falls back to the object itself.
    return place >= 0 && place < static_cast<qint64>(FSoccerWalk.size()) ? *FSoccerWalk[static_cast<size_t>(place)]
                                                                          : object;
}

namespace {

// The first object of `children` with this id.
const nlohmann::json* ChildWithId(const nlohmann::json& parent, qint32 itemId)
{
    auto it = parent.find("children");
    if (it == parent.end() || !it->is_array())
        return nullptr;
    for (const auto& child : *it) {
        auto id = child.find("id");
        if (id != child.end() && id->is_number_integer() && id->get<qint64>() == itemId)
            return &child;
    }
    return nullptr;
}

// An `id` of 0 means any id, and a null item does not match, so callers can pass ancestors that do
// not exist.
bool IsKind(const TNewBFMenuItem* item, TMenuItemType2 kind, qint32 id = 0)
{
    return item && item->MenuItemType == kind && (id == 0 || item->ItemId == id);
}

// A market under this parent shows its start: the today's cards, and the
// meetings of horse and greyhound racing by their place in the tree.
bool IsRacingParent(const TNewBFMenuItem* parent)
{
    using namespace MenuDocument;
    if (parent->ItemId == HorseCardGroupId || parent->ItemId == GreyhoundCardGroupId)
        return parent->MenuItemType == itGroup;
    if (parent->MenuItemType != itEvent)
        return false;
    // From the parent upwards the accepted chains are event, group, horse racing; event, group,
    // group, horse racing; event, group, greyhounds; and event, event, greyhounds. A shorter chain
    // leaves null pointers, which IsKind rejects.
    const TNewBFMenuItem* p1 = parent->ParentItem;
    const TNewBFMenuItem* p2 = p1 ? p1->ParentItem : nullptr;
    const TNewBFMenuItem* p3 = p2 ? p2->ParentItem : nullptr;
    if (IsKind(p1, itGroup) && IsKind(p2, itEventType, HorseRacingId))
        return true;
    if (IsKind(p1, itGroup) && IsKind(p2, itGroup) && IsKind(p3, itEventType, HorseRacingId))
        return true;
    if (IsKind(p1, itGroup) && IsKind(p2, itEventType, GreyhoundId))
        return true;
    return IsKind(p1, itEvent) && IsKind(p2, itEventType, GreyhoundId);
}

// Empty text fails too, and PopulateNode relies on this by passing an empty string for a missing
// id.
qint32 ToInt(const QString& text)
{
    bool ok = false;
    qint32 value = text.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

TBettingType BettingTypeOf(const std::string& marketType)
{
    if (marketType == "ASIAN_HANDICAP")
        return mtAHDouble;
    static const std::array<const char*, 7> Single = {"WEEKEND_GOALS", "OPENING_PARTNERSHIP", "INNINGS_RUNS",
                                                      "HIGHEST_OVER_TOTAL", "SESSION_RUNS", "TOTAL_GOALS",
                                                      "TEAM_TOTAL_GOALS"};
    for (const char* type : Single)
        if (marketType == type)
            return mtAHSingle;
    return mtOdds;
}

void SortChildren(TNewBFMenuItem* node)
{
    // Items equal in all three keys keep their present order. PopulateNode sets no FullMarketName,
    // so among the items it makes equal starts are settled by ItemName.
    auto& items = node->ChildItems.Raw();
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        if (a->GMTStartTime != b->GMTStartTime)
            return a->GMTStartTime < b->GMTStartTime;
        if (int c = QString::compare(a->FullMarketName, b->FullMarketName, Qt::CaseSensitive))
            return c < 0;
        return QString::compare(a->ItemName, b->ItemName, Qt::CaseSensitive) < 0;
    });
}

} // namespace

void TMarketMenuData::PopulateNode(TNewBFMenuItem* root, TNewBFMenuItem* myMarkets, TNewBFMenuItem* node) const
{
    if (!root || !node)
        return;
    if (node == root) {
        auto& items = node->ChildItems.Raw();
        // Backwards, so that erasing does not shift the items still to be checked.
        for (size_t i = items.size(); i-- > 0;)
            if (items[i].get() != myMarkets)
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
        node->ChildItems.Clear();
    }
    // The match, from the root down: each node is the first child of its
    // parent's match with the node's id.
    const nlohmann::json* match = nullptr;
    if (FJMenu) {
        std::vector<const TNewBFMenuItem*> chain;
        // Collects the items from the node up to the root. If the walk ends at an item with no
        // parent instead, the node is not under this root and is left without children. For the
        // root itself the chain is empty and the whole document matches.
        for (const TNewBFMenuItem* item = node; item && item != root; item = item->ParentItem)
            chain.push_back(item);
        if (chain.empty() || chain.back()->ParentItem == root) {
            match = FJMenu.get();
            // Goes down from the top. For a fixture the steps are the group -194, a day such as
            // 9000000, then the entry; below the entry ChildrenSource switches to the real soccer
            // event, so deeper nodes are found as well.
            for (size_t i = chain.size(); match && i-- > 0;)
                match = ChildWithId(ChildrenSource(*match), chain[i]->ItemId);
        }
    }
    if (!match)
        return;
    match = &ChildrenSource(*match);
    auto children = match->find("children");
    if (children == match->end() || !children->is_array())
        return;
    // Sorting from a destructor also covers the exit by exception: when ToInt raises on a bad id,
    // the children added so far are still put in order.
    struct TSortAtEnd {
        TNewBFMenuItem* Node;
        ~TSortAtEnd() { SortChildren(Node); }
    } sortAtEnd{node};
    const bool racing = IsRacingParent(node);
    for (const auto& object : *children) {
        const std::string type = object.value("type", "");
        if (type == "RACE")
            continue;
        auto child = std::make_unique<TNewBFMenuItem>();
        child->ItemName = QString::fromStdString(object.value("name", ""));
        child->ParentItem = node;
        auto id = object.find("id");
        if (type == "MARKET") {
            QString text = id != object.end() && id->is_string() ? QString::fromStdString(id->get<std::string>())
                                                                 : QString();
            // "1.2345" gives ProductId 1 and ItemId 2345. An id without a point leaves the second
            // ToInt an empty text, so it raises; the child is not yet in the list and is freed.
            const qsizetype point = text.indexOf(QLatin1Char('.'));
            child->ProductId = ToInt(point < 0 ? text : text.left(point));
            child->ItemId = ToInt(point < 0 ? QString() : text.mid(point + 1));
        } else if (id != object.end() && id->is_number_integer()) {
            child->ItemId = static_cast<qint32>(id->get<qint64>());
        } else {
            child->ItemId = ToInt(id != object.end() && id->is_string() ? QString::fromStdString(id->get<std::string>())
                                                                        : QString());
        }
        if (type == "MARKET")
            child->MenuItemType = itMarket;
        else if (type == "FIXDATE")
            child->MenuItemType = itFixtures;
        else if (type == "GROUP")
            child->MenuItemType = itGroup;
        else if (type == "EVENT")
            child->MenuItemType = itEvent;
        else
            child->MenuItemType = itEventType;
        if (type == "MARKET") {
            child->MarketType = BettingTypeOf(object.value("marketType", ""));
            const TDateTime start = ParseISODateTimeLocal(QString::fromStdString(object.value("marketStartTime", "")));
            // The UTC start is what SortChildren orders by. The local one is filled only under a
            // racing parent, since ItemNameWithTime puts the time in front whenever it is above
            // zero.
            child->GMTStartTime = LocalTimeToUTC(start);
            if (racing)
                child->LocalStartTime = start;
        } else if (type == "FIXDATE") {
            child->LocalStartTime = object.value("date", 0.0);
            child->GMTStartTime = LocalTimeToUTC(child->LocalStartTime);
        }
        node->ChildItems.Raw().push_back(std::move(child));
    }
}
