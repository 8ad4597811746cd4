/*
 * Lets the user check and edit the odds, stake and persistence of one bet and hands it back as an
 * encoded record. LoadBet decodes the incoming record into the edits and the fields behind them.
 * From then on an edit or a clicked price leads to Recalc, which refreshes the profit and loss
 * labels, the what-if bet and the Submit state. FInUpdate holds off the edits' handlers while code
 * fills them. The modes and the market binding must be set before LoadBet, and SaveBet builds the
 * result from the current edits.
 */
#include "fm_single_bet_confirm.h"

#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/view_settings.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/bet_line.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

using namespace BetLine;

namespace {

constexpr int BodyWidth = BetLine::WideBodyWidth;

} // namespace

TSingleBetConfirmForm::TSingleBetConfirmForm(QWidget* owner, TSettings* parentSettings)
    : TBaseBetConfirmForm(owner, parentSettings)
{
    setObjectName(QStringLiteral("SingleBetConfirmForm"));
    setWindowTitle(tr("Single Bet Confirmation"));
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    plHeader = new QWidget(Body());
    plHeader->setObjectName(QStringLiteral("plHeader"));
    plHeader->setFixedSize(BodyWidth, HeaderHeight);
    Label4
        = MakeBetLineLabel(QStringLiteral("Label4"), tr("Your Odds"), plHeader, 1, 0, HeaderHeight);
    Label3 = MakeBetLineLabel(
        QStringLiteral("Label3"), tr("Your Stake"), plHeader, 2, 0, HeaderHeight);
    lbPLIfWinHeader = MakeBetLineLabel(
        QStringLiteral("lbPLIfWinHeader"), tr("P/L if Win"), plHeader, 3, 0, HeaderHeight);
    lbPLIfLoseHeader = MakeBetLineLabel(
        QStringLiteral("lbPLIfLoseHeader"), tr("P/L if Lose"), plHeader, 4, 0, HeaderHeight);
    lbPLIfPlaceHeader = MakeBetLineLabel(
        QStringLiteral("lbPLIfPlaceHeader"), tr("P/L if Placed"), plHeader, 5, 0, HeaderHeight);
    layout->addWidget(plHeader);

    Panel1 = MakeBetLinePanel(QStringLiteral("Panel1"), Body(), BodyWidth,
        QStringLiteral("lbContender"), lbContender, edOdds, edStake, TOddsStep::Cent);
    // Its own colour shows, whatever the dialog's.
    Panel1->setAttribute(Qt::WA_NoSystemBackground, false);
    lbContender->setWordWrap(false);
    lbProfit = MakeBetLineLabel(QStringLiteral("lbProfit"), QString(), Panel1, 3, 0, LineHeight);
    lbPayout = MakeBetLineLabel(QStringLiteral("lbPayout"), QString(), Panel1, 4, 0, LineHeight);
    lbPLIfPlace
        = MakeBetLineLabel(QStringLiteral("lbPLIfPlace"), QString(), Panel1, 5, 0, LineHeight);
    layout->addWidget(Panel1);

    layout->addWidget(CreatePersistenceGroup(Body(), tr("None")));

    cmdSubmit = new QAction(tr("&Submit"), this);
    cmdSubmit->setObjectName(QStringLiteral("cmdSubmit"));
    connect(cmdSubmit, &QAction::triggered, this, &QDialog::accept);
    // Clicks must reach accept only through cmdSubmit: triggering a disabled action does nothing,
    // so the action's state guards the button as well.
    disconnect(btnSubmit, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnSubmit, &QPushButton::clicked, cmdSubmit, &QAction::trigger);
    connect(cmdSubmit, &QAction::changed, this,
        [this] { btnSubmit->setEnabled(cmdSubmit->isEnabled()); });

    edOdds->OnChange = [this](TBaseEdit*) { EditChanged(); };
    edStake->OnChange = [this](TBaseEdit*) { EditChanged(); };
    // Persistence has no part in the profit and loss figures, but in amend mode it can be the only
    // change, so Submit is judged again.
    for (TRadioButtonEx* button : {rbCancel, rbKeep, rbTakeSP})
        connect(button, &QRadioButton::toggled, this, [this](bool) { UpdateSubmit(); });

    SetPanelColor(Panel1, FSettings ? FSettings->FBackColor : TColor(0xE9E1D2));
    UpdateColors();
    FinishLayout();
    SetSelectionStripVisible(AppOptions().ShowSingleBetDlgPriceData());
    UpdateSubmit();
}

QString TSingleBetConfirmForm::HelpTopic() const
{
    return QStringLiteral("SingleBetConfirmationDialog.htm");
}

// Must run before LoadBet, which records the original odds, stake and persistence only when FAmend
// is already set.
void TSingleBetConfirmForm::SetAmend(bool value)
{
    FAmend = value;
    if (value)
        setWindowTitle(tr("Amend Bet"));
}

// Leaves FAmend alone, so a pending bet can be confirmed unchanged and both its edits stay
// enabled. What it shares with amending is that PriceClicked refuses the other side.
void TSingleBetConfirmForm::SetAmendPendingBet(bool value)
{
    FAmendPendingBet = value;
    if (value) {
        setWindowTitle(tr("Amend Bet"));
        btnSubmit->setText(tr("&Ok"));
        cmdSubmit->setText(tr("&Ok"));
    }
}

void TSingleBetConfirmForm::SetUseCustomIncrement(bool value)
{
    edOdds->SetUseCustomIncrement(value);
    if (value)
        edOdds->SetCustomIncrement(0.01);
}

void TSingleBetConfirmForm::EditChanged()
{
    if (!FInUpdate)
        Recalc();
}

// If the record can't be decoded, the edits and the bet fields keep what they had, and the figures
// are still worked out from them.
void TSingleBetConfirmForm::LoadBet(
    const QString& eventName, const QString& contenderName, const QString& bet)
{
    FInUpdate = true;
    // Runs when the method returns, so the flag is still set during the closing Recalc. That call
    // is explicit because EditChanged ignores the values set here.
    const auto restore = qScopeGuard([this] { FInUpdate = false; });
    SetEventTitle(eventName);
    SetContenderText(lbContender, contenderName);
    FEachWay = MarketView() && CompareDouble(DialogMarket().Terms().EachWayDivisor, 0) > 0;
    lbPLIfPlaceHeader->setVisible(FEachWay);
    lbPLIfPlace->setVisible(FEachWay);
    if (FEachWay) {
        // Win, placed, lose from left to right.
        const int loseX = lbPLIfLoseHeader->x();
        // The lose and placed columns trade places: lose goes from column 4 to 5, placed from 5 to
        // 4. A second pass would trade them back, so this counts on one LoadBet per dialog, as
        // ShowSingleBetConfirm does.
        lbPLIfLoseHeader->move(lbPLIfPlaceHeader->x(), lbPLIfLoseHeader->y());
        lbPLIfPlaceHeader->move(loseX, lbPLIfPlaceHeader->y());
        lbPLIfPlace->move(lbPayout->x(), lbPLIfPlace->y());
        lbPayout->move(lbPLIfLoseHeader->x(), lbPayout->y());
    }
    TPlaceInstruction record;
    if (DecodePlaceInstruction(bet, record)) {
        FContenderId = static_cast<qint32>(record.SelectionId);
        FHandicap = record.Handicap;
        FBetCategory = record.Category;
        FBSPLiability = record.BSPLiability;
        SetSelection(FContenderId, FHandicap);
        // Set ahead of the edits because SetBetPersistence can toggle a radio button, whose
        // handler compares against these originals.
        if (FAmend) {
            FOriginalOdds = record.Price;
            FOriginalStake = record.Size;
            FOriginalBetPersistence = record.Persistence;
        }
        edOdds->SetValue(record.Price);
        edStake->SetValue(record.Size);
        FBidType = record.Side;
        UpdateColors();
        SetBetPersistence(record.Persistence);
        if (FAmend) {
            // What the edits made of the record's values is what counts as
            // unchanged.
            FOriginalOdds = edOdds->Value();
            FOriginalStake = edStake->Value();
        }
    }
    Recalc();
}

void TSingleBetConfirmForm::UpdateColors()
{
    TColor color = 0xE9E1D2;
    if (FSettings)
        color = FBidType == btLay ? FSettings->FLayColor : FSettings->FBackColor;
    SetPanelColor(Panel1, color);
    SetLabelColor(lbContender, ContrastTextColor(color));
}

// Reads both edits afresh each time, so it can be called after any change. It doesn't look at
// FInUpdate; callers decide when it runs.
void TSingleBetConfirmForm::Recalc()
{
    const double odds = edOdds->Value();
    const double stake = edStake->Value();
    if (FEachWay) {
        const TEachWayBetPL pl
            = CalcEachWayBetPL(FBidType, odds, stake, plSelection->EachWayDivisor());
        FormatDialogPL(lbProfit, pl.PLIfWin);
        FormatDialogPL(lbPayout, pl.PLIfLose);
        FormatDialogPL(lbPLIfPlace, pl.PLIfPlaced);
    } else {
        const TBetPL pl = CalcBetPL(FBidType, odds, stake);
        FormatDialogPL(lbProfit, pl.PLIfWin);
        FormatDialogPL(lbPayout, pl.PLIfLose);
    }
    // Changing one value locks the other. With originals 3.0 and 10, odds of 3.1 disable the stake
    // edit; going back to 3.0 enables both again. If both values differ, both edits stay enabled.
    if (FAmend) {
        const bool oddsSame = SameValue(odds, FOriginalOdds);
        const bool stakeSame = SameValue(stake, FOriginalStake);
        if (oddsSame && stakeSame) {
            edStake->SetEnabled(true);
            edOdds->SetEnabled(true);
        } else {
            edStake->SetEnabled(!stakeSame);
            edOdds->SetEnabled(!oddsSame);
        }
    }
    UpdateWhatIf();
    UpdateSubmit();
}

void TSingleBetConfirmForm::UpdateWhatIf()
{
    ShowWhatIfBets({{FContenderId, edOdds->Value(), edStake->Value(), FBidType}}, true);
}

// An existing bet can't change sides, so when amending, a price from the other side is ignored.
// Otherwise the click sets side and odds together.
void TSingleBetConfirmForm::PriceClicked(TBidType side, double odds)
{
    if ((FAmend || FAmendPendingBet) && side != FBidType)
        return;
    {
        // Keeps the odds edit's handler from recalculating with the new odds and the old side; the
        // one Recalc below sees both.
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        edOdds->SetValue(odds);
        FBidType = side;
        UpdateColors();
    }
    Recalc();
}

bool TSingleBetConfirmForm::SubmitAllowed()
{
    const double stake = edStake->Value();
    if (stake <= 0)
        return false;
    if (!FAmend)
        return true;
    // An amendment must differ from the loaded bet in at least one of the three values. SameValue
    // compares with a tolerance, so floating-point noise doesn't count as a change.
    return !SameValue(edOdds->Value(), FOriginalOdds) || !SameValue(stake, FOriginalStake)
        || GetBetPersistence() != FOriginalBetPersistence;
}

void TSingleBetConfirmForm::UpdateSubmit()
{
    cmdSubmit->setEnabled(SubmitAllowed());
    // The action signals a change only when its state really changes, so the button is also set
    // directly to keep the two in step.
    btnSubmit->setEnabled(cmdSubmit->isEnabled());
}

// Handicap, category and BSP liability go back as LoadBet read them; the rest comes from the
// dialog's current state.
void TSingleBetConfirmForm::SaveBet(QString& bet) const
{
    bet = EncodePlaceInstruction(FContenderId, FBidType, GetBetPersistence(), edOdds->Value(),
        edStake->Value(), FHandicap, FBetCategory, FBSPLiability);
}

bool ShowSingleBetConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, int row,
    const QString& eventName, const QString& contenderName, bool useCustomIncrement, QString& bet,
    bool amend, bool amendPendingBet)
{
    auto form = std::make_unique<TSingleBetConfirmForm>(nullptr, settings);
    // Declared after the form, so it is destroyed before the form on every way out, cancelling
    // included.
    const TWhatIfCleanup cleanup(view);
    form->SetAmend(amend);
    form->SetAmendPendingBet(amendPendingBet);
    form->SetMarketView(view);
    form->SetBetfair(exchange);
    form->SetRow(row);
    form->SetUseCustomIncrement(useCustomIncrement);
    // Taking the starting price is offered only while the market has no in-play delay, or when
    // there is no view to ask.
    form->rbTakeSP->setEnabled(!view || view->InplayDelay() == 0);
    form->LoadBet(eventName, contenderName, bet);
    if (form->exec() != QDialog::Accepted)
        return false;
    form->SaveBet(bet);
    return true;
}
