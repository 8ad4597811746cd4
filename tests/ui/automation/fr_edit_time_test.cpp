/*
 * Checks the widget that edits a duration as an amount plus a unit, driving it as a user would and
 * reading back both the visible boxes and the returned values. Helpers open the preset menu with a
 * synthetic right click and recognise the greyed look of a box. Two tests also count change
 * notifications, because a unit set by code has to stay silent while a changed amount is reported.
 */
#include <ui/automation/fr_edit_time.h>

#include <model/exception.h>
#include <ui/controls/fr_int_edit.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace {

// The caption has to match exactly; null comes back when no entry has it, so callers check before
// they use the result.
QAction* PresetAction(QMenu* menu, const QString& caption)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == caption)
            return action;
    }
    return nullptr;
}

// Opens the amount edit's context menu with a right click and clicks the preset.
void ChoosePreset(TEditTimeFrame& frame, const QString& caption)
{
    QLineEdit* box = frame.edTime()->Edit1();
    QContextMenuEvent request(
        QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
    // sendEvent handles the request before it returns, but the menu may need more time to show,
    // hence the wait below.
    QApplication::sendEvent(box, &request);
    QMenu* menu = frame.PresetMenu();
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000));
    QAction* action = PresetAction(menu, caption);
    ASSERT_NE(action, nullptr) << caption.toStdString();
    // Clicking the entry's rectangle instead of triggering the action takes the path of a real
    // click, which also has to close the menu.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    EXPECT_FALSE(menu->isVisible());
}

// Reads the colours kept for the disabled state, so the answer depends on how the box's palette
// was set and not on whether the box is enabled now.
bool IsGreyTime(QWidget* box)
{
    return box->palette().color(QPalette::Disabled, QPalette::Base)
        == QApplication::palette().color(QPalette::Button);
}

} // namespace

TEST(TEditTimeFrame, StartsAtFiveMinutes)
{
    TEditTimeFrame frame;
    EXPECT_EQ(frame.edTime()->Edit1()->text(), QStringLiteral("5"));
    EXPECT_EQ(frame.cbTimeKind()->currentText(), QStringLiteral("minute(s)"));
    EXPECT_EQ(frame.Duration(), durMinutes);
    EXPECT_EQ(frame.Value(), 5);
    EXPECT_EQ(frame.cbTimeKind()->count(), 3);
    EXPECT_EQ(frame.edTime()->Max(), 100);
}

TEST(TEditTimeFrame, EveryUnitReadsBackUnchanged)
{
    const struct {
        TDuration unit;
        const char* shown;
        // A loaded unit outside seconds, minutes and hours gets an entry of its own, making 4. The
        // frame is reused, so going from milliseconds (4) to seconds (3) also proves that the
        // extra entry is removed again.
        int items;
    } cases[] = {
        {durMilliseconds, "millisecond(s)", 4},
        {durSeconds, "second(s)", 3},
        {durMinutes, "minute(s)", 3},
        {durHours, "hour(s)", 3},
        {durDays, "day(s)", 4},
        {durWeeks, "week(s)", 4},
    };
    TEditTimeFrame frame;
    int unitChanges = 0;
    QObject::connect(frame.cbTimeKind(), &QComboBox::currentIndexChanged, [&] { ++unitChanges; });
    for (const auto& c : cases) {
        frame.SetTime(c.unit, 2);
        EXPECT_EQ(frame.Duration(), c.unit) << c.shown;
        EXPECT_EQ(frame.cbTimeKind()->currentText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(frame.cbTimeKind()->count(), c.items) << c.shown;
        EXPECT_EQ(frame.Value(), 2);
    }
    EXPECT_EQ(unitChanges, 0) << "a unit set by code raises no change";

    // The user may leave a loaded unit and come back to it.
    frame.SetDuration(durDays);
    frame.show();
    // Up from days lands on hours, so the extra entry stands right after hours. It has to outlast
    // the move away, or Down would have nothing to return to.
    QTest::keyClick(frame.cbTimeKind(), Qt::Key_Up);
    EXPECT_EQ(frame.Duration(), durHours);
    QTest::keyClick(frame.cbTimeKind(), Qt::Key_Down);
    EXPECT_EQ(frame.Duration(), durDays);
}

TEST(TEditTimeFrame, PresetWritesTheAmountThenTheUnit)
{
    TEditTimeFrame frame;
    frame.SetTime(durMinutes, 10);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    int amountChanges = 0;
    int unitChanges = 0;
    frame.edTime()->OnChange = [&](TBaseEdit*) { ++amountChanges; };
    QObject::connect(frame.cbTimeKind(), &QComboBox::currentIndexChanged, [&] { ++unitChanges; });

    ChoosePreset(frame, QStringLiteral("30 seconds"));
    EXPECT_EQ(frame.edTime()->Edit1()->text(), QStringLiteral("30"));
    EXPECT_EQ(frame.cbTimeKind()->currentText(), QStringLiteral("second(s)"));
    EXPECT_EQ(amountChanges, 1);
    // The unit went from minutes to seconds without the combo's signal, so code that listens to
    // the combo alone does not hear of a preset.
    EXPECT_EQ(unitChanges, 0);

    // From 30 seconds to 30 minutes only the unit differs, so the amount's OnChange has no reason
    // to fire again.
    ChoosePreset(frame, QStringLiteral("30 minutes"));
    EXPECT_EQ(frame.Duration(), durMinutes);
    EXPECT_EQ(amountChanges, 1) << "the same amount changes nothing";
}

TEST(TEditTimeFrame, DisabledGreysBothInputs)
{
    QWidget host;
    auto* frame = new TEditTimeFrame(&host);
    frame->SetEnabled(false);
    EXPECT_FALSE(frame->edTime()->Edit1()->isEnabled());
    EXPECT_FALSE(frame->cbTimeKind()->isEnabled());
    EXPECT_TRUE(IsGreyTime(frame->edTime()->Edit1()));
    EXPECT_TRUE(IsGreyTime(frame->cbTimeKind()));
    frame->SetEnabled(true);
    EXPECT_TRUE(frame->cbTimeKind()->isEnabled());
    EXPECT_FALSE(IsGreyTime(frame->cbTimeKind()));
    // Following a disabled host as well.
    host.setEnabled(false);
    // Only the host was disabled this time, so the colours have to follow the state inherited from
    // the parent.
    EXPECT_TRUE(IsGreyTime(frame->edTime()->Edit1()));
    EXPECT_TRUE(IsGreyTime(frame->cbTimeKind()));
}

TEST(TEditTimeFrame, NoUnitChosenIsAnError)
{
    TEditTimeFrame frame;
    // Index -1 clears the combo's choice, leaving no unit to translate.
    frame.cbTimeKind()->setCurrentIndex(-1);
    try {
        (void)frame.Duration();
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown duration"));
    }
}
