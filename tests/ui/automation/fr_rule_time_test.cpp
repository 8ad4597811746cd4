/*
 * Exercises the editor for a rule's time, which holds the values of four kinds of time at once and
 * shows the panel of the ticked kind. The tests load a rule time or work the pickers and buttons,
 * then compare the controls and the rule time read back. They also cover a kind outside the known
 * four, a missing date, the Now buttons under a clock set by the test, and the disabled look.
 * Moments are floating-point numbers, so they are compared within one millisecond instead of
 * exactly.
 */
#include <ui/automation/fr_rule_time.h>

#include <model/clock.h>
#include <model/date_time.h>
#include <ui/automation/fr_edit_time.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>

#include <cmath>
#include <memory>

namespace {

// Judges the colours stored for the disabled state, which says nothing about the current state;
// that is why the tests ask isEnabled separately.
bool IsGrey(QWidget* box)
{
    return box->palette().color(QPalette::Disabled, QPalette::Base)
        == QApplication::palette().color(QPalette::Button);
}

void Click(QAbstractButton* button)
{
    // Aims near the left edge, where a radio button has its indicator. The middle of a wide radio
    // button can lie beyond its label, and a click there would not count.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// A rule time with every field away from its default.
std::unique_ptr<TRuleTime> FullRuleTime(TTimeKind kind)
{
    // The fields of all four kinds are filled whatever kind is asked for, so a frame that drops
    // the values of the unticked kinds is caught.
    auto result = std::make_unique<TRuleTime>(0.0);
    TRuleTime& time = *result;
    time.SetKind(kind);
    time.SetFixedTime(EncodeDateTime(2026, 3, 5, 14, 30, 15, 0));
    time.SetDailyAt(EncodeTime(7, 45, 0, 0));
    time.SetEventStartRelation(tpAfter);
    time.SetEventStartRelationValue(2);
    time.SetEventStartRelationDuration(durDays);
    time.SetInplayRelationValue(600);
    time.SetInplayRelationDuration(durSeconds);
    return result;
}

void ExpectSameFields(const TRuleTime& actual, const TRuleTime& expected)
{
    EXPECT_EQ(actual.Kind(), expected.Kind());
    EXPECT_NEAR(actual.FixedTime(), expected.FixedTime(), OneMillisecond);
    EXPECT_NEAR(actual.DailyAt(), expected.DailyAt(), OneMillisecond);
    EXPECT_EQ(actual.EventStartRelation(), expected.EventStartRelation());
    EXPECT_EQ(actual.EventStartRelationValue(), expected.EventStartRelationValue());
    EXPECT_EQ(actual.EventStartRelationDuration(), expected.EventStartRelationDuration());
    EXPECT_EQ(actual.InplayRelationValue(), expected.InplayRelationValue());
    EXPECT_EQ(actual.InplayRelationDuration(), expected.InplayRelationDuration());
}

} // namespace

TEST(TRuleTimeFrame, ReadsBackEveryFieldWhateverTheKind)
{
    for (const TTimeKind kind : {tkFixed, tkDaily, tkEventStart, tkInplay}) {
        // A new frame for each kind, so values left over from the previous round cannot hide a
        // field that was not loaded.
        TRuleTimeFrame frame;
        const auto given = FullRuleTime(kind);
        frame.SetRuleTime(*given);
        ExpectSameFields(frame.RuleTime(), *given);
    }
    // The relative amounts: "2 days before the start" stays two days.
    TRuleTimeFrame frame;
    // The temporary rule time is gone after this statement, so the frame must have taken over its
    // values by then.
    frame.SetRuleTime(*FullRuleTime(tkEventStart));
    EXPECT_EQ(
        frame.edTimeToFromEventStart()->cbTimeKind()->currentText(), QStringLiteral("day(s)"));
    // 600 seconds stays 600 and is not turned into 10 minutes: the amount and unit are shown as
    // stored.
    EXPECT_EQ(frame.edTimeFromInplay()->edTime()->Edit1()->text(), QStringLiteral("600"));
    EXPECT_EQ(frame.cbTimeRelation()->currentText(), QStringLiteral("After"));
}

TEST(TRuleTimeFrame, ShowsThePanelOfTheTickedKind)
{
    TRuleTimeFrame frame;
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_TRUE(frame.rbFixedTime()->isChecked());
    EXPECT_EQ(frame.plKinds()->currentWidget(), frame.plFixedTime());
    EXPECT_EQ(frame.cbTimeRelation()->currentText(), QStringLiteral("Before"));

    Click(frame.rbRelToEventStart());
    EXPECT_EQ(frame.plKinds()->currentWidget(), frame.plRelEventStart());
    Click(frame.rbDaily());
    EXPECT_EQ(frame.plKinds()->currentWidget(), frame.plDaily());
    EXPECT_EQ(frame.RuleTime().Kind(), tkDaily);

    TRuleTime outOfRange(0.0);
    // 7 is outside the four kinds. The frame falls back to the in-play panel and reads back
    // tkInplay, so such a kind does not survive a load and a read.
    outOfRange.SetKind(static_cast<TTimeKind>(7));
    frame.SetRuleTime(outOfRange);
    EXPECT_TRUE(frame.rbRelToInplay()->isChecked());
    EXPECT_EQ(frame.plKinds()->currentWidget(), frame.plRelToInplay());
    EXPECT_EQ(frame.RuleTime().Kind(), tkInplay);
}

TEST(TRuleTimeFrame, FixedTimeIsTheDateOfOnePickerAndTheTimeOfTheOther)
{
    TRuleTimeFrame frame;
    // Each picker also carries a half that has to be ignored: 9:15 in the date picker and 1
    // January 2001 in the time picker. What remains is 5 March 2026, 14:30.
    frame.dtpFixedDate()->setDateTime(QDateTime(QDate(2026, 3, 5), QTime(9, 15)));
    frame.dtpFixedTime()->setDateTime(QDateTime(QDate(2001, 1, 1), QTime(14, 30)));
    EXPECT_NEAR(
        frame.RuleTime().FixedTime(), EncodeDateTime(2026, 3, 5, 14, 30, 0, 0), OneMillisecond);

    // A stored moment that is no date shows the empty date instead of failing.
    TRuleTime damaged(0.0);
    // NaN cannot be turned into a date, and comparisons with it are false, so a plain range check
    // could let it through.
    damaged.SetFixedTime(std::nan(""));
    frame.SetRuleTime(damaged);
    EXPECT_EQ(frame.dtpFixedDate()->date(), QDate(1899, 12, 30));
}

// A rule time with no date (0, as a rule that never set its stop time keeps)
// shows an empty date box, not the first day of the date scale, and reads
// back as no date; a real date still shows.
TEST(TRuleTimeFrame, NoDateShowsAnEmptyBox)
{
    TRuleTimeFrame frame;
    frame.setEnabled(false);
    frame.SetRuleTime(TRuleTime(0.0));
    EXPECT_EQ(frame.dtpFixedDate()->text().trimmed(), QString());
    EXPECT_FALSE(frame.dtpFixedDate()->text().contains(QLatin1String("1899")));
    // The empty box still has to read back as 0, not as today or as some other date the control
    // needs internally.
    EXPECT_NEAR(frame.RuleTime().FixedTime(), 0.0, OneMillisecond);

    TRuleTime dated(0.0);
    dated.SetFixedTime(EncodeDateTime(2026, 3, 5, 14, 30, 0, 0));
    // The same frame goes from no date to a real one, which shows that the empty display is lifted
    // again.
    frame.SetRuleTime(dated);
    EXPECT_EQ(frame.dtpFixedDate()->text(), QStringLiteral("05.03.2026"));
}

TEST(TRuleTimeFrame, NowFollowsTheClock)
{
    TManualClock clock(EncodeDateTime(2026, 7, 1, 18, 45, 30, 0));
    // Declared after the clock and therefore destroyed before it, so the scope never outlives the
    // clock it refers to.
    const TScopedClock scope(clock);
    TRuleTimeFrame frame;
    frame.SetRuleTime(*FullRuleTime(tkFixed));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    // The button is found by its object name; if the widget were renamed, findChild would return
    // null and the click would have no target.
    QTest::mouseClick(frame.findChild<QPushButton*>(QStringLiteral("btnFixedNow")), Qt::LeftButton);
    EXPECT_EQ(frame.dtpFixedDate()->date(), QDate(2026, 7, 1));
    EXPECT_EQ(frame.dtpFixedTime()->time(), QTime(18, 45, 30));

    // 3600 * 1000 milliseconds is one hour, so 18:45:30 becomes 19:45:30. The two Now buttons thus
    // yield different times, and a mix-up would show.
    clock.Advance(3600 * 1000);
    // The stacked panels show one page at a time, so the daily page has to be in front before its
    // button can be clicked.
    Click(frame.rbDaily());
    QTest::mouseClick(frame.findChild<QPushButton*>(QStringLiteral("btnDailyNow")), Qt::LeftButton);
    EXPECT_EQ(frame.dtpDailyTime()->time(), QTime(19, 45, 30));
    EXPECT_NEAR(frame.RuleTime().DailyAt(), EncodeTime(19, 45, 30, 0), OneMillisecond);
    EXPECT_EQ(frame.dtpFixedTime()->time(), QTime(18, 45, 30))
        << "the daily Now leaves the fixed time";
}

TEST(TRuleTimeFrame, DisabledGreysTheComboAndThePickers)
{
    TRuleTimeFrame frame;
    frame.setEnabled(false);
    // Boxes on panels that are not in front are included too: disabling reaches child widgets
    // whether or not they are visible.
    for (QWidget* box : std::initializer_list<QWidget*> {frame.cbTimeRelation(),
             frame.dtpFixedTime(), frame.dtpFixedDate(), frame.dtpDailyTime(),
             frame.edTimeToFromEventStart()->edTime()->Edit1(),
             frame.edTimeFromInplay()->cbTimeKind()}) {
        EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
        EXPECT_TRUE(IsGrey(box)) << box->objectName().toStdString();
    }
    EXPECT_FALSE(frame.rbDaily()->isEnabled());
    frame.setEnabled(true);
    EXPECT_TRUE(frame.dtpFixedDate()->isEnabled());
    // Since IsGrey reads the disabled colours, this proves that the frame puts the palette back,
    // and not merely that an enabled box is drawn differently.
    EXPECT_FALSE(IsGrey(frame.dtpFixedDate()));
    EXPECT_TRUE(frame.edTimeFromInplay()->cbTimeKind()->isEnabled());
}
