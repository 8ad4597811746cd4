/*
 * Builds the settings of conditions on stakes, bet counts, bets in process, profit/loss and hedged
 * results, for a selection, a market or, for the bet rate, neither. Each frame lets its base class
 * load or save first, then casts the condition and leaves its own part alone when the class does
 * not match. Loading holds FInUpdate so that filling the controls is not reported, while a user's
 * edit passes through Changed or a similar handler to DoChange. Frames for a market also report
 * when the market changes. Many choices are stored by position, so the order of buttons and list
 * entries has to agree with the enums they are cast to.
 */
#include <ui/automation/condition_frames/bet_pl_condition_frames.h>

#include <automation/conditions/bet_count_conditions.h>
#include <automation/conditions/money_conditions.h>
#include <automation/conditions/pl_conditions.h>
#include <automation/conditions/trading_position_condition.h>
#include <model/translation.h>
#include <ui/automation/condition_frames/condition_frame_parts.h>
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>

#include <algorithm>

namespace {

TBetOddsFrame* NewBetOdds(QWidget* parent)
{
    auto* odds = new TBetOddsFrame(parent);
    odds->setObjectName(QStringLiteral("BetOddsFrame1"));
    return odds;
}

// With no button checked the index is negative; it becomes 0, so the casts to enums in the callers
// get the first choice instead of a value outside the enum.
int RadioIndex(const QList<TRadioButtonEx*>& group)
{
    return std::max(GetRadioButtonIndex(group), 0);
}

// Both bet-count condition classes have the same accessors.
template <typename TCondition> void LoadBetCount(TBetCountControls& c, const TCondition& condition)
{
    // The enum value is used directly as the index into Kinds(), so that list has to follow the
    // order from bkUnmatched to bkUnmatchedBSP.
    const QList<TCheckBoxEx*> kinds = c.Kinds();
    for (int kind = bkUnmatched; kind <= bkUnmatchedBSP; ++kind)
        kinds.at(kind)->setChecked(condition.BetKinds().Contains(static_cast<TBetKind>(kind)));
    c.chkFullyMatched->setChecked(condition.CountFullyMatchedOnly());
    c.chkBack->setChecked(condition.BetTypes().Contains(btBack));
    c.chkLay->setChecked(condition.BetTypes().Contains(btLay));
    SetCmpKind(c.cbCmpKind, condition.CmpKind());
    c.edBetCount->SetValue(condition.BetCount());
    // Hidden until a condition is shown.
    c.chkUnmatchedBSP->setVisible(true);
}

// Both sets are built up from empty, so an unchecked box removes its value from the condition, and
// with no box checked an empty set is written.
template <typename TCondition> void SaveBetCount(const TBetCountControls& c, TCondition& condition)
{
    TBetKinds kinds;
    const QList<TCheckBoxEx*> boxes = c.Kinds();
    for (int kind = bkUnmatched; kind <= bkUnmatchedBSP; ++kind)
        if (boxes.at(kind)->isChecked())
            kinds.Include(static_cast<TBetKind>(kind));
    condition.SetBetKinds(kinds);
    // Kept also while greyed out, as the user left it.
    condition.SetCountFullyMatchedOnly(c.chkFullyMatched->isChecked());
    ::TBidTypes types;
    // Back and Lay are independent: both, one or neither may end up in the set.
    if (c.chkBack->isChecked())
        types.Include(btBack);
    if (c.chkLay->isChecked())
        types.Include(btLay);
    condition.SetBetTypes(types);
    condition.SetCmpKind(GetCmpKind(c.cbCmpKind));
    condition.SetBetCount(c.edBetCount->Value());
}

} // namespace

// ---- TStakeDiffConditionFrame -------------------------------------------------------

TStakeDiffConditionFrame::TStakeDiffConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    // The sentence speaks of "D", which the panel below it explains, so the two belong together.
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbRel = NewCmpKindList(details, "cbRel");
    edDiff = NewFloatEdit(details, "edDiff", -1000, 1000, 0, 1);
    AddSentence(details, {"D is", cbRel, edDiff});
    lbInfo = NewInfoPanel(details, "lbInfo",
        TranslateText("Where D is a difference between sum of matched back bet stakes and sum of "
                      "matched lay bet stakes."));
    BoxLayout(details)->addWidget(lbInfo);
    AddToBackground(details);

    OnListChange(cbRel, [this] { Changed(); });
    OnEditChange(edDiff, [this] { Changed(); });
}

// A condition of another class leaves the comparison and the amount as they were, though the base
// class has already loaded its part.
void TStakeDiffConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TStakeDiffCondition*>(Condition);
    if (!condition)
        return;
    // Setting the two controls fires their change handlers; the guard makes Changed ignore them
    // until the method returns.
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbRel, condition->ValRel());
    edDiff->SetValue(condition->DiffAmount());
}

void TStakeDiffConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TStakeDiffCondition*>(Condition);
    if (!condition)
        return;
    condition->SetValRel(GetCmpKind(cbRel));
    condition->SetDiffAmount(edDiff->Value());
}

// Both handlers end here, so this one test separates the user's edits from loading.
void TStakeDiffConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TBetCountControls --------------------------------------------------------------

void TBetCountControls::Build(TRuleSettingsFrame* frame, const char* sentence,
    std::function<void()> kindClicked, std::function<void()> changed)
{
    // Shared by the selection and the market frame, which have different base classes.
    // `kindClicked` serves the boxes that may alter what is enabled, `changed` the controls that
    // only alter a value.
    QWidget* panel = frame->BackgroundPanel();
    QGroupBox* kinds = NewGroupBox(panel, "gbBetKinds", TranslateText("Bet Kinds"));
    chkUnmatched = NewCheckBox(kinds, "chkUnmatched", "Unmatched");
    chkMatched = NewCheckBox(kinds, "chkMatched", "Matched");
    // Set in under "Matched", which it refines.
    auto* fullyBox = new QWidget(kinds);
    fullyBox->setObjectName(QStringLiteral("plFullyMatched"));
    chkFullyMatched = NewCheckBox(fullyBox, "chkFullyMatched", "Count Fully Matched Only");
    auto* fullyLayout = new QHBoxLayout(fullyBox);
    fullyLayout->setContentsMargins(20, 0, 0, 0);
    fullyLayout->addWidget(chkFullyMatched);
    fullyLayout->addStretch(1);
    chkOffset = NewCheckBox(kinds, "chkOffset", "Pending Offset");
    chkSL = NewCheckBox(kinds, "chkSL", "Pending Stop Loss");
    chkSSL = NewCheckBox(kinds, "chkSSL", "Pending Single Stop Loss");
    chkUnmatchedBSP = NewCheckBox(kinds, "chkUnmatchedBSP", "Unmatched BSP");
    // Hidden until LoadBetCount shows it. It still counts in Kinds(), so SaveBetCount reads it
    // even while it is hidden.
    chkUnmatchedBSP->setVisible(false);
    // The order of the boxes on screen. It differs from Kinds(), as fullyBox is set in after
    // "Matched" and is not a bet kind.
    for (QWidget* widget : std::initializer_list<QWidget*> {
             chkUnmatched, chkMatched, fullyBox, chkOffset, chkSL, chkSSL, chkUnmatchedBSP})
        BoxLayout(kinds)->addWidget(widget);
    frame->AddToBackground(kinds);

    QGroupBox* types = NewGroupBox(panel, "gbBetTypes", TranslateText("Bet Types"));
    chkBack = NewCheckBox(types, "chkBack", "Back");
    chkLay = NewCheckBox(types, "chkLay", "Lay");
    // Both sides start checked, so a frame that has not loaded a condition counts back and lay
    // bets alike.
    chkBack->setChecked(true);
    chkLay->setChecked(true);
    AddSentence(types, {chkBack, chkLay});
    frame->AddToBackground(types);

    QGroupBox* details = NewDetailsBox(panel);
    cbCmpKind = NewCmpKindList(details);
    edBetCount = NewIntEdit(details, "edBetCount", -1, 10000, 0);
    AddSentence(details, {sentence, cbCmpKind, edBetCount});
    frame->AddToBackground(details);

    // Each handler holds its own copy of the function, because the parameters of Build are gone by
    // the time a box is clicked.
    for (TCheckBoxEx* kind : Kinds())
        kind->OnClick = [kindClicked](TCheckBoxEx*) { kindClicked(); };
    // chkFullyMatched is connected here and not with the kinds, since clicking it does not alter
    // what is enabled.
    for (TCheckBoxEx* box : {chkFullyMatched, chkBack, chkLay})
        box->OnClick = [changed](TCheckBoxEx*) { changed(); };
    OnListChange(cbCmpKind, changed);
    OnEditChange(edBetCount, changed);
    // "Matched" starts unchecked, so its refinement has to be greyed out from the beginning and
    // not just after a first click.
    UpdateEnabling();
}

// The position in this list is the TBetKind value in LoadBetCount and SaveBetCount. A new kind
// must be added at the place of its enum value, or checks would be stored under another kind.
QList<TCheckBoxEx*> TBetCountControls::Kinds() const
{
    return {chkUnmatched, chkMatched, chkOffset, chkSL, chkSSL, chkUnmatchedBSP};
}

// Changes the enabled state and not the check, so unchecking "Matched" and checking it again
// brings back the user's earlier choice.
void TBetCountControls::UpdateEnabling()
{
    chkFullyMatched->setEnabled(chkMatched->isChecked());
}

// ---- TBetCountSelectionConditionFrame -----------------------------------------------

TBetCountSelectionConditionFrame::TBetCountSelectionConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    // The handlers run later, on clicks and edits, so capturing `this` in the constructor is
    // enough; the frame has to outlive its controls' use of them.
    FControls.Build(this, "The selection's Number of Bets is", [this] { KindClicked(); },
        [this] { Changed(); });
}

void TBetCountSelectionConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionBetCountCondition*>(Condition);
    if (!condition)
        return;
    {
        // Ends before UpdateEnabling, which changes no value and needs no guard.
        const TInUpdate update(FInUpdate);
        LoadBetCount(FControls, *condition);
    }
    // KindClicked returns early during loading, so the enabled state has to be brought in line
    // with the loaded "Matched" box here.
    FControls.UpdateEnabling();
}

void TBetCountSelectionConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TSelectionBetCountCondition*>(Condition))
        SaveBetCount(FControls, *condition);
}

// The enabled state is updated before the change is reported, so whoever reacts to DoChange finds
// the controls already consistent.
void TBetCountSelectionConditionFrame::KindClicked()
{
    if (FInUpdate)
        return;
    FControls.UpdateEnabling();
    DoChange();
}

void TBetCountSelectionConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TSelectionBetCountAdvConditionFrame::TSelectionBetCountAdvConditionFrame(QWidget* parent)
    : TBetCountSelectionConditionFrame(parent)
    , BetOddsFrame1(NewBetOdds(BackgroundPanel()))
{
    // The base constructor has already added the kinds, types and details boxes, so the odds come
    // below them.
    AddToBackground(BetOddsFrame1);
    // Uses the base frame's FInUpdate, so one flag covers the bet-count controls and the odds
    // together.
    BetOddsFrame1->OnChange = [this](QWidget*) {
        if (!FInUpdate)
            DoChange();
    };
}

// The bet-count part is loaded by the base frame and the odds are added here, after a second cast
// to the class that has a BetPrice.
void TSelectionBetCountAdvConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBetCountSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TBetCountSelectionCondition*>(Condition);
    if (!condition)
        return;
    // The base frame's guard ended when its DataToCtrls returned, so the odds need one of their
    // own.
    const TInUpdate update(FInUpdate);
    BetOddsFrame1->DataToCtrls(*condition->BetPrice());
}

// The odds are written through the object BetPrice() points to, so no setter is called on the
// condition for them.
void TSelectionBetCountAdvConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBetCountSelectionConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TBetCountSelectionCondition*>(Condition))
        BetOddsFrame1->CtrlsToData(*condition->BetPrice());
}

// ---- TBetCountMarketConditionFrame --------------------------------------------------

TBetCountMarketConditionFrame::TBetCountMarketConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
{
    // The same controls as in the selection frame, with a sentence that speaks of the market's
    // bets as a whole.
    FControls.Build(this, "The Number of Bets is", [this] { KindClicked(); }, [this] { Changed(); });
}

void TBetCountMarketConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketBetCountCondition*>(Condition);
    if (!condition)
        return;
    {
        const TInUpdate update(FInUpdate);
        LoadBetCount(FControls, *condition);
    }
    // Run after loading for the same reason as in the selection frame: the clicks that would do it
    // are ignored while FInUpdate is set.
    FControls.UpdateEnabling();
}

void TBetCountMarketConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TMarketBetCountCondition*>(Condition))
        SaveBetCount(FControls, *condition);
}

// The base frame takes the new market first; the change is then reported although no control was
// touched, unless a load is in progress.
void TBetCountMarketConditionFrame::MarketChanged()
{
    TMarketConditionFrame::MarketChanged();
    Changed();
}

// Repeats the selection frame's handler, because the two frames share TBetCountControls but no
// base class that holds FInUpdate.
void TBetCountMarketConditionFrame::KindClicked()
{
    if (FInUpdate)
        return;
    FControls.UpdateEnabling();
    DoChange();
}

void TBetCountMarketConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TMarketBetCountAdvConditionFrame::TMarketBetCountAdvConditionFrame(QWidget* parent)
    : TBetCountMarketConditionFrame(parent)
    , BetOddsFrame1(NewBetOdds(BackgroundPanel()))
{
    // Placed last, below what the base constructor has built.
    AddToBackground(BetOddsFrame1);
    BetOddsFrame1->OnChange = [this](QWidget*) {
        if (!FInUpdate)
            DoChange();
    };
}

// Two casts take place on the way: the base frame's for the bet counts, and the one here for the
// odds. Each part is loaded only if its own cast succeeds.
void TMarketBetCountAdvConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBetCountMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TBetCountMarketCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    BetOddsFrame1->DataToCtrls(*condition->BetPrice());
}

// The base frame has saved kinds, types and count by the time the odds are written into the
// condition's price object.
void TMarketBetCountAdvConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBetCountMarketConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TBetCountMarketCondition*>(Condition))
        BetOddsFrame1->CtrlsToData(*condition->BetPrice());
}

// ---- TBetCountPerHourConditionFrame -------------------------------------------------

TBetCountPerHourConditionFrame::TBetCountPerHourConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    edBetCount = NewIntEdit(details, "edBetCount", -1, 10000, 0);
    // Saved by position: "Day" is entry 2 and is stored as TPeriod value 2. A new or moved entry
    // must be matched in the enum.
    cbPeriod = NewEnumList(details, "cbPeriod", {"Minute", "Hour", "Day"});
    AddSentence(details, {"The Number of Bets", "is", cbCmpKind, edBetCount, "per", cbPeriod});
    AddToBackground(details);

    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edBetCount, [this] { Changed(); });
    OnListChange(cbPeriod, [this] { Changed(); });
}

// This frame derives from TBaseRuleConditionFrame, so neither a selection nor a market is involved
// and there is no MarketChanged to follow.
void TBetCountPerHourConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TBetCountPerHourCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edBetCount->SetValue(condition->BetCount());
    SetListIndex(cbPeriod, condition->Period());
}

void TBetCountPerHourConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TBetCountPerHourCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetBetCount(edBetCount->Value());
    // The reverse of SetListIndex in DataToCtrls, so a period that was loaded and not touched is
    // written back unchanged.
    condition->SetPeriod(static_cast<TPeriod>(GetListIndex(cbPeriod)));
}

void TBetCountPerHourConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- bets in process ----------------------------------------------------------------

namespace {

// The two buttons in a "Condition Details" box; `changed` on each check.
void BuildBetsInProcess(TRuleSettingsFrame* frame, TRadioButtonEx*& inProcess,
    TRadioButtonEx*& none, const std::function<void()>& changed)
{
    // The two pointers are references to the caller's members and are set before AddRadioGroup
    // uses them, so the frame can read its buttons as soon as this returns.
    QGroupBox* details = NewDetailsBox(frame->BackgroundPanel());
    inProcess = NewRadioButton(details, "rbBetsInProcess", "Bets In Process");
    none = NewRadioButton(details, "rbNoBetsInProcess", "No Bets In Process");
    AddRadioGroup(details, {inProcess, none});
    frame->AddToBackground(details);
    for (TRadioButtonEx* button : {inProcess, none})
        button->OnClick = [changed](TRadioButtonEx*) { changed(); };
}

} // namespace

TSelectionBetsInProcessConditionFrame::TSelectionBetsInProcessConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    // Passes the frame's own members to be filled; until this call they point to nothing usable.
    BuildBetsInProcess(this, rbBetsInProcess, rbNoBetsInProcess, [this] { Changed(); });
}

void TSelectionBetsInProcessConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionBetsInProcessCondition*>(Condition);
    if (!condition)
        return;
    // One button of the pair is checked according to the flag; the guard keeps that from being
    // reported.
    const TInUpdate update(FInUpdate);
    (condition->BetsInProcess() ? rbBetsInProcess : rbNoBetsInProcess)->setChecked(true);
}

void TSelectionBetsInProcessConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    // One button is enough to save the pair: anything but "Bets In Process" being checked is
    // stored as false.
    if (auto* condition = dynamic_cast<TSelectionBetsInProcessCondition*>(Condition))
        condition->SetBetsInProcess(rbBetsInProcess->isChecked());
}

void TSelectionBetsInProcessConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TMarketBetsInProcessConditionFrame::TMarketBetsInProcessConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
{
    // Same pair of buttons as for a selection; what differs is the base frame and the extra report
    // in MarketChanged.
    BuildBetsInProcess(this, rbBetsInProcess, rbNoBetsInProcess, [this] { Changed(); });
}

void TMarketBetsInProcessConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketBetsInProcessCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    (condition->BetsInProcess() ? rbBetsInProcess : rbNoBetsInProcess)->setChecked(true);
}

void TMarketBetsInProcessConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TMarketBetsInProcessCondition*>(Condition))
        condition->SetBetsInProcess(rbBetsInProcess->isChecked());
}

// Passes the new market to the base frame before reporting, so that a listener reacting to
// DoChange does not see the old one there.
void TMarketBetsInProcessConditionFrame::MarketChanged()
{
    TMarketConditionFrame::MarketChanged();
    Changed();
}

void TMarketBetsInProcessConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TSelectionPLConditionFrame -----------------------------------------------------

TSelectionPLConditionFrame::TSelectionPLConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    QGroupBox* type = NewGroupBox(panel, "gbMarketType", TranslateText("Market Type"));
    rbWinMarket = NewRadioButton(type, "rbWinMarket", "Win Only");
    rbPlaceMarket = NewRadioButton(type, "rbPlaceMarket", "Place");
    rbEachWayMarket = NewRadioButton(type, "rbEachWayMarket", "Each-Way");
    AddSentence(type, {rbWinMarket, rbPlaceMarket, rbEachWayMarket});
    // The position here is the TMarketType value used in loading, saving and ShowOutcomePanel, so
    // the buttons have to stay in the order win, place, each-way.
    FMarketType = {rbWinMarket, rbPlaceMarket, rbEachWayMarket};
    // Gives ShowOutcomePanel at the end of the constructor a type to work with; without a checked
    // button it would hide all three outcomes.
    rbWinMarket->setChecked(true);
    AddToBackground(type);

    QGroupBox* details = NewDetailsBox(panel);
    // The outcome slot: one panel per market type, only the type's shown.
    auto* outcome = new QWidget(details);
    outcome->setObjectName(QStringLiteral("plOutcome"));
    // The three outcomes share one widget in the middle of the sentence, so changing the type
    // swaps the words there and leaves the rest of the sentence in place.
    auto* slot = new QHBoxLayout(outcome);
    slot->setContentsMargins(0, 0, 0, 0);
    plWin = new QLabel(TranslateText("WINS"), outcome);
    plWin->setObjectName(QStringLiteral("plWin"));
    cbPlace = NewEnumList(outcome, "cbPlace", {"WINS", "LOSES"});
    // For "Place" and "Each-Way" the panel that is shown or hidden is the list itself, while "Win
    // Only" has a fixed label and nothing to choose.
    plPlace = cbPlace;
    plPlace->setObjectName(QStringLiteral("cbPlace"));
    cbEachWay = NewEnumList(outcome, "cbEachWay", {"WINS", "IS PLACED", "LOSES"});
    plEachWay = cbEachWay;
    for (QWidget* widget : {plWin, plPlace, plEachWay})
        slot->addWidget(widget);
    cbCmpKind = NewCmpKindList(details);
    edAmount = NewFloatEdit(details, "edAmount", -10000, 10000, 100, 1);
    AddSentence(details,
        {"The selection's Profit/Loss if selection", outcome, "is", cbCmpKind, edAmount});
    AddToBackground(details);

    // The type buttons get their own handler, as they also change which outcome is visible.
    for (TRadioButtonEx* button : FMarketType)
        button->OnClick = [this](TRadioButtonEx*) { MarketTypeClicked(); };
    OnListChange(cbPlace, [this] { Changed(); });
    OnListChange(cbEachWay, [this] { Changed(); });
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edAmount, [this] { Changed(); });
    // The new widgets are not hidden by themselves, so the first choice has to be applied here
    // rather than on a first click.
    ShowOutcomePanel();
}

// Fills both outcome lists whatever the type is, so switching the type in the frame shows what the
// condition held for it.
void TSelectionPLConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionPLCondition*>(Condition);
    if (!condition)
        return;
    {
        const TInUpdate update(FInUpdate);
        SetRadioButtonIndex(FMarketType, condition->MarketType());
        SetListIndex(cbPlace, condition->PlaceOutcome());
        SetListIndex(cbEachWay, condition->EWOutcome());
        SetCmpKind(cbCmpKind, condition->CmpKind());
        edAmount->SetValue(condition->Amount());
    }
    // Needed after loading because setting a button in code is not relied on to bring up the
    // matching outcome.
    ShowOutcomePanel();
}

void TSelectionPLConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionPLCondition*>(Condition);
    if (!condition)
        return;
    condition->SetMarketType(static_cast<TMarketType>(RadioIndex(FMarketType)));
    // Both, whatever the type: the condition written into is a new one, and
    // the hidden list keeps what the condition held.
    condition->SetPlaceOutcome(static_cast<TPlaceOutcome>(GetListIndex(cbPlace)));
    // The casts need the entries in enum order: for each-way, WINS is 0, IS PLACED 1 and LOSES 2.
    condition->SetEWOutcome(static_cast<TEWOutcome>(GetListIndex(cbEachWay)));
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetAmount(edAmount->Value());
}

// Reporting before the swap loses nothing, since CtrlsToData reads the type and both lists and
// does not depend on what is visible.
void TSelectionPLConditionFrame::MarketTypeClicked()
{
    Changed();
    ShowOutcomePanel();
}

// At most one panel matches the index. With "Place" checked, cbPlace is shown and both the "WINS"
// label and the each-way list are hidden.
void TSelectionPLConditionFrame::ShowOutcomePanel()
{
    const int type = GetRadioButtonIndex(FMarketType);
    plWin->setVisible(type == mtWinOnly);
    plPlace->setVisible(type == mtPlace);
    plEachWay->setVisible(type == mtEachWay);
}

void TSelectionPLConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TMarketPLConditionFrame --------------------------------------------------------

TMarketPLConditionFrame::TMarketPLConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    QGroupBox* details = NewDetailsBox(panel);
    cbCmpKind = NewCmpKindList(details);
    edValue = NewFloatEdit(details, "edValue", -10000, 10000, 0, 1);
    AddSentence(details, {"The market's Profit/Loss", "is", cbCmpKind, edValue});
    AddToBackground(details);

    QGroupBox* type = NewGroupBox(panel, "gbPLType", TranslateText("Profit/Loss Type"));
    rbMin = NewRadioButton(type, "rbMin", "Min");
    rbMax = NewRadioButton(type, "rbMax", "Max");
    // CtrlsToData asks just whether this button is checked, so without a start value an unloaded
    // frame would save ptMax with no button marked.
    rbMin->setChecked(true);
    AddSentence(type, {rbMin, rbMax});
    AddToBackground(type);

    QGroupBox* net = NewGroupBox(panel, "gbNetPL", TranslateText("Net P/L"));
    chkNetPL = NewCheckBox(net, "chkNetPL", "Net P/L");
    AddSentence(net, {chkNetPL});
    AddToBackground(net);

    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edValue, [this] { Changed(); });
    // These two buttons are not kept in a list as in the other frames, because the type is read
    // from rbMin alone.
    for (TRadioButtonEx* button : {rbMin, rbMax})
        button->OnClick = [this](TRadioButtonEx*) { Changed(); };
    chkNetPL->OnClick = [this](TCheckBoxEx*) { Changed(); };
}

void TMarketPLConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketPLCondition*>(Condition);
    if (!condition)
        return;
    // From here to the end all controls are set silently. A type other than ptMin checks "Max",
    // which mirrors the test made in CtrlsToData.
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edValue->SetValue(condition->Value());
    (condition->PLType() == ptMin ? rbMin : rbMax)->setChecked(true);
    chkNetPL->setChecked(condition->NetPL());
}

void TMarketPLConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TMarketPLCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetValue(edValue->Value());
    condition->SetPLType(rbMin->isChecked() ? ptMin : ptMax);
    condition->SetNetPL(chkNetPL->isChecked());
}

// The market's profit/loss belongs to the market shown, so a new market counts as a change even
// though the settings stay as they are.
void TMarketPLConditionFrame::MarketChanged()
{
    TMarketConditionFrame::MarketChanged();
    Changed();
}

void TMarketPLConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TGreenUpAllConditionFrame ------------------------------------------------------

TGreenUpAllConditionFrame::TGreenUpAllConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    QGroupBox* price = NewGroupBox(panel, "gbGreenUpPrice", TranslateText("Greening Up Price"));
    rbAvailable = NewRadioButton(price, "rbAvailable", "Use available price");
    rbMostProfitable = NewRadioButton(price, "rbMostProfitable", "Use the most profitable price");
    // The list is kept because loading and saving go by position: "Use available price" is 0 and
    // "Use the most profitable price" is 1 in TGreeningUpPrice.
    FPrice = AddRadioGroup(price, {rbAvailable, rbMostProfitable});
    AddToBackground(price);

    QGroupBox* details = NewDetailsBox(panel);
    cbCmpKind = NewCmpKindList(details);
    edFuturePL = NewFloatEdit(details, "edFuturePL", -10000, 10000, 105, 1);
    AddSentence(details, {"The possible Hedged Profit/Loss", "is", cbCmpKind, edFuturePL});
    AddToBackground(details);

    for (TRadioButtonEx* button : FPrice)
        button->OnClick = [this](TRadioButtonEx*) { Changed(); };
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edFuturePL, [this] { Changed(); });
}

// Overwrites the price choice, the comparison and the amount together, or none of them when the
// condition is of another class.
void TGreenUpAllConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TGreenUpAllCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    SetRadioButtonIndex(FPrice, condition->GreenUpPrice());
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edFuturePL->SetValue(condition->FuturePL());
}

void TGreenUpAllConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TGreenUpAllCondition*>(Condition);
    if (!condition)
        return;
    // RadioIndex turns "nothing checked" into 0, so the cast yields the available price and not a
    // negative value.
    condition->SetGreenUpPrice(static_cast<TGreeningUpPrice>(RadioIndex(FPrice)));
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetFuturePL(edFuturePL->Value());
}

// Passes the market on first and then reports it like an edit, through the same guard.
void TGreenUpAllConditionFrame::MarketChanged()
{
    TMarketConditionFrame::MarketChanged();
    Changed();
}

void TGreenUpAllConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TGreenUpSelectionConditionFrame ------------------------------------------------

TGreenUpSelectionConditionFrame::TGreenUpSelectionConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    QGroupBox* price = NewGroupBox(panel, "gbGreenUpPrice", TranslateText("Greening Up Price"));
    rbAvailable = NewRadioButton(price, "rbAvailable", "Available Price");
    rbMostProfitable = NewRadioButton(price, "rbMostProfitable", "The Most Profitable Price");
    rbCustomPrice = NewRadioButton(price, "rbCustomPrice", "Custom Price");
    // Holds one choice more than the market frame, and its positions are cast to TGreenUpPriceNew
    // instead, so the two groups are not interchangeable.
    FPrice = AddRadioGroup(price, {rbAvailable, rbMostProfitable, rbCustomPrice});
    // Sits in the same box as the buttons, below them; ApplyChoice shows it just for "Custom
    // Price".
    piCustomPrice = new TPriceIdentFrame(price);
    piCustomPrice->setObjectName(QStringLiteral("piCustomPrice"));
    piCustomPrice->gbPrice()->setTitle(TranslateText("Custom Price"));
    BoxLayout(price)->addWidget(piCustomPrice);
    AddToBackground(price);

    QGroupBox* details = NewDetailsBox(panel);
    cbCmpKind = NewCmpKindList(details);
    edFuturePL = NewFloatEdit(details, "edFuturePL", -10000, 10000, 105, 1);
    // Positions are TPLTargetType values, and ApplyChoice compares the chosen one with
    // ttFixedAmount, so "Fixed Amount" has to stay at that value.
    cbFuturePLType = NewEnumList(details, "cbFuturePLType",
        {"Fixed Amount", "% Back Profit", "% Back Liability (Stake)", "% Lay Profit (Stake)",
            "% Lay Liability"});
    AddSentence(details, {"The possible Hedged Profit/Loss", "is", cbCmpKind});
    AddSentence(details, {edFuturePL, cbFuturePLType});
    AddToBackground(details);

    // The price buttons and the amount's type share a handler, as both decide how other controls
    // look: the buttons the custom price, the type the format of the amount.
    for (TRadioButtonEx* button : FPrice)
        button->OnClick = [this](TRadioButtonEx*) { PriceOrTypeChanged(); };
    // The inner odds frame has a single OnChange, and it is taken over here; a custom price edit
    // is then reported like the other fields.
    piCustomPrice->SingleOddsFrame1()->OnChange = [this](QWidget*) { Changed(); };
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edFuturePL, [this] { Changed(); });
    OnListChange(cbFuturePLType, [this] { PriceOrTypeChanged(); });
    // Brings visibility and format in line with the start values, before a condition is loaded.
    ApplyChoice();
}

void TGreenUpSelectionConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TGreenUpSelectionCondition*>(Condition);
    if (!condition)
        return;
    {
        const TInUpdate update(FInUpdate);
        SetRadioButtonIndex(FPrice, condition->GreenUpPriceNew());
        // Loaded also when another price is chosen, so that switching to "Custom Price" shows the
        // price the condition holds.
        piCustomPrice->SingleOddsFrame1()->DataToCtrls(*condition->CustomPrice());
        SetCmpKind(cbCmpKind, condition->CmpKind());
        edFuturePL->SetValue(condition->FuturePL());
        SetListIndex(cbFuturePLType, condition->FuturePLType());
    }
    // Comes after all the controls are set, since it reads both the price buttons and the type
    // list.
    ApplyChoice();
}

void TGreenUpSelectionConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TGreenUpSelectionCondition*>(Condition);
    if (!condition)
        return;
    condition->SetGreenUpPriceNew(static_cast<::TGreenUpPriceNew>(RadioIndex(FPrice)));
    // Written whether or not the custom price is visible, so choosing another price does not
    // discard it.
    piCustomPrice->SingleOddsFrame1()->CtrlsToData(*condition->CustomPrice());
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetFuturePL(edFuturePL->Value());
    condition->SetFuturePLType(static_cast<TPLTargetType>(GetListIndex(cbFuturePLType)));
}

// Changed may be silenced by FInUpdate, but ApplyChoice runs in either case, so the look of the
// frame follows the controls during loading too.
void TGreenUpSelectionConditionFrame::PriceOrTypeChanged()
{
    Changed();
    ApplyChoice();
}

void TGreenUpSelectionConditionFrame::ApplyChoice()
{
    piCustomPrice->setVisible(rbCustomPrice->isChecked());
    // A fixed amount uses the plain format; the other four types add a percent sign, so the same
    // number 105 is read as a sum in one case and as a percentage in the other.
    edFuturePL->SetFormat(GetListIndex(cbFuturePLType) == ttFixedAmount
            ? QStringLiteral("0.##")
            : QStringLiteral("0.##%"));
}

void TGreenUpSelectionConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TSelectionGreenUpStatusConditionFrame ------------------------------------------

TSelectionGreenUpStatusConditionFrame::TSelectionGreenUpStatusConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    // Three boxes and not a radio group: the condition may accept several states at once, for
    // example "Backed" together with "Equalized".
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    auto* heading = new QLabel(
        TranslateText("The selection's Trading Position is in the following state(s):"), details);
    BoxLayout(details)->addWidget(heading);
    chkOverbacked = NewCheckBox(details, "chkOverbacked", "Backed");
    chkEqualized = NewCheckBox(details, "chkEqualized", "Equalized");
    chkOverlayed = NewCheckBox(details, "chkOverlayed", "Layed");
    AddSentence(details, {chkOverbacked, chkEqualized, chkOverlayed});
    edMaxDiff = NewFloatEdit(details, "edMaxDiff", 0, 1, 0.05, 0.01);
    AddSentence(details, {"Equalization Criteria Threshold", edMaxDiff});
    // By this text, a profit of 10.03 if the selection wins and 10.00 if it loses differ by 0.03,
    // which is equalized at a threshold of 0.05 but backed at 0.02.
    lbInfo = NewInfoPanel(details, "lbInfo",
        TranslateText("The \"Equalization Criteria\" is the difference between the Profit/Loss "
                      "if the selection wins and the Profit/Loss if it loses.\n"
                      "Equalized: the criteria lies from -Threshold to +Threshold.\n"
                      "Backed: the criteria is greater than +Threshold.\n"
                      "Layed: the criteria is less than -Threshold."));
    BoxLayout(details)->addWidget(lbInfo);
    AddToBackground(details);

    // The boxes need no further handling on a click: none of them enables or hides another
    // control.
    for (TCheckBoxEx* box : {chkOverbacked, chkEqualized, chkOverlayed})
        box->OnClick = [this](TCheckBoxEx*) { Changed(); };
    OnEditChange(edMaxDiff, [this] { Changed(); });
}

void TSelectionGreenUpStatusConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionGreenUpStatusCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    // Each flag sets its own box. The captions differ from the flag names: "Backed" stands for
    // gsOverbacked and "Layed" for gsOverlayed.
    const TGreenUpStatuses states = condition->GreenUpStatuses();
    chkOverbacked->setChecked(states.testFlag(TradingPositionTypes::gsOverbacked));
    chkEqualized->setChecked(states.testFlag(TradingPositionTypes::gsEqualized));
    chkOverlayed->setChecked(states.testFlag(TradingPositionTypes::gsOverlayed));
    edMaxDiff->SetValue(condition->MaxDiff());
}

void TSelectionGreenUpStatusConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionGreenUpStatusCondition*>(Condition);
    if (!condition)
        return;
    // Starts empty and takes the three boxes as they are, so earlier states do not linger; with no
    // box checked the condition gets an empty set.
    TGreenUpStatuses states;
    states.setFlag(TradingPositionTypes::gsOverbacked, chkOverbacked->isChecked());
    states.setFlag(TradingPositionTypes::gsEqualized, chkEqualized->isChecked());
    states.setFlag(TradingPositionTypes::gsOverlayed, chkOverlayed->isChecked());
    condition->SetGreenUpStatuses(states);
    // The threshold is saved whichever states are checked, including when "Equalized" is not among
    // them, because it also bounds the other two.
    condition->SetMaxDiff(edMaxDiff->Value());
}

// The last gate before DoChange for the boxes and the threshold; while DataToCtrls holds FInUpdate
// it does nothing.
void TSelectionGreenUpStatusConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}
