/*
 * Fills the settings panels of the actions that cancel bets, change their persistence or green up,
 * and writes the controls back. DataToCtrls and CtrlsToData call the base class first, then cast
 * the action to the class the frame knows; when the cast fails, the frame's own part is skipped.
 * The frames that filter bets share TBetFilterGroups, which carries kinds without a check box from
 * load to save, so an action must be loaded before the same frame saves it. The radio groups are
 * tied to enums by position: a button's index is stored as the enum value, so the order of the
 * captions matters.
 */
#include <ui/automation/action_frames/cancel_greenup_frames.h>

#include <automation/actions/cancel_actions.h>
#include <automation/actions/green_up_actions.h>
#include <model/translation.h>
#include <ui/automation/action_frames/action_groups.h>
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/controls/editor_widgets.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The parent may be null: such a box has no owner until NewCheckGroup takes it in, so it must be
// handed to a group soon after.
TCheckBoxEx* NewCheckBox(
    QWidget* parent, const char* name, const char* caption, bool checked = false)
{
    auto* box = new TCheckBoxEx(TranslateText(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    return box;
}

// The boxes fill rows of `columns` each, so long captions stay within the
// frame's width.
QGroupBox* NewCheckGroup(QWidget* parent, const char* name, const char* title,
    std::initializer_list<TCheckBoxEx*> boxes, int columns = 4)
{
    auto* group = new QGroupBox(TranslateText(title), parent);
    group->setObjectName(QString::fromLatin1(name));
    auto* layout = new QGridLayout(group);
    layout->setHorizontalSpacing(16);
    // The running index gives the cell. With two columns, the four bet kinds land at (0,0), (0,1),
    // (1,0) and (1,1); with four columns, up to four boxes stay on row 0.
    int index = 0;
    for (TCheckBoxEx* box : boxes) {
        // A box may come with no parent or with the widget around the group. From here on the
        // group owns it, so it is shown, hidden and deleted with the group.
        box->setParent(group);
        layout->addWidget(box, index / columns, index % columns);
        ++index;
    }
    // The column after the last one for boxes takes the spare width, which keeps the boxes packed
    // to the left instead of spread over the group.
    layout->setColumnStretch(columns, 1);
    return group;
}

// Adds the member when the box is ticked but takes nothing out when it is not. The set passed in
// must therefore not hold the member already, or an unticked box would go unnoticed.
template <typename E> void Put(TEnumSet<E>& set, E member, const TCheckBoxEx* box)
{
    if (box->isChecked())
        set.Include(member);
}

// Called from the initialisers of the derived frames. The base constructor has run by then, so the
// background exists and already holds the bet filters, and the odds come after them.
TBetOddsFrame* NewBetOddsFrame(TRuleSettingsFrame* frame)
{
    auto* odds = new TBetOddsFrame(frame->BackgroundPanel());
    odds->setObjectName(QStringLiteral("BetOddsFrame1"));
    frame->AddToBackground(odds);
    return odds;
}

// Hands the new box back through cancelBets. It is assigned before the group is built because the
// group's list reads that same pointer; the group then becomes the parent of the box.
QGroupBox* NewCancelActionGroup(QWidget* parent, TCheckBoxEx*& cancelBets)
{
    cancelBets = NewCheckBox(nullptr, "chkCancelBets", "Cancel Unmatched and Pending Bets");
    return NewCheckGroup(parent, "gbCancelAction", "Cancel Action", {cancelBets});
}

} // namespace

// ---- TBetFilterGroups -------------------------------------------------------------

TBetFilterGroups::TBetFilterGroups(QWidget* parent)
    : QWidget(parent)
    , FBack(NewCheckBox(this, "chkBack", "Back", true))
    , FLay(NewCheckBox(this, "chkLay", "Lay", true))
    , FUnmatched(NewCheckBox(this, "chkUnmatched", "Unmatched"))
    , FOffset(NewCheckBox(this, "chkOffset", "Pending Offset"))
    , FSL(NewCheckBox(this, "chkSL", "Pending Stop Loss"))
    , FSSL(NewCheckBox(this, "chkSSL", "Pending Single Stop Loss"))
{
    // The initialisers have made the boxes, so the groups below can take them over. Until an
    // action is loaded both sides are ticked and none of the kinds is.
    setObjectName(QStringLiteral("BetFilters"));
    FBetTypes = NewCheckGroup(this, "gbBetTypes", "Bet Types", {FBack, FLay});
    FBetKinds = NewCheckGroup(this, "gbBetKinds", "Bet Kinds", {FUnmatched, FOffset, FSL, FSSL}, 2);
    auto* layout = new QVBoxLayout(this);
    // Without margins of its own this widget lines up with the groups that the frames place beside
    // it on the background.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBetTypes);
    layout->addWidget(FBetKinds);
}

// Sets each box from the two sets of the setting, ticked or not, so nothing remains of the action
// shown before.
void TBetFilterGroups::DataToCtrls(const TBetKindsSetting& setting)
{
    const TBidTypes types = setting.BetTypes();
    FBack->setChecked(types.Contains(btBack));
    FLay->setChecked(types.Contains(btLay));
    const TBetKinds kinds = setting.BetKinds();
    FUnmatched->setChecked(kinds.Contains(bkUnmatched));
    FOffset->setChecked(kinds.Contains(bkPendingOffset));
    FSL->setChecked(kinds.Contains(bkPendingSL));
    FSSL->setChecked(kinds.Contains(bkPendingSSL));
    // Emptied before it is filled again; otherwise the hidden kinds of an action loaded earlier
    // would be saved into this one. For example, kinds of bkMatched and bkUnmatched tick
    // FUnmatched and leave bkMatched here.
    FUnshownKinds = {};
    for (const TBetKind unshown : {bkMatched, bkUnmatchedBSP})
        if (kinds.Contains(unshown))
            FUnshownKinds.Include(unshown);
}

// Replaces both sets of the setting as a whole. With both sides unticked an empty set of bet types
// is written; nothing is filled in for the user.
void TBetFilterGroups::CtrlsToData(TBetKindsSetting& setting) const
{
    TBidTypes types;
    Put(types, btBack, FBack);
    Put(types, btLay, FLay);
    setting.SetBetTypes(types);
    // Starts from the hidden kinds rather than from an empty set. If bkMatched was kept at load
    // and the user ticks just FOffset, the action gets bkMatched and bkPendingOffset.
    TBetKinds kinds = FUnshownKinds;
    Put(kinds, bkUnmatched, FUnmatched);
    Put(kinds, bkPendingOffset, FOffset);
    Put(kinds, bkPendingSL, FSL);
    Put(kinds, bkPendingSSL, FSSL);
    setting.SetBetKinds(kinds);
}

// ---- Cancelling frames -------------------------------------------------------------

TCancelBetsActionFrame::TCancelBetsActionFrame(QWidget* parent)
    : TMarketActionFrame(parent)
    , BetFilters(new TBetFilterGroups(BackgroundPanel()))
{
    AddToBackground(BetFilters);
}

void TCancelBetsActionFrame::DataToCtrls(TRuleAction* Action)
{
    TMarketActionFrame::DataToCtrls(Action);
    // The action itself is passed as the TBetKindsSetting, so the filter widget needs no knowledge
    // of the action classes.
    if (auto* action = dynamic_cast<TMarketCancelBetsAction*>(Action))
        BetFilters->DataToCtrls(*action);
}

void TCancelBetsActionFrame::CtrlsToData(TRuleAction* Action)
{
    TMarketActionFrame::CtrlsToData(Action);
    if (auto* action = dynamic_cast<TMarketCancelBetsAction*>(Action))
        BetFilters->CtrlsToData(*action);
}

TCancelBetsAdvActionFrame::TCancelBetsAdvActionFrame(QWidget* parent)
    : TCancelBetsActionFrame(parent)
    , BetOddsFrame1(NewBetOddsFrame(this))
{
}

// Loads in three steps: the choosers of the market frame, the filters, then the odds. Each step
// makes its own cast, so an action that is a TMarketCancelBetsAction but not a TCancelBetsAction
// still fills the filters and leaves the odds alone.
void TCancelBetsAdvActionFrame::DataToCtrls(TRuleAction* Action)
{
    TCancelBetsActionFrame::DataToCtrls(Action);
    if (auto* action = dynamic_cast<TCancelBetsAction*>(Action))
        BetOddsFrame1->DataToCtrls(*action->BetPrice());
}

void TCancelBetsAdvActionFrame::CtrlsToData(TRuleAction* Action)
{
    TCancelBetsActionFrame::CtrlsToData(Action);
    // The odds are written into the object that BetPrice() returns, so no setter call follows.
    if (auto* action = dynamic_cast<TCancelBetsAction*>(Action))
        BetOddsFrame1->CtrlsToData(*action->BetPrice());
}

// Repeats TCancelBetsActionFrame on the selection base, with TSelectionCancelBetsSimpleAction as
// the class it looks for. A change to how one of the two loads or saves usually belongs in the
// other as well.
TSelectionCancelBetsActionFrame::TSelectionCancelBetsActionFrame(QWidget* parent)
    : TSelectionActionFrame(parent)
    , BetFilters(new TBetFilterGroups(BackgroundPanel()))
{
    AddToBackground(BetFilters);
}

void TSelectionCancelBetsActionFrame::DataToCtrls(TRuleAction* Action)
{
    TSelectionActionFrame::DataToCtrls(Action);
    if (auto* action = dynamic_cast<TSelectionCancelBetsSimpleAction*>(Action))
        BetFilters->DataToCtrls(*action);
}

void TSelectionCancelBetsActionFrame::CtrlsToData(TRuleAction* Action)
{
    TSelectionActionFrame::CtrlsToData(Action);
    if (auto* action = dynamic_cast<TSelectionCancelBetsSimpleAction*>(Action))
        BetFilters->CtrlsToData(*action);
}

TSelectionCancelBetsAdvActionFrame::TSelectionCancelBetsAdvActionFrame(QWidget* parent)
    : TSelectionCancelBetsActionFrame(parent)
    , BetOddsFrame1(NewBetOddsFrame(this))
{
}

// Works as the market version does, with the odds filled after the inherited filters and just for
// a TSelectionCancelBetsAction.
void TSelectionCancelBetsAdvActionFrame::DataToCtrls(TRuleAction* Action)
{
    TSelectionCancelBetsActionFrame::DataToCtrls(Action);
    if (auto* action = dynamic_cast<TSelectionCancelBetsAction*>(Action))
        BetOddsFrame1->DataToCtrls(*action->BetPrice());
}

void TSelectionCancelBetsAdvActionFrame::CtrlsToData(TRuleAction* Action)
{
    TSelectionCancelBetsActionFrame::CtrlsToData(Action);
    if (auto* action = dynamic_cast<TSelectionCancelBetsAction*>(Action))
        BetOddsFrame1->CtrlsToData(*action->BetPrice());
}

// ---- TMarketChangeBPActionFrame ------------------------------------------------------

TMarketChangeBPActionFrame::TMarketChangeBPActionFrame(QWidget* parent)
    : TMarketActionFrame(parent)
    , BetFilters(new TBetFilterGroups(BackgroundPanel()))
    , chkNone(NewCheckBox(nullptr, "chkNone", "None"))
    , chkKeep(NewCheckBox(nullptr, "chkKeep", "Keep"))
    , chkTakeSP(NewCheckBox(nullptr, "chkTakeSP", "Take SP"))
{
    // The check boxes choose which bets are concerned by their present persistence, several at a
    // time; the radio group below holds the single persistence they get.
    gbBetPersistences = NewCheckGroup(
        BackgroundPanel(), "gbBetPersistences", "Bet Persistences", {chkNone, chkKeep, chkTakeSP});
    gbNewBetPersistence = new TRadioGroupBox("gbNewBetPersistence", "New Bet Persistence",
        {{"rbNone", "None"}, {"rbKeep", "Keep"}, {"rbTakeSP", "Take SP"}}, Qt::Horizontal,
        BackgroundPanel());
    // The enum values serve as button indexes, so the captions None, Keep and Take SP have to
    // stand in the order of bpNone, bpIP and bpSP. Swapping two captions would make the frame save
    // the wrong value.
    rbNone = gbNewBetPersistence->Button(bpNone);
    rbKeep = gbNewBetPersistence->Button(bpIP);
    rbTakeSP = gbNewBetPersistence->Button(bpSP);
    AddToBackground(BetFilters);
    AddToBackground(gbBetPersistences);
    AddToBackground(gbNewBetPersistence);
}

void TMarketChangeBPActionFrame::DataToCtrls(TRuleAction* Action)
{
    TMarketActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TMarketChangeBPAction*>(Action);
    if (!action)
        return;
    BetFilters->DataToCtrls(*action);
    const TBetPersistences persistences = action->BetPersistences();
    chkNone->setChecked(persistences.Contains(bpNone));
    chkKeep->setChecked(persistences.Contains(bpIP));
    chkTakeSP->setChecked(persistences.Contains(bpSP));
    gbNewBetPersistence->SetItemIndex(action->NewBetPersistence());
}

void TMarketChangeBPActionFrame::CtrlsToData(TRuleAction* Action)
{
    TMarketActionFrame::CtrlsToData(Action);
    auto* action = dynamic_cast<TMarketChangeBPAction*>(Action);
    if (!action)
        return;
    BetFilters->CtrlsToData(*action);
    // Built from an empty set, so unticking a box removes that persistence from the action.
    TBetPersistences persistences;
    Put(persistences, bpNone, chkNone);
    Put(persistences, bpIP, chkKeep);
    Put(persistences, bpSP, chkTakeSP);
    action->SetBetPersistences(persistences);
    // A negative index means that no button is chosen; the action then keeps the new persistence
    // it had.
    if (const int index = gbNewBetPersistence->ItemIndex(); index >= 0)
        action->SetNewBetPersistence(static_cast<TBetPersistence>(index));
}

// ---- TGreenUpSelectionActionFrame ------------------------------------------------------

TGreenUpSelectionActionFrame::TGreenUpSelectionActionFrame(QWidget* parent)
    : TSelectionActionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    gbGreenUpPrice = new TRadioGroupBox("gbGreenUpPrice", "Greening Up Price",
        {{"rbUseAvailPrice", "Available Price"},
            {"rbUseTheMostProfitablePrice", "The Most Profitable Price"},
            {"rbCustomPrice", "Custom Price"}},
        Qt::Vertical, panel);
    // Index and enum value are the same here too: the captions must follow the order of gpnAvail,
    // gpnBest and gpnCustom.
    rbUseAvailPrice = gbGreenUpPrice->Button(gpnAvail);
    rbUseTheMostProfitablePrice = gbGreenUpPrice->Button(gpnBest);
    rbCustomPrice = gbGreenUpPrice->Button(gpnCustom);
    piCustomPrice = NewPriceFrame(panel, "piCustomPrice", "Custom Price");
    gbCancelAction = NewCancelActionGroup(panel, chkCancelBets);
    gbPersistence = NewPersistenceGroup(panel);
    // The background stacks its controls with one spacing and skips a hidden
    // one, so the gaps stay equal whether the custom price shows or not.
    for (QWidget* group : std::initializer_list<QWidget*> {
             gbGreenUpPrice, piCustomPrice, gbCancelAction, gbPersistence})
        AddToBackground(group);
    gbGreenUpPrice->OnClick = [this](TRadioButtonEx*) { ApplyPriceLayout(); };
    // No click has come yet, so the custom price gets its first visibility here. The call reads
    // rbCustomPrice and piCustomPrice and must come after both are set.
    ApplyPriceLayout();
}

void TGreenUpSelectionActionFrame::ApplyPriceLayout()
{
    piCustomPrice->setVisible(rbCustomPrice->isChecked());
}

void TGreenUpSelectionActionFrame::DataToCtrls(TRuleAction* Action)
{
    TSelectionActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TGreenUpSelectionAction*>(Action);
    if (!action)
        return;
    gbGreenUpPrice->SetItemIndex(action->GreenUpPriceNew());
    // The custom price is loaded whichever choice is active, so it is already there when the user
    // switches to it.
    piCustomPrice->SingleOddsFrame1()->DataToCtrls(*action->CustomPrice());
    chkCancelBets->setChecked(action->CancelBets());
    gbPersistence->SetItemIndex(action->BetPersistence());
    // Worked out again from the buttons after the load, so the result does not rest on whether
    // SetItemIndex calls OnClick.
    ApplyPriceLayout();
}

void TGreenUpSelectionActionFrame::CtrlsToData(TRuleAction* Action)
{
    TSelectionActionFrame::CtrlsToData(Action);
    auto* action = dynamic_cast<TGreenUpSelectionAction*>(Action);
    if (!action)
        return;
    if (const int index = gbGreenUpPrice->ItemIndex(); index >= 0)
        action->SetGreenUpPriceNew(static_cast<TGreenUpPriceNew>(index));
    // Saved even while the price is hidden, so choosing another price and coming back later loses
    // nothing.
    piCustomPrice->SingleOddsFrame1()->CtrlsToData(*action->CustomPrice());
    action->SetCancelBets(chkCancelBets->isChecked());
    // With no button chosen the index is raised to 0, so an index of -1 stores the enum value 0.
    // This differs from the price choice above, which is left as it was.
    action->SetBetPersistence(
        static_cast<TBetPersistence>(std::max(gbPersistence->ItemIndex(), 0)));
}

// ---- TGreenUpAllActionFrame ---------------------------------------------------------------

TGreenUpAllActionFrame::TGreenUpAllActionFrame(QWidget* parent)
    : TMarketActionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    // This choice has two buttons and is stored as a TGreeningUpPrice, a different enum from the
    // TGreenUpPriceNew of the selection frame, so indexes must not be carried from one to the
    // other.
    gbGreenUpPrice = new TRadioGroupBox("gbGreenUpPrice", "Greening Up Price",
        {{"rbUseAvailPrice", "Use available price"},
            {"rbUseTheMostProfitablePrice", "Use the most profitable price"}},
        Qt::Vertical, panel);
    rbUseAvailPrice = gbGreenUpPrice->Button(gpAvailable);
    rbUseTheMostProfitablePrice = gbGreenUpPrice->Button(gpTheBestPossible);
    gbCancelAction = NewCancelActionGroup(panel, chkCancelBets);
    gbPersistence = NewPersistenceGroup(panel);
    for (QWidget* group :
        std::initializer_list<QWidget*> {gbGreenUpPrice, gbCancelAction, gbPersistence})
        AddToBackground(group);
}

void TGreenUpAllActionFrame::DataToCtrls(TRuleAction* Action)
{
    TMarketActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TGreenUpAllAction*>(Action);
    if (!action)
        return;
    gbGreenUpPrice->SetItemIndex(action->GreenUpPrice());
    chkCancelBets->setChecked(action->CancelBets());
    gbPersistence->SetItemIndex(action->BetPersistence());
}

void TGreenUpAllActionFrame::CtrlsToData(TRuleAction* Action)
{
    TMarketActionFrame::CtrlsToData(Action);
    auto* action = dynamic_cast<TGreenUpAllAction*>(Action);
    if (!action)
        return;
    // As in the selection frame, a missing price choice keeps the action's value, while a missing
    // persistence below becomes value 0.
    if (const int index = gbGreenUpPrice->ItemIndex(); index >= 0)
        action->SetGreenUpPrice(static_cast<TGreeningUpPrice>(index));
    action->SetCancelBets(chkCancelBets->isChecked());
    action->SetBetPersistence(
        static_cast<TBetPersistence>(std::max(gbPersistence->ItemIndex(), 0)));
}
