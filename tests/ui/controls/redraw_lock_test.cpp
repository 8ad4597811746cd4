#include <ui/controls/redraw_lock.h>

#include <tests/ui/controls/painted_widget_fixture.h>

#include <QTest>
#include <QWidget>

#include <memory>

namespace {

constexpr int RedrawWaitMs = 5000;

// A shown window, a pane in it and a control in the pane, each counting its
// paints.
struct TRedrawNest {
    TRedrawNest()
        : Window(std::make_unique<QWidget>())
        , Pane(new QWidget(Window.get()))
        , Control(new QWidget(Pane))
        , PanePaints(new TPaintCounter(Pane))
        , ControlPaints(new TPaintCounter(Control))
    {
        Window->resize(200, 120);
        Pane->setGeometry(10, 10, 150, 90);
        Control->setGeometry(10, 10, 80, 40);
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        QCoreApplication::processEvents();
    }
    // True once both the pane and the control painted after an update of
    // the window.
    bool PaintsAgain()
    {
        PanePaints->Paints = 0;
        ControlPaints->Paints = 0;
        Window->update();
        return QTest::qWaitFor(
            [this] { return PanePaints->Paints > 0 && ControlPaints->Paints > 0; }, RedrawWaitMs);
    }

    std::unique_ptr<QWidget> Window;
    QWidget* Pane;
    QWidget* Control;
    TPaintCounter* PanePaints;
    TPaintCounter* ControlPaints;
};

TEST(RedrawLock, HoldsPaintingBackAndRedrawsOnceReleased)
{
    TRedrawNest nest;
    {
        const TRedrawLock lock(nest.Pane);
        EXPECT_FALSE(nest.Pane->updatesEnabled());
        EXPECT_FALSE(nest.Control->updatesEnabled());
        nest.ControlPaints->Paints = 0;
        nest.Control->update();
        QCoreApplication::processEvents();
        EXPECT_EQ(nest.ControlPaints->Paints, 0);
    }
    EXPECT_TRUE(nest.Pane->updatesEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return nest.ControlPaints->Paints > 0; }, RedrawWaitMs));
}

// The main window turns its market view off for a market switch, and the
// view turns its central pane off inside that for a page switch: once the
// outer one resumes, every pane paints.
TEST(RedrawLock, InsideAWidgetWhoseUpdatesAreOffTheWidgetPaintsWhenTheOuterResumes)
{
    for (const TRedrawLock::TRedrawEnd end : {TRedrawLock::reNone, TRedrawLock::reUpdate, TRedrawLock::reRepaint}) {
        SCOPED_TRACE(static_cast<int>(end));
        TRedrawNest nest;
        {
            const TRedrawLock outer(nest.Window.get(), TRedrawLock::reRepaint);
            {
                const TRedrawLock inner(nest.Pane, end);
            }
            EXPECT_FALSE(nest.Pane->updatesEnabled());
        }
        EXPECT_TRUE(nest.Pane->updatesEnabled());
        EXPECT_TRUE(nest.Control->updatesEnabled());
        EXPECT_TRUE(nest.PaintsAgain());
    }
}

TEST(RedrawLock, AWidgetWhoseOwnUpdatesWereOffKeepsThemOff)
{
    TRedrawNest nest;
    nest.Pane->setUpdatesEnabled(false);
    {
        const TRedrawLock lock(nest.Pane);
    }
    EXPECT_FALSE(nest.Pane->updatesEnabled());
    // A lock inside the held pane leaves it to the pane's owner.
    {
        const TRedrawLock lock(nest.Control);
    }
    nest.Pane->setUpdatesEnabled(true);
    EXPECT_TRUE(nest.Control->updatesEnabled());
    EXPECT_TRUE(nest.PaintsAgain());
}

} // namespace
