/*
 * Provides the group boxes and small factories from which the editors of rule actions are put
 * together. Radio groups turn a list of items into buttons and speak of the choice as an index in
 * that list's order. Headed groups have a check box for a title, and its tick decides whether the
 * inputs below are enabled. User clicks reach the owner through the OnClick and OnChange
 * callbacks, which may be left unset.
 */
#include <ui/automation/action_frames/action_groups.h>

#include <model/translation.h>
#include <ui/automation/fr_base_rule_frames.h>
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/automation/sub_frames/stake_frames.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// ---- TRadioGroupBox ----------------------------------------------------------

TRadioGroupBox::TRadioGroupBox(const char* name, const char* title,
    std::initializer_list<TRadioItem> items, Qt::Orientation orientation, QWidget* parent)
    : QGroupBox(TranslateText(title), parent)
    , FLayout(new QVBoxLayout(this))
{
    setObjectName(QString::fromLatin1(name));
    // The buttons get a layout of their own inside the vertical one, so a control from AddBelow
    // lands under the whole row even when the buttons run from left to right.
    auto* layout = new QBoxLayout(
        orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    FLayout->addLayout(layout);
    layout->setSpacing(orientation == Qt::Horizontal ? 16 : 4);
    for (const TRadioItem& item : items) {
        auto* button = new TRadioButtonEx(TranslateText(item.Caption), this);
        button->setObjectName(QString::fromLatin1(item.Name));
        // The group's OnClick is looked up at the time of the click, so the owner can set it after
        // construction.
        button->OnClick = [this](TRadioButtonEx* sender) {
            if (OnClick)
                OnClick(sender);
        };
        layout->addWidget(button);
        FButtons.append(button);
    }
    layout->addStretch(1);
    // A group starts with its first item chosen; an empty item list leaves nothing to choose.
    if (!FButtons.isEmpty())
        FButtons.first()->setChecked(true);
}

int TRadioGroupBox::ItemIndex() const
{
    return GetRadioButtonIndex(FButtons);
}

void TRadioGroupBox::SetItemIndex(int index)
{
    SetRadioButtonIndex(FButtons, index);
}

void TRadioGroupBox::AddBelow(QWidget* control)
{
    FLayout->addWidget(control);
}

// The item order fixes the index: 0 is None, 1 is Keep, 2 is Take SP. Reordering the items changes
// what ItemIndex means to callers.
TRadioGroupBox* NewPersistenceGroup(QWidget* parent)
{
    return new TRadioGroupBox("gbPersistence", "Bet Persistence",
        {{"rbCancel", "None"}, {"rbKeep", "Keep"}, {"rbTakeSP", "Take SP"}}, Qt::Horizontal,
        parent);
}

TRadioGroupBox* NewBetTypeGroup(QWidget* parent)
{
    return new TRadioGroupBox("gbBetType", "Bet Type",
        {{"rbBackBet", "Back Bet"}, {"rbLayBet", "Lay Bet"}}, Qt::Horizontal, parent);
}

// ---- THeadedGroupBox ---------------------------------------------------------

THeadedGroupBox::THeadedGroupBox(
    const char* name, const char* checkName, const char* caption, QWidget* parent)
    : QGroupBox(parent)
    , FHeading(new TCheckBoxEx(TranslateText(caption), this))
    , FGrid(new QGridLayout)
{
    setObjectName(QString::fromLatin1(name));
    FHeading->setObjectName(QString::fromLatin1(checkName));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FHeading);
    // The inputs sit indented under the heading's caption.
    FGrid->setContentsMargins(20, 0, 0, 0);
    layout->addLayout(FGrid);
    // Enabling comes first, so an OnChange handler finds the inputs already in their new state.
    FHeading->OnClick = [this](TCheckBoxEx*) {
        ApplyEnabling();
        if (OnChange)
            OnChange(this);
    };
}

// For inputs laid out elsewhere than in the grid. The state is applied at once, so an input added
// while the heading is unticked starts out disabled.
void THeadedGroupBox::AddDependent(QWidget* input)
{
    FDependents.append(input);
    ApplyEnabling();
}

void THeadedGroupBox::AddInput(QWidget* input, int row, int column, int columnSpan)
{
    FGrid->addWidget(input, row, column, 1, columnSpan);
    AddDependent(input);
}

// Brings the inputs in line with the tick. Code that ticks the heading itself should call this
// afterwards, as TFillOrKillGroup::DataToCtrls does, instead of relying on the click handler.
void THeadedGroupBox::ApplyEnabling()
{
    const bool enabled = FHeading->isChecked();
    for (QWidget* input : FDependents) {
        // The edits grey their text box and buttons themselves.
        if (auto* edit = qobject_cast<TBaseEdit*>(input))
            edit->SetEnabled(enabled);
        else
            input->setEnabled(enabled);
    }
}

// ---- TFillOrKillGroup --------------------------------------------------------

TFillOrKillGroup::TFillOrKillGroup(QWidget* parent)
    : THeadedGroupBox("gbFoK", "chkFoK", "Fill or Kill", parent)
    , FTime(NewCountEdit(this, "edFoKTime", 1, 9999))
{
    auto* label = new QLabel(TranslateText("Kill after (sec)"), this);
    label->setObjectName(QStringLiteral("lbFoKTime"));
    label->setBuddy(FTime->Edit1());
    // The label goes in as an input too, so it greys together with the edit.
    AddInput(label, 0, 0);
    AddInput(FTime, 0, 1);
    // The empty third column takes the spare width, which keeps the label and the edit together on
    // the left.
    Grid()->setColumnStretch(2, 1);
}

void TFillOrKillGroup::DataToCtrls(bool fok, int seconds)
{
    chkFoK()->setChecked(fok);
    FTime->SetValue(seconds);
    ApplyEnabling();
}

// The seconds are read even when the box is unticked, so a time entered earlier is not lost by
// switching the option off.
void TFillOrKillGroup::CtrlsToData(bool& fok, int& seconds) const
{
    fok = chkFoK()->isChecked();
    seconds = FTime->Value();
}

// ---- TStakeGroup --------------------------------------------------------------

TStakeGroup::TStakeGroup(QWidget* parent)
    : QGroupBox(TranslateText("Bet Size"), parent)
    , FStake(new TBetStakeFrame(this))
{
    setObjectName(QStringLiteral("gbStake"));
    FStake->setObjectName(QStringLiteral("edStake"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FStake);
}

// ---- Helpers -------------------------------------------------------------------

TPriceIdentFrame* NewPriceFrame(QWidget* parent, const char* name, const char* title)
{
    auto* frame = new TPriceIdentFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->gbPrice()->setTitle(TranslateText(title));
    return frame;
}

TIntEdit* NewCountEdit(QWidget* parent, const char* name, int min, int max)
{
    auto* edit = new TIntEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // The limits are set before the value, which starts at the minimum: the kill time above begins
    // at 1 in a range of 1 to 9999.
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetValue(min);
    edit->setMaximumWidth(TBaseEdit::kDesignedWidth);
    return edit;
}

QLabel* AddNoteAtTop(TRuleSettingsFrame* frame, const char* name, const char* text)
{
    auto* label = new QLabel(TranslateText(text), frame->BackgroundPanel());
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // QLabel would otherwise guess the format and could take a text with angle brackets for
    // markup.
    label->setTextFormat(Qt::PlainText);
    // Position 0 puts the note above what is there, so of two notes the one added later stands on
    // top. Without a box layout the label is still made and returned, but not laid out.
    if (auto* layout = qobject_cast<QBoxLayout*>(frame->BackgroundPanel()->layout()))
        layout->insertWidget(0, label);
    return label;
}
