/*
 * Builds the editors for six kinds of rule condition about traded volume and trading, and carries
 * their values between input controls and condition objects. Each constructor lays the inputs out
 * as a readable sentence and then ties them to the class's own Changed(). DataToCtrls and
 * CtrlsToData run the base frame's half first, then cast the condition to the class they edit and
 * leave their own inputs or fields alone if it is another. While a condition is being loaded,
 * FInUpdate makes Changed() swallow the inputs' signals; at other times Changed() passes them on
 * through DoChange().
 */
#include <ui/automation/condition_frames/volume_condition_frames.h>

#include <automation/conditions/bet_count_conditions.h>
#include <automation/conditions/money_conditions.h>
#include <model/translation.h>
#include <ui/automation/condition_frames/condition_frame_parts.h>
#include <ui/automation/selection_lookup.h>
#include <ui/automation/sub_frames/condition_sub_frames.h>
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>

#include <algorithm>

namespace {

// The caption comes in as source text and is translated here, so callers must not translate it
// first. The name becomes the Qt object name and is never shown.
TBetOddsFrame* NewBetOdds(QWidget* parent, const char* name, const char* caption)
{
    auto* odds = new TBetOddsFrame(parent);
    odds->setObjectName(QString::fromLatin1(name));
    odds->gbOdds()->setTitle(TranslateText(caption));
    return odds;
}

} // namespace

// ---- TMarketVolumeConditionFrame ----------------------------------------------------

TMarketVolumeConditionFrame::TMarketVolumeConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    edTotalMatched = NewFloatEdit(details, "edTotalMatched", 0, 100000000, 0, 1);
    AddSentence(details, {"The market's Volume", "is", cbCmpKind, edTotalMatched});
    AddToBackground(details);

    // The handlers are tied last, once both inputs exist, so filling the list and setting the
    // first amount do not count as edits.
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edTotalMatched, [this] { Changed(); });
}

// The base call comes first because it loads the part shared by market conditions. A condition of
// another class, or a null one, fails the cast and leaves the comparison and the amount as they
// were.
void TMarketVolumeConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketVolumeCondition*>(Condition);
    if (!condition)
        return;
    // Without the guard, setting the comparison could report a change while the amount still shows
    // the previous value. If the box showed 0 and the condition held 5000, a listener that
    // answered by calling CtrlsToData would write 0 over the 5000 before the next line had read
    // it.
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edTotalMatched->SetValue(condition->TotalMatched());
}

// The counterpart of DataToCtrls: both must cover the same fields, or a value would be shown and
// not stored, or stored and not shown.
void TMarketVolumeConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TMarketVolumeCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetTotalMatched(edTotalMatched->Value());
}

// A change of market counts as an edit of the condition, so it is passed on like a change of the
// inputs. The base handles it first, so listeners find the frame already switched.
void TMarketVolumeConditionFrame::MarketChanged()
{
    TMarketConditionFrame::MarketChanged();
    Changed();
}

// The one way out for this frame's edits: a new input has to be tied to this method too, or its
// changes go unreported.
void TMarketVolumeConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TSelectionVolumeConditionFrame -------------------------------------------------

TSelectionVolumeConditionFrame::TSelectionVolumeConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    edTotalMatched = NewFloatEdit(details, "edTotalMatched", 0, 10000000, 200, 1);
    AddSentence(details, {"The selection's Volume", "is", cbCmpKind, edTotalMatched});
    AddToBackground(details);
    edOdds = NewBetOdds(BackgroundPanel(), "edOdds", "Get Volume For");
    // The option's usual caption is replaced because the odds here do not test a price: they
    // choose the prices whose volume is counted.
    edOdds->rbAnyOdds()->SetCaption(TranslateText("All Odds"));
    AddToBackground(edOdds);

    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edTotalMatched, [this] { Changed(); });
    // The odds frame reports through a single callback instead of the list and edit helpers.
    // Assigning OnChange again elsewhere would replace this handler and silence edits of the odds.
    edOdds->OnChange = [this](QWidget*) { Changed(); };
}

void TSelectionVolumeConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionVolumeCondition*>(Condition);
    if (!condition)
        return;
    // The guard also spans the odds frame's load below, whose OnChange leads to the same
    // Changed().
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edTotalMatched->SetValue(condition->TotalMatched());
    edOdds->DataToCtrls(*condition->VolumePrice());
}

void TSelectionVolumeConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionVolumeCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetTotalMatched(edTotalMatched->Value());
    // The odds frame writes straight into the price object held by the condition, so no setter
    // follows. VolumePrice() must not be null here or in DataToCtrls.
    edOdds->CtrlsToData(*condition->VolumePrice());
}

void TSelectionVolumeConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TSelectionVolumePercentageConditionFrame ---------------------------------------

TSelectionVolumePercentageConditionFrame::TSelectionVolumePercentageConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    edVolumePrc = NewFloatEdit(details, "edVolumePrc", 0, 100, 100, 1);
    // The percent sign is only text after the input. The number is stored as typed, so 25 goes
    // into the condition as 25 and not as 0.25.
    AddSentence(
        details, {"The selection's Volume Percentage", "is", cbCmpKind, edVolumePrc, "%"});
    AddToBackground(details);

    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edVolumePrc, [this] { Changed(); });
}

void TSelectionVolumePercentageConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionVolumePercentageCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edVolumePrc->SetValue(condition->VolumePrc());
}

void TSelectionVolumePercentageConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionVolumePercentageCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetVolumePrc(edVolumePrc->Value());
}

void TSelectionVolumePercentageConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TSelectionRelativeVolumeConditionFrame -----------------------------------------

TSelectionRelativeVolumeConditionFrame::TSelectionRelativeVolumeConditionFrame(QWidget* parent)
    : TPairedSelectionConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    // The offset has its own sign, value and kind inputs and sits in the second sentence, so the
    // two lines read as one comparison of A's volume with B's.
    VolumeOffsetFrame1 = new TVolumeOffsetFrame(details);
    VolumeOffsetFrame1->setObjectName(QStringLiteral("VolumeOffsetFrame1"));
    AddSentence(details, {"The Selection A's Volume", "is", cbCmpKind});
    AddSentence(details, {"The Selection B's Volume", VolumeOffsetFrame1});
    AddToBackground(details);

    OnListChange(cbCmpKind, [this] { Changed(); });
    // The offset tells of no change itself: its three inputs do.
    OnListChange(VolumeOffsetFrame1->cbSign(), [this] { Changed(); });
    OnEditChange(VolumeOffsetFrame1->edValue(), [this] { Changed(); });
    OnListChange(VolumeOffsetFrame1->cbKind(), [this] { Changed(); });
}

// Tells the paired base where selection B is kept, so that it can load and store the second
// chooser. The pointer leads to the condition's own object and must not be used after the
// condition is gone. For a condition of another class the result is null.
TSelectionIdent* TSelectionRelativeVolumeConditionFrame::SecondSelectionIdent(
    TRuleCondition* Condition) const
{
    auto* condition = dynamic_cast<TSelectionRelativeVolumeCondition*>(Condition);
    return condition ? condition->SelectionIdent2() : nullptr;
}

void TSelectionRelativeVolumeConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TPairedSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionRelativeVolumeCondition*>(Condition);
    if (!condition)
        return;
    // This covers only the inputs set below. The flag drops when the method returns, while chooser
    // B's list may still be on its way; Changed() has a second test for that time.
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    VolumeOffsetFrame1->DataToCtrls(*condition->VolumeOffset());
}

void TSelectionRelativeVolumeConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TPairedSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionRelativeVolumeCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    VolumeOffsetFrame1->CtrlsToData(*condition->VolumeOffset());
}

// FInUpdate alone is not enough, since the look-up for B can finish after DataToCtrls has
// returned. Until then an edit of the comparison or the offset stays in its input without being
// reported, though CtrlsToData still reads it from there.
void TSelectionRelativeVolumeConditionFrame::Changed()
{
    // The frame counts as loading until chooser B has its list.
    if (!FInUpdate && !Lookup2().Pending())
        DoChange();
}

// ---- TSelectionTradedAmountConditionFrame -------------------------------------------

TSelectionTradedAmountConditionFrame::TSelectionTradedAmountConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    // The entries must stand in the order of TAmountKind's values, because the position in the
    // list is used as the enum value in both directions. Putting a new entry first would change
    // the meaning of conditions already stored.
    cbAmountKind = NewEnumList(details, "cbAmountKind",
        {"Last Traded Amount (LTA)", "Current Traded Amount (CTA)"});
    cbCmpKind = NewCmpKindList(details);
    edAmount = NewFloatEdit(details, "edAmount", 0, 100000, 100, 1);
    AddSentence(details, {"The selection's", cbAmountKind, "is", cbCmpKind, edAmount});
    AddToBackground(details);

    OnListChange(cbAmountKind, [this] { Changed(); });
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edAmount, [this] { Changed(); });
}

void TSelectionTradedAmountConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionTradedAmountCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    SetListIndex(cbAmountKind, condition->AmountKind());
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edAmount->SetValue(condition->Amount());
}

void TSelectionTradedAmountConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionTradedAmountCondition*>(Condition);
    if (!condition)
        return;
    // The cast checks nothing and relies on the order of the list: the first entry gives value 0,
    // the second gives 1.
    condition->SetAmountKind(static_cast<TAmountKind>(GetListIndex(cbAmountKind)));
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetAmount(edAmount->Value());
}

void TSelectionTradedAmountConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TSelectionTradeCountConditionFrame ---------------------------------------------

TSelectionTradeCountConditionFrame::TSelectionTradeCountConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    QGroupBox* details = NewDetailsBox(panel);
    cbCmpKind = NewCmpKindList(details);
    edTradeCount = NewIntEdit(details, "edTradeCount", -1, 10000, 0);
    AddSentence(details, {"The selection's Number of Trades", "is", cbCmpKind, edTradeCount});
    AddToBackground(details);

    QGroupBox* type = NewGroupBox(panel, "gbTradeType", TranslateText("Trade Type"));
    rbBackLay = new TRadioButtonEx(TranslateText("Back - Lay"), type);
    rbBackLay->setObjectName(QStringLiteral("rbBackLay"));
    rbLayBack = new TRadioButtonEx(TranslateText("Lay - Back"), type);
    rbLayBack->setObjectName(QStringLiteral("rbLayBack"));
    // One type is chosen from the start, so the group has a valid answer before a condition is
    // loaded. OnClick is not yet set, so this reports no change.
    rbBackLay->setChecked(true);
    AddSentence(type, {rbBackLay, rbLayBack});
    // The position in this list is the TTradeType value: 0 for Back - Lay, 1 for Lay - Back.
    // Loading, storing and the click handlers all go through it, so a new button has to be added
    // here in the enum's order.
    FTradeType = {rbBackLay, rbLayBack};
    AddToBackground(type);

    BetOddsFrame1 = NewBetOdds(panel, "BetOddsFrame1", "Initial Bet Odds");
    AddToBackground(BetOddsFrame1);

    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edTradeCount, [this] { Changed(); });
    for (TRadioButtonEx* button : FTradeType)
        button->OnClick = [this](TRadioButtonEx*) { Changed(); };
    BetOddsFrame1->OnChange = [this](QWidget*) { Changed(); };
}

void TSelectionTradeCountConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionTradeCountCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edTradeCount->SetValue(condition->TradeCount());
    // The stored trade type serves directly as the position of the button to check.
    SetRadioButtonIndex(FTradeType, condition->TradeType());
    BetOddsFrame1->DataToCtrls(*condition->InitialBetPriceNew());
}

void TSelectionTradeCountConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionTradeCountCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetTradeCount(edTradeCount->Value());
    // An index below 0, meaning that no button is checked, is raised to 0 and stored as Back -
    // Lay, so the cast never gets a negative number. An index of 1 passes through unchanged.
    condition->SetTradeType(static_cast<TTradeType>(std::max(GetRadioButtonIndex(FTradeType), 0)));
    // As with the volume's odds, the sub-frame fills the condition's own price object in place, so
    // InitialBetPriceNew() must not be null.
    BetOddsFrame1->CtrlsToData(*condition->InitialBetPriceNew());
}

void TSelectionTradeCountConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}
