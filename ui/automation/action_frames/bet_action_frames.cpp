/*
 * Builds the settings pages for the betting actions of a rule and moves their values between the
 * action object and the controls. Each constructor creates its boxes on the background panel,
 * hands them to the frame in display order and hooks up the callbacks that keep dependent controls
 * in step. DataToCtrls fills the controls from an action and CtrlsToData writes them back; both
 * run the base class first, then cast the action to the type the page edits. Radio groups stand
 * for enumerations by position, so button order, enumerator order and the casts here must change
 * together.
 */
#include <ui/automation/action_frames/bet_action_frames.h>

#include <automation/actions/dutching_action.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/actions/trade_action.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <model/translation.h>
#include <ui/automation/action_frames/action_groups.h>
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/automation/sub_frames/stake_frames.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Compares with btLay alone, so a group with no button checked (ItemIndex -1) counts as back.
// Callers therefore get a valid side in any state of the buttons.
TBidType SideOf(const TRadioGroupBox* betType)
{
    return betType->ItemIndex() == btLay ? btLay : btBack;
}

// An index read from a radio group as the enumeration; the first value when
// no button is checked.
template <typename E> E EnumOf(const TRadioGroupBox* group)
{
    // The cast holds only while the buttons stand in the order of the enumerators, counted from 0.
    // With the third button checked the result is the enumerator of value 2; with none checked, -1
    // is raised to 0.
    return static_cast<E>(std::max(group->ItemIndex(), 0));
}

// The parent owns the label, as with the other helpers here, so no caller deletes what it gets.
QLabel* NewLabel(QWidget* parent, const char* text)
{
    return new QLabel(TranslateText(text), parent);
}

// The object name is set apart from the caption and is not translated, so it stays the same in
// every language.
TCheckBoxEx* NewCheckBox(QWidget* parent, const char* name, const char* caption)
{
    auto* box = new TCheckBoxEx(TranslateText(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

TSimpleOffsetFrame* NewOffset(QWidget* parent, const char* name)
{
    auto* offset = new TSimpleOffsetFrame(parent);
    offset->setObjectName(QString::fromLatin1(name));
    return offset;
}

QGroupBox* NewGroup(QWidget* parent, const char* name, const char* title)
{
    auto* box = new QGroupBox(TranslateText(title), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

// ---- TBetControls ----------------------------------------------------------------

TBetControls::TBetControls(TMarketActionFrame* frame)
{
    // Calls into the frame at once, so the frame's TMarketActionFrame part must be constructed
    // before this object. A page that inherits both has to list the frame class ahead of
    // TBetControls.
    QWidget* panel = frame->BackgroundPanel();
    gbBetType = NewBetTypeGroup(panel);
    rbBackBet = gbBetType->Button(0);
    rbLayBet = gbBetType->Button(1);
    PriceIdentFrame1 = NewPriceFrame(panel, "PriceIdentFrame1", "Bet Odds");
    gbStake = new TStakeGroup(panel);
    edStake = gbStake->edStake();
    gbFoK = new TFillOrKillGroup(panel);
    gbPersistence = NewPersistenceGroup(panel);
    // The order of this list is the order in which the boxes are handed to the frame. A box left
    // out would still exist as a child of the panel but would not be passed to AddToBackground.
    for (QWidget* group : std::initializer_list<QWidget*> {
             gbBetType, PriceIdentFrame1, gbStake, gbFoK, gbPersistence})
        frame->AddToBackground(group);
    // The stake editor depends on the side of the bet, so each newly checked button passes the
    // side on. The callback keeps `this`, which ties it to the lifetime of these controls.
    gbBetType->OnClick = [this](TRadioButtonEx*) { edStake->SetBetType(SideOf(gbBetType)); };
}

// Fills the controls from the action without changing it. Shared by the single bet page and the
// page for TBackLayAllAction, which differ only in their base frame and the action type they
// accept.
void TBetControls::Load(const TPlaceBetAction& action)
{
    gbBetType->SetItemIndex(action.BetType());
    PriceIdentFrame1->SingleOddsFrame1()->DataToCtrls(*action.PriceIdent());
    edStake->DataToCtrls(*action.StakeIdent(), action.BetType());
    gbFoK->DataToCtrls(action.FoK(), action.FoKTime());
    gbPersistence->SetItemIndex(action.BetPersistence());
    // Sets the side once more, this time from the buttons. The stake editor then agrees with what
    // the box shows, whether or not SetItemIndex above made a button change and so ran OnClick.
    edStake->SetBetType(SideOf(gbBetType));
}

// The price and stake are written into the objects the action already holds, while the plain
// values go through its setters. Whatever Load reads has to be written here too, or the user's
// edit of it is lost.
void TBetControls::Save(TPlaceBetAction& action) const
{
    action.SetBetType(SideOf(gbBetType));
    PriceIdentFrame1->SingleOddsFrame1()->CtrlsToData(*action.PriceIdent());
    edStake->CtrlsToData(*action.StakeIdent());
    // The group hands its two values back by reference and the action takes them through separate
    // setters, hence the two locals.
    bool fok = false;
    int seconds = 0;
    gbFoK->CtrlsToData(fok, seconds);
    action.SetFoK(fok);
    action.SetFoKTime(seconds);
    action.SetBetPersistence(EnumOf<TBetPersistence>(gbPersistence));
}

// ---- TPlaceBetActionFrame ------------------------------------------------------

TPlaceBetActionFrame::TPlaceBetActionFrame(QWidget* parent)
    : TSelectionActionFrame(parent)
    , TBetControls(this)
{
}

// The cast yields null for a null action or one of another type; the bet controls then keep what
// they had, though the base class has still been called.
void TPlaceBetActionFrame::DataToCtrls(TRuleAction* Action)
{
    TSelectionActionFrame::DataToCtrls(Action);
    if (auto* action = dynamic_cast<TPlaceBetAction*>(Action))
        Load(*action);
}

// Mirrors DataToCtrls: the base part is saved in any case, the bet part only for a
// TPlaceBetAction.
void TPlaceBetActionFrame::CtrlsToData(TRuleAction* Action)
{
    TSelectionActionFrame::CtrlsToData(Action);
    if (auto* action = dynamic_cast<TPlaceBetAction*>(Action))
        Save(*action);
}

// ---- TBackLayAllActionFrame ----------------------------------------------------

TBackLayAllActionFrame::TBackLayAllActionFrame(QWidget* parent)
    : TMarketActionFrame(parent)
    , TBetControls(this)
{
}

// Accepts only TBackLayAllAction, though Load would take any TPlaceBetAction: a plain bet action
// passed here leaves the bet controls as they were.
void TBackLayAllActionFrame::DataToCtrls(TRuleAction* Action)
{
    TMarketActionFrame::DataToCtrls(Action);
    if (auto* action = dynamic_cast<TBackLayAllAction*>(Action))
        Load(*action);
}

void TBackLayAllActionFrame::CtrlsToData(TRuleAction* Action)
{
    TMarketActionFrame::CtrlsToData(Action);
    if (auto* action = dynamic_cast<TBackLayAllAction*>(Action))
        Save(*action);
}

// ---- TPlaceTradeActionFrame ----------------------------------------------------

TPlaceTradeActionFrame::TPlaceTradeActionFrame(QWidget* parent)
    : TSelectionActionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    gbTradeType = new TRadioGroupBox("gbTradeType", "Trade Type",
        {{"rbBackLay", "Back - Lay"}, {"rbLayBack", "Lay - Back"}}, Qt::Horizontal, panel);
    // The enumerators serve as button indexes, so the captions above must be listed in the order
    // of TTradeType.
    rbBackLay = gbTradeType->Button(ttBackLay);
    rbLayBack = gbTradeType->Button(ttLayBack);
    PriceIdentFrame1 = NewPriceFrame(panel, "PriceIdentFrame1", "Initial Bet Odds");

    QGroupBox* offsetBet = NewGroup(panel, "gbOffsetBet", "Offset Bet");
    gbOffsetBet = offsetBet;
    edOffsetBetPrice = NewOffset(offsetBet, "edOffsetBetPrice");
    chkOffsetSmartBets = NewCheckBox(offsetBet, "chkOffsetSmartBets", "Smart Bets");
    auto* offsetGrid = new QGridLayout(offsetBet);
    QLabel* offsetAt = NewLabel(offsetBet, "Offset At");
    offsetGrid->addWidget(offsetAt, 0, 0);
    offsetGrid->addWidget(edOffsetBetPrice, 0, 1);
    offsetGrid->addWidget(chkOffsetSmartBets, 1, 0, 1, 2);
    // Gives the spare width to the empty third column, so the label and the editor stay together
    // at the left instead of spreading across the box.
    offsetGrid->setColumnStretch(2, 1);

    gbStake = new TStakeGroup(panel);
    edStake = gbStake->edStake();

    gbStopLoss = new THeadedGroupBox("gbStopLoss", "chkStopLoss", "Stop Loss", panel);
    chkStopLoss = gbStopLoss->Heading();
    edTriggerAtOffset = NewOffset(gbStopLoss, "edTriggerAtOffset");
    edPlaceAtOffset = NewOffset(gbStopLoss, "edPlaceAtOffset");
    chkTrailing = NewCheckBox(gbStopLoss, "chkTrailing", "Trailing Stop Loss");
    chkSLSmartBets = NewCheckBox(gbStopLoss, "chkSLSmartBets", "Smart Bets");
    // The captions are added as inputs too, so they are greyed together with their editors when
    // the heading is unchecked.
    gbStopLoss->AddInput(NewLabel(gbStopLoss, "Trigger At"), 0, 0);
    gbStopLoss->AddInput(edTriggerAtOffset, 0, 1);
    gbStopLoss->AddInput(NewLabel(gbStopLoss, "Place At"), 1, 0);
    gbStopLoss->AddInput(edPlaceAtOffset, 1, 1);
    // The arguments are row 2, column 0 and a span of 2 columns: the check box lies under both the
    // caption and the editor column.
    gbStopLoss->AddInput(chkTrailing, 2, 0, 2);
    gbStopLoss->AddInput(chkSLSmartBets, 3, 0, 2);
    gbStopLoss->Grid()->setColumnStretch(2, 1);

    gbRepeat = new THeadedGroupBox("gbRepeat", "chkRepeat", "Repeat On Success", panel);
    chkRepeat = gbRepeat->Heading();
    // Accepts 1 to 500 and starts at 1, so a repeat count of 0 cannot be entered; no repeat is
    // expressed by clearing the heading.
    edRepeatCount = NewCountEdit(gbRepeat, "edRepeatCount", 1, 500);
    gbRepeat->AddInput(NewLabel(gbRepeat, "Repeat Count"), 0, 0);
    gbRepeat->AddInput(edRepeatCount, 0, 1);
    gbRepeat->Grid()->setColumnStretch(2, 1);

    gbFoK = new TFillOrKillGroup(panel);
    gbPersistence = NewPersistenceGroup(panel);
    for (QWidget* group : std::initializer_list<QWidget*> {gbTradeType, PriceIdentFrame1,
             gbOffsetBet, gbStake, gbStopLoss, gbRepeat, gbFoK, gbPersistence})
        AddToBackground(group);

    // The stake belongs to the first bet of the trade, so its side follows the first word of the
    // caption: "Lay - Back" gives btLay, "Back - Lay" gives btBack. No checked button counts as
    // back.
    gbTradeType->OnClick = [this](TRadioButtonEx*) {
        edStake->SetBetType(gbTradeType->ItemIndex() == ttLayBack ? btLay : btBack);
    };
}

void TPlaceTradeActionFrame::DataToCtrls(TRuleAction* Action)
{
    TSelectionActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TPlaceTradeAction*>(Action);
    if (!action)
        return;
    // The side of the opening bet, worked out by the same rule as in the OnClick callback. It is
    // needed twice below: when the stake is loaded and again at the end.
    const TBidType side = action->TradeType() == ttLayBack ? btLay : btBack;
    gbTradeType->SetItemIndex(action->TradeType());
    PriceIdentFrame1->SingleOddsFrame1()->DataToCtrls(*action->InitialBetPrice());
    edOffsetBetPrice->DataToCtrls(*action->OffsetBetPrice());
    chkOffsetSmartBets->setChecked(action->OffsetBetSmartBets());
    edStake->DataToCtrls(*action->StakeIdent(), side);
    chkStopLoss->setChecked(action->StopLoss());
    edTriggerAtOffset->DataToCtrls(*action->TriggerAtOffset());
    edPlaceAtOffset->DataToCtrls(*action->PlaceAtOffset());
    chkTrailing->setChecked(action->SLTrailing());
    chkSLSmartBets->setChecked(action->SLSmartBets());
    chkRepeat->setChecked(action->RepeatOnSuccess());
    edRepeatCount->SetValue(action->RepeatCount());
    gbFoK->DataToCtrls(action->FoK(), action->FoKTime());
    gbPersistence->SetItemIndex(action->BetPersistence());
    // Comes after the trade type has been set, so the stake editor ends on the action's side even
    // if SetItemIndex found the right button already checked and ran no callback.
    edStake->SetBetType(side);
    // Setting a check box to the state it already has signals no change, so the enabling is
    // applied outright instead of relying on the headings to report one.
    gbStopLoss->ApplyEnabling();
    gbRepeat->ApplyEnabling();
}

// The offsets, the two stop loss options and the repeat count are stored even while their heading
// is unchecked. Values the user typed are thus kept in the action and come back when the box is
// checked again.
void TPlaceTradeActionFrame::CtrlsToData(TRuleAction* Action)
{
    TSelectionActionFrame::CtrlsToData(Action);
    auto* action = dynamic_cast<TPlaceTradeAction*>(Action);
    if (!action)
        return;
    action->SetTradeType(EnumOf<TTradeType>(gbTradeType));
    PriceIdentFrame1->SingleOddsFrame1()->CtrlsToData(*action->InitialBetPrice());
    edOffsetBetPrice->CtrlsToData(*action->OffsetBetPrice());
    action->SetOffsetBetSmartBets(chkOffsetSmartBets->isChecked());
    edStake->CtrlsToData(*action->StakeIdent());
    action->SetStopLoss(chkStopLoss->isChecked());
    edTriggerAtOffset->CtrlsToData(*action->TriggerAtOffset());
    edPlaceAtOffset->CtrlsToData(*action->PlaceAtOffset());
    action->SetSLTrailing(chkTrailing->isChecked());
    action->SetSLSmartBets(chkSLSmartBets->isChecked());
    action->SetRepeatOnSuccess(chkRepeat->isChecked());
    action->SetRepeatCount(edRepeatCount->Value());
    bool fok = false;
    int seconds = 0;
    gbFoK->CtrlsToData(fok, seconds);
    action->SetFoK(fok);
    action->SetFoKTime(seconds);
    action->SetBetPersistence(EnumOf<TBetPersistence>(gbPersistence));
}

// ---- TPlaceSSLActionFrame ------------------------------------------------------

TPlaceSSLActionFrame::TPlaceSSLActionFrame(QWidget* parent)
    : TSelectionActionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    gbBetType = NewBetTypeGroup(panel);
    // Index 0 is back and 1 is lay, the order in which NewBetTypeGroup creates its buttons.
    rbBackBet = gbBetType->Button(0);
    rbLayBet = gbBetType->Button(1);
    piTriggerPrice = NewPriceFrame(panel, "piTriggerPrice", "Trigger Odds");
    piBetPrice = NewPriceFrame(panel, "piBetPrice", "Bet Odds");
    gbStake = new TStakeGroup(panel);
    edStake = gbStake->edStake();
    gbPersistence = NewPersistenceGroup(panel);
    for (QWidget* group : std::initializer_list<QWidget*> {
             gbBetType, piTriggerPrice, piBetPrice, gbStake, gbPersistence})
        AddToBackground(group);
    // Runs for changes made by code as well as by the user, which is why BetTypeClicked has to
    // tell the two apart through FInUpdate.
    gbBetType->OnClick = [this](TRadioButtonEx* sender) { BetTypeClicked(sender); };
}

// Does two things with different conditions: the stake editor follows the side at all times, the
// offset signs only when the change did not come from DataToCtrls. The sender is not needed, since
// the side is read from the group.
void TPlaceSSLActionFrame::BetTypeClicked(TRadioButtonEx*)
{
    const TBidType side = SideOf(gbBetType);
    edStake->SetBetType(side);
    if (FInUpdate)
        return;
    // A stop loss backs below and lays above the price it watches: the
    // user's side picks the direction of both offsets, a loaded action keeps
    // its own.
    const int sign = side == btBack ? osMinus : osPlus;
    // The enumerator is used as the entry index of the sign box, so the entries must stand in that
    // order. Choosing Lay puts osPlus into both the trigger and the bet price, replacing a sign
    // the user picked before; the other fields of the offsets are not touched here.
    for (const TPriceIdentFrame* price : {piTriggerPrice, piBetPrice})
        price->SingleOddsFrame1()->edOffset()->cbSign()->setCurrentIndex(sign);
}

void TPlaceSSLActionFrame::DataToCtrls(TRuleAction* Action)
{
    TSelectionActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TPlaceSSLAction*>(Action);
    if (!action)
        return;
    // Must be raised before SetItemIndex, which can run BetTypeClicked at once. Without it,
    // loading a lay action whose offsets carry a minus would turn the signs to plus.
    FInUpdate = true;
    gbBetType->SetItemIndex(action->BetType());
    piTriggerPrice->SingleOddsFrame1()->DataToCtrls(*action->TriggerPrice());
    piBetPrice->SingleOddsFrame1()->DataToCtrls(*action->BetPrice());
    edStake->DataToCtrls(*action->StakeIdent(), action->BetType());
    gbPersistence->SetItemIndex(action->BetPersistence());
    edStake->SetBetType(SideOf(gbBetType));
    // Lowered by hand, so a return added between the two assignments would leave the flag up, and
    // the user's later clicks would no longer set the offset signs.
    FInUpdate = false;
}

void TPlaceSSLActionFrame::CtrlsToData(TRuleAction* Action)
{
    TSelectionActionFrame::CtrlsToData(Action);
    auto* action = dynamic_cast<TPlaceSSLAction*>(Action);
    if (!action)
        return;
    // The signs of the offsets are not derived again from the side: they are saved with the two
    // prices below as the controls show them.
    action->SetBetType(SideOf(gbBetType));
    piTriggerPrice->SingleOddsFrame1()->CtrlsToData(*action->TriggerPrice());
    piBetPrice->SingleOddsFrame1()->CtrlsToData(*action->BetPrice());
    edStake->CtrlsToData(*action->StakeIdent());
    action->SetBetPersistence(EnumOf<TBetPersistence>(gbPersistence));
}

// ---- TPlaceBSPBetActionFrame ---------------------------------------------------

TPlaceBSPBetActionFrame::TPlaceBSPBetActionFrame(QWidget* parent)
    : TSelectionActionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    gbBetType = NewBetTypeGroup(panel);
    rbBackBet = gbBetType->Button(0);
    rbLayBet = gbBetType->Button(1);

    QGroupBox* amount = NewGroup(panel, "gbStakeLiability", "Stake/Liability");
    gbStakeLiability = amount;
    lbStake = NewLabel(amount, "Stake");
    lbStake->setObjectName(QStringLiteral("lbStake"));
    edAmount = new TAmountIdentFrame(amount);
    edAmount->setObjectName(QStringLiteral("edAmount"));
    // Links the caption to the first part of the amount editor, so that a shortcut key in the
    // caption moves the focus there.
    lbStake->setBuddy(edAmount->cbAmountType());
    auto* amountRow = new QHBoxLayout(amount);
    amountRow->addWidget(lbStake);
    amountRow->addWidget(edAmount, 1);

    gbOddsLimit = new THeadedGroupBox("gbOddsLimit", "chkSPOddsLimit", "SP Odds Limit", panel);
    chkSPOddsLimit = gbOddsLimit->Heading();
    lbMinMaxOdds = NewLabel(gbOddsLimit, "Min Odds");
    lbMinMaxOdds->setObjectName(QStringLiteral("lbMinMaxOdds"));
    edMinMaxOdds = new TOddsEdit(gbOddsLimit);
    edMinMaxOdds->setObjectName(QStringLiteral("edMinMaxOdds"));
    // Keeps the odds editor at its designed width when the box grows.
    edMinMaxOdds->setMaximumWidth(TBaseEdit::kDesignedWidth);
    lbMinMaxOdds->setBuddy(edMinMaxOdds->Edit1());
    gbOddsLimit->AddInput(lbMinMaxOdds, 0, 0);
    gbOddsLimit->AddInput(edMinMaxOdds, 0, 1);
    gbOddsLimit->Grid()->setColumnStretch(2, 1);
    // The heading is on in a new action.
    chkSPOddsLimit->setChecked(true);

    for (QWidget* group :
        std::initializer_list<QWidget*> {gbBetType, gbStakeLiability, gbOddsLimit})
        AddToBackground(group);
    gbBetType->OnClick = [this](TRadioButtonEx*) { ApplyBetTypeLabels(); };
    ApplyBetTypeLabels();
}

// One amount editor and one odds editor serve both sides; only their captions change. For a back
// bet they read "Stake" and "Min Odds", for a lay bet "Liability" and "Max Odds". The numbers are
// not converted, so switching sides gives the same figure another meaning.
void TPlaceBSPBetActionFrame::ApplyBetTypeLabels()
{
    const bool lay = SideOf(gbBetType) == btLay;
    lbStake->setText(TranslateText(lay ? "Liability" : "Stake"));
    lbMinMaxOdds->setText(TranslateText(lay ? "Max Odds" : "Min Odds"));
}

void TPlaceBSPBetActionFrame::DataToCtrls(TRuleAction* Action)
{
    TSelectionActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TPlaceBSPBetAction*>(Action);
    if (!action)
        return;
    gbBetType->SetItemIndex(action->BetType());
    // LiabilityAmt holds the amount for both sides: for a back bet the same field is the stake.
    edAmount->DataToCtrls(*action->LiabilityAmt());
    chkSPOddsLimit->setChecked(action->SPOddsLimit());
    edMinMaxOdds->SetValue(action->MinMaxOdds());
    // Called directly because SetItemIndex runs no callback when the action's side was already the
    // checked one.
    ApplyBetTypeLabels();
    gbOddsLimit->ApplyEnabling();
}

void TPlaceBSPBetActionFrame::CtrlsToData(TRuleAction* Action)
{
    TSelectionActionFrame::CtrlsToData(Action);
    auto* action = dynamic_cast<TPlaceBSPBetAction*>(Action);
    if (!action)
        return;
    action->SetBetType(SideOf(gbBetType));
    edAmount->CtrlsToData(*action->LiabilityAmt());
    // The limit and its odds are stored apart, so the odds stay in the action while the limit is
    // switched off.
    action->SetSPOddsLimit(chkSPOddsLimit->isChecked());
    action->SetMinMaxOdds(edMinMaxOdds->Value());
}

// ---- TDutchingActionFrame ------------------------------------------------------

namespace {

// The notes under the choice of selections.
const char* const kIndexesNote[] = {
    "Indexes example: <b>1-3, 5, e2</b><br>",
    "<br>",
    ("The string above specifies 5 selections: 3 selections (in the range from <b>1st</b> to "
     "<b>3rd</b>), <b>5th</b> selection specified by the single index "),
};

// Joins separately translated pieces into one paragraph of rich text, so the order of the pieces
// and the spaces at their ends matter. The quoted samples "5" and "e2" stay outside the
// translation because they are input syntax. The count in the text follows from the example: 1-3
// gives three selections, 5 one and e2 one, five in all.
QString IndexesNoteText()
{
    QString text;
    for (const char* line : kIndexesNote)
        text += TranslateText(line);
    text += QStringLiteral("\"<b>5</b>\"") + TranslateText(" and the last item ")
        + QStringLiteral("\"<b>e2</b>\"")
        + TranslateText(" which means <b>2nd</b> selection from the end.");
    return text;
}

constexpr char kRuleNote[]
    = "At runtime (when the strategy is assigned to a market), selections associated with all "
      "executed copies of the \"Apply-to-All\" rule are included in the list.";

// Returns the panel and hands the editor inside it back through `amount`. The panel is what gets
// shown or hidden, while the editor is what loads and saves the value.
QWidget* NewAmountPanel(
    QWidget* parent, const char* name, TMarketAmountIdentFrame*& amount, const char* amountName)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(panel);
    // Without margins the editor lines up with the other contents of the box that holds the panel.
    layout->setContentsMargins(0, 0, 0, 0);
    amount = new TMarketAmountIdentFrame(panel);
    amount->setObjectName(QString::fromLatin1(amountName));
    layout->addWidget(amount, 1);
    return panel;
}

} // namespace

TDutchingActionFrame::TDutchingActionFrame(QWidget* parent)
    : TMarketActionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    // Has captions of its own but keeps the back, lay order of the common bet type group, which
    // SideOf relies on.
    gbBetType = new TRadioGroupBox("gbBetType", "Bet Type",
        {{"rbBackBet", "Dutching (Back)"}, {"rbLayBet", "Dutching (Lay)"}}, Qt::Horizontal, panel);
    rbBackBet = gbBetType->Button(0);
    rbLayBet = gbBetType->Button(1);

    gbDutchingType = new TRadioGroupBox("gbDutchingType", "Dutching Type",
        {{"rbStakeAvailable", "Stake Available"}, {"rbProfit", "Required Profit"}}, Qt::Horizontal,
        panel);
    // The enumerators are the indexes here, so "Stake Available" must stay at the position of
    // dtMaxLiability and "Required Profit" at that of dtProfit.
    rbStakeAvailable = gbDutchingType->Button(dtMaxLiability);
    rbProfit = gbDutchingType->Button(dtProfit);
    plMaxLiability
        = NewAmountPanel(gbDutchingType, "plMaxLiability", edLiabilAmount, "edLiabilAmount");
    plReqProfit = NewAmountPanel(gbDutchingType, "plReqProfit", edProfitAmount, "edProfitAmount");
    // Both panels are placed in the box, and ApplyDutchingRules shows the one whose button is
    // checked.
    gbDutchingType->AddBelow(plMaxLiability);
    gbDutchingType->AddBelow(plReqProfit);

    SelectionSortingFrame1 = new TSelectionSortingFrame(panel);
    SelectionSortingFrame1->setObjectName(QStringLiteral("SelectionSortingFrame1"));
    cbSortBy = SelectionSortingFrame1->cbSortBy();
    cbSortOrder = SelectionSortingFrame1->cbSortOrder();

    QGroupBox* choose = NewGroup(panel, "gbChooseSelections", "Choose Selections");
    gbChooseSelections = choose;
    rbAll = new TRadioButtonEx(TranslateText("All"), choose);
    rbAll->setObjectName(QStringLiteral("rbAll"));
    // These three buttons stand in a plain group box, not a TRadioGroupBox, so the first choice
    // has to be checked here.
    rbAll->setChecked(true);
    rbIndexes = new TRadioButtonEx(TranslateText("Indexes:"), choose);
    rbIndexes->setObjectName(QStringLiteral("rbIndexes"));
    // Starts with the same example that the note below explains.
    edIndexes = new QLineEdit(QStringLiteral("1-3, 5, e2"), choose);
    edIndexes->setObjectName(QStringLiteral("edIndexes"));
    rbRule = new TRadioButtonEx(TranslateText("From the \"Apply-to-All\" Rule:"), choose);
    rbRule->setObjectName(QStringLiteral("rbRule"));
    cbRule = new QComboBox(choose);
    cbRule->setObjectName(QStringLiteral("cbRule"));
    // Sizes the box for a fixed number of characters, so a long rule name does not widen the whole
    // page.
    cbRule->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbRule->setMinimumContentsLength(20);
    cbRule->setMaxVisibleItems(20);

    plNotes = new QFrame(choose);
    plNotes->setObjectName(QStringLiteral("plNotes"));
    plNotes->setFrameShape(QFrame::StyledPanel);
    // The notes read as a hint: the tooltip colours of the current look.
    plNotes->setAutoFillBackground(true);
    // palette() returns a copy, so the new colours count only after setPalette. The text colour
    // reaches the two labels because child widgets inherit the palette of the frame.
    QPalette notes = plNotes->palette();
    notes.setColor(QPalette::Window, notes.color(QPalette::ToolTipBase));
    notes.setColor(QPalette::WindowText, notes.color(QPalette::ToolTipText));
    plNotes->setPalette(notes);
    lbIndexesNote = new QLabel(IndexesNoteText(), plNotes);
    lbIndexesNote->setObjectName(QStringLiteral("lbIndexesNote"));
    lbIndexesNote->setTextFormat(Qt::RichText);
    lbIndexesNote->setWordWrap(true);
    lbRuleNote = new QLabel(TranslateText(kRuleNote), plNotes);
    lbRuleNote->setObjectName(QStringLiteral("lbRuleNote"));
    // Plain text, unlike the note above, which needs its bold tags interpreted.
    lbRuleNote->setTextFormat(Qt::PlainText);
    lbRuleNote->setWordWrap(true);
    auto* notesLayout = new QVBoxLayout(plNotes);
    notesLayout->addWidget(lbIndexesNote);
    notesLayout->addWidget(lbRuleNote);

    auto* chooseGrid = new QGridLayout(choose);
    chooseGrid->addWidget(rbAll, 0, 0);
    chooseGrid->addWidget(rbIndexes, 1, 0);
    chooseGrid->addWidget(edIndexes, 1, 1);
    chooseGrid->addWidget(rbRule, 2, 0);
    chooseGrid->addWidget(cbRule, 2, 1);
    chooseGrid->addWidget(plNotes, 3, 0, 1, 2);
    chooseGrid->setColumnStretch(1, 1);

    QGroupBox* price = NewGroup(panel, "gbPrice", "Price");
    gbPrice = price;
    edBetPrice = new TSingleOddsFrame2(price);
    edBetPrice->setObjectName(QStringLiteral("edBetPrice"));
    auto* priceLayout = new QVBoxLayout(price);
    priceLayout->addWidget(edBetPrice);

    gbPersistence = NewPersistenceGroup(panel);
    for (QWidget* group : std::initializer_list<QWidget*> {gbBetType, gbDutchingType,
             SelectionSortingFrame1, gbChooseSelections, gbPrice, gbPersistence})
        AddToBackground(group);

    gbBetType->OnClick = [this](TRadioButtonEx*) { ApplyDutchingRules(); };
    gbDutchingType->OnClick = [this](TRadioButtonEx*) { ApplyDutchingRules(); };
    for (TRadioButtonEx* button : SelectionButtons())
        button->OnClick = [this](TRadioButtonEx*) { ApplySelectionRules(); };
    // Both rules run once by hand, as the callbacks were set after the first buttons had been
    // checked and have not run for them.
    ApplyDutchingRules();
    ApplySelectionRules();
}

// The position in this list is the value of TSelectionType: loading and saving both go through it,
// so reordering it would change the meaning of stored actions.
QList<TRadioButtonEx*> TDutchingActionFrame::SelectionButtons() const
{
    return {rbAll, rbIndexes, rbRule};
}

// Depends on both radio groups: the side picks the caption of the first button, the dutching type
// picks the visible amount. With Lay and "Required Profit" checked, the first button reads "Max.
// Liability" while only the profit amount is shown. Hiding a panel does not clear its value.
void TDutchingActionFrame::ApplyDutchingRules()
{
    const bool lay = SideOf(gbBetType) == btLay;
    rbStakeAvailable->SetCaption(TranslateText(lay ? "Max. Liability" : "Stake Available"));
    plMaxLiability->setVisible(rbStakeAvailable->isChecked());
    plReqProfit->setVisible(rbProfit->isChecked());
}

// Each input is usable only while its own button is checked; with "All" checked both are off.
// Their contents are kept.
void TDutchingActionFrame::ApplySelectionRules()
{
    SetControlEnabled(edIndexes, rbIndexes->isChecked());
    SetControlEnabled(cbRule, rbRule->isChecked());
}

void TDutchingActionFrame::DataToCtrls(TRuleAction* Action)
{
    TMarketActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TDutchingAction*>(Action);
    if (!action)
        return;
    gbBetType->SetItemIndex(action->BetType());
    gbDutchingType->SetItemIndex(action->DutchingType());
    edLiabilAmount->DataToCtrls(*action->LiabilAmt());
    edProfitAmount->DataToCtrls(*action->ProfitAmt());
    // The action and the sorting frame use separate enumerations with the same names, one in
    // RuleIdentTypes and one global. The casts carry the number across, so the enumerators of both
    // must keep equal values.
    TSelectionSortingIdent sorting;
    sorting.SetSortBy(static_cast<::TSortBy>(action->SortBy()));
    sorting.SetSortOrder(static_cast<::TSortOrder>(action->SortOrder()));
    SelectionSortingFrame1->DataToCtrls(sorting);
    SetRadioButtonIndex(SelectionButtons(), action->SelectionType());
    edIndexes->setText(action->Selections());

    {
        // The rules whose per-selection copies give the selections: every
        // other "Apply to All" rule of the strategy. A linked rule that is
        // no longer one of them is not offered, and nothing is chosen.
        const QSignalBlocker quiet(cbRule);
        // The box and FRules are emptied and refilled in step, so that entry i of the box always
        // belongs to FRules[i]. CtrlsToData depends on this pairing.
        cbRule->clear();
        FRules.clear();
        const std::shared_ptr<TAutoRule> linked = action->LinkedRuleDsgnTime();
        // Entry 0 stands for no link and is paired with an empty pointer in FRules.
        cbRule->addItem(TranslateText("(none)"));
        FRules.emplace_back();
        // Starts at "(none)" when the action has no link, and at -1 when it has one that is yet to
        // be found. Say the strategy holds the action's own rule, then B and D that repeat for
        // all, and D is linked: the entries become (none), B, D and chosen ends as 2.
        int chosen = linked ? -1 : 0;
        const TAutoRule* own = action->Rule();
        if (const std::shared_ptr<TAutoStrategy> strategy = action->Strategy()) {
            for (const std::shared_ptr<TAutoRule>& rule : strategy->RulesView()) {
                // Leaves out empty entries, the rule that owns this action, and rules that do not
                // repeat for all.
                if (!rule || rule.get() == own || !rule->RepeatForAll())
                    continue;
                // Must be read before addItem: the count at this point is the index the new entry
                // is about to get.
                if (rule == linked)
                    chosen = cbRule->count();
                cbRule->addItem(rule->RuleName());
                FRules.push_back(rule);
            }
        }
        // An index of -1 leaves the box without a choice. Saving in that state stores no linked
        // rule.
        cbRule->setCurrentIndex(chosen);
    }

    edBetPrice->DataToCtrls(*action->BetPrice());
    gbPersistence->SetItemIndex(action->BetPersistence());
    // Needed after loading because the buttons may already have matched the action, in which case
    // no callback has run.
    ApplyDutchingRules();
    ApplySelectionRules();
}

// Saves every input, including the hidden amount and the disabled index text and rule box, so a
// value survives while another choice is active.
void TDutchingActionFrame::CtrlsToData(TRuleAction* Action)
{
    TMarketActionFrame::CtrlsToData(Action);
    auto* action = dynamic_cast<TDutchingAction*>(Action);
    if (!action)
        return;
    action->SetBetType(SideOf(gbBetType));
    action->SetDutchingType(EnumOf<DutchingActionTypes::TDutchingType>(gbDutchingType));
    edLiabilAmount->CtrlsToData(*action->LiabilAmt());
    edProfitAmount->CtrlsToData(*action->ProfitAmt());
    action->SetSortBy(static_cast<RuleIdentTypes::TSortBy>(SelectionSortingFrame1->SortBy()));
    action->SetSortOrder(
        static_cast<RuleIdentTypes::TSortOrder>(SelectionSortingFrame1->SortOrder()));
    // With none of the three buttons checked the index is -1 and is raised to 0, the position of
    // "All".
    action->SetSelectionType(
        static_cast<TSelectionType>(std::max(GetRadioButtonIndex(SelectionButtons()), 0)));
    // Only outer spaces are removed; the text is stored without checking that it is a valid list
    // of indexes.
    action->SetSelections(edIndexes->text().trimmed());
    const int entry = cbRule->currentIndex();
    // FRules does not keep the rules alive, so lock() gives null for a rule destroyed since the
    // list was filled. Entry 0 gives null through its empty pointer, and -1 fails the range check;
    // in each of these cases the link is cleared. The bounds are tested before the cast to an
    // unsigned index.
    action->SetLinkedRuleDsgnTime(entry >= 0 && entry < static_cast<int>(FRules.size())
            ? FRules[static_cast<std::size_t>(entry)].lock()
            : nullptr);
    edBetPrice->CtrlsToData(*action->BetPrice());
    action->SetBetPersistence(EnumOf<TBetPersistence>(gbPersistence));
}
