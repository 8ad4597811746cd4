// The editors of the autopilot conditions: the runner choice and its sort
// flip, loading without change events, greying without the labels, the start
// time kept as a time of day, and every frame's round trip.

#include <app/autopilot/ap_condition_frames.h>
#include <app/autopilot/ap_conditions.h>
#include <app/autopilot/autopilot_data.h>
#include <model/component_stream.h>
#include <model/date_time.h>
#include <model/object_file.h>
#include <tests/support/test_support.h>
#include <ui/automation/sub_frames/condition_sub_frames.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_base_edit.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Google Test makes a new fixture for each test, so Changes starts at 0 every time, but within one
// test it adds up over all the frames opened. The frames' OnChange handlers capture this fixture,
// so a frame must not outlive it; the tests keep theirs in local variables.
class APConditionFramesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Condition frames are made from a class name and conditions are compared as streamed
        // text, so the classes have to be registered before a test body starts. SetUp runs once
        // per test, which repeats these calls when several tests share a process.
        RegisterObjectFileClasses();
        RegisterAutopilotDataClasses();
        RegisterAPConditionFrames();
    }

    // The frame the manager would make for the condition, shown and loaded,
    // counting its change events.
    std::unique_ptr<TBaseAPConditionFrame> Open(TCustomAPCondition& condition)
    {
        // The condition names its editor by a string and the factory turns that into a frame. The
        // factory returns a raw pointer that the caller owns, hence the unique_ptr.
        std::unique_ptr<TBaseAPConditionFrame> frame(CreateAPConditionFrame(condition.GetAPConditionFrameClass()));
        frame->resize(560, 360);
        // The frame has to be visible, as a hidden widget cannot take the keyboard focus that the
        // typing tests ask for.
        frame->show();
        frame->DataToCtrls(&condition);
        frame->OnChange = [this](TBaseAPConditionFrame*) { ++Changes; };
        return frame;
    }

    // T narrows the search to one widget class, and QWidget accepts whatever carries the name. A
    // missing widget is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value; callers that go on to use the pointer therefore assert it themselves.
    template <class T> static T* Find(QWidget* frame, const char* name)
    {
        T* found = frame->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // Steps a drop-down list with the arrow keys, as the user does.
    static void StepList(QComboBox* list, int steps)
    {
        // The sign of steps gives the direction, so -3 presses Up three times. Keys are used
        // rather than setCurrentIndex because they also emit the activated signal that stands for
        // a user's choice. At either end of the list a further key press changes nothing.
        list->setFocus();
        for (int i = 0; i < std::abs(steps); ++i)
            QTest::keyClick(list, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    }

    int Changes = 0;
};

// Walks the list in its own order: Betfair Row, Back Odds, Lay Odds, LTP, Volume. The step counts
// depend on that order, so an entry inserted among these breaks the test.
TEST_F(APConditionFramesTest, ChoosingByVolumeFlipsTheSortOrderBothWays)
{
    TSelectionFixedOddsAPCondition condition;
    condition.APSelectionIdent().SetIdentKind(asikByPosBackOdds);
    condition.APSelectionIdent().SetIndex(2);
    condition.APSelectionIdent().SetSortDesc(false);
    auto frame = Open(condition);
    auto* chooseBy = Find<QComboBox>(frame.get(), "cbChooseBy");
    auto* sort = Find<QComboBox>(frame.get(), "cbSortPos");
    auto* posName = Find<QLabel>(frame.get(), "lbPosName");
    ASSERT_TRUE(chooseBy && sort && posName);
    // Loading raised nothing and flipped nothing.
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(chooseBy->currentText(), QLatin1String("By Position (Back Odds)"));
    EXPECT_EQ(sort->currentText(), QLatin1String("Ascending"));
    EXPECT_EQ(posName->text(), QLatin1String("Position"));

    // Back Odds -> Lay Odds -> LTP keep the order; Volume flips it.
    StepList(chooseBy, 2);
    EXPECT_EQ(chooseBy->currentText(), QLatin1String("By Position (LTP)"));
    EXPECT_EQ(sort->currentText(), QLatin1String("Ascending"));
    StepList(chooseBy, 1);
    EXPECT_EQ(chooseBy->currentText(), QLatin1String("By Position (Volume)"));
    EXPECT_EQ(sort->currentText(), QLatin1String("Descending"));
    // More than zero rather than an exact number, since one step onto Volume moves both the list
    // and the sort box and may raise more than one event.
    EXPECT_GT(Changes, 0);
    // Leaving Volume for LTP flips it back.
    StepList(chooseBy, -1);
    EXPECT_EQ(sort->currentText(), QLatin1String("Ascending"));

    // From LTP three steps up pass Lay Odds and Back Odds and end on Betfair Row, where the
    // position label changes its wording as well.
    StepList(chooseBy, -3);
    EXPECT_EQ(chooseBy->currentText(), QLatin1String("By Betfair Row"));
    EXPECT_EQ(posName->text(), QLatin1String("Row Number"));

    // The index of 2 was never edited and must come through the number box unchanged. The order is
    // ascending again because the flip onto Volume and the flip back cancelled out.
    frame->CtrlsToData(&condition);
    EXPECT_EQ(condition.APSelectionIdent().IdentKind(), asikByRow);
    EXPECT_EQ(condition.APSelectionIdent().Index(), 2);
    EXPECT_FALSE(condition.APSelectionIdent().SortDesc());
}

TEST_F(APConditionFramesTest, LoadingAVolumeChoiceFlipsNothingAndRaisesNothing)
{
    TSelectionFixedOddsAPCondition condition;
    condition.APSelectionIdent().SetIdentKind(asikByPosVol);
    condition.APSelectionIdent().SetSortDesc(true);
    auto frame = Open(condition);
    // A second load over the first, from Volume to Volume.
    frame->DataToCtrls(&condition);
    // The second load ran with the counter attached, so an event raised by it would show here.
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(Find<QComboBox>(frame.get(), "cbSortPos")->currentText(), QLatin1String("Descending"));
    // A fresh condition, so the values checked below must have come from the controls and not from
    // the condition that was loaded.
    TSelectionFixedOddsAPCondition back;
    frame->CtrlsToData(&back);
    EXPECT_EQ(back.APSelectionIdent().IdentKind(), asikByPosVol);
    EXPECT_TRUE(back.APSelectionIdent().SortDesc());
}

TEST_F(APConditionFramesTest, DisablingGreysTheInputsButNotTheLabels)
{
    // Each case holds a factory instead of a condition, so that the loop can make and own a new
    // object of the concrete class.
    struct TCase {
        std::function<std::unique_ptr<TCustomAPCondition>()> Make;
        std::vector<const char*> Inputs;
    };
    const std::vector<TCase> cases = {
        {[] { return std::make_unique<TMarketNameTextAPCondition>(); }, {"edText", "cbExclude", "chkCaseSensitive"}},
        {[] { return std::make_unique<TSelectionFixedOddsAPCondition>(); },
            {"cbChooseBy", "cbSortPos", "edSelectionPos", "cbOddsType", "cbCmpKind", "edPriceValue"}},
        {[] { return std::make_unique<TMarketStartTimeAPCondition>(); }, {"cbCmpKind", "edTime"}},
        {[] { return std::make_unique<TMarketRaceDistanceAPCondition>(); }, {"cbCmpKind", "edDistance"}},
    };
    for (const TCase& c : cases) {
        auto condition = c.Make();
        auto frame = Open(*condition);
        frame->SetEnabled(false);
        for (const char* name : c.Inputs) {
            // Composite editors wrap a QLineEdit, and the check then goes to that inner box. A
            // QTimeEdit has a line edit inside as well, so edTime is checked there too, while a
            // list or check box without one is checked itself.
            auto* input = Find<QWidget>(frame.get(), name);
            ASSERT_TRUE(input);
            // A number edit or the distance frame: its text box.
            QWidget* box = input->findChild<QLineEdit*>() ? input->findChild<QLineEdit*>() : input;
            EXPECT_FALSE(box->isEnabled()) << name;
        }
        // Qt disables child widgets along with their parent, so labels would turn grey if
        // SetEnabled simply disabled the whole frame. This loop guards against that shortcut, and
        // the assertion before it keeps it from passing on an empty list.
        const QList<QLabel*> labels = frame->findChildren<QLabel*>();
        ASSERT_FALSE(labels.isEmpty());
        for (const QLabel* label : labels)
            EXPECT_TRUE(label->isEnabled()) << label->text().toStdString();
        frame->SetEnabled(true);
        for (const char* name : c.Inputs)
            EXPECT_TRUE(Find<QWidget>(frame.get(), name)->isEnabled()) << name;
    }
}

TEST_F(APConditionFramesTest, AStartTimeIsStoredAsTheTimeOfDayOnly)
{
    // A TDateTime counts days, with the time as the fraction: 06:15 is 6.25 / 24, about 0.2604,
    // and the date adds whole days in front of it.
    TMarketStartTimeAPCondition condition;
    // A time that came with a date.
    condition.SetTime(EncodeDate(2026, 3, 14) + EncodeTime(6, 15, 0, 0));
    auto frame = Open(condition);
    auto* time = Find<QTimeEdit>(frame.get(), "edTime");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->time(), QTime(6, 15, 0));
    EXPECT_EQ(Changes, 0);

    // Typing goes to the selected section of the time edit, so each section is selected before its
    // digits are sent; otherwise the result would depend on where the cursor happened to be.
    time->setFocus();
    // The user picks the section and types its two digits.
    time->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(time, QStringLiteral("09"));
    time->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(time, QStringLiteral("30"));
    EXPECT_EQ(time->time(), QTime(9, 30, 0));
    EXPECT_GT(Changes, 0);
    frame->CtrlsToData(&condition);
    // 09:30 is 9.5 / 24, about 0.395833. The tolerance of 1e-9 day is under a tenth of a
    // millisecond, enough for rounding; a date left in the value would add whole days and fail
    // both checks.
    EXPECT_NEAR(condition.Time(), EncodeTime(9, 30, 0, 0), 1e-9);
    EXPECT_LT(condition.Time(), 1.0);
}

TEST_F(APConditionFramesTest, TheTextFramesTakeTheMemosLines)
{
    TCompNameTextAPCondition condition;
    auto frame = Open(condition);
    auto* memo = Find<QPlainTextEdit>(frame.get(), "edText");
    ASSERT_TRUE(memo);
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("Premier"));
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("Serie A"));
    // The last Return leaves an empty line at the end of the memo, yet two lines are expected
    // below, so a trailing empty line must be dropped on storing.
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_GT(Changes, 0);
    frame->CtrlsToData(&condition);
    EXPECT_EQ(condition.Lines(), QStringList({QStringLiteral("Premier"), QStringLiteral("Serie A")}));
    // A market frame leaves a competition condition alone.
    TMarketNameTextAPConditionFrame other;
    TCompNameTextAPCondition untouched;
    other.CtrlsToData(&untouched);
    EXPECT_TRUE(untouched.Lines().isEmpty());
}

// The conditions carry values away from their defaults, such as 21:05:30 against 10:00:00 and
// 25000.5 against 1000. A control that is not written back leaves the default in the fresh
// condition, and the two texts then differ.
TEST_F(APConditionFramesTest, EveryFrameStoresBackWhatItLoaded)
{
    struct TCase {
        const char* Name;
        std::function<std::unique_ptr<TCustomAPCondition>()> Make;
    };
    const std::vector<TCase> cases = {
        {"market name",
            [] {
                auto c = std::make_unique<TMarketNameTextAPCondition>();
                c->SetLines({QStringLiteral("Win"), QStringLiteral("Place")});
                c->SetExclude(true);
                c->SetCaseSensitive(true);
                return c;
            }},
        {"competition name",
            [] {
                auto c = std::make_unique<TCompNameTextAPCondition>();
                c->SetLines({QStringLiteral("Cup")});
                return c;
            }},
        {"fixed odds",
            [] {
                auto c = std::make_unique<TSelectionFixedOddsAPCondition>();
                c->SetAPPriceKind(apkNearSP);
                c->SetAPCmpKind(ackLessThan);
                c->SetPriceValue(3.45);
                c->APSelectionIdent().SetIdentKind(asikByPosLayOdds);
                c->APSelectionIdent().SetIndex(3);
                c->APSelectionIdent().SetSortDesc(true);
                return c;
            }},
        {"number of selections",
            [] {
                auto c = std::make_unique<TMarketNumberOfSelectionsAPCondition>();
                c->SetAPCmpKind(ackEqual);
                c->SetSelCount(14);
                return c;
            }},
        {"start time",
            [] {
                auto c = std::make_unique<TMarketStartTimeAPCondition>();
                c->SetAPCmpKind(ackLessThanOrEqual);
                // The seconds are set on purpose: an editor keeping just hours and minutes would
                // return 21:05:00.
                c->SetTime(EncodeTime(21, 5, 30, 0));
                return c;
            }},
        {"volume",
            [] {
                auto c = std::make_unique<TMarketVolumeAPCondition>();
                c->SetAPCmpKind(ackGreaterThan);
                c->SetVolume(25000.5);
                return c;
            }},
        {"race distance",
            [] {
                auto c = std::make_unique<TMarketRaceDistanceAPCondition>();
                c->SetAPCmpKind(ackLessThan);
                // Two miles and four furlongs, 20 furlongs in all. The unit and both numbers have
                // to survive the round trip.
                TRaceDistance distance;
                distance.SetMeasureUnit(muMile);
                distance.SetValue(2);
                distance.SetFurlongs(4);
                c->SetDistance(distance);
                return c;
            }},
    };
    // Ties the table to the registered classes, so a newly registered condition fails here until
    // it has a case.
    ASSERT_EQ(cases.size(), APConditionClasses().size());
    for (const TCase& c : cases) {
        auto original = c.Make();
        auto frame = Open(*original);
        // The factory gives the plain base frame for a name it does not know, so a condition whose
        // own editor is not registered is caught here and not mistaken for one that has nothing to
        // edit.
        EXPECT_NE(QString::fromLatin1(frame->metaObject()->className()), QLatin1String("TBaseAPConditionFrame"))
            << c.Name;
        EXPECT_EQ(Changes, 0) << c.Name;
        // Into a fresh condition of the class, as every value must be written.
        const TAPConditionClass* cls = FindAPConditionClass(original->GetConditionName());
        ASSERT_TRUE(cls) << c.Name;
        const std::unique_ptr<TCustomAPCondition> back = cls->Create();
        frame->CtrlsToData(back.get());
        // Comparing the streamed text covers every property that is streamed without naming each
        // one, so a new property is checked as soon as it is streamed.
        EXPECT_EQ(ObjectToText(*back), ObjectToText(*original)) << c.Name;
    }
}

TEST_F(APConditionFramesTest, AnUnknownFrameNameGivesTheEmptyFrame)
{
    // The factory's answer to an unknown name is a usable object and not null. Its background
    // panel exists too, so code that reaches for plBackground works with the empty frame as with
    // the others.
    std::unique_ptr<TBaseAPConditionFrame> frame(CreateAPConditionFrame(QStringLiteral("TNoSuchFrame")));
    ASSERT_TRUE(frame);
    EXPECT_EQ(QString::fromLatin1(frame->metaObject()->className()), QLatin1String("TBaseAPConditionFrame"));
    EXPECT_EQ(frame->plBackground()->objectName(), QLatin1String("plBackground"));
}

} // namespace
