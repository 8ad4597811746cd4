/*
 * Lets the user view, switch off, change and reset the application's keyboard shortcuts, and warns
 * of keys that are taken twice. The list widget works on its own copy of the shortcut collection,
 * and its rows point straight at the entries in that copy. Ticking a row, editing it in the dialog
 * or resetting the entries changes that copy in place. The rows are then rewritten where needed,
 * and the actions and the clash text are worked out again. Because rows hold bare pointers, they
 * must be cleared before the collection is replaced or destroyed.
 */
#include "hot_keys.h"

#include <ui/controls/editor_widgets.h>
#include <ui/controls/list_view_ex.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// Packs a bare key and modifier flags into one value. For example, key 0x41 with smCtrl gives 0x41
// | scCtrl, while a key of 0x100 gives scNone whatever the modifiers are.
TShortCut ShortCutFromKeyAndModifiers(int key, TShortcutModifiers modifiers)
{
    // The range check keeps a large or negative key from spilling into the bits that the modifiers
    // are or-ed into.
    if (key < 0 || key > 0xFF)
        return scNone;
    TShortCut result = static_cast<TShortCut>(key);
    if (modifiers & smShift)
        result |= scShift;
    if (modifiers & smCtrl)
        result |= scCtrl;
    if (modifiers & smAlt)
        result |= scAlt;
    return result;
}

// Splits a packed shortcut for the controls: the low 13 bits become the key and each sc flag
// becomes its sm counterpart. Both output arguments are overwritten, so callers need not clear
// them.
void ShortCutToKeyAndModifiers(TShortCut shortCut, int& key, TShortcutModifiers& modifiers)
{
    key = shortCut & 0x1FFF;
    modifiers = 0;
    if (shortCut & scShift)
        modifiers |= smShift;
    if (shortCut & scAlt)
        modifiers |= smAlt;
    if (shortCut & scCtrl)
        modifiers |= smCtrl;
}

// ---------------------------------------------------------------------------

THotKeyBox::THotKeyBox(QWidget* parent)
    : QLineEdit(parent)
{
    // Read-only stops text from being typed or pasted in; the text changes through SetHotKey,
    // which keyPressEvent calls with the key it caught.
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    SetHotKey(0);
}

// Stores the key and shows its name without calling OnChange, so loading a value from code is not
// reported as a user's change. Zero means no key and shows "None", as does a key for which
// ShortCutToText returns an empty text.
void THotKeyBox::SetHotKey(int key)
{
    FKey = key;
    const QString text = key ? ShortCutToText(static_cast<TShortCut>(key)) : QString();
    setText(text.isEmpty() ? tr("None") : text);
}

void THotKeyBox::keyPressEvent(QKeyEvent* event)
{
    const int qtKey = event->key();
    // Tab and Backtab are left to the base class, so they are never recorded as the hot key.
    if (qtKey == Qt::Key_Tab || qtKey == Qt::Key_Backtab) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Accepting first, even for keys that are then ignored, stops the event from travelling on to
    // the dialog, where Enter would press the default button and Esc would close it.
    event->accept();
    switch (qtKey) {
    // A modifier pressed alone arrives as a key of its own. Ignoring it keeps the stored key while
    // the user is still reaching for the next one.
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_unknown:
        return;
    default:
        break;
    }
    // The modifiers belong to the check boxes: only the bare key is kept.
    const int key = KeyCombinationToShortCut(QKeyCombination(Qt::Key(qtKey))) & 0xFF;
    // Zero after the mask means there is no key code to store. Pressing the key that is already
    // shown changes nothing, so OnChange is not called again.
    if (key == 0 || key == FKey)
        return;
    SetHotKey(key);
    if (OnChange)
        OnChange();
}

void THotKeyBox::keyReleaseEvent(QKeyEvent* event) { event->accept(); }

// ---------------------------------------------------------------------------

TShortcutFrame::TShortcutFrame(QWidget* parent)
    : QWidget(parent)
    , FShift(new QCheckBox(tr("Shift +"), this))
    , FCtrl(new QCheckBox(tr("Ctrl +"), this))
    , FAlt(new QCheckBox(tr("Alt +"), this))
    , FHotKey(new THotKeyBox(this))
{
    FShift->setObjectName(QStringLiteral("chkShift"));
    FCtrl->setObjectName(QStringLiteral("chkCtrl"));
    FAlt->setObjectName(QStringLiteral("chkAlt"));
    FHotKey->setObjectName(QStringLiteral("HotKey1"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FShift);
    layout->addWidget(FCtrl);
    layout->addWidget(FAlt);
    layout->addWidget(FHotKey, 1);
    // The boxes report through clicked, which setChecked does not emit, so loading modifiers from
    // code does not look like a user's change.
    for (QCheckBox* box : {FShift, FCtrl, FAlt})
        connect(box, &QCheckBox::clicked, this, [this] { Changed(); });
    FHotKey->OnChange = [this] { Changed(); };
    EnableEditControl(FHotKey, true);
}

TShortCut TShortcutFrame::ShortCut() const { return ShortCutFromKeyAndModifiers(Key(), Modifiers()); }

// Shows a packed shortcut in the box and the three check boxes. Both setters run under FInUpdate,
// so OnChange stays silent.
void TShortcutFrame::SetShortCut(TShortCut value)
{
    int key = 0;
    TShortcutModifiers modifiers = 0;
    ShortCutToKeyAndModifiers(value, key, modifiers);
    SetKey(key);
    SetModifiers(modifiers);
}

int TShortcutFrame::Key() const { return FHotKey->HotKey(); }

void TShortcutFrame::SetKey(int value)
{
    // The previous flag is put back rather than cleared, so a call made inside a longer update
    // does not end that update early.
    const bool saved = FInUpdate;
    FInUpdate = true;
    FHotKey->SetHotKey(value);
    FInUpdate = saved;
}

TShortcutModifiers TShortcutFrame::Modifiers() const
{
    TShortcutModifiers result = 0;
    if (FAlt->isChecked())
        result |= smAlt;
    if (FCtrl->isChecked())
        result |= smCtrl;
    if (FShift->isChecked())
        result |= smShift;
    return result;
}

void TShortcutFrame::SetModifiers(TShortcutModifiers value)
{
    const bool saved = FInUpdate;
    FInUpdate = true;
    FAlt->setChecked(value & smAlt);
    FCtrl->setChecked(value & smCtrl);
    FShift->setChecked(value & smShift);
    FInUpdate = saved;
}

void TShortcutFrame::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // This event also arrives when a parent is enabled or disabled, so the key box follows the
    // state the frame really has, not just direct calls on it.
    if (event->type() == QEvent::EnabledChange)
        EnableEditControl(FHotKey, isEnabled());
}

void TShortcutFrame::Changed()
{
    if (!FInUpdate && OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------

namespace {

// Reads back the entry pointer that WriteRow stored in column 0. A null row, or one with no
// pointer stored yet, gives null, so callers must check the result.
TAppShortcut* EntryOf(const QTreeWidgetItem* row)
{
    return row ? static_cast<TAppShortcut*>(row->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

} // namespace

TAppShortCutsView::TAppShortCutsView(QWidget* parent)
    : QWidget(parent)
    , FItems(std::make_unique<TAppShortcuts>())
    , FList(new TCustomListViewEx(this))
{
    FList->setObjectName(QStringLiteral("lvAppShortCuts"));
    FList->setColumnCount(2);
    FList->setHeaderLabels({tr("Title"), tr("Shortcut")});
    FList->setColumnWidth(0, 400);
    FList->setColumnWidth(1, 150);
    FList->setRootIsDecorated(false);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setToolTip(tr("This is a list of keyboard shortcuts available in this application.\n"
                         "Remove a checkmark to disable the particular shortcut.\n"
                         "Double-click a shortcut to edit its properties."));
    FList->SetSortOrder(0, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FList);
    connect(FList, &QTreeWidget::itemChanged, this, &TAppShortCutsView::ItemChanged);
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (OnDblClick)
            OnDblClick(this);
    });
    connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (OnSelectionChange)
            OnSelectionChange(this);
    });
}

TAppShortCutsView::~TAppShortCutsView()
{
    // The rows point into the collection: they go first.
    FInUpdate = true;
    // Clearing can change the selection, and the selection handler is not held back by FInUpdate.
    // An owner that is destroyed before this view must therefore unset OnSelectionChange first.
    FList->clear();
}

// Replaces the collection with the given one and builds one row per entry. The old rows go before
// Assign, because they point at entries that Assign may replace.
void TAppShortCutsView::SetItems(const TAppShortcuts& value)
{
    FInUpdate = true;
    FList->clear();
    FItems->Assign(value);
    for (int i = 0; i < FItems->Count(); ++i)
        WriteRow(new QTreeWidgetItem(FList), FItems->GetItem(i));
    FList->Sort();
    FInUpdate = false;
    // The first row is selected after FInUpdate is cleared and the rows are sorted, so it is the
    // top one as the user sees it. An empty collection leaves no selection.
    if (FList->topLevelItemCount() > 0)
        FList->setCurrentItem(FList->topLevelItem(0));
}

// Returns the entry behind the selected row, or null when none is selected. The entry belongs to
// this view's collection, so changing it changes the list's own data.
TAppShortcut* TAppShortCutsView::Selection() const
{
    const QList<QTreeWidgetItem*> rows = FList->selectedItems();
    return rows.isEmpty() ? nullptr : EntryOf(rows.first());
}

// Brings the rows in line with the collection, reusing the ones that exist. With 3 rows and 5
// entries, rows 0 to 2 are rewritten and two are added; with 5 rows and 3 entries, the last two
// are deleted.
void TAppShortCutsView::SmartRefresh()
{
    // The selected entry is noted before rows are removed or rewritten. Afterwards the pointer is
    // only compared, never dereferenced, so it does no harm if that entry has left the collection.
    TAppShortcut* const selected = Selection();
    FInUpdate = true;
    while (FList->topLevelItemCount() > FItems->Count())
        delete FList->takeTopLevelItem(FList->topLevelItemCount() - 1);
    QTreeWidgetItem* selectedRow = nullptr;
    for (int i = 0; i < FItems->Count(); ++i) {
        // Rows are filled by position in the collection, not by the entry they showed before. A
        // sorted row may thus receive another entry, which is why the selection is found again by
        // entry.
        QTreeWidgetItem* row = i < FList->topLevelItemCount() ? FList->topLevelItem(i) : new QTreeWidgetItem(FList);
        WriteRow(row, FItems->GetItem(i));
        if (FItems->GetItem(i) == selected)
            selectedRow = row;
    }
    FList->Sort();
    FInUpdate = false;
    if (selectedRow)
        FList->setCurrentItem(selectedRow);
    else if (FList->topLevelItemCount() > 0)
        FList->setCurrentItem(FList->topLevelItem(0));
}

// Callers must set FInUpdate first. Each setter raises itemChanged, and on a new row the entry
// pointer is stored before the check state. Without the flag, ItemChanged would see an enabled
// entry with an unticked box and report that the user had disabled it.
void TAppShortCutsView::WriteRow(QTreeWidgetItem* row, TAppShortcut* entry)
{
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(entry)));
    row->setIcon(0, style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    row->setText(0, entry->Description());
    row->setText(1, entry->ShortCutAsText());
    row->setCheckState(0, entry->Enabled() ? Qt::Checked : Qt::Unchecked);
}

// Turns a change of the tick into OnEnabledChange. The view does not store the new state itself;
// the handler has to write it into the entry.
void TAppShortCutsView::ItemChanged(QTreeWidgetItem* row, int column)
{
    if (FInUpdate || column != 0)
        return;
    TAppShortcut* entry = EntryOf(row);
    const bool checked = row->checkState(0) == Qt::Checked;
    // Column 0 also raises this signal for its text, icon and data, so a box that already agrees
    // with the entry means there is nothing to report.
    if (!entry || entry->Enabled() == checked)
        return;
    if (OnEnabledChange)
        OnEnabledChange(this, entry, checked);
}

// ---------------------------------------------------------------------------

TEditShortCutDialog::TEditShortCutDialog(QWidget* parent)
    : QDialog(parent)
    , FDescription(new QLabel(this))
    , FGroupText(new QLabel(tr("Specify keys to activate shortcut's action"), this))
    , FFrame(new TShortcutFrame(this))
    , FEnabled(new QCheckBox(tr("&Enabled"), this))
{
    setWindowTitle(tr("Edit keyboard shortcut"));
    setObjectName(QStringLiteral("EditShortCutDialog"));
    auto* pages = new QTabWidget(this);
    auto* page = new QWidget;
    pages->addTab(page, tr("Keyboard shortcut"));

    auto* actionLabel = new QLabel(tr("Action:"), page);
    FDescription->setObjectName(QStringLiteral("lbDescription"));
    QFont bold = FDescription->font();
    bold.setBold(true);
    FDescription->setFont(bold);
    auto* group = new QGroupBox(page);
    FGroupText->setParent(group);
    FFrame->setParent(group);
    FFrame->setObjectName(QStringLiteral("ShortcutFrame1"));
    FFrame->setToolTip(tr("Check whether Shift, Ctrl, Alt or Win keys should be hold down, when you press a key "
                          "specified in the box."));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(FGroupText);
    groupLayout->addWidget(FFrame);
    FEnabled->setParent(page);
    FEnabled->setObjectName(QStringLiteral("chkEnabled"));
    FEnabled->setToolTip(tr("Enable/disable this keyboard shortcut."));

    auto* top = new QHBoxLayout;
    top->addWidget(actionLabel);
    top->addWidget(FDescription, 1);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addLayout(top);
    pageLayout->addWidget(group);
    pageLayout->addWidget(FEnabled);
    pageLayout->addStretch(1);

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    ok->setToolTip(tr("Accept changes and close the dialog."));
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setToolTip(tr("Close the dialog and abandon all changes."));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(buttons);
    // Uses toggled, not clicked, so the frame follows the check box when code sets it as well.
    connect(FEnabled, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    resize(420, 230);
    FEnabled->setFocus();
}

// Copies the entry into the controls and keeps no reference to it, so abandoning the dialog leaves
// the entry as it was.
void TEditShortCutDialog::Load(const TAppShortcut& entry)
{
    FDescription->setText(entry.Description());
    FEnabled->setChecked(entry.Enabled());
    FFrame->SetShortCut(entry.Shortcut());
    // Needed even though toggled is connected: setChecked emits nothing when the state stays the
    // same, and the frame would then keep its former state.
    UpdateEnabled();
    FEnabled->setFocus();
}

bool TEditShortCutDialog::ShortcutEnabled() const { return FEnabled->isChecked(); }

// Reads the controls even while the frame is disabled, so switching a shortcut off does not lose
// its key combination.
TShortCut TEditShortCutDialog::ShortCut() const { return FFrame->ShortCut(); }

void TEditShortCutDialog::UpdateEnabled()
{
    FFrame->setEnabled(FEnabled->isChecked());
    FGroupText->setEnabled(FEnabled->isChecked());
}

// Returns true when the user pressed OK, even if nothing was changed, and false with the entry
// untouched on any other way out. A setter is called only for a value that differs.
bool EditAppShortcut(TAppShortcut& entry, QWidget* parent)
{
    TEditShortCutDialog dialog(parent);
    dialog.Load(entry);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (entry.Enabled() != dialog.ShortcutEnabled())
        entry.SetEnabled(dialog.ShortcutEnabled());
    if (entry.Shortcut() != dialog.ShortCut())
        entry.SetShortcut(dialog.ShortCut());
    return true;
}

// ---------------------------------------------------------------------------

QList<TMenuAltKey> ProgramMenuAltKeys()
{
    QList<TMenuAltKey> keys;
    for (const QWidget* window : QApplication::topLevelWidgets())
        for (const QMenuBar* bar : window->findChildren<QMenuBar*>())
            for (const QAction* menu : bar->actions()) {
                const QKeySequence key = QKeySequence::mnemonic(menu->text());
                // A title without an ampersand has no mnemonic and yields an empty sequence, so
                // key[0] is read only after this check. Hidden menus are left out.
                if (!key.isEmpty() && menu->isVisible())
                    keys.append({QString(menu->text()).remove(QLatin1Char('&')), KeyCombinationToShortCut(key[0])});
            }
    return keys;
}

// Returns one line of text for each clash, or an empty list. If two enabled entries both use Alt+F
// and a menu does too, the result has three lines: one for the pair and one for each entry against
// the menu.
QStringList ShortcutClashes(const TAppShortcuts& shortcuts, const QList<TMenuAltKey>& menuKeys)
{
    QStringList clashes;
    for (int i = 0; i < shortcuts.Count(); ++i) {
        const TAppShortcut& entry = *shortcuts.GetItem(i);
        // Disabled entries and entries without a key cannot clash; otherwise all entries without a
        // key would be reported against each other.
        if (!entry.Enabled() || entry.Shortcut() == scNone)
            continue;
        const QString key = ShortCutToText(entry.Shortcut());
        // Starting at i + 1 reports a pair once and never compares an entry with itself. Three
        // entries on one key give three lines: 0 with 1, 0 with 2 and 1 with 2.
        for (int j = i + 1; j < shortcuts.Count(); ++j) {
            const TAppShortcut& other = *shortcuts.GetItem(j);
            // The texts are filled in by one arg call with three values, so a percent sign and
            // digit inside a description is not taken for another place to fill.
            if (other.Enabled() && other.Shortcut() == entry.Shortcut())
                clashes.append(QString::fromLatin1(ShortcutUsedTwiceText)
                                   .arg(key, entry.Description(), other.Description()));
        }
        for (const TMenuAltKey& menu : menuKeys)
            if (menu.Key == entry.Shortcut())
                clashes.append(QString::fromLatin1(ShortcutIsMenuKeyText).arg(key, entry.Description(), menu.Caption));
    }
    return clashes;
}

THotKeysOptionsFrame::THotKeysOptionsFrame(QWidget* parent)
    : QWidget(parent)
    , FView(new TAppShortCutsView(this))
    , FEdit(new QAction(tr("Ch&ange..."), this))
    , FResetToDef(new QAction(tr("Reset to default"), this))
    , FClashes(new QLabel(this))
{
    setToolTip(tr("Application keyboard shortcuts."));
    FView->setObjectName(QStringLiteral("AppShortCutsView1"));
    FEdit->setObjectName(QStringLiteral("cmdEdit"));
    FEdit->setToolTip(tr("Edit shortcut properties."));
    FEdit->setShortcut(QKeySequence(Qt::Key_F2));
    FEdit->setShortcutContext(Qt::WindowShortcut);
    FResetToDef->setObjectName(QStringLiteral("cmdResetToDef"));
    // The frame must own the action in its action list for F2 to work in its window; being the
    // action's parent is not enough.
    addAction(FEdit);
    addAction(FResetToDef);

    auto* change = new QPushButton(FEdit->text(), this);
    change->setObjectName(QStringLiteral("btnChange"));
    change->setToolTip(FEdit->toolTip());
    auto* reset = new QPushButton(FResetToDef->text(), this);
    reset->setObjectName(QStringLiteral("btnResetToDef"));
    connect(change, &QPushButton::clicked, FEdit, &QAction::trigger);
    connect(reset, &QPushButton::clicked, FResetToDef, &QAction::trigger);
    // The buttons copy the actions' enabled state, so UpdateActions needs to set only the actions.
    connect(FEdit, &QAction::enabledChanged, change, &QPushButton::setEnabled);
    connect(FResetToDef, &QAction::enabledChanged, reset, &QPushButton::setEnabled);
    connect(FEdit, &QAction::triggered, this, &THotKeysOptionsFrame::Edit);
    connect(FResetToDef, &QAction::triggered, this, &THotKeysOptionsFrame::ResetToDef);

    auto* popup = new QMenu(this);
    popup->addAction(FEdit);
    FView->ListView()->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling view the position is given in viewport coordinates, so it is mapped from the
    // viewport and not from the list, which would shift the menu by the header's height.
    connect(FView->ListView(), &QWidget::customContextMenuRequested, this,
        [this, popup](const QPoint& pos) { popup->popup(FView->ListView()->viewport()->mapToGlobal(pos)); });

    // Stores the tick in the entry, then updates the actions, as enabling or disabling can create
    // or end a clash and can make the entry differ from its default.
    FView->OnEnabledChange = [this](TAppShortCutsView*, TAppShortcut* entry, bool newState) {
        entry->SetEnabled(newState);
        UpdateActions();
    };
    // Going through the action means a double-click does nothing while editing is disabled.
    FView->OnDblClick = [this](TAppShortCutsView*) { FEdit->trigger(); };
    FView->OnSelectionChange = [this](TAppShortCutsView*) { UpdateActions(); };

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(change);
    buttons->addStretch(1);
    buttons->addWidget(reset);
    // A key that is taken twice works for neither use (or for the menu only).
    FClashes->setObjectName(QStringLiteral("lblShortcutClashes"));
    FClashes->setWordWrap(true);
    FClashes->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView, 1);
    layout->addWidget(FClashes);
    layout->addLayout(buttons);
    UpdateActions();
}

THotKeysOptionsFrame::~THotKeysOptionsFrame()
{
    // The list goes after this frame (with the children): its rows leaving
    // must not call back into what is already gone.
    FView->OnEnabledChange = nullptr;
    FView->OnDblClick = nullptr;
    FView->OnSelectionChange = nullptr;
}

// Works out the state of both actions and the clash text from the current entries. It must run
// after every change to an entry, as the entries send no notice of their own here.
void THotKeysOptionsFrame::UpdateActions()
{
    const QWidget* page = parentWidget() ? parentWidget() : this;
    FEdit->setEnabled(page->isVisible() && isVisible() && FView->HasSelection());
    bool differs = false;
    const TAppShortcuts& items = FView->Items();
    for (int i = 0; i < items.Count() && !differs; ++i) {
        // The default is tested on a scratch copy, so the entry itself is not reset. The loop ends
        // at the first entry that differs.
        TAppShortcut reset;
        reset.Assign(*items.GetItem(i));
        reset.ResetToDef();
        differs = !reset.Equal(*items.GetItem(i));
    }
    FResetToDef->setEnabled(differs);
    const QStringList clashes = ShortcutClashes(items, ProgramMenuAltKeys());
    FClashes->setText(clashes.join(QLatin1Char('\n')));
    FClashes->setVisible(!clashes.isEmpty());
}

// Editing is enabled only while the frame is visible, so the actions are worked out again whenever
// it is shown or hidden.
void THotKeysOptionsFrame::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    UpdateActions();
}

void THotKeysOptionsFrame::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    UpdateActions();
}

void THotKeysOptionsFrame::Edit()
{
    // The state is refreshed before it is tested, so the decision rests on the present selection
    // and visibility.
    UpdateActions();
    if (!FEdit->isEnabled())
        return;
    if (TAppShortcut* entry = FView->Selection(); entry && EditAppShortcut(*entry, window()))
        FView->SmartRefresh();
    // SmartRefresh may select the row that is already selected, which raises no selection signal,
    // so the update is called directly.
    UpdateActions();
}

// Resets every entry in the view's collection, not just the selected one, and asks for no
// confirmation here.
void THotKeysOptionsFrame::ResetToDef()
{
    TAppShortcuts& items = FView->Items();
    for (int i = 0; i < items.Count(); ++i)
        items.GetItem(i)->ResetToDef();
    FView->SmartRefresh();
    UpdateActions();
}
