/*
 * Confirms closing a trade: it lists the bets to be cancelled and lets the user adjust the one bet
 * to be placed, but cancels and places nothing itself. LoadBet fills the list from the trading
 * pair's unmatched bets and an optional pending bet, then loads the closing bet. With smart bets
 * on, a change of odds asks the pair for a matching stake, and Recalc then adds the new bet's
 * result to the pair's current one. FInUpdate keeps the edits' handlers quiet while code sets
 * values. The pair is kept by pointer, so it must outlive the dialog.
 */
#include "fm_stop_loss_confirm.h"

#include <exchange/exchange_session.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/betting_math.h>
#include <model/number_format.h>
#include <model/trading_pair.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/bet_line.h>
#include <ui/trading/market_grid.h>

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace BetLine;

namespace {

// The order must match the header labels and the widths array in the constructor.
enum { ColContender, ColOdds, ColStake, ColBidType, ColStatus };

constexpr int BodyWidth = BetLine::NarrowBodyWidth;

} // namespace

// ---- The list of bets to cancel -------------------------------------------

TBetsToCancelDelegate::TBetsToCancelDelegate(TColor backColor, TColor layColor, QObject* parent)
    : QStyledItemDelegate(parent)
    , FBackColor(backColor)
    , FLayColor(layColor)
{
}

// Names and figures are bold; the odds and stake of a pending bet are also underlined. The pending
// mark sits in the contender column's user data, so it is read from there whichever cell is being
// drawn.
QFont TBetsToCancelDelegate::CellFont(const QModelIndex& index, const QFont& base)
{
    QFont font = base;
    const int col = index.column();
    font.setBold(col == ColContender || col == ColOdds || col == ColStake);
    const bool pending
        = index.siblingAtColumn(ColContender).data(Qt::UserRole).toInt() == PendingBetRowTag;
    font.setUnderline(pending && (col == ColOdds || col == ColStake));
    return font;
}

// The side comes from the number stored with the bid type cell, not from its text, which is
// translated. Contender and status keep the list's base colour.
QColor TBetsToCancelDelegate::CellBackground(
    const QModelIndex& index, const QPalette& palette) const
{
    const int col = index.column();
    if (col == ColContender || col == ColStatus)
        return palette.color(QPalette::Base);
    const bool lay = index.siblingAtColumn(ColBidType).data(Qt::UserRole).toInt() == btLay;
    return ToQColor(lay ? FLayColor : FBackColor);
}

// Draws the whole cell itself without calling the base class, so anything the base would add, such
// as a focus frame, doesn't appear.
void TBetsToCancelDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = option.widget && option.widget->hasFocus();
    QColor background = CellBackground(index, palette);
    // Coloured cells take a text colour that contrasts with the user's back or lay colour, which
    // may be light or dark.
    QColor text = index.column() == ColContender || index.column() == ColStatus
        ? palette.color(QPalette::Text)
        : ToQColor(ContrastTextColor(ToTColor(background)));
    // Selection overrides the side colours. While the list lacks focus, the row takes the button
    // colours instead of the highlight.
    if (selected) {
        background = focused ? palette.color(QPalette::Highlight) : palette.color(QPalette::Button);
        text = focused ? palette.color(QPalette::HighlightedText)
                       : palette.color(QPalette::ButtonText);
    }
    painter->save();
    const QRect cell = option.rect;
    // An unselected contender cell isn't filled, so the list's own background shows through.
    if (selected || index.column() != ColContender)
        painter->fillRect(cell, background);
    painter->setFont(CellFont(index, option.font));
    painter->setPen(text);
    // The indent is taken off both sides: a 60 pixel odds cell leaves 52 for text, a 120 pixel
    // contender cell 118. Text that doesn't fit ends in an ellipsis.
    const int indent = index.column() == ColContender ? 1 : 4;
    const QRect textRect = cell.adjusted(indent, 0, -indent, 0);
    const QString shown = painter->fontMetrics().elidedText(
        index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

// ---- The dialog -------------------------------------------------------------

TStopLossConfirmForm::TStopLossConfirmForm(QWidget* owner, TSettings* parentSettings)
    : TBaseBetConfirmForm(owner, parentSettings)
{
    setObjectName(QStringLiteral("StopLossConfirmForm"));
    setWindowTitle(tr("\"Close Trade\" Confirmation"));
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    Label1 = new QLabel(tr("Bet(s) to cancel:"), Body());
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);
    ListView1 = new QTreeWidget(Body());
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setHeaderLabels(
        {tr("Contender"), tr("Odds"), tr("Stake"), tr("Bid Type"), tr("Status")});
    ListView1->header()->setSectionsClickable(false);
    ListView1->header()->setStretchLastSection(false);
    const int widths[] = {120, 60, 60, 60, 100};
    int listWidth = 0;
    for (int col = 0; col < 5; ++col) {
        ListView1->setColumnWidth(col, widths[col]);
        listWidth += widths[col];
    }
    // The columns add up to 400, so the list is 400 plus both frame edges plus 4. They fit without
    // scrolling, which is why the horizontal bar is turned off.
    ListView1->setFixedSize(listWidth + 2 * ListView1->frameWidth() + 4, 110);
    ListView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const TColor backColor = FSettings ? FSettings->FBackColor : TColor(0xE9E1D2);
    const TColor layColor = FSettings ? FSettings->FLayColor : TColor(0xDBCBEA);
    // The view doesn't take ownership of its delegate; the parent argument is what gets it deleted
    // with the list. The colours are copied here, once per dialog.
    ListView1->setItemDelegate(new TBetsToCancelDelegate(backColor, layColor, ListView1));
    layout->addWidget(ListView1);

    Label12 = new QLabel(tr("Bet to place:"), Body());
    Label12->setObjectName(QStringLiteral("Label12"));
    layout->addWidget(Label12);
    plHeader = new QWidget(Body());
    plHeader->setObjectName(QStringLiteral("plHeader"));
    plHeader->setFixedSize(BodyWidth, HeaderHeight);
    MakeBetLineLabel(QStringLiteral("lbOddsHeader"), tr("Your Odds"), plHeader, 1, 0, HeaderHeight);
    MakeBetLineLabel(
        QStringLiteral("lbStakeHeader"), tr("Your Stake"), plHeader, 2, 0, HeaderHeight);
    MakeBetLineLabel(
        QStringLiteral("lbPLIfWinHeader"), tr("P/L if Win"), plHeader, 3, 0, HeaderHeight);
    MakeBetLineLabel(
        QStringLiteral("lbPLIfLoseHeader"), tr("P/L if Lose"), plHeader, 4, 0, HeaderHeight);
    layout->addWidget(plHeader);

    Panel1 = MakeBetLinePanel(QStringLiteral("Panel1"), Body(), BodyWidth,
        QStringLiteral("lbContender"), lbContender, edOdds, edStake, TOddsStep::Cent);
    lbProfit = MakeBetLineLabel(QStringLiteral("lbProfit"), QString(), Panel1, 3, 0, LineHeight);
    lbPayout = MakeBetLineLabel(QStringLiteral("lbPayout"), QString(), Panel1, 4, 0, LineHeight);
    layout->addWidget(Panel1);
    SetPanelColor(Panel1, backColor);
    SetLabelColor(lbContender, ContrastTextColor(backColor));

    auto* totals = new QWidget(Body());
    totals->setObjectName(QStringLiteral("plTotals"));
    // Two lines with a gap of 4 between them; y below is the top of the second.
    totals->setFixedSize(BodyWidth, 2 * HeaderHeight + 4);
    Label5 = MakeBetLineLabel(
        QStringLiteral("Label5"), tr("Current P/L:"), totals, 2, 0, HeaderHeight);
    lbCurrPLIfWin
        = MakeBetLineLabel(QStringLiteral("lbCurrPLIfWin"), QString(), totals, 3, 0, HeaderHeight);
    lbCurrPLIfLose
        = MakeBetLineLabel(QStringLiteral("lbCurrPLIfLose"), QString(), totals, 4, 0, HeaderHeight);
    const int y = HeaderHeight + 4;
    Label10
        = MakeBetLineLabel(QStringLiteral("Label10"), tr("Total P/L:"), totals, 2, y, HeaderHeight);
    lbTotalPLW
        = MakeBetLineLabel(QStringLiteral("lbTotalPLW"), QString(), totals, 3, y, HeaderHeight);
    lbTotalPLL
        = MakeBetLineLabel(QStringLiteral("lbTotalPLL"), QString(), totals, 4, y, HeaderHeight);
    for (QLabel* label : {Label5, Label10}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFont(lbContender->font());
    }
    layout->addWidget(totals);

    chkSmartBets = new TCheckBoxEx(tr("Smart Bets"), Body());
    chkSmartBets->setObjectName(QStringLiteral("chkSmartBets"));
    layout->addWidget(chkSmartBets);

    // Odds and stake have different handlers: new odds may bring a new smart stake, while a stake
    // typed by the user is kept and only refreshes the figures.
    edOdds->OnChange = [this](TBaseEdit*) { edOddsChange(); };
    edStake->OnChange = [this](TBaseEdit*) {
        if (!FInUpdate)
            Recalc();
    };
    // Uses toggled rather than clicked so that the setChecked call in LoadBet runs the handler
    // too.
    connect(chkSmartBets, &QCheckBox::toggled, this, [this](bool) { chkSmartBetsClick(); });
    FinishLayout();
    SetSelectionStripVisible(AppOptions().ShowStopLossDlgPriceData());
}

QString TStopLossConfirmForm::HelpTopic() const
{
    return QStringLiteral("StopLossConfirmationDialog.htm");
}

// Turning it off doesn't reset the increment, only its use.
void TStopLossConfirmForm::SetUseCustomIncrement(bool value)
{
    edOdds->SetUseCustomIncrement(value);
    if (value)
        edOdds->SetCustomIncrement(0.01);
}

// Uses the session's sign when one is bound, so SetBetfair has to come before LoadBet, which
// formats the stakes.
QString TStopLossConfirmForm::CurrencySign() const
{
    return FBetfair ? FBetfair->CurrencySign() : GetAccountCurrencySymbol();
}

void TStopLossConfirmForm::AddBetRow(const QString& contenderName, double odds, double stake,
    TBidType side, const QString& status, bool pending)
{
    // Creating the item with the list as parent appends it and hands over ownership.
    auto* item = new QTreeWidgetItem(ListView1);
    item->setText(ColContender, contenderName);
    item->setText(ColOdds, FormatFloat(u"0.##", odds));
    item->setText(ColStake, CurrencySign() + FormatFloat(u"0.##", stake));
    item->setText(ColBidType, TranslateText(side == btLay ? "Lay" : "Back"));
    // The delegate needs the side as a number to pick the row's colour.
    item->setData(ColBidType, Qt::UserRole, int(side));
    item->setText(ColStatus, status);
    if (pending)
        item->setData(ColContender, Qt::UserRole, PendingBetRowTag);
}

// Both pointers may be null: without a pair the current result is zero and no smart stake applies,
// and without a pending bet its row is left out. The pending bet is read only during this call.
void TStopLossConfirmForm::LoadBet(const QString& eventName, const QString& contenderName,
    const QString& bet, const TTradingPair* pair, const TPendingBet* pendingBet)
{
    {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        SetEventTitle(eventName);
        SetContenderText(lbContender, contenderName);
        FPair = pair;
        ListView1->clear();
        if (pair) {
            for (const TExistingBets* bets : {&pair->BackBets(), &pair->LayBets()})
                for (int i = 0; i < bets->Count(); ++i) {
                    const TSingleBets& singles = bets->Items(i)->SingleBets();
                    for (int j = 0; j < singles.Count(); ++j) {
                        const TSingleBet* single = singles.Items(j);
                        // Matched bets can no longer be cancelled, so only the unmatched part of
                        // the trade is listed, back bets first.
                        if (!single->Matched())
                            AddBetRow(contenderName, single->Odds(), single->Stake(),
                                single->BidType(), TranslateText("unmatched"), false);
                    }
                }
        }
        if (pendingBet)
            AddBetRow(contenderName, pendingBet->Odds(), pendingBet->Stake(), pendingBet->BidType(),
                TranslateText("pending"), true);

        TPlaceInstruction record;
        // If the record can't be decoded, the bet fields and edits keep what they had; the list
        // and the current result are filled either way.
        if (DecodePlaceInstruction(bet, record)) {
            FContenderId = static_cast<qint32>(record.SelectionId);
            FHandicap = record.Handicap;
            FBetPersistence = record.Persistence;
            FBetCategory = record.Category;
            FBSPLiability = record.BSPLiability;
            SetSelection(FContenderId, FHandicap);
            edOdds->SetValue(record.Price);
            edStake->SetValue(record.Size);
            FBidType = record.Side;
            TColor color = FBidType == btLay ? TColor(0xDBCBEA) : TColor(0xE9E1D2);
            if (FSettings)
                color = FBidType == btLay ? FSettings->FLayColor : FSettings->FBackColor;
            SetPanelColor(Panel1, color);
        }
        FCurrPLIfWin = 0;
        FCurrPLIfLose = 0;
        // Zeros are set again after a failure, so whatever the call left in the two fields never
        // reaches the totals.
        if (!pair || !pair->GetProfitLoss(FCurrPLIfWin, FCurrPLIfLose)) {
            FCurrPLIfWin = 0;
            FCurrPLIfLose = 0;
        }
        FormatDialogPL(lbCurrPLIfWin, FCurrPLIfWin);
        FormatDialogPL(lbCurrPLIfLose, FCurrPLIfLose);
    }
    // Needed even though the checkbox handler recalculates: with the option off, the box is
    // already unchecked, no toggle is sent, and this is the only call that fills the figures.
    Recalc();
    // Checking it this way runs its click: the smart stake applies.
    chkSmartBets->setChecked(AppOptions().SLSmartBets());
}

// Each total is the pair's current result plus the new bet's for the same outcome. If the trade
// stands at 20 on a win and the new bet loses 15 there, the total shows 5. The closing bet also
// goes out as the what-if bet.
void TStopLossConfirmForm::Recalc()
{
    const TBetPL pl = CalcBetPL(FBidType, edOdds->Value(), edStake->Value());
    FormatDialogPL(lbProfit, pl.PLIfWin);
    FormatDialogPL(lbPayout, pl.PLIfLose);
    FormatDialogPL(lbTotalPLW, FCurrPLIfWin + pl.PLIfWin);
    FormatDialogPL(lbTotalPLL, FCurrPLIfLose + pl.PLIfLose);
    SetLabelColor(lbContender, ContrastTextColor(PanelColor(Panel1)));
    ShowWhatIfBets({{FContenderId, edOdds->Value(), edStake->Value(), FBidType}}, true);
}

// Asks the pair for the stake that goes with the current odds on the closing bet's side. If the
// pair finds none, the stake already in the edit stays. Callers set FInUpdate around it and call
// Recalc afterwards.
void TStopLossConfirmForm::ApplySmartStake()
{
    if (!chkSmartBets->isChecked() || !FPair)
        return;
    double stake = 0;
    const bool found = FBidType == btLay ? FPair->GetStopLossLayBet(edOdds->Value(), stake)
                                         : FPair->GetStopLossBackBet(edOdds->Value(), stake);
    if (found)
        edStake->SetValue(stake);
}

// The flag stops the stake edit's handler from recalculating halfway, so one Recalc runs with the
// new odds and the new stake together.
void TStopLossConfirmForm::edOddsChange()
{
    if (FInUpdate)
        return;
    {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        ApplySmartStake();
    }
    Recalc();
}

// The choice is saved as soon as it changes, so it lasts even if the dialog is then cancelled.
// Unchecking leaves the last computed stake in place for the user to edit.
void TStopLossConfirmForm::chkSmartBetsClick()
{
    TOptions& options = AppOptions();
    options.SetSLSmartBets(chkSmartBets->isChecked());
    options.WriteOptions();
    {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        ApplySmartStake();
    }
    Recalc();
}

// FInUpdate is left clear on purpose of the handler: the change of odds goes through edOddsChange,
// which updates the smart stake and the figures. The clicked side is ignored.
void TStopLossConfirmForm::PriceClicked(TBidType, double odds)
{
    // The side of a closing bet never changes.
    edOdds->SetValue(odds);
}

// Only odds and stake come from the edits. Side, persistence, handicap, category and BSP liability
// are those LoadBet decoded, since this dialog offers no way to change them.
void TStopLossConfirmForm::SaveBet(QString& bet) const
{
    bet = EncodePlaceInstruction(FContenderId, FBidType, FBetPersistence, edOdds->Value(),
        edStake->Value(), FHandicap, FBetCategory, FBSPLiability);
}

bool ShowStopLossConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, QString& bet,
    bool useCustomIncrement, const TPendingBet* pendingBet, const QString& contenderName,
    const QString& eventName, const TTradingPair* pair, int row)
{
    auto form = std::make_unique<TStopLossConfirmForm>(nullptr, settings);
    // Being declared after the form, it is destroyed first, whether the user submits or cancels.
    const TWhatIfCleanup cleanup(view);
    // The view, session and row are bound before LoadBet, which selects the runner, formats stakes
    // with the session's currency and shows the what-if bet. The record is written back only after
    // the dialog is accepted.
    form->SetMarketView(view);
    form->SetBetfair(exchange);
    form->SetRow(row);
    form->SetUseCustomIncrement(useCustomIncrement);
    form->LoadBet(eventName, contenderName, bet, pair, pendingBet);
    if (form->exec() != QDialog::Accepted)
        return false;
    form->SaveBet(bet);
    return true;
}
