#pragma once

#include <app/autopilot/autopilot_data.h>

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidgetItem;
class QWidget;
class TAutoStrategy;
class TBaseAPConditionFrame;
class TCheckBoxEx;
class TCustomAPCondition;
class TIntEdit;
class TListViewEx;

inline constexpr char AutopilotManagerCaption[] = "Autopilot Manager";
inline constexpr char AutopilotManagerHelpTopic[] = "Autopilot_Manager.htm";
inline constexpr char AutopilotManagerStatusText[] = "%1 entities, %2 active.";
// An entity read only in part from a damaged file.
inline constexpr char SAPEntityPartlyRead[] = "%1 (read in part)";
inline constexpr char SAPEntityNameEmpty[] = "Autopilot entity name should not be empty.";
inline constexpr char SAPEntityNameExists[]
    = "An autopilot entity with that name already exists. Please change the entity name.";
inline constexpr char SRemoveAPEntityQuestion[] = "Are you sure you want to remove \"%1\" autopilot entity?";
inline constexpr char SSaveAPChangesQuestion[] = "Do you want to save changes before closing?";
inline constexpr char SAPAutoStartQuestion[]
    = "Are you sure you want to start this Entity automatically whenever you log in to the application?";
inline constexpr char SAPSourceEntityEmpty[] = "A source entity is empty!";
inline constexpr char SAPEntityStartedLog[] = "Autopilot entity \"%1\" has been started!";
inline constexpr char SAPEntityStoppedLog[] = "Autopilot entity \"%1\" has been stopped!";
inline constexpr char SAPNoneItem[] = "(none)";

// One saved entity of the container and the copy the window edits; the copy
// is null once the user deleted it (the saved one goes at Save).
struct TEntityPair {
    TAutopilotEntity* Entity = nullptr;
    TAutopilotEntity* Copy = nullptr;
};

// The window in which the user creates, edits, saves, starts and stops the
// autopilot entities. It edits copies: the container changes only at Save,
// except that Start and Stop act on the saved entity at once. At most one
// exists.
class TAutopilotManagerForm : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAutopilotManagerForm)

public:
    // Called after Start, Stop and Stop All.
    using TCallback = std::function<void()>;

    static constexpr int DesignWidth = 800;
    static constexpr int DesignHeight = 569;
    static constexpr int LeftPanelWidth = 225;
    static constexpr int EntityIcon = 19;

    explicit TAutopilotManagerForm(TCallback callback, QWidget* parent = nullptr);
    ~TAutopilotManagerForm() override;

    // Copies every entity of the container, sorts the list and selects the first.
    void FillList();
    // Takes the saved entities' Active into the copies and shows it.
    void RefreshEntities();
    bool HasChanges() const;
    // Saves the copies into the container and the container to its file.
    void SaveAll();

    int EntityCount() const;
    TAutopilotEntity* EntityAt(int row) const;
    // The caption as drawn: " *" added for a changed or new copy.
    QString DisplayText(int row) const;
    bool IsChanged(const TAutopilotEntity* copy) const;
    bool IsNew(const TAutopilotEntity* copy) const;
    // The copy shown in the right panel: exactly one selected.
    TAutopilotEntity* SelectedEntity() const;
    TCustomAPCondition* SelectedCondition() const;
    TBaseAPConditionFrame* ConditionFrame() const { return FAPConditionFrame; }
    const std::vector<TEntityPair>& EntityPairs() const { return FEntityPairs; }
    bool ActionsEnabled() const { return FActnsEnabled; }
    QString StatusText() const;

    // Re-evaluates which commands may run.
    void UpdateActions();

    QAction* cmdNewAutopilotEntity;
    QAction* cmdClone;
    QAction* cmdSaveAll;
    QAction* cmdRename;
    QAction* cmdDelete;
    QAction* cmdStart;
    QAction* cmdStop;
    QAction* cmdStopAll;
    QAction* cmdSelectAll;
    QAction* cmdSelectNone;
    QAction* cmdExit;
    QAction* cmdRemoveCondition;
    QAction* cmdMoveUp;
    QAction* cmdMoveDown;
    QAction* cmdHelp;

    QWidget* plHeader = nullptr;
    QLabel* lbEntityName = nullptr;
    QSplitter* splitter;
    QWidget* plLeftPanel;
    TListViewEx* lvEntities;
    QWidget* plRightPanel;
    QTabWidget* pcPages;
    QComboBox* cbPreset;
    QComboBox* cbRefreshRate;
    QComboBox* cbStrategy;
    TCheckBoxEx* chkAutoStart;
    QComboBox* cbMarketPriority;
    QComboBox* cbInterval;
    TIntEdit* edMaxMarkets;
    TListViewEx* lvConditions;
    QToolButton* btnAddCondition;
    QMenu* pmConditions;
    QGroupBox* gbConditionParameters;
    QLabel* lbStatus;
    QTimer* Timer1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TEntityItemDelegate;

    void BuildLayout();
    QWidget* BuildGeneralPage();
    QWidget* BuildAdvancedPage();
    QWidget* BuildConditionsPage();
    QAction* MakeAction(const char* name, const char* caption, const QKeySequence& shortcut,
        std::function<void()> run);
    template <class F> void Guarded(F&& step);

    QTreeWidgetItem* AddItem(TAutopilotEntity* copy);
    TAutopilotEntity* CopyOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOf(const TAutopilotEntity* copy) const;
    TEntityPair* PairOf(const TAutopilotEntity* copy);
    std::vector<TAutopilotEntity*> SelectedCopies() const;
    bool NameTaken(const QString& name, const QTreeWidgetItem* except = nullptr) const;
    void SortList();
    void SelectOnly(QTreeWidgetItem* item);
    void RedrawList();
    void MarkChanged(TAutopilotEntity* copy);
    bool CanStart(const TAutopilotEntity* copy) const;

    void SelectionChanged();
    void ShowEntity(TAutopilotEntity* copy);
    void FillPresets(const TAutopilotEntity* copy);
    void FillStrategies(const TAutopilotEntity* copy);
    void SetEditState();
    void UpdateStatus();
    void ColourHeader();

    void PresetChanged();
    void RefreshRateChanged();
    void StrategyChanged();
    void AutoStartClicked();
    void MarketPriorityChanged();
    void IntervalChanged();
    void MaxMarketsChanged();

    void NewEntity();
    void CloneEntity();
    void Rename();
    void RenameClosed();
    void EndRename(QTreeWidgetItem* item, const QString& text);
    void DeleteEntity();
    void DoSaveAll();
    void StartEntities();
    void StopEntities(bool all);
    void AfterRunChange();

    void BuildConditionsMenu();
    void AddCondition(const QString& name);
    void ConditionSelected();
    void FreeConditionFrame();
    void ConditionChanged(TCustomAPCondition* condition);
    void RemoveCondition();
    void MoveCondition(int step);

    void PresetRemoved(const TPreset* preset);
    void StrategyRemoved(const TAutoStrategy* strategy);

    TCallback FCallback;
    std::vector<TEntityPair> FEntityPairs;
    std::vector<std::unique_ptr<TAutopilotEntity>> FCopies;
    std::vector<TAutopilotEntity*> FChangedEntities;
    QTreeWidgetItem* FEditedItem = nullptr;
    bool FInRename = false;
    bool FInUpdate = false;
    // The container changed at Save but its file could not be written.
    bool FSavePending = false;
    TBaseAPConditionFrame* FAPConditionFrame = nullptr;
    bool FActnsEnabled = false;
};

// Loads the autopilot data, opens the one window (keeping `callback`) or
// brings the open one to the front.
TAutopilotManagerForm* ShowAutopilotManager(TAutopilotManagerForm::TCallback callback);
// Closes the open window (to the front first when it has unsaved changes;
// the user may keep it open). True when none is left open.
bool CloseAutopilotManager();
// The open window takes the saved entities' running state.
void RefreshAutopilotManager();
// The open window; null when none.
TAutopilotManagerForm* AutopilotManager();
