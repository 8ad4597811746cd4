/*
 * Runs the modal dialog that edits one automation rule, its general settings, its action and its
 * conditions. EditAutoRule builds the form, calls LoadRule once, runs the dialog and calls
 * SaveRule only when it was accepted. Each component is edited in a settings frame of its own,
 * whose pointer is stored in the action's combo item or the condition's row. Those frames hold the
 * user's edits, and SaveRule creates new components from them in row order. Frames write to a
 * component while it sits in the rule, which is why components are put into the rule for a moment
 * and taken out again.
 */
#include <ui/automation/fm_edit_rule.h>

#include <automation/actions/action_family.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/auto_rule.h>
#include <automation/rule_registry.h>
#include <model/component_copy.h>
#include <ui/automation/fr_base_rule_frames.h>
#include <ui/automation/fr_rule_time.h>
#include <ui/automation/frame_registry.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/message_box.h>
#include <ui/controls/message_dlg.h>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Item data role under which combo items and condition rows keep their settings frame, as a
// QObject pointer.
constexpr int kFrameRole = Qt::UserRole + 1;
constexpr int kReadyIntervalMs = 100;

// Gives null when the item has no frame stored or the frame is of another class, so callers can
// test the result instead of the data.
template <typename T> T* FrameOf(const QVariant& data)
{
    return qobject_cast<T*>(data.value<QObject*>());
}

// The frame is hidden before it changes parent, so it does not appear until its row or action is
// chosen. The group box then owns it. The host must already have a layout, which the page builders
// create.
void HostFrame(QGroupBox* host, QWidget* frame)
{
    frame->hide();
    frame->setParent(host);
    host->layout()->addWidget(frame);
}

// QMetaObject::inherits also accepts the class itself. The back/lay-all family is excluded even
// where it derives from TSelectionAction, so OkClicked warns about it.
bool IsSelectionAction(const QMetaObject* meta)
{
    return meta->inherits(&TSelectionAction::staticMetaObject)
        && !meta->inherits(&TBackLayAllAction::staticMetaObject);
}

} // namespace

// Strips link tags from a description, since a tree row shows plain text. A "less than" sign
// counts as the start of a tag only when a slash or the letter a follows it directly. In "Price <
// 5" a space follows, so the sign stays.
QString RemoveLinkMarkup(const QString& text)
{
    QString result = text;
    qsizetype pos = 0;
    while ((pos = result.indexOf(QLatin1Char('<'), pos)) >= 0) {
        const QChar next = pos + 1 < result.size() ? result.at(pos + 1) : QChar();
        if (next != QLatin1Char('/') && next != QLatin1Char('a') && next != QLatin1Char('A')) {
            // Steps past the sign that is kept; otherwise indexOf would find the same one again
            // and the loop would not end.
            ++pos;
            continue;
        }
        const qsizetype close = result.indexOf(QLatin1Char('>'), pos);
        // A tag that is never closed takes the rest of the text with it.
        if (close < 0) {
            result.truncate(pos);
            break;
        }
        // The length covers both brackets. pos stays where it is because the following text has
        // moved there, so a tag directly behind this one is found too.
        result.remove(pos, close - pos + 1);
    }
    return result;
}

// The order matters: cbAction is filled only after btnOk exists. Adding the first item changes the
// combo's index, which runs ActionChosen, and that reaches btnOk through UpdateOkEnabled.
TEditRuleForm::TEditRuleForm(QWidget* owner)
    : QDialog(owner)
    , FWndParent(owner)
    , FReadyTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("EditRuleForm"));
    setWindowTitle(QStringLiteral("Edit Automation Rule"));
    setMinimumSize(616, 580);
    resize(616, 580);

    auto* layout = new QVBoxLayout(this);
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    layout->addWidget(pcMain, 1);
    BuildGeneralPage();
    BuildActionPage();
    BuildConditionsPage();

    auto* footer = new QHBoxLayout;
    cbApplyToAll = new TCheckBoxEx(QStringLiteral("Apply to All"), this);
    cbApplyToAll->setObjectName(QStringLiteral("cbApplyToAll"));
    cbApplyToAll->setToolTip(QString::fromLatin1(SApplyToAllHint));
    cbApplyToAll->setVisible(true);
    // Stays hidden: the label only carries the text of the warning, in which OkClicked replaces
    // the placeholder with the action's name.
    lbWarnMsg = new QLabel(QString::fromLatin1(SApplyToAllWarning), this);
    lbWarnMsg->setObjectName(QStringLiteral("lbWarnMsg"));
    lbWarnMsg->hide();
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    footer->addWidget(cbApplyToAll);
    footer->addStretch(1);
    footer->addWidget(btnCancel);
    footer->addWidget(btnHelp);
    footer->addWidget(btnOk);
    layout->addLayout(footer);

    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOk, &QPushButton::clicked, this, [this] { OkClicked(); });
    auto help = [this] { ShowHelpTopic(this, QStringLiteral("Rule_Editor.htm")); };
    connect(btnHelp, &QPushButton::clicked, this, help);
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, help);

    // Nothing here is told about edits in an action frame, so readiness is polled ten times a
    // second. The timer is started by showEvent and stopped by hideEvent.
    FReadyTimer->setInterval(kReadyIntervalMs);
    connect(FReadyTimer, &QTimer::timeout, this, [this] { UpdateOkEnabled(); });

    // Creation.
    cbAction->addItem(QString::fromLatin1(SSelectAction));
    // The prompt already sits at index 0, so real actions start at 1. That is why the other
    // methods test for an index above 0.
    QStringList actions = ListRuleActionNames();
    // An action is found again by its name alone, so a second entry with the same name could not
    // be told apart.
    actions.removeDuplicates();
    std::sort(actions.begin(), actions.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    cbAction->addItems(actions);
    cbAction->setCurrentIndex(0);
    cbAction->setMaxVisibleItems(std::min(32, cbAction->count()));
    FillConditionsMenu();
    UpdateEnabling();
    UpdateConditionButtons();

    // Without application data or a stored placement the dialog is centred on the primary screen.
    if (!AppData || !AppData->AppRegStorage.RestorePlacement(*this)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
}

TEditRuleForm::~TEditRuleForm() = default;

void TEditRuleForm::BuildGeneralPage()
{
    tsGeneral = new QWidget;
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    pcMain->addTab(tsGeneral, QStringLiteral("General"));
    auto* layout = new QVBoxLayout(tsGeneral);

    cbEnabled = new TCheckBoxEx(QStringLiteral("Enabled"), tsGeneral);
    cbEnabled->setObjectName(QStringLiteral("cbEnabled"));
    layout->addWidget(cbEnabled);

    auto* nameRow = new QHBoxLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Rule Name"), tsGeneral);
    edRuleName = new QLineEdit(tsGeneral);
    edRuleName->setObjectName(QStringLiteral("edRuleName"));
    nameLabel->setBuddy(edRuleName);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(edRuleName, 1);
    layout->addLayout(nameRow);

    cbStartAt = new TCheckBoxEx(QStringLiteral("Start At"), tsGeneral);
    cbStartAt->setObjectName(QStringLiteral("cbStartAt"));
    RuleTimeFrame1 = new TRuleTimeFrame(tsGeneral);
    RuleTimeFrame1->setObjectName(QStringLiteral("RuleTimeFrame1"));
    cbStopAt = new TCheckBoxEx(QStringLiteral("Stop At"), tsGeneral);
    cbStopAt->setObjectName(QStringLiteral("cbStopAt"));
    RuleTimeFrame2 = new TRuleTimeFrame(tsGeneral);
    RuleTimeFrame2->setObjectName(QStringLiteral("RuleTimeFrame2"));
    layout->addWidget(cbStartAt);
    layout->addWidget(RuleTimeFrame1);
    layout->addWidget(cbStopAt);
    layout->addWidget(RuleTimeFrame2);

    auto* execution = new QGroupBox(QStringLiteral("Execution"), tsGeneral);
    execution->setObjectName(QStringLiteral("gbExecution"));
    auto* grid = new QGridLayout(execution);
    edExecCount = new QSpinBox(execution);
    edExecCount->setObjectName(QStringLiteral("edExecCount"));
    // QSpinBox clamps what it is given to its range, so LoadRule would show a count of 0 as 1.
    edExecCount->setRange(1, 1000000);
    edExecCount->setValue(1);
    edWaitTime = new QSpinBox(execution);
    edWaitTime->setObjectName(QStringLiteral("edWaitTime"));
    edWaitTime->setRange(0, 3600);
    edWaitTime->setValue(0);
    grid->addWidget(new QLabel(QStringLiteral("Execution Count"), execution), 0, 0);
    grid->addWidget(edExecCount, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Wait Time after execution"), execution), 1, 0);
    grid->addWidget(edWaitTime, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("secs."), execution), 1, 2);
    grid->setColumnStretch(3, 1);
    layout->addWidget(execution);
    layout->addStretch(1);

    // clicked comes from the user and not from setChecked, so LoadRule has to call UpdateEnabling
    // itself.
    for (TCheckBoxEx* box : {cbEnabled, cbStartAt, cbStopAt})
        connect(box, &QCheckBox::clicked, this, [this] { UpdateEnabling(); });
}

void TEditRuleForm::BuildActionPage()
{
    tsAction = new QWidget;
    tsAction->setObjectName(QStringLiteral("tsAction"));
    pcMain->addTab(tsAction, QStringLiteral("Action"));
    auto* layout = new QVBoxLayout(tsAction);

    auto* actionGroup = new QGroupBox(QStringLiteral("Action"), tsAction);
    actionGroup->setObjectName(QStringLiteral("gbAction"));
    auto* row = new QHBoxLayout(actionGroup);
    auto* label = new QLabel(QStringLiteral("Action"), actionGroup);
    cbAction = new QComboBox(actionGroup);
    cbAction->setObjectName(QStringLiteral("cbAction"));
    label->setBuddy(cbAction);
    row->addWidget(label);
    row->addWidget(cbAction, 1);
    layout->addWidget(actionGroup);

    gbActionParams = new QGroupBox(QStringLiteral("Action Parameters"), tsAction);
    gbActionParams->setObjectName(QStringLiteral("gbActionParams"));
    // HostFrame adds the settings frames to this layout, so it must exist before the first action
    // is chosen or loaded.
    new QVBoxLayout(gbActionParams);
    layout->addWidget(gbActionParams, 1);

    connect(cbAction, &QComboBox::currentIndexChanged, this,
        [this](int index) { ActionChosen(index); });
}

void TEditRuleForm::BuildConditionsPage()
{
    tsConditions = new QWidget;
    tsConditions->setObjectName(QStringLiteral("tsConditions"));
    pcMain->addTab(tsConditions, QStringLiteral("Conditions"));
    auto* layout = new QVBoxLayout(tsConditions);

    auto* listGroup = new QGroupBox(QStringLiteral("Condition List"), tsConditions);
    listGroup->setObjectName(QStringLiteral("gbConditionList"));
    auto* listLayout = new QHBoxLayout(listGroup);
    lvConditions = new QTreeWidget(listGroup);
    lvConditions->setObjectName(QStringLiteral("lvConditions"));
    lvConditions->setRootIsDecorated(false);
    lvConditions->setItemsExpandable(false);
    lvConditions->setSelectionMode(QAbstractItemView::SingleSelection);
    lvConditions->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvConditions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvConditions->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description")});
    // Row order is the order in which SaveRule stores the conditions, so the headers offer no
    // clicking.
    lvConditions->header()->setSectionsClickable(false);
    lvConditions->setColumnWidth(0, 150);
    lvConditions->setColumnWidth(1, 365);
    lvConditions->setMinimumHeight(120);
    listLayout->addWidget(lvConditions, 1);

    auto* buttons = new QVBoxLayout;
    btnRemove = new QPushButton(QStringLiteral("Remove"), listGroup);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    btnMoveUp = new QPushButton(QStringLiteral("Move Up"), listGroup);
    btnMoveUp->setObjectName(QStringLiteral("btnMoveUp"));
    btnMoveDown = new QPushButton(QStringLiteral("Move Down"), listGroup);
    btnMoveDown->setObjectName(QStringLiteral("btnMoveDown"));
    btnAddCondition = new QToolButton(listGroup);
    btnAddCondition->setObjectName(QStringLiteral("btnAddCondition"));
    btnAddCondition->setText(QStringLiteral("Add Condition"));
    btnAddCondition->setPopupMode(QToolButton::MenuButtonPopup);
    btnAddCondition->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    pmConditions = new QMenu(btnAddCondition);
    pmConditions->setObjectName(QStringLiteral("pmConditions"));
    btnAddCondition->setMenu(pmConditions);
    buttons->addWidget(btnAddCondition);
    buttons->addWidget(btnRemove);
    buttons->addWidget(btnMoveUp);
    buttons->addWidget(btnMoveDown);
    buttons->addStretch(1);
    listLayout->addLayout(buttons);
    layout->addWidget(listGroup, 1);

    gbConditionParams = new QGroupBox(QStringLiteral("Condition Parameters"), tsConditions);
    gbConditionParams->setObjectName(QStringLiteral("gbConditionParams"));
    // Needed by HostFrame, as on the action page.
    new QVBoxLayout(gbConditionParams);
    layout->addWidget(gbConditionParams, 2);

    // In MenuButtonPopup mode only the arrow opens the menu; this makes the button's main part
    // open it as well.
    connect(btnAddCondition, &QToolButton::clicked, btnAddCondition, &QToolButton::showMenu);
    // Changes of selection made in code arrive here too, so LoadRule and AddCondition only need to
    // set the current row to show its frame.
    connect(lvConditions, &QTreeWidget::itemSelectionChanged, this, [this] {
        ConditionSelected();
        UpdateConditionButtons();
    });
    connect(btnRemove, &QPushButton::clicked, this, [this] { RemoveCondition(); });
    connect(btnMoveUp, &QPushButton::clicked, this, [this] { MoveCondition(-1); });
    connect(btnMoveDown, &QPushButton::clicked, this, [this] { MoveCondition(1); });
}

// Builds one section per condition kind, each sorted without regard to case. The menu is filled
// once, from the constructor.
void TEditRuleForm::FillConditionsMenu()
{
    const struct {
        TRuleConditionKind Kind;
        const char* Title;
    } groups[] = {{rkMarket, "Market Conditions"}, {rkSelection, "Selection Conditions"},
        {rkRule, "General Rule Conditions"}, {rkLinkedRule, "Linked Rule Conditions"}};
    for (const auto& group : groups) {
        QStringList names = ListRuleConditionNames({group.Kind});
        names.removeDuplicates();
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        pmConditions->addSection(QString::fromLatin1(group.Title));
        for (const QString& name : names) {
            QAction* action = pmConditions->addAction(name);
            // The name is captured by value because the list it comes from ends with each pass of
            // the outer loop.
            connect(action, &QAction::triggered, this, [this, name] { AddCondition(name); });
        }
    }
}

// A time frame needs both the rule and its own check box switched on. cbEnabled itself is never
// disabled here, so a rule can be switched on again.
void TEditRuleForm::UpdateEnabling()
{
    const bool enabled = cbEnabled->isChecked();
    for (QWidget* control :
        std::initializer_list<QWidget*> {edRuleName, cbStartAt, cbStopAt, edExecCount, edWaitTime})
        control->setEnabled(enabled);
    RuleTimeFrame1->setEnabled(enabled && cbStartAt->isChecked());
    RuleTimeFrame2->setEnabled(enabled && cbStopAt->isChecked());
}

// Null until the action has been loaded or chosen for the first time; ActionChosen creates the
// frame then.
TBaseRuleActionFrame* TEditRuleForm::ComboFrame(int index) const
{
    return FrameOf<TBaseRuleActionFrame>(cbAction->itemData(index, kFrameRole));
}

// topLevelItem gives null for a row outside the list, so such a row yields null instead of
// failing.
TBaseRuleConditionFrame* TEditRuleForm::ConditionFrame(int row) const
{
    const QTreeWidgetItem* item = lvConditions->topLevelItem(row);
    return item ? FrameOf<TBaseRuleConditionFrame>(item->data(0, kFrameRole)) : nullptr;
}

// Takes a rule that must not be null and must outlive the form, which keeps the pointer without
// owning it. Meant for one call per form: rows are appended to the list, and nothing removes
// earlier ones.
void TEditRuleForm::LoadRule(TAutoRule* rule, bool isNew)
{
    FRule = rule;
    FNew = isNew;
    cbEnabled->setChecked(rule->Enabled());
    edRuleName->setText(rule->RuleName());
    edExecCount->setValue(rule->MaxExecCount());
    edWaitTime->setValue(rule->WaitTimeSec());
    cbStartAt->setChecked(rule->StartTimeOn());
    RuleTimeFrame1->SetRuleTime(*rule->StartTime());
    cbStopAt->setChecked(rule->EndTimeOn());
    RuleTimeFrame2->SetRuleTime(*rule->EndTime());
    cbApplyToAll->setChecked(rule->RepeatForAll());

    if (TRuleAction* action = rule->Action()) {
        // MatchFixedString alone ignores case; the second flag makes the comparison exact.
        const int index = cbAction->findText(
            action->GetActionName(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (index > 0) {
            TBaseRuleActionFrame* frame
                = CreateRuleActionFrame(action->GetActionSettingsFrameClass());
            HostFrame(gbActionParams, frame);
            frame->DataToCtrls(action);
            // Stored with the item, so that ActionChosen finds this loaded frame when the user
            // switches away and comes back.
            cbAction->setItemData(index, QVariant::fromValue<QObject*>(frame), kFrameRole);
            // Keeps ActionChosen from running for this change of index; the lines below show the
            // frame and record it themselves.
            const QSignalBlocker blocker(cbAction);
            cbAction->setCurrentIndex(index);
            frame->show();
            FActionFrame = frame;
        }
    }

    lvConditions->setUpdatesEnabled(false);
    for (int i = 0; i < rule->ConditionCount(); ++i) {
        TRuleCondition* condition = rule->GetCondition(i);
        const QString frameClass = condition->GetConditionSettingsFrameClass();
        if (frameClass.isEmpty())
            continue;
        TBaseRuleConditionFrame* frame = CreateRuleConditionFrame(frameClass);
        HostFrame(gbConditionParams, frame);
        frame->DataToCtrls(condition);
        AddConditionItem(condition->GetConditionName(), condition->GetDisplayStr(), frame);
    }
    lvConditions->setUpdatesEnabled(true);
    // Selecting the first row also shows its frame, through the selection signal.
    if (lvConditions->topLevelItemCount() > 0)
        lvConditions->setCurrentItem(lvConditions->topLevelItem(0));
    UpdateEnabling();
    UpdateConditionButtons();
    UpdateOkEnabled();
}

// Swaps the visible action frame. A frame is created the first time its action is chosen and then
// kept with the combo item, so going from one action to another and back finds the earlier entries
// still there.
void TEditRuleForm::ActionChosen(int index)
{
    if (FActionFrame)
        FActionFrame->hide();
    // Cleared before the early exits, so UpdateOkEnabled does not ask the frame of an action that
    // is no longer chosen.
    FActionFrame = nullptr;
    if (index <= 0 || !FRule) {
        UpdateOkEnabled();
        return;
    }
    TBaseRuleActionFrame* frame = ComboFrame(index);
    if (!frame) {
        const QMetaObject* meta = FindRuleActionClass(cbAction->itemText(index));
        std::unique_ptr<TRuleAction> action = meta ? NewRuleAction(meta) : nullptr;
        if (!action)
            return;
        const QString frameClass = action->GetActionSettingsFrameClass();
        if (frameClass.isEmpty())
            return;
        frame = CreateRuleActionFrame(frameClass);
        HostFrame(gbActionParams, frame);
        // The new action shows its defaults while it sits in the rule.
        FRule->SetAction(std::move(action));
        frame->DataToCtrls(FRule->Action());
        FRule->SetAction(nullptr);
        cbAction->setItemData(index, QVariant::fromValue<QObject*>(frame), kFrameRole);
    }
    frame->show();
    FActionFrame = frame;
    UpdateOkEnabled();
}

// Appends a row to the list. The name in column 0 is more than a label: ConditionChanged and
// SaveRule look up the condition's class by it, so it must stay the registered name.
QTreeWidgetItem* TEditRuleForm::AddConditionItem(
    const QString& name, const QString& descr, TBaseRuleConditionFrame* frame)
{
    auto* item = new QTreeWidgetItem(lvConditions, {name, RemoveLinkMarkup(descr)});
    item->setData(0, kFrameRole, QVariant::fromValue<QObject*>(frame));
    // The frame passes itself along, which is how ConditionChanged finds the row to refresh.
    frame->OnChange = [this](TBaseRuleConditionFrame* sender) { ConditionChanged(sender); };
    return item;
}

void TEditRuleForm::AddCondition(const QString& name)
{
    if (!FRule)
        return;
    const QMetaObject* meta = FindRuleConditionClass(name);
    std::unique_ptr<TRuleCondition> created = meta ? NewRuleCondition(meta) : nullptr;
    if (!created)
        return;
    created->SetDefaults();
    // Taken before the move below, after which the unique_ptr is empty.
    TRuleCondition* condition = created.get();
    FRule->AddCondition(std::move(created));
    const QString frameClass = condition->GetConditionSettingsFrameClass();
    if (frameClass.isEmpty())
        return;
    TBaseRuleConditionFrame* frame = CreateRuleConditionFrame(frameClass);
    HostFrame(gbConditionParams, frame);
    frame->DataToCtrls(condition);
    QTreeWidgetItem* item
        = AddConditionItem(condition->GetConditionName(), condition->GetDisplayStr(), frame);
    // Making the row current shows its frame and updates the buttons through the selection signal.
    lvConditions->setCurrentItem(item);
    UpdateOkEnabled();
}

// Hides the frames of all rows before showing one, so two never share the group box. With nothing
// selected the box stays empty.
void TEditRuleForm::ConditionSelected()
{
    for (int i = 0; i < lvConditions->topLevelItemCount(); ++i)
        if (TBaseRuleConditionFrame* frame = ConditionFrame(i))
            frame->hide();
    const QList<QTreeWidgetItem*> selected = lvConditions->selectedItems();
    if (selected.isEmpty())
        return;
    if (auto* frame = FrameOf<TBaseRuleConditionFrame>(selected.first()->data(0, kFrameRole)))
        frame->show();
}

// Refreshes the description of the row whose frame changed. The frame can only write into a
// condition, so a temporary one is created, put into the rule, filled, asked for its text and
// removed again. The lookup is by frame pointer because several rows may have the same name.
void TEditRuleForm::ConditionChanged(TBaseRuleConditionFrame* frame)
{
    UpdateOkEnabled();
    if (!FRule)
        return;
    for (int i = 0; i < lvConditions->topLevelItemCount(); ++i) {
        if (ConditionFrame(i) != frame)
            continue;
        QTreeWidgetItem* item = lvConditions->topLevelItem(i);
        const QMetaObject* meta = FindRuleConditionClass(item->text(0));
        std::unique_ptr<TRuleCondition> created = meta ? NewRuleCondition(meta) : nullptr;
        if (!created)
            return;
        TRuleCondition* condition = created.get();
        FRule->AddCondition(std::move(created));
        try {
            frame->CtrlsToData(condition);
            // The text is read while the condition is still in the rule and the pointer still
            // valid.
            item->setText(1, RemoveLinkMarkup(condition->GetDisplayStr()));
        } catch (...) {
            // The temporary condition must leave the rule on failure as well; the error then goes
            // on to the caller.
            FRule->RemoveCondition(condition);
            throw;
        }
        FRule->RemoveCondition(condition);
        return;
    }
}

void TEditRuleForm::UpdateConditionButtons()
{
    // value(0) gives null for an empty selection, where first() would not be allowed.
    QTreeWidgetItem* current = lvConditions->selectedItems().value(0);
    const int row = current ? lvConditions->indexOfTopLevelItem(current) : -1;
    const int count = lvConditions->topLevelItemCount();
    // With three rows, row 0 can only move down, row 1 both ways and row 2 only up. No selection
    // gives row -1 and disables all three.
    btnRemove->setEnabled(row >= 0);
    btnMoveUp->setEnabled(row > 0);
    btnMoveDown->setEnabled(row >= 0 && row < count - 1);
}

void TEditRuleForm::RemoveCondition()
{
    QTreeWidgetItem* current = lvConditions->selectedItems().value(0);
    if (!current)
        return;
    const int row = lvConditions->indexOfTopLevelItem(current);
    TBaseRuleConditionFrame* frame = FrameOf<TBaseRuleConditionFrame>(current->data(0, kFrameRole));
    // The row goes before its frame: taking it may change the selection and run ConditionSelected,
    // which must not meet a row whose frame is already deleted. takeTopLevelItem hands the item
    // over, hence the delete.
    delete lvConditions->takeTopLevelItem(row);
    if (frame) {
        // Detached first, so the frame cannot call back into ConditionChanged while it is being
        // destroyed.
        frame->OnChange = nullptr;
        delete frame;
    }
    const int count = lvConditions->topLevelItemCount();
    // Selects the row that moved up into the gap, or the new last one. Removing row 2 of three
    // leaves two rows and selects min(2, 1) = 1.
    if (count > 0)
        lvConditions->setCurrentItem(lvConditions->topLevelItem(std::min(row, count - 1)));
    else
        lvConditions->clearSelection();
    // Called directly because the tree may already have selected that neighbour, in which case no
    // further signal comes.
    ConditionSelected();
    UpdateConditionButtons();
    UpdateOkEnabled();
}

// Moves only the row; the frame's pointer travels with the item. The new order reaches the rule
// when SaveRule reads the rows from the top.
void TEditRuleForm::MoveCondition(int delta)
{
    QTreeWidgetItem* current = lvConditions->selectedItems().value(0);
    if (!current)
        return;
    const int row = lvConditions->indexOfTopLevelItem(current);
    const int target = row + delta;
    if (target < 0 || target >= lvConditions->topLevelItemCount())
        return;
    // The target also fits the shortened list: moving B down in A, B, C leaves A, C, and inserting
    // at 2 gives A, C, B.
    QTreeWidgetItem* item = lvConditions->takeTopLevelItem(row);
    lvConditions->insertTopLevelItem(target, item);
    // Taking the row out loses its selection, so it is selected again, and repeated clicks keep
    // moving the same condition.
    lvConditions->setCurrentItem(item);
    UpdateConditionButtons();
}

void TEditRuleForm::UpdateOkEnabled()
{
    // No action frame counts as ready, so a rule can be accepted without an action. The loop below
    // stops at the first condition that is not ready.
    bool ready = !FActionFrame || FActionFrame->IsReadyToSave();
    for (int i = 0; ready && i < lvConditions->topLevelItemCount(); ++i)
        if (TBaseRuleConditionFrame* frame = ConditionFrame(i))
            ready = frame->IsReadyToSave();
    btnOk->setEnabled(ready);
}

void TEditRuleForm::OkClicked()
{
    // The button's state can be up to one timer interval old, so it is worked out again before it
    // is relied on.
    UpdateOkEnabled();
    if (!btnOk->isEnabled())
        return;
    if (cbApplyToAll->isChecked()) {
        const QString name = cbAction->currentText();
        const QMetaObject* meta
            = cbAction->currentIndex() > 0 ? FindRuleActionClass(name) : nullptr;
        // The warning is for actions that do not work on a selection. With the prompt chosen there
        // is no class and nothing to warn about.
        if (meta && !IsSelectionAction(meta)) {
            const int answer = ShowMessageBox(
                lbWarnMsg->text().arg(name), mtWarning, TMsgDlgButtons {mbYes, mbNo, mbCancel});
            // Any answer but Yes keeps the dialog open and turns to the action page, where another
            // action can be chosen.
            if (answer != mrYes) {
                pcMain->setCurrentWidget(tsAction);
                return;
            }
        }
    }
    accept();
}

// Works in stages: finds the classes, fills new conditions, fills the new action, then writes the
// plain settings and exchanges the conditions. Errors from the first stages are thrown on to the
// caller.
void TEditRuleForm::SaveRule()
{
    if (!FRule)
        return;
    TAutoRule& rule = *FRule;

    // Everything that may fail comes first, into objects of our own, so that
    // a failure leaves the rule as it was.
    struct TStagedCondition {
        const QMetaObject* Meta;
        TBaseRuleConditionFrame* Frame;
    };
    // Every class is looked up before the rule is touched, so an unknown name ends the save with
    // nothing to undo.
    std::vector<TStagedCondition> classes;
    for (int i = 0; i < lvConditions->topLevelItemCount(); ++i) {
        TBaseRuleConditionFrame* frame = ConditionFrame(i);
        if (!frame)
            continue;
        const QMetaObject* meta = FindRuleConditionClass(lvConditions->topLevelItem(i)->text(0));
        if (!meta)
            throw ERuleException(QString::fromLatin1(SUnableToGetConditionClass));
        classes.push_back({meta, frame});
    }
    std::vector<std::unique_ptr<TRuleCondition>> conditions;
    for (const TStagedCondition& staged : classes) {
        std::unique_ptr<TRuleCondition> created = NewRuleCondition(staged.Meta);
        if (!created)
            throw ERuleException(QString::fromLatin1(SUnableToGetConditionClass));
        TRuleCondition* condition = created.get();
        // Written while in the rule, where the frame expects it.
        rule.AddCondition(std::move(created));
        try {
            staged.Frame->CtrlsToData(condition);
        } catch (...) {
            // Takes out the half-written condition; those finished earlier have already been
            // extracted and are released with the vector.
            rule.RemoveCondition(condition);
            throw;
        }
        // Ownership comes back from the rule, so the new conditions wait here, in row order,
        // beside the rule's present ones.
        conditions.push_back(rule.ExtractCondition(condition));
    }

    std::unique_ptr<TRuleAction> previous;
    // A copy, because SetAction below replaces the action. If the frame then fails, the copy is
    // put back; a rule that had no action gets none again.
    if (TRuleAction* action = rule.Action())
        previous = CloneComponentAs(*action);
    bool actionSet = false;
    if (cbAction->currentIndex() > 0 && FActionFrame) {
        const QMetaObject* meta = FindRuleActionClass(cbAction->currentText());
        std::unique_ptr<TRuleAction> action = meta ? NewRuleAction(meta) : nullptr;
        if (action) {
            rule.SetAction(std::move(action));
            try {
                FActionFrame->CtrlsToData(rule.Action());
            } catch (...) {
                rule.SetAction(std::move(previous));
                throw;
            }
            actionSet = true;
        }
    }
    // With the prompt chosen, the rule is left without an action.
    if (!actionSet)
        rule.SetAction(nullptr);

    rule.SetEnabled(cbEnabled->isChecked());
    rule.SetRuleName(edRuleName->text());
    rule.SetMaxExecCount(edExecCount->value());
    rule.SetWaitTimeSec(edWaitTime->value());
    rule.SetStartTimeOn(cbStartAt->isChecked());
    // Assign copies into the time object the rule already has, so the frame's value is not shared.
    rule.StartTime()->Assign(RuleTimeFrame1->RuleTime());
    rule.SetEndTimeOn(cbStopAt->isChecked());
    rule.EndTime()->Assign(RuleTimeFrame2->RuleTime());
    rule.SetRepeatForAll(cbApplyToAll->isChecked());

    // The old conditions go only now that their replacements are complete. Removing from the end
    // keeps the remaining indexes valid.
    while (rule.ConditionCount() > 0)
        rule.RemoveCondition(rule.GetCondition(rule.ConditionCount() - 1));
    for (auto& condition : conditions)
        rule.AddCondition(std::move(condition));
}

void TEditRuleForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // For a new rule the name is focused and selected, so typing replaces it at once.
    if (FNew && pcMain->currentWidget() == tsGeneral) {
        edRuleName->setFocus();
        edRuleName->selectAll();
    }
    UpdateOkEnabled();
    FReadyTimer->start();
}

void TEditRuleForm::hideEvent(QHideEvent* event)
{
    FReadyTimer->stop();
    QDialog::hideEvent(event);
}

// Accepting, rejecting and closing the window all pass through here, so the placement is stored
// whichever way the dialog ends.
void TEditRuleForm::done(int result)
{
    if (AppData)
        AppData->AppRegStorage.SavePlacement(*this);
    QDialog::done(result);
}

// Gives true only after SaveRule has finished. The form is still alive when exec returns, so its
// controls and frames can be read then. An exception from SaveRule reaches the caller with the
// dialog already closed.
bool EditAutoRule(TAutoRule* rule, bool isNew, QWidget* owner)
{
    TEditRuleForm form(owner);
    form.LoadRule(rule, isNew);
    if (form.exec() != QDialog::Accepted)
        return false;
    form.SaveRule();
    return true;
}
