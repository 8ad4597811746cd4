/*
 * Shows the dutching dialog, where ticked rows, their odds and a dutching type are turned into
 * stakes and finally into bet instructions. Setup loads the saved options and the rows; later
 * changes by the user or the price feed lead to UpdateBookValue and CalcStakes, which passes
 * ReadInput's figures to SolveDutching and refreshes totals, What-If bets and buttons from the
 * result. Controls call back when code sets them, so FLoading, FInUpdate and the two flags for
 * Global Offset and Swap All hold such calls off. The exchange, the grid and the side have to be
 * set before Setup.
 */
#include "fm_dutching_confirm.h"

#include "dutching_solver.h"

#include <automation/auto_market.h>
#include <exchange/exchange_session.h>
#include <market/dutching.h>
#include <market/market_helpers.h>
#include <market/price_history.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/number_format.h>
#include <model/theme_probe.h>
#include <model/view_settings.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/pl_utils.h>
#include <ui/trading/fm_base_bet_confirm.h>
#include <ui/trading/fr_bet_item.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/market_grid_cells.h>
#include <ui/trading/markup_text.h>
#include <ui/trading/no_hscroll_list_view.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int PlaceColumnWidth = 110;
constexpr TColor NoticeColor = 0xE1FFFF; // RGB FFFFE1 as BGR
constexpr TColor DarkNoticeColor = 0x40FFFF; // RGB FFFF40 as BGR

TColor WindowColor(const QWidget* widget)
{
    return ToTColor(widget->palette().color(QPalette::Window));
}

TColor NormalTextColor(const QWidget* widget)
{
    return ToTColor(widget->palette().color(QPalette::WindowText));
}

void SetTextColor(QLabel* label, TColor color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ToQColor(color));
    label->setPalette(palette);
}

// Red, or light red in a dark theme, kept readable on the background.
TColor WarningColor(TColor background)
{
    return ReadableTextColor(IsDarkTheme() ? TColor(0x4040FF) : TColor(0x0000FF), background);
}

QString NoticeText(const char* text, const QString& limit)
{
    QString shown = QString::fromLatin1(text);
    shown.replace(QStringLiteral("%s"), limit);
    // The texts are kept with the line breaks they are written with.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// The totals by number placed: bold, 9 pixels in, coloured by what they say.
class TPlaceTotalsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override
    {
        const QWidget* view = option.widget;
        const TColor background = view ? WindowColor(view) : TColor(0xFFFFFF);
        painter->save();
        painter->fillRect(option.rect, ToQColor(background));
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        const QString text = index.data().toString();
        TColor color;
        // A single character is the "-" that UpdatePlaceMarketTotals writes for an impossible
        // count. It has to be tested before the search for a minus sign, or it would be painted as
        // a loss.
        if (text.size() == 1)
            color = view ? NormalTextColor(view) : TColor(0);
        else if (text.contains(u'-'))
            color = TBetItemFrame::NegativePLColor(background);
        else
            color = TBetItemFrame::PositivePLColor(background);
        painter->setPen(ToQColor(color));
        const QRect rect = option.rect.adjusted(9, 0, 0, 0);
        const QString shown
            = QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, rect.width()));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, shown);
        painter->restore();
    }
};

QLabel* HeadLabel(const QString& name, const QString& text, QWidget* parent, int x, int width)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(x, 0, width, 20);
    return label;
}

} // namespace

// Builds the controls first and connects the handlers last, so the starting amounts set on the way
// (2, 100 and 100) reach no handler. No rows exist yet; Setup brings them in.
TDutchingConfirmForm::TDutchingConfirmForm(QWidget* owner, TSettings* parentSettings)
    : QDialog(owner)
    , FSettings(parentSettings)
{
    setObjectName(QStringLiteral("DutchingConfirmForm"));
    setWindowTitle(tr("Dutching Confirmation"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setMinimumSize(617, 364);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->setSpacing(8);

    lbEventName = new QLabel(QStringLiteral("EventName"), this);
    lbEventName->setObjectName(QStringLiteral("lbEventName"));
    lbEventName->setTextFormat(Qt::RichText);
    lbEventName->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(lbEventName);

    plHeads = new QWidget(this);
    plHeads->setObjectName(QStringLiteral("plHeads"));
    plHeads->setFixedHeight(20);
    using F = TBetItemFrame;
    lbSwap = HeadLabel(QStringLiteral("lbSwap"), tr("Swap"), plHeads, F::kSwapX, F::kSwapWidth);
    Label1 = HeadLabel(QStringLiteral("Label1"), tr("Odds"), plHeads, F::kOddsX, F::kOddsWidth);
    Label2 = HeadLabel(QStringLiteral("Label2"), tr("Stake"), plHeads, F::kStakeX, F::kStakeWidth);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label5
        = HeadLabel(QStringLiteral("Label5"), tr("Profit/Loss"), plHeads, F::kPLX + 8, F::kPLWidth);
    lbRatio = HeadLabel(QStringLiteral("lbRatio"), tr("Ratio"), plHeads, F::kRatioX, F::kRatioWidth);
    Label7
        = HeadLabel(QStringLiteral("Label7"), tr("Offset"), plHeads, F::kOffsetX, F::kOffsetWidth);
    layout->addWidget(plHeads);

    ScrollBox1 = CreateBetRowArea(this, plRows);
    ScrollBox1->viewport()->installEventFilter(this);
    layout->addWidget(ScrollBox1, 1);

    plNotice = new QWidget(this);
    plNotice->setObjectName(QStringLiteral("plNotice"));
    plNotice->setAutoFillBackground(true);
    {
        QPalette palette = plNotice->palette();
        const TColor color = IsDarkTheme() ? DarkNoticeColor : NoticeColor;
        palette.setColor(QPalette::Window, ToQColor(color));
        // The notice's own light colour needs dark text in both looks.
        palette.setColor(QPalette::WindowText, ToQColor(ContrastTextColor(color)));
        plNotice->setPalette(palette);
    }
    auto* noticeLayout = new QVBoxLayout(plNotice);
    noticeLayout->setContentsMargins(8, 6, 8, 6);
    lbExceeded = new QLabel(plNotice);
    lbExceeded->setObjectName(QStringLiteral("lbExceeded"));
    lbTooSmall = new QLabel(plNotice);
    lbTooSmall->setObjectName(QStringLiteral("lbTooSmall"));
    noticeLayout->addWidget(lbExceeded);
    noticeLayout->addWidget(lbTooSmall);
    for (QLabel* label : {lbExceeded, lbTooSmall})
        SetTextColor(label, ContrastTextColor(WindowColor(plNotice)));
    plNotice->hide();
    layout->addWidget(plNotice);

    plPlaceMarketInfo = new QWidget(this);
    plPlaceMarketInfo->setObjectName(QStringLiteral("plPlaceMarketInfo"));
    auto* placeLayout = new QHBoxLayout(plPlaceMarketInfo);
    placeLayout->setContentsMargins(0, 0, 0, 0);
    Label4 = new QLabel(tr("Total P/L"), plPlaceMarketInfo);
    Label4->setObjectName(QStringLiteral("Label4"));
    lvPlaceMarketTotalPL = new TNoHScrollListView(plPlaceMarketInfo);
    lvPlaceMarketTotalPL->setObjectName(QStringLiteral("lvPlaceMarketTotalPL"));
    lvPlaceMarketTotalPL->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPlaceMarketTotalPL->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPlaceMarketTotalPL->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvPlaceMarketTotalPL->setItemDelegate(new TPlaceTotalsDelegate(lvPlaceMarketTotalPL));
    lvPlaceMarketTotalPL->setFixedHeight(
        lvPlaceMarketTotalPL->header()->sizeHint().height() + fontMetrics().height() + 12);
    placeLayout->addWidget(Label4);
    placeLayout->addWidget(lvPlaceMarketTotalPL, 1);
    plPlaceMarketInfo->hide();
    layout->addWidget(plPlaceMarketInfo);

    // The band below the rows: the type, the figures, the commands.
    auto* band = new QHBoxLayout();
    band->setSpacing(12);

    gbDutchingType = new QGroupBox(tr("Dutching Type"), this);
    gbDutchingType->setObjectName(QStringLiteral("gbDutchingType"));
    auto* types = new QGridLayout(gbDutchingType);
    const auto amountEdit = [this](const QString& name) {
        auto* edit = new TFloatEdit(gbDutchingType);
        edit->setObjectName(name);
        edit->SetFormat(QStringLiteral("0.##"));
        edit->SetMin(0);
        edit->SetMax(999999);
        edit->setFixedWidth(90);
        return edit;
    };
    rbProfit = new TRadioButtonEx(tr("Required Profit"), gbDutchingType);
    rbProfit->setObjectName(QStringLiteral("rbProfit"));
    edRequiredProfit = amountEdit(QStringLiteral("edRequiredProfit"));
    edRequiredProfit->SetValue(2);
    rbStakeAvailable = new TRadioButtonEx(tr("Stake Available"), gbDutchingType);
    rbStakeAvailable->setObjectName(QStringLiteral("rbStakeAvailable"));
    edStakeAvailable = amountEdit(QStringLiteral("edStakeAvailable"));
    edStakeAvailable->SetValue(100);
    rbVariable = new TRadioButtonEx(tr("Variable Profit"), gbDutchingType);
    rbVariable->setObjectName(QStringLiteral("rbVariable"));
    rbVariableRatio = new TRadioButtonEx(tr("Variable Profit (Ratios)"), gbDutchingType);
    rbVariableRatio->setObjectName(QStringLiteral("rbVariableRatio"));
    lbVarProfStakeAvail = new QLabel(tr("Stake Available"), gbDutchingType);
    lbVarProfStakeAvail->setObjectName(QStringLiteral("lbVarProfStakeAvail"));
    edVarProfStakeAvail = amountEdit(QStringLiteral("edVarProfStakeAvail"));
    edVarProfStakeAvail->SetValue(100);
    chkAutoRatio = new TCheckBoxEx(tr("Automatic Ratio"), gbDutchingType);
    chkAutoRatio->setObjectName(QStringLiteral("chkAutoRatio"));
    types->addWidget(rbProfit, 0, 0);
    types->addWidget(edRequiredProfit, 0, 1);
    types->addWidget(rbStakeAvailable, 1, 0);
    types->addWidget(edStakeAvailable, 1, 1);
    types->addWidget(rbVariable, 2, 0);
    types->addWidget(rbVariableRatio, 3, 0);
    types->addWidget(chkAutoRatio, 3, 1);
    auto* ratioAmount = new QHBoxLayout();
    ratioAmount->addSpacing(20);
    ratioAmount->addWidget(lbVarProfStakeAvail);
    types->addLayout(ratioAmount, 4, 0);
    types->addWidget(edVarProfStakeAvail, 4, 1);
    band->addWidget(gbDutchingType);

    auto* figures = new QGridLayout();
    figures->setVerticalSpacing(6);
    Label3 = new QLabel(tr("Book Value:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    lbBookValue = new QLabel(QStringLiteral("0%"), this);
    lbBookValue->setObjectName(QStringLiteral("lbBookValue"));
    QFont bold = lbBookValue->font();
    bold.setBold(true);
    lbBookValue->setFont(bold);
    Label6 = new QLabel(tr("Total:"), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    lbTotalStake = new QLabel(this);
    lbTotalStake->setObjectName(QStringLiteral("lbTotalStake"));
    lbTotalStake->setFont(bold);
    Label8 = new QLabel(tr("Global Offset:"), this);
    Label8->setObjectName(QStringLiteral("Label8"));
    edOffsetAll = new TIntEdit(this);
    edOffsetAll->setObjectName(QStringLiteral("edOffsetAll"));
    edOffsetAll->SetMin(-100);
    edOffsetAll->SetMax(100);
    edOffsetAll->SetValue(0);
    edOffsetAll->setFixedWidth(70);
    chkSwapAll = new QCheckBox(tr("Swap All"), this);
    chkSwapAll->setObjectName(QStringLiteral("chkSwapAll"));
    chkLiveOdds = new TCheckBoxEx(tr("Live Odds"), this);
    chkLiveOdds->setObjectName(QStringLiteral("chkLiveOdds"));
    btnRefreshOdds = new QPushButton(tr("&Refresh Odds"), this);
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
    band->addStretch(1);

    auto* commands = new QVBoxLayout();
    btnSelectAll = new QPushButton(tr("Select &All"), this);
    btnSelectAll->setObjectName(QStringLiteral("btnSelectAll"));
    btnSelectNone = new QPushButton(tr("Select &None"), this);
    btnSelectNone->setObjectName(QStringLiteral("btnSelectNone"));
    commands->addWidget(btnSelectAll);
    commands->addWidget(btnSelectNone);
    commands->addStretch(1);
    band->addLayout(commands);
    layout->addLayout(band);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    layout->addWidget(Bevel1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btnOk = new QPushButton(tr("&Submit"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(tr("&Help..."), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    layout->addLayout(buttons);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1);

    cmdSubmit = new QAction(tr("&Submit"), this);
    cmdSubmit->setObjectName(QStringLiteral("cmdSubmit"));
    cmdSelectAll = new QAction(tr("Select &All"), this);
    cmdSelectAll->setObjectName(QStringLiteral("cmdSelectAll"));
    cmdSelectNone = new QAction(tr("Select &None"), this);
    cmdSelectNone->setObjectName(QStringLiteral("cmdSelectNone"));
    cmdHelp = new QAction(tr("&Help..."), this);
    cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
    cmdHelp->setShortcut(QKeySequence(Qt::Key_F1));
    cmdHelp->setShortcutContext(Qt::WindowShortcut);
    addAction(cmdHelp);
    // SubmitAllowed is asked again at the click itself, so accepting depends on the current book
    // and solution and not just on the enabled state left by the last UpdateActions.
    connect(cmdSubmit, &QAction::triggered, this, [this] {
        if (SubmitAllowed())
            accept();
    });
    connect(cmdSelectAll, &QAction::triggered, this, [this] { SelectRows(true); });
    connect(cmdSelectNone, &QAction::triggered, this, [this] { SelectRows(false); });
    connect(cmdHelp, &QAction::triggered, this,
        [this] { ShowHelpTopic(this, QStringLiteral("DutchingConfirmationDialog.htm")); });
    connect(btnOk, &QPushButton::clicked, cmdSubmit, &QAction::trigger);
    connect(btnSelectAll, &QPushButton::clicked, cmdSelectAll, &QAction::trigger);
    connect(btnSelectNone, &QPushButton::clicked, cmdSelectNone, &QAction::trigger);
    connect(btnHelp, &QPushButton::clicked, cmdHelp, &QAction::trigger);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Switching the type makes two buttons emit toggled, one going off and one going on. Only the
    // latter is passed on, so one switch stores the options and recalculates once. The numbers are
    // the Type values that TDutchingInput describes.
    const auto typeHandler = [this](TRadioButtonEx* button, int type) {
        connect(button, &QRadioButton::toggled, this, [this, type](bool on) {
            if (on)
                TypeClicked(type);
        });
    };
    typeHandler(rbProfit, 0);
    typeHandler(rbStakeAvailable, 1);
    typeHandler(rbVariable, 2);
    typeHandler(rbVariableRatio, 3);
    for (TFloatEdit* edit : {edRequiredProfit, edStakeAvailable, edVarProfStakeAvail})
        edit->OnChange = [this](TBaseEdit*) { AmountChanged(); };
    chkAutoRatio->OnClick = [this](TCheckBoxEx*) { chkAutoRatioClick(); };
    chkLiveOdds->OnClick = [this](TCheckBoxEx*) { chkLiveOddsClick(); };
    connect(btnRefreshOdds, &QPushButton::clicked, this, [this] { btnRefreshOddsClick(); });
    edOffsetAll->OnChange = [this](TBaseEdit*) { edOffsetAllChange(); };
    connect(chkSwapAll, &QCheckBox::clicked, this, [this] { chkSwapAllClick(); });

    resize(760, 520);
    FBookValue = 1.0;
    UpdateActions();
}

TDutchingConfirmForm::~TDutchingConfirmForm() = default;

// This and NumberOfWinners go through Terms, which keeps the last figures after the grid has moved
// to another market, so the book limit stays that of the dialog's own market. Without a grid the
// market counts as having one winner.
bool TDutchingConfirmForm::PlaceMarket() const
{
    return FMarketView && FDialogMarket.Terms().PlaceMarket();
}

// The floor of 1 matters because the terms start with 0 winners and this number is the limit the
// book is measured against.
int TDutchingConfirmForm::NumberOfWinners() const
{
    return FMarketView ? std::max(1, FDialogMarket.Terms().NumberOfWinners) : 1;
}

// Falls through to 0, so required profit is also the answer while no button is checked. The values
// match TDutchingInput::Type.
int TDutchingConfirmForm::DutchingType() const
{
    if (rbStakeAvailable->isChecked())
        return 1;
    if (rbVariable->isChecked())
        return 2;
    if (rbVariableRatio->isChecked())
        return 3;
    return 0;
}

QString TDutchingConfirmForm::CurrencySign() const
{
    if (FBetfair)
        return FBetfair->CurrencySign();
    // Without an exchange object the grid's own sign, as the grid shows it.
    if (FMarketView && !FMarketView->CurrencySign.isEmpty())
        return FMarketView->CurrencySign;
    return GetAccountCurrencySymbol();
}

void TDutchingConfirmForm::SetMarketView(TMarketView* view)
{
    FMarketView = view;
    FDialogMarket.Take(view);
}

void TDutchingConfirmForm::Setup(TMarketView* view, const QString& eventName)
{
    if (view != FMarketView)
        SetMarketView(view);
    // Two guards with different jobs: FLoading stops the handlers from writing half-loaded
    // controls back to the options, while BeginUpdate stops calculations on a half-built row list.
    // Both are lifted before the final UpdateBookValue and CalcStakes, which return without doing
    // anything while an update is open.
    BeginUpdate();
    FLoading = true;
    lbEventName->setText(MarkupToRichText(eventName));
    FEachWay = view && FDialogMarket.Terms().EachWayDivisor > 0.001;
    const bool place = PlaceMarket();
    // A place market with 3 winners gives "300%", the same limit DutchingBookValid applies as 3.
    const QString limit
        = place ? QString::number(NumberOfWinners() * 100) + QStringLiteral("%") : QStringLiteral("100%");
    const auto& options = AppOptions();
    TRadioButtonEx* const typeButtons[] = {rbProfit, rbStakeAvailable, rbVariable, rbVariableRatio};
    if (FBidType == btLay) {
        lbTooSmall->setText(NoticeText(DutchingTooSmallText, limit));
        rbStakeAvailable->setText(tr("Max. Liability"));
        rbVariable->setText(tr("Variable Liability"));
        rbVariableRatio->setText(tr("Variable Liability (Ratios)"));
        lbVarProfStakeAvail->setText(tr("Required Profit"));
        // A saved type outside 0 to 3 would index past typeButtons, and a place market takes just
        // type 0 on the lay side. That is the type SolveDutching works out directly from 1 / odds;
        // the others solve a system in which one row wins and the rest lose. A saved type 2
        // therefore opens as 0 with three winners and as 2 with one.
        int type = static_cast<int>(options.LayDutchingType());
        if (type < 0 || type > 3 || (place && type != 0))
            type = 0;
        typeButtons[type]->setChecked(true);
        edRequiredProfit->SetValue(options.LayDutchingRequiredProfit());
        edStakeAvailable->SetValue(options.LayDutchingMaxLiability());
        edVarProfStakeAvail->SetValue(options.LayDutchingVarProfMaxLiab());
        chkAutoRatio->setChecked(options.LayDutchingAutoRatio());
        for (TRadioButtonEx* button : {rbStakeAvailable, rbVariable, rbVariableRatio})
            button->setEnabled(!place);
    } else {
        lbExceeded->setText(NoticeText(DutchingExceededText, limit));
        // The back side's counterpart: type 1, Stake Available, is the one solved directly here,
        // so place markets and out-of-range saved values end up there.
        int type = static_cast<int>(options.DutchingType());
        if (type < 0 || type > 3 || (place && type != 1))
            type = 1;
        typeButtons[type]->setChecked(true);
        edRequiredProfit->SetValue(options.RequiredProfit());
        edStakeAvailable->SetValue(options.StakeAvailable());
        edVarProfStakeAvail->SetValue(options.VarProfStakeAvail());
        chkAutoRatio->setChecked(options.AutoRatio());
        for (TRadioButtonEx* button : {rbProfit, rbVariable, rbVariableRatio})
            button->setEnabled(!place);
    }
    chkLiveOdds->setChecked(options.DutchingLiveOdds());
    LoadRows();
    UpdateModeControls();
    UpdateRowEnabled();
    UpdateSwapAllState();
    FLoading = false;
    EndUpdate();
    UpdateBookValue();
    CalcStakes();
}

// The pointer is for immediate use: once the grid shows another market, the runner belongs to a
// copy that the next Runners or FindRunner call destroys.
const TContender* TDutchingConfirmForm::RowRunner(const TBetItemFrame* row) const
{
    return FDialogMarket.FindRunner(row->ContenderId(), row->Handicap());
}

// Merges the current runners into the row list: a known runner keeps its row with tick, offset and
// swap, a new one gets an unticked row, and both get fresh odds. No row is removed here, so a
// runner that has gone keeps its row and last odds. Call it between BeginUpdate and EndUpdate,
// otherwise the values set here start a calculation for row after row.
void TDutchingConfirmForm::LoadRows()
{
    auto* rowsLayout = static_cast<QVBoxLayout*>(plRows->layout());
    const std::vector<const TContender*> runners = FDialogMarket.Runners();
    for (std::size_t i = 0; i < runners.size(); ++i) {
        const TContender* runner = runners[i];
        TBetItemFrame* row = nullptr;
        // The selection id alone does not identify a row: id 7 at handicap 0.5 and id 7 at
        // handicap 1 need two. The tolerance of 0.001 absorbs floating point noise.
        for (TBetItemFrame* candidate : FRows)
            if (candidate->ContenderId() == runner->ContenderId()
                && std::abs(candidate->Handicap() - runner->Handicap()) <= 0.001) {
                row = candidate;
                break;
            }
        if (!row) {
            row = new TBetItemFrame(plRows, FSettings);
            row->setObjectName(QStringLiteral("BetItemFrame") + QString::number(static_cast<int>(i)));
            row->SetBetfair(FBetfair);
            row->SetBidType(FBidType);
            row->chkContender->SetCaption(runner->ContenderName());
            row->chkContender->setChecked(false);
            row->edOffset->SetValue(0);
            row->chkSwap->setChecked(false);
            row->SetContenderId(runner->ContenderId());
            row->SetHandicap(runner->Handicap());
            row->OnContenderClick = [this](TCheckBoxEx*) { RowChecked(); };
            row->OnOffsetChange = [this](TBetItemFrame* sender) { RowOffsetChanged(sender); };
            row->OnSwapClick = [this](TBetItemFrame* sender) { RowSwapClicked(sender); };
            row->OddsEdit1->OnChange = [this](TBaseEdit*) { RowValuesChanged(); };
            row->edPL->OnChange = [this](TBaseEdit*) { RowValuesChanged(); };
            row->edRatio->OnChange = [this](TBaseEdit*) { RowValuesChanged(); };
            row->ProfitLossLabel1->SetCurrencySign(CurrencySign());
            // A back dutch asks a profit per row, a lay dutch a loss.
            if (FBidType == btLay) {
                row->edPL->SetMax(0);
                row->edPL->SetMin(-999999);
            } else {
                row->edPL->SetMin(0);
                row->edPL->SetMax(999999);
            }
            row->edPL->SetValue(0);
            row->UpdateEnabled();
            row->UpdateStakeLabel();
            rowsLayout->insertWidget(static_cast<int>(FRows.size()), row);
            FRows.push_back(row);
        }
        // Known rows get this too, so odds typed by hand are overwritten on each reload.
        SetRowOdds(row, *runner);
    }
    UpdateModeControls();
}

// The price is worked out afresh from side, swap, offset and runner. Nothing is taken from the
// odds shown before, so repeated calls do not add the offset twice.
void TDutchingConfirmForm::SetRowOdds(TBetItemFrame* row, const TContender& runner)
{
    row->OddsEdit1->SetValue(
        BetRowOdds(FBidType, row->chkSwap->isChecked(), row->edOffset->Value(), runner));
}

// Type 2 replaces the P/L label by an editor, but just on ticked rows, since an unticked one is
// left out of the calculation. Ratio edits show for type 3 and are locked under automatic ratios,
// where CalcStakes writes into them. The result depends on the type, the ticks and the automatic
// box, so run it after a change to any of these.
void TDutchingConfirmForm::UpdateModeControls()
{
    const int type = DutchingType();
    const bool ratios = type == 3;
    edRequiredProfit->setEnabled(type == 0);
    edStakeAvailable->setEnabled(type == 1);
    edVarProfStakeAvail->setEnabled(ratios);
    lbVarProfStakeAvail->setEnabled(ratios);
    chkAutoRatio->setEnabled(ratios);
    lbRatio->setVisible(ratios);
    for (TBetItemFrame* row : FRows) {
        const bool perRow = type == 2 && row->Checked();
        row->ProfitLossLabel1->setVisible(!perRow);
        row->edPL->setVisible(perRow);
        row->edRatio->setVisible(ratios);
        row->edRatio->setEnabled(row->Checked() && !chkAutoRatio->isChecked());
    }
}

// Live odds lock the price edits because the next price change would overwrite a typed price.
// Offset and swap stay open on ticked rows: they are inputs to SetRowOdds and survive a reload.
void TDutchingConfirmForm::UpdateRowEnabled()
{
    const bool live = chkLiveOdds->isChecked();
    for (TBetItemFrame* row : FRows) {
        row->OddsEdit1->setEnabled(!live && row->Checked());
        row->edOffset->setEnabled(row->Checked());
        row->chkSwap->setEnabled(row->Checked());
    }
}

// Derives the Swap All box from the rows: 0 of 5 swapped gives unchecked, 5 of 5 checked, 2 of 5
// mixed. An empty list counts as unchecked because the zero test comes first. Tristate is on only
// while the rows are mixed, so that a click otherwise toggles between two states.
void TDutchingConfirmForm::UpdateSwapAllState()
{
    int swapped = 0;
    for (const TBetItemFrame* row : FRows)
        swapped += row->chkSwap->isChecked() ? 1 : 0;
    const QSignalBlocker blocker(chkSwapAll);
    chkSwapAll->setTristate(swapped > 0 && swapped < static_cast<int>(FRows.size()));
    if (swapped == 0)
        chkSwapAll->setCheckState(Qt::Unchecked);
    else if (swapped == static_cast<int>(FRows.size()))
        chkSwapAll->setCheckState(Qt::Checked);
    else
        chkSwapAll->setCheckState(Qt::PartiallyChecked);
}

int TDutchingConfirmForm::CheckedCount() const
{
    int count = 0;
    for (const TBetItemFrame* row : FRows)
        count += row->Checked() ? 1 : 0;
    return count;
}

// Uses the FBookValue stored last, so run UpdateBookValue after a change to ticks or odds before
// asking. Backing at 2 and 4 gives 0.5 + 0.25 = 0.75, below 1 and valid. Laying all of three rows
// at 2.5 gives 1.2, above 1 and valid, while at 4 it gives 0.75 and is not; laying two of the
// three is valid at either price.
bool TDutchingConfirmForm::BookValid() const
{
    return DutchingBookValid(
        FBidType, FBookValue, CheckedCount(), static_cast<int>(FRows.size()), NumberOfWinners());
}

void TDutchingConfirmForm::UpdateBookValue()
{
    if (FInUpdate > 0)
        return;
    std::vector<TDutchingRow> checked;
    for (TBetItemFrame* row : FRows)
        if (row->Checked())
            checked.push_back({row->OddsEdit1->Value(), 0, 0});
    FBookValue = DutchingBookValue(checked);
    const TColor background = WindowColor(this);
    // A price of 0 makes 1 / odds infinite, which has no percentage to show.
    if (!std::isfinite(FBookValue)) {
        lbBookValue->setText(QStringLiteral("n/a"));
        lbBookValue->setPalette(palette());
        return;
    }
    lbBookValue->setText(FormatFloat(u"0.#", FBookValue * 100) + QStringLiteral("%"));
    // A lay with no row ticked is invalid for BookValid, yet nothing has been chosen that deserves
    // a warning, so the notice stays hidden. SubmitAllowed still bars it through the count of
    // ticked rows.
    if (BookValid() || (FBidType == btLay && checked.empty())) {
        lbBookValue->setPalette(palette());
        plNotice->hide();
    } else {
        SetTextColor(lbBookValue, WarningColor(background));
        lbExceeded->setVisible(FBidType == btBack);
        lbTooSmall->setVisible(FBidType == btLay);
        plNotice->show();
    }
}

// Takes the ticked rows in FRows order. CalcStakes walks FRows the same way to hand the results
// back, so the two loops must keep the same order and condition.
TDutchingInput TDutchingConfirmForm::ReadInput() const
{
    TDutchingInput input;
    input.Side = FBidType;
    input.Type = DutchingType();
    input.RowCount = static_cast<int>(FRows.size());
    input.Winners = NumberOfWinners();
    input.RequiredProfit = edRequiredProfit->Value();
    input.StakeAvailable = edStakeAvailable->Value();
    input.VarProfStakeAvail = edVarProfStakeAvail->Value();
    input.AutoRatio = chkAutoRatio->isChecked();
    for (TBetItemFrame* row : FRows)
        if (row->Checked())
            input.Rows.push_back({row->OddsEdit1->Value(), row->edPL->Value(), row->edRatio->Value()});
    return input;
}

// Solves for the stakes and refreshes what depends on them. Take a back dutch with Stake Available
// 100 and odds 2 and 4: the book is 0.75, so the stakes are 100 / 2 / 0.75 = 66.67 and 100 / 4 /
// 0.75 = 33.33. They add up to 100, and either winner returns about 133.33. For an invalid book
// SolveDutching returns a zero per ticked row, so the rows are cleared instead of keeping old
// stakes.
void TDutchingConfirmForm::CalcStakes()
{
    if (FInUpdate > 0)
        return;
    const TDutchingInput input = ReadInput();
    const TDutchingResult result = SolveDutching(input);
    // Writing the ratios fires the edits' OnChange, and without this bracket RowValuesChanged
    // would call back into CalcStakes.
    BeginUpdate();
    std::size_t k = 0;
    for (TBetItemFrame* row : FRows) {
        if (row->Checked()) {
            // k counts ticked rows and so indexes the results. Ratios is filled for type 3 alone
            // and must not be read for the others; with manual ratios the user's own figures are
            // left untouched.
            if (input.Type == 3 && input.AutoRatio)
                row->edRatio->SetValue(result.Ratios[k]);
            row->SetStake(result.Stakes[k]);
            ++k;
        } else {
            row->SetStake(0);
        }
    }
    EndUpdate();
    UpdateBookValue();
    // Has to be stored before UpdateWhatIf and UpdateActions, which both depend on it to hold back
    // bets that have no usable solution.
    FSingular = result.Singular;
    if (FSingular)
        StatusBar1->showMessage(QString::fromLatin1(Dutching::SingularSystemText));
    else
        StatusBar1->clearMessage();
    UpdateTotalStake();
    UpdateRowPL();
    UpdatePlaceMarketTotals();
    UpdateWhatIf();
    UpdateActions();
}

// Relies on CalcStakes having set the unticked rows to 0, which is why it can sum all rows without
// checking the tick.
void TDutchingConfirmForm::UpdateTotalStake()
{
    double total = 0;
    for (TBetItemFrame* row : FRows)
        total += row->GetRealStake();
    lbTotalStake->setText(CurrencySign() + FormatFloat(u"0.##", total));
}

void TDutchingConfirmForm::UpdateRowPL()
{
    ShowBetRowOutcomes(FRows, FBidType, PlaceMarket(), FEachWay, FDialogMarket.Terms().EachWayDivisor);
}

// Shows the total for each number of ticked runners placed, from 0 up to the number of winners. A
// place market is limited to the types with stakes in proportion to 1 / odds, so stake times odds
// is the same for each ticked row, apart from rounding and the stake limit, and it does not matter
// which of them place. That lets the loop count the first k ticked rows as placed and the rest as
// lost.
void TDutchingConfirmForm::UpdatePlaceMarketTotals()
{
    if (!PlaceMarket() || !BookValid()) {
        plPlaceMarketInfo->hide();
        return;
    }
    const int winners = NumberOfWinners();
    const int checked = CheckedCount();
    const int unchecked = static_cast<int>(FRows.size()) - checked;
    lvPlaceMarketTotalPL->clear();
    lvPlaceMarketTotalPL->setColumnCount(winners + 1);
    QStringList heads;
    for (int k = 0; k <= winners; ++k)
        heads << QString::number(k) + QLatin1Char(' ')
                + (k == 1 ? tr("selection placed") : tr("selections placed"));
    lvPlaceMarketTotalPL->setHeaderLabels(heads);
    // 110 pixels, or as much as the caption needs in a larger font.
    const QFontMetrics metrics(lvPlaceMarketTotalPL->header()->font());
    for (int k = 0; k <= winners; ++k)
        lvPlaceMarketTotalPL->setColumnWidth(
            k, std::max(PlaceColumnWidth, metrics.horizontalAdvance(heads[k]) + 16));
    auto* item = new QTreeWidgetItem(lvPlaceMarketTotalPL);
    for (int k = 0; k <= winners; ++k) {
        // Two kinds of count cannot happen: more placed than ticked, or so few that the unticked
        // rows could not fill the remaining places. With 3 winners, 8 rows and 6 ticked, 2 are
        // unticked, so at least 1 ticked runner must place and column 0 shows a dash.
        if (checked == 0 || k > checked || k < winners - unchecked) {
            item->setText(k, QStringLiteral("-"));
            continue;
        }
        double total = 0;
        int counted = 0;
        for (TBetItemFrame* row : FRows) {
            if (!row->Checked())
                continue;
            const TBetPL pl = CalcBetPL(FBidType, row->OddsEdit1->Value(), row->GetRealStake());
            // With two winners and 90 backed at odds 2, 4 and 4, the stakes are 45, 22.5 and 22.5.
            // None placed gives -90, one gives 45 - 45 = 0, two give 45 + 67.5 - 22.5 = 90.
            total += counted < k ? pl.PLIfWin : pl.PLIfLose;
            ++counted;
        }
        item->setText(k, PLFigureText(total, CurrencySign(), QStringLiteral("0.##")));
    }
    plPlaceMarketInfo->show();
}

// Replaces the grid's What-If bets with the current stakes. Clearing comes first, so repeated
// calls do not pile up bets, and the recalculation runs with or without new ones, as the clearing
// changes the figures as well.
void TDutchingConfirmForm::UpdateWhatIf()
{
    TMarketView* grid = FDialogMarket.Grid();
    if (!grid) {
        // The grid shows another market now: its runners get none of ours.
        if (FMarketView)
            FMarketView->ClearWhatIfBets();
        return;
    }
    grid->ClearWhatIfBets();
    if (CheckedCount() > 0 && BookValid() && !FSingular)
        for (TBetItemFrame* row : FRows)
            if (row->Checked())
                grid->AppendWhatIfBet(
                    row->ContenderId(), row->OddsEdit1->Value(), row->GetRealStake(), FBidType);
    grid->RecalcWhatIfData();
}

// The test for submitting, shared by the command and UpdateActions. A singular system needs its
// own term, because the book can be valid while the prices or ratios leave no solution.
bool TDutchingConfirmForm::SubmitAllowed() const
{
    return CheckedCount() > 0 && BookValid() && !FSingular;
}

// The buttons are not bound to the actions beyond triggering them, so the enabled state is copied
// by hand. CalcStakes ends here, which covers changes to ticks, book and FSingular.
void TDutchingConfirmForm::UpdateActions()
{
    const int checked = CheckedCount();
    cmdSubmit->setEnabled(SubmitAllowed());
    cmdSelectAll->setEnabled(checked < static_cast<int>(FRows.size()));
    cmdSelectNone->setEnabled(checked > 0);
    btnOk->setEnabled(cmdSubmit->isEnabled());
    btnSelectAll->setEnabled(cmdSelectAll->isEnabled());
    btnSelectNone->setEnabled(cmdSelectNone->isEnabled());
}

// Reads the row controls at the time of the call, so the form must still exist. Records are joined
// by CR LF without a trailing break; with nothing ticked the text is empty.
QString TDutchingConfirmForm::GetBets(TBetPersistence persistence) const
{
    QStringList records;
    for (const TBetItemFrame* row : FRows)
        if (row->Checked())
            records << EncodePlaceInstruction(row->ContenderId(), row->BidType(), persistence,
                row->OddsEdit1->Value(), row->GetRealStake(), row->Handicap(), bcE, 0);
    return records.join(QStringLiteral("\r\n"));
}

// Back and lay keep separate settings although the same controls serve both: edStakeAvailable is
// stored as the stake available for a back dutch and as the maximum liability for a lay. Setup
// must read the same pairs back. The casts rely on the 0 to 3 of DutchingType matching both enums.
void TDutchingConfirmForm::StoreOptions()
{
    if (FLoading)
        return;
    auto& options = AppOptions();
    const int type = DutchingType();
    if (FBidType == btLay) {
        options.SetLayDutchingType(static_cast<TLayDutchingType>(type));
        options.SetLayDutchingRequiredProfit(edRequiredProfit->Value());
        options.SetLayDutchingMaxLiability(edStakeAvailable->Value());
        options.SetLayDutchingVarProfMaxLiab(edVarProfStakeAvail->Value());
        options.SetLayDutchingAutoRatio(chkAutoRatio->isChecked());
    } else {
        options.SetDutchingType(static_cast<TDutchingType>(type));
        options.SetRequiredProfit(edRequiredProfit->Value());
        options.SetStakeAvailable(edStakeAvailable->Value());
        options.SetVarProfStakeAvail(edVarProfStakeAvail->Value());
        options.SetAutoRatio(chkAutoRatio->isChecked());
    }
    options.WriteOptions();
}

// The argument goes unused, because StoreOptions and CalcStakes read the type from the buttons
// through DutchingType.
void TDutchingConfirmForm::TypeClicked(int)
{
    if (FLoading)
        return;
    StoreOptions();
    UpdateModeControls();
    CalcStakes();
}

void TDutchingConfirmForm::AmountChanged()
{
    if (FLoading)
        return;
    StoreOptions();
    CalcStakes();
}

void TDutchingConfirmForm::chkAutoRatioClick()
{
    if (FLoading)
        return;
    StoreOptions();
    UpdateModeControls();
    CalcStakes();
}

// Switching on takes over the current prices at once instead of waiting for the next price change.
// Switching off leaves the last odds in place and opens the edits again. Both sides share this
// setting, so it is written here and not in StoreOptions, which splits by side.
void TDutchingConfirmForm::chkLiveOddsClick()
{
    if (FLoading)
        return;
    AppOptions().SetDutchingLiveOdds(chkLiveOdds->isChecked());
    AppOptions().WriteOptions();
    if (chkLiveOdds->isChecked()) {
        BeginUpdate();
        LoadRows();
        EndUpdate();
        UpdateBookValue();
        CalcStakes();
    }
    UpdateRowEnabled();
}

void TDutchingConfirmForm::btnRefreshOddsClick()
{
    BeginUpdate();
    LoadRows();
    EndUpdate();
    UpdateBookValue();
    CalcStakes();
}

// The bracket silences RowChecked for the individual rows, so ticking 20 rows costs one
// calculation at the end. That is also why the updates RowChecked would have made are repeated
// after EndUpdate.
void TDutchingConfirmForm::SelectRows(bool checked)
{
    BeginUpdate();
    for (TBetItemFrame* row : FRows) {
        if (row->Checked() == checked)
            continue;
        // The row's own handler keeps its controls in step.
        row->chkContender->setChecked(checked);
    }
    EndUpdate();
    UpdateModeControls();
    UpdateBookValue();
    CalcStakes();
    UpdateRowEnabled();
}

void TDutchingConfirmForm::RowChecked()
{
    if (FInUpdate > 0)
        return;
    UpdateBookValue();
    CalcStakes();
    UpdateModeControls();
    UpdateRowEnabled();
}

void TDutchingConfirmForm::RowValuesChanged()
{
    if (FInUpdate > 0 || FInUpdateOffsetAll)
        return;
    UpdateBookValue();
    CalcStakes();
}

// Setting the new odds inside the bracket keeps RowValuesChanged quiet, so a single calculation
// follows. If the runner cannot be found any more, the row keeps its odds and the stakes are still
// recalculated.
void TDutchingConfirmForm::RowOffsetChanged(TBetItemFrame* row)
{
    if (FInUpdateOffsetAll || FInUpdate > 0)
        return;
    if (const TContender* runner = RowRunner(row)) {
        BeginUpdate();
        SetRowOdds(row, *runner);
        EndUpdate();
    }
    UpdateBookValue();
    CalcStakes();
    UpdateRowEnabled();
}

void TDutchingConfirmForm::RowSwapClicked(TBetItemFrame* row)
{
    if (FInUpdateSwapAll || FInUpdate > 0)
        return;
    RowOffsetChanged(row);
    UpdateSwapAllState();
}

// Second half of both Global Offset and Swap All: the spread itself runs with the row handlers
// muted, so the odds of the rows are renewed here in one go, with one calculation.
void TDutchingConfirmForm::ReloadAfterSpread()
{
    BeginUpdate();
    LoadRows();
    EndUpdate();
    UpdateBookValue();
    CalcStakes();
    UpdateRowEnabled();
}

void TDutchingConfirmForm::edOffsetAllChange()
{
    if (FLoading)
        return;
    // Without the flag each SetValue would run RowOffsetChanged and with it a full calculation per
    // row. The offset goes to unticked rows too, so it is in place when they are ticked later.
    FInUpdateOffsetAll = true;
    const int offset = edOffsetAll->Value();
    for (TBetItemFrame* row : FRows)
        row->edOffset->SetValue(offset);
    FInUpdateOffsetAll = false;
    ReloadAfterSpread();
}

void TDutchingConfirmForm::chkSwapAllClick()
{
    // A click on a mixed box ticks every row.
    const bool swap = chkSwapAll->checkState() != Qt::Unchecked;
    chkSwapAll->setTristate(false);
    chkSwapAll->setChecked(swap);
    FInUpdateSwapAll = true;
    for (TBetItemFrame* row : FRows)
        row->chkSwap->setChecked(swap);
    FInUpdateSwapAll = false;
    ReloadAfterSpread();
    UpdateSwapAllState();
}

// Runs on each price change. The title is renewed even without live odds, since that is how the
// closed-market notice appears. Once the market is gone, LoadRows finds no runners and the rows
// keep their last odds.
void TDutchingConfirmForm::PriceChanged()
{
    // Without a taken market the title would come back empty and wipe the text passed to Setup.
    if (FDialogMarket.Taken())
        lbEventName->setText(MarkupToRichText(FDialogMarket.TitleMarkup()));
    if (chkLiveOdds->isChecked()) {
        BeginUpdate();
        LoadRows();
        EndUpdate();
        UpdateBookValue();
        CalcStakes();
    }
}

// Returning true ends the wheel event here, so the scroll area does not scroll a second time on
// top of ScrollBetRows.
bool TDutchingConfirmForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ScrollBox1->viewport() && event->type() == QEvent::Wheel) {
        ScrollBetRows(ScrollBox1, *static_cast<QWheelEvent*>(event));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Restores the placement at the first show only; a later show would otherwise undo a move by the
// user. FPlaced also tells done that there is a placement to save.
void TDutchingConfirmForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FPlaced)
        return;
    FPlaced = true;
    RestorePlacementOrCentre(*this, false);
}

// QDialog leads accept, reject and closing through done, so one override catches them all. The
// placement is saved before the base call hides the dialog.
void TDutchingConfirmForm::done(int result)
{
    if (AppData && FPlaced)
        AppData->AppRegStorage.SavePlacement(*this, false);
    QDialog::done(result);
}

// Runs the dialog modally and fills bets only when it was accepted; otherwise it returns false and
// leaves bets as it was. The exchange and the side are set before Setup because LoadRows copies
// them into new rows.
bool ShowDutchingConfirm(TSettings* settings, TBetfair* exchange, TMarketView* view, TBidType side,
    const QString& eventName, TBetPersistence persistence, QString& bets)
{
    auto form = std::make_unique<TDutchingConfirmForm>(nullptr, settings);
    const TWhatIfCleanup cleanup(view);
    form->SetBetfair(exchange);
    form->SetMarketView(view);
    form->SetBidType(side);
    std::shared_ptr<TEventPriceData> priceData;
    TPriceListener* listener = nullptr;
    if (view) {
        priceData = FindEventPriceData(view->ProductId, view->EventId);
        if (priceData) {
            listener = priceData->AddPriceListener();
            TDutchingConfirmForm* shown = form.get();
            listener->SetOnPriceChange([shown](TObject*) { shown->PriceChanged(); });
        }
    }
    // The listener holds a bare pointer to the form, so it must be removed before the form is
    // destroyed, on the exception path too. Clearing listener makes a second call do nothing.
    const auto unlisten = [&] {
        if (priceData && listener)
            priceData->RemovePriceListener(listener);
        listener = nullptr;
    };
    int result = QDialog::Rejected;
    try {
        form->Setup(view, eventName);
        result = form->exec();
    } catch (...) {
        unlisten();
        throw;
    }
    unlisten();
    if (result != QDialog::Accepted)
        return false;
    bets = form->GetBets(persistence);
    return true;
}
