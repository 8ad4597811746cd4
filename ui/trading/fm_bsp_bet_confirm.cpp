/*
 * Lets the user confirm or amend one bet at the starting price. ShowBSPBetConfirm sets the mode
 * and market first, then LoadBet decodes the bet record into the controls, exec() runs the dialog
 * and SaveBet encodes the result. Edits go through EditChanged to Recalc, which refreshes the
 * figures and the Submit button, while FInUpdate holds EditChanged back during loading. The limit
 * check box decides which controls show and whether the record is saved with a price limit.
 */
#include "fm_bsp_bet_confirm.h"

#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/view_settings.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/bet_line.h>
#include <ui/trading/market_grid.h>

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

using namespace BetLine;

namespace {

constexpr int BodyWidth = BetLine::NarrowBodyWidth;

} // namespace

TBSPBetConfirmForm::TBSPBetConfirmForm(QWidget* owner, TSettings* parentSettings)
    : TBaseBetConfirmForm(owner, parentSettings)
{
    setObjectName(QStringLiteral("BSPBetConfirmForm"));
    setWindowTitle(tr("Betfair Starting Price Bet Confirmation"));
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    plHeader = new QWidget(Body());
    plHeader->setObjectName(QStringLiteral("plHeader"));
    // Two rows with a gap of 4: the check box above, the column captions below.
    plHeader->setFixedSize(BodyWidth, 2 * HeaderHeight + 4);
    chkSetSPOddsLimit = new TCheckBoxEx(tr("Set SP odds limit"), plHeader);
    chkSetSPOddsLimit->setObjectName(QStringLiteral("chkSetSPOddsLimit"));
    chkSetSPOddsLimit->setGeometry(ColX[0], 0, 300, HeaderHeight);
    const int y = HeaderHeight + 4;
    lbOddsHeader = MakeBetLineLabel(
        QStringLiteral("lbOddsHeader"), tr("Set Your Min Odds"), plHeader, 1, y, HeaderHeight);
    lbStakeHeader = MakeBetLineLabel(
        QStringLiteral("lbStakeHeader"), tr("Your Stake"), plHeader, 2, y, HeaderHeight);
    lbPLIfWin = MakeBetLineLabel(
        QStringLiteral("lbPLIfWin"), tr("P/L if Win"), plHeader, 3, y, HeaderHeight);
    lbPLIfLose = MakeBetLineLabel(
        QStringLiteral("lbPLIfLose"), tr("P/L if Lose"), plHeader, 4, y, HeaderHeight);
    layout->addWidget(plHeader);

    // Creates the runner label and both editors as well, so everything that uses them has to
    // follow.
    plBetArea = MakeBetLinePanel(QStringLiteral("plBetArea"), Body(), BodyWidth,
        QStringLiteral("lbContender"), lbContender, edOdds, edStake, TOddsStep::Ladder);
    lbProfit = MakeBetLineLabel(QStringLiteral("lbProfit"), QString(), plBetArea, 3, 0, LineHeight);
    lbPayout = MakeBetLineLabel(QStringLiteral("lbPayout"), QString(), plBetArea, 4, 0, LineHeight);
    layout->addWidget(plBetArea);
    SetPanelColor(plBetArea, FSettings ? FSettings->FBackColor : TColor(0xE9E1D2));
    SetLabelColor(lbContender, ContrastTextColor(PanelColor(plBetArea)));

    edOdds->OnChange = [this](TBaseEdit*) { EditChanged(); };
    edStake->OnChange = [this](TBaseEdit*) { EditChanged(); };
    // clicked fires for user action only, so the setChecked in LoadBet neither runs the handler
    // nor writes the options.
    connect(chkSetSPOddsLimit, &QCheckBox::clicked, this, [this] { chkSetSPOddsLimitClick(); });
    FinishLayout();
}

QString TBSPBetConfirmForm::HelpTopic() const
{
    return QStringLiteral("BSPBetConfirmationDialog.htm");
}

// To be called before LoadBet, which reads FAmend to lock controls and set the range of the odds.
void TBSPBetConfirmForm::SetAmend(bool value)
{
    FAmend = value;
    if (value)
        setWindowTitle(tr("Amend SP Bet"));
}

void TBSPBetConfirmForm::SetUseCustomIncrement(bool value)
{
    // Without the custom increment the editor keeps the ladder steps chosen in the constructor;
    // with it the odds move by 0.01.
    edOdds->SetUseCustomIncrement(value);
    if (value)
        edOdds->SetCustomIncrement(0.01);
}

void TBSPBetConfirmForm::EditChanged()
{
    if (!FInUpdate)
        Recalc();
}

void TBSPBetConfirmForm::chkSetSPOddsLimitClick()
{
    if (FInUpdate)
        return;
    // The choice is stored at once and stays stored even if the dialog is then cancelled.
    UpdateLimitVisibility();
    TOptions& options = AppOptions();
    options.SetSPOddsLimit(chkSetSPOddsLimit->isChecked());
    options.WriteOptions();
}

// A record that cannot be decoded leaves the controls and fields at their defaults; the figures,
// captions and visibility are still brought up to date. SetMarketView has to run first, because
// SetSelection looks the runner up in the dialog's market.
void TBSPBetConfirmForm::LoadBet(
    const QString& eventName, const QString& contenderName, const QString& bet)
{
    {
        FInUpdate = true;
        // Resets the flag on every way out of the block, exceptions included; otherwise later
        // edits would no longer recalculate.
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        SetEventTitle(eventName);
        SetContenderText(lbContender, contenderName);
        TPlaceInstruction record;
        if (DecodePlaceInstruction(bet, record)) {
            FContenderId = static_cast<qint32>(record.SelectionId);
            FHandicap = record.Handicap;
            FBetPersistence = record.Persistence;
            FBidType = record.Side;
            FStake = record.Size;
            SetSelection(FContenderId, FHandicap);
            chkSetSPOddsLimit->setChecked(record.Category == bcLoC);
            chkSetSPOddsLimit->setEnabled(!FAmend);
            edOdds->SetValue(record.Price);
            if (FAmend) {
                // Read back from the editor and not from the record, so Recalc later compares two
                // values that went through the same editor.
                FOriginalOdds = edOdds->Value();
                // The limit may only move in the user's favour.
                if (FBidType == btBack)
                    edOdds->SetMax(FOriginalOdds);
                else
                    edOdds->SetMin(FOriginalOdds);
            }
            // For these bets the amount the user sees is BSPLiability, on the back side as well;
            // the record's Size is only carried along in FStake.
            edStake->SetValue(record.BSPLiability);
            edStake->SetEnabled(!FAmend);
            TColor color = FBidType == btLay ? TColor(0xDBCBEA) : TColor(0xE9E1D2);
            if (FSettings)
                color = FBidType == btLay ? FSettings->FLayColor : FSettings->FBackColor;
            SetPanelColor(plBetArea, color);
        }
        // Called directly because EditChanged is blocked here, so the figures are worked out once,
        // after both editors hold their values.
        Recalc();
    }
    UpdateCaptions();
    UpdateLimitVisibility();
}

void TBSPBetConfirmForm::UpdateCaptions()
{
    if (FBidType == btLay) {
        lbOddsHeader->setText(tr("Set Your Max Odds"));
        lbStakeHeader->setText(tr("Your Liability"));
    } else {
        lbOddsHeader->setText(tr("Set Your Min Odds"));
        lbStakeHeader->setText(tr("Your Stake"));
    }
}

// Without a limit there are no odds to work a profit from, so the figures go together with the
// odds editor. A hidden editor keeps its value, which is back when the box is checked again.
void TBSPBetConfirmForm::UpdateLimitVisibility()
{
    const bool visible = chkSetSPOddsLimit->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*> {
             lbOddsHeader, edOdds, lbPLIfWin, lbPLIfLose, lbProfit, lbPayout})
        widget->setVisible(visible);
}

// A back stake of 10 at 3.0 gives 10 * 3 - 10 = 20 on a win and -10 on a loss. A lay liability of
// 10 at 3.0 gives -10 on a win and 10 / (3 - 1) = 5 on a loss.
void TBSPBetConfirmForm::Recalc()
{
    const double odds = edOdds->Value();
    const double amount = edStake->Value();
    double ifWin = 0;
    double ifLose = 0;
    if (FBidType == btBack) {
        ifWin = amount * odds - amount;
        ifLose = -amount;
    } else {
        // The backers' stake that the liability covers at the limit.
        ifWin = -amount;
        // Odds of 1 or less would divide by zero or turn the sign, so they show 0.
        ifLose = odds > 1 ? amount / (odds - 1) : 0;
    }
    FormatDialogPL(lbProfit, ifWin);
    FormatDialogPL(lbPayout, ifLose);
    SetLabelColor(lbContender, ContrastTextColor(PanelColor(plBetArea)));
    // An amendment can be submitted only once the limit differs from the loaded one; a new bet can
    // be submitted at any time.
    btnSubmit->setEnabled(!FAmend || CompareDouble(odds, FOriginalOdds) != 0);
}

// Without a limit the price is written as 0 whatever the hidden editor holds. Size goes back as
// loaded, and the edited amount goes into the last argument.
void TBSPBetConfirmForm::SaveBet(QString& bet) const
{
    const bool limit = chkSetSPOddsLimit->isChecked();
    bet = EncodePlaceInstruction(FContenderId, FBidType, FBetPersistence,
        limit ? edOdds->Value() : 0, FStake, FHandicap, limit ? bcLoC : bcMoC, edStake->Value());
}

bool ShowBSPBetConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, int row,
    const QString& eventName, const QString& contenderName, bool useCustomIncrement, QString& bet,
    bool amend)
{
    auto form = std::make_unique<TBSPBetConfirmForm>(nullptr, settings);
    const TWhatIfCleanup cleanup(view);
    // Mode, market, session and step are set before LoadBet, because loading already uses them.
    form->SetAmend(amend);
    form->SetMarketView(view);
    form->SetBetfair(exchange);
    form->SetRow(row);
    form->SetUseCustomIncrement(useCustomIncrement);
    form->LoadBet(eventName, contenderName, bet);
    if (form->exec() != QDialog::Accepted)
        return false;
    form->SaveBet(bet);
    return true;
}
