/*
 * Edits a selection identifier: a combo box picks the way of choosing, and one of seven panels
 * shows the inputs that way needs. DataToCtrls fills the controls from a market and an identifier,
 * CtrlsToData writes them back, and ApplyPanelRule keeps panel, labels and sort boxes in step with
 * the chosen kind. FInUpdate mutes the handlers while DataToCtrls runs, so OnChange is not fired
 * by the filling. Combo indexes double as enum values throughout, so the order of the entries is
 * part of the stored data's meaning. Two remembered sort flags with opposite senses stand behind
 * the sort boxes.
 */
#include <ui/automation/fr_selection.h>

#include <market/read_only_market.h>
#include <model/contender.h>
#include <model/translation.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/fr_int_edit.h>

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// More than the fifteen kinds there are, so the list opens at full length without scrolling;
// further kinds beyond twenty would scroll.
constexpr int kMaxChooseByRows = 20;
// Rows the list of selections shows at once before it scrolls.
constexpr int kSelectionRows = 16;
// Shared by the row number and the position box, both of which run from 1 to 100.
constexpr int kMaxPosition = 100;

// The ways of choosing, in TIdentKind order.
constexpr const char* kChooseByCaptions[] = {
    "By Name",
    "At Runtime",
    "By Betfair Row",
    "By Last Bet",
    "By Position (Back Odds)",
    "By Position (Lay Odds)",
    "By Position (LTP)",
    "By Position (Volume)",
    "By Position (Near SP)",
    "By Position (Far SP)",
    "By Position (Actual SP)",
    "By Stall Draw",
    "By Saddlecloth No.",
    "All",
    "From Variable",
};
// Catches a kind added or removed without its caption. It compares the count alone, so two
// captions swapped by mistake would still compile and store the wrong kind.
static_assert(std::size(kChooseByCaptions) == ikFromVar + 1);

QString Tr(const char* text)
{
    return TranslateText(text);
}

// The order of `items` matters: callers read the index back as an enum value or a sort direction,
// and translation changes the text but not the index.
QComboBox* NewList(const char* name, std::initializer_list<const char*> items, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (const char* item : items)
        combo->addItem(Tr(item));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

TIntEdit* NewPositionEdit(const char* name, QWidget* parent)
{
    auto* edit = new TIntEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetMin(1);
    edit->SetMax(kMaxPosition);
    edit->SetValue(1);
    // Multiplied before dividing, because 2 / 3 worked out first in integers would be 0.
    edit->setMaximumWidth(TBaseEdit::kDesignedWidth * 2 / 3);
    return edit;
}

QLabel* NewLabel(const char* caption, QWidget* parent, const char* name = nullptr)
{
    auto* label = new QLabel(Tr(caption), parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLabel* NewNote(const char* caption, const char* name, QWidget* parent)
{
    QLabel* note = NewLabel(caption, parent, name);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return note;
}

QWidget* NewPanel(const char* name)
{
    // Created without a parent; the stack takes ownership when the constructor adds the page.
    auto* panel = new QWidget;
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

QHBoxLayout* NewRow(QWidget* panel)
{
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

// The panels are initialised before the controls placed on them, which follows from the
// declaration order in the header and has to stay that way.
TSelectionFrame::TSelectionFrame(QWidget* parent)
    : QWidget(parent)
    , FGroup(new QGroupBox(Tr("Choose Selection"), this))
    , FChooseBy(new QComboBox(FGroup))
    , FPanels(new QStackedWidget(FGroup))
    , FByName(NewPanel("plByName"))
    , FAtRuntime(NewPanel("plAtRuntime"))
    , FByRow(NewPanel("plByRow"))
    , FByLastBet(NewPanel("plByLastBet"))
    , FByPos(NewPanel("plByPos"))
    , FAll(NewPanel("plAll"))
    , FFromVar(NewPanel("plFromVar"))
    , FSelectionLabel(NewLabel("Selection", FByName, "lbSelection"))
    , FSelection(new QComboBox(FByName))
    , FAtRuntimeNote(NewNote("The \"At Runtime\" option allows you to choose selections "
                             "directly from the Automation tab.",
          "lbAtRuntime", FAtRuntime))
    , FRow(NewPositionEdit("edRow", FByRow))
    , FSortRow(NewList("cbSortRow", {"Ascending", "Descending"}, FByRow))
    , FBetType(NewList("cbBetType", {"Any", "Back", "Lay"}, FByLastBet))
    , FBetStatus(NewList("cbBetStatus", {"Any", "Matched", "Unmatched"}, FByLastBet))
    , FPosName(NewLabel("Position", FByPos, "lbPosName"))
    , FSelectionPos(NewPositionEdit("edSelectionPos", FByPos))
    , FSortPosLabel(NewLabel("Sort", FByPos, "lbSortPos"))
    , FSortPos(NewList("cbSortPos", {"Ascending", "Descending"}, FByPos))
    , FVarName(new QLineEdit(FFromVar))
{
    setObjectName(QStringLiteral("TSelectionFrame"));
    FGroup->setObjectName(QStringLiteral("gbSelection"));
    FChooseBy->setObjectName(QStringLiteral("cbChooseBy"));
    FPanels->setObjectName(QStringLiteral("plPanels"));
    FSelection->setObjectName(QStringLiteral("cbSelection"));
    FSelection->setMaxVisibleItems(kSelectionRows);
    // Sized for 24 characters whatever the entries are, so a long name or another market does not
    // change the width of the frame.
    FSelection->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FSelection->setMinimumContentsLength(24);
    FVarName->setObjectName(QStringLiteral("edVarName"));

    for (const char* caption : kChooseByCaptions)
        FChooseBy->addItem(Tr(caption));
    FChooseBy->setMaxVisibleItems(std::min(kMaxChooseByRows, FChooseBy->count()));
    FChooseBy->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    {
        QHBoxLayout* row = NewRow(FByName);
        FSelectionLabel->setBuddy(FSelection);
        row->addWidget(FSelectionLabel);
        row->addWidget(FSelection, 1);
    }
    NewRow(FAtRuntime)->addWidget(FAtRuntimeNote, 1);
    {
        QHBoxLayout* row = NewRow(FByRow);
        QLabel* label = NewLabel("Row Number", FByRow);
        label->setBuddy(FRow->Edit1());
        row->addWidget(label);
        row->addWidget(FRow);
        QLabel* sort = NewLabel("Sort", FByRow, "lbSortRow");
        sort->setBuddy(FSortRow);
        row->addSpacing(8);
        row->addWidget(sort);
        row->addWidget(FSortRow);
        row->addStretch(1);
    }
    {
        QHBoxLayout* row = NewRow(FByLastBet);
        QLabel* type = NewLabel("Bet Type:", FByLastBet);
        type->setBuddy(FBetType);
        QLabel* status = NewLabel("Bet Status:", FByLastBet);
        status->setBuddy(FBetStatus);
        row->addWidget(type);
        row->addWidget(FBetType);
        row->addSpacing(8);
        row->addWidget(status);
        row->addWidget(FBetStatus);
        row->addStretch(1);
    }
    {
        QHBoxLayout* row = NewRow(FByPos);
        FPosName->setBuddy(FSelectionPos->Edit1());
        FSortPosLabel->setBuddy(FSortPos);
        row->addWidget(FPosName);
        row->addWidget(FSelectionPos);
        row->addSpacing(8);
        row->addWidget(FSortPosLabel);
        row->addWidget(FSortPos);
        row->addStretch(1);
    }
    NewRow(FAll)->addWidget(
        NewNote(
            "Use this option in conjunction with the \"Apply to All\" option only.", "lbAll", FAll),
        1);
    {
        QHBoxLayout* row = NewRow(FFromVar);
        QLabel* label = NewLabel("Variable", FFromVar);
        label->setBuddy(FVarName);
        row->addWidget(label);
        row->addWidget(FVarName, 1);
    }
    // The page order carries no meaning here: ApplyPanelRule selects a page by its widget, since
    // several kinds share one panel.
    for (QWidget* panel : {FByName, FAtRuntime, FByRow, FByLastBet, FByPos, FAll, FFromVar})
        FPanels->addWidget(panel);

    auto* groupLayout = new QVBoxLayout(FGroup);
    groupLayout->addWidget(FChooseBy, 0, Qt::AlignLeft);
    groupLayout->addWidget(FPanels);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FGroup);

    const auto changed = [this] { Changed(); };
    // Connected after the fixed lists are filled, so their filling reaches no handler.
    connect(FChooseBy, &QComboBox::currentIndexChanged, this, [this] { ChooseByChanged(); });
    connect(FSelection, &QComboBox::currentIndexChanged, this, changed);
    connect(FBetType, &QComboBox::currentIndexChanged, this, changed);
    connect(FBetStatus, &QComboBox::currentIndexChanged, this, changed);
    connect(FSortPos, &QComboBox::currentIndexChanged, this, [this] { SortPosChanged(); });
    connect(FSortRow, &QComboBox::currentIndexChanged, this, [this] { SortRowChanged(); });
    FRow->OnChange = [this](TBaseEdit*) { Changed(); };
    FSelectionPos->OnChange = [this](TBaseEdit*) { Changed(); };

    {
        // The first entry added to an empty combo box moves its index from -1 to 0, which would
        // signal a change.
        const QSignalBlocker quiet(FSelection);
        FSelection->addItem(Tr("(not selected)"));
    }
    // Brings page, labels and sort boxes into line with the first kind, as no handler has run yet.
    ApplyPanelRule();
}

void TSelectionFrame::SetCaption(const QString& caption)
{
    FGroup->setTitle(caption);
}

void TSelectionFrame::DataToCtrls(TReadOnlyMarket* market, const TSelectionIdent& ident)
{
    // From here to the end the handlers return early, so the direct calls below must do what they
    // would have done, above all ApplyPanelRule.
    FInUpdate = true;
    try {
        {
            // The flag mutes this frame's handlers; the blocker also silences the signal itself
            // while the list is cleared and rebuilt.
            const QSignalBlocker quiet(FSelection);
            FSelection->clear();
            if (market) {
                auto selections = market->Selections().ReadLocked();
                for (const auto& item : *selections) {
                    // Null items and items that are not contenders are left out, so an entry's
                    // index is not its place in the market.
                    const TContender* selection = item ? item->AsContender() : nullptr;
                    if (!selection)
                        continue;
                    // Name, id and handicap are copied into the entry, and no pointer to the
                    // contender is kept after the loop.
                    FSelection->addItem(selection->GetSelectionNameToDraw());
                    const int index = FSelection->count() - 1;
                    FSelection->setItemData(index, selection->ContenderId(), SelectionIdRole);
                    FSelection->setItemData(index, selection->Handicap(), HandicapRole);
                }
            }
            // Put in front after the runners, moving them up by one. Index 0 therefore means no
            // selection, both here and in CtrlsToData.
            FSelection->insertItem(0, Tr("(not selected)"));
        }
        FChooseBy->setCurrentIndex(ident.IdentKind());
        // A fixed-string search ignores letter case, as names typed into
        // older strategies may differ in it.
        int found = ident.Name().isEmpty()
            ? -1
            : FSelection->findText(ident.Name(), Qt::MatchFixedString);
        // Index 0 counts as not found as well: a stored name that happens to equal the
        // placeholder's text must not be taken for it.
        if (found <= 0 && !ident.Name().isEmpty()) {
            // A rule edited on a market without its runner (or on none) keeps
            // the runner it names unless the user picks another.
            const QSignalBlocker quiet(FSelection);
            // With runners A and B listed at 1 and 2 and C stored, C goes in at 1 and A and B move
            // to 2 and 3.
            FSelection->insertItem(1, Tr("%1 (not in this market)").arg(ident.Name()));
            // Holds the bare name, so that CtrlsToData does not save the text with the remark
            // added to it.
            FSelection->setItemData(1, ident.Name(), StoredNameRole);
            found = 1;
        }
        FSelection->setCurrentIndex(found > 0 ? found : 0);
        FRow->SetValue(ident.Row());
        FSelectionPos->SetValue(ident.Pos());
        FBetType->setCurrentIndex(ident.LastBetType());
        FBetStatus->setCurrentIndex(ident.LastBetStatus());
        // The two flags run in opposite senses: ascending by volume is VolSortAsc true, while
        // ascending in the other orders is SortDesc false. Both show as index 0.
        if (ident.IdentKind() == ikByPosVol)
            FSortPos->setCurrentIndex(ident.VolSortAsc() ? 0 : 1);
        else
            FSortPos->setCurrentIndex(ident.SortDesc() ? 1 : 0);
        FSortRow->setCurrentIndex(ident.SortDesc() ? 1 : 0);
        // Set by hand because the muted handlers did not store them, and before ApplyPanelRule,
        // which sets the sort boxes from these two fields.
        FSortDesc = ident.SortDesc();
        FVolSortAsc = ident.VolSortAsc();
        FVarName->setText(ident.VarName());
        ApplyPanelRule();
    } catch (...) {
        // A flag left set would keep the panel from following the kind and stop OnChange for the
        // rest of the frame's life.
        FInUpdate = false;
        throw;
    }
    FInUpdate = false;
}

// Writes each field whatever the kind, clearing those that do not apply, such as the variable
// name. The selected runner's name is kept even when another way of choosing is active.
void TSelectionFrame::CtrlsToData(TSelectionIdent& ident) const
{
    const auto kind = static_cast<TIdentKind>(std::max(0, FChooseBy->currentIndex()));
    ident.SetIdentKind(kind);
    QString name;
    // The placeholder at 0 and an empty list at -1 both leave the name empty.
    if (const int index = FSelection->currentIndex(); index > 0) {
        const QVariant stored = FSelection->itemData(index, StoredNameRole);
        name = stored.isValid() ? stored.toString() : FSelection->currentText();
    }
    ident.SetName(name);
    ident.SetRow(FRow->Value());
    ident.SetPos(FSelectionPos->Value());
    ident.SetLastBetType(static_cast<TLBType>(std::max(0, FBetType->currentIndex())));
    ident.SetLastBetStatus(static_cast<TLBStatus>(std::max(0, FBetStatus->currentIndex())));
    // One direction is saved and the other flag is cleared. Volume with Ascending gives VolSortAsc
    // true and SortDesc false; last traded price with Descending gives false and true.
    if (kind == ikByPosVol) {
        ident.SetVolSortAsc(FSortPos->currentIndex() == 0);
        ident.SetSortDesc(false);
    } else {
        ident.SetVolSortAsc(false);
        // Kinds without a sort box of their own read FSortPos too. ApplyPanelRule has set it from
        // FSortDesc, so a stored direction survives a round trip through them.
        ident.SetSortDesc(
            kind == ikByRow ? FSortRow->currentIndex() == 1 : FSortPos->currentIndex() == 1);
    }
    ident.SetVarName(kind == ikFromVar ? FVarName->text().trimmed() : QString());
}

// Derives the display from the chosen kind and the two remembered directions. It fires no
// OnChange, so callers report the change themselves where one is due.
void TSelectionFrame::ApplyPanelRule()
{
    const int kind = FChooseBy->currentIndex();
    QWidget* panel = FByName;
    switch (kind) {
    case ikByName:
        panel = FByName;
        break;
    case ikAtRuntime:
        panel = FAtRuntime;
        break;
    case ikByRow:
        panel = FByRow;
        break;
    case ikLastBetSelection:
        panel = FByLastBet;
        break;
    case ikAll:
        panel = FAll;
        break;
    case ikFromVar:
        panel = FFromVar;
        break;
    // Takes the seven position orders, stall draw and saddlecloth, which share one number box.
    default:
        panel = FByPos;
        break;
    }
    FPanels->setCurrentWidget(panel);

    // A stall or saddlecloth number identifies a runner directly and is no rank in an order, so
    // the sort box is hidden for these two.
    const bool sorted = kind != ikByStallDraw && kind != ikBySaddlecloth;
    FSortPosLabel->setVisible(sorted);
    FSortPos->setVisible(sorted);
    // The position label serves nine kinds, so the last branch has to restore its plain text after
    // a stall or saddlecloth caption.
    if (kind == ikByName)
        FSelectionLabel->setText(Tr("Selection"));
    else if (kind == ikByStallDraw)
        FPosName->setText(Tr("Stall Draw Number"));
    else if (kind == ikBySaddlecloth)
        FPosName->setText(Tr("Saddlecloth Number"));
    else if (panel == FByPos)
        FPosName->setText(Tr("Position"));

    // Each order shows the direction last chosen for it; the handlers that
    // store those directions must not hear this.
    const QSignalBlocker quietPos(FSortPos);
    const QSignalBlocker quietRow(FSortRow);
    // With both flags at their initial false, volume shows Descending and the other orders show
    // Ascending. Rows and price positions share FSortDesc, so a direction chosen for one carries
    // over to the other.
    if (kind == ikByPosVol)
        FSortPos->setCurrentIndex(FVolSortAsc ? 0 : 1);
    else if (kind == ikByRow)
        FSortRow->setCurrentIndex(FSortDesc ? 1 : 0);
    else
        FSortPos->setCurrentIndex(FSortDesc ? 1 : 0);
}

void TSelectionFrame::ChooseByChanged()
{
    if (FInUpdate)
        return;
    // Runs before the host is told, because a host calling CtrlsToData from OnChange reads the
    // sort box that this step resets for the new kind.
    ApplyPanelRule();
    Changed();
}

void TSelectionFrame::SortPosChanged()
{
    if (FInUpdate)
        return;
    // The same box serves two flags, and the current kind decides which one takes the new
    // direction.
    if (FChooseBy->currentIndex() == ikByPosVol)
        FVolSortAsc = FSortPos->currentIndex() == 0;
    else
        FSortDesc = FSortPos->currentIndex() == 1;
    Changed();
}

void TSelectionFrame::SortRowChanged()
{
    if (FInUpdate)
        return;
    FSortDesc = FSortRow->currentIndex() == 1;
    Changed();
}

// Checks the flag again for the controls connected straight to it, and allows for a host that has
// set no handler.
void TSelectionFrame::Changed()
{
    if (!FInUpdate && OnChange)
        OnChange(this);
}

void TSelectionFrame::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Other state changes, such as a new font or style, need nothing beyond the base class call
    // above.
    if (event->type() != QEvent::EnabledChange)
        return;
    const bool enabled = isEnabled();
    SetControlEnabled(FChooseBy, enabled);
    SetControlEnabled(FSelection, enabled);
    FRow->SetEnabled(enabled);
    FSelectionPos->SetEnabled(enabled);
}
