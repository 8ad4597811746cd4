/*
 * Tests the popup from which a strategy is chosen, and the plain functions that place and colour
 * it. The fixture puts strategies in the global list, opens the popup at a button and records the
 * name and id it hands back. A second callback answers the popup's question about readiness from a
 * flag the test can change. The popup deletes itself once it closes, so tests that look at it
 * afterwards hold a QPointer.
 */
#include <ui/automation/fm_popup_strategy_list.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>
#include <tests/support/test_support.h>
#include <tests/ui/automation/rules_panel_fixture.h>
#include <tests/ui/automation/strategy_editor_fixture.h>
#include <ui/automation/strategy_store.h>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

class StrategyPicker : public ::testing::Test {
protected:
    TStrategyFolderScope Folder;
    QPushButton Anchor{QStringLiteral("Strategy")};
    QString ChosenName;
    // -1 means that nothing was chosen yet. Zero could not serve for this, since the "not
    // selected" row hands back 0.
    int ChosenId = -1;
    // Read anew each time the popup asks, so a test can change it while the popup is open.
    bool Ready = false;

    // Gives the strategy one rule. With repeatForAll set on that rule, the popup keeps the
    // strategy's row disabled until the readiness callback says yes.
    void Add(const QString& name, bool repeatForAll = false)
    {
        std::shared_ptr<TAutoStrategy> strategy = MakePanelStrategy({QStringLiteral("R1")});
        strategy->SetStrategyName(name);
        strategy->GetRule(0)->SetRepeatForAll(repeatForAll);
        StrategyList()->Add(strategy);
    }

    // Uses EXPECT and not ASSERT because ASSERT cannot be used in a function that returns a value.
    // The callbacks write to the fixture, which outlives the popup's use in the test.
    TPopupStrategyListForm* Open(QPoint at = QPoint(40, 40))
    {
        Anchor.move(at);
        Anchor.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Anchor));
        TPopupStrategyListForm* popup = ShowPopupStrategyList(
            &Anchor,
            [this](const QString& name, int id) {
                ChosenName = name;
                ChosenId = id;
            },
            [this](bool& ready) { ready = Ready; });
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
        return popup;
    }

    static QStringList Shown(const TPopupStrategyListForm& popup)
    {
        QStringList names;
        for (const auto* entry : popup.Shown())
            names.append(entry->StrategyName);
        return names;
    }

    // Item rectangles are in the viewport's coordinates, so the click goes to the viewport. Row 0
    // is the "not selected" entry and strategies start at row 1.
    static void Click(TPopupStrategyListForm& popup, int row)
    {
        QTest::mouseClick(popup.lbItems->viewport(), Qt::LeftButton, {}, popup.ItemRect(row).center());
    }
};

TEST_F(StrategyPicker, WithNoStrategiesOnlyNotSelectedShowsAndChoosesZero)
{
    QPointer<TPopupStrategyListForm> popup = Open();
    EXPECT_EQ(Shown(*popup), QStringList{QString::fromLatin1(SNotSelectedStrategy)});
    EXPECT_EQ(popup->edSearchBox->placeholderText(), QString::fromLatin1(SSearchStrategiesHint));
    Click(*popup, 0);
    EXPECT_EQ(ChosenId, 0);
    EXPECT_EQ(ChosenName, QString::fromLatin1(SNotSelectedStrategy));
    // Deletion follows the choice with a delay, so the test waits for the QPointer to become null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 5000));
}

// The strategies are listed by name without regard to case, so "lay the draw" stands between
// "Back" and "Scalp". The search ignores case as well: "sca" finds "Scalp". The first entry stays
// even when nothing matches.
TEST_F(StrategyPicker, TheSearchFiltersAndKeepsNotSelectedFirst)
{
    Add(QStringLiteral("Scalp"));
    Add(QStringLiteral("lay the draw"));
    Add(QStringLiteral("Back"));
    TPopupStrategyListForm* popup = Open();
    EXPECT_EQ(Shown(*popup), QStringList({QString::fromLatin1(SNotSelectedStrategy), QStringLiteral("Back"),
                                 QStringLiteral("lay the draw"), QStringLiteral("Scalp")}));
    QTest::keyClicks(popup->edSearchBox, QStringLiteral("zzz"));
    EXPECT_EQ(Shown(*popup), QStringList{QString::fromLatin1(SNotSelectedStrategy)});
    popup->edSearchBox->clear();
    QTest::keyClicks(popup->edSearchBox, QStringLiteral("sca"));
    EXPECT_EQ(Shown(*popup), QStringList({QString::fromLatin1(SNotSelectedStrategy), QStringLiteral("Scalp")}));
    Click(*popup, 1);
    EXPECT_EQ(ChosenName, QStringLiteral("Scalp"));
    // "Scalp" was added first and so has index 0 in the global list, whatever its place in the
    // popup.
    EXPECT_EQ(ChosenId, StrategyList()->GetItems(0)->Id());
}

// A click on the disabled row neither chooses nor closes. While such a row waits, a timer keeps
// asking; once the answer is yes the row is enabled, the timer stops and the same click chooses.
TEST_F(StrategyPicker, AnApplyToAllStrategyWaitsForTheStatus)
{
    Add(QStringLiteral("All runners"), true);
    QPointer<TPopupStrategyListForm> popup = Open();
    ASSERT_EQ(popup->Shown().size(), 2u);
    EXPECT_FALSE(popup->Shown()[1]->Enabled);
    Click(*popup, 1);
    EXPECT_EQ(ChosenId, -1);
    ASSERT_FALSE(popup.isNull());
    EXPECT_TRUE(popup->InitStatusTimer->isActive());
    Ready = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup->Shown()[1]->Enabled; }, 10000));
    EXPECT_FALSE(popup->InitStatusTimer->isActive());
    Click(*popup, 1);
    EXPECT_EQ(ChosenName, QStringLiteral("All runners"));
}

TEST_F(StrategyPicker, EscapeClosesAndTheHotRowIsBlended)
{
    Add(QStringLiteral("A"));
    Add(QStringLiteral("B"));
    QPointer<TPopupStrategyListForm> popup = Open();
    const QPoint inRow = popup->ItemRect(2).center();
    QTest::mouseMove(popup->lbItems->viewport(), inRow);
    // A move event sent straight to the viewport makes row 2 hot without depending on how the
    // platform reports the cursor.
    QMouseEvent move(QEvent::MouseMove, inRow, popup->lbItems->viewport()->mapToGlobal(inRow), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(popup->lbItems->viewport(), &move);
    EXPECT_EQ(popup->HotIndex(), 2);
    const QImage image = popup->lbItems->viewport()->grab().toImage();
    const QPalette palette = popup->palette();
    // Samples one pixel in from the row's corner, where the background shows and not the text.
    EXPECT_EQ(image.pixelColor(popup->ItemRect(2).topLeft() + QPoint(1, 1)).rgb(),
        StrategyPopupHotColor(palette.color(QPalette::Base), palette.color(QPalette::Highlight)).rgb());
    QTest::keyClick(popup->edSearchBox, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 5000));
}

// The placement is first checked with fixed rectangles, so the numbers do not depend on the
// screen. QRect's bottom is its last row: the low button ends at 783 and the work area at 799.
// That leaves 16 pixels below, so the popup goes above, and if forced below it is cut to those 16.
TEST_F(StrategyPicker, NearTheBottomItOpensAbove)
{
    TPopupMetrics metrics;
    metrics.SearchHeight = 22;
    const QRect work(0, 0, 1000, 800);
    const QRect high(10, 100, 80, 24);
    const QRect low(10, 760, 80, 24);
    EXPECT_EQ(StrategyPopupDirection(high, work, 5, metrics), pdBelow);
    EXPECT_EQ(StrategyPopupDirection(low, work, 5, metrics), pdAbove);
    const QRect above = StrategyPopupBounds(low, work, 5, metrics, pdAbove);
    EXPECT_EQ(above.bottom(), low.top() - 1);
    EXPECT_EQ(above.left(), low.left());
    EXPECT_EQ(above.height(), 4 + 22 + 5 * PopupItemHeight + 8 + 2 + 4);
    // Never taller than the room.
    EXPECT_EQ(StrategyPopupBounds(low, work, 100, metrics, pdBelow).height(), work.bottom() - low.bottom());
    // Red falls by 40 of the 255 between the two colours, so about 16 percent of the highlight is
    // mixed into the background.
    EXPECT_EQ(StrategyPopupHotColor(QColor(255, 255, 255), QColor(0, 120, 215)), QColor(215, 233, 248));

    const QRect screen = Anchor.screen()->availableGeometry();
    TPopupStrategyListForm* popup = Open(QPoint(screen.left() + 20, screen.bottom() - 40));
    EXPECT_EQ(popup->Direction(), pdAbove);
    EXPECT_GT(popup->edSearchBox->geometry().top(), popup->lbItems->geometry().top())
        << "the search box at the bottom";
    popup->close();
}

} // namespace
