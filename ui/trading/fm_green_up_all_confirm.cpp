/*
 * Shows a dialog with one row per proposed bet and turns the ticked rows back into bet records.
 * ShowGreenUpAllConfirm hands over the market, view and exchange, then calls Load, which decodes
 * the incoming records into rows and runs Recompute. Price changes and edits of ticks or odds lead
 * back to Recompute, which gives the rows' fixed odds to the calculator, matches the rows to its
 * answer and ends in UpdateTotals for the profit figures, what-if bets and buttons. FInUpdate and
 * FInUpdateLiveOdds mark changes made by the code itself, so that the row handlers ignore them.
 */
#include "fm_green_up_all_confirm.h"

#include <automation/auto_market.h>
#include <exchange/exchange_session.h>
#include <market/green_up.h>
#include <market/market_helpers.h>
#include <market/price_history.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/exception.h>
#include <model/number_format.h>
#include <model/view_settings.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/message_box.h>
#include <ui/controls/pl_utils.h>
#include <ui/trading/fr_bet_item.h>
#include <ui/trading/green_up_availability.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/markup_text.h>

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

using F = TBetItemFrame;
// The rows' live-odds box takes the offset column, which this dialog hides.
constexpr int LiveOddsX = F::kOffsetX;
// Right edge of the last column in use, so the heads and the rows share one minimum width and stay
// aligned.
constexpr int RowWidth = F::kOffsetX + F::kOffsetWidth;

// Heads are placed by fixed coordinates rather than by a layout, because the rows use the same
// column constants; a layout would let the two drift apart.
QLabel* HeadLabel(const QString& name, const QString& text, QWidget* parent, int x, int width)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(x, 0, width, 20);
    return label;
}

// An entry must both belong to the green-up-all set and not be ignored; Recompute drops or never
// creates a row for one that fails either test.
bool Counts(const TSelectionGreenUpInfo& info)
{
    return info.InGreenUpAll && !info.Ignore;
}

} // namespace

TGreenUpAllConfirmForm::TGreenUpAllConfirmForm(QWidget* owner, TSettings* parentSettings)
    : TBaseBetConfirmForm(owner, parentSettings)
{
    setObjectName(QStringLiteral("GreenUpAllConfirmForm"));
    setWindowTitle(tr("Green Up All Confirmation"));
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    plHeads = new QWidget(Body());
    plHeads->setObjectName(QStringLiteral("plHeads"));
    plHeads->setFixedHeight(20);
    plHeads->setMinimumWidth(RowWidth);
    Label3 = HeadLabel(QStringLiteral("Label3"), tr("Selection"), plHeads, F::kNameX + 20, F::kNameWidth - 20);
    Label1 = HeadLabel(QStringLiteral("Label1"), tr("Odds"), plHeads, F::kOddsX, F::kOddsWidth);
    Label2 = HeadLabel(QStringLiteral("Label2"), tr("Stake"), plHeads, F::kStakeX, F::kStakeWidth);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label5 = HeadLabel(QStringLiteral("Label5"), tr("Profit/Loss"), plHeads, F::kPLX + 8, F::kPLWidth);
    Label4 = HeadLabel(QStringLiteral("Label4"), tr("Live Odds"), plHeads, LiveOddsX, F::kOffsetWidth + 16);
    layout->addWidget(plHeads);

    ScrollBox1 = CreateBetRowArea(Body(), plRows);
    // Wheel events over the rows go through eventFilter, so the filter must sit on the viewport,
    // which receives them, and not on the scroll area.
    ScrollBox1->viewport()->installEventFilter(this);
    layout->addWidget(ScrollBox1, 1);

    auto* band = new QGridLayout();
    band->setHorizontalSpacing(12);
    chkLiveOdds = new TCheckBoxEx(tr("Live Odds"), Body());
    chkLiveOdds->setObjectName(QStringLiteral("chkLiveOdds"));
    btnRefreshOdds = new QPushButton(tr("&Refresh Odds"), Body());
    btnRefreshOdds->setObjectName(QStringLiteral("btnRefreshOdds"));
    btnSelectAll = new QPushButton(tr("Select &All"), Body());
    btnSelectAll->setObjectName(QStringLiteral("btnSelectAll"));
    btnSelectNone = new QPushButton(tr("Select &None"), Body());
    btnSelectNone->setObjectName(QStringLiteral("btnSelectNone"));
    Label6 = new QLabel(tr("Future P/L:"), Body());
    Label6->setObjectName(QStringLiteral("Label6"));
    lbFuturePL = new QLabel(QStringLiteral("n/a"), Body());
    lbFuturePL->setObjectName(QStringLiteral("lbFuturePL"));
    QFont bold = lbFuturePL->font();
    bold.setBold(true);
    lbFuturePL->setFont(bold);
    chkCancelAllBets = new TCheckBoxEx(tr("Cancel All Bets"), Body());
    chkCancelAllBets->setObjectName(QStringLiteral("chkCancelAllBets"));
    auto* future = new QHBoxLayout();
    future->setSpacing(6);
    future->addWidget(Label6);
    future->addWidget(lbFuturePL);
    future->addStretch(1);
    band->addWidget(chkLiveOdds, 0, 0);
    band->addWidget(btnRefreshOdds, 0, 1);
    band->addLayout(future, 1, 0, 1, 2);
    band->addWidget(chkCancelAllBets, 2, 0, 1, 2);
    band->setColumnStretch(2, 1);
    band->addWidget(btnSelectAll, 0, 3);
    band->addWidget(btnSelectNone, 1, 3);
    layout->addLayout(band);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    // The qualifier is needed: the local variable named layout, which belongs to Body(), hides the
    // member function that returns the dialog's own layout.
    this->layout()->addWidget(StatusBar1);
    this->layout()->setContentsMargins(8, 8, 8, 0);

    cmdSubmit = new QAction(tr("&Submit"), this);
    cmdSubmit->setObjectName(QStringLiteral("cmdSubmit"));
    cmdSelectAll = new QAction(tr("Select &All"), this);
    cmdSelectAll->setObjectName(QStringLiteral("cmdSelectAll"));
    cmdSelectNone = new QAction(tr("Select &None"), this);
    cmdSelectNone->setObjectName(QStringLiteral("cmdSelectNone"));
    // The button's direct route to accept is cut and replaced by cmdSubmit, whose handler asks
    // SubmitAllowed again. With the direct connection left in place, a click would close the
    // dialog without that check.
    disconnect(btnSubmit, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnSubmit, &QPushButton::clicked, cmdSubmit, &QAction::trigger);
    connect(cmdSubmit, &QAction::triggered, this, [this] {
        if (SubmitAllowed())
            accept();
    });
    connect(btnSelectAll, &QPushButton::clicked, cmdSelectAll, &QAction::trigger);
    connect(btnSelectNone, &QPushButton::clicked, cmdSelectNone, &QAction::trigger);
    connect(cmdSelectAll, &QAction::triggered, this, [this] { Guarded([this] { SelectRows(true); }); });
    connect(cmdSelectNone, &QAction::triggered, this, [this] { Guarded([this] { SelectRows(false); }); });
    connect(btnRefreshOdds, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            FInUpdate = true;
            const auto restore = qScopeGuard([this] { FInUpdate = false; });
            // Forcing the odds passes no overrides to the calculator, so rows with fixed odds also
            // take the calculated price. Their live boxes stay unticked, and the new price is then
            // their fixed one.
            Recompute(true, false);
        });
    });
    chkLiveOdds->OnClick = [this](TCheckBoxEx*) { Guarded([this] { chkLiveOddsClick(); }); };

    MakeSizeable(QSize(527, 364), QSize(RowWidth + 40, 427));
    UpdateActions();
}

// The price listener's callback captures this form, so it has to be removed before the form goes
// away.
TGreenUpAllConfirmForm::~TGreenUpAllConfirmForm()
{
    StopListening();
}

QString TGreenUpAllConfirmForm::HelpTopic() const
{
    return QStringLiteral("GreenUpAllConfirmationDialog.htm");
}

// Must run before Load. Without a market there is no calculator: Recompute then leaves the rows as
// the records gave them, and the future figure reads n/a.
void TGreenUpAllConfirmForm::SetMarket(TAutoMarket* market)
{
    FMarket = market;
    FGreenUpCalc = market ? std::make_unique<TGreenUpCalc>(*market) : nullptr;
}

// The listener is removed while FPriceData is still held, since removal goes through that object.
// Both members end up null, so a second call does nothing and a later Load can register again.
void TGreenUpAllConfirmForm::StopListening()
{
    if (FPriceData && FAllListener)
        FPriceData->RemovePriceListener(FAllListener);
    FAllListener = nullptr;
    FPriceData.reset();
}

// The exchange session comes first, then a non-empty sign from the view, then the account's own
// symbol. An empty sign in the view falls through to the last one.
QString TGreenUpAllConfirmForm::CurrencySign() const
{
    if (Betfair())
        return Betfair()->CurrencySign();
    if (MarketView() && !MarketView()->CurrencySign.isEmpty())
        return MarketView()->CurrencySign;
    return GetAccountCurrencySymbol();
}

// Builds the starting state from the bet records. Whatever Recompute reads, such as the each-way
// flag and the record text, has to be set before it is called, and FInUpdate stays on so that
// filling the rows does not start further recalculations.
void TGreenUpAllConfirmForm::Load(const QString& eventName, const QString& bets, bool cancelAllBets)
{
    // The test on FAllListener keeps a repeated Load from registering a second listener, which
    // would recompute twice for each price change.
    if (TMarketView* view = MarketView(); view && !FAllListener) {
        FPriceData = FindEventPriceData(view->ProductId, view->EventId);
        if (FPriceData) {
            FAllListener = FPriceData->AddPriceListener();
            FAllListener->SetOnPriceChange([this](TObject*) { PriceChanged(); });
        }
    }
    {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        SetEventTitle(eventName);
        FEachWay = MarketView() && DialogMarket().Terms().EachWayDivisor > 0;
        FBets = bets;
        {
            // Setting the box from the stored option must not count as a click, or
            // chkLiveOddsClick could write the option back and overwrite the rows' own live ticks.
            FInUpdateLiveOdds = true;
            const auto restoreLive = qScopeGuard([this] { FInUpdateLiveOdds = false; });
            chkLiveOdds->setChecked(AppOptions().GreenUpAllLiveOdds());
        }
        chkCancelAllBets->setChecked(cancelAllBets);
        Recompute(false, true);
        UpdateOddsEnabled();
        UpdateMasterLiveOdds();
    }
    UpdateTotals();
}

// A row is identified by selection and handicap together, because one selection id may occur with
// several handicaps. Handicaps go through CompareDouble, as exact equality is unreliable for
// doubles. Null means there is no such row.
TBetItemFrame2* TGreenUpAllConfirmForm::FindRow(qint32 selectionId, double handicap) const
{
    for (TBetItemFrame2* row : FRows)
        if (row->ContenderId() == selectionId && CompareDouble(row->Handicap(), handicap) == 0)
            return row;
    return nullptr;
}

// Takes the lowest free number, so names stay unique among the living rows and a removed row's
// name is used again: with BetItemFrame1 and BetItemFrame3 present, the next is BetItemFrame2.
QString TGreenUpAllConfirmForm::NewRowName() const
{
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("BetItemFrame") + QString::number(n);
        if (!findChild<QObject*>(name))
            return name;
    }
}

// Creates a ticked row and appends it to FRows. The starting tick is set before the handlers are
// attached, so it cannot reach RowClick; side, price and stake are left to the caller, which sets
// them with FInUpdate on.
TBetItemFrame2* TGreenUpAllConfirmForm::AddRow(const TContender& runner, TBetPersistence persistence)
{
    auto* row = new TBetItemFrame2(plRows, FSettings);
    row->setObjectName(NewRowName());
    row->SetBetfair(Betfair());
    QString caption = runner.GetSelectionNameToDraw();
    // A single ampersand in a check box caption marks a shortcut key and is not drawn; doubled, it
    // shows as one, so "A & B" is passed as "A && B".
    caption.replace(QStringLiteral("&"), QStringLiteral("&&"));
    row->chkContender->SetCaption(caption);
    row->chkContender->setChecked(true);
    row->chkSwap->setChecked(false);
    row->edOffset->SetValue(0);
    row->SetContenderId(runner.ContenderId());
    row->SetHandicap(runner.Handicap());
    row->SetBetPersistence(persistence);
    row->SetBetCategory(bcE);
    if (MarketView() && DialogMarket().Terms().AHMarket) {
        row->OddsEdit1->SetUseCustomIncrement(true);
        row->OddsEdit1->SetCustomIncrement(0.01);
    }
    row->OnContenderClick = [this](TCheckBoxEx*) { Guarded([this] { RowClick(); }); };
    row->OddsEdit1->OnChange = [this](TBaseEdit*) { Guarded([this] { RowOddsChange(); }); };
    row->edStake->OnChange = [this](TBaseEdit*) { Guarded([this] { RowStakeChange(); }); };
    row->chkLiveOdds->OnClick = [this](TCheckBoxEx*) { Guarded([this] { RowLiveOddsClick(); }); };
    row->ProfitLossLabel1->SetCurrencySign(CurrencySign());
    row->edOffset->hide();
    row->edStake->hide();
    row->lbStake->show();
    // The box sits under its head; the head names it.
    row->chkLiveOdds->setText(QString());
    row->chkLiveOdds->setAccessibleName(tr("Live Odds"));
    row->chkLiveOdds->setGeometry(LiveOddsX + 24, 0, 20, F::kRowHeight - 1);
    row->setMinimumWidth(RowWidth);
    auto* rowsLayout = static_cast<QVBoxLayout*>(plRows->layout());
    // Inserting at the current row count, before the push, keeps the layout in the same order as
    // FRows and ahead of anything that follows the rows in the layout.
    rowsLayout->insertWidget(static_cast<int>(FRows.size()), row);
    FRows.push_back(row);
    return row;
}

// The row must be in FRows, because erasing the end iterator is undefined. It leaves the list
// before it is deleted, so no loop over FRows can meet a dead pointer.
void TGreenUpAllConfirmForm::RemoveRow(TBetItemFrame2* row)
{
    FRows.erase(std::find(FRows.begin(), FRows.end(), row));
    delete row;
}

// Brings the rows in line with the calculator. With fromRecords the record text first creates
// rows; then fixed odds go in as overrides, and sides and stakes come out for every proposed bet.
// With forceOdds fixed prices are replaced too. Callers set FInUpdate first, otherwise the values
// written here would call the row handlers, which call this method again.
void TGreenUpAllConfirmForm::Recompute(bool forceOdds, bool fromRecords)
{
    TMarketView* view = MarketView();
    bool added = false;
    if (fromRecords && view) {
        for (const QString& line : FBets.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
            TPlaceInstruction record;
            // Lines that cannot be decoded are skipped, not reported, so one bad record does not
            // stop the others from loading.
            if (!DecodePlaceInstruction(line, record))
                continue;
            const auto id = static_cast<qint32>(record.SelectionId);
            const TContender* runner = DialogMarket().FindRunner(id, record.Handicap);
            // Records for a runner the market does not have are dropped, and of two records for
            // the same selection and handicap the first one wins.
            if (!runner || FindRow(id, record.Handicap))
                continue;
            TBetItemFrame2* row = AddRow(*runner, record.Persistence);
            row->chkLiveOdds->setChecked(AppOptions().GreenUpAllLiveOdds());
            row->SetBidType(record.Side);
            row->OddsEdit1->SetValue(record.Price);
            row->SetStake(record.Size);
            added = true;
        }
    }
    if (view && view->Market && FMarket && FGreenUpCalc) {
        const TContenderList copies = CloneMarketSelections(FMarket);
        TGreenUpCalc& calc = *FGreenUpCalc;
        // The calculator is kept between runs, so old overrides and ignored bets must go first.
        // Otherwise a row that has since turned live would still be calculated at its former fixed
        // price.
        calc.ClearOverriddenOdds();
        calc.ClearSelectionBetsIgnoredForPL();
        for (const TBetItemFrame2* row : FRows) {
            // A row fixed at 3.0 is calculated at 3.0, while a live row passes nothing and gets
            // the calculator's own price.
            if (!row->chkLiveOdds->isChecked() && !forceOdds)
                calc.OverrideOdds(row->ContenderId(), row->OddsEdit1->Value(), row->Handicap());
            if (!row->Checked())
                calc.IgnoreSelectionBetForPL(row->ContenderId(), row->Handicap());
        }
        calc.Calc(AppOptions().GreeningUpPrice());
        std::vector<const TSelectionGreenUpInfo*> proposed;
        for (int i = 0; i < calc.SelectionGreenUpInfoCount(); ++i) {
            const TSelectionGreenUpInfo& info = calc.GetSelectionGreenUpInfo(i);
            if (Counts(info) && IsGreenUpBtnEnabled(FMarket, info.SelectionId, info.Handicap))
                proposed.push_back(&info);
        }
        // Walking backwards keeps the index valid while rows are removed: if row 2 of four goes,
        // row 3 moves to its place, but it has already been looked at. The index is signed so that
        // an empty list starts at -1 and the loop ends at once.
        for (auto i = static_cast<std::ptrdiff_t>(FRows.size()) - 1; i >= 0; --i) {
            TBetItemFrame2* row = FRows[static_cast<std::size_t>(i)];
            const bool kept = std::any_of(proposed.begin(), proposed.end(), [row](const TSelectionGreenUpInfo* info) {
                return info->SelectionId == row->ContenderId() && CompareDouble(info->Handicap, row->Handicap()) == 0;
            });
            if (!kept)
                RemoveRow(row);
        }
        for (const TSelectionGreenUpInfo* info : proposed) {
            TBetItemFrame2* row = FindRow(info->SelectionId, info->Handicap);
            bool fresh = false;
            if (!row) {
                const TContender* runner = FindContender(copies, info->SelectionId, info->Handicap);
                // Guarded shows this exception as a message, and the scope guards of the callers
                // still clear FInUpdate while it unwinds.
                if (!runner)
                    throw Exception(tr(UnableToFindSelectionText));
                row = AddRow(*runner, FBetPersistence);
                row->chkLiveOdds->setChecked(AppOptions().GreenUpAllLiveOdds());
                added = true;
                fresh = true;
            }
            // A new row has no odds of its own yet, live or not.
            if (fresh || row->chkLiveOdds->isChecked() || forceOdds)
                row->OddsEdit1->SetValue(info->GreenUpBet.Odds);
            // Side and stake come from the calculator even for fixed odds: the user decides the
            // price, and the stake follows from it.
            row->SetBidType(info->GreenUpBet.BetType);
            row->SetStake(info->GreenUpBet.Stake);
        }
    }
    if (added) {
        UpdateOddsEnabled();
        UpdateMasterLiveOdds();
    }
    UpdateTotals();
}

// Recalculates what is derived from the rows: profit labels, the view's what-if bets, the future
// figure and the buttons. It does not run the calculator, so the future figure is the one from the
// last Calc.
void TGreenUpAllConfirmForm::UpdateTotals()
{
    TMarketView* view = MarketView();
    const bool place = view && DialogMarket().Terms().PlaceMarket();
    const double divisor = view ? DialogMarket().Terms().EachWayDivisor : 0;
    // Kept parallel to FRows: results[i] belongs to FRows[i], so the list must not change before
    // the label loop ends.
    std::vector<TBetPL> results;
    results.reserve(FRows.size());
    for (const TBetItemFrame2* row : FRows)
        results.push_back(CalcBetPL(row->BidType(), row->OddsEdit1->Value(), row->GetRealStake()));
    double allLose = 0;
    for (const TBetPL& pl : results)
        allLose += pl.PLIfLose;
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        TBetItemFrame2* row = FRows[i];
        TWhatIfPLLabel* label = row->ProfitLossLabel1;
        if (!place) {
            label->SetMarketKind(mkWinOnly);
            // If this runner wins, the other rows' bets lose, so its own loss is taken out of the
            // total and its win put in. With losses of -10 and -5 the total is -15; a first row
            // that wins 20 shows -15 + 10 + 20 = 15.
            label->SetPL(allLose - results[i].PLIfLose + results[i].PLIfWin);
        } else if (FEachWay) {
            label->SetMarketKind(mkEachWay);
            // Place results are shown per bet, without adding the other rows, because several
            // runners can be placed at once. An unticked row gets a default result in place of its
            // own.
            const TEachWayBetPL pl = row->Checked()
                ? CalcEachWayBetPL(row->BidType(), row->OddsEdit1->Value(), row->GetRealStake(), divisor)
                : TEachWayBetPL {};
            label->SetPLIfWin(pl.PLIfWin);
            label->SetPLIfPlace(pl.PLIfPlaced);
            label->SetPLIfLose(pl.PLIfLose);
        } else {
            label->SetMarketKind(mkPlace);
            const TBetPL pl = row->Checked() ? results[i] : TBetPL {};
            label->SetPLIfWin(pl.PLIfWin);
            label->SetPLIfLose(pl.PLIfLose);
        }
        row->UpdateStakeLabel();
    }

    bool anyTicked = false;
    bool anyStake = false;
    for (const TBetItemFrame2* row : FRows)
        if (row->Checked()) {
            anyTicked = true;
            anyStake = anyStake || CompareDouble(row->GetRealStake(), 0) > 0;
        }
    if (view) {
        // Cleared before the ticked rows are added, or each pass would pile up further bets. The
        // clearing and the recalculation also run when nothing is ticked, so the view loses the
        // previous what-if bets.
        view->ClearWhatIfBets();
        if (anyTicked && anyStake)
            for (const TBetItemFrame2* row : FRows)
                if (row->Checked())
                    view->AppendWhatIfBet(row->ContenderId(), row->OddsEdit1->Value(), row->GetRealStake(), row->BidType());
        view->RecalcWhatIfData();
    }

    const std::optional<double> future = FGreenUpCalc ? FGreenUpCalc->MarketFuturePL() : std::nullopt;
    const TColor background = ToTColor(palette().color(QPalette::Window));
    // An empty optional means there is no figure to show, which is kept apart from a true zero;
    // zero takes the colour for positive values below.
    if (!future || !anyTicked) {
        lbFuturePL->setText(tr("n/a"));
        SetLabelColor(lbFuturePL, ToTColor(palette().color(QPalette::WindowText)));
    } else {
        double value = *future;
        // Commission comes off only when the settings ask for net figures and a view is there to
        // supply the rates; otherwise the gross value is shown.
        if (FSettings && FSettings->FManualNetPL && view)
            value -= CalcCommission(value, view->Comission(), view->ComissionDiscount());
        lbFuturePL->setText(PLFigureText(value, CurrencySign(), QStringLiteral("0.##")));
        SetLabelColor(lbFuturePL,
            value >= 0 ? TBetItemFrame::PositivePLColor(background) : TBetItemFrame::NegativePLColor(background));
    }
    UpdateActions();
}

// Odds can be typed only in a ticked row that is not live, since the next recalculation would
// overwrite a live row's price.
void TGreenUpAllConfirmForm::UpdateOddsEnabled()
{
    for (TBetItemFrame2* row : FRows)
        row->OddsEdit1->setEnabled(!row->chkLiveOdds->isChecked() && row->Checked());
}

// Derives the master box from the rows: of three rows, none live gives unticked, one or two give
// grey, three give ticked. No rows at all counts as unticked. FInUpdateLiveOdds keeps the change
// from being taken for a click.
void TGreenUpAllConfirmForm::UpdateMasterLiveOdds()
{
    int live = 0;
    for (const TBetItemFrame2* row : FRows)
        live += row->chkLiveOdds->isChecked() ? 1 : 0;
    FInUpdateLiveOdds = true;
    const auto restore = qScopeGuard([this] { FInUpdateLiveOdds = false; });
    const int count = static_cast<int>(FRows.size());
    const bool mixed = live > 0 && live < count;
    // Grey only while mixed, so that a click from either end does not pass
    // through the grey state.
    chkLiveOdds->setTristate(mixed);
    chkLiveOdds->setCheckState(mixed ? Qt::PartiallyChecked : live > 0 ? Qt::Checked : Qt::Unchecked);
}

// One ticked row with a stake above zero is enough; other ticked rows may have none, as Save
// leaves them out.
bool TGreenUpAllConfirmForm::SubmitAllowed() const
{
    bool ticked = false;
    bool stake = false;
    for (const TBetItemFrame2* row : FRows)
        if (row->Checked()) {
            ticked = true;
            stake = stake || CompareDouble(row->GetRealStake(), 0) > 0;
        }
    return ticked && stake;
}

// The actions are set first and the buttons copy them, so both always agree. With two of three
// rows ticked both select commands are enabled; with no rows, none of the three commands is.
void TGreenUpAllConfirmForm::UpdateActions()
{
    int ticked = 0;
    for (const TBetItemFrame2* row : FRows)
        ticked += row->Checked() ? 1 : 0;
    cmdSubmit->setEnabled(SubmitAllowed());
    cmdSelectAll->setEnabled(ticked < static_cast<int>(FRows.size()));
    cmdSelectNone->setEnabled(ticked > 0);
    btnSubmit->setEnabled(cmdSubmit->isEnabled());
    btnSelectAll->setEnabled(cmdSelectAll->isEnabled());
    btnSelectNone->setEnabled(cmdSelectNone->isEnabled());
}

// Writes one record per ticked row with a positive stake, using the odds now in the row. Records
// are joined by line breaks without a trailing one, in a form Recompute can split again; no
// qualifying row gives an empty string.
QString TGreenUpAllConfirmForm::Save() const
{
    QStringList records;
    for (const TBetItemFrame2* row : FRows)
        if (row->Checked() && CompareDouble(row->GetRealStake(), 0) > 0)
            records << EncodePlaceInstruction(row->ContenderId(), row->BidType(), row->BetPersistence(),
                row->OddsEdit1->Value(), row->GetRealStake(), row->Handicap(), row->BetCategory(), 0);
    return records.join(QStringLiteral("\r\n"));
}

// Stops standard exceptions at the edge of a Qt callback, since Qt does not support throwing
// through its event loop. The project's own Exception supplies its message as a QString; for
// others the what() text is read as UTF-8.
void TGreenUpAllConfirmForm::Guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        const auto* own = dynamic_cast<const Exception*>(&error);
        ShowMessageBox(own ? own->Message() : QString::fromUtf8(error.what()), mtError, TMsgDlgButtons {mbOK});
    }
}

// Runs on each price notice. Live rows take the new price, while fixed rows keep theirs but may
// still get a new stake or be removed if the calculator no longer proposes them.
void TGreenUpAllConfirmForm::PriceChanged()
{
    RefreshSelection();
    Guarded([this] {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        Recompute(false, false);
    });
}

void TGreenUpAllConfirmForm::chkLiveOddsClick()
{
    // Changes made by Load, UpdateMasterLiveOdds or the block below arrive here too and must not
    // be handled as clicks.
    if (FInUpdateLiveOdds)
        return;
    // A click on the grey box ticks every row.
    const bool live = chkLiveOdds->checkState() != Qt::Unchecked;
    {
        FInUpdateLiveOdds = true;
        const auto restore = qScopeGuard([this] { FInUpdateLiveOdds = false; });
        chkLiveOdds->setTristate(false);
        chkLiveOdds->setChecked(live);
        // The flag is still on here, so RowLiveOddsClick returns early and the rows are
        // recalculated once below instead of once per row.
        for (TBetItemFrame2* row : FRows)
            row->chkLiveOdds->setChecked(live);
    }
    // Stored at once, so the choice outlives the dialog even if it is cancelled.
    AppOptions().SetGreenUpAllLiveOdds(live);
    AppOptions().WriteOptions();
    // Turning live odds off needs no recalculation: each row keeps the last price it showed, which
    // becomes its fixed price and can now be edited.
    if (live) {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        Recompute(false, false);
    }
    UpdateOddsEnabled();
}

// Switching one row changes whether its price is sent as an override, so the calculation runs
// again before the edit boxes and the master box are brought up to date.
void TGreenUpAllConfirmForm::RowLiveOddsClick()
{
    if (FInUpdate || FInUpdateLiveOdds)
        return;
    {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        Recompute(false, false);
    }
    UpdateOddsEnabled();
    UpdateMasterLiveOdds();
}

void TGreenUpAllConfirmForm::RowClick()
{
    if (FInUpdate)
        return;
    {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        Recompute(false, false);
    }
    UpdateTotals();
    UpdateOddsEnabled();
}

void TGreenUpAllConfirmForm::RowOddsChange()
{
    if (FInUpdate)
        return;
    {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        Recompute(false, false);
    }
    UpdateTotals();
}

// A changed stake affects the totals but is no input to the calculator, so Recompute is not
// needed; it would also replace the stake with its own.
void TGreenUpAllConfirmForm::RowStakeChange()
{
    if (!FInUpdate)
        UpdateTotals();
}

// Ticks or unticks the rows in one go. FInUpdate makes RowClick return early, so ten changed rows
// do not cause ten recalculations, and the totals are refreshed once at the end.
void TGreenUpAllConfirmForm::SelectRows(bool checked)
{
    {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        for (TBetItemFrame2* row : FRows)
            if (row->Checked() != checked)
                row->chkContender->setChecked(checked);
        if (checked)
            UpdateOddsEnabled();
    }
    for (TBetItemFrame2* row : FRows)
        row->UpdateEnabled();
    // Runs after UpdateEnabled so that this dialog's rule, ticked and not live, has the last word
    // on the odds boxes.
    UpdateOddsEnabled();
    UpdateTotals();
}

bool TGreenUpAllConfirmForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ScrollBox1->viewport() && event->type() == QEvent::Wheel) {
        ScrollBetRows(ScrollBox1, *static_cast<QWheelEvent*>(event));
        // Returning true ends the event here; otherwise the scroll area would handle the same
        // wheel turn a second time.
        return true;
    }
    return TBaseBetConfirmForm::eventFilter(watched, event);
}

// Runs the dialog modally. On Cancel it returns false with bets and cancelAllBets untouched; on
// acceptance both are replaced, and bets holds just the rows that Save accepts.
bool ShowGreenUpAllConfirm(TAutoMarket* market, TBetfair* exchange, TMarketView* view, bool& cancelAllBets,
    QString& bets, TSettings* settings, TBetPersistence persistence, const QString& eventName)
{
    auto form = std::make_unique<TGreenUpAllConfirmForm>(nullptr, settings);
    // Declared after the form, so it is destroyed first on each way out, including an exception
    // from Load, while the form still exists.
    const TWhatIfCleanup cleanup(view);
    // These setters must come before Load, which already creates rows and calculates with the
    // market, view and exchange they supply.
    form->SetMarket(market);
    form->SetMarketView(view);
    form->SetBetfair(exchange);
    form->SetBetPersistenceOfNewRows(persistence);
    form->Load(eventName, bets, cancelAllBets);
    if (form->exec() != QDialog::Accepted)
        return false;
    bets = form->Save();
    cancelAllBets = form->chkCancelAllBets->isChecked();
    return true;
}
