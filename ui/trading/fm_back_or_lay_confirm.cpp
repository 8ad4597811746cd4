/*
 * Shows a modal dialog that turns one encoded bet into an editable back and lay pair and hands the
 * chosen one back as an encoded string. ShowBackOrLayConfirm drives it: the market is set first,
 * LoadBet decodes a record into the four edits, exec waits for a choice, and SaveBet encodes the
 * edits again. Any edit change runs Recalc, which rewrites the profit and loss labels of both
 * sides. FInUpdate mutes that path while code itself fills the edits. FContenderId and FHandicap
 * carry the runner from LoadBet to SaveBet, as no edit shows them.
 */
#include "fm_back_or_lay_confirm.h"

#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/pl_utils.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/market_grid_cells.h>
#include <ui/trading/trading_hooks.h>

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

constexpr TColor BackPanelColor = 0xE9E1D2; // RGB D2E1E9
constexpr TColor LayPanelColor = 0xDBCBEA;  // RGB EACBDB

QLabel* AddLabel(QGridLayout* grid, const QString& name, const QString& text, int row, int col)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setMinimumWidth(90);
    grid->addWidget(label, row, col);
    return label;
}

} // namespace

TBackOrLayConfirmForm::TBackOrLayConfirmForm(QWidget* owner)
    : TBaseBetConfirmForm(owner, nullptr)
{
    setObjectName(QStringLiteral("BackOrLayConfirmForm"));
    setWindowTitle(tr("Back or Lay Confirmation"));
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sides = new QHBoxLayout();
    plBack = MakeSide(QStringLiteral("plBack"), BackPanelColor, true);
    plLay = MakeSide(QStringLiteral("plLay"), LayPanelColor, false);
    sides->addWidget(plBack);
    sides->addWidget(plLay);
    layout->addLayout(sides);
    layout->addWidget(CreatePersistenceGroup(Body(), tr("None")));

    cmdBack = new QAction(tr("&Back (F)"), this);
    cmdBack->setObjectName(QStringLiteral("cmdBack"));
    cmdBack->setShortcut(QKeySequence(Qt::Key_F));
    cmdBack->setShortcutContext(Qt::WindowShortcut);
    addAction(cmdBack);
    // Closes with 6 rather than through accept, whose result of 1 ShowBackOrLayConfirm would take
    // for a cancel.
    connect(cmdBack, &QAction::triggered, this, [this] { done(mrYes); });
    cmdLay = new QAction(tr("&Lay (G)"), this);
    cmdLay->setObjectName(QStringLiteral("cmdLay"));
    cmdLay->setShortcut(QKeySequence(Qt::Key_G));
    cmdLay->setShortcutContext(Qt::WindowShortcut);
    addAction(cmdLay);
    connect(cmdLay, &QAction::triggered, this, [this] { done(mrNo); });

    // Submit runs Back and Help runs Lay.
    disconnect(btnSubmit, &QPushButton::clicked, this, &QDialog::accept);
    // The button's earlier link to cmdHelp has to go, or one click would run both Help and Lay.
    disconnect(btnHelp, &QPushButton::clicked, cmdHelp, &QAction::trigger);
    // Taking the action off the dialog also stops any short-cut of its own from firing here.
    removeAction(cmdHelp);
    btnSubmit->setText(cmdBack->text());
    btnHelp->setText(cmdLay->text());
    connect(btnSubmit, &QPushButton::clicked, cmdBack, &QAction::trigger);
    connect(btnHelp, &QPushButton::clicked, cmdLay, &QAction::trigger);

    // Handlers go on only after both MakeSide calls, because Recalc reads the edits of both sides
    // and the starting values set there would otherwise reach it too early. The casts give the
    // list one common element type.
    for (TBaseEdit* edit : {static_cast<TBaseEdit*>(edBackOdds), static_cast<TBaseEdit*>(edBackStake),
             static_cast<TBaseEdit*>(edLayOdds), static_cast<TBaseEdit*>(edLayStake)}) {
        edit->OnChange = [this](TBaseEdit*) { edBackOddsChange(); };
        // F and G stay the dialog's keys while an edit has the focus.
        edit->Edit1()->installEventFilter(this);
    }
    InstallForwarding();
    FinishLayout();
}

TBackOrLayConfirmForm::~TBackOrLayConfirmForm() = default;

// Builds one side as a grid of captions in column 0 and edits or figures in column 1, then stores
// the widgets in that side's members. Both sides share this code, so a row added here appears on
// both. The odds of 100 and stake of 0 are starting values that LoadBet replaces when a record
// decodes.
QWidget* TBackOrLayConfirmForm::MakeSide(const QString& name, TColor color, bool back)
{
    auto* panel = new QWidget(Body());
    panel->setObjectName(name);
    SetPanelColor(panel, color);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(8, 6, 8, 6);
    const QString side = back ? QStringLiteral("Back") : QStringLiteral("Lay");
    QLabel* odds = AddLabel(grid, back ? QStringLiteral("Label6") : QStringLiteral("Label5"),
        tr("%1 Odds").arg(side), 0, 0);
    QLabel* stake = AddLabel(grid, back ? QStringLiteral("Label7") : QStringLiteral("Label14"),
        tr("%1 Stake").arg(side), 1, 0);
    QLabel* win = AddLabel(grid, back ? QStringLiteral("Label8") : QStringLiteral("Label11"),
        tr("P/L if Win"), 2, 0);
    QLabel* lose = AddLabel(grid, back ? QStringLiteral("Label9") : QStringLiteral("Label12"),
        tr("P/L if Lose"), 3, 0);
    QLabel* placeHeader = AddLabel(grid,
        back ? QStringLiteral("lbBackPLIfPlaceHeader") : QStringLiteral("lbLayPLIfPlaceHeader"),
        tr("P/L if Placed"), 4, 0);
    auto* oddsEdit = new TOddsEdit(panel);
    oddsEdit->setObjectName(back ? QStringLiteral("edBackOdds") : QStringLiteral("edLayOdds"));
    oddsEdit->SetFormat(QStringLiteral("0.##"));
    // Odds are decimal and include the stake, so they must stay above 1; 1.01 is the lowest
    // accepted.
    oddsEdit->SetMin(1.01);
    oddsEdit->SetMax(1000);
    oddsEdit->SetValue(100);
    oddsEdit->setFixedSize(110, TBaseEdit::kDesignedHeight + 2);
    grid->addWidget(oddsEdit, 0, 1);
    auto* stakeEdit = new TFloatEdit(panel);
    stakeEdit->setObjectName(back ? QStringLiteral("edBackStake") : QStringLiteral("edLayStake"));
    stakeEdit->SetFormat(QStringLiteral("0.##"));
    stakeEdit->SetMin(0);
    stakeEdit->SetMax(999999);
    stakeEdit->SetIncrement(1);
    stakeEdit->SetValue(0);
    stakeEdit->setFixedSize(110, TBaseEdit::kDesignedHeight + 2);
    grid->addWidget(stakeEdit, 1, 1);
    QLabel* profit = AddLabel(grid, back ? QStringLiteral("lbBackProfit") : QStringLiteral("lbLayProfit"),
        QString(), 2, 1);
    QLabel* payout = AddLabel(grid, back ? QStringLiteral("lbBackPayout") : QStringLiteral("lbLayPayout"),
        QString(), 3, 1);
    QLabel* place = AddLabel(grid,
        back ? QStringLiteral("lbBackPLIfPlace") : QStringLiteral("lbLayPLIfPlace"), QString(), 4, 1);
    // The panels keep their designed light colours in every look.
    for (QLabel* label : {odds, stake, win, lose, placeHeader})
        SetLabelColor(label, ContrastTextColor(color));
    // Recalc, LoadBet and SaveBet reach the widgets through these members, so each pointer must be
    // set in both branches.
    if (back) {
        Label6 = odds, Label7 = stake, Label8 = win, Label9 = lose;
        lbBackPLIfPlaceHeader = placeHeader;
        edBackOdds = oddsEdit, edBackStake = stakeEdit;
        lbBackProfit = profit, lbBackPayout = payout, lbBackPLIfPlace = place;
    } else {
        Label5 = odds, Label14 = stake, Label11 = win, Label12 = lose;
        lbLayPLIfPlaceHeader = placeHeader;
        edLayOdds = oddsEdit, edLayStake = stakeEdit;
        lbLayProfit = profit, lbLayPayout = payout, lbLayPLIfPlace = place;
    }
    return panel;
}

// The dialog runs modally, which keeps the market window's own short-cuts from firing. Each cancel
// action therefore gets a twin owned by the dialog with the same keys, and FActions maps the twin
// to its source. Null entries are skipped.
void TBackOrLayConfirmForm::InstallForwarding()
{
    for (QAction* source : CancelActions()) {
        if (!source)
            continue;
        auto* action = new QAction(source->text(), this);
        action->setShortcuts(source->shortcuts());
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, &TBackOrLayConfirmForm::ForwardAction);
        FActions.insert(action, source);
    }
}

// Works out which twin fired from sender(), so it only does something when called through a
// signal; a direct call finds no entry and ends quietly.
void TBackOrLayConfirmForm::ForwardAction()
{
    const auto found = FActions.constFind(qobject_cast<QAction*>(sender()));
    if (found != FActions.constEnd() && found.value())
        found.value()->trigger();
}

// Qt sends ShortcutOverride to the focused widget before it tries short-cuts, and a widget that
// accepts it gets the key as typing. Ignoring the event and returning true keeps it from the edit,
// so F pressed in the stake edit still triggers cmdBack.
bool TBackOrLayConfirmForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, while Shift, Ctrl or Alt with F or G falls through to the
        // base class.
        if ((key->key() == Qt::Key_F || key->key() == Qt::Key_G)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Not taken by the edit: the dialog's short-cut runs.
            event->ignore();
            return true;
        }
    }
    return TBaseBetConfirmForm::eventFilter(watched, event);
}

// Applies to both odds edits, so they step alike. With false the 0.01 step is not set at all.
void TBackOrLayConfirmForm::SetUseCustomIncrement(bool value)
{
    for (TOddsEdit* edit : {edBackOdds, edLayOdds}) {
        edit->SetUseCustomIncrement(value);
        if (value)
            edit->SetCustomIncrement(0.01);
    }
}

void TBackOrLayConfirmForm::edBackOddsChange()
{
    if (!FInUpdate)
        Recalc();
}

void TBackOrLayConfirmForm::LoadBet(const QString& eventName, const QString&,
    const QString& backBet, const QString& layBet)
{
    // Filling the edits one by one would otherwise recalculate on a mix of old and new values. The
    // guard clears the flag on every way out, and the direct Recalc call at the end is not held
    // back by it.
    FInUpdate = true;
    const auto restore = qScopeGuard([this] { FInUpdate = false; });
    SetEventTitle(eventName);
    // Without a market view there are no terms to read, so the bet counts as a plain one and the
    // place rows are hidden.
    FEachWay = MarketView() && CompareDouble(DialogMarket().Terms().EachWayDivisor, 0) > 0;
    for (QLabel* label : {lbBackPLIfPlaceHeader, lbBackPLIfPlace, lbLayPLIfPlaceHeader, lbLayPLIfPlace})
        label->setVisible(FEachWay);
    TPlaceInstruction record;
    TBetPersistence persistence = bpNone;
    // The back record wins: layBet is decoded only when backBet fails. If neither decodes, the
    // edits and the runner keep their values and the persistence becomes bpNone.
    if (DecodePlaceInstruction(backBet, record)) {
        FContenderId = static_cast<qint32>(record.SelectionId);
        FHandicap = record.Handicap;
        SetSelection(FContenderId, FHandicap);
        edBackOdds->SetValue(record.Price);
        edBackStake->SetValue(record.Size);
        // The record gives the price of its own side and the other side is derived from it: here
        // lay takes the odds following the back price, and in the lay branch back takes the odds
        // preceding the lay price. Both sides start with the same stake.
        edLayOdds->SetValue(GetNextOdds(false, record.Price));
        edLayStake->SetValue(record.Size);
        persistence = record.Persistence;
    } else if (DecodePlaceInstruction(layBet, record)) {
        FContenderId = static_cast<qint32>(record.SelectionId);
        FHandicap = record.Handicap;
        SetSelection(FContenderId, FHandicap);
        edLayOdds->SetValue(record.Price);
        edBackOdds->SetValue(GetPrevOdds(false, record.Price));
        edBackStake->SetValue(record.Size);
        edLayStake->SetValue(record.Size);
        persistence = record.Persistence;
    }
    SetBetPersistence(persistence);
    Recalc();
}

// The text colour is chosen against the background of the label's parent, so the label must sit
// directly on its coloured panel.
void TBackOrLayConfirmForm::WritePL(QLabel* label, double value) const
{
    label->setText(PLFigureText(value, GetAccountCurrencySymbol(), QStringLiteral("0.00")));
    const TColor background = PanelColor(label->parentWidget());
    // TColor keeps red in the low byte, so 0x0000FF is red. Zero counts as not negative and is
    // black.
    SetLabelColor(label, ReadableTextColor(value < 0 ? TColor(0x0000FF) : clBlack, background));
}

// Recomputes both sides from the edits whichever one changed. Before any commission, backing 10 at
// 3.0 gives +20 on a win and -10 on a loss; laying the same gives -20 and +10. Despite their
// names, the Profit labels take the win figure and the Payout labels the lose figure.
void TBackOrLayConfirmForm::Recalc()
{
    // The divisor comes from plSelection, whereas FEachWay was decided in LoadBet from the
    // market's terms.
    const double divisor = plSelection->EachWayDivisor();
    const auto side = [&](TBidType bidType, TOddsEdit* odds, TFloatEdit* stake, QLabel* win,
                          QLabel* lose, QLabel* place) {
        if (FEachWay) {
            const TEachWayBetPL pl = CalcEachWayBetPL(bidType, odds->Value(), stake->Value(), divisor);
            WritePL(win, pl.PLIfWin);
            WritePL(lose, pl.PLIfLose);
            WritePL(place, pl.PLIfPlaced);
        } else {
            const TBetPL pl = CalcBetPL(bidType, odds->Value(), stake->Value());
            WritePL(win, pl.PLIfWin);
            WritePL(lose, pl.PLIfLose);
        }
    };
    side(btBack, edBackOdds, edBackStake, lbBackProfit, lbBackPayout, lbBackPLIfPlace);
    side(btLay, edLayOdds, edLayStake, lbLayProfit, lbLayPayout, lbLayPLIfPlace);
}

// Changes only the clicked side's odds; the other side and both stakes stay, so the two prices
// need not remain one step apart. The inner block mutes the change handler, leaving a single
// Recalc afterwards.
void TBackOrLayConfirmForm::PriceClicked(TBidType side, double odds)
{
    {
        FInUpdate = true;
        const auto restore = qScopeGuard([this] { FInUpdate = false; });
        (side == btLay ? edLayOdds : edBackOdds)->SetValue(odds);
    }
    Recalc();
}

// Encodes what the edits hold now, including the user's changes, with one persistence for both
// bets. The runner and handicap are those LoadBet stored, so LoadBet has to come first.
void TBackOrLayConfirmForm::SaveBet(QString& backBet, QString& layBet) const
{
    const TBetPersistence persistence = GetBetPersistence();
    backBet = EncodePlaceInstruction(FContenderId, btBack, persistence, edBackOdds->Value(),
        edBackStake->Value(), FHandicap, bcE, 0);
    layBet = EncodePlaceInstruction(FContenderId, btLay, persistence, edLayOdds->Value(),
        edLayStake->Value(), FHandicap, bcE, 0);
}

bool ShowBackOrLayConfirm(TBetfair* exchange, TMarketView* view, int row, const QString& eventName,
    const QString& contenderName, bool useCustomIncrement, QString& backBet, QString& layBet)
{
    auto form = std::make_unique<TBackOrLayConfirmForm>(view ? view->window() : nullptr);
    // Must precede LoadBet, which reads the market view and its terms to decide on the place rows.
    form->SetMarketView(view);
    form->SetBetfair(exchange);
    form->SetRow(row);
    form->SetUseCustomIncrement(useCustomIncrement);
    // Selectable only while the view reports no in-play delay, or when there is no view.
    form->rbTakeSP->setEnabled(!view || view->InplayDelay() == 0);
    form->LoadBet(eventName, contenderName, backBet, layBet);
    const int result = form->exec();
    // Esc gives 0, so it returns here before either string is written.
    if (result != TBackOrLayConfirmForm::mrYes && result != TBackOrLayConfirmForm::mrNo)
        return false;
    // Both strings are written first and the rejected one is then emptied: G returns 7, so backBet
    // is cleared and layBet keeps the lay bet, even if the caller passed only a back record.
    form->SaveBet(backBet, layBet);
    if (result == TBackOrLayConfirmForm::mrYes)
        layBet.clear();
    else
        backBet.clear();
    return true;
}
