/*
 * Runs the dialog for one runner's green-up bet and keeps the proposed side, odds and stake in
 * step with the market. Load copies the saved options and the caller's record into the edits, adds
 * a price listener and then asks for the first proposal. From there price changes, typed odds and
 * the two option boxes lead to RecalcGreenUp, which builds a new calculator and refills the edits
 * the user has left to it. FFilling silences the handlers while Load sets values, and FRecomputing
 * keeps the odds edit's own change from starting a second calculation. Market, view and row must
 * be set before Load.
 */
#include "fm_green_up_confirm.h"

#include <automation/auto_market.h>
#include <market/green_up.h>
#include <market/price_history.h>
#include <model/app_options.h>
#include <model/contender.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/market_grid.h>

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

TGreenUpConfirmForm::TGreenUpConfirmForm(QWidget* owner, TSettings* parentSettings)
    : TSingleBetConfirmForm(owner, parentSettings)
{
    setObjectName(QStringLiteral("GreenUpConfirmForm"));
    setWindowTitle(tr("Greening Up Confirmation"));

    // The two boxes get a row of their own above the heads, so that the
    // heads stay over their columns at any font size.
    auto* layout = static_cast<QVBoxLayout*>(Body()->layout());
    auto* plOptions = new QWidget(Body());
    plOptions->setObjectName(QStringLiteral("plOptions"));
    auto* options = new QHBoxLayout(plOptions);
    options->setContentsMargins(8, 0, 0, 0);
    options->setSpacing(16);
    chkLiveOdds = new TCheckBoxEx(tr("Live Odds"), plOptions);
    chkLiveOdds->setObjectName(QStringLiteral("chkLiveOdds"));
    chkAutoStake = new TCheckBoxEx(tr("Auto Stake"), plOptions);
    chkAutoStake->setObjectName(QStringLiteral("chkAutoStake"));
    options->addWidget(chkLiveOdds);
    options->addWidget(chkAutoStake);
    options->addStretch(1);
    // Inserting at the header's current index puts the option row directly above it and moves the
    // header down. The cast above relies on the base class giving Body a vertical box layout.
    layout->insertWidget(layout->indexOf(plHeader), plOptions);

    chkCancelAllBets = new TCheckBoxEx(tr("Cancel Bets"), Body());
    chkCancelAllBets->setObjectName(QStringLiteral("chkCancelAllBets"));
    layout->insertWidget(layout->indexOf(gbBetPersistence), chkCancelAllBets);

    chkAutoStake->OnClick = [this](TCheckBoxEx*) { chkAutoStakeClick(); };
    chkLiveOdds->OnClick = [this](TCheckBoxEx*) { chkLiveOddsClick(); };
    edOdds->OnChange = [this](TBaseEdit*) { edOddsChange(); };

    // The added row makes the dialog taller.
    const bool strip = SelectionStripVisible();
    // The strip is shown while FinishLayout runs, so that the layout is finished with it in place;
    // its earlier state is put back afterwards.
    SetSelectionStripVisible(true);
    FinishLayout();
    SetSelectionStripVisible(strip);
}

TGreenUpConfirmForm::~TGreenUpConfirmForm()
{
    // The listener's callback captures this dialog, and the shared price data can outlive it, so
    // the listener has to go first.
    StopListening();
}

void TGreenUpConfirmForm::StopListening()
{
    // Removal needs both the data and the listener, so it comes before the two are cleared; a
    // second call then does nothing.
    if (FPriceData && FGreenUpListener)
        FPriceData->RemovePriceListener(FGreenUpListener);
    FGreenUpListener = nullptr;
    FPriceData.reset();
}

QString TGreenUpConfirmForm::HelpTopic() const
{
    return QStringLiteral("GreeningUpConfirmationDialog.htm");
}

void TGreenUpConfirmForm::Load(
    const QString& eventName, const QString& contenderName, const QString& bet, bool cancelBets)
{
    {
        FFilling = true;
        const auto restore = qScopeGuard([this] { FFilling = false; });
        // Cleared first, so that a row outside the grid leaves 0 here instead of the runner of an
        // earlier Load.
        FSelectionId = 0;
        FHandicap = 0;
        if (TMarketView* view = MarketView(); view && Row() >= 0 && Row() < view->ItemCount()) {
            const TContender* runner = view->GetItem(Row());
            FSelectionId = runner->ContenderId();
            FHandicap = runner->Handicap();
        }
        const TOptions& options = AppOptions();
        chkAutoStake->setChecked(options.GreeningUpAutoStake());
        chkLiveOdds->setChecked(options.GreeningUpLiveOdds());
        chkCancelAllBets->setChecked(cancelBets);
        LoadBet(eventName, contenderName, bet);
        UpdateEditsEnabled();
    }
    // A repeated Load keeps the listener it already has instead of adding another. If no price
    // data is found, the dialog still works but follows no prices.
    if (TMarketView* view = MarketView(); view && !FGreenUpListener) {
        FPriceData = FindEventPriceData(view->ProductId, view->EventId);
        if (FPriceData) {
            FGreenUpListener = FPriceData->AddPriceListener();
            FGreenUpListener->SetOnPriceChange([this](TObject*) { RecalcGreenUp(); });
        }
    }
    // Runs after FFilling has dropped, since edOddsChange ignores changes made under it. The
    // listener reports price changes only, so the first proposal must be asked for here.
    RecalcGreenUp();
}

void TGreenUpConfirmForm::UpdateEditsEnabled()
{
    // An edit that follows the calculator is locked, because the next recalculation would
    // overwrite what is typed there.
    edStake->SetEnabled(!chkAutoStake->isChecked());
    edOdds->SetEnabled(!chkLiveOdds->isChecked());
}

void TGreenUpConfirmForm::RecalcGreenUp()
{
    // Setting the odds below can come back through edOddsChange; this flag stops that from
    // recursing. The guard also clears it on the early return.
    FRecomputing = true;
    const auto restore = qScopeGuard([this] { FRecomputing = false; });
    TSelectionGreenUpInfo info;
    bool found = false;
    if (FMarket) {
        TGreenUpCalc calc(*FMarket);
        // With Live Odds off, the typed odds replace the market's for this runner before Calc
        // runs, so the proposed stake fits the odds on screen.
        if (!chkLiveOdds->isChecked())
            calc.OverrideOdds(FSelectionId, edOdds->Value(), FHandicap);
        calc.Calc(AppOptions().GreeningUpPrice());
        found = calc.FindSelectionGreenUpInfo(FSelectionId, FHandicap, info);
    }
    // Reached without a market or when the calculator has no entry for the runner. The stake is
    // zeroed even with Auto Stake off, so a typed stake does not return when the runner is found
    // again.
    if (!found) {
        SetPanelColor(Panel1, 0xC0C0C0); // silver
        for (QWidget* widget : std::initializer_list<QWidget*> {edOdds, edStake, lbProfit, lbPayout, lbPLIfPlace})
            widget->hide();
        edStake->SetValue(0);
        EditChanged();
        return;
    }
    for (QWidget* widget : std::initializer_list<QWidget*> {edOdds, edStake, lbProfit, lbPayout})
        widget->show();
    lbPLIfPlace->setVisible(MarketView() && DialogMarket().Terms().EachWayDivisor > 0);
    SetBidType(info.GreenUpBet.BetType);
    UpdateColors();
    if (chkLiveOdds->isChecked())
        edOdds->SetValue(info.GreenUpBet.Odds);
    // A proposal marked Ignore counts as no bet, hence stake 0.
    if (chkAutoStake->isChecked())
        edStake->SetValue(info.Ignore ? 0 : info.GreenUpBet.Stake);
    // The side may have changed with the same edit values.
    EditChanged();
}

void TGreenUpConfirmForm::chkAutoStakeClick()
{
    // Load sets the boxes under FFilling; those changes must not be saved as the user's choice.
    if (FFilling)
        return;
    UpdateEditsEnabled();
    AppOptions().SetGreeningUpAutoStake(chkAutoStake->isChecked());
    AppOptions().WriteOptions();
    if (chkAutoStake->isChecked())
        RecalcGreenUp();
}

void TGreenUpConfirmForm::chkLiveOddsClick()
{
    if (FFilling)
        return;
    AppOptions().SetGreeningUpLiveOdds(chkLiveOdds->isChecked());
    AppOptions().WriteOptions();
    UpdateEditsEnabled();
    // Unticking needs no recalculation: the edit keeps the last live odds as the starting point
    // for typing.
    if (chkLiveOdds->isChecked())
        RecalcGreenUp();
}

void TGreenUpConfirmForm::edOddsChange()
{
    if (FFilling || InUpdate())
        return;
    // Odds typed by the user need a new proposal; odds set by RecalcGreenUp are already its result
    // and need just the refresh below.
    if (!FRecomputing)
        RecalcGreenUp();
    EditChanged();
}

void TGreenUpConfirmForm::PriceClicked(TBidType, double odds)
{
    // Only the odds: the side stays the calculator's.
    edOdds->SetValue(odds);
}

void TGreenUpConfirmForm::showEvent(QShowEvent* event)
{
    TSingleBetConfirmForm::showEvent(event);
    // Focus goes to the odds if they can be typed, otherwise to the stake. With both boxes ticked,
    // or both edits hidden, it is left alone.
    for (TBaseEdit* edit : std::initializer_list<TBaseEdit*> {edOdds, edStake})
        if (edit->isEnabled() && edit->isVisible() && edit->Edit1()->focusPolicy() != Qt::NoFocus) {
            edit->Edit1()->setFocus(Qt::OtherFocusReason);
            break;
        }
}

bool ShowGreenUpConfirm(TSettings* settings, TAutoMarket* market, TBetfair* exchange, bool& cancelBets,
    QString& bet, bool useCustomIncrement, const QString& contenderName, const QString& eventName, int row,
    TMarketView* view)
{
    auto form = std::make_unique<TGreenUpConfirmForm>(nullptr, settings);
    // Declared after the form and so destroyed before it, on cancel and on an exception from Load
    // as well.
    const TWhatIfCleanup cleanup(view);
    form->SetMarket(market);
    form->SetMarketView(view);
    form->SetBetfair(exchange);
    form->SetRow(row);
    form->SetUseCustomIncrement(useCustomIncrement);
    form->Load(eventName, contenderName, bet, cancelBets);
    // On cancel the caller's record and cancel flag stay as they were.
    if (form->exec() != QDialog::Accepted)
        return false;
    form->SaveBet(bet);
    cancelBets = form->chkCancelAllBets->isChecked();
    return true;
}
