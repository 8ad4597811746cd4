/*
 * Tests one row of the dutching list, its variant with a Live Odds box, and the list view that
 * hides its horizontal scroll bar. The row tests share a fixture that puts a row in a visible host
 * widget, then change it by setter or mouse click and read back its stake, colours, labels and
 * events. The stake a row reports depends on its check box as well as on its edit, so the two are
 * checked separately.
 */
#include <ui/trading/fr_bet_item.h>
#include <ui/trading/no_hscroll_list_view.h>

#include <exchange/exchange_session.h>
#include <model/account_currency.h>
#include <model/view_settings.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/trading/market_grid_cells.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

// Host owns Row, hence the raw pointer. Settings is declared before Host and so destroyed after
// it, which keeps the row's settings pointer valid for the row's whole life. The two side colours
// differ so that the background tells which side is active.
struct BetItemTest : ::testing::Test {
    BetItemTest()
    {
        Settings->FBackColor = 0xFFE0C0;
        Settings->FLayColor = 0xE0C0FF;
        Row = new TBetItemFrame(&Host, Settings.get());
        Host.resize(TBetItemFrame::kRowWidth, TBetItemFrame::kRowHeight);
        Row->setGeometry(0, 0, TBetItemFrame::kRowWidth, TBetItemFrame::kRowHeight);
        Host.show();
    }

    std::unique_ptr<TSettings> Settings = std::make_unique<TSettings>(QString(), QString());
    QWidget Host;
    TBetItemFrame* Row;
};

} // namespace

TEST_F(BetItemTest, StartsOnTheBackSideWithNoStake)
{
    EXPECT_EQ(Row->BidType(), btBack);
    EXPECT_EQ(Row->plBackground->palette().color(QPalette::Window), ToQColor(Settings->FBackColor));
    EXPECT_DOUBLE_EQ(Row->Stake(), 0);
    EXPECT_EQ(Row->lbStake->text(), QStringLiteral("0"));
    EXPECT_TRUE(Row->edStake->isHidden());
    EXPECT_EQ(Row->edStake->Format(), QStringLiteral("0.##"));
}

// A row on its own starts ticked, so the first click unticks it. Stake() and the label then read 0
// while the edit keeps 25.5, which is why the second click can bring the stake back without
// retyping.
TEST_F(BetItemTest, UncheckingKeepsTheEditButReadsZero)
{
    bool clicked = false;
    Row->OnContenderClick = [&](TCheckBoxEx* sender) { clicked = sender == Row->chkContender; };
    Row->SetStake(25.5);
    EXPECT_DOUBLE_EQ(Row->Stake(), 25.5);
    // The point lies on the box at the left edge, not on the blank space beside the caption.
    QTest::mouseClick(Row->chkContender, Qt::LeftButton, Qt::NoModifier, QPoint(8, 14));
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(Row->Checked());
    EXPECT_DOUBLE_EQ(Row->Stake(), 0);
    EXPECT_DOUBLE_EQ(Row->edStake->Value(), 25.5);
    EXPECT_EQ(Row->lbStake->text(), QStringLiteral("0"));
    // The list type is spelled out because the controls have different classes and no common type
    // could be deduced.
    for (QWidget* control : std::initializer_list<QWidget*> {Row->OddsEdit1, Row->edStake,
             Row->chkSwap, Row->edPL, Row->edOffset, Row->ProfitLossLabel1})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    QTest::mouseClick(Row->chkContender, Qt::LeftButton, Qt::NoModifier, QPoint(8, 14));
    EXPECT_DOUBLE_EQ(Row->Stake(), 25.5);
    EXPECT_EQ(Row->lbStake->text(), QStringLiteral("25.5"));
    EXPECT_TRUE(Row->OddsEdit1->isEnabled());
}

TEST_F(BetItemTest, StakeIsShownInCentsAfterTheSign)
{
    SetAccountCurrencySymbol(QStringLiteral("\u00A3"));
    TBetfair exchange;
    Row->SetBetfair(&exchange);
    Row->SetStake(12.346);
    EXPECT_EQ(Row->lbStake->text(), QStringLiteral("\u00A312.35"));
    // 12.346 is rounded to cents, and the amount used for the bet has to match the 12.35 on the
    // label.
    EXPECT_DOUBLE_EQ(Row->GetRealStake(), 12.35);
    // The symbol is global, so it is cleared again for the tests that follow.
    SetAccountCurrencySymbol(QString());
}

TEST_F(BetItemTest, RecoloursOnlyOnARealSideChange)
{
    // Building the row may already have coloured it, so only the change in the counter is
    // compared.
    const int before = Row->ColorUpdates();
    Row->SetBidType(btBack);
    EXPECT_EQ(Row->ColorUpdates(), before);
    Row->SetBidType(btLay);
    EXPECT_EQ(Row->ColorUpdates(), before + 1);
    EXPECT_EQ(Row->plBackground->palette().color(QPalette::Window), ToQColor(Settings->FLayColor));
}

TEST_F(BetItemTest, EventsOfOffsetAndSwap)
{
    int offsets = 0;
    int swaps = 0;
    // Counts an event only if the row passes itself as sender; a wrong sender leaves the counter
    // at 0.
    Row->OnOffsetChange = [&](TBetItemFrame* sender) { offsets += sender == Row ? 1 : 0; };
    Row->OnSwapClick = [&](TBetItemFrame* sender) { swaps += sender == Row ? 1 : 0; };
    Row->edOffset->SetValue(3);
    QTest::mouseClick(Row->chkSwap, Qt::LeftButton, Qt::NoModifier, QPoint(8, 14));
    EXPECT_EQ(offsets, 1);
    EXPECT_EQ(swaps, 1);
    EXPECT_TRUE(Row->chkSwap->isChecked());
}

TEST_F(BetItemTest, PLColoursStayReadable)
{
    // Light and dark row backgrounds: the label's colours keep 4.5:1.
    for (TColor background : {TColor(0xFFE0C0), TColor(0xE0C0FF), TColor(0x402010), TColor(0x202040)}) {
        EXPECT_GE(ContrastRatio(TBetItemFrame::PositivePLColor(background), background), 4.5);
        EXPECT_GE(ContrastRatio(TBetItemFrame::NegativePLColor(background), background), 4.5);
    }
}

TEST(BetItemFrame2Test, HasLiveOddsInPlaceOfSwap)
{
    QWidget host;
    // No settings are passed, so this row has to be built without them.
    auto* row = new TBetItemFrame2(&host, nullptr);
    host.show();
    EXPECT_TRUE(row->chkSwap->isHidden());
    EXPECT_EQ(row->chkLiveOdds->text(), QStringLiteral("Live Odds"));
    EXPECT_FALSE(row->chkLiveOdds->isHidden());
}

TEST(NoHScrollListViewTest, NeverShowsAHorizontalScrollBar)
{
    TNoHScrollListView view;
    // Six columns of 110 need 660 pixels in a view about 200 wide, so a scroll bar would normally
    // appear.
    view.setColumnCount(6);
    for (int i = 0; i < 6; ++i)
        view.setColumnWidth(i, 110);
    new QTreeWidgetItem(&view, QStringList {QStringLiteral("a")});
    view.resize(200, 80);
    view.show();
    // Undoes the policy on purpose; the resize that follows must make the view set it back to off.
    // That may happen later, hence the wait.
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view.resize(210, 80);
    (void)QTest::qWaitFor([&] { return view.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff; }, 2000);
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
}
