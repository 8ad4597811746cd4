/*
 * Runs the strategy editor window, which edits copies of the global strategies and writes them
 * back only on save. FillList() makes the copies, held in FCopies, and each list item carries a
 * raw pointer to its copy. Edits end in MarkChanged(), which collects copies in
 * FChangedStrategies, while removals collect Ids in FRemovedStrategyIds; HasChanges() looks at
 * both. SaveAll() has SaveStrategy() write each changed copy's file and then update its global
 * strategy, and deletes files last. ShowStrategyEditor() keeps a single window, and closeEvent()
 * asks about unsaved work. A second dialog lets the user confirm message targets.
 */
#include <ui/automation/fm_strategy_list.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/message_targets.h>
#include <automation/strategy_list.h>
#include <model/app_options.h>
#include <model/component_copy.h>
#include <model/data_folders.h>
#include <model/settings_store.h>
#include <ui/automation/fr_auto_rules.h>
#include <ui/automation/strategy_store.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/my_list_box2.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QValidator>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QCheckBox>

#include <algorithm>
#include <utility>

namespace {

// The one open window, set by ShowStrategyEditor() and cleared by the window's destructor. The
// owner belongs to someone else, so it is held by a QPointer that turns null when that widget is
// destroyed.
TStrategyListForm* Editor = nullptr;
QPointer<QWidget> EditorOwner;
TStrategyFileDialogs FileDialogs;

QString Tr(const char* text) { return QString::fromUtf8(text); }

template <class T> T* Named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// The item data under which AddCopy() stores the address of the item's strategy copy and CopyOf()
// reads it back.
constexpr int CopyRole = Qt::UserRole;
// The left pane's width, kept beside the window's placement.
constexpr char PaneWidthName[] = "PaneWidth";

QString SaveDialog(QWidget* parent, const QString& suggested)
{
    // A function set through SetStrategyFileDialogs() replaces the dialog altogether. Either way
    // an empty string means the user gave no file.
    if (FileDialogs.Save)
        return FileDialogs.Save(parent, suggested);
    QFileDialog dialog(parent, Tr("Export Strategy"), suggested, Tr(SStrategyFileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".vx".
    dialog.setDefaultSuffix(QStringLiteral("vx"));
    dialog.selectFile(suggested);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
        ? dialog.selectedFiles().constFirst()
        : QString();
}

QString OpenDialog(QWidget* parent)
{
    if (FileDialogs.Open)
        return FileDialogs.Open(parent);
    QFileDialog dialog(parent, Tr("Import Strategy"), QString(), Tr(SStrategyFileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("vx"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
        ? dialog.selectedFiles().constFirst()
        : QString();
}

// Drops, as they are typed or pasted, the characters a file name cannot hold.
class TStrategyNameValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Corrects the input instead of refusing it, so the answer is Acceptable for whatever was
    // typed, the empty text included; EndRename() has the whole name checked later.
    State validate(QString& input, int& pos) const override
    {
        static const QString refused = QStringLiteral("\"*/:<>?\\|");
        QString kept;
        int newPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            // A character dropped before the cursor pulls the cursor back by one: "a/b" with the
            // cursor at 3 becomes "ab" with the cursor at 2. One dropped at or after the cursor
            // leaves it in place.
            if (c.unicode() < 32 || refused.contains(c)) {
                if (i < pos)
                    --newPos;
                continue;
            }
            kept += c;
        }
        input = kept;
        pos = newPos;
        return Acceptable;
    }
};

QIcon ListIcon(const TPngImageList& list, int index)
{
    // An index past the end gives a null icon, which the delegate's paint() tests for before
    // drawing.
    return index < list.Count() ? QIcon(QPixmap::fromImage(list.Image(index))) : QIcon();
}

} // namespace

// Draws a strategy's entry (red with " *" while changed, the warning picture
// for a file read with an error) and opens the rename edit.
class TStrategyItemDelegate : public QStyledItemDelegate {
public:
    explicit TStrategyItemDelegate(TStrategyListForm* form)
        : QStyledItemDelegate(form->lvStrategies)
        , FForm(form)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override
    {
        const QListWidgetItem* item = FForm->lvStrategies->item(index.row());
        const TAutoStrategy* copy = FForm->CopyOf(item);
        const QPalette& palette = option.palette;
        const bool focused = FForm->lvStrategies->hasFocus();
        // While a rename is open no row is drawn as selected, so the edit stands out alone.
        const bool selected = (option.state & QStyle::State_Selected) && !FForm->FEditedItem;
        QColor back = palette.color(QPalette::Base);
        QColor text = palette.color(QPalette::Text);
        if (selected && focused) {
            back = palette.color(QPalette::Highlight);
            text = palette.color(QPalette::HighlightedText);
        } else if (selected) {
            back = palette.color(QPalette::Button);
            text = palette.color(QPalette::ButtonText);
        }
        const bool changed = copy && FForm->IsChanged(copy);
        // The red is chosen by the background's lightness, a light one on dark and a dark one on
        // light. On the focused selection the highlight's own text colour is kept for contrast,
        // and only the " *" tells of the change.
        if (changed && !(selected && focused))
            text = back.lightness() < 128 ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xC0, 0x00, 0x00);
        painter->save();
        painter->fillRect(option.rect, back);
        const int iconSide = option.decorationSize.height();
        const QRect iconRect(option.rect.left() + 2,
            option.rect.top() + (option.rect.height() - iconSide) / 2, iconSide, iconSide);
        const bool loadError = copy && !StrategyLoadError(*copy).isEmpty();
        QIcon icon;
        if (AppData)
            icon = loadError ? ListIcon(AppData->imEnabledImages, siWarning)
                             : ListIcon(AppData->lstEnabledIcons, tiStrategy);
        if (!icon.isNull())
            icon.paint(painter, iconRect, Qt::AlignCenter,
                selected && focused ? QIcon::Selected : QIcon::Normal);
        // The row being renamed gets no caption, since the edit lies over it and the old text
        // would show around it.
        if (item != FForm->FEditedItem) {
            QString caption = item ? item->text() : QString();
            if (changed)
                caption = caption.isEmpty() ? QStringLiteral("*") : caption + QStringLiteral(" *");
            const QRect label = option.rect.adjusted(iconRect.right() + 1 + 4 + 2, 0, -2, 0);
            painter->setPen(text);
            painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                option.fontMetrics.elidedText(caption, Qt::ElideRight, label.width()));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), ScaleToScreenDPI(20)));
        return size;
    }

    // The validator is a child of the edit and goes with it.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
        const QModelIndex&) const override
    {
        auto* edit = Named(new QLineEdit(parent), "edRename");
        edit->setValidator(new TStrategyNameValidator(edit));
        return edit;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
        const QModelIndex&) const override
    {
        // Starts the edit to the right of the icon, which stays visible during a rename.
        const int iconSide = option.decorationSize.height();
        editor->setGeometry(option.rect.adjusted(iconSide + 6, 0, 0, 0));
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // The text goes to EndRename() and not into the model, so a refused name never reaches the
        // item. The result is not needed here: on refusal the item simply keeps its old text.
        FForm->EndRename(FForm->lvStrategies->item(index.row()),
            static_cast<QLineEdit*>(editor)->text());
    }

private:
    TStrategyListForm* FForm;
};

// ---- The window ------------------------------------------------------------------

TStrategyListForm::TStrategyListForm(std::shared_ptr<TReadOnlyMarket> market,
    TChangeCallback onChange, QWidget* parent)
    : QMainWindow(parent, Qt::Window)
    , FMarket(std::move(market))
    , FOnChange(std::move(onChange))
{
    setObjectName(QStringLiteral("StrategyListForm"));
    // Closing destroys the window, and its destructor resets Editor, so the next
    // ShowStrategyEditor() call builds a new one from the global list.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Tr(SStrategyEditorCaption));
    BuildLayout();
    resize(ScaleToScreenDPI(860), ScaleToScreenDPI(560));
    // Before the placement: a change of owner or flags makes the window anew,
    // and one made anew after the restore starts a title bar lower at every
    // opening.
    PlaceAboveOwner();
    if (AppData && AppData->AppRegStorage.RestorePlacement(*this)) {
        // A width never stored reads as 0, and the sizes set by BuildLayout() then stay. The other
        // pane gets at least 1 even when the stored width exceeds the window's.
        const int width = TQtSettingsStore()
                              .Value(QStringLiteral("%1/%2/%3")
                                         .arg(AppData->AppRegStorage.Root(), objectName(),
                                             QLatin1String(PaneWidthName)))
                              .toInt();
        if (width > 0)
            spMain->setSizes({width, std::max(1, this->width() - width)});
    }
    connect(qApp, &QApplication::focusChanged, this, [this] {
        lvStrategies->viewport()->update();
        UpdateActions();
    });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateActions(); });
}

TStrategyListForm::~TStrategyListForm()
{
    // The base's destructor closes an active window, which moves the focus:
    // by then the list and the actions are no longer this form's.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // From here on StrategyEditor() no longer hands out this window.
    if (Editor == this)
        Editor = nullptr;
    // The panel refers to the copies: it goes first.
    delete std::exchange(FRulesFrame, nullptr);
}

template <class F> void TStrategyListForm::Guarded(F&& step)
{
    RunShowingErrors(std::forward<F>(step), [this] { UpdateActions(); });
}

QAction* TStrategyListForm::MakeAction(
    const char* name, const char* caption, const QKeySequence& shortcut, std::function<void()> run)
{
    return NewWindowCommand(this, name, Tr(caption), shortcut, std::move(run), [this] { UpdateActions(); });
}

void TStrategyListForm::BuildLayout()
{
    // The actions are made first because the menus, the toolbar and the context menus below share
    // the same objects: enabling one in UpdateActions() changes it everywhere it appears.
    cmdNewStrategy = MakeAction("cmdNewStrategy", "New Strategy", QKeySequence(Qt::CTRL | Qt::Key_Insert),
        [this] { NewStrategy(); });
    cmdRemoveStrategy = MakeAction("cmdRemoveStrategy", "Remove Strategy",
        QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { RemoveStrategy(); });
    cmdSaveAll = MakeAction("cmdSaveAll", "Save", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { DoSaveAll(); });
    cmdCloneStrategy = MakeAction("cmdCloneStrategy", "Clone Strategy", {}, [this] { CloneStrategy(); });
    cmdExport = MakeAction("cmdExport", "Export Strategy...", {}, [this] { ExportStrategy(); });
    cmdImport = MakeAction("cmdImport", "Import Strategy...", {}, [this] { ImportStrategy(); });
    cmdRename = MakeAction("cmdRename", "Rename Strategy", QKeySequence(Qt::Key_F2), [this] { Rename(); });
    cmdAddRule = MakeAction("cmdAddRule", "Add Rule...", QKeySequence(Qt::Key_Insert), [this] { AddRule(); });
    // A null command makes RuleCommand() remove the selected rule.
    cmdRemoveRule = MakeAction("cmdRemoveRule", "Remove Rule", QKeySequence(Qt::Key_Delete),
        [this] { RuleCommand(nullptr, false); });
    cmdEditRule = MakeAction("cmdEditRule", "Edit Rule...", {}, [this] {
        RuleCommand(&TAutoRulesFrame::DoEdit, false);
        if (FRulesFrame)
            FRulesFrame->lstRules->viewport()->update();
    });
    cmdMoveUp = MakeAction("cmdMoveUp", "Move Up", {}, [this] { RuleCommand(&TAutoRulesFrame::MoveUp, false); });
    cmdMoveDown
        = MakeAction("cmdMoveDown", "Move Down", {}, [this] { RuleCommand(&TAutoRulesFrame::MoveDown, false); });
    cmdCloneRule
        = MakeAction("cmdCloneRule", "Clone Rule", {}, [this] { RuleCommand(&TAutoRulesFrame::Clone, true); });
    cmdCut = MakeAction("cmdCut", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X), [this] { CutRule(); });
    cmdCut->setToolTip(Tr("Cut (Ctrl+X)"));
    cmdCopy = MakeAction("cmdCopy", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), [this] {
        if (FRulesFrame)
            FRulesFrame->CopyToClipboard();
    });
    cmdCopy->setToolTip(Tr("Copy (Ctrl+C)"));
    cmdPaste = MakeAction("cmdPaste", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), [this] { PasteRule(); });
    cmdPaste->setToolTip(Tr("Paste (Ctrl+V)"));
    cmdExit = MakeAction("cmdExit", "Exit", QKeySequence(Qt::Key_Escape), [this] { close(); });
    cmdAlwaysOnTop = MakeAction("cmdAlwaysOnTop", "Always on Top",
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), [this] { ToggleAlwaysOnTop(); });
    cmdAlwaysOnTop->setCheckable(true);
    cmdAlwaysOnTop->setChecked(AppOptions().StrategyEditorAlwaysOnTop());
    // Alt+X is the main window's exit: here it does nothing.
    cmdAppExitDenial = MakeAction("cmdAppExitDenial", "cmdAppExitDenial", QKeySequence(Qt::ALT | Qt::Key_X), [] {});
    cmdHelp = MakeAction("cmdHelp", "Help on this window", QKeySequence(Qt::Key_F1),
        [this] { ShowHelpTopic(this, QLatin1String(StrategyEditorHelpTopic)); });
    cmdSelectFont = MakeAction("cmdSelectFont", "Select &Font...", {}, [this] { SelectFont(); });

    if (AppData) {
        const auto setIcon = [](QAction* action, int index) {
            action->setIcon(ListIcon(AppData->lstEnabledIcons, index));
        };
        setIcon(cmdNewStrategy, tiNew);
        setIcon(cmdSaveAll, tiSave);
        setIcon(cmdRemoveStrategy, tiDelete);
        setIcon(cmdImport, tiImport);
        setIcon(cmdExport, tiExport);
        setIcon(cmdAddRule, tiRule);
        setIcon(cmdEditRule, tiEdit);
        setIcon(cmdMoveUp, tiMoveUp);
        setIcon(cmdMoveDown, tiMoveDown);
        setIcon(cmdCut, tiCut);
        setIcon(cmdCopy, tiCopy);
        setIcon(cmdPaste, tiPaste);
    }

    // Menus.
    QMenuBar* bar = menuBar();
    bar->setNativeMenuBar(false);
    QMenu* file = bar->addMenu(Tr("&File"));
    file->addActions({cmdNewStrategy, cmdSaveAll});
    file->addSeparator();
    file->addActions({cmdImport, cmdExport});
    file->addSeparator();
    file->addAction(cmdExit);
    QMenu* edit = bar->addMenu(Tr("&Edit"));
    edit->addActions({cmdRename, cmdCloneStrategy, cmdRemoveStrategy});
    edit->addSeparator();
    edit->addActions({cmdCut, cmdCopy, cmdPaste});
    QMenu* view = bar->addMenu(Tr("&View"));
    view->addActions({cmdAlwaysOnTop, cmdSelectFont});
    QMenu* rule = bar->addMenu(Tr("&Rule"));
    rule->addActions({cmdAddRule, cmdEditRule, cmdRemoveRule, cmdCloneRule});
    rule->addSeparator();
    rule->addActions({cmdMoveUp, cmdMoveDown});
    QMenu* help = bar->addMenu(Tr("&Help"));
    help->addAction(cmdHelp);

    auto* tools = Named(addToolBar(Tr("Strategies")), "tbStrategies");
    tools->setMovable(false);
    // Without AppData the actions have no icons, so the buttons show their captions instead.
    tools->setToolButtonStyle(AppData ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
    tools->addActions({cmdNewStrategy, cmdSaveAll, cmdRemoveStrategy});
    tools->addSeparator();
    tools->addActions({cmdImport, cmdExport});
    tools->addSeparator();
    tools->addActions({cmdAddRule, cmdEditRule, cmdMoveUp, cmdMoveDown});
    tools->addSeparator();
    tools->addActions({cmdCut, cmdCopy, cmdPaste});

    spMain = Named(new QSplitter(Qt::Horizontal, this), "spMain");
    spMain->setChildrenCollapsible(false);
    setCentralWidget(spMain);

    auto* left = Named(new QWidget(spMain), "plStrategies");
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(2, 2, 0, 2);
    leftColumn->setSpacing(2);
    auto* header = Named(new QLabel(Tr("Strategies"), left), "lbStrategies");
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    leftColumn->addWidget(header);
    lvStrategies = Named(new QListWidget(left), "lvStrategies");
    lvStrategies->setSelectionMode(QAbstractItemView::SingleSelection);
    // An edit opened by the view itself would bypass Rename(), which sets FEditedItem and takes
    // Del away from the rule command. editItem() still works with the triggers off.
    lvStrategies->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvStrategies->setIconSize(QSize(ScaleToScreenDPI(16), ScaleToScreenDPI(16)));
    lvStrategies->setItemDelegate(new TStrategyItemDelegate(this));
    lvStrategies->setContextMenuPolicy(Qt::ActionsContextMenu);
    lvStrategies->addActions({cmdNewStrategy, cmdRename, cmdCloneStrategy, cmdRemoveStrategy});
    leftColumn->addWidget(lvStrategies, 1);
    connect(lvStrategies, &QListWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    // closeEditor comes after a cancelled edit as well as a committed one, so the state Rename()
    // sets up is undone either way.
    connect(lvStrategies->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
        [this] { RenameClosed(); });

    auto* right = Named(new QWidget(spMain), "plRight");
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 2, 2, 2);
    rightColumn->setSpacing(2);
    lbStrategyName = Named(new QLabel(right), "lbStrategyName");
    // A strategy name is file text, never mark-up.
    lbStrategyName->setTextFormat(Qt::PlainText);
    lbStrategyName->setFont(bold);
    rightColumn->addWidget(lbStrategyName);
    pcPages = Named(new QTabWidget(right), "pcPages");
    tsRules = Named(new QWidget(pcPages), "tsRules");
    auto* rulesLayout = new QVBoxLayout(tsRules);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    auto* tsNotes = Named(new QWidget(pcPages), "tsNotes");
    auto* notesLayout = new QVBoxLayout(tsNotes);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    meNotes = Named(new QPlainTextEdit(tsNotes), "meNotes");
    meNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Read-only until a strategy is selected; SelectionChanged() switches it, as notes typed with
    // nothing selected would have no copy to go to.
    meNotes->setReadOnly(true);
    meNotes->setFont(ToQFont(AppOptions().NotesFont()));
    meNotes->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(meNotes, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // The standard menu is built anew for each request and belongs to the caller, hence the
        // delete on close.
        QMenu* menu = meNotes->createStandardContextMenu(point);
        menu->addSeparator();
        menu->addAction(cmdSelectFont);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(meNotes->viewport()->mapToGlobal(point));
    });
    connect(meNotes, &QPlainTextEdit::textChanged, this, [this] { NotesChanged(); });
    notesLayout->addWidget(meNotes);
    pcPages->addTab(tsRules, Tr("Rules"));
    pcPages->addTab(tsNotes, Tr("Notes"));
    rightColumn->addWidget(pcPages, 1);

    spMain->addWidget(left);
    spMain->addWidget(right);
    // When the window is resized the right pane takes the difference and the list keeps its width.
    spMain->setStretchFactor(1, 1);
    spMain->setSizes({ScaleToScreenDPI(220), ScaleToScreenDPI(640)});

    FRuleMenu = Named(new QMenu(this), "pmRules");
    FRuleMenu->addActions({cmdAddRule, cmdEditRule, cmdRemoveRule, cmdCloneRule});
    FRuleMenu->addSeparator();
    FRuleMenu->addActions({cmdMoveUp, cmdMoveDown});
    FRuleMenu->addSeparator();
    FRuleMenu->addActions({cmdCut, cmdCopy, cmdPaste});

    lbStatus = Named(new QLabel(this), "lbStatus");
    statusBar()->addWidget(lbStatus, 1);
}

// ---- The list ---------------------------------------------------------------------

void TStrategyListForm::FillList(int id)
{
    meNotes->setFont(ToQFont(AppOptions().NotesFont()));
    // Clearing and filling would otherwise run SelectionChanged() midway, while items and copies
    // do not match; it is called once by hand at the end.
    const QSignalBlocker blocker(lvStrategies);
    lvStrategies->clear();
    // Both change lists refer to copies or removals of the previous filling, so they are emptied
    // along with FCopies: unsaved edits are gone after this call.
    FCopies.clear();
    FChangedStrategies.clear();
    FRemovedStrategyIds.clear();
    if (TStrategyList* list = StrategyList())
        for (int i = 0; i < list->Count(); ++i) {
            const std::shared_ptr<TAutoStrategy> global = list->GetItems(i);
            auto copy = std::make_shared<TAutoStrategy>();
            // The copy must carry the global strategy's Id, because SaveStrategy() and
            // RemoveStrategy() find the global one again by it. The load mark is copied
            // separately, so the error shows on the copy too.
            copy->Assign(*global);
            copy->SetDesignTime(true);
            CopyStrategyLoadMark(*global, *copy);
            SetMarketOnRules(*copy);
            AddCopy(copy);
        }
    SortList();
    QListWidgetItem* selected = nullptr;
    // Ids start at 1; a smaller or unknown one leads to the first entry, and an empty list to no
    // selection.
    if (id >= 1)
        for (int row = 0; row < lvStrategies->count() && !selected; ++row)
            if (StrategyAt(row)->Id() == id)
                selected = lvStrategies->item(row);
    if (!selected && lvStrategies->count() > 0)
        selected = lvStrategies->item(0);
    if (selected)
        lvStrategies->setCurrentItem(selected);
    SelectionChanged();
    // Deferred to the event loop, because ShowStrategyEditor() fills the list before the window is
    // shown and has its final size.
    QTimer::singleShot(0, this, [this] {
        if (QListWidgetItem* item = lvStrategies->currentItem())
            lvStrategies->scrollToItem(item);
    });
}

QListWidgetItem* TStrategyListForm::AddCopy(const std::shared_ptr<TAutoStrategy>& copy)
{
    // FCopies owns the copy and the item only points to it, so an item has to be deleted before
    // its copy is released, as RemoveStrategy() does.
    FCopies.push_back(copy);
    auto* item = new QListWidgetItem(copy->StrategyName());
    item->setData(CopyRole, QVariant::fromValue(reinterpret_cast<quintptr>(copy.get())));
    // Without this flag editItem() would open no edit in Rename().
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    lvStrategies->addItem(item);
    return item;
}

TAutoStrategy* TStrategyListForm::CopyOf(const QListWidgetItem* item) const
{
    // A null item gives null, so StrategyAt() with a row out of range and a lookup without a
    // current item are covered as well.
    return item ? reinterpret_cast<TAutoStrategy*>(item->data(CopyRole).value<quintptr>()) : nullptr;
}

QListWidgetItem* TStrategyListForm::ItemOf(const TAutoStrategy* copy) const
{
    // Compares addresses, not Ids or names. SaveAll() uses the null result to pass over a copy
    // that is not in the list.
    for (int row = 0; row < lvStrategies->count(); ++row)
        if (CopyOf(lvStrategies->item(row)) == copy)
            return lvStrategies->item(row);
    return nullptr;
}

int TStrategyListForm::StrategyCount() const { return lvStrategies->count(); }

TAutoStrategy* TStrategyListForm::StrategyAt(int row) const { return CopyOf(lvStrategies->item(row)); }

QString TStrategyListForm::DisplayText(int row) const
{
    // The same caption the delegate paints: a changed "Alpha" reads "Alpha *", a changed strategy
    // without a name just "*".
    const QListWidgetItem* item = lvStrategies->item(row);
    if (!item)
        return {};
    if (!IsChanged(CopyOf(item)))
        return item->text();
    return item->text().isEmpty() ? QStringLiteral("*") : item->text() + QStringLiteral(" *");
}

TAutoStrategy* TStrategyListForm::SelectedStrategy() const
{
    const QList<QListWidgetItem*> selected = lvStrategies->selectedItems();
    return selected.isEmpty() ? nullptr : CopyOf(selected.constFirst());
}

QString TStrategyListForm::StatusText() const { return lbStatus->text(); }

QStringList TStrategyListForm::ShownNames(const QListWidgetItem* except) const
{
    // Names are taken from the copies, so unsaved new names count and names of strategies removed
    // here do not. `except` leaves out the item being renamed, which may not clash with itself.
    QStringList names;
    for (int row = 0; row < lvStrategies->count(); ++row)
        if (lvStrategies->item(row) != except)
            names.append(StrategyAt(row)->StrategyName());
    return names;
}

void TStrategyListForm::SortList()
{
    // By caption without regard to case, as a list view sorts.
    QListWidgetItem* current = lvStrategies->currentItem();
    // takeItem() hands the items over and addItem() gives them back, so the item objects survive
    // the sort and pointers to them stay good. The current item is restored last, as taking the
    // rows out loses it.
    std::vector<QListWidgetItem*> items;
    while (lvStrategies->count() > 0)
        items.push_back(lvStrategies->takeItem(0));
    std::stable_sort(items.begin(), items.end(), [](const QListWidgetItem* a, const QListWidgetItem* b) {
        return a->text().compare(b->text(), Qt::CaseInsensitive) < 0;
    });
    for (QListWidgetItem* item : items)
        lvStrategies->addItem(item);
    if (current)
        lvStrategies->setCurrentItem(current);
}

void TStrategyListForm::SelectItem(QListWidgetItem* item)
{
    // setCurrentItem() emits nothing when the item is current already, so SelectionChanged() is
    // also called outright below.
    lvStrategies->setCurrentItem(item);
    if (item) {
        item->setSelected(true);
        lvStrategies->scrollToItem(item);
    }
    lvStrategies->setFocus();
    SelectionChanged();
}

void TStrategyListForm::SelectionChanged()
{
    // Brings the right side in line with the selection. The rules panel exists only while a
    // strategy is selected: it is built on the first selection and destroyed when none is left, so
    // other methods test FRulesFrame for null.
    TAutoStrategy* copy = SelectedStrategy();
    if (copy) {
        if (!FRulesFrame) {
            FRulesFrame = Named(new TAutoRulesFrame(tsRules), "FRulesFrame");
            tsRules->layout()->addWidget(FRulesFrame);
            for (int i = 0; i < FRulesFrame->HeaderControl1->count(); ++i)
                FRulesFrame->HeaderControl1->resizeSection(i, ScaleToScreenDPI(200));
            FRulesFrame->RestoreColumnWidths();
            // The panel reports a change without saying whose it is; the selected copy is the one
            // it shows.
            FRulesFrame->OnChange = [this](TAutoRulesFrame*) {
                if (TAutoStrategy* selected = SelectedStrategy())
                    MarkChanged(selected);
                UpdateActions();
            };
            FRulesFrame->lstRules->setContextMenuPolicy(Qt::CustomContextMenu);
            FRulesFrame->lstRules->viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
            // List and viewport each send their own menu requests with a point in their own
            // coordinates, hence the captured target for the mapping.
            for (QWidget* target : {static_cast<QWidget*>(FRulesFrame->lstRules), FRulesFrame->lstRules->viewport()})
                connect(target, &QWidget::customContextMenuRequested, this, [this, target](const QPoint& point) {
                    UpdateActions();
                    FRuleMenu->popup(target->mapToGlobal(point));
                });
            FRulesFrame->lstRules->installEventFilter(this);
            FRulesFrame->lstRules->viewport()->installEventFilter(this);
            FRulesFrame->show();
        }
        {
            // setPlainText() emits textChanged. With FInUpdate set NotesChanged() ignores it;
            // otherwise merely selecting a strategy would mark it as changed.
            const QScopedValueRollback<bool> inUpdate(FInUpdate, true);
            meNotes->setPlainText(copy->Notes());
            meNotes->setReadOnly(false);
        }
        try {
            // shared_from_this() requires the copy to be held by a shared pointer, which FCopies
            // sees to. A failure to show the rules is reported, and the rest of the window is
            // still updated.
            FRulesFrame->UpdateView2(std::static_pointer_cast<TAutoStrategy>(copy->shared_from_this()));
        } catch (const std::exception& error) {
            ShowException(error);
        }
        const QString loadError = StrategyLoadError(*copy);
        lbStatus->setText(loadError.isEmpty()
                ? QString()
                : Tr("This strategy's file could not be read whole: %1").arg(loadError));
    } else {
        // Out of reach first: its list may have the focus, and the focus
        // change that its destruction sends runs UpdateActions.
        delete std::exchange(FRulesFrame, nullptr);
        const QScopedValueRollback<bool> inUpdate(FInUpdate, true);
        meNotes->clear();
        meNotes->setReadOnly(true);
        lbStatus->clear();
    }
    lbStrategyName->setText(copy ? copy->StrategyName() : QString());
    UpdateActions();
}

// The filter sees an event before the list handles it, so UpdateActions() is put off until the
// list has moved its selection. The event itself goes on unchanged.
bool TStrategyListForm::eventFilter(QObject* watched, QEvent* event)
{
    // The rules list's selection moves by mouse and keys.
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease
        || event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)
        QTimer::singleShot(0, this, [this] { UpdateActions(); });
    return QMainWindow::eventFilter(watched, event);
}

void TStrategyListForm::MarkChanged(TAutoStrategy* copy)
{
    if (!copy)
        return;
    // A copy is listed once, in the order of first change. SaveAll() goes through this list, and
    // SaveStrategy() takes a copy off it when its save succeeds.
    if (std::find(FChangedStrategies.begin(), FChangedStrategies.end(), copy) == FChangedStrategies.end())
        FChangedStrategies.push_back(copy);
    lvStrategies->viewport()->update();
    UpdateActions();
}

bool TStrategyListForm::IsChanged(const TAutoStrategy* copy) const
{
    return std::find(FChangedStrategies.begin(), FChangedStrategies.end(), copy) != FChangedStrategies.end();
}

// A removal counts as a change even when no copy was edited, since the strategy still exists in
// the global list until the save.
bool TStrategyListForm::HasChanges() const { return !FChangedStrategies.empty() || !FRemovedStrategyIds.empty(); }

void TStrategyListForm::SetMarketOnRules(TAutoStrategy& strategy) const
{
    // Run again after rules are added, pasted or cloned and after a strategy is cloned or
    // imported, because rules that came in that way have not been given this window's market.
    for (int i = 0; i < strategy.RuleCount(); ++i)
        strategy.GetRule(i)->SetMarket(FMarket);
}

void TStrategyListForm::NotesChanged()
{
    if (FInUpdate)
        return;
    if (TAutoStrategy* copy = SelectedStrategy()) {
        copy->SetNotes(meNotes->toPlainText());
        MarkChanged(copy);
    }
}

// Recomputes all states from scratch and may run at any time, even with the rules panel gone. It
// is called on focus, clipboard and selection changes and after edits.
void TStrategyListForm::UpdateActions()
{
    const bool selected = SelectedStrategy() != nullptr;
    const bool listFocused = lvStrategies->hasFocus();
    const bool rulesFocused = FRulesFrame && FRulesFrame->lstRules->hasFocus();
    // The two remove commands also depend on the focus, because their shortcuts are close:
    // Ctrl+Del acts only from the strategy list and Del only from the rules list, so neither key
    // removes anything while the notes are being typed.
    cmdRemoveStrategy->setEnabled(selected && listFocused);
    cmdSaveAll->setEnabled(HasChanges());
    cmdCloneStrategy->setEnabled(selected);
    cmdExport->setEnabled(selected);
    cmdRename->setEnabled(selected);
    cmdAddRule->setEnabled(FRulesFrame && FRulesFrame->CanNewRule());
    cmdRemoveRule->setEnabled(FRulesFrame && FRulesFrame->CanRemove() && rulesFocused);
    cmdEditRule->setEnabled(FRulesFrame && FRulesFrame->CanEdit());
    cmdMoveUp->setEnabled(FRulesFrame && FRulesFrame->CanUp());
    cmdMoveDown->setEnabled(FRulesFrame && FRulesFrame->CanDown());
    cmdCloneRule->setEnabled(FRulesFrame && FRulesFrame->CanEdit());
    cmdCut->setEnabled(FRulesFrame && FRulesFrame->CanRemove());
    cmdCopy->setEnabled(FRulesFrame && FRulesFrame->CanEdit());
    cmdPaste->setEnabled(FRulesFrame && rulesFocused && TAutoRulesFrame::ClipboardHasRule());
}

// ---- Strategy commands ------------------------------------------------------------

void TStrategyListForm::NewStrategy()
{
    // The new strategy exists only as a marked copy. It reaches the global list and gets a file in
    // SaveStrategy(), where its Id is not found.
    auto copy = std::make_shared<TAutoStrategy>();
    copy->SetStrategyName(NewStrategyName(ShownNames()));
    QListWidgetItem* item = AddCopy(copy);
    MarkChanged(copy.get());
    SelectItem(item);
}

void TStrategyListForm::RemoveStrategy()
{
    QListWidgetItem* item = lvStrategies->currentItem();
    TAutoStrategy* copy = SelectedStrategy();
    if (!copy || !item)
        return;
    // Any answer but Yes, Cancel and a closed box included, leaves the strategy alone.
    if (MessageDlg(this, Tr(SRemoveStrategyQuestion).arg(copy->StrategyName()), mtConfirmation,
            TMsgDlgButtons{mbYes, mbNo, mbCancel})
        != mrYes)
        return;
    // A strategy never saved leaves no trace.
    if (FindStrategyById(StrategyList(), copy->Id()))
        FRemovedStrategyIds.push_back(copy->Id());
    // Taken off the list before the copy is released further down: a dangling pointer left here
    // would be followed by the next save.
    std::erase(FChangedStrategies, copy);
    const int row = lvStrategies->row(item);
    {
        // Blocked, because deleting the current item moves the selection and would run
        // SelectionChanged() before the panel has let go of the copy.
        const QSignalBlocker blocker(lvStrategies);
        delete lvStrategies->takeItem(row);
    }
    if (FRulesFrame)
        FRulesFrame->UpdateView2(nullptr);
    std::erase_if(FCopies, [copy](const std::shared_ptr<TAutoStrategy>& held) { return held.get() == copy; });
    // The row that moved up is selected, or the new last one when the last was removed. With the
    // list empty the index is -1, item() gives null and nothing is selected.
    QListWidgetItem* next = lvStrategies->item(std::min(row, lvStrategies->count() - 1));
    {
        const QSignalBlocker blocker(lvStrategies);
        lvStrategies->clearSelection();
        if (next) {
            lvStrategies->setCurrentItem(next);
            next->setSelected(true);
        }
    }
    SelectionChanged();
}

void TStrategyListForm::DoSaveAll()
{
    if (HasChanges())
        SaveAll();
    lvStrategies->viewport()->update();
}

bool TStrategyListForm::SaveAll()
{
    // Sorted only now, since a rename leaves its row where it was. A missing folder throws before
    // any file or global strategy is touched, so all changes stay pending.
    SortList();
    if (!CreateFolderPath(StrategiesFolder()) || StrategiesFolder().isEmpty())
        throw EStrategyFileError(Tr(SStrategiesFolderError));
    TStrategyList* list = StrategyList();
    // Files are deleted only once every copy is written: a name given up by
    // one strategy may be taken by another in the same save, and its file is
    // then the other's.
    QStringList failures;
    QStringList oldFiles;
    // A snapshot, because SaveStrategy() erases each saved copy from FChangedStrategies while the
    // loop runs.
    const std::vector<TAutoStrategy*> changed = FChangedStrategies;
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
        TAutoStrategy* copy = *it;
        if (!ItemOf(copy))
            continue;
        try {
            // One failure does not stop the others: the copy stays in FChangedStrategies, its
            // message is collected and the next one is tried.
            const QString oldFile = SaveStrategy(copy);
            if (!oldFile.isEmpty())
                oldFiles.append(oldFile);
        } catch (const std::exception& error) {
            failures.append(QStringLiteral("%1: %2").arg(copy->StrategyName(), QString::fromUtf8(error.what())));
        }
    }
    // The loop ran backwards, so this puts the messages back into the order in which the
    // strategies were changed.
    std::reverse(failures.begin(), failures.end());

    // The names the strategies that stay are saved under.
    const auto namesInUse = [list](const std::vector<int>& leaving) {
        QStringList names;
        for (int i = 0; list && i < list->Count(); ++i) {
            const std::shared_ptr<TAutoStrategy> strategy = list->GetItems(i);
            if (strategy && std::find(leaving.begin(), leaving.end(), strategy->Id()) == leaving.end())
                names.append(strategy->StrategyName());
        }
        return names;
    };
    QStringList notRemoved;
    // Only removed strategies go in the loop, and they are left out of these.
    const QStringList kept = namesInUse(FRemovedStrategyIds);
    // Goes backwards and erases what is done. With {3, 5, 7} and the file of 5 refusing to go, 7
    // is erased, 5 is stepped over, 3 is erased, and {5} is left for the next save.
    for (auto it = FRemovedStrategyIds.rbegin(); it != FRemovedStrategyIds.rend();) {
        const int id = *it;
        if (id == 0) {
            ++it;
            continue;
        }
        // An Id no longer in the global list has nothing left to remove and is simply dropped. The
        // shared pointer holds the strategy until the notice has been sent.
        if (const std::shared_ptr<TAutoStrategy> global = FindStrategyById(list, id)) {
            QString fileName;
            try {
                fileName = StrategyFileName(global->StrategyName());
            } catch (const EStrategyFileError&) {
                // A name that never had a file.
            }
            // A strategy whose file stays would come back at the next start:
            // it stays removed-to-be until its file can go.
            if (!DeleteUnusedStrategyFiles({fileName}, kept).isEmpty()) {
                notRemoved.append(Tr(SStrategyNotRemoved).arg(global->StrategyName(), fileName));
                ++it;
                continue;
            }
            global->Free();
            Q_EMIT StrategyNotices()->StrategyRemoved(global.get());
        }
        // base() points one past the element a reverse iterator stands for, so next(it).base() is
        // the element itself. The iterator built from erase()'s result stands for the element
        // before it, and the loop goes on there without a ++.
        it = decltype(it)(FRemovedStrategyIds.erase(std::next(it).base()));
    }
    // The names are collected again, after saves and removals. If strategy 1 went from A to B and
    // strategy 2 from B to C, B is in use again by now, and only the file of A is left over. A
    // file that stays is reported but does not make the save incomplete.
    for (const QString& file : DeleteUnusedStrategyFiles(oldFiles, namesInUse({})))
        notRemoved.append(Tr(SOldStrategyFileNotDeleted).arg(file));

    // Called even when some strategies failed, as others may have been saved or removed.
    if (FOnChange)
        FOnChange(this);
    if (QListWidgetItem* item = lvStrategies->currentItem())
        lvStrategies->scrollToItem(item);
    // A successful save can change the load mark, so the status line is worked out again for the
    // selected strategy.
    if (TAutoStrategy* copy = SelectedStrategy()) {
        const QString loadError = StrategyLoadError(*copy);
        lbStatus->setText(loadError.isEmpty()
                ? QString()
                : Tr("This strategy's file could not be read whole: %1").arg(loadError));
    }
    lvStrategies->viewport()->update();
    UpdateActions();
    QStringList sections;
    if (!failures.isEmpty())
        sections.append(Tr(SStrategiesNotSaved) + QStringLiteral("\n\n") + failures.join(QLatin1Char('\n')));
    if (!notRemoved.isEmpty())
        sections.append(Tr(SStrategyFilesNotDeleted) + QStringLiteral("\n\n") + notRemoved.join(QLatin1Char('\n')));
    if (!sections.isEmpty())
        MessageDlg(this, sections.join(QStringLiteral("\n\n")), mtError, TMsgDlgButtons{mbOK});
    // True only when nothing is pending. closeEvent() relies on this to keep the window open after
    // a partial save.
    return !HasChanges();
}

// Returns the file the strategy had under its former name, or an empty string when there is none
// to delete. The file is left in place: only SaveAll() knows when all names are settled.
QString TStrategyListForm::SaveStrategy(TAutoStrategy* copy)
{
    TStrategyList* list = StrategyList();
    QString oldFile;
    if (const std::shared_ptr<TAutoStrategy> global = FindStrategyById(list, copy->Id())) {
        // The mark goes to the copy first, so that SaveStrategyFile() works with the global
        // strategy's current one, and comes back afterwards in whatever state the save left it.
        CopyStrategyLoadMark(*global, *copy);
        oldFile = SaveStrategyFile(*copy, global->StrategyName());
        CopyStrategyLoadMark(*copy, *global);
        // Reached only when the file was written. If the write throws, the global strategy keeps
        // its old content and the copy stays marked as changed. Assign() fills the existing
        // object, so others who hold it see the new content.
        global->Assign(*copy);
        global->SetDesignTime(false);
    } else {
        SaveStrategyFile(*copy, {});
        // The global list gets an object of its own, never the editor's copy, so later edits here
        // do not reach it before the next save.
        auto strategy = std::make_shared<TAutoStrategy>();
        strategy->Assign(*copy);
        strategy->SetDesignTime(false);
        if (list)
            list->Add(strategy);
    }
    // The last step, so any exception above leaves the copy pending.
    std::erase(FChangedStrategies, copy);
    return oldFile;
}

void TStrategyListForm::CloneStrategy()
{
    TAutoStrategy* source = SelectedStrategy();
    if (!source)
        return;
    // Streamed, so the clone and its rules get Ids of their own.
    auto copy = std::make_shared<TAutoStrategy>();
    CopyComponent(*copy, *source);
    copy->SetStrategyName(CloneStrategyName(source->StrategyName(), ShownNames()));
    SetMarketOnRules(*copy);
    // The clone carries an Id the global list does not know, so the save adds it as a new
    // strategy. It is built from the copy and includes edits not saved yet.
    QListWidgetItem* item = AddCopy(copy);
    MarkChanged(copy.get());
    SelectItem(item);
}

void TStrategyListForm::ExportStrategy()
{
    TAutoStrategy* copy = SelectedStrategy();
    if (!copy)
        return;
    const QString fileName = SaveDialog(this, ExportStrategyFileName(copy->StrategyName()));
    if (fileName.isEmpty())
        return;
    // Writes the editor's copy as it stands, unsaved edits included. The copy's changed mark is
    // left alone, as exporting is not saving.
    SaveComponentToTextFile(*copy, fileName);
    MessageDlg(this, Tr(SStrategyExported), mtInformation, TMsgDlgButtons{mbOK});
}

void TStrategyListForm::ImportStrategy()
{
    const QString fileName = OpenDialog(this);
    if (fileName.isEmpty())
        return;
    // Loaded before it is added to the list: if reading throws, the copy is dropped and the window
    // is unchanged.
    auto copy = std::make_shared<TAutoStrategy>();
    {
        // In force for the reading only; it ends with the braces, before the name is settled and
        // the copy joins the others.
        const TOutsideReadScope scope;
        LoadComponentFromTextFile(*copy, fileName);
    }
    copy->SetStrategyName(ImportStrategyName(copy->StrategyName(), ShownNames()));
    SetMarketOnRules(*copy);
    QListWidgetItem* item = AddCopy(copy);
    MarkChanged(copy.get());
    SelectItem(item);
    // Comes last, when the strategy is already in the list. The dialog does not block, so the
    // import stands whatever the user answers there.
    ShowTargets(UnconfirmedTargetsOf(*copy, fileName));
}

void TStrategyListForm::Rename()
{
    QListWidgetItem* item = lvStrategies->currentItem();
    if (!item || !SelectedStrategy())
        return;
    FInRename = true;
    // Set before the edit opens, because the delegate goes by it when it paints the row.
    // RenameClosed() clears it and gives Del back to the rule command.
    FEditedItem = item;
    // Del belongs to the edit while it is open.
    cmdRemoveRule->setShortcut({});
    lvStrategies->editItem(item);
    FInRename = false;
}

void TStrategyListForm::RenameClosed()
{
    // Runs after EndRename() when the edit was committed, and alone when it was cancelled.
    FEditedItem = nullptr;
    cmdRemoveRule->setShortcut(QKeySequence(Qt::Key_Delete));
    lvStrategies->viewport()->update();
    UpdateActions();
}

// Called by the delegate with the typed text. False means the name was refused and nothing
// changed; true means it was taken over or was the same as before.
bool TStrategyListForm::EndRename(QListWidgetItem* item, const QString& text)
{
    TAutoStrategy* copy = CopyOf(item);
    if (!copy)
        return false;
    const QString name = text.trimmed();
    // An unchanged name ends here, so opening and closing the edit does not mark the strategy.
    // Blanks around the name do not count.
    if (name == copy->StrategyName())
        return true;
    try {
        CheckStrategyRename(name, ShownNames(item));
    } catch (const std::exception& error) {
        ShowException(error);
        return false;
    }
    // Copy and item both get the name: files and name checks go by the copy, the caption and
    // SortList() by the item.
    copy->SetStrategyName(name);
    item->setText(name);
    if (copy == SelectedStrategy())
        lbStrategyName->setText(name);
    MarkChanged(copy);
    return true;
}

// ---- Rule commands --------------------------------------------------------------------

void TStrategyListForm::RuleCommand(bool (TAutoRulesFrame::*command)(), bool setMarket)
{
    // The common path of the rule commands: run one on the panel and mark the strategy only if it
    // reports a change. `setMarket` is for commands that bring in new rules.
    TAutoStrategy* copy = SelectedStrategy();
    if (!FRulesFrame || !copy)
        return;
    const bool changed = command ? (FRulesFrame->*command)() : FRulesFrame->DoRemove(true);
    if (!changed)
        return;
    if (setMarket)
        SetMarketOnRules(*copy);
    MarkChanged(copy);
}

void TStrategyListForm::AddRule()
{
    TAutoStrategy* copy = SelectedStrategy();
    if (!FRulesFrame || !copy)
        return;
    if (FRulesFrame->DoNewRule(FMarket)) {
        SetMarketOnRules(*copy);
        MarkChanged(copy);
    }
    FRulesFrame->lstRules->viewport()->update();
}

void TStrategyListForm::CutRule()
{
    TAutoStrategy* copy = SelectedStrategy();
    // The order of the tests matters: the rule is removed only after it has reached the clipboard,
    // so a failed copy loses nothing.
    if (FRulesFrame && copy && FRulesFrame->CopyToClipboard() && FRulesFrame->DoRemove(false))
        MarkChanged(copy);
}

void TStrategyListForm::PasteRule()
{
    TAutoStrategy* copy = SelectedStrategy();
    if (FRulesFrame && copy && FRulesFrame->PasteFromClipboard(FMarket, false)) {
        SetMarketOnRules(*copy);
        MarkChanged(copy);
    }
}

void TStrategyListForm::ToggleAlwaysOnTop()
{
    TOptions& options = AppOptions();
    options.SetStrategyEditorAlwaysOnTop(!options.StrategyEditorAlwaysOnTop());
    options.WriteOptions();
    // Set from the option, so the tick shows the stored state and not merely the click.
    // PlaceAboveOwner() then applies it to the open window.
    cmdAlwaysOnTop->setChecked(options.StrategyEditorAlwaysOnTop());
    PlaceAboveOwner();
}

void TStrategyListForm::PlaceAboveOwner()
{
    // Owned, the window stays above the main window only: a stay-on-top
    // window would cover the main window's dialogs, even their buttons.
    SetWindowOwner(this, AppOptions().StrategyEditorAlwaysOnTop() ? EditorOwner.data() : nullptr);
}

void TStrategyListForm::SelectFont()
{
    bool accepted = false;
    const QFont font = QFontDialog::getFont(&accepted, meNotes->font(), this);
    if (!accepted)
        return;
    meNotes->setFont(font);
    TOptions& options = AppOptions();
    // The font dialog gives no colour, so the one stored before is carried over.
    options.SetNotesFont(ToFontSpec(font, options.NotesFont().Color));
    options.WriteOptions();
}

void TStrategyListForm::ShowTargets(const std::vector<TUnconfirmedTarget>& targets)
{
    if (targets.empty())
        return;
    auto* dialog = new TMessageTargetsDialog(targets, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the dialog is made on the heap and frees itself when closed.
    dialog->open();
}

// ---- Closing ----------------------------------------------------------------------------

void TStrategyListForm::closeEvent(QCloseEvent* event)
{
    // The rule editor is modal over this window: its rule must outlive it.
    if (FRulesFrame && FRulesFrame->InEdit()) {
        event->ignore();
        return;
    }
    // With no pending changes the window closes without a question. No goes on to close too, and
    // the edits are dropped with the copies.
    if (HasChanges()) {
        const int answer = MessageDlg(
            this, Tr(SSaveStrategiesQuestion), mtConfirmation, TMsgDlgButtons{mbYes, mbNo, mbCancel});
        if (answer == mrCancel || answer == mrNone) {
            event->ignore();
            return;
        }
        if (answer == mrYes) {
            bool saved = false;
            try {
                saved = SaveAll();
            } catch (const std::exception& error) {
                ShowException(error);
            }
            // Edits the user chose to keep are never dropped unsaved.
            if (!saved) {
                event->ignore();
                return;
            }
        }
    }
    // Reached only when the window really closes, so a refused close stores nothing. The pane
    // width goes under the same key path the constructor reads.
    if (AppData) {
        AppData->AppRegStorage.SavePlacement(*this);
        TQtSettingsStore().SetValue(QStringLiteral("%1/%2/%3").arg(AppData->AppRegStorage.Root(),
                                       objectName(), QLatin1String(PaneWidthName)),
            spMain->sizes().value(0));
    }
    event->accept();
}

// ---- Opening and closing --------------------------------------------------------------

void SetStrategyFileDialogs(TStrategyFileDialogs dialogs) { FileDialogs = std::move(dialogs); }

// Takes effect the next time PlaceAboveOwner() runs, so it has to be set before the editor is
// opened to count from the start.
void SetStrategyEditorOwner(QWidget* owner) { EditorOwner = owner; }

TStrategyListForm* ShowStrategyEditor(const std::shared_ptr<TReadOnlyMarket>& market, int id,
    TStrategyListForm::TChangeCallback onChange)
{
    // The arguments are used only to build a new window. One already open is just brought to the
    // front and keeps its selection, its callback and its unsaved edits.
    if (!Editor) {
        Editor = new TStrategyListForm(market, std::move(onChange));
        Editor->FillList(id);
        Editor->show();
        // Copied before ClearReportedTargets() empties the report. Cleared here, the same targets
        // are not asked about again at the next opening.
        const std::vector<TUnconfirmedTarget> targets = StrategyLoadReport().UnconfirmedTargets;
        if (!targets.empty()) {
            ClearReportedTargets();
            auto* dialog = new TMessageTargetsDialog(targets, Editor);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        }
    }
    if (Editor->isMinimized())
        Editor->showNormal();
    Editor->raise();
    Editor->activateWindow();
    return Editor;
}

bool CloseStrategyEditor()
{
    if (!Editor)
        return true;
    // Brought forward first, because closing will ask about the changes and the question should
    // appear over a visible window.
    if (Editor->HasChanges()) {
        Editor->raise();
        Editor->activateWindow();
    }
    // False when closeEvent() refused: a rule is being edited, the user cancelled, or the save was
    // not complete. The caller must then not go on as if the editor were gone.
    return Editor->close();
}

TStrategyListForm* StrategyEditor() { return Editor; }

// ---- Message targets --------------------------------------------------------------------

TMessageTargetsDialog::TMessageTargetsDialog(std::vector<TUnconfirmedTarget> targets, QWidget* parent)
    : QDialog(parent)
    , FTargets(std::move(targets))
{
    setObjectName(QStringLiteral("MessageTargetsDialog"));
    setWindowTitle(Tr("Message Targets"));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    auto* text = Named(new QLabel(Tr("These rules send messages to addresses that are not confirmed on this "
                                     "computer. Tick the ones you trust; the others will not be sent to."),
                           this),
        "lbTargetsText");
    text->setWordWrap(true);
    column->addWidget(text);
    auto* area = Named(new QScrollArea(this), "sbTargets");
    area->setWidgetResizable(true);
    auto* inner = new QWidget(area);
    auto* rows = new QVBoxLayout(inner);
    // One box for each target, in the same order: accept() pairs FBoxes[i] with FTargets[i]. The
    // boxes start unticked, so nothing is confirmed unless the user ticks it.
    for (std::size_t i = 0; i < FTargets.size(); ++i) {
        const TUnconfirmedTarget& target = FTargets[i];
        // The three texts go in through one arg() call, which replaces them in a single pass, so a
        // "%2" or "%3" inside a strategy name is not taken for a place to fill.
        auto* box = new QCheckBox(QStringLiteral("%1 / %2: %3")
                                      .arg(target.StrategyName, target.RuleName,
                                          MessageTargetDisplay(target.Target)),
            inner);
        box->setObjectName(QStringLiteral("chkTarget%1").arg(i));
        rows->addWidget(box);
        FBoxes.push_back(box);
    }
    rows->addStretch(1);
    area->setWidget(inner);
    column->addWidget(area, 1);
    auto* buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "bbButtons");
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    resize(ScaleToScreenDPI(480), ScaleToScreenDPI(260));
}

void TMessageTargetsDialog::accept()
{
    // Targets are confirmed only through OK, and only the ticked ones. Cancel goes to reject() and
    // confirms none.
    for (std::size_t i = 0; i < FTargets.size(); ++i)
        if (FBoxes[i]->isChecked())
            ConfirmMessageTarget(FTargets[i].Target);
    QDialog::accept();
}
