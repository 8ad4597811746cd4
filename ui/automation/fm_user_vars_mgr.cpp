/*
 * Shows the automation variables held in a TAppVarStore, with a tree of scopes on the left and a
 * list of the chosen scope's variables on the right, and lets the user edit or delete them. The
 * free functions read the store and bring the tree and list widgets into step with it by changing
 * only what differs, so that a selection and open branches outlast a refresh. The window holds a
 * copy of the chosen node's record in FSelectedScope, and both a timer and user actions lead back
 * to BuildTree and then PopulateVarList. That order matters, since rebuilding the tree may drop
 * the chosen scope. Edits go to the store first, and the widgets are then filled from it again.
 */
#include <ui/automation/fm_user_vars_mgr.h>

#include <automation/market_expressions.h>
#include <model/app_options.h>
#include <model/number_format.h>
#include <model/settings_store.h>
#include <ui/automation/fm_edit_var.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/icon_font_image_list.h>
#include <ui/controls/message_dlg.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <map>

namespace {

// Both roles sit in column 0 of a tree node: the record that ties it to a scope, and the index of
// its glyph.
constexpr int kRecordRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kScopeIconPixels = 16;
constexpr int kHeaderGlyphPixels = 20;
constexpr int kTreePaneWidth = 281;
constexpr int kSplitterMinimum = 96;
// Widths of the four visible columns in column order; the hidden vcNumeric column has none.
constexpr std::array<int, 4> kColumnWidths {160, 100, 80, 200};

// This text is the root's caption and also the value in the scope column that FindRowScope and
// VarScopePath compare against, so all of them must take it from here.
const QString& GlobalText()
{
    static const QString text = QStringLiteral("Global");
    return text;
}

// Names that differ only in case count as equal here, so a caller that needs a fixed order for
// them must use a stable sort or a second key.
bool LessNoCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// The scope glyphs drawn once per colour: sport glyphs carry their own,
// the rest follow the text colour of the look in use.
QIcon ScopeIcon(int index)
{
    static std::map<std::pair<int, QRgb>, QIcon> cache;
    const std::vector<TIconGlyph>& glyphs = ScopeGlyphs();
    if (index < 0 || index >= static_cast<int>(glyphs.size()))
        return {};
    const TIconGlyph& glyph = glyphs[static_cast<size_t>(index)];
    const QColor colour = glyph.HasColor
        ? QColor::fromRgb(glyph.Color)
        : QGuiApplication::palette().color(QPalette::Text);
    // The colour is part of the key, so after a palette change the glyphs without a colour of
    // their own are drawn afresh instead of coming back in the old text colour.
    const auto key = std::make_pair(index, colour.rgb());
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache
                    .emplace(key,
                        QIcon(QPixmap::fromImage(RenderIconGlyph(
                            glyph.CodePoint, colour, kScopeIconPixels, kScopeIconPixels))))
                    .first;
    return found->second;
}

QIcon VarIcon()
{
    // Drawn on first use and not at program start, because a QPixmap needs a running
    // QGuiApplication.
    static const QIcon icon(QPixmap::fromImage(RenderIconGlyph(VariableGlyph.CodePoint,
        QColor::fromRgb(VariableGlyph.Color), kScopeIconPixels, kScopeIconPixels)));
    return icon;
}

// The node belongs to no tree yet; the caller must insert it. The image index is stored next to
// the icon because UpdateHeader draws the same glyph as text and can't get the index back from a
// QIcon.
QTreeWidgetItem* NewNode(const QString& text, const TNodeScope& record, int image)
{
    auto* node = new QTreeWidgetItem(QStringList {text});
    node->setData(0, kRecordRole, QVariant::fromValue(record));
    node->setData(0, kImageRole, image);
    node->setIcon(0, ScopeIcon(image));
    return node;
}

// A node counts as lying within itself, which lets TLevelSync::Delete use one test for the
// selected node and for its ancestors.
bool IsWithin(const QTreeWidgetItem* node, const QTreeWidgetItem* ancestor)
{
    for (; node; node = node->parent())
        if (node == ancestor)
            return true;
    return false;
}

// The node must already be in a tree, since the expanded state is kept by the view and not by the
// item.
void ExpandAll(QTreeWidgetItem* node)
{
    node->setExpanded(true);
    for (int i = 0; i < node->childCount(); ++i)
        ExpandAll(node->child(i));
}

// The nodes of one level in step with its list: `parentOf` gives the parent
// node a listed scope goes under (none: not shown), `recordOf` its record.
// Existing nodes of the level are found below `parents`.
class TLevelSync {
public:
    // Both arguments are held by reference: the results of Delete show up directly in the caller's
    // variables, which must outlive this object.
    TLevelSync(const QTreeWidgetItem*& selected, bool& selectedRemoved)
        : FSelected(selected)
        , FSelectedRemoved(selectedRemoved)
    {
    }

    void Delete(QTreeWidgetItem* node)
    {
        // Deleting a node also destroys its children, so the selection is lost when any ancestor
        // of it goes. The test has to run while the nodes still exist, and clearing the pointer
        // keeps later calls from walking up from a destroyed node.
        if (FSelected && IsWithin(FSelected, node)) {
            FSelectedRemoved = true;
            FSelected = nullptr;
        }
        delete node;
    }

    // Keeps the nodes of `kind` below `parents` whose key is listed with
    // the parent key their record holds; deletes the others.
    QHash<QString, QTreeWidgetItem*> Collect(const std::vector<QTreeWidgetItem*>& parents,
        TNodeScopeKind kind, const QHash<QString, const TScopeEntry*>& listed, bool checkParent)
    {
        QHash<QString, QTreeWidgetItem*> nodes;
        for (QTreeWidgetItem* parent : parents) {
            // Backwards, because Delete removes the child from its parent and would shift the
            // indexes still to be visited.
            for (int i = parent->childCount() - 1; i >= 0; --i) {
                QTreeWidgetItem* child = parent->child(i);
                const std::optional<TNodeScope> record = NodeScope(child);
                if (!record || record->Kind != kind)
                    continue;
                const auto entry = listed.constFind(record->ContextKey);
                // A second node for the same key is dropped. A scope that has moved is dropped
                // too: if event E was below S1 and is now listed below S2, its record still says
                // S1, so the node goes and InsertMissing makes a new one below S2.
                if (entry == listed.constEnd() || nodes.contains(record->ContextKey)
                    || (checkParent && (*entry)->ParentKey != record->ParentKey))
                    Delete(child);
                else
                    nodes.insert(record->ContextKey, child);
            }
        }
        return nodes;
    }

private:
    const QTreeWidgetItem*& FSelected;
    bool& FSelectedRemoved;
};

// The values point into the list, which must stay alive and unchanged while the hash is used. If a
// key is listed twice, the later entry wins.
QHash<QString, const TScopeEntry*> ByKey(const std::vector<TScopeEntry>& list)
{
    QHash<QString, const TScopeEntry*> keys;
    keys.reserve(static_cast<qsizetype>(list.size()));
    for (const TScopeEntry& entry : list)
        keys.insert(entry.ContextKey, &entry);
    return keys;
}

// Adds a node for each listed scope that has none and updates the captions of the others. `nodes`
// comes from Collect and is extended here, so that the next level can find its parents in it.
template <class TMake>
void InsertMissing(const std::vector<TScopeEntry>& list, QHash<QString, QTreeWidgetItem*>& nodes,
    const std::function<QTreeWidgetItem*(const TScopeEntry&)>& parentOf, TMake make,
    bool expandNew)
{
    for (size_t i = 0; i < list.size(); ++i) {
        const TScopeEntry& entry = list[i];
        QTreeWidgetItem* parent = parentOf(entry);
        if (!parent)
            continue;
        // A node that exists is only given its new caption; it is neither moved nor made again,
        // which keeps its children and its expanded state.
        QTreeWidgetItem* node = nodes.value(entry.ContextKey);
        if (node) {
            if (node->text(0) != entry.DisplayName)
                node->setText(0, entry.DisplayName);
            continue;
        }
        node = make(entry, parent);
        // Looks for the next listed sibling that already has a node, to insert in front of it.
        // With A, B, C listed and nodes for A and C, B finds C at index 1 and takes that index,
        // pushing C to 2. Siblings without a node are passed over; they get their place in their
        // own turn.
        QTreeWidgetItem* before = nullptr;
        for (size_t j = i + 1; j < list.size() && !before; ++j)
            if (list[j].ParentKey == entry.ParentKey)
                before = nodes.value(list[j].ContextKey);
        // An index is meaningful only below the same parent; with no such sibling the node goes
        // last.
        if (before && before->parent() == parent)
            parent->insertChild(parent->indexOfChild(before), node);
        else
            parent->addChild(node);
        nodes.insert(entry.ContextKey, node);
        // Done after the insertion, as a node outside a tree can't be expanded. A new child thus
        // also opens a parent that the user had collapsed.
        parent->setExpanded(true);
        if (expandNew)
            node->setExpanded(true);
    }
}

// Falls back to the key itself, so a scope without stored details still gets a readable entry.
QString ScopeName(TAppVarScopeCollection& scopes, const QString& key)
{
    TScopeEntry entry;
    return scopes.TryScopeInfo(key, entry) ? entry.DisplayName : key;
}

// PopulateVarRows compares this with TDesiredVarItem::Identity(), so both must join the same
// fields in the same order or no row would ever be recognised. The value is left out on purpose of
// matching: a changed value updates its row instead of replacing it.
QString RowIdentity(const QTreeWidgetItem* row)
{
    return row->text(vcName) + row->text(vcScope) + row->text(vcScopeDetails);
}

QTreeWidgetItem* SelectedRow(const QTreeWidget* list)
{
    const QList<QTreeWidgetItem*> rows = list->selectedItems();
    return rows.isEmpty() ? nullptr : rows.first();
}

// A number as rules read it; other texts are shown as they stand.
bool TryVarToDouble(const QVariant& value, double& result)
{
    // The conversion reports an unsuitable value by throwing, which is turned into false here.
    // `result` is written only on success.
    try {
        result = UserVarToDouble(value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The QPointer becomes null by itself when the window is destroyed, which is how
// ShowUserVarsManager knows that it needs a new one.
QPointer<TUserVarsMgrForm>& ManagerWindow()
{
    static QPointer<TUserVarsMgrForm> window;
    return window;
}

} // namespace

// ---- Steps -----------------------------------------------------------------

TScopeLists ReadScopeLists(TAppVarStore& store)
{
    // The order made here is the order of the tree, because InsertMissing places a new node by its
    // position in these lists.
    TScopeLists lists;
    lists.Sports = store.SportScopes().ScopeInfos();
    lists.Events = store.EventScopes().ScopeInfos();
    lists.Markets = store.MarketScopes().ScopeInfos();
    // The key decides between names that are equal apart from case. Without it such scopes could
    // change places from one refresh to the next, since std::sort does not keep the order of equal
    // elements.
    const auto byName = [](const TScopeEntry& a, const TScopeEntry& b) {
        const int order = a.DisplayName.compare(b.DisplayName, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.ContextKey < b.ContextKey;
    };
    std::sort(lists.Sports.begin(), lists.Sports.end(), byName);
    std::sort(lists.Markets.begin(), lists.Markets.end(), byName);
    std::sort(lists.Events.begin(), lists.Events.end(),
        [&](const TScopeEntry& a, const TScopeEntry& b) {
            // Events are shown by start time; name and key decide only between events that start
            // at the same moment.
            if (a.StartTime != b.StartTime)
                return a.StartTime < b.StartTime;
            return byName(a, b);
        });
    return lists;
}

// Matches parts of the lower-case name, and the first hit wins, so the order of the tests is part
// of the result. "Greyhound Racing" contains "greyhound" and "racing", and gets its own icon only
// because the greyhound test comes before the one for racing.
int SportScopeIcon(const QString& sportName)
{
    const QString name = sportName.toLower();
    const auto has = [&](const char* part) { return name.contains(QLatin1String(part)); };
    if (has("football") || has("soccer"))
        return scSoccer;
    if (has("tennis"))
        return scTennis;
    if (has("greyhound"))
        return scGreyhoundRacing;
    if (has("horse") || has("racing"))
        return scHorseRacing;
    if (has("basket"))
        return scBasketball;
    if (has("cricket"))
        return scCricket;
    if (has("golf"))
        return scGolf;
    if (has("box"))
        return scBoxing;
    if (has("rugby"))
        return scRugby;
    if (has("hockey"))
        return scIceHockey;
    if (has("motor"))
        return scMotorSport;
    if (has("cycl"))
        return scCycling;
    if (has("run") || has("athlet"))
        return scAthletics;
    if (has("martial"))
        return scMixedMartialArts;
    if (has("baseball"))
        return scBaseball;
    // A sport that matches none of the parts still gets an icon.
    return scTrophy;
}

// Gives no value for a null node and for a node that carries no record, so callers can pass
// currentItem() or a signal's argument unchecked.
std::optional<TNodeScope> NodeScope(const QTreeWidgetItem* node)
{
    if (!node)
        return std::nullopt;
    const QVariant record = node->data(0, kRecordRole);
    if (!record.canConvert<TNodeScope>())
        return std::nullopt;
    return record.value<TNodeScope>();
}

// The -1 for a null node lies outside the glyph table, and callers that check the range then show
// no glyph.
int NodeImageIndex(const QTreeWidgetItem* node)
{
    return node ? node->data(0, kImageRole).toInt() : -1;
}

// Works from the top level down, because each level looks up its parents among the nodes of the
// level above. Returns true if the node passed as `selected`, or one of its ancestors, was
// deleted; the caller's own pointer is then dangling and must not be used.
bool BuildScopeTree(QTreeWidget& tree, const TScopeLists& lists, bool& initDone,
    const QTreeWidgetItem* selected)
{
    bool selectedRemoved = false;
    TLevelSync sync(selected, selectedRemoved);

    QTreeWidgetItem* root = nullptr;
    // The root is recognised by its record and not by its caption or position.
    for (int i = 0; i < tree.topLevelItemCount() && !root; ++i) {
        const std::optional<TNodeScope> record = NodeScope(tree.topLevelItem(i));
        if (record && record->Kind == nskGlobal)
            root = tree.topLevelItem(i);
    }
    if (!root) {
        // The loop above looks for nskGlobal, so a default TNodeScope has to be of that kind;
        // otherwise each refresh would insert another root.
        root = NewNode(GlobalText(), TNodeScope {}, scEarth);
        tree.insertTopLevelItem(0, root);
    }

    // Sports below the root.
    const QHash<QString, const TScopeEntry*> sportsListed = ByKey(lists.Sports);
    // The parent is not compared for sports, because their records are made below with an empty
    // parent key.
    QHash<QString, QTreeWidgetItem*> sports
        = sync.Collect({root}, nskSport, sportsListed, false);
    InsertMissing(
        lists.Sports, sports, [root](const TScopeEntry&) { return root; },
        [](const TScopeEntry& entry, QTreeWidgetItem*) {
            return NewNode(entry.DisplayName, TNodeScope {nskSport, entry.ContextKey, {}, {}},
                SportScopeIcon(entry.DisplayName));
        },
        true);

    // Events below their sports.
    const std::vector<QTreeWidgetItem*> sportNodes(sports.cbegin(), sports.cend());
    // The sport nodes were gathered after InsertMissing had run, so they include the new sports.
    // Events of a deleted sport are already gone along with its node.
    QHash<QString, QTreeWidgetItem*> events
        = sync.Collect(sportNodes, nskEvent, ByKey(lists.Events), true);
    // An event whose sport has no node gets a null parent from the lookup and is skipped.
    InsertMissing(
        lists.Events, events,
        [&sports](const TScopeEntry& entry) { return sports.value(entry.ParentKey); },
        [](const TScopeEntry& entry, QTreeWidgetItem*) {
            return NewNode(entry.DisplayName,
                TNodeScope {nskEvent, entry.ContextKey, entry.ParentKey, {}}, scEvent);
        },
        true);

    // Markets below their events.
    const std::vector<QTreeWidgetItem*> eventNodes(events.cbegin(), events.cend());
    QHash<QString, QTreeWidgetItem*> markets
        = sync.Collect(eventNodes, nskMarket, ByKey(lists.Markets), true);
    // New markets are not expanded, as nothing is placed below them.
    InsertMissing(
        lists.Markets, markets,
        [&events](const TScopeEntry& entry) { return events.value(entry.ParentKey); },
        [](const TScopeEntry& entry, QTreeWidgetItem* event) {
            // A market's entry names only its event, so the sport's key is taken from the event's
            // record. It can't go stale: when an event moves to another sport, its node is deleted
            // with all markets below it, and they are made anew with the new key.
            const std::optional<TNodeScope> eventRecord = NodeScope(event);
            return NewNode(entry.DisplayName,
                TNodeScope {nskMarket, entry.ContextKey, entry.ParentKey,
                    eventRecord ? eventRecord->ParentKey : QString()},
                scMarket);
        },
        false);

    // Only the first build opens the whole tree. Later ones leave the branches as the user set
    // them, apart from the parents of newly added nodes.
    if (!initDone) {
        ExpandAll(root);
        initDone = true;
    }
    return selectedRemoved;
}

// Collects the rows the list should show, nearest scope first and the global one last. Variables
// of the same name in several scopes are all kept: if "Stake" is set for a market and globally,
// there are two rows, with the market's above the global one. Without a store or a scope the
// result is empty.
std::vector<TDesiredVarItem> GetDesiredVars(TAppVarStore* store,
    const std::optional<TNodeScope>& scope, bool inherited, const TScopeLists& lists)
{
    Q_UNUSED(lists);
    std::vector<TDesiredVarItem> rows;
    if (!store || !scope)
        return rows;
    // Appends the variables of one scope; the order of these calls decides the order of equal
    // names after the final sort.
    const auto addScope = [&](TAppVarScopeStore& vars, const QString& kind, const QString& detail) {
        TAppVarList list = vars.ListVars();
        // One scope's names in a fixed order, so that a refresh keeps them.
        std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [name, value] : list) {
            TDesiredVarItem row;
            row.Key = name;
            row.ScopeKind = kind;
            row.ScopeDetail = detail;
            // A selection is shown by its name and the row is not marked as numeric here, so
            // UpdateActions does not offer editing for it.
            if (IsSelectionVariant(value)) {
                row.Value = GetSelectionVariantName(value);
            } else {
                double amount = 0;
                row.IsNumeric = TryVarToDouble(value, amount);
                // The pattern shows at most four decimals. EditVar therefore reads the number from
                // the store again and not from this text.
                row.Value = row.IsNumeric ? FormatFloat(u"0.####", amount) : value.toString();
            }
            rows.push_back(std::move(row));
        }
    };
    const auto addFrom = [&](TAppVarScopeCollection& scopes, const QString& key, const char* kind) {
        // A scope that can't be found adds no rows. This is normal when it has gone from the store
        // since the tree was built.
        TAppVarScope vars;
        if (scopes.TryScope(key, vars))
            addScope(*vars, QLatin1String(kind), ScopeName(scopes, key));
    };
    const auto addGlobal = [&] { addScope(store->GlobalScope(), GlobalText(), GlobalText()); };
    // The keys in the record are relative to its own level: the sport is ContextKey for a sport,
    // ParentKey for an event and GrandParentKey for a market.
    switch (scope->Kind) {
    case nskGlobal:
        addGlobal();
        break;
    case nskSport:
        addFrom(store->SportScopes(), scope->ContextKey, "Sport");
        if (inherited)
            addGlobal();
        break;
    case nskEvent:
        addFrom(store->EventScopes(), scope->ContextKey, "Event");
        if (inherited) {
            addFrom(store->SportScopes(), scope->ParentKey, "Sport");
            addGlobal();
        }
        break;
    case nskMarket:
        addFrom(store->MarketScopes(), scope->ContextKey, "Market");
        if (inherited) {
            addFrom(store->EventScopes(), scope->ParentKey, "Event");
            addFrom(store->SportScopes(), scope->GrandParentKey, "Sport");
            addGlobal();
        }
        break;
    }
    // Stable: equal names keep their scopes' order, so a refresh never
    // swaps rows under the user's selection.
    std::stable_sort(rows.begin(), rows.end(),
        [](const TDesiredVarItem& a, const TDesiredVarItem& b) { return LessNoCase(a.Key, b.Key); });
    return rows;
}

// Turns the present rows into the wanted ones with as few changes as possible, because a row that
// stays in place keeps its selection. It first removes the rows no longer wanted, then goes
// through the wanted ones by position.
void PopulateVarRows(QTreeWidget& list, const std::vector<TDesiredVarItem>& rows)
{
    QSet<QString> wanted;
    wanted.reserve(static_cast<qsizetype>(rows.size()));
    for (const TDesiredVarItem& row : rows)
        wanted.insert(row.Identity());
    // From the end, so that removing a row does not shift those still to be checked.
    // takeTopLevelItem hands over ownership, hence the delete.
    for (int i = list.topLevelItemCount() - 1; i >= 0; --i)
        if (!wanted.contains(RowIdentity(list.topLevelItem(i))))
            delete list.takeTopLevelItem(i);

    // After each turn, rows 0 to i match the wanted ones. With A and C shown and A, B, C wanted, A
    // stays, B is inserted at 1, and C, now at 2, matches in the last turn.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const TDesiredVarItem& row = rows[static_cast<size_t>(i)];
        const QString identity = row.Identity();
        const QString numeric = row.IsNumeric ? QStringLiteral("1") : QStringLiteral("0");
        QTreeWidgetItem* item = list.topLevelItem(i);
        if (item && RowIdentity(item) == identity) {
            if (item->text(vcValue) != row.Value)
                item->setText(vcValue, row.Value);
            if (item->text(vcNumeric) != numeric)
                item->setText(vcNumeric, numeric);
            continue;
        }
        // The row exists further down, so its order has changed. The old item is deleted and a new
        // one made at position i, as otherwise the variable would be listed twice.
        for (int j = i + 1; j < list.topLevelItemCount(); ++j) {
            if (RowIdentity(list.topLevelItem(j)) == identity) {
                delete list.takeTopLevelItem(j);
                break;
            }
        }
        auto* added = new QTreeWidgetItem(
            QStringList {row.Key, row.Value, row.ScopeKind, row.ScopeDetail, numeric});
        added->setIcon(vcName, VarIcon());
        list.insertTopLevelItem(i, added);
    }
    // The first pass checks only whether an identity is wanted, not how often, so a surplus
    // duplicate gets through it and ends up behind the last wanted row.
    while (list.topLevelItemCount() > static_cast<int>(rows.size()))
        delete list.takeTopLevelItem(list.topLevelItemCount() - 1);
}

// Counts over all scopes in the store, whatever is selected in the tree.
int TotalVarCount(TAppVarStore& store)
{
    int total = store.GlobalScope().Count();
    for (TAppVarScopeCollection* scopes :
        {&store.SportScopes(), &store.EventScopes(), &store.MarketScopes()}) {
        for (const QString& key : scopes->ContextKeys()) {
            TAppVarScope vars;
            if (scopes->TryScope(key, vars))
                total += vars->Count();
        }
    }
    return total;
}

// Counts only the variables set in the scope itself; inherited ones are left out even when the
// list shows them.
int ScopeVarCount(TAppVarStore* store, const std::optional<TNodeScope>& scope)
{
    if (!store || !scope)
        return 0;
    // The global scope is a single store outside the collections and returns at once; the other
    // kinds share the lookup below.
    TAppVarScopeCollection* scopes = nullptr;
    switch (scope->Kind) {
    case nskGlobal:
        return store->GlobalScope().Count();
    case nskSport:
        scopes = &store->SportScopes();
        break;
    case nskEvent:
        scopes = &store->EventScopes();
        break;
    case nskMarket:
        scopes = &store->MarketScopes();
        break;
    }
    TAppVarScope vars;
    return scopes->TryScope(scope->ContextKey, vars) ? vars->Count() : 0;
}

// Leads from a row of the list back to the store that holds its variable. The row knows only the
// kind of its scope, so the key comes from the selected node: with market M1 of event E1 and sport
// S1 selected, a "Sport" row gives key S1, and an "Event" row gives key E1 with parent S1. Returns
// false if the kind can't occur for that selection or the scope no longer exists; `result` may
// then be partly filled, but its Store is not set.
bool FindRowScope(
    TAppVarStore& store, const QString& scopeKind, const TNodeScope& selected, TRowScope& result)
{
    result = TRowScope {};
    TAppVarScopeCollection* scopes = nullptr;
    if (scopeKind == GlobalText()) {
        result.Level = vsGlobal;
        result.Store = &store.GlobalScope();
        return true;
    }
    if (scopeKind == QLatin1String("Sport")) {
        result.Level = vsSport;
        scopes = &store.SportScopes();
        // The selection may lie below the row's scope, as inherited rows are listed too. The
        // sport's key moves one field further with each level.
        switch (selected.Kind) {
        case nskSport:
            result.Key = selected.ContextKey;
            break;
        case nskEvent:
            result.Key = selected.ParentKey;
            break;
        case nskMarket:
            result.Key = selected.GrandParentKey;
            break;
        case nskGlobal:
            return false;
        }
    } else if (scopeKind == QLatin1String("Event")) {
        result.Level = vsEvent;
        scopes = &store.EventScopes();
        if (selected.Kind == nskEvent) {
            result.Key = selected.ContextKey;
            result.ParentKey = selected.ParentKey;
        } else if (selected.Kind == nskMarket) {
            result.Key = selected.ParentKey;
            result.ParentKey = selected.GrandParentKey;
        } else {
            return false;
        }
    } else if (scopeKind == QLatin1String("Market")) {
        // No scope inherits from a market, so a market row can only belong to a selected market.
        if (selected.Kind != nskMarket)
            return false;
        result.Level = vsMarket;
        scopes = &store.MarketScopes();
        result.Key = selected.ContextKey;
        result.ParentKey = selected.ParentKey;
        result.GrandParentKey = selected.GrandParentKey;
    } else {
        return false;
    }
    if (!scopes->TryScope(result.Key, result.Holder))
        return false;
    // Store points to the object kept by Holder, so the caller must keep the whole result while
    // using Store.
    result.Store = result.Holder.get();
    return true;
}

// Builds the path shown in the editor, for example Global\Tennis\Final\Match Odds for a market.
// The names of the levels above are found through the stored scope details, not through the keys
// in `scope`.
QString VarScopePath(TAppVarStore* store, const QString& scopeKind, const TRowScope& scope)
{
    const QString root = GlobalText() + QLatin1Char('\\');
    if (!store || scopeKind == GlobalText())
        return GlobalText();
    const QString sep(QLatin1Char('\\'));
    if (scopeKind == QLatin1String("Sport"))
        return root + ScopeName(store->SportScopes(), scope.Key);
    TScopeEntry event;
    if (scopeKind == QLatin1String("Event")) {
        // Without details the event's sport can't be found, so the path is just the root and the
        // key.
        if (!store->EventScopes().TryScopeInfo(scope.Key, event))
            return root + scope.Key;
        return root + ScopeName(store->SportScopes(), event.ParentKey) + sep + event.DisplayName;
    }
    TScopeEntry market;
    // Both lookups must succeed, since the sport is known only through the market's event.
    if (!store->MarketScopes().TryScopeInfo(scope.Key, market)
        || !store->EventScopes().TryScopeInfo(market.ParentKey, event))
        return root + scope.Key;
    return root + ScopeName(store->SportScopes(), event.ParentKey) + sep + event.DisplayName
        + sep + market.DisplayName;
}

// ---- The window ------------------------------------------------------------

TUserVarsMgrForm::TUserVarsMgrForm(TAppVarStore* store, ISettingsStore* settings, QWidget* parent)
    : QMainWindow(parent)
    , FStore(store)
    , FSettings(settings)
{
    // Without settings from the caller the window makes its own. FSettings is used everywhere
    // after this, and FOwnSettings only keeps the object alive.
    if (!FSettings) {
        FOwnSettings = std::make_unique<TQtSettingsStore>();
        FSettings = FOwnSettings.get();
    }
    FPlacement = std::make_unique<TAppRegStorage>(FSettings);
    FPlacement->SetRoot(QString::fromLatin1(CommonSettingsGroup));

    // The object name is part of the keys under which the widths are stored, so it must be set
    // before RestorePlacement, and changing it would lose the stored widths.
    setObjectName(QStringLiteral("UserVarsMgrForm"));
    setWindowTitle(QString::fromLatin1(SUserVarsMgrCaption));
    // A window of its own on the task bar, not a tool window.
    setWindowFlags(Qt::Window);

    cmdEditVar = new QAction(QStringLiteral("Edit..."), this);
    cmdEditVar->setObjectName(QStringLiteral("cmdEditVar"));
    cmdRemoveVar = new QAction(QStringLiteral("Delete..."), this);
    cmdRemoveVar->setObjectName(QStringLiteral("cmdRemoveVar"));
    cmdRemoveVar->setShortcut(QKeySequence(Qt::Key_Delete));
    cmdShowInheritedVars = new QAction(QStringLiteral("Show Inherited Variables"), this);
    cmdShowInheritedVars->setObjectName(QStringLiteral("cmdShowInheritedVars"));
    cmdShowInheritedVars->setCheckable(true);
    cmdExit = new QAction(QStringLiteral("Exit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setShortcut(QKeySequence(Qt::Key_Escape));
    cmdHelp = new QAction(QStringLiteral("Help on this window"), this);
    cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
    cmdHelp->setShortcut(QKeySequence(Qt::Key_F1));
    for (QAction* action : {cmdEditVar, cmdRemoveVar, cmdShowInheritedVars, cmdExit, cmdHelp})
        action->setShortcutContext(Qt::WindowShortcut);
    // AppData may be absent; the actions then show text only.
    if (AppData) {
        cmdEditVar->setIcon(QIcon(QPixmap::fromImage(AppData->lstEnabledIcons.Image(tiEdit))));
        cmdRemoveVar->setIcon(QIcon(QPixmap::fromImage(AppData->lstEnabledIcons.Image(tiDelete))));
    }

    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->addAction(cmdExit);
    QMenu* editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    editMenu->addAction(cmdEditVar);
    editMenu->addAction(cmdRemoveVar);
    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu->addAction(cmdShowInheritedVars);
    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu->addAction(cmdHelp);

    tbMain = addToolBar(QStringLiteral("Tools"));
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setMovable(false);
    tbMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbMain->addAction(cmdEditVar);
    tbMain->addAction(cmdRemoveVar);
    tbMain->addSeparator();
    tbMain->addAction(cmdShowInheritedVars);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    plHeader = new QWidget(client);
    plHeader->setObjectName(QStringLiteral("plHeader"));
    SetHeaderStripLook(plHeader);
    auto* headerLayout = new QHBoxLayout(plHeader);
    headerLayout->setContentsMargins(8, 4, 8, 4);
    lbScopeIcon = new QLabel(plHeader);
    lbScopeIcon->setObjectName(QStringLiteral("lbScopeIcon"));
    // The header draws its glyph as a character of the icon font, unlike the tree, which uses
    // ready-made pixmaps. UpdateHeader then only has to set the text.
    QFont glyphFont(LoadIconFont());
    glyphFont.setPixelSize(kHeaderGlyphPixels);
    lbScopeIcon->setFont(glyphFont);
    lbScopeIcon->setMinimumWidth(kHeaderGlyphPixels + 4);
    lbScopeName = new QLabel(QStringLiteral("Scope"), plHeader);
    lbScopeName->setObjectName(QStringLiteral("lbScopeName"));
    QFont bold = lbScopeName->font();
    bold.setBold(true);
    lbScopeName->setFont(bold);
    headerLayout->addWidget(lbScopeIcon);
    headerLayout->addWidget(lbScopeName, 1);
    layout->addWidget(plHeader);

    spMain = new QSplitter(Qt::Horizontal, client);
    spMain->setObjectName(QStringLiteral("spMain"));
    spMain->setChildrenCollapsible(false);
    tvScopes = new QTreeWidget(spMain);
    tvScopes->setObjectName(QStringLiteral("tvScopes"));
    tvScopes->setAccessibleName(QStringLiteral("Scope Tree"));
    tvScopes->setHeaderLabel(QStringLiteral("Scope Tree"));
    tvScopes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvScopes->setSelectionMode(QAbstractItemView::SingleSelection);
    tvScopes->setMinimumWidth(kSplitterMinimum);
    lvVars = new QTreeWidget(spMain);
    lvVars->setObjectName(QStringLiteral("lvVars"));
    lvVars->setAccessibleName(QStringLiteral("Variables"));
    lvVars->setColumnCount(VarColumnCount);
    lvVars->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value"),
        QStringLiteral("Scope"), QStringLiteral("Scope Details"), QString()});
    lvVars->setRootIsDecorated(false);
    lvVars->setUniformRowHeights(true);
    lvVars->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvVars->setSelectionMode(QAbstractItemView::SingleSelection);
    lvVars->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvVars->setMinimumWidth(kSplitterMinimum);
    // The hidden column holds "1" or "0" for each row and tells UpdateActions whether the value
    // can be edited.
    lvVars->setColumnHidden(vcNumeric, true);
    lvVars->header()->setStretchLastSection(false);
    lvVars->header()->setMinimumSectionSize(MinVarColumnWidth);
    lvVars->header()->setMaximumSectionSize(MaxVarColumnWidth);
    for (int i = 0; i < static_cast<int>(kColumnWidths.size()); ++i)
        lvVars->setColumnWidth(i, kColumnWidths[static_cast<size_t>(i)]);
    lvVars->setContextMenuPolicy(Qt::CustomContextMenu);
    spMain->addWidget(tvScopes);
    spMain->addWidget(lvVars);
    spMain->setStretchFactor(1, 1);
    // Starting sizes of 281 and 160 + 100 + 80 + 200 = 540; the splitter adapts them to the width
    // it really has.
    spMain->setSizes({kTreePaneWidth, kColumnWidths[0] + kColumnWidths[1] + kColumnWidths[2]
            + kColumnWidths[3]});
    layout->addWidget(spMain, 1);
    setCentralWidget(client);

    sbStatus = new QLabel(QString::fromLatin1(SUserVarsStatus).arg(0).arg(0), this);
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    statusBar()->addWidget(sbStatus, 1);

    pmVars = new QMenu(this);
    pmVars->setObjectName(QStringLiteral("pmVars"));
    pmVars->addAction(cmdEditVar);
    pmVars->addAction(cmdRemoveVar);
    pmVars->addSeparator();
    pmVars->addAction(cmdShowInheritedVars);

    // Only prepared here; it starts in DataToCtrls, so nothing is polled before the window has
    // been given its data.
    tmrRefresh = new QTimer(this);
    tmrRefresh->setObjectName(QStringLiteral("tmrRefresh"));
    tmrRefresh->setInterval(UserVarsRefreshMs);

    // Wraps a method so that an exception ends in a message. Qt does not support exceptions that
    // leave a slot and pass through its event loop. `step` is captured by value because the inner
    // function outlives this call.
    const auto guarded = [this](void (TUserVarsMgrForm::*step)()) {
        return [this, step] {
            try {
                (this->*step)();
            } catch (const std::exception& error) {
                ShowException(error);
            }
        };
    };
    connect(cmdEditVar, &QAction::triggered, this, guarded(&TUserVarsMgrForm::EditVar));
    connect(cmdRemoveVar, &QAction::triggered, this, guarded(&TUserVarsMgrForm::RemoveVar));
    // toggled also fires when code sets the check mark, which is why ShowInheritedChanged tests
    // FInUpdate.
    connect(cmdShowInheritedVars, &QAction::toggled, this,
        guarded(&TUserVarsMgrForm::ShowInheritedChanged));
    connect(cmdExit, &QAction::triggered, this, &QWidget::close);
    connect(cmdHelp, &QAction::triggered, this,
        [this] { ShowHelpTopic(this, QString::fromLatin1(UserVarsHelpTopic)); });
    connect(tmrRefresh, &QTimer::timeout, this, guarded(&TUserVarsMgrForm::RefreshAll));
    connect(tvScopes, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
        try {
            ScopeChanged(node);
        } catch (const std::exception& error) {
            ShowException(error);
        }
    });
    connect(lvVars, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    // Goes through the action, so a double click follows the same rule as the menu and the
    // toolbar.
    connect(lvVars, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (cmdEditVar->isEnabled())
            cmdEditVar->trigger();
    });
    // A scrolling view reports the point relative to its viewport, not to the whole widget with
    // its header.
    connect(lvVars, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& point) { pmVars->popup(lvVars->viewport()->mapToGlobal(point)); });

    UpdateActions();
    resize(760, 460);
    // Comes last, because it needs the widgets, the object name and the default size set just
    // before.
    RestorePlacement();
}

TUserVarsMgrForm::~TUserVarsMgrForm()
{
    tmrRefresh->stop();
}

// Fills the window and selects the deepest scope of `context` that the tree contains.
void TUserVarsMgrForm::DataToCtrls(const TAppVarContext& context)
{
    // The check mark is only being loaded from the options; the flag keeps ShowInheritedChanged
    // from writing the same value back.
    FInUpdate = true;
    cmdShowInheritedVars->setChecked(AppOptions().ShowInheritedVars());
    FInUpdate = false;
    tmrRefresh->start();
    BuildTree();
    PopulateVarList();

    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < tvScopes->topLevelItemCount() && !node; ++i) {
        const std::optional<TNodeScope> record = NodeScope(tvScopes->topLevelItem(i));
        if (record && record->Kind == nskGlobal)
            node = tvScopes->topLevelItem(i);
    }
    // An empty key matches nothing, so a context that leaves out a level ends the search there.
    const auto childWithKey = [](QTreeWidgetItem* parent, const QString& key) -> QTreeWidgetItem* {
        if (!parent || key.isEmpty())
            return nullptr;
        for (int i = 0; i < parent->childCount(); ++i) {
            const std::optional<TNodeScope> record = NodeScope(parent->child(i));
            if (record && record->ContextKey == key)
                return parent->child(i);
        }
        return nullptr;
    };
    // Goes down as far as the keys are found: if sport and event are in the tree but the market is
    // not, the event is selected, and with an unknown sport it is the root.
    if (QTreeWidgetItem* sport = childWithKey(node, context.SportId)) {
        node = sport;
        if (QTreeWidgetItem* event = childWithKey(sport, context.EventId)) {
            node = event;
            if (QTreeWidgetItem* market = childWithKey(event, context.MarketId))
                node = market;
        }
    }
    // setCurrentItem sends no signal if the node is current already, so the header and the list
    // have to be brought up to date directly.
    if (node == tvScopes->currentItem())
        ScopeChanged(node);
    else
        tvScopes->setCurrentItem(node);
    if (node)
        tvScopes->scrollToItem(node);
}

// Rereads the scopes and updates the tree. It does not touch the variable list, so callers must
// follow it with PopulateVarList.
void TUserVarsMgrForm::BuildTree()
{
    FLists = FStore ? ReadScopeLists(*FStore) : TScopeLists {};
    // When the current node is deleted, Qt makes a neighbour current. Unblocked, that signal would
    // run ScopeChanged in the middle of the update.
    const QSignalBlocker quiet(tvScopes);
    const QTreeWidgetItem* selected = FSelectedScope ? tvScopes->currentItem() : nullptr;
    if (BuildScopeTree(*tvScopes, FLists, FScopeTreeInitDone, selected)) {
        // The chosen scope is gone. The neighbour Qt has picked is deselected as well, so the
        // window doesn't quietly switch to a scope the user never chose; the next PopulateVarList
        // empties the list.
        FSelectedScope.reset();
        tvScopes->setCurrentItem(nullptr);
        tvScopes->clearSelection();
        UpdateHeader(nullptr);
    }
}

void TUserVarsMgrForm::RefreshAll()
{
    BuildTree();
    PopulateVarList();
}

// Called with null when no node is current; the header and the list are then emptied.
void TUserVarsMgrForm::ScopeChanged(QTreeWidgetItem* node)
{
    // A copy of the record, so the selection can be used without touching a node that a later
    // refresh may delete.
    FSelectedScope = NodeScope(node);
    UpdateHeader(FSelectedScope ? node : nullptr);
    PopulateVarList();
}

void TUserVarsMgrForm::UpdateHeader(QTreeWidgetItem* node)
{
    if (!node) {
        lbScopeIcon->clear();
        lbScopeName->clear();
        return;
    }
    lbScopeName->setText(node->text(0));
    const int image = NodeImageIndex(node);
    const std::vector<TIconGlyph>& glyphs = ScopeGlyphs();
    if (image >= 0 && image < static_cast<int>(glyphs.size())) {
        // Converted from UCS-4, since a code point above U+FFFF takes two QChars.
        const char32_t codePoint = glyphs[static_cast<size_t>(image)].CodePoint;
        lbScopeIcon->setText(QString::fromUcs4(&codePoint, 1));
    } else {
        lbScopeIcon->clear();
    }
}

void TUserVarsMgrForm::PopulateVarList()
{
    PopulateVarRows(*lvVars,
        GetDesiredVars(FStore, FSelectedScope, cmdShowInheritedVars->isChecked(), FLists));
    // Both depend on the new rows: the counts may have changed, and the selected row may be gone
    // or have changed between number and text.
    UpdateStatus();
    UpdateActions();
}

void TUserVarsMgrForm::UpdateStatus()
{
    // The first number covers the whole store, the second only the chosen scope.
    sbStatus->setText(QString::fromLatin1(SUserVarsStatus)
                          .arg(FStore ? TotalVarCount(*FStore) : 0)
                          .arg(ScopeVarCount(FStore, FSelectedScope)));
}

// Any row can be deleted, but only one marked numeric can be edited. Without a selection both
// actions are off.
void TUserVarsMgrForm::UpdateActions()
{
    const QTreeWidgetItem* row = SelectedRow(lvVars);
    cmdEditVar->setEnabled(row && row->text(vcNumeric) == QLatin1String("1"));
    cmdRemoveVar->setEnabled(row != nullptr);
}

void TUserVarsMgrForm::EditVar()
{
    const QTreeWidgetItem* row = SelectedRow(lvVars);
    if (!row || !FStore || !FSelectedScope)
        return;
    // Copied, because the refresh timer keeps running while the editor is open and may delete the
    // row.
    const QString name = row->text(vcName);
    const QString kind = row->text(vcScope);
    TRowScope scope;
    if (!FindRowScope(*FStore, kind, *FSelectedScope, scope))
        return;
    QVariant value;
    // The value is read again because it may have been removed or replaced by a selection since
    // the last refresh, and the row would not show that yet.
    if (!scope.Store->TryGetVar(name, value) || IsSelectionVariant(value))
        return;
    double current = 0;
    if (!TryVarToDouble(value, current))
        return;
    double newValue = 0;
    // An editor set in FValueEditor takes the place of the dialog.
    const TValueEditor editor = FValueEditor ? FValueEditor : TValueEditor(ShowEditVarDialog);
    // Passes the shortest text that reads back as exactly the same number, so accepting it
    // unchanged loses none of the decimals that the list cuts off. If the editor returns false,
    // nothing is written.
    if (!editor(this, name, VarScopePath(FStore, kind, scope),
            QString::number(current, 'g', QLocale::FloatingPointShortest), newValue))
        return;
    scope.Store->SetVar(name, newValue);
    PopulateVarList();
}

void TUserVarsMgrForm::RemoveVar()
{
    QTreeWidgetItem* row = SelectedRow(lvVars);
    if (!row || !FStore || !FSelectedScope)
        return;
    // Copied before the question is shown, since a refresh during it may delete the row.
    const QString name = row->text(vcName);
    TRowScope scope;
    if (!FindRowScope(*FStore, row->text(vcScope), *FSelectedScope, scope))
        return;
    if (MessageDlg(this, QString::fromLatin1(SRemoveVarQuestion).arg(name), mtConfirmation,
            TMsgDlgButtons {mbYes, mbNo})
        != mrYes)
        return;
    scope.Store->RemoveVar(name);
    // The variable may have been the last one in its scope, so the store is given the keys from
    // the scope upwards. A sport has no keyed scope above it, and the global scope has no key at
    // all.
    switch (scope.Level) {
    case vsSport:
        FStore->PruneEmptyAncestors(vsSport, scope.Key, {}, {});
        break;
    case vsEvent:
        FStore->PruneEmptyAncestors(vsEvent, scope.Key, scope.ParentKey, {});
        break;
    case vsMarket:
        FStore->PruneEmptyAncestors(vsMarket, scope.Key, scope.ParentKey, scope.GrandParentKey);
        break;
    case vsGlobal:
        break;
    }
    // The box may have let a refresh run: find the row again.
    row = SelectedRow(lvVars);
    const int count = lvVars->topLevelItemCount();
    // Moves the selection to a neighbour before the refresh deletes the row. Of three rows, the
    // last (index 2) passes it to 1 and the first to 1 as well. With a single row there is no
    // neighbour, and the check also keeps index - 1 from going below zero.
    if (row && count >= 2) {
        const int index = lvVars->indexOfTopLevelItem(row);
        lvVars->setCurrentItem(lvVars->topLevelItem(index == count - 1 ? index - 1 : index + 1));
    }
    // A full refresh and not just the list, because pruning may have removed scopes that the tree
    // still shows.
    RefreshAll();
}

void TUserVarsMgrForm::ShowInheritedChanged()
{
    // DataToCtrls is setting the check mark from the options, so there is nothing to save, and it
    // fills the list itself.
    if (FInUpdate)
        return;
    AppOptions().SetShowInheritedVars(cmdShowInheritedVars->isChecked());
    PopulateVarList();
    // Written last, so the list already follows the new setting if writing fails with an
    // exception.
    AppOptions().WriteOptions();
}

QString TUserVarsMgrForm::ColumnWidthKey(int column) const
{
    // The first two places are filled in one call and the column number in the next. Column 2 of
    // this window ends in UserVarsMgrForm/lvVars\Column[2].Width before SettingsPath gets it.
    return SettingsPath(QStringLiteral("%1/%2/lvVars\\Column[%3].Width")
                            .arg(QString::fromLatin1(CommonSettingsGroup), objectName())
                            .arg(column));
}

QString TUserVarsMgrForm::PaneWidthKey() const
{
    return SettingsPath(QStringLiteral("%1/%2/tvScopes\\Width")
                            .arg(QString::fromLatin1(CommonSettingsGroup), objectName()));
}

void TUserVarsMgrForm::SavePlacement()
{
    FPlacement->SavePlacement(*this);
    FSettings->SetValue(PaneWidthKey(), tvScopes->width());
    // Stops before vcNumeric, so the hidden column is neither saved nor restored.
    for (int i = 0; i < vcNumeric; ++i)
        FSettings->SetValue(ColumnWidthKey(i),
            std::clamp(lvVars->columnWidth(i), MinVarColumnWidth, MaxVarColumnWidth));
}

void TUserVarsMgrForm::RestorePlacement()
{
    // With no placement to restore, the window is centred on the primary screen, if there is one.
    if (!FPlacement->RestorePlacement(*this)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    bool ok = false;
    const int pane = FSettings->Value(PaneWidthKey()).toInt(&ok);
    // A missing or unreadable value, or one below the minimum, leaves the panes as the constructor
    // set them.
    if (ok && pane >= kSplitterMinimum) {
        const QList<int> sizes = spMain->sizes();
        // The list gets what the tree leaves over, but at least the minimum. With panes of 300 and
        // 500, a stored 350 gives 350 and 450, while 760 would leave 40 and is raised to 96.
        spMain->setSizes({pane, std::max(kSplitterMinimum, sizes.value(0) + sizes.value(1) - pane)});
    }
    for (int i = 0; i < vcNumeric; ++i) {
        const QVariant stored = FSettings->Value(ColumnWidthKey(i));
        // With nothing stored, the present width stays. A stored text that is no number reads as 0
        // and is raised to the minimum by the clamp.
        const int width = stored.isValid() ? stored.toInt() : lvVars->columnWidth(i);
        lvVars->setColumnWidth(i, std::clamp(width, MinVarColumnWidth, MaxVarColumnWidth));
    }
}

void TUserVarsMgrForm::closeEvent(QCloseEvent* event)
{
    try {
        SavePlacement();
    } catch (const std::exception&) {
        // The placement is a convenience; the window closes anyway.
    }
    QMainWindow::closeEvent(event);
}

// Keeps to a single window. `context` is used only when a new one is made; a window that is
// already open comes to the front with its own selection unchanged.
void ShowUserVarsManager(const TAppVarContext& context)
{
    QPointer<TUserVarsMgrForm>& window = ManagerWindow();
    if (!window) {
        window = new TUserVarsMgrForm();
        // The window has no parent to delete it, so it deletes itself on closing, which also
        // clears the shared pointer.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->DataToCtrls(context);
        window->show();
    }
    // raise() alone does not bring back a minimised window.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

void CloseUserVarsManager()
{
    // Closing goes through closeEvent, so the placement is saved here too.
    if (QPointer<TUserVarsMgrForm>& window = ManagerWindow())
        window->close();
}

// Null when no window exists; the caller does not own the result and should not keep it, since the
// user can close the window at any time.
TUserVarsMgrForm* UserVarsManager()
{
    return ManagerWindow().data();
}
