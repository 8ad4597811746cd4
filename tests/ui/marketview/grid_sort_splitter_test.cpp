// The market view's controls that change a view setting directly: the grid's
// sort menu, the starting-price box and the right pane's splitter; and the
// score boards' fonts from the view settings.

#include <automation/auto_market.h>
#include <model/contender.h>
#include <model/view_settings.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/sort_ctrls.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/fr_soccer_scoreboard.h>
#include <ui/marketview/score_boards.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {


// Each test gets a shown frame built over its own settings object. The tests act on the frame's
// real widgets and then check two places: the value stored in Frame->Settings() and what the
// widget shows. Tests that need rows in the grid call BindRace first; the others work on a frame
// without a market.
class GridSortSplitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings come first because the frame is handed a plain pointer to them and does not
        // own them through it.
        Parent = std::make_unique<TSettings>(QString(), QString());
        Frame = std::make_unique<TMarketViewFrame>(nullptr, Parent.get());
        Frame->resize(1200, 700);
        Frame->show();
        // Clicks and visibility checks need a window that is really on screen, so set-up waits for
        // it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }
    // Members are destroyed in reverse order of declaration, which would take Race away before
    // Frame. Resetting the frame here lets it go while both the race and the settings still exist.
    void TearDown() override { Frame.reset(); }

    // The recorded race bound to the frame; false when its data is absent.
    bool BindRace()
    {
        if (!Race.Loaded())
            return false;
        // SetInitialized is called through the TReadOnlyMarket base, and before SetMarket, so that
        // the frame is given a market that already counts as loaded.
        static_cast<TReadOnlyMarket&>(*Race.Market()).SetInitialized(true);
        Frame->SetMarket(Race.Market());
        return Frame->MarketView1->ItemCount() > 0;
    }
    QStringList GridNames() const
    {
        // Names are collected in row order, so comparing two such lists compares the order of the
        // grid as well as its contents.
        QStringList names;
        for (int row = 0; row < Frame->MarketView1->ItemCount(); ++row)
            names << Frame->MarketView1->GetItem(row)->ContenderName();
        return names;
    }
    // Looks an item up by its exact caption and returns null when there is none, so a caller that
    // cannot be sure of the caption must check before using the result.
    QAction* Item(const QString& caption) const
    {
        for (QAction* item : Frame->pmGridSort->actions())
            if (item->text() == caption)
                return item;
        return nullptr;
    }
    // Opens the menu by a click on the "Sort Order:" control and clicks one
    // of its items.
    void ChooseSort(const QString& caption)
    {
        // The click lands 10 pixels in from the control's right edge and 5 down from its top; a
        // control 150 wide is clicked at (140, 5).
        QTest::mouseClick(Frame->SortByCtrl1, Qt::LeftButton, {}, QPoint(Frame->SortByCtrl1->width() - 10, 5));
        QMenu* menu = Frame->pmGridSort;
        // A failed assertion in this helper ends the helper alone; the calling test carries on
        // with its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, WaitMs));
        QAction* item = Item(caption);
        ASSERT_NE(item, nullptr) << caption.toStdString();
        // actionGeometry is in the menu's own coordinates, which is also what mouseClick expects,
        // so no mapping is needed.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        // Waiting for the menu to close keeps a following ChooseSort from mistaking this showing
        // of the menu for its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, WaitMs));
    }
    // Drags the splitter `dx` pixels sideways.
    void DragSplitter(int dx)
    {
        QWidget* splitter = Frame->Splitter3;
        // The grip point is 1 pixel in from the left edge at half height. Positions are relative
        // to the splitter, so a dx of -100 moves the mouse to x = -99.
        const QPoint start(1, splitter->height() / 2);
        QTest::mousePress(splitter, Qt::LeftButton, {}, start);
        QTest::mouseMove(splitter, start + QPoint(dx, 0));
        // Released at the point the move ended on, so the release itself adds no further distance.
        QTest::mouseRelease(splitter, Qt::LeftButton, {}, start + QPoint(dx, 0));
    }

    std::unique_ptr<TSettings> Parent;
    std::unique_ptr<TMarketViewFrame> Frame;
    TRecordedRace Race;
};

TEST_F(GridSortSplitterTest, TheSortMenuOffersEveryFieldAndBothDirections)
{
    QStringList captions;
    // Each item is flattened to caption:group:tag, so one list comparison covers wording, order
    // and both properties. Group 0 holds the fields and group 1 the directions, with tags counted
    // from 0 in each: "Descending" becomes "Descending:1:1".
    for (QAction* item : Frame->pmGridSort->actions())
        if (!item->isSeparator())
            captions << QStringLiteral("%1:%2:%3")
                            .arg(item->text())
                            .arg(item->property("GroupIndex").toInt())
                            .arg(item->property("Tag").toInt());
    const QStringList expected = {
        QStringLiteral("Default:0:0"), QStringLiteral("As on Betfair:0:1"), QStringLiteral("Back Odds:0:2"),
        QStringLiteral("Lay Odds:0:3"), QStringLiteral("LTP:0:4"), QStringLiteral("Name:0:5"),
        QStringLiteral("Volume:0:6"), QStringLiteral("Stall Draw:0:7"), QStringLiteral("Saddlecloth Nr.:0:8"),
        QStringLiteral("Days Since Last Run:0:9"), QStringLiteral("Near/Actual SP:0:10"),
        QStringLiteral("Far/Actual SP:0:11"), QStringLiteral("Ascending:1:0"), QStringLiteral("Descending:1:1")};
    EXPECT_EQ(captions, expected);
    // The stored default: the exchange's order, ascending.
    EXPECT_EQ(Frame->SortByCtrl1->DisplayText(), QStringLiteral("Sort Order: As on Betfair"));
    EXPECT_TRUE(Frame->SortByCtrl1->ArrowDown());
}

TEST_F(GridSortSplitterTest, ChoosingAFieldAndADirectionStoresThemAndResortsTheGrid)
{
    if (!BindRace())
        GTEST_SKIP() << Race.Error().toStdString();
    ChooseSort(QStringLiteral("Name"));
    EXPECT_EQ(Frame->Settings()->FGridSortFieldNew2, sfName);
    EXPECT_EQ(Frame->MarketView1->SortField, sfName);
    // The expected order is made by sorting the grid's own names without regard to case, so the
    // test does not depend on which runners the recording holds.
    QStringList sorted = GridNames();
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(GridNames(), sorted);
    EXPECT_EQ(Frame->SortByCtrl1->DisplayText(), QStringLiteral("Sort Order: Name"));

    // Only the direction is chosen this time. The field must remain Name, which is why the same
    // list reversed is the expected result.
    ChooseSort(QStringLiteral("Descending"));
    EXPECT_EQ(Frame->Settings()->FGridSortOrderNew, soDesc);
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_EQ(GridNames(), sorted);
    EXPECT_FALSE(Frame->SortByCtrl1->ArrowDown());
    EXPECT_TRUE(Item(QStringLiteral("Name"))->isChecked()) << "the field stays";
}

TEST_F(GridSortSplitterTest, RestoringChecksTheStoredFieldAndDirection)
{
    // The settings are written directly, without the menu, so the check marks can only come from
    // RestoreSettings.
    Frame->Settings()->FGridSortFieldNew2 = sfLTP;
    Frame->Settings()->FGridSortOrderNew = soDesc;
    Frame->RestoreSettings();
    EXPECT_TRUE(Item(QStringLiteral("LTP"))->isChecked());
    EXPECT_TRUE(Item(QStringLiteral("Descending"))->isChecked());
    EXPECT_FALSE(Item(QStringLiteral("As on Betfair"))->isChecked());
    // Restoring stores nothing of its own.
    EXPECT_EQ(Frame->Settings()->FGridSortFieldNew2, sfLTP);
}

TEST_F(GridSortSplitterTest, TheStartingPriceBoxStoresItsStateAndShowsTheColumns)
{
    // The box is shown explicitly so that the click has a visible widget to land on, whatever the
    // frame decided for itself.
    Frame->chkShowBSP->show();
    // The starting state is read, not assumed. Two clicks then cover both directions and end where
    // they began.
    const bool before = Frame->Settings()->FShowBSP;
    QTest::mouseClick(Frame->chkShowBSP, Qt::LeftButton);
    EXPECT_EQ(Frame->Settings()->FShowBSP, !before);
    EXPECT_EQ(Frame->GridFrame1->ShowBSP(), !before);
    QTest::mouseClick(Frame->chkShowBSP, Qt::LeftButton);
    EXPECT_EQ(Frame->Settings()->FShowBSP, before);
    EXPECT_EQ(Frame->GridFrame1->ShowBSP(), before);
    // Restoring sets the box without storing.
    Frame->Settings()->FShowBSP = true;
    // The stored value is now true whatever it was before, and both the box and the grid have to
    // follow it.
    Frame->RestoreSettings();
    EXPECT_TRUE(Frame->chkShowBSP->isChecked());
    EXPECT_TRUE(Frame->GridFrame1->ShowBSP());
}

TEST_F(GridSortSplitterTest, DraggingTheSplitterStoresThePaneWidthWithinBothMinimums)
{
    ASSERT_NE(Frame->Splitter3, nullptr);
    ASSERT_TRUE(Frame->Splitter3->isVisible());
    // The expected widths are relative to this one, because the initial width depends on the
    // layout.
    const int start = Frame->plRightPane->width();
    // Dragging left takes room from the centre and gives it to the right pane: a pane of 300
    // pixels would become 400.
    DragSplitter(-100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->plRightPane->width() == start + 100; }, WaitMs));
    EXPECT_EQ(Frame->Settings()->FSplitter3Pos, start + 100);

    // Neither side goes below the splitter's minimum.
    DragSplitter(2000);
    // 2000 pixels is more than the whole 1200 pixel frame, so the drag must stop at the limit. The
    // stored position has to be the limited width, not the distance dragged.
    EXPECT_EQ(Frame->plRightPane->width(), TMarketViewFrame::RightPaneCentreMin);
    EXPECT_EQ(Frame->Settings()->FSplitter3Pos, TMarketViewFrame::RightPaneCentreMin);
    DragSplitter(-2000);
    // The centre and the right pane share what the splitter leaves. With a pane of 900, a splitter
    // of 5 and a minimum of 200, room is 895 and the right pane may grow to 695.
    const int room = Frame->plCentralRightPane->width() - Frame->Splitter3->width();
    EXPECT_EQ(Frame->plRightPane->width(), room - TMarketViewFrame::RightPaneCentreMin);

    // The splitter goes and comes with the pane.
    Frame->cmdHideRightPanel->trigger();
    EXPECT_FALSE(Frame->Splitter3->isVisible());
    Frame->cmdShowRightPanel->trigger();
    EXPECT_TRUE(Frame->Splitter3->isVisible());
}

TEST_F(GridSortSplitterTest, TheScoreBoardsTakeTheirFontSizes)
{
    struct TCase {
        int Tennis;
        int Football;
        int Stats;
    };
    // Only the tennis and football sizes are written. The stats label has to follow without a
    // setting of its own here: 9 beside a football size of 12 or 11, and 7 beside 9.
    for (const TCase& c : {TCase{14, 12, 9}, TCase{8, 9, 7}, TCase{10, 11, 9}}) {
        Frame->Settings()->FTennisFontSize = c.Tennis;
        Frame->Settings()->FFootballFontSize = c.Football;
        Frame->ApplyViewSettings();
        EXPECT_EQ(Frame->TennisScoreBoard1->font().pointSize(), c.Tennis);
        EXPECT_EQ(Frame->SoccerScoreboardFrame1->SoccerScoreBoard1->font().pointSize(), c.Football);
        EXPECT_EQ(Frame->SoccerScoreboardFrame1->stStats->font().pointSize(), c.Stats);
    }
    // A larger score font makes a taller board.
    Frame->Settings()->FFootballFontSize = 8;
    Frame->ApplyViewSettings();
    // Measured after size 8 has been applied, so the comparison below is between two applied
    // sizes, 8 and 14.
    const int small = Frame->SoccerScoreboardFrame1->SoccerScoreBoard1->height();
    Frame->Settings()->FFootballFontSize = 14;
    Frame->ApplyViewSettings();
    EXPECT_GT(Frame->SoccerScoreboardFrame1->SoccerScoreBoard1->height(), small);
}

} // namespace

namespace {

TEST_F(GridSortSplitterTest, TheMyBetsToolBarOpensTheBackLayOperationsOnAClick)
{
    QToolButton* button = Frame->btnBackLayOperationsBets;
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->parentWidget(), Frame->ToolBar1);
    EXPECT_EQ(button->text(), QStringLiteral("Back/Lay Operations"));
    QMenu* menu = Frame->pmBackLayOperations;
    // The menu runs its own loop: look at it and close it from inside.
    QStringList shown;
    // Queued before the click because the click does not return while the menu is open. The zero
    // timer fires inside the menu's loop, and the captured locals are still alive then, since the
    // test is waiting in mouseClick.
    QTimer::singleShot(0, menu, [&] {
        (void)QTest::qWaitFor([&] { return menu->isVisible(); }, WaitMs);
        for (QAction* item : menu->actions())
            if (!item->isSeparator())
                shown << item->text();
        // Closing the menu ends its loop and lets the click below return; without it the test
        // would hang there.
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // Separators were left out of the list, so the four are real commands.
    EXPECT_EQ(shown.size(), 4);
    EXPECT_TRUE(shown.contains(QStringLiteral("Back All...")));
}

} // namespace
