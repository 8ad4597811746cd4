/*
 * Builds one runner's row for the multi-runner bet dialogs and supplies the scrolled list, price
 * and outcome figures that go with such rows. The include box drives a row: while it is unticked,
 * Stake() gives 0, the inputs are greyed and the row adds nothing to the totals. A row changes
 * only its own look when a box is clicked and then calls the owner's handler, which has to work
 * out new odds or stakes. The usual path is BetRowOdds for the price, SetStake for the amount,
 * then ShowBetRowOutcomes over all rows, since one runner's result depends on the other stakes.
 */
#include "fr_bet_item.h"

#include <exchange/exchange_session.h>
#include <model/number_format.h>
#include <model/view_settings.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/pl_utils.h>
#include <ui/trading/market_grid_cells.h>

#include <model/betting_math.h>
#include <model/contender.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr TColor DefaultBackColor = 0xFFE0C0; // light blue, as BGR
constexpr TColor DefaultLayColor = 0xE0C0FF; // light pink, as BGR
constexpr TColor GreyText = 0x808080;

// Sets both text roles because widgets differ in which one they draw with; a label, for example,
// uses WindowText.
void SetTextColor(QWidget* widget, TColor color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ToQColor(color));
    palette.setColor(QPalette::Text, ToQColor(color));
    widget->setPalette(palette);
}

} // namespace

TBetItemFrame::TBetItemFrame(QWidget* owner, TSettings* parentSettings)
    : QWidget(owner)
    , FSettings(parentSettings)
{
    setFixedHeight(kRowHeight);
    setMinimumWidth(kRowWidth);
    plBackground = new QWidget(this);
    plBackground->setObjectName(QStringLiteral("plBackground"));
    // Its own colour shows, whatever the parent's.
    plBackground->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    // The one pixel left free at the bottom lets the parent show through as a line between rows.
    // That is why the heights below use kRowHeight - 1.
    layout->setContentsMargins(0, 0, 0, 1);
    layout->addWidget(plBackground);

    const int editHeight = TBaseEdit::kDesignedHeight + 2;
    // Centres the edits in the 29 pixels above that line. The controls are placed by hand inside
    // plBackground, so no layout moves them when the row grows.
    const int editTop = (kRowHeight - 1 - editHeight) / 2;

    chkContender = new TCheckBoxEx(QStringLiteral("Contender1"), plBackground);
    chkContender->setObjectName(QStringLiteral("chkContender"));
    chkContender->SetAutoSize(false);
    chkContender->setGeometry(kNameX, 0, kNameWidth, kRowHeight - 1);
    chkContender->setChecked(true);

    chkSwap = new TCheckBoxEx(QString(), plBackground);
    chkSwap->setObjectName(QStringLiteral("chkSwap"));
    chkSwap->SetAutoSize(false);
    chkSwap->setGeometry(kSwapX + 12, 0, 20, kRowHeight - 1);

    OddsEdit1 = new TOddsEdit(plBackground);
    OddsEdit1->setObjectName(QStringLiteral("OddsEdit1"));
    OddsEdit1->SetFormat(QStringLiteral("0.##"));
    OddsEdit1->SetMin(1.01);
    OddsEdit1->SetMax(1000);
    OddsEdit1->SetValue(25);
    OddsEdit1->setGeometry(kOddsX, editTop, kOddsWidth, editHeight);

    edStake = new TFloatEdit(plBackground);
    edStake->setObjectName(QStringLiteral("edStake"));
    edStake->SetFormat(QStringLiteral("0.##"));
    edStake->SetMin(0);
    edStake->SetMax(999999);
    edStake->SetValue(10);
    edStake->setGeometry(kStakeX, editTop, kStakeWidth, editHeight);
    // Hidden but still in use: edStake holds the row's stake even when only lbStake, in the same
    // column, is visible.
    edStake->hide();

    lbStake = new QLabel(QStringLiteral("$90.28"), plBackground);
    lbStake->setObjectName(QStringLiteral("lbStake"));
    lbStake->setGeometry(kStakeX, 0, kStakeWidth, kRowHeight - 1);
    lbStake->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    ProfitLossLabel1 = new TWhatIfPLLabel(plBackground);
    ProfitLossLabel1->setObjectName(QStringLiteral("ProfitLossLabel1"));
    ProfitLossLabel1->SetMarketKind(mkWinOnly);
    ProfitLossLabel1->SetForceShowPL(true);
    ProfitLossLabel1->SetPLFormat(QStringLiteral("0.##"));
    ProfitLossLabel1->setGeometry(kPLX + 8, (kRowHeight - 1 - 16) / 2, kPLWidth - 8, 16);

    edPL = new TFloatEdit(plBackground);
    edPL->setObjectName(QStringLiteral("edPL"));
    edPL->SetFormat(QStringLiteral("0.##"));
    edPL->SetMin(-999999);
    edPL->SetMax(999999);
    edPL->SetValue(10);
    edPL->setGeometry(kPLX, editTop, kPLWidth - 8, editHeight);
    // Shares its column with ProfitLossLabel1, so an owner that shows this edit should hide the
    // label.
    edPL->hide();

    edRatio = new TFloatEdit(plBackground);
    edRatio->setObjectName(QStringLiteral("edRatio"));
    edRatio->SetFormat(QStringLiteral("0.##"));
    edRatio->SetMin(0);
    edRatio->SetMax(999999);
    edRatio->SetValue(1);
    edRatio->setGeometry(kRatioX, editTop, kRatioWidth, editHeight);
    edRatio->hide();

    edOffset = new TIntEdit(plBackground);
    edOffset->setObjectName(QStringLiteral("edOffset"));
    edOffset->SetMin(-100);
    edOffset->SetMax(100);
    edOffset->SetValue(0);
    edOffset->setGeometry(kOffsetX, editTop, kOffsetWidth, editHeight);

    // The handlers are wired after the starting values are set, so building the row calls no owner
    // code.
    chkContender->OnClick = [this](TCheckBoxEx*) { chkContenderClick(); };
    chkSwap->OnClick = [this](TCheckBoxEx*) { chkSwapClick(); };
    edOffset->OnChange = [this](TBaseEdit*) {
        if (OnOffsetChange)
            OnOffsetChange(this);
    };

    // Colours are applied directly here, because SetBidType(btBack) would return early: btBack is
    // already the field's default.
    FBidType = btBack;
    UpdateColors();
    SetStake(0);
    UpdateEnabled();
    edStake->SetFormat(QStringLiteral("0.##"));
}

bool TBetItemFrame::Checked() const
{
    return chkContender->isChecked();
}

double TBetItemFrame::Stake() const
{
    // Unticking does not clear the edit, so ticking the row again brings the earlier stake back.
    return Checked() ? edStake->Value() : 0;
}

void TBetItemFrame::SetStake(double value)
{
    edStake->SetValue(value);
    // Nothing in the row listens to edStake, so code that changes the edit directly must call
    // UpdateStakeLabel itself.
    UpdateStakeLabel();
}

double TBetItemFrame::GetRealStake() const
{
    // Rounds to the two decimals the user sees, so sums over rows match the labels: 3.14159 counts
    // as 3.14.
    return LocaleStrToFloat(FormatFloat(u"0.##", Stake()));
}

void TBetItemFrame::SetBetfair(TBetfair* value)
{
    FBetfair = value;
    edStake->SetFormat(QStringLiteral("0.##"));
    // The label is redone because the currency sign comes from the session.
    UpdateStakeLabel();
}

void TBetItemFrame::SetBidType(TBidType value)
{
    if (value == FBidType)
        return;
    FBidType = value;
    UpdateColors();
}

TColor TBetItemFrame::BackgroundColor() const
{
    // A settings colour of 0 counts as not set, so the default is used for it just as when there
    // are no settings.
    if (FBidType == btBack)
        return FSettings && FSettings->FBackColor ? FSettings->FBackColor : DefaultBackColor;
    return FSettings && FSettings->FLayColor ? FSettings->FLayColor : DefaultLayColor;
}

TColor TBetItemFrame::PositivePLColor(TColor background)
{
    // Dark green on a light background, bright green on a dark one, with 128 as the dividing
    // luminance. ReadableTextColor then has the last word on contrast with the background.
    const TColor color = ColorLuminance(background) >= 128 ? TColor(0x008000) : TColor(0x00FF00);
    return ReadableTextColor(color, background);
}

TColor TBetItemFrame::NegativePLColor(TColor background)
{
    // Red as BGR: 0000FF, light red 8080FF.
    const TColor color = ColorLuminance(background) >= 128 ? TColor(0x0000FF) : TColor(0x8080FF);
    return ReadableTextColor(color, background);
}

void TBetItemFrame::UpdateColors()
{
    ++FColorUpdates;
    const TColor background = BackgroundColor();
    QPalette palette = plBackground->palette();
    palette.setColor(QPalette::Window, ToQColor(background));
    plBackground->setPalette(palette);
    SetTextColor(chkContender, ContrastTextColor(background));
    SetTextColor(chkSwap, ContrastTextColor(background));
    // The label paints its own background: the row's.
    QPalette labelPalette = ProfitLossLabel1->palette();
    labelPalette.setColor(QPalette::Window, ToQColor(background));
    labelPalette.setColor(QPalette::WindowText, ToQColor(ContrastTextColor(background)));
    ProfitLossLabel1->setPalette(labelPalette);
    ProfitLossLabel1->SetPositiveColor(PositivePLColor(background));
    ProfitLossLabel1->SetNegativeColor(NegativePLColor(background));
    // The stake label's colour depends on both the background and the tick, so it is set there and
    // not here.
    UpdateEnabled();
}

// The include box itself stays enabled; otherwise an unticked row could not be ticked again.
void TBetItemFrame::UpdateEnabled()
{
    const bool checked = Checked();
    OddsEdit1->setEnabled(checked);
    edStake->setEnabled(checked);
    chkSwap->setEnabled(checked);
    edPL->setEnabled(checked);
    edOffset->setEnabled(checked);
    ProfitLossLabel1->setEnabled(checked);
    const TColor background = BackgroundColor();
    SetTextColor(lbStake,
        checked ? ContrastTextColor(background) : ReadableTextColor(GreyText, background));
}

void TBetItemFrame::UpdateStakeLabel()
{
    // The sign is taken literally in front of the digits.
    const QString digits = FormatFloat(u"0.##", Stake());
    lbStake->setText(FBetfair ? FBetfair->CurrencySign() + digits : digits);
}

void TBetItemFrame::chkContenderClick()
{
    // The row is brought up to date before the owner is told, so a handler that reads Stake() or
    // the label sees the new state.
    UpdateEnabled();
    UpdateStakeLabel();
    if (OnContenderClick)
        OnContenderClick(chkContender);
}

void TBetItemFrame::chkSwapClick()
{
    // Neither the odds nor the side change here. The owner reads the box and asks BetRowOdds for
    // the other price.
    UpdateEnabled();
    if (OnSwapClick)
        OnSwapClick(this);
}

TBetItemFrame2::TBetItemFrame2(QWidget* owner, TSettings* parentSettings)
    : TBetItemFrame(owner, parentSettings)
{
    chkSwap->hide();
    chkLiveOdds = new TCheckBoxEx(tr("Live Odds"), plBackground);
    chkLiveOdds->setObjectName(QStringLiteral("chkLiveOdds"));
    // The box starts right of the offset field at 608 + 64 + 6 = 678 and ends at 768, so the row
    // is widened from 680 to 776 to hold it.
    chkLiveOdds->setGeometry(kOffsetX + kOffsetWidth + 6, 0, 90, kRowHeight - 1);
    setMinimumWidth(kRowWidth + 96);
    QPalette palette = chkLiveOdds->palette();
    // The base constructor coloured the row before this box existed, so the text colour is taken
    // from the name box.
    palette.setColor(QPalette::WindowText, chkContender->palette().color(QPalette::WindowText));
    chkLiveOdds->setPalette(palette);
}

QScrollArea* CreateBetRowArea(QWidget* parent, QWidget*& rows)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(QStringLiteral("ScrollBox1"));
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets `rows` follow the width of the view, which it needs as there is no horizontal
    // scrolling.
    area->setWidgetResizable(true);
    area->setMinimumHeight(3 * TBetItemFrame::kRowHeight);
    rows = new QWidget(area);
    rows->setObjectName(QStringLiteral("plRows"));
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    // The scroll area takes ownership of `rows`; the caller's pointer is only for adding to it.
    area->setWidget(rows);
    return area;
}

void ScrollBetRows(QScrollArea* area, const QWheelEvent& wheel)
{
    QScrollBar* bar = area->verticalScrollBar();
    const int step = TBetItemFrame::kRowHeight;
    // Only the direction of the turn counts, not its size. The scroll bar keeps the value within
    // its own range.
    bar->setValue(bar->value() + (wheel.angleDelta().y() < 0 ? step : -step));
}

double BetRowOdds(TBidType side, bool swapped, int offset, const TContender& runner)
{
    const double back = runner.BackOdd3();
    const double lay = runner.LayOdd1();
    // A price below 1 means there is no offer on that side.
    const bool haveBack = back >= 1;
    const bool haveLay = lay >= 1;
    // The price asked for, and what stands in when that side is empty.
    const bool wantBack = (side == btBack) != swapped;
    // Follows the bet's side even when swapped: the far end of the range for a backer is 1000, for
    // a layer 1.01.
    const double none = side == btBack ? 1000 : 1.01;
    double odds;
    if (wantBack)
        odds = haveBack ? back : haveLay ? std::max(1.01, GetPrevOdds(false, lay)) : none;
    else
        odds = haveLay ? lay : haveBack ? std::min(1000.0, GetNextOdds(false, back)) : none;
    // The offset also applies to a substitute price. The limits are applied again because the move
    // may pass them: 1000 with an offset of 5 stays 1000. MoveOddsDown takes a positive count,
    // hence the minus.
    if (offset > 0)
        odds = std::min(1000.0, MoveOddsUp(offset, odds));
    else if (offset < 0)
        odds = std::max(1.01, MoveOddsDown(-offset, odds));
    return odds;
}

void ShowBetRowOutcomes(const std::vector<TBetItemFrame*>& rows, TBidType side, bool placeMarket, bool eachWay,
    double eachWayDivisor)
{
    // The total is needed before any row can be shown. Unticked rows add 0 to it.
    double allStakes = 0;
    for (const TBetItemFrame* row : rows)
        allStakes += row->GetRealStake();
    for (TBetItemFrame* row : rows) {
        TWhatIfPLLabel* label = row->ProfitLossLabel1;
        const double stake = row->GetRealStake();
        const double odds = row->OddsEdit1->Value();
        if (!placeMarket) {
            label->SetMarketKind(mkWinOnly);
            const double others = allStakes - stake;
            // Backing 10 at 3.0 and 5 at 6.0 gives 2 * 10 - 5 = 15 for the first and 5 * 5 - 10 =
            // 15 for the second; laying gives -15 for both. An unticked runner shows -15 when
            // backing, as both stakes would be lost.
            label->SetPL(side == btBack ? (odds - 1) * stake - others : -(odds - 1) * stake + others);
        } else if (eachWay) {
            // Several runners can place together, so the other rows' stakes are left out here and
            // in the plain place case. `eachWay` has no effect unless `placeMarket` is set.
            label->SetMarketKind(mkEachWay);
            const TEachWayBetPL pl = CalcEachWayBetPL(side, odds, stake, eachWayDivisor);
            label->SetPLIfWin(pl.PLIfWin);
            label->SetPLIfPlace(pl.PLIfPlaced);
            label->SetPLIfLose(pl.PLIfLose);
        } else {
            label->SetMarketKind(mkPlace);
            const TBetPL pl = CalcBetPL(side, odds, stake);
            label->SetPLIfWin(pl.PLIfWin);
            label->SetPLIfLose(pl.PLIfLose);
        }
    }
}
