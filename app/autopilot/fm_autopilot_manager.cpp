/*
 * Edits the autopilot entities in one window through working copies: FillList assigns each entity
 * of the container to a copy, the pages change the copy, and SaveAll assigns the copies back and
 * writes the file. FEntityPairs ties a copy to its container entity; a pair with a null Copy is a
 * deletion waiting for the save, and a copy without a pair is new. Start and Stop skip the save
 * and set Active on both sides at once. While controls are filled FInUpdate is raised, so that
 * their change signals are not taken for the user's edits. List items hold raw pointers into the
 * copies, so items and the condition frame must go before the copies they refer to.
 */
#include <app/autopilot/fm_autopilot_manager.h>

#include <app/autopilot/ap_condition_frames.h>
#include <app/autopilot/ap_conditions.h>
#include <app/selector/presets.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>
#include <model/event_log.h>
#include <model/exception.h>
#include <model/translation.h>
#include <ui/automation/strategy_store.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/list_view_helpers.h>
#include <ui/controls/message_dlg.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The one registered window, or null. The window deletes itself on close, so its destructor clears
// this pointer.
TAutopilotManagerForm* Manager = nullptr;

QString Tr(const char* text)
{
    return TranslateText(text);
}

// Names an object within the expression that makes it. The names are used later: Rename finds its
// open edit by "edRename", and the condition buttons derive their names from the commands'.
template <class T> T* Named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// Item data role for the raw pointer behind an entry: an entity copy in lvEntities, a condition of
// the shown copy in lvConditions.
constexpr int CopyRole = Qt::UserRole;
constexpr char LeftPanelWidthName[] = "LeftPanelWidth";

// Gives an empty icon when there is no AppData or the index lies past the list's end, so callers
// can set the result without a check.
QIcon ToolIcon(int index)
{
    if (!AppData || index >= AppData->lstEnabledIcons.Count())
        return {};
    QIcon icon(QPixmap::fromImage(AppData->lstEnabledIcons.Image(index)));
    // The disabled look is added only when the second list reaches this index; otherwise Qt
    // derives one from the enabled picture.
    if (index < AppData->lstDisabledIcons.Count())
        icon.addPixmap(QPixmap::fromImage(AppData->lstDisabledIcons.Image(index)), QIcon::Disabled);
    return icon;
}

// Stored as a plain integer, so findData can match an entry by address. A null pointer becomes 0,
// which is what the "none" entries hold and what an unset preset or strategy finds.
template <class T> QVariant PointerData(T* pointer)
{
    return QVariant::fromValue(reinterpret_cast<quintptr>(pointer));
}

// The type is not kept with the number, so T must be the type that PointerData was given. Data
// that was never set gives 0 and so a null pointer.
template <class T> T* DataPointer(const QVariant& data)
{
    return reinterpret_cast<T*>(data.value<quintptr>());
}

// Logs a user event that has no duration: the entry is marked done as soon as it is made. When no
// entry comes back, nothing is logged.
void LogUser(const QString& text)
{
    if (const IEventLogEntry entry = NewEventLogEntry(eiUser, text))
        entry->SetDone();
}

// CanStart asks this: a preset without a market type facet cannot be started. A null preset counts
// as having none.
bool HasMarketTypeFacet(const TPreset* preset)
{
    if (!preset)
        return false;
    const TFacets& facets = preset->SearchParams().Facets();
    for (int i = 0; i < facets.Count(); ++i)
        if (facets.GetItem(i)->FacetKind() == fkMarketType)
            return true;
    return false;
}

QLabel* NewNote(QWidget* parent, const char* name, const char* text)
{
    auto* note = Named(new QLabel(Tr(text), parent), name);
    note->setWordWrap(true);
    return note;
}

// The order of the items matters for the enum lists: ShowEntity sets the index from the enum value
// and the change handlers cast it back. "Every 30 mins", third in its list, is index 2 and is
// stored as the TRefreshRate of value 2, so a new item must be placed as in the enum.
QComboBox* NewList(QWidget* parent, const char* name, std::initializer_list<const char*> items, int rows = 8)
{
    auto* list = Named(new QComboBox(parent), name);
    for (const char* item : items)
        list->addItem(Tr(item));
    list->setMaxVisibleItems(rows);
    return list;
}

// A page of labelled inputs, each with its note below.
class TParamsPage {
public:
    explicit TParamsPage(QWidget* page)
        : FGrid(new QGridLayout(page))
    {
        // Column 1 holds the inputs and notes and takes the spare width; the captions in column 0
        // keep their natural width.
        FGrid->setColumnStretch(1, 1);
        FGrid->setHorizontalSpacing(ScaleToScreenDPI(8));
        FGrid->setVerticalSpacing(ScaleToScreenDPI(4));
    }
    // Takes three grid rows per call: the input, its note and an empty gap. The first call fills
    // rows 0 to 2, the second starts at row 3. A null caption leaves column 0 empty, for a check
    // box that carries its own text.
    void Add(const char* caption, QWidget* input, QLabel* note)
    {
        if (caption)
            FGrid->addWidget(new QLabel(Tr(caption), input->parentWidget()), FRow, 0);
        FGrid->addWidget(input, FRow, 1, Qt::AlignLeft);
        ++FRow;
        FGrid->addWidget(note, FRow, 1);
        ++FRow;
        FGrid->setRowMinimumHeight(FRow++, ScaleToScreenDPI(6));
    }
    // To be called after the last Add: the stretch goes to the first unused row, so that spare
    // height gathers at the bottom instead of spreading between the inputs.
    void Close() { FGrid->setRowStretch(FRow, 1); }

private:
    QGridLayout* FGrid;
    int FRow = 0;
};

} // namespace

// Draws an entity's entry: bold while it runs, " *" while changed or new,
// no caption under an open name edit. Opens the name edit only for Rename.
class TEntityItemDelegate : public QStyledItemDelegate {
public:
    // The list becomes the delegate's parent and frees it, so lvEntities must exist before the
    // delegate is made.
    explicit TEntityItemDelegate(TAutopilotManagerForm* form)
        : QStyledItemDelegate(form->lvEntities)
        , FForm(form)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The list is flat, so the model row is also the index of the top-level item.
        const QTreeWidgetItem* item = FForm->lvEntities->topLevelItem(index.row());
        const TAutopilotEntity* copy = FForm->CopyOf(item);
        const QPalette& palette = option.palette;
        // While a name edit is open no row is painted as selected, so that the edit stands out
        // from its surroundings.
        const bool selected = (option.state & QStyle::State_Selected) && !FForm->FEditedItem;
        const bool focused = FForm->lvEntities->hasFocus();
        QColor back = palette.color(QPalette::Base);
        QColor text = palette.color(QPalette::Text);
        if (selected && focused) {
            back = palette.color(QPalette::Highlight);
            text = palette.color(QPalette::HighlightedText);
        } else if (selected) {
            // Selected but without the focus: a quieter colour. It depends on the focus, which is
            // why the constructor repaints the list on every focus change.
            back = palette.color(QPalette::Button);
            text = palette.color(QPalette::ButtonText);
        }
        painter->save();
        painter->fillRect(option.rect, back);
        const int iconSide = option.decorationSize.height();
        // Centres the icon in the row's height: a row of 20 with an icon of 16 leaves 2 above and
        // 2 below.
        const QRect iconRect(option.rect.left() + 2, option.rect.top() + (option.rect.height() - iconSide) / 2,
            iconSide, iconSide);
        const QIcon icon = ToolIcon(TAutopilotManagerForm::EntityIcon);
        if (!icon.isNull())
            icon.paint(painter, iconRect, Qt::AlignCenter);
        // The entry being renamed keeps its icon but gets no caption, which would otherwise show
        // around the edit.
        if (item && item != FForm->FEditedItem) {
            QFont font = option.font;
            font.setBold(copy && copy->Active());
            painter->setFont(font);
            // The caption starts two pixels after the icon. QRect::right() is the last pixel
            // inside, hence the + 1: with the row at 0 and an icon of 16, the icon covers 2 to 17
            // and the caption starts at 20.
            const QRect label = option.rect.adjusted(iconRect.right() + 1 - option.rect.left() + 2, 0, -2, 0);
            painter->setPen(text);
            // Elided with the metrics of the font it is drawn in, since a bold name is wider than
            // the plain one.
            painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetrics(font).elidedText(FForm->DisplayText(index.row()), Qt::ElideRight, label.width()));
        }
        painter->restore();
    }

    // Keeps a row at least 20 scaled pixels high, so that the icon has room even with a small
    // font.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), ScaleToScreenDPI(20)));
        return size;
    }

    // Without an editor the view opens nothing, so an edit begun in any way other than Rename is
    // refused here. FInRename is up only during Rename's call of editItem.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        if (!FForm->FInRename)
            return nullptr;
        return Named(new QLineEdit(parent), "edRename");
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Starts the edit where the caption stands: an icon of 16 plus 4 gives 20, as in paint.
        editor->setGeometry(option.rect.adjusted(option.decorationSize.height() + 4, 0, 0, 0));
    }

    // The text is not written to the model; EndRename checks it first and then sets the item
    // itself. Text and item are captured by value because the editor is gone when the call runs.
    // With the form as its context, the call is dropped if the form goes first.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        QTreeWidgetItem* item = FForm->lvEntities->topLevelItem(index.row());
        const QString text = static_cast<QLineEdit*>(editor)->text();
        // The refusal's message box must not open inside the editor's commit.
        QTimer::singleShot(0, FForm, [form = FForm, item, text] {
            form->Guarded([&] { form->EndRename(item, text); });
        });
    }

private:
    TAutopilotManagerForm* FForm;
};

// ---- The window ---------------------------------------------------------------------

TAutopilotManagerForm::TAutopilotManagerForm(TCallback callback, QWidget* parent)
    : QMainWindow(parent, Qt::Window)
    , FCallback(std::move(callback))
{
    setObjectName(QStringLiteral("AutopilotManagerForm"));
    // Closing deletes the window, so the unsaved copies go with it; closeEvent asks about them
    // before that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Tr(AutopilotManagerCaption));
    RegisterAPConditionFrames();
    BuildLayout();
    // Fills pmConditions, which the Conditions page creates, so it must come after BuildLayout.
    BuildConditionsMenu();
    resize(ScaleToScreenDPI(DesignWidth), ScaleToScreenDPI(DesignHeight));
    // The placement is restored before the splitter is set, because the splitter's sizes are
    // worked out from the window's width.
    RestorePlacementOrCentre(*this, false);
    int leftWidth = ScaleToScreenDPI(LeftPanelWidth);
    if (AppData) {
        const QVariant stored = AppData->AppRegStorage.ReadValue(*this, LeftPanelWidthName);
        // A width stored by closeEvent is in real pixels and is used as it stands, without
        // scaling. A missing, unreadable or non-positive value leaves the scaled default.
        if (stored.isValid() && stored.toInt() > 0)
            leftWidth = stored.toInt();
    }
    // The right side gets the rest: a window of 900 with a left panel of 250 leaves 650. The lower
    // limit of 1 covers a stored width larger than the window.
    splitter->setSizes({leftWidth, std::max(1, width() - leftWidth)});

    // The form is the receiver of both notices, so Qt drops the connections when it is destroyed.
    if (TPresetNotices* notices = PresetNotices())
        connect(notices, &TPresetNotices::PresetRemoved, this, &TAutopilotManagerForm::PresetRemoved);
    if (TStrategyNotices* notices = StrategyNotices())
        connect(notices, &TStrategyNotices::StrategyRemoved, this, &TAutopilotManagerForm::StrategyRemoved);
    // The selection colour in the list depends on whether the list has the focus, and a focus
    // change alone need not repaint it.
    connect(qApp, &QApplication::focusChanged, this, [this] { lvEntities->viewport()->update(); });
    UpdateStatus();
    Timer1->start();
}

TAutopilotManagerForm::~TAutopilotManagerForm()
{
    // The base's destructor closes an active window, which moves the focus:
    // by then the list is no longer this form's to repaint.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // A form that is not the registered one must leave the pointer to the window that is.
    if (Manager == this)
        Manager = nullptr;
    // The frame's handlers refer to a copy's condition: it goes first.
    FreeConditionFrame();
    // Clearing can still fire SelectionChanged, which reads the copies through the items, so the
    // items go first and the copies after them.
    lvEntities->clear();
    FCopies.clear();
}

// The way in for steps started by signals: what a step throws is shown to the user instead of
// passing through Qt's event loop. UpdateActions goes along so that the commands match the state
// that is left.
template <class F> void TAutopilotManagerForm::Guarded(F&& step)
{
    RunShowingErrors(std::forward<F>(step), [this] { UpdateActions(); });
}

QAction* TAutopilotManagerForm::MakeAction(
    const char* name, const char* caption, const QKeySequence& shortcut, std::function<void()> run)
{
    return NewWindowCommand(this, name, Tr(caption), shortcut, std::move(run), [this] { UpdateActions(); });
}

void TAutopilotManagerForm::BuildLayout()
{
    // The commands are made first because the menus, tool bars, context menu and condition buttons
    // share the same actions: enabling one in UpdateActions changes it everywhere.
    cmdNewAutopilotEntity = MakeAction("cmdNewAutopilotEntity", "&New Autopilot Entity",
        QKeySequence(Qt::CTRL | Qt::Key_Insert), [this] { NewEntity(); });
    cmdClone = MakeAction("cmdClone", "Clone", {}, [this] { CloneEntity(); });
    cmdSaveAll = MakeAction("cmdSaveAll", "Save", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { DoSaveAll(); });
    cmdRename = MakeAction("cmdRename", "Rename", QKeySequence(Qt::Key_F2), [this] { Rename(); });
    cmdDelete = MakeAction("cmdDelete", "Delete", QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { DeleteEntity(); });
    cmdStart = MakeAction("cmdStart", "Start", {}, [this] { StartEntities(); });
    cmdStop = MakeAction("cmdStop", "Stop", {}, [this] { StopEntities(false); });
    cmdStopAll = MakeAction("cmdStopAll", "Stop All", {}, [this] { StopEntities(true); });
    cmdSelectAll = MakeAction("cmdSelectAll", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A), [this] {
        lvEntities->selectAll();
        SelectionChanged();
    });
    cmdSelectNone = MakeAction("cmdSelectNone", "Select None", {}, [this] {
        lvEntities->clearSelection();
        SelectionChanged();
    });
    // Escape closes the window, so Rename has to narrow this shortcut while its edit is open,
    // where Escape cancels the edit.
    cmdExit = MakeAction("cmdExit", "&Exit", QKeySequence(Qt::Key_Escape), [this] { close(); });
    cmdRemoveCondition = MakeAction("cmdRemoveCondition", "Remove", {}, [this] { RemoveCondition(); });
    cmdMoveUp = MakeAction("cmdMoveUp", "Move Up", {}, [this] { MoveCondition(-1); });
    cmdMoveDown = MakeAction("cmdMoveDown", "Move Down", {}, [this] { MoveCondition(1); });
    cmdHelp = MakeAction("cmdHelp", "Help on this window", QKeySequence(Qt::Key_F1),
        [this] { ShowHelpTopic(this, QLatin1String(AutopilotManagerHelpTopic)); });

    cmdNewAutopilotEntity->setIcon(ToolIcon(tiNewAutopilotItem));
    cmdClone->setIcon(ToolIcon(tiCloneAutopilotItem));
    cmdSaveAll->setIcon(ToolIcon(tiSave));
    cmdRename->setIcon(ToolIcon(tiEdit));
    cmdDelete->setIcon(ToolIcon(tiDelete));
    cmdStart->setIcon(ToolIcon(tiPlay));
    cmdStop->setIcon(ToolIcon(tiStop));
    cmdStopAll->setIcon(ToolIcon(tiStopAll));
    cmdRemoveCondition->setIcon(ToolIcon(tiDelete));
    cmdMoveUp->setIcon(ToolIcon(tiMoveUp));
    cmdMoveDown->setIcon(ToolIcon(tiMoveDown));

    QMenuBar* bar = menuBar();
    // Keeps the menu inside the window on platforms that would move it to a bar shared by the
    // whole desktop.
    bar->setNativeMenuBar(false);
    QMenu* file = bar->addMenu(Tr("&File"));
    file->addActions({cmdNewAutopilotEntity, cmdClone, cmdSaveAll});
    file->addSeparator();
    file->addAction(cmdExit);
    QMenu* edit = bar->addMenu(Tr("&Edit"));
    edit->addActions({cmdRename, cmdDelete});
    edit->addSeparator();
    edit->addActions({cmdSelectAll, cmdSelectNone});
    QMenu* actions = bar->addMenu(Tr("Actions"));
    actions->addActions({cmdStart, cmdStop});
    actions->addSeparator();
    actions->addAction(cmdStopAll);
    QMenu* help = bar->addMenu(Tr("Help"));
    help->addAction(cmdHelp);

    // Two rows, so that every caption shows at the window's first width.
    auto* tools = Named(addToolBar(Tr("Autopilot Entities")), "tbEntities");
    tools->addActions({cmdNewAutopilotEntity, cmdClone, cmdSaveAll});
    tools->addSeparator();
    tools->addActions({cmdRename, cmdDelete});
    tools->addSeparator();
    tools->addActions({cmdSelectAll, cmdSelectNone});
    addToolBarBreak();
    auto* run = Named(addToolBar(Tr("Autopilot Run")), "tbRun");
    run->addActions({cmdStart, cmdStop});
    run->addSeparator();
    run->addAction(cmdStopAll);
    for (QToolBar* toolBar : {tools, run}) {
        toolBar->setMovable(false);
        toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }

    auto* central = Named(new QWidget(this), "plClient");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    plHeader = Named(new QWidget(central), "plHeader");
    plHeader->setFixedHeight(ScaleToScreenDPI(25));
    plHeader->setAutoFillBackground(true);
    auto* headerRow = new QHBoxLayout(plHeader);
    headerRow->setContentsMargins(ScaleToScreenDPI(6), 0, ScaleToScreenDPI(6), 0);
    lbEntityName = Named(new QLabel(plHeader), "lbEntityName");
    // An entity name is file text, never mark-up.
    lbEntityName->setTextFormat(Qt::PlainText);
    QFont bold = lbEntityName->font();
    bold.setBold(true);
    lbEntityName->setFont(bold);
    headerRow->addWidget(lbEntityName);
    ColourHeader();
    column->addWidget(plHeader);

    splitter = Named(new QSplitter(Qt::Horizontal, central), "splitter");
    splitter->setChildrenCollapsible(false);
    column->addWidget(splitter, 1);

    plLeftPanel = Named(new QWidget(splitter), "plLeftPanel");
    auto* left = new QVBoxLayout(plLeftPanel);
    left->setContentsMargins(2, 2, 0, 2);
    left->setSpacing(2);
    auto* leftHeader = Named(new QLabel(Tr("Autopilot Entities"), plLeftPanel), "lbEntities");
    leftHeader->setFont(bold);
    left->addWidget(leftHeader);
    lvEntities = Named(new TListViewEx(plLeftPanel), "lvEntities");
    lvEntities->setColumnCount(1);
    lvEntities->setHeaderLabels({Tr("Name")});
    lvEntities->setHeaderHidden(true);
    lvEntities->setRootIsDecorated(false);
    lvEntities->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvEntities->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Neither a double click nor a key opens an edit; only the Rename command does.
    lvEntities->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvEntities->setIconSize(QSize(ScaleToScreenDPI(16), ScaleToScreenDPI(16)));
    // Order is set by SortList alone, on filling and on saving. A new or renamed entry therefore
    // keeps its place until the next save and does not jump away under the user.
    lvEntities->AutoStore = false;
    lvEntities->AutoSort = false;
    lvEntities->setProperty(AutoSizeColumnProperty, true);
    lvEntities->setItemDelegate(new TEntityItemDelegate(this));
    lvEntities->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Makes a fresh separator each time, since a widget holds a given action only once and a
    // shared one would appear in a single place.
    auto separator = [this] {
        auto* line = new QAction(this);
        line->setSeparator(true);
        return line;
    };
    lvEntities->addActions({cmdNewAutopilotEntity, cmdClone, cmdSaveAll, separator(), cmdRename, cmdDelete,
        separator(), cmdStart, cmdStop, separator(), cmdSelectAll, cmdSelectNone, separator(), cmdStopAll});
    // The filter sees the list's Resize events and fits its only column to them.
    lvEntities->installEventFilter(this);
    left->addWidget(lvEntities, 1);
    connect(lvEntities, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    // Comes for a committed edit as well as a cancelled one, so RenameClosed restores the
    // shortcuts in both cases.
    connect(lvEntities->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { RenameClosed(); });

    plRightPanel = Named(new QWidget(splitter), "plRightPanel");
    auto* right = new QVBoxLayout(plRightPanel);
    right->setContentsMargins(0, 2, 2, 2);
    right->setSpacing(2);
    auto* rightHeader = Named(new QLabel(Tr("Entity Parameters"), plRightPanel), "lbEntityParameters");
    rightHeader->setFont(bold);
    right->addWidget(rightHeader);
    pcPages = Named(new QTabWidget(plRightPanel), "pcPages");
    pcPages->addTab(BuildGeneralPage(), Tr("General"));
    pcPages->addTab(BuildAdvancedPage(), Tr("Advanced"));
    pcPages->addTab(BuildConditionsPage(), Tr("Conditions"));
    right->addWidget(pcPages, 1);
    // Shown by SelectionChanged once exactly one entity is selected.
    plRightPanel->hide();

    splitter->addWidget(plLeftPanel);
    splitter->addWidget(plRightPanel);
    splitter->setStretchFactor(1, 1);

    lbStatus = Named(new QLabel(this), "lbStatus");
    statusBar()->addWidget(lbStatus, 1);
    Timer1 = Named(new QTimer(this), "Timer1");
    // Once a second the counts and the commands are brought up to date. The constructor starts the
    // timer when everything it reads exists, and closeEvent stops it.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] {
        UpdateStatus();
        UpdateActions();
    });
}

QWidget* TAutopilotManagerForm::BuildGeneralPage()
{
    // Made without a parent; the tab widget takes the page over in addTab.
    auto* page = Named(new QWidget, "tsGeneral");
    TParamsPage rows(page);
    cbPreset = Named(new QComboBox(page), "cbPreset");
    cbPreset->setMaxVisibleItems(16);
    cbPreset->setMinimumWidth(ScaleToScreenDPI(250));
    rows.Add("Preset", cbPreset,
        NewNote(page, "lbPresetNote",
            "Choose a preset to identify markets. The selected strategy (below) will be assigned to the markets "
            "automatically. Presets are created in the Market Selector."));
    cbRefreshRate = NewList(page, "cbRefreshRate", {"Every 5 mins", "Every 15 mins", "Every 30 mins", "Every Hour"});
    rows.Add("Refresh Rate", cbRefreshRate,
        NewNote(page, "lbRefreshRateNote", "Specifies how often the autopilot entity should check for new markets."));
    cbStrategy = Named(new QComboBox(page), "cbStrategy");
    cbStrategy->setMaxVisibleItems(20);
    cbStrategy->setMinimumWidth(ScaleToScreenDPI(250));
    rows.Add("Strategy", cbStrategy,
        NewNote(page, "lbStrategyNote",
            "Select a strategy to be assigned to the necessary markets identified by the selected preset above."));
    chkAutoStart = Named(new TCheckBoxEx(Tr("Autostart on Login"), page), "chkAutoStart");
    rows.Add(nullptr, chkAutoStart,
        NewNote(page, "lbAutoStartNote",
            "Turn this option on to start the Entity automatically when you successfully log in to the "
            "application."));
    rows.Close();

    // Connected after the lists have their items: the first item added to an empty combo box
    // becomes current and would send a change.
    connect(cbPreset, &QComboBox::currentIndexChanged, this, [this](int) { Guarded([this] { PresetChanged(); }); });
    connect(cbRefreshRate, &QComboBox::currentIndexChanged, this,
        [this](int) { Guarded([this] { RefreshRateChanged(); }); });
    connect(cbStrategy, &QComboBox::currentIndexChanged, this,
        [this](int) { Guarded([this] { StrategyChanged(); }); });
    chkAutoStart->OnClick = [this](TCheckBoxEx*) { Guarded([this] { AutoStartClicked(); }); };
    return page;
}

QWidget* TAutopilotManagerForm::BuildAdvancedPage()
{
    auto* page = Named(new QWidget, "tsAdvanced");
    TParamsPage rows(page);
    cbMarketPriority = NewList(page, "cbMarketPriority",
        {"Markets with a greater matched volume", "Markets with a lesser matched volume"});
    rows.Add("Market Priority", cbMarketPriority,
        NewNote(page, "lbMarketPriorityNote", "Specify which markets have a higher priority to be processed first."));
    cbInterval
        = NewList(page, "cbInterval", {"5 mins", "10 mins", "15 mins", "20 mins", "30 mins", "1 hour", "2 hours"});
    rows.Add("Time Interval", cbInterval,
        NewNote(page, "lbIntervalNote",
            "Specifies a time interval to split the timeline into equal sequenced time intervals."));
    edMaxMarkets = Named(new TIntEdit(page), "edMaxMarkets");
    // The range is set on the edit; MaxMarketsChanged stores its value as it comes.
    edMaxMarkets->SetMin(1);
    edMaxMarkets->SetMax(200);
    edMaxMarkets->SetIncrement(1);
    edMaxMarkets->setFixedWidth(ScaleToScreenDPI(TBaseEdit::kDesignedWidth));
    rows.Add("Maximum Number of Markets per Time Interval", edMaxMarkets,
        NewNote(page, "lbMaxMarketsNote",
            "Specifies the maximum number of markets which start within the same time interval."));
    rows.Close();

    // Connected last for the same reason as on the General page. All handlers go through Guarded,
    // so an error while storing a value is shown.
    connect(cbMarketPriority, &QComboBox::currentIndexChanged, this,
        [this](int) { Guarded([this] { MarketPriorityChanged(); }); });
    connect(cbInterval, &QComboBox::currentIndexChanged, this,
        [this](int) { Guarded([this] { IntervalChanged(); }); });
    edMaxMarkets->OnChange = [this](TBaseEdit*) { Guarded([this] { MaxMarketsChanged(); }); };
    return page;
}

QWidget* TAutopilotManagerForm::BuildConditionsPage()
{
    auto* page = Named(new QWidget, "tsConditions");
    auto* column = new QVBoxLayout(page);
    auto* listBox = Named(new QGroupBox(Tr("Condition List"), page), "gbConditionList");
    auto* listRow = new QHBoxLayout(listBox);
    lvConditions = Named(new TListViewEx(listBox), "lvConditions");
    lvConditions->setColumnCount(2);
    lvConditions->setHeaderLabels({Tr("Name"), Tr("Description")});
    lvConditions->setRootIsDecorated(false);
    lvConditions->setSelectionMode(QAbstractItemView::SingleSelection);
    lvConditions->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvConditions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The row of a condition must equal its index in the entity, because MoveCondition passes the
    // target row on as the new index. The list must therefore not sort itself.
    lvConditions->AutoStore = false;
    lvConditions->AutoSort = false;
    lvConditions->header()->setSortIndicatorShown(false);
    lvConditions->header()->resizeSection(0, ScaleToScreenDPI(150));
    lvConditions->header()->resizeSection(1, ScaleToScreenDPI(350));
    lvConditions->setMinimumHeight(ScaleToScreenDPI(110));
    listRow->addWidget(lvConditions, 1);
    auto* buttons = new QVBoxLayout;
    btnAddCondition = Named(new QToolButton(listBox), "btnAddCondition");
    btnAddCondition->setText(Tr("Add Condition"));
    btnAddCondition->setIcon(ToolIcon(tiCondition));
    btnAddCondition->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnAddCondition->setPopupMode(QToolButton::MenuButtonPopup);
    pmConditions = Named(new QMenu(btnAddCondition), "pmConditions");
    btnAddCondition->setMenu(pmConditions);
    // With MenuButtonPopup only the arrow opens the menu; this makes a click on the button itself
    // open it too.
    connect(btnAddCondition, &QToolButton::clicked, btnAddCondition, &QToolButton::showMenu);
    buttons->addWidget(btnAddCondition);
    for (QAction* action : {cmdRemoveCondition, cmdMoveUp, cmdMoveDown}) {
        auto* button = new QToolButton(listBox);
        // Swaps the "cmd" prefix for "btn": cmdMoveUp gives btnMoveUp. The command's name must
        // therefore start with a prefix of three letters.
        button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        buttons->addWidget(button);
    }
    // Gives the buttons one common width. This must run before addStretch: a stretch is an item
    // without a widget, and the loop uses widget() unchecked.
    for (int i = 0; i < buttons->count(); ++i)
        buttons->itemAt(i)->widget()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addStretch(1);
    listRow->addLayout(buttons);
    column->addWidget(listBox, 2);
    gbConditionParameters = Named(new QGroupBox(Tr("Condition Parameters"), page), "gbConditionParameters");
    auto* parameters = new QVBoxLayout(gbConditionParameters);
    parameters->setContentsMargins(2, 2, 2, 2);
    column->addWidget(gbConditionParameters, 3);

    // The one way in which a change of the selected condition reaches its frame; code that blocks
    // the list's signals has to select again or call ConditionSelected itself.
    connect(lvConditions, &QTreeWidget::itemSelectionChanged, this,
        [this] { Guarded([this] { ConditionSelected(); }); });
    return page;
}

void TAutopilotManagerForm::BuildConditionsMenu()
{
    // Market-level and selection-level conditions are fetched apart, so that each group can be
    // sorted by itself and shown on its own side of the separator.
    QStringList market;
    QStringList selection;
    GetAPConditionNames(market, true, false);
    GetAPConditionNames(selection, false, true);
    const auto byName = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    std::sort(market.begin(), market.end(), byName);
    std::sort(selection.begin(), selection.end(), byName);
    const auto add = [this](const QString& name) {
        // "&" in a name is text, not a mnemonic.
        QAction* action = pmConditions->addAction(QString(name).replace(QLatin1Char('&'), QLatin1String("&&")));
        // The text shown may have a doubled "&" ("A&B" is set as "A&&B"), so the plain name is
        // kept as data and captured for AddCondition, which looks the class up by it.
        action->setData(name);
        connect(action, &QAction::triggered, this, [this, name] { Guarded([this, name] { AddCondition(name); }); });
    };
    for (const QString& name : market)
        add(name);
    // No separator when one of the groups is empty, as it would then stand at an edge of the menu.
    if (!market.isEmpty() && !selection.isEmpty())
        pmConditions->addSeparator();
    for (const QString& name : selection)
        add(name);
}

// ---- The entity list --------------------------------------------------------------------

void TAutopilotManagerForm::FillList()
{
    // Rebuilds the list from the container and drops all unsaved edits. With the flag up,
    // SelectionChanged returns at once and does not show a half-built list.
    const QScopedValueRollback<bool> inUpdate(FInUpdate, true);
    {
        const QSignalBlocker blocker(lvEntities);
        lvEntities->clear();
    }
    // From here the order counts: the items are gone, then the frame goes, and only then the
    // copies that both refer to.
    FreeConditionFrame();
    FCopies.clear();
    FEntityPairs.clear();
    FChangedEntities.clear();
    if (TAutopilotDataNew* container = AutopilotData())
        for (int i = 0; i < container->AutopilotEntityCount(); ++i) {
            TAutopilotEntity* entity = container->GetAutopilotEntity(i);
            auto copy = std::make_unique<TAutopilotEntity>();
            // An entity that cannot be copied is left out of the list. It also gets no pair, so
            // SaveAll neither changes nor removes it in the container.
            try {
                copy->Assign(*entity);
            } catch (const std::exception&) {
                continue;
            }
            // The raw pointer stays valid when the copy moves into FCopies below: the unique_ptr
            // moves, the entity does not.
            FEntityPairs.push_back({entity, copy.get()});
            const QSignalBlocker blocker(lvEntities);
            AddItem(copy.get());
            FCopies.push_back(std::move(copy));
        }
    SortList();
    {
        const QSignalBlocker blocker(lvEntities);
        if (lvEntities->topLevelItemCount() > 0)
            SelectOnly(lvEntities->topLevelItem(0));
    }
    // Lowered before the end of the scope because SelectionChanged does nothing while it is up.
    // The rollback still covers an exception on the way here.
    FInUpdate = false;
    SelectionChanged();
}

// The item keeps only the address, so the caller must see that the copy outlives it; the callers
// put it into FCopies right after. The item must be editable, or Rename could not open an edit on
// it.
QTreeWidgetItem* TAutopilotManagerForm::AddItem(TAutopilotEntity* copy)
{
    auto* item = new QTreeWidgetItem(QStringList {copy->EntityName()});
    item->setData(0, CopyRole, PointerData(copy));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    lvEntities->addTopLevelItem(item);
    return item;
}

TAutopilotEntity* TAutopilotManagerForm::CopyOf(const QTreeWidgetItem* item) const
{
    return item ? DataPointer<TAutopilotEntity>(item->data(0, CopyRole)) : nullptr;
}

QTreeWidgetItem* TAutopilotManagerForm::ItemOf(const TAutopilotEntity* copy) const
{
    for (int row = 0; row < lvEntities->topLevelItemCount(); ++row)
        if (CopyOf(lvEntities->topLevelItem(row)) == copy)
            return lvEntities->topLevelItem(row);
    return nullptr;
}

// The result points into FEntityPairs and is valid only until a pair is added or erased. Null is
// refused first because the pair of a deleted entity has a null Copy and would match.
TEntityPair* TAutopilotManagerForm::PairOf(const TAutopilotEntity* copy)
{
    if (!copy)
        return nullptr;
    const auto it = std::find_if(
        FEntityPairs.begin(), FEntityPairs.end(), [copy](const TEntityPair& pair) { return pair.Copy == copy; });
    return it == FEntityPairs.end() ? nullptr : &*it;
}

int TAutopilotManagerForm::EntityCount() const
{
    return lvEntities->topLevelItemCount();
}

// A row outside the list gives null, since topLevelItem has no item for it.
TAutopilotEntity* TAutopilotManagerForm::EntityAt(int row) const
{
    return CopyOf(lvEntities->topLevelItem(row));
}

QString TAutopilotManagerForm::DisplayText(int row) const
{
    const QTreeWidgetItem* item = lvEntities->topLevelItem(row);
    if (!item)
        return {};
    // The marks exist in the painted text only; the item keeps the bare name, which SortList sorts
    // by. A changed entity named "Dogs" is shown as "Dogs *".
    const TAutopilotEntity* copy = CopyOf(item);
    QString text = item->text(0);
    if (copy && copy->PartlyRead())
        text = Tr(SAPEntityPartlyRead).arg(text);
    return IsChanged(copy) || IsNew(copy) ? text + QStringLiteral(" *") : text;
}

bool TAutopilotManagerForm::IsChanged(const TAutopilotEntity* copy) const
{
    return std::find(FChangedEntities.begin(), FChangedEntities.end(), copy) != FChangedEntities.end();
}

// Being new is not a flag but the lack of a pair; SaveAll ends it by adding one.
bool TAutopilotManagerForm::IsNew(const TAutopilotEntity* copy) const
{
    return copy && std::none_of(FEntityPairs.begin(), FEntityPairs.end(),
                       [copy](const TEntityPair& pair) { return pair.Copy == copy; });
}

bool TAutopilotManagerForm::HasChanges() const
{
    // FSavePending covers what the other checks cannot see after a failed write. If the only
    // entity was deleted, its pair is erased before the file is written, so without the flag
    // nothing would tell that the file still holds it.
    if (FSavePending || !FChangedEntities.empty())
        return true;
    // A pair without a copy is a deletion not yet saved.
    if (std::any_of(FEntityPairs.begin(), FEntityPairs.end(), [](const TEntityPair& pair) { return !pair.Copy; }))
        return true;
    for (int row = 0; row < EntityCount(); ++row)
        if (IsNew(EntityAt(row)))
            return true;
    return false;
}

std::vector<TAutopilotEntity*> TAutopilotManagerForm::SelectedCopies() const
{
    std::vector<TAutopilotEntity*> copies;
    for (int row = 0; row < EntityCount(); ++row)
        if (lvEntities->topLevelItem(row)->isSelected())
            copies.push_back(EntityAt(row));
    return copies;
}

// Null when nothing or more than one entity is selected, so the parameter handlers act only on a
// single, unambiguous entity.
TAutopilotEntity* TAutopilotManagerForm::SelectedEntity() const
{
    const std::vector<TAutopilotEntity*> copies = SelectedCopies();
    return copies.size() == 1 ? copies.front() : nullptr;
}

// The condition belongs to the shown copy; the pointer is good until RemoveCondition takes it out
// or the copy goes.
TCustomAPCondition* TAutopilotManagerForm::SelectedCondition() const
{
    const QList<QTreeWidgetItem*> items = lvConditions->selectedItems();
    return items.isEmpty() ? nullptr : DataPointer<TCustomAPCondition>(items.constFirst()->data(0, CopyRole));
}

QString TAutopilotManagerForm::StatusText() const
{
    return lbStatus->text();
}

// Looks at the copies on the list, unsaved ones included, and not at the container. Leaving out
// `except` lets an entity keep its own name or change only its case, as from "dogs" to "Dogs".
bool TAutopilotManagerForm::NameTaken(const QString& name, const QTreeWidgetItem* except) const
{
    for (int row = 0; row < EntityCount(); ++row) {
        const QTreeWidgetItem* item = lvEntities->topLevelItem(row);
        if (item != except && CopyOf(item)->EntityName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TAutopilotManagerForm::SortList()
{
    const QSignalBlocker blocker(lvEntities);
    // Taking items out of the tree loses the current item and the selection, so both are noted
    // here and put back at the end. The blocked signals keep this from looking like a new
    // selection.
    QTreeWidgetItem* current = lvEntities->currentItem();
    const QList<QTreeWidgetItem*> selected = lvEntities->selectedItems();
    QList<QTreeWidgetItem*> items;
    while (lvEntities->topLevelItemCount() > 0)
        items.append(lvEntities->takeTopLevelItem(0));
    // Only the order changes: the same item objects go back in, with their pointers to the copies.
    std::stable_sort(items.begin(), items.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
    });
    lvEntities->addTopLevelItems(items);
    // NoUpdate moves the current item without selecting it; the selection is restored separately
    // below.
    if (current)
        lvEntities->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
}

void TAutopilotManagerForm::SelectOnly(QTreeWidgetItem* item)
{
    lvEntities->SelectItem(item);
}

void TAutopilotManagerForm::RedrawList()
{
    lvEntities->viewport()->update();
}

void TAutopilotManagerForm::MarkChanged(TAutopilotEntity* copy)
{
    if (!copy)
        return;
    // A new copy is not recorded: SaveAll writes it anyway because it has no pair, and its loop
    // over the changed ones raises an error for a copy without a container entity.
    if (!IsChanged(copy) && !IsNew(copy))
        FChangedEntities.push_back(copy);
    // The trader has looked at what was read of it.
    copy->SetPartlyRead(false);
    RedrawList();
    UpdateActions();
}

bool TAutopilotManagerForm::CanStart(const TAutopilotEntity* copy) const
{
    // Starting acts on the container's entity, so that entity must equal what is shown: a copy
    // with unsaved edits has to be saved first.
    if (!copy || copy->Active() || IsChanged(copy) || IsNew(copy))
        return false;
    // PairOf is not const, hence the search here. StartEntities relies on this check and uses the
    // pair and its Entity without testing them again.
    const auto pair = std::find_if(
        FEntityPairs.begin(), FEntityPairs.end(), [copy](const TEntityPair& held) { return held.Copy == copy; });
    return pair != FEntityPairs.end() && pair->Entity && copy->Preset() && copy->Strategy()
        && HasMarketTypeFacet(copy->Preset());
}

void TAutopilotManagerForm::ColourHeader()
{
    // A mid grey that keeps the name readable in either look.
    const bool dark = palette().color(QPalette::Base).lightness() < 128;
    for (QWidget* widget : std::initializer_list<QWidget*> {plHeader, lbEntityName}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x50, 0x50, 0x50) : QColor(0xA0, 0xA0, 0xA0));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        widget->setPalette(palette);
    }
}

// Palette events can come before BuildLayout has made the header, hence the null checks.
// ColourHeader sets the palettes of child widgets only, so it does not bring this window another
// event.
void TAutopilotManagerForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if ((event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) && plHeader
        && lbEntityName)
        ColourHeader();
}

void TAutopilotManagerForm::UpdateStatus()
{
    int active = 0;
    for (int row = 0; row < EntityCount(); ++row)
        if (EntityAt(row)->Active())
            ++active;
    lbStatus->setText(Tr(AutopilotManagerStatusText).arg(EntityCount()).arg(active));
}

void TAutopilotManagerForm::UpdateActions()
{
    UpdateStatus();
    const std::vector<TAutopilotEntity*> selected = SelectedCopies();
    TAutopilotEntity* single = selected.size() == 1 ? selected.front() : nullptr;
    // Rename and Delete need a single entity that is not running; Clone works on a running one
    // too, as it only reads it.
    const bool editable = single && !single->Active();
    bool anyActive = false;
    for (int row = 0; row < EntityCount(); ++row)
        anyActive = anyActive || EntityAt(row)->Active();
    cmdClone->setEnabled(single != nullptr);
    cmdSaveAll->setEnabled(HasChanges());
    cmdRename->setEnabled(editable);
    cmdDelete->setEnabled(editable);
    // One fitting entity in the selection is enough for Start and for Stop, since both commands
    // skip those that do not fit.
    cmdStart->setEnabled(std::any_of(selected.begin(), selected.end(), [this](auto* copy) { return CanStart(copy); }));
    cmdStop->setEnabled(std::any_of(selected.begin(), selected.end(), [](auto* copy) { return copy->Active(); }));
    cmdStopAll->setEnabled(anyActive);
    cmdSelectAll->setEnabled(static_cast<int>(selected.size()) < EntityCount());
    cmdSelectNone->setEnabled(!selected.empty());
    // The current row counts only while a condition is selected; a current item alone can remain
    // without a selection. -1 turns all three condition commands off.
    const int condition = lvConditions->currentItem() && SelectedCondition()
        ? lvConditions->indexOfTopLevelItem(lvConditions->currentItem())
        : -1;
    const bool conditions = single && FActnsEnabled && condition >= 0;
    cmdRemoveCondition->setEnabled(conditions);
    // The first condition cannot go up and the last cannot go down; with a single one both stay
    // off.
    cmdMoveUp->setEnabled(conditions && condition > 0);
    cmdMoveDown->setEnabled(conditions && condition < lvConditions->topLevelItemCount() - 1);
}

// ---- Showing an entity ----------------------------------------------------------------

void TAutopilotManagerForm::SelectionChanged()
{
    // Code that rebuilds the list raises FInUpdate and calls this itself when it is done.
    if (FInUpdate)
        return;
    TAutopilotEntity* copy = SelectedEntity();
    lbEntityName->setText(copy ? copy->EntityName() : QString());
    if (copy) {
        ShowEntity(copy);
        plRightPanel->show();
    } else {
        // With none or several selected there is nothing definite to edit. The frame is freed and
        // not just hidden, because it refers to a condition of a copy that may be deleted next.
        plRightPanel->hide();
        FreeConditionFrame();
    }
    RedrawList();
    UpdateActions();
}

void TAutopilotManagerForm::ShowEntity(TAutopilotEntity* copy)
{
    // Every control set below may report a change; with the flag up the handlers return, so that
    // merely showing an entity does not mark it as changed.
    const QScopedValueRollback<bool> inUpdate(FInUpdate, true);
    FillPresets(copy);
    cbRefreshRate->setCurrentIndex(static_cast<int>(copy->RefreshRate()));
    FillStrategies(copy);
    chkAutoStart->setChecked(copy->AutoStart());
    cbMarketPriority->setCurrentIndex(static_cast<int>(copy->MarketPriority()));
    cbInterval->setCurrentIndex(static_cast<int>(copy->IntervalMins()));
    edMaxMarkets->SetValue(copy->MaxMarketsPerInterval());
    // The frame edits a condition of the entity shown before, so it goes before the list is filled
    // with others.
    FreeConditionFrame();
    {
        const QSignalBlocker blocker(lvConditions);
        lvConditions->clear();
        for (int i = 0; i < copy->APConditionCount(); ++i) {
            TCustomAPCondition* condition = copy->GetAPCondition(i);
            auto* item = new QTreeWidgetItem(QStringList {condition->GetConditionName(), condition->GetDisplayStr()});
            item->setData(0, CopyRole, PointerData(condition));
            lvConditions->addTopLevelItem(item);
        }
    }
    // Must come before a condition is selected, since ConditionSelected enables the new frame by
    // the FActnsEnabled set here.
    SetEditState();
    // Selecting the first row fires ConditionSelected. An empty list fires nothing, so it is
    // called directly to refresh the commands.
    if (lvConditions->topLevelItemCount() > 0)
        lvConditions->SelectIndex(0);
    else
        ConditionSelected();
}

void TAutopilotManagerForm::FillPresets(const TAutopilotEntity* copy)
{
    const QSignalBlocker blocker(cbPreset);
    cbPreset->clear();
    // The first entry stands for no preset and holds a null pointer.
    cbPreset->addItem(Tr(SAPNoneItem), PointerData<TPreset>(nullptr));
    if (TAutopilotDataNew* container = AutopilotData())
        for (TPreset* preset : SortedPresets(container->Presets()))
            cbPreset->addItem(preset->PresetName(), PointerData(preset));
    // A preset that is not on the list gives -1, which becomes 0, so "none" is shown for it.
    const int index = cbPreset->findData(PointerData(copy ? copy->Preset() : nullptr));
    cbPreset->setCurrentIndex(std::max(index, 0));
}

void TAutopilotManagerForm::FillStrategies(const TAutopilotEntity* copy)
{
    const QSignalBlocker blocker(cbStrategy);
    cbStrategy->clear();
    cbStrategy->addItem(Tr(SAPNoneItem), PointerData<TAutoStrategy>(nullptr));
    std::vector<std::shared_ptr<TAutoStrategy>> strategies;
    // Entries of the strategy list may be null and are left out. The shared pointers keep the
    // strategies alive while they are sorted; the combo box itself keeps addresses only.
    if (const TStrategyList* list = StrategyList())
        for (int i = 0; i < list->Count(); ++i)
            if (auto strategy = list->GetItems(i))
                strategies.push_back(std::move(strategy));
    std::stable_sort(strategies.begin(), strategies.end(), [](const auto& a, const auto& b) {
        return a->StrategyName().compare(b->StrategyName(), Qt::CaseInsensitive) < 0;
    });
    for (const auto& strategy : strategies)
        cbStrategy->addItem(strategy->StrategyName(), PointerData(strategy.get()));
    // Held in a local so that the strategy lives through the search. An unset strategy searches
    // for 0 and finds the "none" entry.
    const auto held = copy ? copy->Strategy() : nullptr;
    const int index = cbStrategy->findData(PointerData(held.get()));
    cbStrategy->setCurrentIndex(std::max(index, 0));
}

void TAutopilotManagerForm::SetEditState()
{
    const TAutopilotEntity* copy = SelectedEntity();
    // A running entity is shown but cannot be edited. AddCondition, RemoveCondition and
    // MoveCondition test this flag again before they change anything.
    FActnsEnabled = copy && !copy->Active();
    for (QWidget* control : std::initializer_list<QWidget*> {cbPreset, cbRefreshRate, cbStrategy, chkAutoStart,
             cbMarketPriority, cbInterval, btnAddCondition})
        SetControlEnabled(control, FActnsEnabled);
    edMaxMarkets->SetEnabled(FActnsEnabled);
    if (FAPConditionFrame)
        FAPConditionFrame->SetEnabled(FActnsEnabled);
}

// ---- Editing the parameters -------------------------------------------------------------

void TAutopilotManagerForm::PresetChanged()
{
    TAutopilotEntity* copy = SelectedEntity();
    // Each handler of this group starts this way: nothing is stored while the controls are being
    // filled, or when there is no single entity to store it in.
    if (FInUpdate || !copy)
        return;
    // The "none" entry holds null, which clears the preset.
    copy->SetPreset(DataPointer<TPreset>(cbPreset->currentData()));
    MarkChanged(copy);
}

void TAutopilotManagerForm::RefreshRateChanged()
{
    TAutopilotEntity* copy = SelectedEntity();
    if (FInUpdate || !copy)
        return;
    // With no current entry the index is -1, which is raised to 0 so that the cast gives the first
    // value of the enum.
    copy->SetRefreshRate(static_cast<TRefreshRate>(std::max(cbRefreshRate->currentIndex(), 0)));
    MarkChanged(copy);
}

void TAutopilotManagerForm::StrategyChanged()
{
    TAutopilotEntity* copy = SelectedEntity();
    if (FInUpdate || !copy)
        return;
    // The address from the combo box is only compared with the list's entries and never followed.
    // A strategy that has left the list in the meantime is not found, and the copy gets none.
    const auto* chosen = DataPointer<TAutoStrategy>(cbStrategy->currentData());
    std::shared_ptr<TAutoStrategy> strategy;
    if (const TStrategyList* list = StrategyList(); list && chosen)
        for (int i = 0; i < list->Count() && !strategy; ++i)
            if (list->GetItems(i).get() == chosen)
                strategy = list->GetItems(i);
    copy->SetStrategy(strategy);
    MarkChanged(copy);
}

void TAutopilotManagerForm::AutoStartClicked()
{
    TAutopilotEntity* copy = SelectedEntity();
    if (FInUpdate || !copy)
        return;
    // Only ticking asks; unticking is stored at once. Any answer but Yes leaves the copy as it was
    // and unmarked.
    if (chkAutoStart->isChecked()
        && MessageDlg(this, Tr(SAPAutoStartQuestion), mtConfirmation, TMsgDlgButtons {mbYes, mbNo, mbCancel})
            != mrYes) {
        // Unticked once the box has finished its own change, or the box
        // would not report the next one.
        QTimer::singleShot(0, this, [this] {
            // Raised so that the untick is not taken for an edit when the box reports it.
            const QScopedValueRollback<bool> inUpdate(FInUpdate, true);
            chkAutoStart->setChecked(false);
        });
        return;
    }
    copy->SetAutoStart(chkAutoStart->isChecked());
    MarkChanged(copy);
}

void TAutopilotManagerForm::MarketPriorityChanged()
{
    TAutopilotEntity* copy = SelectedEntity();
    if (FInUpdate || !copy)
        return;
    copy->SetMarketPriority(static_cast<TMarketPriority>(std::max(cbMarketPriority->currentIndex(), 0)));
    MarkChanged(copy);
}

void TAutopilotManagerForm::IntervalChanged()
{
    TAutopilotEntity* copy = SelectedEntity();
    if (FInUpdate || !copy)
        return;
    copy->SetIntervalMins(static_cast<TIntervalDuration>(std::max(cbInterval->currentIndex(), 0)));
    MarkChanged(copy);
}

void TAutopilotManagerForm::MaxMarketsChanged()
{
    TAutopilotEntity* copy = SelectedEntity();
    if (FInUpdate || !copy)
        return;
    copy->SetMaxMarketsPerInterval(edMaxMarkets->Value());
    MarkChanged(copy);
}

// ---- Entity commands -----------------------------------------------------------------------

void TAutopilotManagerForm::NewEntity()
{
    auto copy = std::make_unique<TAutopilotEntity>();
    // Takes the lowest free number: with "Untitled #1" and "Untitled #3" on the list the new one
    // becomes "Untitled #2".
    int number = 1;
    while (NameTaken(QStringLiteral("Untitled #%1").arg(number)))
        ++number;
    copy->SetEntityName(QStringLiteral("Untitled #%1").arg(number));
    // The copy gets no pair, which is what makes it new: the container learns of it in SaveAll.
    // The entry is appended, not sorted in.
    QTreeWidgetItem* item = AddItem(copy.get());
    FCopies.push_back(std::move(copy));
    SelectOnly(item);
    lvEntities->setFocus();
    SelectionChanged();
}

void TAutopilotManagerForm::CloneEntity()
{
    TAutopilotEntity* source = SelectedEntity();
    if (!source)
        return;
    auto copy = std::make_unique<TAutopilotEntity>();
    copy->Assign(*source);
    // A clone starts out stopped and without autostart, whatever its source does, so it cannot run
    // before the user has looked at it.
    copy->SetActive(false);
    copy->SetAutoStart(false);
    // A clone of "Dogs" is named "Copy of Dogs"; if that is taken, "Copy (2) of Dogs", then "Copy
    // (3) of Dogs" and so on.
    QString name = Tr("Copy of") + QLatin1Char(' ') + source->EntityName();
    for (int number = 2; NameTaken(name); ++number)
        name = Tr("Copy (%1) of").arg(number) + QLatin1Char(' ') + source->EntityName();
    copy->SetEntityName(name);
    QTreeWidgetItem* item = AddItem(copy.get());
    FCopies.push_back(std::move(copy));
    SelectOnly(item);
    lvEntities->setFocus();
    SelectionChanged();
}

void TAutopilotManagerForm::Rename()
{
    TAutopilotEntity* copy = SelectedEntity();
    QTreeWidgetItem* item = ItemOf(copy);
    if (!copy || !item || copy->Active())
        return;
    // The keys of these commands belong to the edit while it is open.
    for (QAction* action : {cmdExit, cmdDelete, cmdSelectAll})
        action->setShortcutContext(Qt::WidgetShortcut);
    // Makes the delegate leave out the caption and the selection colour while the edit is open.
    FEditedItem = item;
    // The view asks the delegate for the editor within editItem, so the flag needs to be up for
    // that call only.
    FInRename = true;
    lvEntities->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    lvEntities->editItem(item, 0);
    FInRename = false;
    // When no edit has opened, no closeEditor will follow, so the shortcuts are restored here.
    if (!lvEntities->findChild<QLineEdit*>(QStringLiteral("edRename")))
        RenameClosed();
}

// Undoes what Rename set up. It sets fixed values, so a second call changes nothing. The new name
// arrives later, through EndRename.
void TAutopilotManagerForm::RenameClosed()
{
    FEditedItem = nullptr;
    for (QAction* action : {cmdExit, cmdDelete, cmdSelectAll})
        action->setShortcutContext(Qt::WindowShortcut);
    RedrawList();
    UpdateActions();
}

void TAutopilotManagerForm::EndRename(QTreeWidgetItem* item, const QString& text)
{
    // The item may have gone while the edit was closing.
    if (!item || lvEntities->indexOfTopLevelItem(item) < 0)
        return;
    // Runs from the event loop after the edit has closed. Refusals are thrown and shown by
    // Guarded; nothing has been changed by then, so the old name stays.
    TAutopilotEntity* copy = CopyOf(item);
    if (!copy)
        return;
    const QString name = text.trimmed();
    if (name.isEmpty())
        throw Exception(Tr(SAPEntityNameEmpty));
    if (NameTaken(name, item))
        throw Exception(Tr(SAPEntityNameExists));
    // Committing the same name is no edit and must not mark the entity.
    if (name == copy->EntityName())
        return;
    copy->SetEntityName(name);
    // The item holds the name a second time for sorting and painting, so both must change
    // together.
    item->setText(0, name);
    if (copy == SelectedEntity())
        lbEntityName->setText(name);
    MarkChanged(copy);
}

void TAutopilotManagerForm::DeleteEntity()
{
    TAutopilotEntity* copy = SelectedEntity();
    QTreeWidgetItem* item = ItemOf(copy);
    if (!copy || !item || copy->Active())
        return;
    if (MessageDlg(this, Tr(SRemoveAPEntityQuestion).arg(copy->EntityName()), mtConfirmation,
            TMsgDlgButtons {mbYes, mbNo, mbCancel})
        != mrYes)
        return;
    // For a saved entity the pair stays with a null Copy, telling SaveAll to remove the entity
    // from the container. A new one has no pair and simply goes.
    if (TEntityPair* pair = PairOf(copy))
        pair->Copy = nullptr;
    // The pointer must leave the list of changes too, or SaveAll would follow it after the copy is
    // freed.
    std::erase(FChangedEntities, copy);
    FreeConditionFrame();
    const int row = lvEntities->indexOfTopLevelItem(item);
    {
        const QSignalBlocker blocker(lvEntities);
        delete lvEntities->takeTopLevelItem(row);
    }
    // Frees the copy, after the frame and the item that pointed to it; `copy` must not be used
    // from here on.
    std::erase_if(FCopies, [copy](const auto& held) { return held.get() == copy; });
    {
        const QSignalBlocker blocker(lvEntities);
        lvEntities->clearSelection();
        // Selects the entry that moved into the gap, or the new last one: after deleting row 2 of
        // three, two remain and row 1 is selected. SelectionChanged then runs once for the final
        // state.
        if (EntityCount() > 0)
            SelectOnly(lvEntities->topLevelItem(std::min(row, EntityCount() - 1)));
    }
    SelectionChanged();
}

void TAutopilotManagerForm::DoSaveAll()
{
    SaveAll();
}

void TAutopilotManagerForm::SaveAll()
{
    // The container is used below without a null check, so the data is loaded first.
    LoadAutopilotData();
    TAutopilotDataNew* container = AutopilotData();
    // Sorted first, so that new entities are added to the container in the order of their names.
    SortList();
    // What this save writes, so that a file that cannot be written leaves it marked.
    std::vector<TAutopilotEntity*> written = FChangedEntities;
    for (int row = 0; row < EntityCount(); ++row)
        if (IsNew(EntityAt(row)))
            written.push_back(EntityAt(row));
    // Deletions go first. The walk is backwards, and erase returns the place after the removed
    // pair, which as a reverse iterator means the pair before it. With A, B, C and B deleted: C is
    // kept, B is erased, and the walk goes on at A.
    for (auto it = FEntityPairs.rbegin(); it != FEntityPairs.rend();) {
        if (it->Copy) {
            ++it;
            continue;
        }
        if (it->Entity)
            container->RemoveAutopilotEntity(it->Entity);
        it = decltype(it)(FEntityPairs.erase(std::next(it).base()));
    }
    // Walks a copy of the list because each entity leaves the original as soon as it is assigned.
    // If one throws, it and those after it are still marked.
    const std::vector<TAutopilotEntity*> changed = FChangedEntities;
    for (TAutopilotEntity* copy : changed) {
        TEntityPair* pair = PairOf(copy);
        if (!pair || !pair->Entity)
            throw Exception(Tr(SAPSourceEntityEmpty));
        pair->Entity->Assign(*copy);
        std::erase(FChangedEntities, copy);
    }
    for (int row = 0; row < EntityCount(); ++row) {
        TAutopilotEntity* copy = EntityAt(row);
        if (!IsNew(copy))
            continue;
        auto entity = std::make_unique<TAutopilotEntity>();
        entity->Assign(*copy);
        // The container gets an entity of its own, made from the copy. With this pair the copy
        // stops being new.
        FEntityPairs.push_back({container->AddAutopilotEntity(std::move(entity)), copy});
    }
    FSavePending = true;
    // After a failed write the new copies are marked as changed as well: they have pairs by now,
    // so the next save assigns them like any edited entity.
    try {
        SaveAutopilotData();
    } catch (...) {
        // The container holds the edits; until its file is written they
        // stay marked, Save stays on and closing still asks.
        for (TAutopilotEntity* copy : written)
            if (ItemOf(copy) && !IsChanged(copy))
                FChangedEntities.push_back(copy);
        RedrawList();
        UpdateActions();
        throw;
    }
    // Reached only when the file was written; until then HasChanges stays true.
    FSavePending = false;
    // Sorting may have moved the current entry out of view.
    if (QTreeWidgetItem* item = lvEntities->currentItem())
        lvEntities->scrollToItem(item);
    RedrawList();
    UpdateActions();
}

void TAutopilotManagerForm::StartEntities()
{
    for (TAutopilotEntity* copy : SelectedCopies()) {
        if (!CanStart(copy))
            continue;
        // Not null here, as CanStart asks for a pair with an entity. Both sides are set: the copy
        // for this window, the container's entity for the search for one that is due. Neither
        // counts as an edit.
        TEntityPair* pair = PairOf(copy);
        copy->SetActive(true);
        pair->Entity->SetActive(true);
        LogUser(Tr(SAPEntityStartedLog).arg(copy->EntityName()));
    }
    AfterRunChange();
}

void TAutopilotManagerForm::StopEntities(bool all)
{
    // Collected before anything changes, so that Stop All and Stop share one loop. Entities that
    // are not running are skipped and not logged.
    std::vector<TAutopilotEntity*> copies;
    if (all) {
        for (int row = 0; row < EntityCount(); ++row)
            copies.push_back(EntityAt(row));
    } else {
        copies = SelectedCopies();
    }
    for (TAutopilotEntity* copy : copies) {
        TEntityPair* pair = PairOf(copy);
        if (!copy->Active() || !pair || !pair->Entity)
            continue;
        copy->SetActive(false);
        pair->Entity->SetActive(false);
        LogUser(Tr(SAPEntityStoppedLog).arg(copy->EntityName()));
    }
    AfterRunChange();
}

void TAutopilotManagerForm::AfterRunChange()
{
    RedrawList();
    // Starting or stopping the shown entity locks or frees its controls.
    SetEditState();
    UpdateStatus();
    if (FCallback)
        FCallback();
}

void TAutopilotManagerForm::RefreshEntities()
{
    // Carries Active the other way, from the container to the copies, for changes made outside
    // this window. Edits in the copies are kept, and deleted entities are passed over.
    for (const TEntityPair& pair : FEntityPairs)
        if (pair.Copy && pair.Entity && pair.Copy->Active() != pair.Entity->Active())
            pair.Copy->SetActive(pair.Entity->Active());
    RedrawList();
    SetEditState();
    UpdateStatus();
    UpdateActions();
}

// ---- Conditions ---------------------------------------------------------------------------

void TAutopilotManagerForm::AddCondition(const QString& name)
{
    const TAPConditionClass* cls = FindAPConditionClass(name);
    TAutopilotEntity* copy = SelectedEntity();
    if (!cls || !cls->Create || !copy || !FActnsEnabled)
        return;
    std::unique_ptr<TCustomAPCondition> condition = cls->Create();
    // Ownership moves to the copy in the next line; the plain pointer is kept for the list entry.
    TCustomAPCondition* added = condition.get();
    copy->AddAPCondition(std::move(condition));
    MarkChanged(copy);
    auto* item = new QTreeWidgetItem(QStringList {added->GetConditionName(), added->GetDisplayStr()});
    item->setData(0, CopyRole, PointerData(added));
    lvConditions->addTopLevelItem(item);
    // Selecting the entry opens the frame of the new condition through ConditionSelected.
    lvConditions->SelectItem(item);
}

// Works with no frame too, as deleting null does nothing. The pointer is cleared because
// SetEditState and ConditionChanged test it.
void TAutopilotManagerForm::FreeConditionFrame()
{
    delete FAPConditionFrame;
    FAPConditionFrame = nullptr;
}

void TAutopilotManagerForm::ConditionSelected()
{
    FreeConditionFrame();
    TCustomAPCondition* condition = SelectedCondition();
    if (condition && SelectedEntity()) {
        auto* frame = CreateAPConditionFrame(condition->GetAPConditionFrameClass(), gbConditionParameters);
        try {
            frame->setObjectName(QStringLiteral("FAPConditionFrame"));
            gbConditionParameters->layout()->addWidget(frame);
            // The controls are filled before OnChange is set, so that filling them is not reported
            // as an edit.
            frame->DataToCtrls(condition);
            frame->SetEnabled(FActnsEnabled);
            // The handler keeps the plain condition pointer, so the frame must be freed before its
            // condition is; RemoveCondition and DeleteEntity keep to this order.
            frame->OnChange = [this, condition](TBaseAPConditionFrame*) {
                Guarded([this, condition] { ConditionChanged(condition); });
            };
        } catch (...) {
            delete frame;
            throw;
        }
        // Stored only once the frame is fully set up; until then the catch above deletes it, so a
        // failed frame never becomes the current one.
        FAPConditionFrame = frame;
        frame->show();
    }
    UpdateActions();
}

void TAutopilotManagerForm::ConditionChanged(TCustomAPCondition* condition)
{
    TAutopilotEntity* copy = SelectedEntity();
    if (!FAPConditionFrame || !copy)
        return;
    FAPConditionFrame->CtrlsToData(condition);
    // Finds the entry by the condition's address and refreshes its description, which is made from
    // the values just taken over.
    const int index = ListViewIndexOfData(lvConditions, PointerData(condition));
    if (QTreeWidgetItem* item = lvConditions->topLevelItem(index))
        item->setText(1, condition->GetDisplayStr());
    MarkChanged(copy);
}

void TAutopilotManagerForm::RemoveCondition()
{
    TAutopilotEntity* copy = SelectedEntity();
    TCustomAPCondition* condition = SelectedCondition();
    if (!copy || !condition || !FActnsEnabled)
        return;
    const int row = lvConditions->indexOfTopLevelItem(lvConditions->selectedItems().constFirst());
    // The frame goes first, then the entry, then the condition that both point to.
    FreeConditionFrame();
    {
        // Blocked so that the selection does not move to a neighbour, and open its frame, halfway
        // through the removal.
        const QSignalBlocker blocker(lvConditions);
        delete lvConditions->takeTopLevelItem(row);
    }
    copy->RemoveAPCondition(condition);
    MarkChanged(copy);
    // Selects the entry now in the same row, or the last one. When the list has become empty no
    // selection change comes, so ConditionSelected is called to leave the frame closed and the
    // commands updated.
    if (lvConditions->topLevelItemCount() > 0)
        lvConditions->SelectIndex(std::min(row, lvConditions->topLevelItemCount() - 1));
    else
        ConditionSelected();
}

void TAutopilotManagerForm::MoveCondition(int step)
{
    TAutopilotEntity* copy = SelectedEntity();
    TCustomAPCondition* condition = SelectedCondition();
    if (!copy || !condition || !FActnsEnabled)
        return;
    const int row = lvConditions->indexOfTopLevelItem(lvConditions->selectedItems().constFirst());
    // The step is -1 or 1. From row 2 a step of -1 swaps rows 2 and 1, and the condition gets
    // index 1. Swapping equals moving only between neighbours, so a larger step would put list and
    // entity out of line.
    const int target = row + step;
    if (target < 0 || target >= lvConditions->topLevelItemCount())
        return;
    {
        const QSignalBlocker blocker(lvConditions);
        SwapListViewItems(lvConditions, row, target);
    }
    lvConditions->SelectIndex(target);
    copy->SetAPConditionIndex(condition, target);
    MarkChanged(copy);
}

// ---- Notices ---------------------------------------------------------------------------------

void TAutopilotManagerForm::PresetRemoved(const TPreset* preset)
{
    // Every copy is looked at, not only the one shown, so that none keeps a pointer to the removed
    // preset. The copies are not marked as changed by this.
    for (const auto& copy : FCopies)
        if (copy->Preset() == preset)
            copy->SetPreset(nullptr);
    if (TAutopilotEntity* copy = SelectedEntity()) {
        // Refilled without the preset on its way out.
        const QScopedValueRollback<bool> inUpdate(FInUpdate, true);
        FillPresets(copy);
        const int index = cbPreset->findData(PointerData(preset));
        // The notice may come while the container still lists the preset, so FillPresets can have
        // put it back. Index 0 is the "none" entry and stays; -1 means that it was not there.
        if (index > 0)
            cbPreset->removeItem(index);
    }
    UpdateActions();
}

void TAutopilotManagerForm::StrategyRemoved(const TAutoStrategy* strategy)
{
    // Same course as for a removed preset: all copies let go of the strategy, then the open combo
    // box is filled again.
    for (const auto& copy : FCopies)
        if (copy->HasStrategy(strategy))
            copy->SetStrategy(nullptr);
    if (TAutopilotEntity* copy = SelectedEntity()) {
        const QScopedValueRollback<bool> inUpdate(FInUpdate, true);
        FillStrategies(copy);
        const int index = cbStrategy->findData(PointerData(strategy));
        // The strategy list may still hold the strategy at this point, so its fresh entry is taken
        // out by address.
        if (index > 0)
            cbStrategy->removeItem(index);
    }
    UpdateActions();
}

// ---- Closing ----------------------------------------------------------------------------------

bool TAutopilotManagerForm::eventFilter(QObject* watched, QEvent* event)
{
    // Put off until the list has handled the resize itself, so that the column is fitted to the
    // new width. The event is passed on in any case.
    if (watched == lvEntities && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { AutoSizeSingleColumn(lvEntities); });
    return QMainWindow::eventFilter(watched, event);
}

void TAutopilotManagerForm::closeEvent(QCloseEvent* event)
{
    if (HasChanges()) {
        const int answer = MessageDlg(
            this, Tr(SSaveAPChangesQuestion), mtConfirmation, TMsgDlgButtons {mbYes, mbNo, mbCancel});
        // Closing the question without a choice counts as Cancel. No goes on and drops the edits
        // along with the window.
        if (answer != mrYes && answer != mrNo) {
            event->ignore();
            return;
        }
        if (answer == mrYes) {
            try {
                SaveAll();
            } catch (const std::exception& error) {
                // Edits the user chose to keep are never dropped unsaved.
                ShowException(error);
                event->ignore();
                return;
            }
        }
    }
    // The window lives on until the event loop deletes it, so the timer is stopped now.
    Timer1->stop();
    if (AppData) {
        // Written only when the close goes ahead; the constructor reads both back for the next
        // window.
        AppData->AppRegStorage.SavePlacement(*this);
        AppData->AppRegStorage.WriteValue(*this, LeftPanelWidthName, plLeftPanel->width());
    }
    event->accept();
}

// ---- Opening and closing ----------------------------------------------------------------------

TAutopilotManagerForm* ShowAutopilotManager(TAutopilotManagerForm::TCallback callback)
{
    // The data must be loaded before FillList reads the container.
    LoadAutopilotData();
    // The callback is taken only by a new window; one already open keeps the callback it was made
    // with, and also its unsaved edits, as it is not filled again.
    if (!Manager) {
        Manager = new TAutopilotManagerForm(std::move(callback));
        Manager->FillList();
        Manager->show();
    }
    if (Manager->isMinimized())
        Manager->showNormal();
    Manager->raise();
    Manager->activateWindow();
    return Manager;
}

// True when there is no window or it agreed to close. False when the user cancelled or the save
// failed; the edits are then still open, so a caller that is ending the program should stop.
bool CloseAutopilotManager()
{
    if (!Manager)
        return true;
    // Brought to the front so that the question about the changes is seen.
    if (Manager->HasChanges()) {
        Manager->raise();
        Manager->activateWindow();
    }
    return Manager->close();
}

// To be called when entities were started or stopped elsewhere; without an open window there is
// nothing to bring up to date.
void RefreshAutopilotManager()
{
    if (Manager)
        Manager->RefreshEntities();
}

TAutopilotManagerForm* AutopilotManager()
{
    return Manager;
}
