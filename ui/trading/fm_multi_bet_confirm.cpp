/*
 * Confirms bets on several runners of one market at once, with a row for each runner and figures
 * for the whole set. Setup adds a price listener, reads the saved defaults for the chosen side and
 * builds the rows; later edits, clicks and price changes end in Recalc, which refreshes the book
 * value, total stake, outcomes, what-if bets and buttons. Bulk changes are wrapped in BeginUpdate
 * and EndUpdate, so that the row handlers stay quiet, and are followed by one Recalc. FLoading
 * keeps the defaults from being written back while they are read. View, exchange and side must be
 * set before Setup, and GetBets turns the accepted rows into records.
 */
#include "fm_multi_bet_confirm.h"

#include <exchange/exchange_session.h>
#include <market/price_history.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/number_format.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/pl_utils.h>
#include <ui/trading/fr_bet_item.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

using F = TBetItemFrame;

// Places a head by fixed coordinates, as its parent has no layout. The callers pass the row
// frame's own column constants, so a column moved there takes its head along.
QLabel* HeadLabel(const QString& name, const QString& text, QWidget* parent, int x, int width)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(x, 0, width, 20);
    return label;
}

} // namespace

TMultiBetConfirmForm::TMultiBetConfirmForm(QWidget* owner, TSettings* parentSettings)
    : TBaseBetConfirmForm(owner, parentSettings)
{
    setObjectName(QStringLiteral("MultiBetConfirmForm"));
    setWindowTitle(tr("Multiple Bet Confirmation"));
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    plHeads = new QWidget(Body());
    plHeads->setObjectName(QStringLiteral("plHeads"));
    plHeads->setFixedHeight(20);
    plHeads->setMinimumWidth(F::kRowWidth);
    Label4 = HeadLabel(QStringLiteral("Label4"), tr("Swap"), plHeads, F::kSwapX, F::kSwapWidth);
    Label1 = HeadLabel(QStringLiteral("Label1"), tr("Odds"), plHeads, F::kOddsX, F::kOddsWidth);
    Label2 = HeadLabel(QStringLiteral("Label2"), tr("Stake"), plHeads, F::kStakeX, F::kStakeWidth);
    Label5 = HeadLabel(QStringLiteral("Label5"), tr("Profit/Loss"), plHeads, F::kPLX + 8, F::kPLWidth);
    Label7 = HeadLabel(QStringLiteral("Label7"), tr("Offset"), plHeads, F::kOffsetX, F::kOffsetWidth);
    layout->addWidget(plHeads);

    ScrollBox1 = CreateBetRowArea(Body(), plRows);
    // Wheel events over the rows arrive at the viewport, so the filter is installed there and not
    // on the scroll area.
    ScrollBox1->viewport()->installEventFilter(this);
    layout->addWidget(ScrollBox1, 1);

    auto* band = new QHBoxLayout();
    band->setSpacing(12);

    auto* figures = new QGridLayout();
    figures->setVerticalSpacing(6);
    Label3 = new QLabel(tr("Book Value:"), Body());
    Label3->setObjectName(QStringLiteral("Label3"));
    lbBookValue = new QLabel(QStringLiteral("0%"), Body());
    lbBookValue->setObjectName(QStringLiteral("lbBookValue"));
    QFont bold = lbBookValue->font();
    bold.setBold(true);
    lbBookValue->setFont(bold);
    Label6 = new QLabel(tr("Total:"), Body());
    Label6->setObjectName(QStringLiteral("Label6"));
    lbTotalStake = new QLabel(Body());
    lbTotalStake->setObjectName(QStringLiteral("lbTotalStake"));
    lbTotalStake->setFont(bold);
    Label8 = new QLabel(tr("Global Offset:"), Body());
    Label8->setObjectName(QStringLiteral("Label8"));
    edOffsetAll = new TIntEdit(Body());
    edOffsetAll->setObjectName(QStringLiteral("edOffsetAll"));
    // This is the full range for both sides; Setup cuts it to the half that suits the side being
    // bet.
    edOffsetAll->SetMin(-100);
    edOffsetAll->SetMax(100);
    edOffsetAll->SetValue(0);
    edOffsetAll->setFixedWidth(70);
    chkSwapAll = new QCheckBox(tr("Swap All"), Body());
    chkSwapAll->setObjectName(QStringLiteral("chkSwapAll"));
    chkLiveOdds = new TCheckBoxEx(tr("Live Odds"), Body());
    chkLiveOdds->setObjectName(QStringLiteral("chkLiveOdds"));
    btnRefreshOdds = new QPushButton(tr("&Refresh Odds"), Body());
    btnRefreshOdds->setObjectName(QStringLiteral("btnRefreshOdds"));
    figures->addWidget(Label3, 0, 0);
    figures->addWidget(lbBookValue, 0, 1);
    figures->addWidget(Label6, 1, 0);
    figures->addWidget(lbTotalStake, 1, 1);
    figures->addWidget(Label8, 2, 0);
    figures->addWidget(edOffsetAll, 2, 1);
    figures->addWidget(chkSwapAll, 3, 0, 1, 2);
    figures->addWidget(chkLiveOdds, 4, 0);
    figures->addWidget(btnRefreshOdds, 4, 1);
    figures->setRowStretch(5, 1);
    band->addLayout(figures);

    auto* groups = new QVBoxLayout();
    // Builds a titled box around an edit and its button. Both were created on Body, so they are
    // moved into the box before its layout takes them.
    const auto group = [this](const QString& name, const QString& caption, QWidget* edit, QPushButton* button) {
        auto* box = new QGroupBox(caption, Body());
        box->setObjectName(name);
        auto* row = new QHBoxLayout(box);
        edit->setParent(box);
        button->setParent(box);
        edit->setFixedWidth(90);
        row->addWidget(edit);
        row->addWidget(button);
        return box;
    };
    edOdds = new TOddsEdit(Body());
    edOdds->setObjectName(QStringLiteral("edOdds"));
    edOdds->SetFormat(QStringLiteral("0.##"));
    // 1.01 to 1000 is the range of prices the Betfair exchange accepts.
    edOdds->SetMin(1.01);
    edOdds->SetMax(1000);
    btnSetOdds = new QPushButton(tr("Set &Odds"), Body());
    btnSetOdds->setObjectName(QStringLiteral("btnSetOdds"));
    gbOdds = group(QStringLiteral("gbOdds"), tr("Odds"), edOdds, btnSetOdds);
    edStake = new TFloatEdit(Body());
    edStake->setObjectName(QStringLiteral("edStake"));
    edStake->SetFormat(QStringLiteral("0.##"));
    edStake->SetMin(0);
    edStake->SetMax(999999);
    edStake->SetIncrement(1);
    btnSetStake = new QPushButton(tr("Set S&take"), Body());
    btnSetStake->setObjectName(QStringLiteral("btnSetStake"));
    gbStake = group(QStringLiteral("gbStake"), tr("Stake"), edStake, btnSetStake);
    groups->addWidget(gbOdds);
    groups->addWidget(gbStake);
    groups->addStretch(1);
    band->addLayout(groups);
    band->addStretch(1);

    auto* commands = new QVBoxLayout();
    btnSelectAll = new QPushButton(tr("Select &All"), Body());
    btnSelectAll->setObjectName(QStringLiteral("btnSelectAll"));
    btnSelectNone = new QPushButton(tr("Select &None"), Body());
    btnSelectNone->setObjectName(QStringLiteral("btnSelectNone"));
    commands->addWidget(btnSelectAll);
    commands->addWidget(btnSelectNone);
    commands->addStretch(1);
    band->addLayout(commands);
    layout->addLayout(band);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    this->layout()->addWidget(StatusBar1);
    // The bottom margin is zero so that the status bar sits on the dialog's edge.
    this->layout()->setContentsMargins(8, 8, 8, 0);

    cmdSubmit = new QAction(tr("&Submit"), this);
    cmdSubmit->setObjectName(QStringLiteral("cmdSubmit"));
    cmdSelectAll = new QAction(tr("Select &All"), this);
    cmdSelectAll->setObjectName(QStringLiteral("cmdSelectAll"));
    cmdSelectNone = new QAction(tr("Select &None"), this);
    cmdSelectNone->setObjectName(QStringLiteral("cmdSelectNone"));
    // A click must not reach accept directly, or it would bypass the SubmitAllowed test in the
    // cmdSubmit handler.
    disconnect(btnSubmit, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnSubmit, &QPushButton::clicked, cmdSubmit, &QAction::trigger);
    // The condition is tested again at this point, so accepting does not depend on the action's
    // enabled state being current.
    connect(cmdSubmit, &QAction::triggered, this, [this] {
        if (SubmitAllowed())
            accept();
    });
    connect(btnSelectAll, &QPushButton::clicked, cmdSelectAll, &QAction::trigger);
    connect(btnSelectNone, &QPushButton::clicked, cmdSelectNone, &QAction::trigger);
    connect(cmdSelectAll, &QAction::triggered, this, [this] { SelectRows(true); });
    connect(cmdSelectNone, &QAction::triggered, this, [this] { SelectRows(false); });
    // Writes the odds to all rows, ticked or not. The update bracket holds back the rows' change
    // handlers, so the figures are worked out once at the end. With Live Odds ticked, the next
    // price change loads the rows' odds again.
    connect(btnSetOdds, &QPushButton::clicked, this, [this] {
        BeginUpdate();
        for (TBetItemFrame* row : FRows)
            row->OddsEdit1->SetValue(edOdds->Value());
        EndUpdate();
        Recalc();
    });
    connect(btnSetStake, &QPushButton::clicked, this, [this] {
        BeginUpdate();
        for (TBetItemFrame* row : FRows)
            row->SetStake(edStake->Value());
        EndUpdate();
        Recalc();
    });
    // Does once, on request, what a price change does while Live Odds is ticked.
    connect(btnRefreshOdds, &QPushButton::clicked, this, [this] {
        ReloadRows();
        Recalc();
    });
    // Changing these two edits just saves the new default; the rows take the value when the Set
    // button is pressed.
    edOdds->OnChange = [this](TBaseEdit*) { StoreOdds(); };
    edStake->OnChange = [this](TBaseEdit*) { StoreStake(); };
    edOffsetAll->OnChange = [this](TBaseEdit*) { edOffsetAllChange(); };
    // Qt emits clicked for user actions and not for setChecked, so the code can change this box
    // without swapping rows.
    connect(chkSwapAll, &QCheckBox::clicked, this, [this] { chkSwapAllClick(); });
    chkLiveOdds->OnClick = [this](TCheckBoxEx*) { chkLiveOddsClick(); };

    MakeSizeable(QSize(617, 364), QSize(F::kRowWidth + 40, 520));
    // There are no rows yet, so this leaves Submit and both select buttons disabled.
    UpdateActions();
}

TMultiBetConfirmForm::~TMultiBetConfirmForm()
{
    // The callback captures this dialog, while the price data is shared and may live on, so the
    // listener is removed here.
    if (FPriceData && FRowsListener)
        FPriceData->RemovePriceListener(FRowsListener);
}

QString TMultiBetConfirmForm::HelpTopic() const
{
    return QStringLiteral("MultiBetConfirmForm.htm");
}

// False without a market view, and SubmitAllowed then applies its win-market test.
bool TMultiBetConfirmForm::PlaceMarket() const
{
    return MarketView() && DialogMarket().Terms().PlaceMarket();
}

// The exchange session's currency comes first, then the view's if it has one, and last the
// account's.
QString TMultiBetConfirmForm::CurrencySign() const
{
    if (Betfair())
        return Betfair()->CurrencySign();
    if (MarketView() && !MarketView()->CurrencySign.isEmpty())
        return MarketView()->CurrencySign;
    return GetAccountCurrencySymbol();
}

// Fills the dialog once its view, exchange and side are known. A second call adds no second
// listener, and rows that already exist are reused.
void TMultiBetConfirmForm::Setup(const QString& eventName)
{
    if (TMarketView* view = MarketView(); view && !FRowsListener) {
        FPriceData = FindEventPriceData(view->ProductId, view->EventId);
        if (FPriceData) {
            FRowsListener = FPriceData->AddPriceListener();
            FRowsListener->SetOnPriceChange([this](TObject*) { PriceChanged(); });
        }
    }
    // Two guards are needed: the update bracket silences the row handlers, while FLoading silences
    // those that save options or push the global offset to the rows.
    BeginUpdate();
    FLoading = true;
    SetEventTitle(eventName);
    // The divisor is a floating-point number, so anything up to 0.001 is taken as no each-way
    // terms.
    FEachWay = MarketView() && DialogMarket().Terms().EachWayDivisor > 0.001;
    const TOptions& options = AppOptions();
    chkLiveOdds->setChecked(options.MultiBetLiveOdds());
    // Lay bets take offsets from -100 to 0 and back bets from 0 to 100. LoadRows gives each row
    // the same half, so a global offset always fits the rows. The default odds and stake are kept
    // separately per side.
    if (FBidType == btLay) {
        edOffsetAll->SetMax(0);
        edOdds->SetValue(options.MultiBetLayOdds());
        edStake->SetValue(options.MultiBetLayStake());
    } else {
        edOffsetAll->SetMin(0);
        edOdds->SetValue(options.MultiBetOdds());
        edStake->SetValue(options.MultiBetStake());
    }
    LoadRows();
    UpdateRowEnabled();
    UpdateSwapAllState();
    FLoading = false;
    EndUpdate();
    // Must follow EndUpdate, because UpdateBookValue does nothing during an update.
    Recalc();
}

// A row is tied to its runner by id and handicap together. The result can be null, as
// RowOffsetChanged allows for.
const TContender* TMultiBetConfirmForm::RowRunner(const TBetItemFrame* row) const
{
    return DialogMarket().FindRunner(row->ContenderId(), row->Handicap());
}

// Serves both the first fill and later refreshes. A runner without a row gets one; an existing row
// keeps its tick, stake, offset and swap and has just its odds loaded again. Rows are not removed
// here, even if their runner has left the market. Call it inside an update bracket, since setting
// odds can fire the row handlers.
void TMultiBetConfirmForm::LoadRows()
{
    auto* rowsLayout = static_cast<QVBoxLayout*>(plRows->layout());
    const std::vector<const TContender*> runners = DialogMarket().Runners();
    for (std::size_t i = 0; i < runners.size(); ++i) {
        const TContender* runner = runners[i];
        TBetItemFrame* row = nullptr;
        // The handicap is part of the match, so one contender id offered at two handicaps gets two
        // rows. It is compared with CompareDouble because it is a floating-point value.
        for (TBetItemFrame* candidate : FRows)
            if (candidate->ContenderId() == runner->ContenderId()
                && CompareDouble(candidate->Handicap(), runner->Handicap()) == 0) {
                row = candidate;
                break;
            }
        // Remembered for the tick rule at the end of the loop: a refresh must not untick a runner
        // the user has chosen at 1000.
        const bool fresh = !row;
        if (fresh) {
            row = new TBetItemFrame(plRows, FSettings);
            row->setObjectName(QStringLiteral("BetItemFrame") + QString::number(static_cast<int>(i)));
            row->SetBetfair(Betfair());
            row->SetBidType(FBidType);
            QString caption = runner->GetSelectionNameToDraw();
            // Qt reads a single ampersand in a button caption as a shortcut marker, so it is
            // doubled to be drawn: "A & B" becomes "A && B".
            caption.replace(QStringLiteral("&"), QStringLiteral("&&"));
            row->chkContender->SetCaption(caption);
            // Back rows start ticked and lay rows unticked, so lay bets have to be chosen one by
            // one or with Select All.
            row->chkContender->setChecked(FBidType == btBack);
            row->chkSwap->setChecked(false);
            if (FBidType == btLay) {
                row->edOffset->SetMin(-100);
                row->edOffset->SetMax(0);
            } else {
                row->edOffset->SetMin(0);
                row->edOffset->SetMax(100);
            }
            row->edOffset->SetValue(0);
            row->SetContenderId(runner->ContenderId());
            row->SetHandicap(runner->Handicap());
            row->edStake->show();
            row->lbStake->hide();
            // The handlers are attached after the starting values are set, so those values cause
            // no recalculation.
            row->OnContenderClick = [this](TCheckBoxEx*) { RowChecked(); };
            row->OnOffsetChange = [this](TBetItemFrame* sender) { RowOffsetChanged(sender); };
            // During Swap All the handler steps aside, as chkSwapAllClick reloads the odds and the
            // box state itself after the loop.
            row->OnSwapClick = [this](TBetItemFrame* sender) {
                if (FInUpdateSwapAll)
                    return;
                RowOffsetChanged(sender);
                UpdateSwapAllState();
            };
            row->OddsEdit1->OnChange = [this](TBaseEdit*) { RowValuesChanged(true); };
            row->edStake->OnChange = [this](TBaseEdit*) { RowValuesChanged(false); };
            row->ProfitLossLabel1->SetCurrencySign(CurrencySign());
            row->UpdateEnabled();
            // FRows does not hold the new row yet, so its size is the index just behind the
            // existing rows and ahead of anything the layout keeps after them.
            rowsLayout->insertWidget(static_cast<int>(FRows.size()), row);
            FRows.push_back(row);
        }
        SetRowOdds(row, *runner);
        // A runner nobody prices is not backed unasked.
        if (fresh && FBidType == btBack && row->OddsEdit1->Value() >= 1000)
            row->chkContender->setChecked(false);
    }
}

// Works the odds out anew from side, swap, offset and runner, so odds typed into the row are
// replaced.
void TMultiBetConfirmForm::SetRowOdds(TBetItemFrame* row, const TContender& runner)
{
    row->OddsEdit1->SetValue(BetRowOdds(FBidType, row->chkSwap->isChecked(), row->edOffset->Value(), runner));
}

void TMultiBetConfirmForm::ReloadRows()
{
    BeginUpdate();
    LoadRows();
    EndUpdate();
}

// The odds can be typed only in a ticked row with Live Odds off. Offset and swap stay usable with
// live odds, because SetRowOdds applies them to each new price.
void TMultiBetConfirmForm::UpdateRowEnabled()
{
    const bool live = chkLiveOdds->isChecked();
    for (TBetItemFrame* row : FRows) {
        row->OddsEdit1->setEnabled(!live && row->Checked());
        row->edOffset->setEnabled(row->Checked());
        row->chkSwap->setEnabled(row->Checked());
    }
}

// Makes the Swap All box reflect the rows: with five rows, 0 swapped shows unticked, 2 shows mixed
// and 5 shows ticked. Zero is tested first, so an empty list shows unticked although 0 also equals
// the row count.
void TMultiBetConfirmForm::UpdateSwapAllState()
{
    int swapped = 0;
    for (const TBetItemFrame* row : FRows)
        swapped += row->chkSwap->isChecked() ? 1 : 0;
    const int count = static_cast<int>(FRows.size());
    // Setting the state from the rows must not send signals as if the user had changed the box.
    const QSignalBlocker blocker(chkSwapAll);
    chkSwapAll->setTristate(swapped > 0 && swapped < count);
    chkSwapAll->setCheckState(
        swapped == 0 ? Qt::Unchecked : swapped == count ? Qt::Checked : Qt::PartiallyChecked);
}

// The row outcomes must be refreshed before the actions, because SubmitAllowed reads the profit
// shown in the rows.
void TMultiBetConfirmForm::Recalc()
{
    UpdateBookValue();
    UpdateTotalStake();
    UpdateRowPL();
    UpdateWhatIf();
    UpdateActions();
}

void TMultiBetConfirmForm::UpdateBookValue()
{
    if (FInUpdate > 0)
        return;
    double book = 0;
    // The book is the sum of 1 / odds over the ticked rows. Odds of 2, 4 and 5 give 0.5 + 0.25 +
    // 0.2 = 0.95, shown as 95%.
    for (const TBetItemFrame* row : FRows)
        if (row->Checked())
            book += 1 / row->OddsEdit1->Value();
    FBookValue = book;
    // Odds of 0 make the division infinite; the label then says n/a. FBookValue keeps the plain
    // fraction, and the percentage exists just in the text.
    lbBookValue->setText(std::isfinite(book) ? FormatFloat(u"0.#", book * 100) + QStringLiteral("%")
                                             : QStringLiteral("n/a"));
}

// The tick is not tested here: an unticked row adds whatever its GetRealStake returns.
void TMultiBetConfirmForm::UpdateTotalStake()
{
    double total = 0;
    for (const TBetItemFrame* row : FRows)
        total += row->GetRealStake();
    lbTotalStake->setText(CurrencySign() + FormatFloat(u"0.##", total));
}

void TMultiBetConfirmForm::UpdateRowPL()
{
    ShowBetRowOutcomes(FRows, FBidType, PlaceMarket(), FEachWay, DialogMarket().Terms().EachWayDivisor);
}

// Passes the ticked rows to the what-if display. Rows without a stake go along as long as another
// ticked row has one; if none has, the list is emptied so that no what-if bets are shown.
void TMultiBetConfirmForm::UpdateWhatIf()
{
    std::vector<TWhatIfBetSpec> bets;
    bool anyStake = false;
    for (const TBetItemFrame* row : FRows)
        if (row->Checked()) {
            bets.push_back({row->ContenderId(), row->OddsEdit1->Value(), row->GetRealStake(), FBidType});
            anyStake = anyStake || row->GetRealStake() > 0;
        }
    if (!anyStake)
        bets.clear();
    ShowWhatIfBets(bets, false);
}

// Requires a ticked row, a positive stake on a ticked row and, outside place markets, a runner
// whose win pays more than 0.001. Backing both runners of a two-runner market at 1.8 for 10 each
// gives 8 - 10 = -2 whichever wins, so it is refused. The last test covers unticked rows too,
// since a lay bet pays when another runner wins.
bool TMultiBetConfirmForm::SubmitAllowed() const
{
    bool checked = false;
    bool stake = false;
    for (const TBetItemFrame* row : FRows)
        if (row->Checked()) {
            checked = true;
            stake = stake || row->GetRealStake() > 0;
        }
    if (!checked || !stake)
        return false;
    if (PlaceMarket())
        return true;
    // In a win market some runner's win must pay.
    return std::any_of(FRows.begin(), FRows.end(),
        [](const TBetItemFrame* row) { return row->ProfitLossLabel1->PL() > 0.001; });
}

void TMultiBetConfirmForm::UpdateActions()
{
    int checked = 0;
    for (const TBetItemFrame* row : FRows)
        checked += row->Checked() ? 1 : 0;
    cmdSubmit->setEnabled(SubmitAllowed());
    cmdSelectAll->setEnabled(checked < static_cast<int>(FRows.size()));
    cmdSelectNone->setEnabled(checked > 0);
    // The buttons are linked to the actions by their clicks alone, so their enabled state has to
    // be copied by hand.
    btnSubmit->setEnabled(cmdSubmit->isEnabled());
    btnSelectAll->setEnabled(cmdSelectAll->isEnabled());
    btnSelectNone->setEnabled(cmdSelectNone->isEnabled());
}

// Gives one record for each ticked row with a positive stake, joined by CR LF, or an empty string
// if there is none. The odds and stake are those in the row at the time of the call.
QString TMultiBetConfirmForm::GetBets(TBetPersistence persistence) const
{
    QStringList records;
    for (const TBetItemFrame* row : FRows)
        if (row->Checked() && row->GetRealStake() > 0)
            records << EncodePlaceInstruction(row->ContenderId(), row->BidType(), persistence,
                row->OddsEdit1->Value(), row->GetRealStake(), row->Handicap(), bcE, 0);
    return records.join(QStringLiteral("\r\n"));
}

// Saves the odds as the default for the current side, leaving the other side's default alone.
// Setup fills the edit under FLoading, which must not count as a change by the user.
void TMultiBetConfirmForm::StoreOdds()
{
    if (FLoading)
        return;
    if (FBidType == btLay)
        AppOptions().SetMultiBetLayOdds(edOdds->Value());
    else
        AppOptions().SetMultiBetOdds(edOdds->Value());
    AppOptions().WriteOptions();
}

void TMultiBetConfirmForm::StoreStake()
{
    if (FLoading)
        return;
    if (FBidType == btLay)
        AppOptions().SetMultiBetLayStake(edStake->Value());
    else
        AppOptions().SetMultiBetStake(edStake->Value());
    AppOptions().WriteOptions();
}

// `odds` tells which edit changed. Odds changes are skipped while the global offset is being
// spread over the rows, because edOffsetAllChange recalculates afterwards; stake changes are
// skipped just during an update.
void TMultiBetConfirmForm::RowValuesChanged(bool odds)
{
    if (FInUpdate > 0 || (odds && FInUpdateOffsetAll))
        return;
    Recalc();
}

// During a bulk selection the caller does this work once, after its loop.
void TMultiBetConfirmForm::RowChecked()
{
    if (FInUpdate > 0)
        return;
    Recalc();
    UpdateRowEnabled();
}

// Also handles a click on the row's swap box, as both settings feed the same odds. If the runner
// is no longer in the market the row keeps its odds, and the figures are still refreshed.
void TMultiBetConfirmForm::RowOffsetChanged(TBetItemFrame* row)
{
    if (FInUpdateOffsetAll || FInUpdate > 0)
        return;
    if (const TContender* runner = RowRunner(row)) {
        // The bracket keeps the odds edit's change from recalculating before the call to Recalc
        // below.
        BeginUpdate();
        SetRowOdds(row, *runner);
        EndUpdate();
    }
    Recalc();
    UpdateRowEnabled();
}

void TMultiBetConfirmForm::edOffsetAllChange()
{
    if (FLoading)
        return;
    // Without the flag each row would reload its odds and recalculate as its offset changes:
    // twenty rows would mean twenty passes. With it, the offsets are set first and one reload
    // follows.
    FInUpdateOffsetAll = true;
    for (TBetItemFrame* row : FRows)
        row->edOffset->SetValue(edOffsetAll->Value());
    FInUpdateOffsetAll = false;
    ReloadRows();
    Recalc();
    UpdateRowEnabled();
}

void TMultiBetConfirmForm::chkSwapAllClick()
{
    // A click on a mixed box swaps every row.
    const bool swap = chkSwapAll->checkState() != Qt::Unchecked;
    // Back to two states, so that the next click toggles between ticked and unticked without
    // passing through the mixed one.
    chkSwapAll->setTristate(false);
    chkSwapAll->setChecked(swap);
    // While the flag is set, a row's swap handler does not call UpdateSwapAllState, which would
    // show the box as mixed halfway through the loop.
    FInUpdateSwapAll = true;
    for (TBetItemFrame* row : FRows)
        row->chkSwap->setChecked(swap);
    FInUpdateSwapAll = false;
    ReloadRows();
    Recalc();
    UpdateRowEnabled();
    UpdateSwapAllState();
}

void TMultiBetConfirmForm::chkLiveOddsClick()
{
    if (FLoading)
        return;
    AppOptions().SetMultiBetLiveOdds(chkLiveOdds->isChecked());
    AppOptions().WriteOptions();
    // Ticking fetches current odds at once instead of waiting for the next price change. Unticking
    // leaves the last odds in the rows for editing.
    if (chkLiveOdds->isChecked()) {
        ReloadRows();
        Recalc();
    }
    UpdateRowEnabled();
}

// Changes the rows whose tick differs, with their handlers held back, then refreshes figures and
// enabled states once for the whole set.
void TMultiBetConfirmForm::SelectRows(bool checked)
{
    BeginUpdate();
    for (TBetItemFrame* row : FRows)
        if (row->Checked() != checked)
            row->chkContender->setChecked(checked);
    EndUpdate();
    Recalc();
    UpdateRowEnabled();
}

void TMultiBetConfirmForm::PriceChanged()
{
    // The listener stays attached with Live Odds off, so ticking the box needs no new
    // subscription.
    if (!chkLiveOdds->isChecked())
        return;
    ReloadRows();
    Recalc();
}

bool TMultiBetConfirmForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ScrollBox1->viewport() && event->type() == QEvent::Wheel) {
        ScrollBetRows(ScrollBox1, *static_cast<QWheelEvent*>(event));
        // Returning true ends the event here, so that the viewport does not handle the same wheel
        // turn as well.
        return true;
    }
    return TBaseBetConfirmForm::eventFilter(watched, event);
}

bool ShowMultiBetConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, TBidType side,
    const QString& eventName, TBetPersistence persistence, QString& bets)
{
    auto form = std::make_unique<TMultiBetConfirmForm>(nullptr, settings);
    // Destroyed before the form, as it is declared after it, whichever way the function is left.
    const TWhatIfCleanup cleanup(view);
    form->SetMarketView(view);
    form->SetBetfair(exchange);
    form->SetBidType(side);
    form->Setup(eventName);
    // On cancel the caller's `bets` is left untouched; the persistence is applied when the records
    // are built, so the dialog itself does not need it.
    if (form->exec() != QDialog::Accepted)
        return false;
    bets = form->GetBets(persistence);
    return true;
}
