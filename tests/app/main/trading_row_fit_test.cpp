// The row of trading parameters in a main window 1600 pixels wide, in the
// light and the dark look: every control shows whole, none left for the
// scroller to reach.

#include <app/main/fm_main.h>
#include <app/main/trading_panel.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <ui/controls/visual_styles.h>

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the test once for each look, with the style's name as the parameter, and puts the former
// style back afterwards.
class TradingRowFitTest : public TSessionDoubleTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        FormerStyle = ActiveStyleName();
        // The table has to be built before a style can be loaded by name.
        BuildStyleTable(QStringLiteral(SKELVOR_SOURCE_DIR) + QStringLiteral("/app/Styles"));
        const QString look = QString::fromLatin1(GetParam());
        ASSERT_TRUE(LoadStyleByName(look)) << GetParam();
        ASSERT_TRUE(SetActiveStyle(look));
    }
    void TearDown() override
    {
        // FormerStyle is still empty if the base setup never returned normally; the style is then
        // left as it is.
        if (!FormerStyle.isEmpty() && FormerStyle != ActiveStyleName() && LoadStyleByName(FormerStyle))
            SetActiveStyle(FormerStyle);
        TSessionDoubleTest::TearDown();
    }
    QString FormerStyle;
};

TEST_P(TradingRowFitTest, EveryControlShowsWholeIn1600Pixels)
{
    // Local to the test, so the window is destroyed before TearDown changes the style.
    TMainWindowHarness harness;
    TMainForm& form = harness.Form();
    form.resize(1600, 900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.width() == 1600; }, WaitMs));
    QApplication::processEvents();
    TTradingPanel& panel = *form.TradingPanel();
    // A scroll area holds its content in a viewport widget, so the area itself is two parents up.
    auto* scroller = qobject_cast<QAbstractScrollArea*>(panel.parentWidget()->parentWidget());
    ASSERT_NE(scroller, nullptr);
    EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible())
        << "the row is " << panel.width() << " px, its room " << scroller->viewport()->width() << " px";
    // The visible part and each control are both mapped to the form's coordinates, so the
    // rectangles can be compared directly.
    const QRect shown = QRect(scroller->viewport()->mapTo(&form, QPoint(0, 0)), scroller->viewport()->size());
    for (QWidget* control : panel.findChildren<QWidget*>()) {
        // Skips what is hidden within the panel, and unnamed widgets such as the inner parts of
        // compound controls.
        if (!control->isVisibleTo(&panel) || control->objectName().isEmpty())
            continue;
        const QRect where(control->mapTo(&form, QPoint(0, 0)), control->size());
        EXPECT_TRUE(shown.contains(where)) << control->objectName().toStdString() << " at " << where.x() << ".."
                                           << where.right() << ", shown " << shown.x() << ".." << shown.right();
        EXPECT_TRUE(form.rect().contains(where)) << control->objectName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, TradingRowFitTest, ::testing::Values("Daylight", "Midnight"));

} // namespace
