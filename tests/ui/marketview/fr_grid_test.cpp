/*
 * Checks the grid frame's header, starting price mode and stake button strip on a real, shown
 * widget. The fixture loads a recorded race and shows the frame; most tests then fill the grid
 * with runners at chosen prices, have the frame recompute, and read label texts, positions or
 * grabbed pixels. A setter called on the grid alone is followed by a refresh or a header alignment
 * before the header is read. The last test uses a whole market view to follow a setting from the
 * close box into the parent settings and the next view.
 */
#include <model/contender.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/new_pic_button.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/green_up_button.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/market_grid_columns.h>
#include <ui/trading/stake_buttons.h>

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The grid frame on the recorded race, shown at a trading screen's size.
class GridFrameTest : public ::testing::Test {
protected:
    // Without the recording the test is skipped before a frame exists. The frame has to be really
    // shown, because Qt reports a child as visible only when its parents are, and many checks here
    // ask isVisible().
    void SetUp() override
    {
        if (!Race.Loaded())
            GTEST_SKIP() << Race.Error().toStdString();
        Frame = std::make_unique<TGridFrame>();
        Frame->resize(1000, 500);
        Frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }

    TMarketView& Grid() { return *Frame->MarketView1; }

    // The first `count` recorded runners, with only the given best prices
    // (0: none).
    void Fill(const std::vector<std::pair<double, double>>& prices)
    {
        auto runners = Race.Runners(static_cast<int>(prices.size()));
        for (std::size_t i = 0; i < prices.size(); ++i) {
            // The recorded prices are removed first, so the percentages depend on nothing but the
            // pairs given.
            runners[i]->ClearBackAmounts();
            runners[i]->ClearLayAmounts();
            if (prices[i].first > 0)
                runners[i]->SetBackAmount(prices[i].first, 20);
            if (prices[i].second > 0)
                runners[i]->SetLayAmount(prices[i].second, 20);
            // The runner is moved into the grid, so it must have its prices before this line and
            // can't be used through the vector afterwards.
            Grid().AppendItem(std::move(runners[i]));
        }
        Refresh();
    }
    // To be called after the grid's content or market terms change. The final processEvents
    // delivers pending layout and resize events, without which positions could still be the old
    // ones.
    void Refresh()
    {
        Grid().UpdateScrollBars();
        Frame->UpdateClassicBookPerc();
        Frame->UpdateSelCount();
        Frame->UpdateSPBtnCols();
        QCoreApplication::processEvents();
    }

    // Where a header child sits, in the grid viewport's coordinates.
    int ViewportX(const QWidget* widget) const
    {
        // The widget and the viewport sit in different branches below the frame, so both are
        // mapped to the frame and subtracted.
        return widget->mapTo(Frame.get(), QPoint(0, 0)).x()
            - Frame->MarketView1->viewport()->mapTo(Frame.get(), QPoint(0, 0)).x();
    }
    // Column positions are counted from the start of the scrolled content; taking off the scroll
    // offset makes them comparable with ViewportX.
    int ColumnX(int col)
    {
        int x = 0, w = 0;
        Grid().GetColumnInfo(col, x, w);
        return x - Grid().GetScrollPos().x();
    }

    TRecordedRace Race;
    std::unique_ptr<TGridFrame> Frame;
};

TEST_F(GridFrameTest, BookPercentagesOverBackAndLayPrices)
{
    // The book is the sum of 1 / price: 1/2 + 1/4 = 75% for the backs and 1/2.1 + 1/4.2 = 71.4%
    // for the lays.
    Fill({{2.0, 2.1}, {4.0, 4.2}});
    EXPECT_EQ(Frame->lbBackBookPerc->text(), QStringLiteral("75%"));
    EXPECT_EQ(Frame->lbLayBookPerc->text(), QStringLiteral("71.4%"));
    EXPECT_TRUE(Frame->lbBackBookPerc->isVisible());
    EXPECT_TRUE(Frame->lbLayBookPerc->isVisible());
    // Black on the light back and lay fills, white on a dark one.
    const auto shown = [](QLabel* label) { return label->grab().toImage(); };
    // One pixel of exactly the given colour is enough, so blended pixels at the edges of the
    // letters don't matter.
    const auto hasInk = [](const QImage& image, QColor ink) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == ink)
                    return true;
        return false;
    };
    EXPECT_TRUE(hasInk(shown(Frame->lbBack), Qt::black));
    Grid().SetLayColor(0x400000);
    Frame->AlignHeader();
    EXPECT_TRUE(hasInk(shown(Frame->lbLay), Qt::white));
    EXPECT_FALSE(hasInk(shown(Frame->lbLay), Qt::black));
}

TEST_F(GridFrameTest, ARunnerWithoutABackPriceCountsAHundredAndAsianHandicapHidesBoth)
{
    // The first runner adds 50% and the one without a back price 100%, hence 150%. A missing lay
    // price adds nothing, which leaves 1/3 = 33.3%.
    Fill({{2.0, 0}, {0, 3.0}});
    EXPECT_EQ(Frame->lbBackBookPerc->text(), QStringLiteral("150%"));
    EXPECT_EQ(Frame->lbLayBookPerc->text(), QStringLiteral("33.3%"));
    Grid().SetAHMarket(true);
    Refresh();
    EXPECT_FALSE(Frame->lbBackBookPerc->isVisible());
    EXPECT_FALSE(Frame->lbLayBookPerc->isVisible());
    // Only the percentages go in an Asian handicap market; the box that holds them stays.
    EXPECT_TRUE(Frame->plLeftHeader->isVisible());
}

TEST_F(GridFrameTest, SelectionCountWithEachWayTerms)
{
    Fill(std::vector<std::pair<double, double>>(8, {3.0, 3.1}));
    Grid().SetEachWayDivisor(4);
    Grid().SetNumberOfWinners(3);
    Refresh();
    EXPECT_EQ(Frame->lbSelCount->text(), QStringLiteral("Selections: (8)\nEW Terms: 1/4 odds, 3 places"));
    // Two lines, centred in the header.
    EXPECT_EQ(Frame->lbSelCount->y(), (Frame->plHeader->height() - Frame->lbSelCount->height()) / 2);
    // A divisor of 0 means no each-way terms, so the second line goes although the number of
    // winners is still 3.
    Grid().SetEachWayDivisor(0);
    Refresh();
    EXPECT_EQ(Frame->lbSelCount->text(), QStringLiteral("Selections: (8)"));
}

TEST_F(GridFrameTest, BoxesSitOverTheirColumnsAndScrollWithTheGrid)
{
    Fill({{2.0, 2.02}, {4.0, 4.1}, {6.0, 6.2}});
    const int backFirst = Grid().GetOddsColStartIndex(btBack);
    const int backLast = Grid().GetOddsColEndIndex(btBack);
    EXPECT_EQ(ViewportX(Frame->plLeftHeader), ColumnX(backFirst));
    int x = 0, w = 0;
    Grid().GetColumnInfo(backLast, x, w);
    // The width runs from the left edge of the first back column to the right edge of the last,
    // plus one pixel. ColumnX has the scroll taken off, so it is added back here to match x.
    EXPECT_EQ(Frame->plLeftHeader->width(), x + w - (ColumnX(backFirst) + Grid().GetScrollPos().x()) + 1);
    EXPECT_EQ(ViewportX(Frame->plRightHeader), ColumnX(Grid().GetOddsColStartIndex(btLay)));
    const int wom = Grid().GetColStartIndex<TWoMCol>();
    // A negative index means the grid doesn't have the column, and its position would then mean
    // nothing.
    ASSERT_GE(wom, 0);
    // The WoM box and the green-up button start two pixels inside their column, whereas the price
    // and volume boxes start right on its edge.
    EXPECT_EQ(ViewportX(Frame->plWoM), ColumnX(wom) + 2);
    EXPECT_EQ(Frame->lbWoM->text(), QStringLiteral("WoM"));
    EXPECT_EQ(ViewportX(Frame->plLTPVol), ColumnX(Grid().GetColStartIndex<TLTPCol>()));
    EXPECT_EQ(ViewportX(Frame->plVol), ColumnX(Grid().GetColStartIndex<TVolumeCol>()));
    EXPECT_EQ(ViewportX(Frame->btnGreenUpAll), ColumnX(Grid().GetColStartIndex<TGreenUpCol>()) + 2);
    EXPECT_TRUE(Frame->lbBack->isVisible());
    // The labels mirror each other's margins inside the boxes.
    EXPECT_EQ(Frame->plLeftHeader->width() - Frame->lbBack->x() - Frame->lbBack->width(),
              Frame->lbBackBookPerc->x());

    // A narrow grid scrolls: every box and the count move by the scroll.
    Frame->resize(420, 500);
    QCoreApplication::processEvents();
    QScrollBar* bar = Grid().horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Positions before scrolling, in the same order as the array taken afterwards.
    const int boxes[] = {ViewportX(Frame->plLeftHeader), ViewportX(Frame->plRightHeader), ViewportX(Frame->plWoM),
                         ViewportX(Frame->plVol), Frame->lbSelCount->x()};
    // A click in the bar's track pages to the right.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    QCoreApplication::processEvents();
    const int offset = Grid().GetScrollPos().x();
    // The grid must really have scrolled, since with an offset of 0 the comparisons below would
    // hold even for boxes that never move.
    ASSERT_GT(offset, 0);
    const int moved[] = {ViewportX(Frame->plLeftHeader), ViewportX(Frame->plRightHeader), ViewportX(Frame->plWoM),
                         ViewportX(Frame->plVol), Frame->lbSelCount->x()};
    for (std::size_t i = 0; i < std::size(boxes); ++i)
        EXPECT_EQ(moved[i], boxes[i] - offset) << i;
}

TEST_F(GridFrameTest, OneBackColumnHidesTheCaptionButKeepsTheBox)
{
    Fill({{2.0, 2.02}, {4.0, 4.1}});
    Grid().SetBackColCount(1);
    // The column count is set on the grid, so the header has to be aligned again before its labels
    // are checked.
    Frame->AlignHeader();
    EXPECT_TRUE(Frame->plLeftHeader->isVisible());
    EXPECT_FALSE(Frame->lbBack->isVisible());
    EXPECT_TRUE(Frame->lbBackBookPerc->isVisible());
    EXPECT_TRUE(Frame->lbLay->isVisible());
}

// The wish for starting prices is remembered but has no effect until the market offers them: the
// mode stays gmShowWoM, becomes gmNone once WoM is switched off, and changes to gmShowBSP as soon
// as SetBSPMarket is called, with no second SetShowBSP.
TEST_F(GridFrameTest, StartingPriceModeOnlyWhereTheMarketHasOne)
{
    Fill({{2.0, 2.02}, {4.0, 4.1}});
    Frame->SetShowBSP(true);
    EXPECT_EQ(Grid().GridMode(), gmShowWoM);
    EXPECT_TRUE(Frame->plWoM->isVisible());
    Frame->SetShowWoM(false);
    EXPECT_EQ(Grid().GridMode(), gmNone);
    EXPECT_FALSE(Frame->plWoM->isVisible());
    Frame->SetBSPMarket(true);
    EXPECT_EQ(Grid().GridMode(), gmShowBSP);
    EXPECT_EQ(Frame->lbWoM->text(), QStringLiteral("Starting Price"));
    const int first = Grid().GetColStartIndex<TSPBtnCol>();
    ASSERT_GE(first, 0);
    EXPECT_EQ(ViewportX(Frame->plWoM), ColumnX(first) + 2);
    EXPECT_TRUE(Frame->plWoM->isVisible());

    // Once the starting price is known the buttons give way to its values.
    Grid().GetItem(0)->SetActualSP(3.45);
    // One runner with an actual starting price is enough to swap the columns for the whole grid,
    // but only when this update runs.
    Frame->UpdateSPBtnCols();
    EXPECT_LT(Grid().GetColStartIndex<TSPBtnCol>(), 0);
    const int value = Grid().GetColStartIndex<TSPCol>();
    ASSERT_GE(value, 0);
    EXPECT_EQ(Frame->lbWoM->text(), QStringLiteral("SP"));
    EXPECT_EQ(ViewportX(Frame->plWoM), ColumnX(value) + 2);
}

// Each side gets half the free width divided by the button width, rounded down and capped at ten.
// For 700 that is 628 / 2 / 41, so 7; for 1200 it is 1128 / 2 / 41, so 13, cut to 10.
TEST_F(GridFrameTest, StripButtonsPerSideFollowTheWidth)
{
    EXPECT_EQ(TGridFrame::StripButtonsPerSide(700 - 36 - 36, 41), 7);
    EXPECT_EQ(TGridFrame::StripButtonsPerSide(1200 - 72, 41), 10);
    Frame->SetShowStakeButtons(true);
    for (const auto& [width, count] : {std::pair{700, 7}, std::pair{1200, 10}}) {
        Frame->resize(width, 500);
        QCoreApplication::processEvents();
        ASSERT_EQ(Frame->plStakeButtons->width(), width);
        // The distance between two neighbours is measured from the live buttons, so the strip
        // widths below are compared with what is laid out.
        const int pitch = Frame->BackStakeButtons->GetStakeButton(gb2)->x()
            - Frame->BackStakeButtons->GetStakeButton(gb1)->x();
        EXPECT_EQ(pitch, 41);
        EXPECT_EQ(Frame->BackStakeButtons->width(), count * pitch) << width;
        EXPECT_EQ(Frame->LayStakeButtons->width(), count * pitch) << width;
        // QRect::right() is the last pixel inside the rectangle, so one is added to get the
        // neighbour's left edge. The four checks show that the strips, the space and the close box
        // join without gap or overlap up to the frame's right edge.
        EXPECT_EQ(Frame->LayStakeButtons->geometry().right() + 1, Frame->plCloseBtn->x());
        EXPECT_EQ(Frame->plSpace->geometry().right() + 1, Frame->LayStakeButtons->x());
        EXPECT_EQ(Frame->BackStakeButtons->geometry().right() + 1, Frame->plSpace->x());
        EXPECT_EQ(Frame->plCloseBtn->geometry().right() + 1, width);
    }
}

// The right click on the back strip sets gb4 on both sides. The left click on the lay strip then
// moves that side alone to gb2, and the back side keeps gb4.
TEST_F(GridFrameTest, ARightClickMirrorsTheButtonALeftClickDoesNot)
{
    Frame->SetShowStakeButtons(true);
    Frame->resize(1200, 500);
    QCoreApplication::processEvents();
    QTest::mouseClick(Frame->BackStakeButtons->GetStakeButton(gb4), Qt::RightButton);
    EXPECT_EQ(Frame->BackStakeButtons->ActiveButton(), gb4);
    EXPECT_EQ(Frame->LayStakeButtons->ActiveButton(), gb4);
    QTest::mouseClick(Frame->LayStakeButtons->GetStakeButton(gb2), Qt::LeftButton);
    EXPECT_EQ(Frame->LayStakeButtons->ActiveButton(), gb2);
    EXPECT_EQ(Frame->BackStakeButtons->ActiveButton(), gb4);
}

TEST_F(GridFrameTest, TheHeaderHasAGreyOutline)
{
    Fill({{2.0, 2.02}});
    const QImage image = Frame->plHeader->grab().toImage();
    const QColor grey(0xA0, 0xA0, 0xA4);
    // One sample for each side of the header: left and right at half height, top and bottom close
    // to the right end.
    EXPECT_EQ(image.pixelColor(0, image.height() / 2), grey);
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() / 2), grey);
    EXPECT_EQ(image.pixelColor(image.width() - 4, 0), grey);
    EXPECT_EQ(image.pixelColor(image.width() - 4, image.height() - 1), grey);
}

// The close box inside the market view: the strip goes, the setting is
// stored, and the next frame starts without the strip.
TEST(GridFrameCloseTest, TheCloseBoxHidesTheStripForGood)
{
    TSettings parent{QString(), QString()};
    parent.setProperty("ShowGridStakeButtons", true);
    auto frame = std::make_unique<TMarketViewFrame>(nullptr, &parent);
    frame->resize(1066, 668);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ASSERT_TRUE(frame->GridFrame1->plStakeButtons->isVisible());
    QTest::mouseClick(frame->GridFrame1->btnClose, Qt::LeftButton);
    EXPECT_FALSE(frame->GridFrame1->ShowStakeButtons());
    EXPECT_FALSE(frame->Settings()->property("ShowGridStakeButtons").toBool());
    EXPECT_FALSE(parent.property("ShowGridStakeButtons").toBool());
    // The first view is gone before the next is built, so the hidden strip can only come from the
    // parent settings.
    frame.reset();
    TMarketViewFrame next(nullptr, &parent);
    EXPECT_FALSE(next.GridFrame1->ShowStakeButtons());
    // Inside a market view the grid frame uses that view's settings; standing alone it has none
    // and returns null.
    EXPECT_EQ(next.GridFrame1->GetViewSettings(), next.Settings());
    EXPECT_EQ(TGridFrame().GetViewSettings(), nullptr);
}

} // namespace
