#pragma once

#include <automation/strategy_files.h>

#include <QDialog>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class TAutoRulesFrame;
class TAutoStrategy;
class TReadOnlyMarket;

inline constexpr char SStrategyEditorCaption[] = "Strategy Editor";
inline constexpr char SRemoveStrategyQuestion[] = "Are you sure you want to remove \"%1\" strategy?";
inline constexpr char SSaveStrategiesQuestion[] = "Do you want to save changes before closing?";
inline constexpr char SStrategiesFolderError[] = "Unable to create the \"Strategies\" folder.";
inline constexpr char SStrategyExported[] = "Strategy has been exported successfully!";
inline constexpr char SStrategiesNotSaved[] = "These strategies could not be saved:";
inline constexpr char SStrategyFilesNotDeleted[] = "These files could not be deleted:";
inline constexpr char SStrategyNotRemoved[]
    = "%2 (the strategy \"%1\" stays until its file can be deleted; Save tries again)";
inline constexpr char SOldStrategyFileNotDeleted[]
    = "%1 (the strategy's old name: it would be loaded as a strategy of its own at the next start)";
inline constexpr char SStrategyFileFilter[] = "Skelvor Strategy (*.vx);;All files (*.*)";
inline constexpr char StrategyEditorHelpTopic[] = "Strategy_Editor.htm";

// The file dialogs of export and import; tests answer them. An empty answer
// is a cancelled dialog.
struct TStrategyFileDialogs {
    std::function<QString(QWidget* parent, const QString& suggestedName)> Save;
    std::function<QString(QWidget* parent)> Open;
};
// Replaces the dialogs (empty members: the standard file dialogs).
void SetStrategyFileDialogs(TStrategyFileDialogs dialogs);

// The "Strategy Editor": private copies of every strategy, edited here and
// written to the files and merged into the global list only by "Save".
class TStrategyListForm : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStrategyListForm)

public:
    using TChangeCallback = std::function<void(QObject* sender)>;

    TStrategyListForm(std::shared_ptr<TReadOnlyMarket> market, TChangeCallback onChange,
        QWidget* parent = nullptr);
    ~TStrategyListForm() override;

    // Copies the global strategies and selects the one with `id` (the first
    // when none has it).
    void FillList(int id);
    // Saves the changed copies and merges them into the global list, then
    // deletes the files of removed strategies and the old files of renamed
    // ones, unless a strategy is saved under that name now. One error names
    // each copy left unsaved and each file that could not be deleted; a
    // removed strategy whose file stays is kept, to be removed by a later
    // save. Raises SStrategiesFolderError when the folder cannot be made.
    // True when nothing is left to save.
    bool SaveAll();
    // Saves one changed copy; raises what the save raises. Returns the file of
    // its old name for SaveAll to delete ("" when none).
    QString SaveStrategy(TAutoStrategy* copy);
    bool HasChanges() const;
    bool IsChanged(const TAutoStrategy* copy) const;

    // What the list shows, in order.
    int StrategyCount() const;
    TAutoStrategy* StrategyAt(int row) const;
    // The caption as drawn (" *" for a changed copy).
    QString DisplayText(int row) const;
    TAutoStrategy* SelectedStrategy() const;
    TAutoRulesFrame* RulesFrame() const { return FRulesFrame; }
    QString StatusText() const;

    // Re-evaluates which commands may run.
    void UpdateActions();

    QAction* cmdNewStrategy;
    QAction* cmdRemoveStrategy;
    QAction* cmdSaveAll;
    QAction* cmdCloneStrategy;
    QAction* cmdExport;
    QAction* cmdImport;
    QAction* cmdRename;
    QAction* cmdAddRule;
    QAction* cmdRemoveRule;
    QAction* cmdEditRule;
    QAction* cmdMoveUp;
    QAction* cmdMoveDown;
    QAction* cmdCloneRule;
    QAction* cmdCut;
    QAction* cmdCopy;
    QAction* cmdPaste;
    QAction* cmdExit;
    QAction* cmdAlwaysOnTop;
    QAction* cmdAppExitDenial;
    QAction* cmdHelp;
    QAction* cmdSelectFont;

    QSplitter* spMain;
    QListWidget* lvStrategies;
    QLabel* lbStrategyName;
    QTabWidget* pcPages;
    QWidget* tsRules;
    QPlainTextEdit* meNotes;
    QLabel* lbStatus;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TStrategyItemDelegate;

    void BuildLayout();
    QAction* MakeAction(const char* name, const char* caption, const QKeySequence& shortcut,
        std::function<void()> run);
    QListWidgetItem* AddCopy(const std::shared_ptr<TAutoStrategy>& copy);
    QListWidgetItem* ItemOf(const TAutoStrategy* copy) const;
    TAutoStrategy* CopyOf(const QListWidgetItem* item) const;
    QStringList ShownNames(const QListWidgetItem* except = nullptr) const;
    void SortList();
    void SelectItem(QListWidgetItem* item);
    void SelectionChanged();
    void MarkChanged(TAutoStrategy* copy);
    void SetMarketOnRules(TAutoStrategy& strategy) const;
    void NotesChanged();
    bool EndRename(QListWidgetItem* item, const QString& text);
    void RenameClosed();
    void ShowTargets(const std::vector<TUnconfirmedTarget>& targets);

    void NewStrategy();
    void RemoveStrategy();
    void DoSaveAll();
    void CloneStrategy();
    void ExportStrategy();
    void ImportStrategy();
    void Rename();
    void RuleCommand(bool (TAutoRulesFrame::*command)(), bool setMarket);
    void AddRule();
    void CutRule();
    void PasteRule();
    void ToggleAlwaysOnTop();
    // With "Always on Top" owned by the editor's owner, else on its own.
    void PlaceAboveOwner();
    void SelectFont();
    template <class F> void Guarded(F&& step);

    std::shared_ptr<TReadOnlyMarket> FMarket;
    TChangeCallback FOnChange;
    std::vector<std::shared_ptr<TAutoStrategy>> FCopies;
    std::vector<TAutoStrategy*> FChangedStrategies;
    std::vector<int> FRemovedStrategyIds;
    TAutoRulesFrame* FRulesFrame = nullptr;
    QMenu* FRuleMenu = nullptr;
    bool FInUpdate = false;
    bool FInRename = false;
    QListWidgetItem* FEditedItem = nullptr;
};

// Opens the one editor on `market`, selecting the strategy with `id` (-1:
// the first), or brings the open one to the front unchanged.
TStrategyListForm* ShowStrategyEditor(const std::shared_ptr<TReadOnlyMarket>& market, int id,
    TStrategyListForm::TChangeCallback onChange);
// The window the editor stays above while "Always on Top" is on: the main
// window (none: the editor is a window of its own).
void SetStrategyEditorOwner(QWidget* owner);
// Asks the open editor to close; true when none is left open.
bool CloseStrategyEditor();
// The open editor; null when none.
TStrategyListForm* StrategyEditor();

// Lists message targets that strategy files bring in, each with a check box;
// accepting confirms the checked ones only.
class TMessageTargetsDialog : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMessageTargetsDialog)

public:
    TMessageTargetsDialog(std::vector<TUnconfirmedTarget> targets, QWidget* parent = nullptr);

    QCheckBox* TargetBox(int index) const { return FBoxes.at(static_cast<std::size_t>(index)); }
    int TargetCount() const { return static_cast<int>(FBoxes.size()); }

    void accept() override;

private:
    std::vector<TUnconfirmedTarget> FTargets;
    std::vector<QCheckBox*> FBoxes;
};
