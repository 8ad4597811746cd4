/*
 * Checks when a tab control's drawing hook is used and which parts of the tab bar are repainted as
 * the hot tab changes. The fixture adds four tabs, installs a hook that records its calls and
 * paints flat colours, and clears the record once the first layout has settled. Painted areas are
 * compared after the event loop has run, because updates are queued until then.
 */
#include <ui/controls/page_control_ex.h>

#include "painted_widget_fixture.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

namespace {

// Keeps the region of each paint a widget receives.
class TPaintRegions final : public QObject {
public:
    // The widget becomes the parent, but a local instance is destroyed first and then detaches
    // itself from it.
    explicit TPaintRegions(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    QRegion Painted;
    int Paints = 0;

protected:
    // Returning false lets the widget go on to paint as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++Paints;
            Painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

struct PageControlTest : ::testing::Test {
    PageControlTest()
    {
        Pages = Host.Control;
        Pages->setGeometry(0, 0, 400, 200);
        for (const char* name : {"Grid", "Ladder", "Bets", "Rules"})
            Pages->addTab(new QLabel(QString::fromLatin1(name)), QString::fromLatin1(name));
        Pages->SetOnDrawTab([this](QPainter& painter, int index, const QRect& rect, bool selected) {
            Drawn.push_back({index, selected});
            painter.fillRect(rect.adjusted(4, 4, -4, -4), selected ? Qt::red : Qt::blue);
        });
        Host.Settle();
        Drawn.clear();
    }
    QPoint TabCentre(int index) const { return Pages->TabBar()->tabRect(index).center(); }

    TPaintedHost<TPageControlEx> Host{QSize(420, 220)};
    TPageControlEx* Pages = nullptr;
    std::vector<std::pair<int, bool>> Drawn;
};

} // namespace

TEST_F(PageControlTest, TheHookPaintsEachCaptionWithItsSelectedFlag)
{
    Pages->setCurrentIndex(2);
    const QImage image = Pages->TabBar()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The selected tab comes last, after the others in index order.
    std::vector<std::pair<int, bool>> expected{{0, false}, {1, false}, {3, false}, {2, true}};
    EXPECT_EQ(Drawn, expected);
    EXPECT_EQ(image.pixel(Pages->TabBar()->tabRect(2).center()), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(Pages->TabBar()->tabRect(0).center()), qRgb(0, 0, 255));
    EXPECT_TRUE(Pages->TabBar()->ThemedOwnerDraw());
}

TEST_F(PageControlTest, WithoutAHookOrTabsOnTopQtPaints)
{
    Pages->SetOnDrawTab({});
    EXPECT_FALSE(Pages->TabBar()->ThemedOwnerDraw());
    QImage image = Pages->TabBar()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(HasColorIn(image, image.rect(), qRgb(0, 0, 255)));

    Pages->SetOnDrawTab([this](QPainter&, int index, const QRect&, bool selected) { Drawn.push_back({index, selected}); });
    // The hook is set again, yet tabs on the side still leave the drawing to Qt.
    Pages->setTabPosition(QTabWidget::West);
    Pages->TabBar()->grab();
    EXPECT_FALSE(Pages->TabBar()->ThemedOwnerDraw());
    EXPECT_TRUE(Drawn.empty());
}

TEST_F(PageControlTest, HoveringRepaintsOnlyTheOldAndNewHotTabs)
{
    TTabBarEx* bar = Pages->TabBar();
    EXPECT_EQ(Pages->HotTabIndex(), -1);
    TPaintRegions regions(bar);
    bar->UpdateHotTabIndex(TabCentre(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(Pages->HotTabIndex(), 1);
    EXPECT_EQ(regions.Painted, QRegion(bar->tabRect(1)));

    regions.Painted = {};
    QTest::mouseMove(bar, TabCentre(3));
    QCoreApplication::processEvents();
    EXPECT_EQ(Pages->HotTabIndex(), 3);
    // The old tab is repainted too, or it would keep its hot look.
    EXPECT_EQ(regions.Painted, QRegion(bar->tabRect(1)) + QRegion(bar->tabRect(3)));

    regions.Painted = {};
    regions.Paints = 0;
    // One pixel to the right stays within tab 3, so no update is due.
    bar->UpdateHotTabIndex(TabCentre(3) + QPoint(1, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(regions.Paints, 0) << "the same hot tab";

    // A point outside the tabs clears the hot index, and only the tab that was hot is repainted.
    bar->UpdateHotTabIndex({-1, -1});
    QCoreApplication::processEvents();
    EXPECT_EQ(Pages->HotTabIndex(), -1);
    EXPECT_EQ(regions.Painted, QRegion(bar->tabRect(3)));
}
