/*
 * Checks the integer edit and, through it, the behaviour of its base: parsing, clipping, stepping,
 * focus, change notifications, enabling and scaling. The value follows the box at once, while text
 * out of range stays as typed until Enter or until the focus leaves. Most tests use a TEditHost,
 * which adds a second widget to take the focus and counts changes. Tests that reset that counter
 * do so after the setup calls, because those can fire changes too.
 */
#include <ui/controls/fr_int_edit.h>

#include <tests/ui/controls/edit_host_fixture.h>

#include <QApplication>
#include <QLayout>
#include <QToolButton>

TEST(TIntEdit, StartsAtZeroWithinZeroToHundred)
{
    TIntEdit edit;
    EXPECT_EQ(edit.size(), QSize(TBaseEdit::kDesignedWidth, TBaseEdit::kDesignedHeight));
    // Showing the edit lets its layout run, which the width check of the buttons below depends on.
    edit.show();
    EXPECT_EQ(edit.Value(), 0);
    EXPECT_EQ(edit.Min(), 0);
    EXPECT_EQ(edit.Max(), 100);
    EXPECT_EQ(edit.Increment(), 1);
    EXPECT_EQ(edit.Edit1()->text(), QStringLiteral("0"));
    EXPECT_EQ(edit.UpDown1()->width(), TBaseEdit::kDesignedUpDownWidth);
}

TEST(TIntEdit, ParsesPastedTexts)
{
    // Characters other than digits are skipped, and a minus counts only before the first digit:
    // "--5" is -5, but "5-" is 5. Without a digit the old value 7 stays. So it does for
    // 99999999999, which does not fit an int and is not clipped to 1000.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"12-3", 123}, {"-5", -5}, {"a1b2", 12}, {"", 7}, {"  42\t", 42}, {"--5", -5},
        {"-", 7},      {"5-", 5},  {"x", 7},     {"99999999999", 7},
    };
    for (const auto& c : cases) {
        TEditHost<TIntEdit> host;
        host.Edit->SetMin(-1000);
        host.Edit->SetMax(1000);
        host.Edit->SetValue(7);
        host.Paste(QString::fromLatin1(c.text));
        EXPECT_EQ(host.Edit->Value(), c.value) << c.text;
        EXPECT_EQ(host.Text(), QString::fromLatin1(c.text)) << "the text stays as typed";
        host.Leave();
        EXPECT_EQ(host.Text(), QString::number(c.value)) << c.text;
    }
}

TEST(TIntEdit, ValueBeyondMaxShowsAsTypedUntilEnter)
{
    TEditHost<TIntEdit> host;
    // The default range ends at 100, so the value is clipped at once while the box still shows
    // 150. Return then corrects the text without a second change, since the value was 100 already.
    host.Paste(QStringLiteral("150"));
    EXPECT_EQ(host.Edit->Value(), 100);
    EXPECT_EQ(host.Changes, 1);
    EXPECT_EQ(host.Text(), QStringLiteral("150"));
    QTest::keyClick(host.Box(), Qt::Key_Return);
    EXPECT_EQ(host.Text(), QStringLiteral("100"));
    EXPECT_EQ(host.Edit->Value(), 100);
    EXPECT_EQ(host.Changes, 1);
}

TEST(TIntEdit, ValueBeyondMaxShowsAsTypedUntilLeft)
{
    TEditHost<TIntEdit> host;
    host.Type(QStringLiteral("150"));
    EXPECT_EQ(host.Edit->Value(), 100);
    EXPECT_EQ(host.Text(), QStringLiteral("150"));
    // Leaving the box corrects the text just as Return does.
    host.Leave();
    EXPECT_TRUE(host.Other->hasFocus());
    EXPECT_EQ(host.Text(), QStringLiteral("100"));
}

TEST(TIntEdit, TypedLettersAreDiscarded)
{
    TEditHost<TIntEdit> host;
    host.Edit->SetMin(-100);
    // Letters, point, comma and space are dropped as they are typed, which leaves -12. The minimum
    // was lowered first so that a negative value is not clipped.
    host.Type(QStringLiteral("-1a.2,b "));
    EXPECT_EQ(host.Text(), QStringLiteral("-12"));
    EXPECT_EQ(host.Edit->Value(), -12);
    // Editing keys are not filtered, and the value follows the shortened text.
    QTest::keyClick(host.Box(), Qt::Key_Backspace);
    EXPECT_EQ(host.Text(), QStringLiteral("-1"));
    EXPECT_EQ(host.Edit->Value(), -1);
}

TEST(TIntEdit, EnteringTheBoxSelectsItsText)
{
    TEditHost<TIntEdit> host;
    host.Edit->SetValue(42);
    // The focus has to start elsewhere, so that Backtab really enters the box and triggers the
    // selection.
    host.Other->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(host.Other, Qt::Key_Backtab);
    EXPECT_TRUE(host.Box()->hasFocus());
    EXPECT_EQ(host.Box()->selectedText(), QStringLiteral("42"));
}

TEST(TIntEdit, ArrowKeysAndButtonsStepByIncrement)
{
    TEditHost<TIntEdit> host;
    host.Edit->SetIncrement(5);
    host.Edit->SetValue(10);
    host.Changes = 0;
    QTest::keyClick(host.Box(), Qt::Key_Up);
    EXPECT_EQ(host.Text(), QStringLiteral("15"));
    EXPECT_EQ(host.Box()->selectedText(), QStringLiteral("15"));
    QTest::keyClick(host.Box(), Qt::Key_Down);
    QTest::keyClick(host.Box(), Qt::Key_Down);
    EXPECT_EQ(host.Text(), QStringLiteral("5"));

    // Takes the focus away to show that clicking a button brings it back to the box and selects
    // the new text.
    host.Other->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(host.Edit->UpDown1()->UpButton(), Qt::LeftButton);
    EXPECT_EQ(host.Text(), QStringLiteral("10"));
    EXPECT_TRUE(host.Box()->hasFocus());
    EXPECT_EQ(host.Box()->selectedText(), QStringLiteral("10"));
    QTest::mouseClick(host.Edit->UpDown1()->DownButton(), Qt::LeftButton);
    QTest::mouseClick(host.Edit->UpDown1()->DownButton(), Qt::LeftButton);
    QTest::mouseClick(host.Edit->UpDown1()->DownButton(), Qt::LeftButton);
    EXPECT_EQ(host.Edit->Value(), 0) << "the step stops at Min";
    // Three key steps and three button clicks changed the value (15, 10, 5, 10, 5, 0). The last
    // click found it at 0 already and fired nothing.
    EXPECT_EQ(host.Changes, 6);
}

TEST(TIntEdit, StepsFromTheTypedText)
{
    TEditHost<TIntEdit> host;
    host.Type(QStringLiteral("41"));
    // The step starts from the text just typed; neither Enter nor leaving the box is needed first.
    QTest::keyClick(host.Box(), Qt::Key_Up);
    EXPECT_EQ(host.Text(), QStringLiteral("42"));
}

TEST(TIntEdit, RaisingMinMovesTheValue)
{
    TEditHost<TIntEdit> host;
    host.Edit->SetValue(5);
    host.Changes = 0;
    // The value 5 is now below the range and moves to 10, with the text updated and a single
    // change fired.
    host.Edit->SetMin(10);
    EXPECT_EQ(host.Edit->Value(), 10);
    EXPECT_EQ(host.Text(), QStringLiteral("10"));
    EXPECT_EQ(host.Changes, 1);
}

TEST(TIntEdit, CrossedBoundsKeepMax)
{
    TEditHost<TIntEdit> host;
    host.Edit->SetMin(10);
    // With Min 10 above Max 8 the maximum wins, so whatever is pasted or set, the value is 8.
    host.Edit->SetMax(8);
    EXPECT_EQ(host.Edit->Value(), 8);
    EXPECT_EQ(host.Text(), QStringLiteral("8"));
    host.Paste(QStringLiteral("3"));
    EXPECT_EQ(host.Edit->Value(), 8);
    host.Edit->SetValue(50);
    EXPECT_EQ(host.Edit->Value(), 8);
    host.Leave();
    EXPECT_EQ(host.Text(), QStringLiteral("8"));
}

TEST(TIntEdit, ReadingTheValueSeesATextChangedQuietly)
{
    TIntEdit edit;
    int changes = 0;
    edit.OnChange = [&](TBaseEdit* sender) {
        EXPECT_EQ(sender, &edit);
        ++changes;
    };
    {
        // Blocking the box's signals hides the new text from the edit. The block ends with this
        // scope.
        const QSignalBlocker quiet(edit.Edit1());
        edit.Edit1()->setText(QStringLiteral("33"));
    }
    EXPECT_EQ(changes, 0);
    // Reading the value parses the box's text again, so the read itself finds 33 and fires the
    // change.
    EXPECT_EQ(edit.Value(), 33);
    EXPECT_EQ(changes, 1);
}

TEST(TIntEdit, NoChangeFiresWhileLoading)
{
    TIntEdit edit;
    int changes = 0;
    edit.OnChange = [&](TBaseEdit*) { ++changes; };
    // While loading, value and text are updated but OnChange stays silent, and the end of loading
    // does not make up for it. The next change fires as usual.
    edit.SetLoading(true);
    edit.SetValue(20);
    edit.SetLoading(false);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(edit.Edit1()->text(), QStringLiteral("20"));
    edit.SetValue(21);
    EXPECT_EQ(changes, 1);
}

TEST(TBaseEdit, DisabledFrameShowsItsBoxInTheButtonColour)
{
    TIntEdit edit;
    // Disabling the frame must reach the box and the buttons too, and enabling it must restore the
    // box's normal colour.
    edit.SetEnabled(false);
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_FALSE(edit.Edit1()->isEnabled());
    EXPECT_FALSE(edit.UpDown1()->isEnabled());
    EXPECT_EQ(edit.Edit1()->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
    edit.SetEnabled(true);
    EXPECT_TRUE(edit.Edit1()->isEnabled());
    EXPECT_EQ(edit.Edit1()->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
}

TEST(TBaseEdit, SetFocusGoesToTheBox)
{
    TEditHost<TIntEdit> host;
    host.Other->setFocus(Qt::MouseFocusReason);
    host.Edit->SetFocus();
    EXPECT_TRUE(host.Box()->hasFocus());
    host.Other->setFocus(Qt::MouseFocusReason);
    // A disabled edit must not take the focus, so it stays where it was.
    host.Edit->SetEnabled(false);
    host.Edit->SetFocus();
    EXPECT_TRUE(host.Other->hasFocus());
}

TEST(TBaseEdit, ChangeScaleFollowsTheRunningScale)
{
    TIntEdit edit;
    edit.show();
    const auto buttonsWidth = [&edit](int multiplier, int divisor) {
        edit.ChangeScale(multiplier, divisor);
        // Applies the new width now instead of at the next pass of the event loop, so it can be
        // read straight away.
        edit.layout()->activate();
        return edit.UpDown1()->width();
    };
    // The width is worked out from the designed 17 and the scale reached so far, not from the last
    // rounded width. 144/96 gives 25.5, shown as 26; a further 192/144 makes the scale 2 and the
    // width 34, whereas 26 * 192 / 144 would round to 35. Going back by 96/192 restores 17
    // exactly.
    EXPECT_EQ(buttonsWidth(96, 96), 17);
    EXPECT_EQ(buttonsWidth(144, 96), 26);
    EXPECT_EQ(buttonsWidth(192, 144), 34);
    EXPECT_EQ(buttonsWidth(96, 192), 17);
}
