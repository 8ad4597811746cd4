// The ladder page's own choices ("Price Display:", "P/L:", "Sort By") are
// view settings: a choice made in one frame reaches the program's settings,
// so it survives a restart and a new frame starts with it.

#include <model/view_settings.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_market_view.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class LadderPageChoicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Parent = std::make_unique<TSettings>(QString(), QString());
        Parent->FPriceDisplay = pdStandard;
        Parent->FLadderProfitLossType = plNone;
        Parent->FLadderOrderNew = loDefault;
        Frame = ShownFrame();
    }
    void TearDown() override { Frame.reset(); }

    std::unique_ptr<TMarketViewFrame> ShownFrame()
    {
        auto frame = std::make_unique<TMarketViewFrame>(nullptr, Parent.get());
        frame->resize(1200, 700);
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        return frame;
    }

    // A click on the "Ladder" tab.
    void OpenLadderPage()
    {
        auto* tabs = Frame->PageControl1->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        int index = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QStringLiteral("Ladder"))
                index = i;
        ASSERT_GE(index, 0);
        ASSERT_TRUE(ClickThroughWindow(tabs, tabs->tabRect(index).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->cbPriceDisplay->isVisible(); }, WaitMs));
    }

    // Opens the combo box by a click and clicks the item of that caption.
    void Choose(QComboBox* box, const QString& caption)
    {
        const int index = box->findText(caption);
        ASSERT_GE(index, 0) << caption.toStdString();
        ASSERT_TRUE(ClickThroughWindow(box));
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, WaitMs));
        const QRect item = list->visualRect(list->model()->index(index, 0));
        ASSERT_TRUE(ClickThroughWindow(list->viewport(), item.center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, WaitMs));
        ASSERT_EQ(box->currentIndex(), index);
    }

    // The sort button's arrow opens its menu, where the item is clicked.
    void ChooseSort(const QString& caption)
    {
        QToolButton* button = Frame->btnLadderSortBy;
        QMenu* menu = Frame->pmLadderSortBy;
        QAction* wanted = nullptr;
        for (QAction* item : menu->actions())
            if (item->text() == caption)
                wanted = item;
        ASSERT_NE(wanted, nullptr) << caption.toStdString();
        bool clicked = false;
        // The menu runs a loop of its own while it is open.
        QTimer::singleShot(0, menu, [&] {
            if (QTest::qWaitFor([&] { return menu->isVisible(); }, WaitMs))
                clicked = ClickThroughWindow(menu, menu->actionGeometry(wanted).center());
            if (!clicked)
                menu->close();
        });
        ASSERT_TRUE(ClickThroughWindow(button, QPoint(button->width() - 4, button->height() / 2)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, WaitMs));
        ASSERT_TRUE(clicked);
    }

    std::unique_ptr<TSettings> Parent;
    std::unique_ptr<TMarketViewFrame> Frame;
};

TEST_F(LadderPageChoicesTest, ChoicesReachTheProgramSettingsAndANewFrameStartsWithThem)
{
    ASSERT_NO_FATAL_FAILURE(OpenLadderPage());
    ASSERT_NO_FATAL_FAILURE(Choose(Frame->cbPriceDisplay, QStringLiteral("Complete")));
    ASSERT_NO_FATAL_FAILURE(Choose(Frame->cbLadderPLType, QStringLiteral("Hedged P/L")));
    ASSERT_NO_FATAL_FAILURE(ChooseSort(QStringLiteral("Name")));

    EXPECT_EQ(Parent->FPriceDisplay, pdComplete);
    EXPECT_EQ(Parent->FLadderProfitLossType, plHedgedPL);
    EXPECT_EQ(Parent->FLadderOrderNew, loName);

    Frame.reset();
    Frame = ShownFrame();
    ASSERT_NO_FATAL_FAILURE(OpenLadderPage());
    EXPECT_EQ(Frame->cbPriceDisplay->currentText(), QStringLiteral("Complete"));
    EXPECT_EQ(Frame->cbLadderPLType->currentText(), QStringLiteral("Hedged P/L"));
    EXPECT_EQ(Frame->btnLadderSortBy->text(), QStringLiteral("Sort By: Name"));
}

} // namespace
