/*
 * Shows a frame of six stacked group boxes in a real window and checks, at two widths, that the
 * left and right margins match and that only vertical scrolling is possible.
 */
#include <ui/automation/fr_base_rule_frames.h>

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

TEST(TBaseRuleFrames, ControlsKeepEqualMarginsAndScrollOnlyDownwards)
{
    TBaseRuleConditionFrame frame;
    QList<QGroupBox*> groups;
    for (int i = 0; i < 6; ++i) {
        auto* group = new QGroupBox(QStringLiteral("Group %1").arg(i), frame.BackgroundPanel());
        // Six boxes of at least 80 pixels need 480 or more, well over the frame's 200, so the
        // vertical bar must have a range.
        group->setMinimumHeight(80);
        frame.AddToBackground(group);
        groups.append(group);
    }
    frame.resize(400, 200);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    QScrollArea* area = frame.plBackground();
    EXPECT_EQ(area->objectName(), QStringLiteral("plBackground"));
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "a tall frame scrolls";
    for (const int width : {400, 520}) {
        frame.resize(width, 200);
        // Layout may settle after resize returns, hence the polling. The strict width test rejects
        // a box filling the viewport at x 0, where 0 == 0 would pass.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return groups.first()->width() < area->viewport()->width()
                    && area->viewport()->width() - groups.first()->width()
                    == 2 * groups.first()->x();
            },
            10000));
        for (QGroupBox* group : groups) {
            EXPECT_GT(group->x(), 0);
            EXPECT_EQ(group->width(), area->viewport()->width() - 2 * group->x()) << width;
        }
        EXPECT_LT(groups.first()->y(), groups.last()->y()) << "stacked in order";
    }
}
