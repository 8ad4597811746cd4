#pragma once

#include <model/collection.h>
#include <model/persistent.h>
#include <ui/automation/rules_panel_drawing.h>

#include <QByteArray>
#include <QFrame>
#include <QString>

#include <functional>
#include <memory>

class ISettingsStore;
class QHeaderView;
class QLabel;
class QMenu;
class QAction;
class QActionGroup;
class QMimeData;
class QPainter;
class TCancellableTask;
class TAutoRule;
class TAutoStrategy;
class TMyListBox2;
class TMyListItem;
class TReadOnlyMarket;

// Errors of UpdateView2: the panel's copy does not match the strategy.
inline constexpr char SInvalidNumberOfRules[] = "Invalid number of rules...";
inline constexpr char SStrategyCopyInvalid[] = "Strategy copy is invalid.";
inline constexpr char SRemoveRuleQuestion[]
    = "Are you sure you want to remove \"%1\" automation rule?";
// The clipboard format of a copied rule: its binary object stream.
inline constexpr char RuleClipboardMimeType[] = "application/x-skelvor-rule";
// The most a pasted rule may take.
inline constexpr qsizetype MaxRuleClipboardBytes = 1024 * 1024;
// The first item of the runner menu: no runner chosen.
inline constexpr char SNoSelectionItem[] = "(none)";
// How long the runner menu waits for another market of the event.
inline constexpr int SelectionsLookupTimeoutSec = 3;

// One list item: the rule drawn (of the panel's copy) and the rule edited (of
// the shown strategy), with the same Id.
struct TRuleInfo {
    std::shared_ptr<TAutoRule> FRule;
    std::shared_ptr<TAutoRule> FOrigRule;
};

// The stored width of one header section.
class TCol : public TCollectionItem, public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    Q_PROPERTY(int Width MEMBER FWidth)
public:
    TCol() = default;
    int FWidth = 0;
};

class TCols : public TStreamedCollection<TCol> { };

// What the settings keep of the header: its sections' widths.
class TColsData : public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    Q_PROPERTY(TStreamCollection* Cols READ Cols)
public:
    TCols* Cols() { return &FCols; }

private:
    TCols FCols;
};

// The rules of one strategy as an owner-drawn list under the header
// "Automation Rules": in the strategy editor (editing mode) the user adds,
// edits, removes, moves, clones, copies, pastes and switches rules on and
// off; in a market view (running mode) it shows the run state. The list
// draws from the panel's own copy of the strategy (FStrCopy), rebuilt by
// UpdateView2; editing changes the shown strategy's rules.
class TAutoRulesFrame : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAutoRulesFrame)

public:
    explicit TAutoRulesFrame(QWidget* parent = nullptr);
    ~TAutoRulesFrame() override;

    // Shows the strategy (null: nothing). Raises SInvalidNumberOfRules or
    // SStrategyCopyInvalid when the copy does not match it.
    void UpdateView2(const std::shared_ptr<TAutoStrategy>& strategy);

    bool Runtime() const { return FRuntime; }
    void SetRuntime(bool value) { FRuntime = value; }
    bool InEdit() const { return FInEdit; }
    // Fired when the panel itself changed a rule (enable toggle, edit).
    std::function<void(TAutoRulesFrame* sender)> OnChange;

    bool CanNewRule() const;
    bool DoNewRule(const std::shared_ptr<TReadOnlyMarket>& market);
    bool CanEdit() const;
    bool DoEdit();
    bool CanRemove() const { return CanEdit(); }
    bool DoRemove(bool confirmation);
    bool CanUp() const;
    bool MoveUp();
    bool CanDown() const;
    bool MoveDown();
    bool Clone();
    bool CopyToClipboard();
    // Whether the clipboard holds a copied rule.
    static bool ClipboardHasRule();
    bool PasteFromClipboard(const std::shared_ptr<TReadOnlyMarket>& market, bool newName);
    // The clipboard's part of the paste, for any source of bytes. Raises
    // the read error of a damaged or foreign stream.
    bool PasteRuleData(
        const QByteArray& data, const std::shared_ptr<TReadOnlyMarket>& market, bool newName);

    // Column widths: stored on every section resize, restored here.
    void RestoreColumnWidths();
    // Where the widths are kept (the program's settings when not set).
    void SetSettingsStore(ISettingsStore* store) { FSettingsStore = store; }
    // "<owners>.HeaderControl1" and the settings group it goes in.
    QString ColumnWidthsValueName() const;

    // The opener of the rule editor (EditAutoRule); tests replace it.
    using TRuleEditor = std::function<bool(TAutoRule* rule, bool isNew, QWidget* owner)>;
    void SetRuleEditor(TRuleEditor editor) { FRuleEditor = std::move(editor); }

    // ---- Drawing and links ------------------------------------------------
    int LineHeight() const { return FLineHeight; }
    TRuleEntryLayout EntryLayout(const QRect& entry) const;
    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    int ItemCount() const;
    const TRuleInfo* Info(int index) const;
    TAutoStrategy* StrCopy() const { return FStrCopy.get(); }
    const TLinkRects& RectDataList() const { return FRectDataList; }
    const TRectData* LinkAt(QPoint point) const { return FRectDataList.LinkAt(point); }
    QString GetRefString(const TRuleComponent* component, const QString& propName) const
    {
        return ::GetRefString(component, propName);
    }
    bool ParseRefString(const QString& ref, TRefParts& parts) const
    {
        return ::ParseRefString(ref, parts);
    }
    TSelectionIdentRef FindSelectionIdent(const QString& ref) const;
    // Paints the whole list into `painter` at the list's size (for pictures
    // and measurements).
    void PaintList(QPainter& painter);
    void Remeasure();

    // ---- Runner choice (running mode) -------------------------------------
    // The reference of the link last pressed.
    const QString& RuleCompRef() const { return FRuleCompRef; }
    void SetRuleCompRef(const QString& ref) { FRuleCompRef = ref; }
    // Looks up the market the referenced component looks at (on the rule
    // thread pool, under the busy cursor) and then shows pmSelections at
    // `point` (list coordinates) with "(none)" and that market's runners.
    void ShowSelectionsPopup(QPoint point);
    // Fills pmSelections for `market` (none: "(none)" alone), the current
    // choice marked.
    void FillSelectionsMenu(TReadOnlyMarket* market);
    // Writes the chosen item's runner into the panel's copy and the running
    // rule.
    void SelectionMenuClick(QAction* item);
    // A look-up for the menu is on its way.
    bool SelectionsLookupPending() const { return FSelectionsTask != nullptr; }
    const std::shared_ptr<TCancellableTask>& SelectionsTask() const { return FSelectionsTask; }

    QWidget* plAutoRulesHeader;
    QLabel* lbAutoRulesHeader;
    QFrame* plBackground;
    QHeaderView* HeaderControl1;
    TMyListBox2* lstRules;
    QMenu* pmSelections;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearItems(int keep);
    bool MoveSelected(int delta);
    bool OpenEditor(TAutoRule& rule, bool isNew);
    void AppendRule(const TAutoRule& prepared);
    QString CloneName(const QString& name) const;
    std::shared_ptr<TAutoStrategy> TemporaryCopy() const;
    void MeasureItem(TMyListItem* item, int& height) const;
    void DrawItem(TMyListItem* item, QPainter& painter, const QRect& rect);
    bool MousePress(QMouseEvent* event);
    void SaveColumnWidths();
    ISettingsStore& Store();
    std::vector<TAutoRule*> DrawnRules() const;
    std::shared_ptr<TReadOnlyMarket> PanelMarket() const;
    TSelectionIdentRef ResolveRuleCompRef() const;
    void AsyncGetMarket(const std::shared_ptr<TReadOnlyMarket>& market, int timeoutSec, QPoint point);
    void SelectionsMarketArrived(const std::shared_ptr<TCancellableTask>& task,
        const std::shared_ptr<TReadOnlyMarket>& market, QPoint point);
    void CancelSelectionsLookup();
    void WriteRuntimeChoice(const TSelectionIdentRef& ref, const QString& name);

    std::shared_ptr<TAutoStrategy> FStrategy;
    std::shared_ptr<TAutoStrategy> FStrCopy;
    int FLineHeight = 0;
    bool FRuntime = false;
    bool FInEdit = false;
    bool FRestoring = false;
    TLinkRects FRectDataList;
    ISettingsStore* FSettingsStore = nullptr;
    std::unique_ptr<ISettingsStore> FOwnStore;
    TRuleEditor FRuleEditor;
    QString FRuleCompRef;
    QActionGroup* FSelectionsGroup = nullptr;
    // The running look-up for the menu; it holds one level of the busy
    // cursor until it answers or is called off.
    std::shared_ptr<TCancellableTask> FSelectionsTask;
};
