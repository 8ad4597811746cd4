#pragma once

#include <automation/user_vars.h>

#include <QMainWindow>
#include <QMetaType>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ISettingsStore;
class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TAppRegStorage;

inline constexpr char SUserVarsMgrCaption[] = "User Variables Manager";
inline constexpr char SUserVarsStatus[] = "Total number of vars: %1, in this scope: %2";
inline constexpr char SRemoveVarQuestion[]
    = "Are you sure you want to remove variable \"%1\"? This action cannot be undone.";
inline constexpr char UserVarsHelpTopic[] = "User_Variables_Manager.htm";
// Refresh period of the manager: rules change values all the time.
inline constexpr int UserVarsRefreshMs = 2000;
inline constexpr int MinVarColumnWidth = 20;
inline constexpr int MaxVarColumnWidth = 400;

// ---- The scope tree and the variable list, as steps over the store --------

enum TNodeScopeKind { nskGlobal, nskSport, nskEvent, nskMarket };

// What a tree node stands for: the scope's key in its collection (empty for
// the global node), for an event its sport's key, for a market its event's
// key and its sport's.
struct TNodeScope {
    TNodeScopeKind Kind = nskGlobal;
    QString ContextKey;
    QString ParentKey;
    QString GrandParentKey;

    bool operator==(const TNodeScope&) const = default;
};
Q_DECLARE_METATYPE(TNodeScope)

// The scopes the store knows, in the tree's order: sports and markets by
// name, events by start time then name (names without regard to case).
struct TScopeLists {
    std::vector<TScopeEntry> Sports;
    std::vector<TScopeEntry> Events;
    std::vector<TScopeEntry> Markets;
};
TScopeLists ReadScopeLists(TAppVarStore& store);

// The scope glyph (an index of ScopeGlyphs) of a sport by its name.
int SportScopeIcon(const QString& sportName);

// A node's record and glyph index, as the tree keeps them.
std::optional<TNodeScope> NodeScope(const QTreeWidgetItem* node);
int NodeImageIndex(const QTreeWidgetItem* node);

// Brings the tree in step with the lists in place: nodes of scopes that are
// gone (or moved to another parent) are deleted, missing ones inserted at
// their place, renamed ones retitled; the rest, with their selection and
// expansion, stay. The first build (`initDone` false) expands everything.
// Returns whether `selected` (may be null) was deleted.
bool BuildScopeTree(QTreeWidget& tree, const TScopeLists& lists, bool& initDone,
    const QTreeWidgetItem* selected = nullptr);

// One row the variable list should show.
struct TDesiredVarItem {
    QString Key;
    QString Value;
    bool IsNumeric = false;
    QString ScopeKind;
    QString ScopeDetail;

    // Name, scope kind and scope detail: what makes a row that row.
    QString Identity() const { return Key + ScopeKind + ScopeDetail; }
};

// The rows for the selected scope (none: no rows), with its ancestors'
// variables after its own when `inherited`; sorted by name without regard to
// case, equal names in scope order (the selected scope first).
std::vector<TDesiredVarItem> GetDesiredVars(TAppVarStore* store,
    const std::optional<TNodeScope>& scope, bool inherited, const TScopeLists& lists);

// Columns of the list; the last is hidden and says "1" for a number.
enum TVarColumn { vcName, vcValue, vcScope, vcScopeDetails, vcNumeric, VarColumnCount };

// Brings the list's rows in step with `rows` in place: rows that stay keep
// their item (and selection), values are updated, the others go or come.
void PopulateVarRows(QTreeWidget& list, const std::vector<TDesiredVarItem>& rows);

// Variables of every scope of the store; those of the selected scope.
int TotalVarCount(TAppVarStore& store);
int ScopeVarCount(TAppVarStore* store, const std::optional<TNodeScope>& scope);

// The scope a row of kind `scopeKind` ("Global", "Sport", "Event",
// "Market") lives in, seen from the selected node, with the keys pruning
// needs.
struct TRowScope {
    TVarScope Level = vsGlobal;
    TAppVarScopeStore* Store = nullptr;
    TAppVarScope Holder;
    QString Key;
    QString ParentKey;
    QString GrandParentKey;
};
bool FindRowScope(TAppVarStore& store, const QString& scopeKind, const TNodeScope& selected,
    TRowScope& result);

// "Global", "Global\<sport>", "Global\<sport>\<event>" or
// "Global\<sport>\<event>\<market>" for the row's scope.
QString VarScopePath(TAppVarStore* store, const QString& scopeKind, const TRowScope& scope);

// ---- The window ------------------------------------------------------------

// The non-modal "User Variables Manager": the scopes as a tree, the
// variables of the selected one as a list, refreshed every two seconds;
// numbers can be changed and variables deleted.
class TUserVarsMgrForm : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUserVarsMgrForm)

public:
    // `store` (none: nothing to show) and `settings` (none: the program's)
    // must outlive the window.
    explicit TUserVarsMgrForm(TAppVarStore* store = &AppVarStore(),
        ISettingsStore* settings = nullptr, QWidget* parent = nullptr);
    ~TUserVarsMgrForm() override;

    void DataToCtrls(const TAppVarContext& context);
    // One timer tick: the tree, then the list.
    void RefreshAll();
    void PopulateVarList();
    const std::optional<TNodeScope>& SelectedScope() const { return FSelectedScope; }

    // The opener of the value dialog; tests replace it.
    using TValueEditor = std::function<bool(QWidget* owner, const QString& name,
        const QString& scopePath, const QString& currentValue, double& newValue)>;
    void SetValueEditor(TValueEditor editor) { FValueEditor = std::move(editor); }

    QAction* cmdEditVar;
    QAction* cmdRemoveVar;
    QAction* cmdShowInheritedVars;
    QAction* cmdExit;
    QAction* cmdHelp;
    QToolBar* tbMain;
    QWidget* plHeader;
    QLabel* lbScopeIcon;
    QLabel* lbScopeName;
    QSplitter* spMain;
    QTreeWidget* tvScopes;
    QTreeWidget* lvVars;
    QLabel* sbStatus;
    QMenu* pmVars;
    QTimer* tmrRefresh;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildTree();
    void ScopeChanged(QTreeWidgetItem* node);
    void UpdateHeader(QTreeWidgetItem* node);
    void UpdateActions();
    void UpdateStatus();
    void EditVar();
    void RemoveVar();
    void ShowInheritedChanged();
    void SavePlacement();
    void RestorePlacement();
    QString ColumnWidthKey(int column) const;
    QString PaneWidthKey() const;

    TAppVarStore* FStore;
    ISettingsStore* FSettings;
    std::unique_ptr<ISettingsStore> FOwnSettings;
    std::unique_ptr<TAppRegStorage> FPlacement;
    TScopeLists FLists;
    bool FInUpdate = false;
    std::optional<TNodeScope> FSelectedScope;
    bool FScopeTreeInitDone = false;
    TValueEditor FValueEditor;
};

// Opens the manager for `context`, or brings the open one to the front
// (not refilled for the new context).
void ShowUserVarsManager(const TAppVarContext& context);
void CloseUserVarsManager();
// The open manager, or null.
TUserVarsMgrForm* UserVarsManager();
