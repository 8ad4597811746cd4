/*
 * Builds two dialogs that edit a pending stop loss held as a text record: one for a trading pair,
 * whose stake is picked from two given amounts, and one for a single bet with an editable stake. A
 * shared base lays out the trigger and the bet line, and takes the stake from the derived form to
 * work out the profit and loss. The entry functions set up the form, let LoadBet parse the text
 * into the controls, run the dialog and, once it is accepted, have SaveBet format a new text.
 * LoadBet comes last in the setup because it ends by computing what is shown.
 */
#include "fm_edit_pending_stop_loss.h"

#include <exchange/exchange_session.h>
#include <model/account_currency.h>
#include <model/betting_math.h>
#include <model/number_format.h>
#include <model/stop_loss_bets.h>
#include <model/theme_probe.h>
#include <model/view_settings.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/bet_line.h>
#include <ui/trading/market_grid.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// The heads and the bet line: name, odds, stake, if win, if lose.
using BetLine::ColWidth;
using BetLine::ColX;
using BetLine::HeaderHeight;
using BetLine::LineHeight;
constexpr int BodyWidth = BetLine::NarrowBodyWidth;

// Shared by the trigger and the bet's odds, so both accept the same range, 1.01 to 1000. The 100
// is a placeholder until LoadBet writes the record's price.
TOddsEdit* MakeOddsEdit(const QString& name, QWidget* parent)
{
    auto* edit = new TOddsEdit(parent);
    edit->setObjectName(name);
    edit->SetFormat(QStringLiteral("0.##"));
    edit->SetMin(1.01);
    edit->SetMax(1000);
    edit->SetCustomIncrement(0.01);
    edit->SetValue(100);
    return edit;
}

// Centres an edit of the designed height plus 2 in the bet line. It is 10 narrower than its
// column, which leaves a gap before the next one.
void PlaceInLine(QWidget* control, int col)
{
    const int top = (LineHeight - TBaseEdit::kDesignedHeight - 2) / 2;
    control->setGeometry(ColX[col], top, ColWidth[col] - 10, TBaseEdit::kDesignedHeight + 2);
}

// A parser that raises on a malformed field has not read the text either.
template <class TFields, class TParse> bool TryParse(TParse parse, const QString& text, TFields& fields)
{
    try {
        return parse(text, fields);
    } catch (const std::exception&) {
        // The parser may have filled some fields before it threw. They are reset because LoadBet
        // still passes the side and persistence to ShowSide after a failed parse.
        fields = TFields();
        return false;
    }
}

// The ladder's own value of a price shown as one of its ticks. The ladder's
// prices are sums of steps, a hair off the same price typed or read from a
// record; counting ticks between the typed ones would count one too many.
double OnLadder(double price)
{
    // One tick down and one up again lands on the value the ladder itself computes. If that
    // differs from the price, as for one lying between two ticks, the price is returned as it
    // came.
    const double ladder = GetNextOdds(false, GetPrevOdds(false, price));
    return CompareDouble(ladder, price) == 0 ? ladder : price;
}

} // namespace

TSignShape::TSignShape(QWidget* parent)
    : QWidget(parent)
{
}

void TSignShape::SetPenColor(const QColor& value)
{
    FPen = value;
    // Schedules a repaint; the new colour appears when paintEvent next runs.
    update();
}

void TSignShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(FPen, 1));
    painter.setBrush(Qt::NoBrush);
    // With a pen one pixel wide, Qt draws the right and bottom edges just outside the given
    // rectangle. A widget 32 wide therefore needs a rectangle 31 wide, or those two edges would be
    // clipped.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Lays out what both dialogs share and leaves column 2 of the bet line free. The derived
// constructor fills it through PlaceStakeControl and adds its own groups below the line.
TEditStopLossFormBase::TEditStopLossFormBase(
    QWidget* owner, TSettings* parentSettings, const QString& caption)
    : TBaseBetConfirmForm(owner, parentSettings)
{
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* trigger = new QWidget(Body());
    trigger->setObjectName(QStringLiteral("plTrigger"));
    auto* triggerLayout = new QHBoxLayout(trigger);
    triggerLayout->setContentsMargins(ColX[0], 0, 0, 0);
    triggerLayout->setSpacing(8);
    lbDescr = new QLabel(tr("Place the bet if the Last Traded Price (LTP) is"), trigger);
    lbDescr->setObjectName(QStringLiteral("lbDescr"));
    plSign = new TSignShape(trigger);
    plSign->setObjectName(QStringLiteral("plSign"));
    plSign->setFixedSize(32, TBaseEdit::kDesignedHeight + 2);
    lbSign = new QLabel(QStringLiteral("<="), plSign);
    lbSign->setObjectName(QStringLiteral("lbSign"));
    // No layout manages this label, so it copies the frame's size once. The frame must have its
    // fixed size by now.
    lbSign->setGeometry(plSign->rect());
    lbSign->setAlignment(Qt::AlignCenter);
    QFont bold = lbSign->font();
    bold.setBold(true);
    lbSign->setFont(bold);
    edTriggerOdds = MakeOddsEdit(QStringLiteral("edTriggerOdds"), trigger);
    edTriggerOdds->setFixedSize(ColWidth[1] - 10, TBaseEdit::kDesignedHeight + 2);
    triggerLayout->addWidget(lbDescr);
    triggerLayout->addWidget(plSign);
    triggerLayout->addWidget(edTriggerOdds);
    triggerLayout->addStretch(1);
    layout->addWidget(trigger);

    plHeader = new QWidget(Body());
    plHeader->setObjectName(QStringLiteral("plHeader"));
    plHeader->setFixedSize(BodyWidth, HeaderHeight);
    Label4 = MakeBetLineLabel(QStringLiteral("Label4"), tr("Stop Loss Odds"), plHeader, 1, 0, HeaderHeight);
    Label3 = MakeBetLineLabel(QStringLiteral("Label3"), tr("Stop Loss Stake"), plHeader, 2, 0, HeaderHeight);
    Label5 = MakeBetLineLabel(QStringLiteral("Label5"), tr("P/L if Win"), plHeader, 3, 0, HeaderHeight);
    Label6 = MakeBetLineLabel(QStringLiteral("Label6"), tr("P/L if Lose"), plHeader, 4, 0, HeaderHeight);
    layout->addWidget(plHeader);

    Panel1 = new QWidget(Body());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedSize(BodyWidth, LineHeight);
    lbContender = MakeBetLineLabel(QStringLiteral("lbContender"), QString(), Panel1, 0, 0, LineHeight);
    lbContender->setFont(bold);
    edOdds = MakeOddsEdit(QStringLiteral("edOdds"), Panel1);
    PlaceInLine(edOdds, 1);
    lbProfit = MakeBetLineLabel(QStringLiteral("lbProfit"), QString(), Panel1, 3, 0, LineHeight);
    lbPayout = MakeBetLineLabel(QStringLiteral("lbPayout"), QString(), Panel1, 4, 0, LineHeight);
    layout->addWidget(Panel1);
    // Starts in the back colour, from the settings or a fixed fallback when there are none.
    // ShowSide replaces it once the side of the bet is known.
    SetPanelColor(Panel1, FSettings ? FSettings->FBackColor : TColor(0xE9E1D2));
    SetLabelColor(lbContender, ContrastTextColor(PanelColor(Panel1)));
    plSign->SetPenColor(IsDarkTheme() ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::black));

    // The trigger alone changes nothing shown: it is only saved.
    edOdds->OnChange = [this](TBaseEdit*) { EditChanged(); };
    // Submit stays disabled until LoadBet has read a record, so an empty form cannot be accepted
    // through that button.
    SetParsed(false);
}

// The derived forms create the control without a parent. Panel1 becomes its parent here and from
// then on deletes it.
void TEditStopLossFormBase::PlaceStakeControl(QWidget* control)
{
    control->setParent(Panel1);
    PlaceInLine(control, 2);
}

// Applies to the trigger and the odds alike, so both step the same way. Switching it on also sets
// the step back to 0.01; switching it off leaves the stored step alone.
void TEditStopLossFormBase::SetUseCustomIncrement(bool value)
{
    for (TOddsEdit* edit : {edOdds, edTriggerOdds}) {
        edit->SetUseCustomIncrement(value);
        if (value)
            edit->SetCustomIncrement(0.01);
    }
}

void TEditStopLossFormBase::EditChanged()
{
    // While LoadBet fills the edits one by one, a recalculation would mix new and old values. It
    // is skipped here, and LoadBet calls Recalc itself when the fields are complete.
    if (!FInUpdate)
        Recalc();
}

// Keeps the flag and the button in step: the button stops the user from submitting an unread
// record, and SaveBet checks the flag again before it writes.
void TEditStopLossFormBase::SetParsed(bool value)
{
    FParsed = value;
    btnSubmit->setEnabled(value);
}

// Must run before Recalc and TrailingThreshold, which depend on FBetType, and before the text
// colours are chosen, since those are derived from the panel colour set here. A lay bet is shown
// as triggering when the price rises to the limit (>=), a back bet when it falls to it (<=).
void TEditStopLossFormBase::ShowSide(TBidType side, TBetPersistence persistence)
{
    FBetType = side;
    TColor color = side == btLay ? TColor(0xDBCBEA) : TColor(0xE9E1D2);
    if (FSettings)
        color = side == btLay ? FSettings->FLayColor : FSettings->FBackColor;
    SetPanelColor(Panel1, color);
    lbSign->setText(side == btLay ? QStringLiteral(">=") : QStringLiteral("<="));
    plSign->SetPenColor(IsDarkTheme() ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::black));
    SetBetPersistence(persistence);
}

// Shows the outcome of the stop loss bet by itself. Despite its name, lbPayout receives the result
// if the runner loses, matching the heading above it. The name's colour is chosen again because
// ShowSide may have changed the panel behind it.
void TEditStopLossFormBase::Recalc()
{
    const double stake = Stake();
    const TBetPL pl = CalcBetPL(FBetType, edOdds->Value(), stake);
    FormatDialogPL(lbProfit, pl.PLIfWin);
    FormatDialogPL(lbPayout, pl.PLIfLose);
    SetLabelColor(lbContender, ContrastTextColor(PanelColor(Panel1)));
    // Passes the edited bet on as a what-if bet, so it has to be sent again after a change of
    // odds, stake or side.
    ShowWhatIfBets({{FSelectionId, edOdds->Value(), stake, FBetType}}, false);
}

// ---- Stop loss of a trading pair ------------------------------------------

TEditPendingStopLossForm::TEditPendingStopLossForm(QWidget* owner, TSettings* parentSettings)
    : TEditStopLossFormBase(owner, parentSettings, tr("Edit Stop Loss"))
{
    setObjectName(QStringLiteral("EditPendingStopLossForm"));
    lbStake = new QLabel(QStringLiteral("0"));
    lbStake->setObjectName(QStringLiteral("lbStake"));
    lbStake->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    PlaceStakeControl(lbStake);
    // PlaceStakeControl gave the label the box of an edit. This call has to follow it to restore
    // the full line height, so that the stake lines up with the other labels.
    lbStake->setGeometry(ColX[2], 0, ColWidth[2], LineHeight);

    auto* options = new QWidget(Body());
    options->setObjectName(QStringLiteral("plOptions"));
    auto* optionsLayout = new QHBoxLayout(options);
    optionsLayout->setContentsMargins(ColX[0], 0, 0, 0);
    optionsLayout->setSpacing(16);
    chkTrailing = new TCheckBoxEx(tr("Trailing Stop Loss"), options);
    chkTrailing->setObjectName(QStringLiteral("chkTrailing"));
    chkSmartBets = new TCheckBoxEx(tr("Smart Bets"), options);
    chkSmartBets->setObjectName(QStringLiteral("chkSmartBets"));
    // Hidden and left out of the layout: it merely holds the loaded threshold as text. The value
    // that gets saved comes from TrailingThreshold().
    lbTrailingThreshold = new QLabel(QStringLiteral("0"), options);
    lbTrailingThreshold->setObjectName(QStringLiteral("lbTrailingThreshold"));
    lbTrailingThreshold->hide();
    optionsLayout->addWidget(chkTrailing);
    optionsLayout->addWidget(chkSmartBets);
    optionsLayout->addStretch(1);
    Body()->layout()->addWidget(options);
    Body()->layout()->addWidget(CreatePersistenceGroup(Body(), tr("Cancel")));
    // A second pointer to the group just created, not another widget. The object name is changed
    // along with it.
    GroupBox1 = gbBetPersistence;
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));

    // The toggled signal also fires when code changes the box, as LoadBet does, which is why the
    // handler checks FInUpdate.
    connect(chkSmartBets, &QCheckBox::toggled, this, [this](bool) { chkSmartBetsClick(); });
    FinishLayout();
    SetSelectionStripVisible(false);
}

QString TEditPendingStopLossForm::HelpTopic() const
{
    return QStringLiteral("EditStopLossDialog.htm");
}

// Call this before LoadBet, because it does not refresh the label or the profit and loss. The
// amounts are not part of the saved text; SaveBet records just the Smart Bets choice between them.
void TEditPendingStopLossForm::SetStakes(double normalStake, double hedgedStake)
{
    FNormalStake = normalStake;
    FHedgedStake = hedgedStake;
}

// The check box alone decides: ticked gives the hedged stake, unticked the normal one. The label,
// the profit and loss and the what-if bet all read the stake here, so they agree.
double TEditPendingStopLossForm::Stake() const
{
    return chkSmartBets->isChecked() ? FHedgedStake : FNormalStake;
}

void TEditPendingStopLossForm::chkSmartBetsClick()
{
    if (FInUpdate)
        return;
    UpdateStakeLabel();
    Recalc();
}

void TEditPendingStopLossForm::UpdateStakeLabel()
{
    // Uses the exchange's currency sign when one was set, otherwise that of the account. The
    // exchange must therefore be set before LoadBet.
    const QString sign = FBetfair ? FBetfair->CurrencySign() : GetAccountCurrencySymbol();
    // The format drops trailing zeros: 12.50 is shown as 12.5 and 10.00 as 10.
    lbStake->setText(sign + FormatFloat(u"0.##", Stake()));
    SetLabelColor(lbStake, ContrastTextColor(PanelColor(Panel1)));
}

void TEditPendingStopLossForm::LoadBet(
    const QString& eventName, const QString& contenderName, const QString& text)
{
    FInUpdate = true;
    // Clears the flag on leaving the method, also when something below throws. Otherwise later
    // edits by the user would no longer update the figures.
    const auto restore = qScopeGuard([this] { FInUpdate = false; });
    SetEventTitle(eventName);
    SetContenderText(lbContender, contenderName);
    TStopLossTextFields fields;
    // On failure the edits and the remembered ids keep their previous values, and SetParsed(false)
    // below keeps them from being saved.
    const bool parsed = TryParse(ParseStopLossText, text, fields);
    if (parsed) {
        FMarketId = fields.MarketId;
        FExchangeId = fields.ExchangeId;
        FSelectionId = fields.SelectionId;
        FHandicap = fields.Handicap;
        FCreationTime = fields.CreationTime;
        FBetRef = fields.BetRef;
        SetSelection(FSelectionId, FHandicap);
        edTriggerOdds->SetValue(fields.TriggerAt);
        edOdds->SetValue(fields.Odds);
        // Moves of the trigger are counted from what the edit shows.
        FOrigTriggerAt = edTriggerOdds->Value();
        // Kept together with the original trigger as the fixed base for TrailingThreshold().
        // Neither changes during editing, so moving the trigger back also brings the old threshold
        // back.
        FOrigTrailingThreshold = fields.TrailingThreshold;
        lbTrailingThreshold->setText(QString::number(fields.TrailingThreshold));
        chkTrailing->setChecked(fields.Trailing);
        chkSmartBets->setChecked(fields.SmartBets);
    }
    ShowSide(fields.BetType, fields.BetPersistence);
    SetParsed(parsed);
    // Comes after ShowSide, because the label's text colour depends on the panel colour of the
    // loaded side.
    UpdateStakeLabel();
    Recalc();
}

// Keeps the trailing distance in line with a trigger the user has moved. From a threshold of 10, a
// move counted as 3 ticks leaves 7, a move of 2 the other way gives 12, and a move of 12 stops at
// 0 instead of going to -2.
int TEditPendingStopLossForm::TrailingThreshold() const
{
    const double trigger = edTriggerOdds->Value();
    // Ticks the trigger moved towards the price it protects.
    const double from = OnLadder(FOrigTriggerAt);
    // Both ends go through OnLadder, so they carry the ladder's own rounding and an unmoved
    // trigger compares equal to itself.
    const double to = OnLadder(trigger);
    // Back and lay triggers lie on opposite sides of the price, so the arguments are swapped to
    // give a move towards it the same sign for both.
    const int moved = FBetType == btBack ? TicksBetween(to, from) : TicksBetween(from, to);
    // The subtraction is done in 64 bits so that it cannot wrap before the floor of zero is
    // applied.
    return static_cast<int>(std::max<qint64>(0, qint64(FOrigTrailingThreshold) - moved));
}

// Builds a complete new record: the ids, handicap, creation time and bet reference come unchanged
// from LoadBet, the rest from the controls. An unread record returns false and leaves the text as
// it was.
bool TEditPendingStopLossForm::SaveBet(QString& text) const
{
    if (!Parsed())
        return false;
    TStopLossTextFields fields;
    fields.MarketId = FMarketId;
    fields.ExchangeId = FExchangeId;
    fields.SelectionId = FSelectionId;
    fields.Handicap = FHandicap;
    fields.BetType = FBetType;
    fields.TriggerAt = edTriggerOdds->Value();
    fields.Odds = edOdds->Value();
    fields.Trailing = chkTrailing->isChecked();
    // Adjusted for the moved trigger even when the trailing box is unticked, so the stored number
    // still fits the saved trigger.
    fields.TrailingThreshold = TrailingThreshold();
    fields.SmartBets = chkSmartBets->isChecked();
    fields.BetPersistence = GetBetPersistence();
    fields.CreationTime = FCreationTime;
    // A placed stop loss keeps its bet: without the reference it would
    // trigger again and place a second closing bet.
    fields.BetRef = FBetRef;
    text = FormatStopLossText(fields);
    return true;
}

// ---- Stop loss of a single bet --------------------------------------------

TEditPendingSingleStopLossForm::TEditPendingSingleStopLossForm(
    QWidget* owner, TSettings* parentSettings)
    : TEditStopLossFormBase(owner, parentSettings, tr("Edit Single Stop Loss"))
{
    setObjectName(QStringLiteral("EditPendingSingleStopLossForm"));
    edStake = new TFloatEdit;
    edStake->setObjectName(QStringLiteral("edStake"));
    edStake->SetFormat(QStringLiteral("0.##"));
    // The range is set before the value. A stake of 0 is allowed by the edit.
    edStake->SetMin(0);
    edStake->SetMax(999999);
    edStake->SetIncrement(1);
    edStake->SetValue(0);
    PlaceStakeControl(edStake);
    Body()->layout()->addWidget(CreatePersistenceGroup(Body(), tr("None")));
    // Attached after the default stake was set, so building the form does not start a
    // recalculation.
    edStake->OnChange = [this](TBaseEdit*) { EditChanged(); };
    FinishLayout();
    SetSelectionStripVisible(false);
}

QString TEditPendingSingleStopLossForm::HelpTopic() const
{
    return QStringLiteral("EditSingleStopLossDialog.htm");
}

double TEditPendingSingleStopLossForm::Stake() const
{
    return edStake->Value();
}

// Works like the pair form's LoadBet, but the stake is read from the record itself, and there is
// no trailing, Smart Bets or bet reference to remember.
void TEditPendingSingleStopLossForm::LoadBet(
    const QString& eventName, const QString& contenderName, const QString& text)
{
    FInUpdate = true;
    const auto restore = qScopeGuard([this] { FInUpdate = false; });
    SetEventTitle(eventName);
    SetContenderText(lbContender, contenderName);
    TSingleStopLossTextFields fields;
    const bool parsed = TryParse(ParseSingleStopLossText, text, fields);
    if (parsed) {
        FMarketId = fields.MarketId;
        FExchangeId = fields.ExchangeId;
        FSelectionId = fields.SelectionId;
        FHandicap = fields.Handicap;
        FCreationTime = fields.CreationTime;
        SetSelection(FSelectionId, FHandicap);
        edTriggerOdds->SetValue(fields.TriggerAt);
        edOdds->SetValue(fields.Odds);
        edStake->SetValue(fields.Stake);
    }
    ShowSide(fields.BetType, fields.BetPersistence);
    SetParsed(parsed);
    // Called directly, so it runs although FInUpdate is still set. It is the one recalculation for
    // the three edits filled above.
    Recalc();
}

// The stake is written as the edit holds it. The side cannot be changed in this dialog, so
// FBetType is still the one that was loaded.
bool TEditPendingSingleStopLossForm::SaveBet(QString& text) const
{
    if (!Parsed())
        return false;
    TSingleStopLossTextFields fields;
    fields.MarketId = FMarketId;
    fields.ExchangeId = FExchangeId;
    fields.SelectionId = FSelectionId;
    fields.Handicap = FHandicap;
    fields.BetType = FBetType;
    fields.TriggerAt = edTriggerOdds->Value();
    fields.Odds = edOdds->Value();
    fields.Stake = edStake->Value();
    fields.BetPersistence = GetBetPersistence();
    fields.CreationTime = FCreationTime;
    text = FormatSingleStopLossText(fields);
    return true;
}

// ---- Entries ----------------------------------------------------------------

bool ShowEditPendingStopLoss(TSettings* settings, TBetfair* exchange, TMarketView* view, int row,
    const QString& eventName, const QString& contenderName, bool useCustomIncrement,
    double normalStake, double hedgedStake, QString& text)
{
    auto form = std::make_unique<TEditPendingStopLossForm>(nullptr, settings);
    // Declared after the form, so it is destroyed first, while the form still exists. It needs a
    // name: an unnamed temporary would end on this line, before the dialog has run.
    const TWhatIfCleanup cleanup(view);
    form->SetMarketView(view);
    form->SetBetfair(exchange);
    form->SetRow(row);
    // The stakes, the exchange and the increment are set before LoadBet, which displays the stake
    // with its currency sign and computes the profit and loss at once.
    form->SetStakes(normalStake, hedgedStake);
    form->SetUseCustomIncrement(useCustomIncrement);
    form->LoadBet(eventName, contenderName, text);
    if (form->exec() != QDialog::Accepted)
        return false;
    // The text serves as input and output. It is replaced here after acceptance; on Cancel the
    // caller's record is left as it was.
    return form->SaveBet(text);
}

bool ShowEditPendingSingleStopLoss(TSettings* settings, TBetfair* exchange, TMarketView* view,
    int row, const QString& eventName, const QString& contenderName, bool useCustomIncrement,
    QString& text)
{
    auto form = std::make_unique<TEditPendingSingleStopLossForm>(nullptr, settings);
    const TWhatIfCleanup cleanup(view);
    form->SetMarketView(view);
    form->SetBetfair(exchange);
    form->SetRow(row);
    form->SetUseCustomIncrement(useCustomIncrement);
    // The option can be chosen when the market has no in-play delay. Without a view the delay is
    // unknown and the option stays enabled; the null test has to come first, since the second half
    // uses the view.
    form->rbTakeSP->setEnabled(!view || view->InplayDelay() == 0);
    form->LoadBet(eventName, contenderName, text);
    if (form->exec() != QDialog::Accepted)
        return false;
    // False can mean an unread record as well as Cancel above. In both cases the caller's text is
    // unchanged.
    return form->SaveBet(text);
}
