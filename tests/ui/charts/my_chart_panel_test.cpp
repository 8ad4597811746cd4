/*
 * Checks a chart label by sending it events and reading pixels back. The fixture puts one label
 * into a painted host at an offset of (10, 10), and its helpers reduce drawn and expected colours
 * to plain RGB so they can be compared. Tests change the label through its setters or through
 * enter, leave, context menu and double-click events, then look at its size, its face and the menu
 * it was given.
 */
#include <ui/charts/my_chart_panel.h>

#include <tests/ui/controls/painted_widget_fixture.h>

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QMenu>

// The indicator's label: its size from its text, its face pixel by pixel,
// the hover, and the menu it offers.

namespace {

struct ChartPanelTest : ::testing::Test {
    ChartPanelTest()
    {
        Panel = Host.Control;
        Panel->move(10, 10);
        Panel->SetDataString(QStringLiteral("RSI(14)"));
        Panel->SetColor(RGBColor(0, 96, 160));
        // Whatever the pointer did before, the label starts not hovered.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(Panel, &leave);
        Host.Settle();
    }
    // The mask drops the alpha byte, which could otherwise differ between equal colours.
    QRgb Pixel(int x, int y) const { return Host.Image().pixel(x, y) & 0xFFFFFF; }
    static QRgb Color(TColor color) { return Rgb(color) & 0xFFFFFF; }
    void Enter()
    {
        // The three points are local, window and global: (3, 3) in the label is (13, 13) in the
        // window because of the offset given in the constructor.
        QEnterEvent enter(QPointF(3, 3), QPointF(13, 13), Panel->mapToGlobal(QPointF(3, 3)));
        QCoreApplication::sendEvent(Panel, &enter);
    }

    TPaintedHost<TMyChartPanel> Host {QSize(200, 80)};
    TMyChartPanel* Panel = nullptr;
};

} // namespace

TEST_F(ChartPanelTest, SizesItselfToItsText)
{
    TMyChartPanel fresh;
    EXPECT_EQ(fresh.DataString(), QStringLiteral("DataString"));
    EXPECT_EQ(fresh.Color(), clMaroon);
    EXPECT_TRUE(fresh.Draw3D());

    const QFontMetrics metrics(Panel->font());
    const int w = metrics.horizontalAdvance(QStringLiteral("RSI(14)"));
    // The raised label adds 5 to the text width and 4 to the line height; without the frame it
    // adds 3 and 1. A text of 50 by 14 gives 55 by 18 raised and 53 by 15 flat.
    EXPECT_EQ(Panel->size(), QSize(w + 5, metrics.height() + 4));
    const QSize raised = Panel->size();
    Panel->SetDraw3D(false);
    EXPECT_EQ(Panel->width(), raised.width() - 2);
    EXPECT_EQ(Panel->height(), raised.height() - 3);
    Panel->SetDataString(QStringLiteral("RSI(14) 70/30"));
    EXPECT_EQ(Panel->width(), metrics.horizontalAdvance(QStringLiteral("RSI(14) 70/30")) + 3);
}

TEST_F(ChartPanelTest, PaintsItsFaceFrameAndText)
{
    const TColor c = Panel->Color();
    const int w = Panel->width();
    const int h = Panel->height();
    EXPECT_EQ(Pixel(2, 2), Color(c));
    // The raised frame: light above and to the left, dark below and right.
    for (const QPoint at : {QPoint(0, h / 2), QPoint(1, h / 2), QPoint(w / 2, 0), QPoint(w / 2, 1)})
        EXPECT_EQ(Pixel(at.x(), at.y()), Color(LightenColor(c, 50))) << at.x() << "," << at.y();
    // The last point is the top right corner, which belongs to the dark side although it lies on
    // the top edge.
    for (const QPoint at : {QPoint(w - 1, h / 2), QPoint(w - 2, h / 2), QPoint(w / 2, h - 1),
             QPoint(w / 2, h - 2), QPoint(w - 1, 0)})
        EXPECT_EQ(Pixel(at.x(), at.y()), Color(DarkenColor(c, 50))) << at.x() << "," << at.y();
    // The text in the contrasting colour: white on this dark blue.
    EXPECT_TRUE(HasColorIn(Host.Image(), QRect(3, 2, w - 5, h - 4), Color(clWhite)));
    Panel->SetColor(RGBColor(255, 230, 120));
    SharpFont(Panel);
    EXPECT_TRUE(HasColorIn(Host.Image(), QRect(3, 2, w - 5, h - 4), Color(clBlack)));

    // Flat: the face reaches the edges.
    Panel->SetDraw3D(false);
    EXPECT_EQ(Pixel(0, 0), Color(Panel->Color()));
    // The label shrank when the frame went, so its size is read again instead of using w and h.
    EXPECT_EQ(Pixel(Panel->width() - 1, Panel->height() - 1), Color(Panel->Color()));
}

TEST_F(ChartPanelTest, LightensWhileHovered)
{
    const TColor c = Panel->Color();
    Enter();
    EXPECT_TRUE(Panel->MouseOver());
    // The point lies just inside the two-pixel frame, so it shows the face; hovering lightens it
    // by 32, less than the 50 of the frame.
    EXPECT_EQ(Pixel(2, 2), Color(LightenColor(c, 32)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(Panel, &leave);
    EXPECT_FALSE(Panel->MouseOver());
    EXPECT_EQ(Pixel(2, 2), Color(c));

    // The menu's request clears the hover before the menu opens.
    QMenu menu;
    menu.addAction(QStringLiteral("Properties..."));
    Panel->SetPopupMenu(&menu);
    Enter();
    QContextMenuEvent request(
        QContextMenuEvent::Mouse, QPoint(3, 3), Panel->mapToGlobal(QPoint(3, 3)));
    QCoreApplication::sendEvent(Panel, &request);
    EXPECT_FALSE(Panel->MouseOver());
    EXPECT_EQ(Pixel(2, 2), Color(c));
    // The event call returns while the menu is still open, so opening it does not wait for a
    // choice.
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(PopupComponent(&menu), Panel);
    menu.close();
}

TEST_F(ChartPanelTest, ADoubleClickRunsTheMenusDefaultItem)
{
    QMenu menu;
    QAction* remove = menu.addAction(QStringLiteral("Remove"));
    QAction* properties = menu.addAction(QStringLiteral("Properties..."));
    int removes = 0;
    int shown = 0;
    QWidget* subject = nullptr;
    QObject::connect(remove, &QAction::triggered, [&] { ++removes; });
    QObject::connect(properties, &QAction::triggered, [&] {
        ++shown;
        // Read inside the handler, because the label must already be known as the menu's subject
        // while the action runs.
        subject = PopupComponent(&menu);
    });
    Panel->SetPopupMenu(&menu);

    // No default item: nothing runs.
    QTest::mouseDClick(Panel, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(shown + removes, 0);

    menu.setDefaultAction(properties);
    QTest::mouseDClick(Panel, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(removes, 0);
    EXPECT_EQ(subject, Panel);
    EXPECT_FALSE(menu.isVisible());
}
