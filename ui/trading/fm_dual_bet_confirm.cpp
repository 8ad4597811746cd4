/*
 * Confirms a back and a lay bet on the same runner as one trade. ShowDualBetConfirm prepares the
 * dialog, LoadBets fills it from two bet records and the options, and SaveBets writes the records
 * and the order of placing back. An edit on one side makes that side the primary bet; Update then
 * lets the other side follow, its odds by the locked offset and its stake by the hedge
 * calculation, and Recalc renews the figures and the what-if bets. FInUpdate keeps the fields from
 * triggering each other.
 */
#include "fm_dual_bet_confirm.h"

#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/exception.h>
#include <model/view_settings.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/trading/bet_line.h>
#include <ui/trading/market_grid.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>

using namespace BetLine;

namespace {

constexpr int DualBodyWidth = BetLine::WideBodyWidth;

// The bounds passed here are the only ones these editors get in this dialog: 0 to 349 for the
// offset and 1 to 500 for the repeat count.
TIntEdit* MakeIntEdit(const QString& name, QWidget* parent, int min, int max, int value)
{
    auto* edit = new TIntEdit(parent);
    edit->setObjectName(name);
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetValue(value);
    edit->setFixedSize(80, TBaseEdit::kDesignedHeight + 2);
    return edit;
}

// Swaps the horizontal places of two widgets.
void SwapX(QWidget* a, QWidget* b)
{
    // Widgets at x 300 and 400 end at 400 and 300; each keeps its own height on the form. The
    // first x has to be saved, since the first move overwrites it.
    const int x = a->x();
    a->move(b->x(), a->y());
    b->move(x, b->y());
}

} // namespace

TDualBetConfirmForm::TDualBetConfirmForm(QWidget* owner, TSettings* parentSettings)
    : TBaseBetConfirmForm(owner, parentSettings)
{
    setObjectName(QStringLiteral("DualBetConfirmForm"));
    setWindowTitle(tr("Dual Bet Confirmation"));
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    plHeader = new QWidget(Body());
    plHeader->setObjectName(QStringLiteral("plHeader"));
    plHeader->setFixedSize(DualBodyWidth, HeaderHeight);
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

    // The panel helper creates the runner label and the two editors, so the object names can only
    // be set after it. The new names tell the back editors from those of the lay panel.
    plBack = MakeBetLinePanel(QStringLiteral("plBack"), Body(), DualBodyWidth,
        QStringLiteral("lbContender"), lbContender, edBackOdds, edBackStake, TOddsStep::Cent);
    edBackOdds->setObjectName(QStringLiteral("edBackOdds"));
    edBackStake->setObjectName(QStringLiteral("edBackStake"));
    lbBackProfit
        = MakeBetLineLabel(QStringLiteral("lbBackProfit"), QString(), plBack, 3, 0, LineHeight);
    lbBackPayout
        = MakeBetLineLabel(QStringLiteral("lbBackPayout"), QString(), plBack, 4, 0, LineHeight);
    lbBackPLIfPlace
        = MakeBetLineLabel(QStringLiteral("lbBackPLIfPlace"), QString(), plBack, 5, 0, LineHeight);
    layout->addWidget(plBack);
    plLay = MakeBetLinePanel(QStringLiteral("plLay"), Body(), DualBodyWidth,
        QStringLiteral("lbContender2"), lbContender2, edLayOdds, edLayStake, TOddsStep::Cent);
    edLayOdds->setObjectName(QStringLiteral("edLayOdds"));
    edLayStake->setObjectName(QStringLiteral("edLayStake"));
    // On the lay line the win column holds lbLayPayout and the lose column lbLayProfit, the
    // reverse of the back line, because a lay bet earns when the runner loses.
    lbLayPayout
        = MakeBetLineLabel(QStringLiteral("lbLayPayout"), QString(), plLay, 3, 0, LineHeight);
    lbLayProfit
        = MakeBetLineLabel(QStringLiteral("lbLayProfit"), QString(), plLay, 4, 0, LineHeight);
    lbLayPLIfPlace
        = MakeBetLineLabel(QStringLiteral("lbLayPLIfPlace"), QString(), plLay, 5, 0, LineHeight);
    layout->addWidget(plLay);

    plTotal = new QWidget(Body());
    plTotal->setObjectName(QStringLiteral("plTotal"));
    plTotal->setFixedSize(DualBodyWidth, HeaderHeight + 4);
    Label8
        = MakeBetLineLabel(QStringLiteral("Label8"), tr("Total:"), plTotal, 2, 0, HeaderHeight + 4);
    Label8->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = Label8->font();
    bold.setBold(true);
    Label8->setFont(bold);
    lbTotalPLW = MakeBetLineLabel(
        QStringLiteral("lbTotalPLW"), QString(), plTotal, 3, 0, HeaderHeight + 4);
    lbTotalPLL = MakeBetLineLabel(
        QStringLiteral("lbTotalPLL"), QString(), plTotal, 4, 0, HeaderHeight + 4);
    lbTotalPLP = MakeBetLineLabel(
        QStringLiteral("lbTotalPLP"), QString(), plTotal, 5, 0, HeaderHeight + 4);
    layout->addWidget(plTotal);

    // The trade's options: the prices and stakes, then the order and the
    // repeats.
    auto* options = new QWidget(Body());
    options->setObjectName(QStringLiteral("plOptions"));
    auto* grid = new QGridLayout(options);
    grid->setContentsMargins(ColX[0], 4, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);

    chkSmartBets = new TCheckBoxEx(tr("Smart Bets"), options);
    chkSmartBets->setObjectName(QStringLiteral("chkSmartBets"));
    chkSmartBets->setChecked(true);
    chkLockOffset = new TCheckBoxEx(tr("Lock Offset"), options);
    chkLockOffset->setObjectName(QStringLiteral("chkLockOffset"));
    GroupBox1 = new QGroupBox(options);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* offsetLayout = new QHBoxLayout(GroupBox1);
    Label19 = new QLabel(tr("Offset"), GroupBox1);
    Label19->setObjectName(QStringLiteral("Label19"));
    edOffset = MakeIntEdit(QStringLiteral("edOffset"), GroupBox1, 0, 349, 1);
    offsetLayout->addWidget(Label19);
    offsetLayout->addWidget(edOffset);
    offsetLayout->addStretch(1);
    auto* priceBox = new QVBoxLayout;
    priceBox->addWidget(chkSmartBets);
    priceBox->addWidget(chkLockOffset);
    priceBox->addWidget(GroupBox1);
    priceBox->addStretch(1);
    grid->addLayout(priceBox, 0, 0);

    chkPlaceConsecutively = new TCheckBoxEx(tr("Place Bets Consecutively"), options);
    chkPlaceConsecutively->setObjectName(QStringLiteral("chkPlaceConsecutively"));
    GroupBox2 = new QGroupBox(options);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* orderLayout = new QVBoxLayout(GroupBox2);
    rbPlaceLayIfMatched = new TRadioButtonEx(GroupBox2);
    rbPlaceLayIfMatched->setObjectName(QStringLiteral("rbPlaceLayIfMatched"));
    rbPlaceLayIfMatched->SetCaption(tr("Place Lay Bet when Back Bet is matched"));
    rbPlaceLayIfMatched->setChecked(true);
    rbPlaceBackIfMatched = new TRadioButtonEx(GroupBox2);
    rbPlaceBackIfMatched->setObjectName(QStringLiteral("rbPlaceBackIfMatched"));
    rbPlaceBackIfMatched->SetCaption(tr("Place Back Bet when Lay Bet is matched"));
    orderLayout->addWidget(rbPlaceLayIfMatched);
    orderLayout->addWidget(rbPlaceBackIfMatched);
    auto* orderBox = new QVBoxLayout;
    orderBox->addWidget(chkPlaceConsecutively);
    orderBox->addWidget(GroupBox2);
    orderBox->addStretch(1);
    grid->addLayout(orderBox, 0, 1);

    chkRepeatOnSuccess = new TCheckBoxEx(tr("Repeat On Success"), options);
    chkRepeatOnSuccess->setObjectName(QStringLiteral("chkRepeatOnSuccess"));
    GroupBox3 = new QGroupBox(options);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto* repeatLayout = new QHBoxLayout(GroupBox3);
    Label2 = new QLabel(tr("Repeat Count"), GroupBox3);
    Label2->setObjectName(QStringLiteral("Label2"));
    edRepeatCount = MakeIntEdit(QStringLiteral("edRepeatCount"), GroupBox3, 1, 500, 1);
    repeatLayout->addWidget(Label2);
    repeatLayout->addWidget(edRepeatCount);
    repeatLayout->addStretch(1);
    auto* repeatBox = new QVBoxLayout;
    repeatBox->addWidget(chkRepeatOnSuccess);
    repeatBox->addWidget(GroupBox3);
    repeatBox->addStretch(1);
    grid->addLayout(repeatBox, 0, 2);
    grid->setColumnStretch(3, 1);
    layout->addWidget(options);
    layout->addWidget(CreatePersistenceGroup(Body(), tr("None")));

    // Both panels show their own colour, whatever the dialog's.
    SetPanelColor(plBack, FSettings ? FSettings->FBackColor : TColor(0xE9E1D2));
    SetPanelColor(plLay, FSettings ? FSettings->FLayColor : TColor(0xDBCBEA));
    SetLabelColor(lbContender, ContrastTextColor(PanelColor(plBack)));
    SetLabelColor(lbContender2, ContrastTextColor(PanelColor(plLay)));

    // The handlers are attached after the starting values are set, so construction itself triggers
    // none of them.
    edBackOdds->OnChange = [this](TBaseEdit*) { edBackOddsChange(); };
    edBackStake->OnChange = [this](TBaseEdit*) { edBackStakeChange(); };
    edLayOdds->OnChange = [this](TBaseEdit*) { edLayOddsChange(); };
    edLayStake->OnChange = [this](TBaseEdit*) { edLayStakeChange(); };
    edOffset->OnChange = [this](TBaseEdit*) { edOffsetChange(); };
    // toggled also fires on setChecked from code, unlike clicked, so these handlers have to
    // respect FInUpdate while LoadBets sets the boxes.
    connect(chkSmartBets, &QCheckBox::toggled, this, [this](bool) { chkSmartBetsClick(); });
    connect(chkLockOffset, &QCheckBox::toggled, this, [this](bool) { chkLockOffsetClick(); });
    connect(chkPlaceConsecutively, &QCheckBox::toggled, this,
        [this](bool) { chkPlaceConsecutivelyClick(); });
    connect(
        chkRepeatOnSuccess, &QCheckBox::toggled, this, [this](bool) { chkRepeatOnSuccessClick(); });
    // Switching the choice toggles both buttons and so runs this twice; the mark depends only on
    // the state, and the last call leaves it right.
    for (TRadioButtonEx* button : {rbPlaceLayIfMatched, rbPlaceBackIfMatched})
        connect(button, &QRadioButton::toggled, this, [this](bool) {
            if (!FInUpdate)
                UpdateFirstBetMark();
        });
    // The size is fixed with the strip in place and its band is taken off afterwards if the option
    // hides it. In the other order the subtraction would start from an unfinished height.
    FinishLayout();
    SetSelectionStripVisible(AppOptions().ShowDualBetDlgPriceData());
}

QString TDualBetConfirmForm::HelpTopic() const
{
    return QStringLiteral("DualBetConfirmationDialog.htm");
}

// The two editors are always switched together, so both sides move in the same steps.
void TDualBetConfirmForm::SetUseCustomIncrement(bool value)
{
    for (TOddsEdit* edit : {edBackOdds, edLayOdds}) {
        edit->SetUseCustomIncrement(value);
        if (value)
            edit->SetCustomIncrement(0.01);
    }
}

// Runs the changes of one user action as a unit. Setting an editor inside changes may raise its
// OnChange, which comes back here and returns at once, so back and lay cannot chase each other.
// Recalc runs once, after the flag is down and all fields agree.
template <class F> void TDualBetConfirmForm::Update(F changes)
{
    if (FInUpdate)
        return;
    {
        FInUpdate = true;
        // Drops the flag even if changes throws; a flag left up would make the dialog ignore every
        // later edit.
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        changes();
    }
    Recalc();
}

// Expects SetMarketView, SetPrimaryBet and SetBetfair to have run. Call it once for each dialog:
// for an each-way market it swaps columns, and a second run would swap them back. The loaded odds
// and stakes are shown as they are, without applying the offset or the hedge calculation.
void TDualBetConfirmForm::LoadBets(const QString& eventName, const QString& contenderName,
    int repeatCount, bool repeatOnSuccess, bool layIsPrimary, const QString& layBet,
    const QString& backBet)
{
    {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        SetEventTitle(eventName);
        for (QLabel* label : {lbContender, lbContender2})
            SetContenderText(label, contenderName);
        // The divisor is a floating value, so anything up to 0.001 counts as no each-way terms.
        // Without a grid the bet is treated as win only.
        FEachWay = MarketView() && DialogMarket().Terms().EachWayDivisor > 0.001;
        for (QWidget* placed : std::initializer_list<QWidget*> {
                 lbPLIfPlaceHeader, lbBackPLIfPlace, lbLayPLIfPlace, lbTotalPLP})
            placed->setVisible(FEachWay);
        // The constructor places win, lose and placed in columns 3, 4 and 5; exchanging the last
        // two pairwise gives win, placed, lose. Headers, both bet lines and the totals have to be
        // swapped alike to stay aligned.
        if (FEachWay) {
            // Win, placed, lose from left to right.
            SwapX(lbPLIfLoseHeader, lbPLIfPlaceHeader);
            SwapX(lbBackPayout, lbBackPLIfPlace);
            SwapX(lbLayProfit, lbLayPLIfPlace);
            SwapX(lbTotalPLL, lbTotalPLP);
        }

        const TOptions& options = AppOptions();
        chkSmartBets->setChecked(options.ManualSmartBets());
        chkLockOffset->setChecked(options.LockOffset());
        edOffset->SetValue(options.ManualOffset());
        chkPlaceConsecutively->setChecked(options.PlaceBetsConsecutively());
        bool layFirst = true;
        // layFirst tells which bet is placed first, and the radio button names the one that waits.
        // With tcPlaceOppositeIfMatched and a primary lay bet, layFirst is true and "Place Back
        // Bet when Lay Bet is matched" is checked.
        switch (options.ConsecutivelyOption()) {
        case tcPlaceLayIfBackMatched:
            layFirst = false;
            break;
        case tcPlaceBackIfLayMatched:
            layFirst = true;
            break;
        case tcPlaceOppositeIfMatched:
            layFirst = layIsPrimary;
            break;
        }
        (layFirst ? rbPlaceBackIfMatched : rbPlaceLayIfMatched)->setChecked(true);
        chkRepeatOnSuccess->setChecked(repeatOnSuccess);
        edRepeatCount->SetValue(repeatCount);

        TPlaceInstruction record;
        // The back bet is read first because it sets the runner and handicap that the lay bet is
        // checked against. The shared persistence choice is also taken from it.
        if (DecodePlaceInstruction(backBet, record)) {
            FContenderId = static_cast<qint32>(record.SelectionId);
            FHandicap = record.Handicap;
            SetSelection(FContenderId, FHandicap);
            edBackOdds->SetValue(record.Price);
            edBackStake->SetValue(record.Size);
            FBackBetPersistence = record.Persistence;
            FBackBetCategory = record.Category;
            FBackBSPLiability = record.BSPLiability;
            SetBetPersistence(record.Persistence);
        }
        if (DecodePlaceInstruction(layBet, record)) {
            // Both bets must be on one runner and handicap, since the dialog keeps a single pair
            // and saves it into both records. If the back record could not be decoded,
            // FContenderId is still 0 and a lay bet on any other id is refused as well. The
            // exception leaves ShowDualBetConfirm before the dialog is shown.
            if (record.SelectionId != FContenderId)
                throw Exception(DifferentSelectionIdsText);
            if (record.Handicap != FHandicap)
                throw Exception(DifferentSubeventIdsText);
            edLayOdds->SetValue(record.Price);
            edLayStake->SetValue(record.Size);
            FLayBetPersistence = record.Persistence;
            FLayBetCategory = record.Category;
            FLayBSPLiability = record.BSPLiability;
        }
        // The toggle handlers were blocked while the boxes were set, so the enabled states and the
        // underline are brought into line by hand.
        UpdateEnabled();
        edRepeatCount->SetEnabled(chkRepeatOnSuccess->isChecked());
        UpdateFirstBetMark();
    }
    // Outside the block, when the fields of both sides are complete, so the figures and what-if
    // bets are made once from the final values.
    Recalc();
}

// Moves the back odds down by the offset and never below 1.01, the lowest odds the lay side gets
// here. With the offset unlocked the lay odds stay as they are.
void TDualBetConfirmForm::LayOddsFromBack()
{
    if (chkLockOffset->isChecked())
        edLayOdds->SetValue(std::max(1.01, MoveOddsDown(edOffset->Value(), edBackOdds->Value())));
}

// The mirror of LayOddsFromBack: up by the offset and at most 1000.
void TDualBetConfirmForm::BackOddsFromLay()
{
    if (chkLockOffset->isChecked())
        edBackOdds->SetValue(std::min(1000.0, MoveOddsUp(edOffset->Value(), edLayOdds->Value())));
}

// Uses both odds, so a caller that changes odds has to do that first. Without smart bets the lay
// stake keeps what the user typed.
void TDualBetConfirmForm::LayStakeFromBack()
{
    if (chkSmartBets->isChecked())
        edLayStake->SetValue(
            CalcHedgeLayStake(edBackStake->Value(), edBackOdds->Value(), edLayOdds->Value()));
}

// The same calculation from the lay side, with the same need for settled odds.
void TDualBetConfirmForm::BackStakeFromLay()
{
    if (chkSmartBets->isChecked())
        edBackStake->SetValue(
            CalcHedgeBackStake(edLayStake->Value(), edLayOdds->Value(), edBackOdds->Value()));
}

// For changes that belong to neither side, such as the offset or a check box: FPrimaryBet, the
// side last edited or clicked, stays and the other one moves.
void TDualBetConfirmForm::FollowOdds()
{
    if (FPrimaryBet == btLay)
        BackOddsFromLay();
    else
        LayOddsFromBack();
}

void TDualBetConfirmForm::FollowStake()
{
    if (FPrimaryBet == btLay)
        BackStakeFromLay();
    else
        LayStakeFromBack();
}

void TDualBetConfirmForm::edBackOddsChange()
{
    Update([this] {
        FPrimaryBet = btBack;
        // Odds before stake: the hedge stake is worked out from the new lay odds, and the other
        // order would use the old ones.
        LayOddsFromBack();
        LayStakeFromBack();
    });
}

void TDualBetConfirmForm::edBackStakeChange()
{
    // A new stake leaves both odds alone, so only the other stake follows.
    Update([this] {
        FPrimaryBet = btBack;
        LayStakeFromBack();
    });
}

void TDualBetConfirmForm::edLayOddsChange()
{
    Update([this] {
        FPrimaryBet = btLay;
        BackOddsFromLay();
        // Comes after the back odds have followed, because the back stake depends on them.
        BackStakeFromLay();
    });
}

void TDualBetConfirmForm::edLayStakeChange()
{
    Update([this] {
        FPrimaryBet = btLay;
        BackStakeFromLay();
    });
}

void TDualBetConfirmForm::chkSmartBetsClick()
{
    // The choice holds for this trade only.
    Update([this] { FollowStake(); });
}

void TDualBetConfirmForm::chkLockOffsetClick()
{
    // Update has the same test, but the options below would still be written while LoadBets is
    // setting the box.
    if (FInUpdate)
        return;
    // Locking pulls the other side's odds to the offset at once, and then its stake, which depends
    // on those odds. Unlocking leaves the odds as they stand.
    Update([this] {
        UpdateEnabled();
        FollowOdds();
        FollowStake();
    });
    // Unlike the smart bets choice, this one is stored for later dialogs, at the click and whether
    // or not the trade is submitted.
    TOptions& options = AppOptions();
    options.SetLockOffset(chkLockOffset->isChecked());
    options.WriteOptions();
}

void TDualBetConfirmForm::edOffsetChange()
{
    Update([this] {
        FollowOdds();
        // With the offset unlocked FollowOdds has changed nothing, so the stakes have no reason to
        // move and typed values are kept.
        if (chkLockOffset->isChecked())
            FollowStake();
    });
}

void TDualBetConfirmForm::chkPlaceConsecutivelyClick()
{
    // LoadBets calls both updates itself once all its boxes are set.
    if (FInUpdate)
        return;
    UpdateEnabled();
    UpdateFirstBetMark();
}

void TDualBetConfirmForm::chkRepeatOnSuccessClick()
{
    if (!FInUpdate)
        edRepeatCount->SetEnabled(chkRepeatOnSuccess->isChecked());
}

// The offset can be typed only while it is locked, and the order chosen only when bets are placed
// consecutively. Disabled controls keep their values, and those values are still read:
// PriceClicked uses the offset and SaveBets the order.
void TDualBetConfirmForm::UpdateEnabled()
{
    edOffset->SetEnabled(chkLockOffset->isChecked());
    rbPlaceLayIfMatched->setEnabled(chkPlaceConsecutively->isChecked());
    rbPlaceBackIfMatched->setEnabled(chkPlaceConsecutively->isChecked());
}

// With consecutive placing and "Place Lay Bet when Back Bet is matched", the lay panel's label is
// underlined and the back panel's is not. Without consecutive placing neither is, which also
// removes an earlier underline.
void TDualBetConfirmForm::UpdateFirstBetMark()
{
    const bool consecutive = chkPlaceConsecutively->isChecked();
    // The runner label of the bet that waits for the other's match.
    const bool layWaits = consecutive && rbPlaceLayIfMatched->isChecked();
    const bool backWaits = consecutive && !rbPlaceLayIfMatched->isChecked();
    for (auto [label, waits] :
        {std::pair {lbContender, backWaits}, std::pair {lbContender2, layWaits}}) {
        QFont font = label->font();
        font.setUnderline(waits);
        label->setFont(font);
    }
}

// Takes a price from the strip: the clicked side gets exactly those odds and becomes the primary
// bet, and the other side is set away from it by the offset. Its own guarded block does the work
// of Update.
void TDualBetConfirmForm::PriceClicked(TBidType side, double odds)
{
    {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        // The offset applies to a click whether or not it is locked.
        const int offset = edOffset->Value();
        FPrimaryBet = side;
        if (side == btLay) {
            // The limits are those of the typed edits: back odds end at 1000 and, in the other
            // branch, lay odds at 1.01.
            edBackOdds->SetValue(std::min(1000.0, MoveOddsUp(offset, odds)));
            edLayOdds->SetValue(odds);
            // Both odds are in place by now. The lay stake stays as it was, and the back stake
            // follows only with smart bets on.
            BackStakeFromLay();
        } else {
            edLayOdds->SetValue(std::max(1.01, MoveOddsDown(offset, odds)));
            edBackOdds->SetValue(odds);
            LayStakeFromBack();
        }
    }
    Recalc();
}

// Works only from what the editors hold, so it can be called at any time after the market and
// runner are set, and a repeated call gives the same result.
void TDualBetConfirmForm::Recalc()
{
    const double divisor = FEachWay && MarketView() ? DialogMarket().Terms().EachWayDivisor : 0;
    TEachWayBetPL back;
    TEachWayBetPL lay;
    if (FEachWay) {
        back = CalcEachWayBetPL(btBack, edBackOdds->Value(), edBackStake->Value(), divisor);
        lay = CalcEachWayBetPL(btLay, edLayOdds->Value(), edLayStake->Value(), divisor);
    } else {
        // A win-only bet has no placed figure; the win and lose results are copied into the
        // each-way records so that the lines below serve both cases.
        const TBetPL backPL = CalcBetPL(btBack, edBackOdds->Value(), edBackStake->Value());
        const TBetPL layPL = CalcBetPL(btLay, edLayOdds->Value(), edLayStake->Value());
        back.PLIfWin = backPL.PLIfWin;
        back.PLIfLose = backPL.PLIfLose;
        lay.PLIfWin = layPL.PLIfWin;
        lay.PLIfLose = layPL.PLIfLose;
    }
    FormatDialogPL(lbBackProfit, back.PLIfWin);
    FormatDialogPL(lbBackPayout, back.PLIfLose);
    // The figures go by column and not by label name: lbLayPayout stands under P/L if Win and
    // lbLayProfit under P/L if Lose.
    FormatDialogPL(lbLayPayout, lay.PLIfWin);
    FormatDialogPL(lbLayProfit, lay.PLIfLose);
    // The outcomes are summed by column: if the back bet gives 20 and -10 and the lay bet -15 and
    // 10, the totals are 5 on a win and 0 on a loss.
    FormatDialogPL(lbTotalPLW, back.PLIfWin + lay.PLIfWin);
    FormatDialogPL(lbTotalPLL, back.PLIfLose + lay.PLIfLose);
    // The placed labels are hidden for other markets, and their figures were not calculated there.
    if (FEachWay) {
        FormatDialogPL(lbBackPLIfPlace, back.PLIfPlaced);
        FormatDialogPL(lbLayPLIfPlace, lay.PLIfPlaced);
        FormatDialogPL(lbTotalPLP, back.PLIfPlaced + lay.PLIfPlaced);
    }
    // Both bets go to the source grid and to the strip under the same runner id, replacing the
    // pair of the previous call.
    ShowWhatIfBets({{FContenderId, edBackOdds->Value(), edBackStake->Value(), btBack},
                       {FContenderId, edLayOdds->Value(), edLayStake->Value(), btLay}},
        true);
}

// Sides, runner and handicap are written from the dialog's own fields, while category and BSP
// liability go back as they were loaded.
void TDualBetConfirmForm::SaveBets(QString& backBet, QString& layBet, bool& placeConsecutively,
    TTradeConsecutively& consecutivelyOption, bool& repeatOnSuccess, int& repeatCount)
{
    // The dialog has one persistence choice for the trade, so a lay bet that came in with a
    // different one leaves with this one.
    const TBetPersistence persistence = GetBetPersistence();
    backBet = EncodePlaceInstruction(FContenderId, btBack, persistence, edBackOdds->Value(),
        edBackStake->Value(), FHandicap, FBackBetCategory, FBackBSPLiability);
    layBet = EncodePlaceInstruction(FContenderId, btLay, persistence, edLayOdds->Value(),
        edLayStake->Value(), FHandicap, FLayBetCategory, FLayBSPLiability);
    placeConsecutively = chkPlaceConsecutively->isChecked();
    // Read even when consecutive placing is off. LoadBets always checks one of the two buttons, so
    // a setting of tcPlaceOppositeIfMatched comes back as one of the two fixed orders.
    if (rbPlaceLayIfMatched->isChecked())
        consecutivelyOption = tcPlaceLayIfBackMatched;
    else if (rbPlaceBackIfMatched->isChecked())
        consecutivelyOption = tcPlaceBackIfLayMatched;
    else
        consecutivelyOption = tcPlaceOppositeIfMatched;
    repeatOnSuccess = chkRepeatOnSuccess->isChecked();
    repeatCount = edRepeatCount->Value();
}

// Returns false on cancel and leaves all the reference parameters as they were passed; only an
// accepted dialog writes to them. A mismatch of the two bets leaves as an exception from LoadBets.
bool ShowDualBetConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, int row,
    const QString& eventName, const QString& contenderName, bool layIsPrimary,
    bool useCustomIncrement, QString& backBet, QString& layBet, bool& placeConsecutively,
    TTradeConsecutively& consecutivelyOption, bool& repeatOnSuccess, int& repeatCount)
{
    auto form = std::make_unique<TDualBetConfirmForm>(nullptr, settings);
    // Recalc puts the proposed bets into the source grid, and they have to go on every way out,
    // including cancel and exceptions.
    const TWhatIfCleanup cleanup(view);
    // The market has to be known before LoadBets, which takes the each-way terms and the strip's
    // runner from it.
    form->SetMarketView(view);
    form->SetBetfair(exchange);
    form->SetRow(row);
    // Decides which side leads until the first edit or price click, for example when the offset is
    // locked right after opening.
    form->SetPrimaryBet(layIsPrimary ? btLay : btBack);
    form->SetUseCustomIncrement(useCustomIncrement);
    // Take SP is offered only where the grid reports no in-play delay, or when there is no grid to
    // ask.
    form->rbTakeSP->setEnabled(!view || view->InplayDelay() == 0);
    form->LoadBets(
        eventName, contenderName, repeatCount, repeatOnSuccess, layIsPrimary, layBet, backBet);
    if (form->exec() != QDialog::Accepted)
        return false;
    form->SaveBets(
        backBet, layBet, placeConsecutively, consecutivelyOption, repeatOnSuccess, repeatCount);
    return true;
}
