/*
 * Checks how the floating-point edits turn text into a value and back. The value follows the text
 * while the user types or pastes, with clipping and optional alignment applied, but the text
 * itself is rewritten from the value only on Enter, on leaving the box, or when code or a step
 * sets the value. TEditHost supplies the box, a way to type, paste and leave, and a change
 * counter.
 */
#include <ui/controls/fr_float_edit.h>

#include <tests/ui/controls/edit_host_fixture.h>

#include <QToolButton>

#include <limits>

TEST(TFloatEdit, StartsAtZeroWithTwoDecimals)
{
    TFloatEdit edit;
    EXPECT_EQ(edit.Value(), 0);
    EXPECT_EQ(edit.Format(), QStringLiteral("0.##"));
    EXPECT_EQ(edit.Min(), 0);
    EXPECT_EQ(edit.Max(), 100);
    EXPECT_EQ(edit.Increment(), 1);
    // The grid has a default width but is not applied until UseAlignment is switched on.
    EXPECT_EQ(edit.Alignment(), 0.01);
    EXPECT_FALSE(edit.UseAlignment());
    EXPECT_EQ(edit.Edit1()->text(), QStringLiteral("0"));
}

TEST(TFloatEdit, ParsesPastedTexts)
{
    // Comma and point both serve as the decimal separator, but a text with two of them cannot be
    // read and keeps the old value 7, as do an empty text and a lone point. Letters are skipped,
    // and so is a minus after the first digit, which turns "12-3" into 123. 3.14159 keeps its full
    // value and is merely shown as 3.14.
    const struct {
        const char* text;
        double value;
        const char* shown;
    } cases[] = {
        {"1,5", 1.5, "1.5"},   {"1.5.2", 7, "7"},   {"1,2.5", 7, "7"}, {"2.25", 2.25, "2.25"},
        {"a1b.5", 1.5, "1.5"}, {"", 7, "7"},        {"-0,5", -0.5, "-0.5"}, {"3.14159", 3.14159, "3.14"},
        {"12-3", 123, "123"},  {".", 7, "7"},
    };
    for (const auto& c : cases) {
        TEditHost<TFloatEdit> host;
        // The default minimum of 0 would clip the row with -0.5.
        host.Edit->SetMin(-1000);
        host.Edit->SetMax(1000);
        host.Edit->SetValue(7);
        host.Paste(QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(host.Edit->Value(), c.value) << c.text;
        EXPECT_EQ(host.Text(), QString::fromLatin1(c.text)) << "the text stays as typed";
        QTest::keyClick(host.Box(), Qt::Key_Enter);
        EXPECT_EQ(host.Text(), QString::fromLatin1(c.shown)) << c.text;
    }
}

TEST(TFloatEdit, TypedCommaIsTheDecimalPoint)
{
    TEditHost<TFloatEdit> host;
    // Unlike in pasted text, a letter never reaches the box when typed. The comma stays visible
    // until the box is left.
    host.Type(QStringLiteral("1x,5"));
    EXPECT_EQ(host.Text(), QStringLiteral("1,5"));
    EXPECT_EQ(host.Edit->Value(), 1.5);
    host.Leave();
    EXPECT_EQ(host.Text(), QStringLiteral("1.5"));
}

TEST(TFloatEdit, TheEditingShortcutsWork)
{
    TEditHost<TFloatEdit> host;
    host.Type(QStringLiteral("12.5"));
    // The filter that discards typed letters must let Ctrl with A, C and V through.
    QTest::keyClick(host.Box(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(host.Box()->selectedText(), QStringLiteral("12.5"));
    QTest::keyClick(host.Box(), Qt::Key_C, Qt::ControlModifier);
    // The whole text is still selected, so typing replaces it. The paste below then brings back
    // the copied 12.5 the same way.
    QTest::keyClicks(host.Box(), QStringLiteral("3"));
    EXPECT_EQ(host.Text(), QStringLiteral("3"));
    QTest::keyClick(host.Box(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(host.Box(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(host.Text(), QStringLiteral("12.5"));
    host.Leave();
    EXPECT_EQ(host.Edit->Value(), 12.5);
}

TEST(TFloatEdit, AlignsToTheGrid)
{
    // With a grid of 0.25 a value goes to the nearest multiple: -0.3 is 1.2 steps below zero and
    // becomes -0.25. 1.125 lies exactly between 1 and 1.25 and goes up.
    const struct {
        double value;
        double aligned;
    } cases[] = {
        {1.1, 1.0}, {1.125, 1.25}, {1.2, 1.25}, {-0.1, 0}, {-0.3, -0.25}, {2, 2}, {0.13, 0.25},
    };
    for (const auto& c : cases) {
        TFloatEdit edit;
        edit.SetMin(-10);
        edit.SetAlignment(0.25);
        edit.SetUseAlignment(true);
        edit.SetValue(c.value);
        EXPECT_DOUBLE_EQ(edit.Value(), c.aligned) << c.value;
    }
    TFloatEdit edit;
    // Zero and negative widths make no grid, so both are replaced by the smallest allowed one.
    edit.SetAlignment(0);
    EXPECT_EQ(edit.Alignment(), TFloatEdit::kMinAlignment);
    edit.SetAlignment(-1);
    EXPECT_EQ(edit.Alignment(), TFloatEdit::kMinAlignment);
}

TEST(TFloatEdit, TypedValueIsAligned)
{
    TEditHost<TFloatEdit> host;
    host.Edit->SetAlignment(0.5);
    host.Edit->SetUseAlignment(true);
    host.Type(QStringLiteral("2.7"));
    // 2.7 is 5.4 steps of 0.5 and is rounded to 5 steps, so the value is 2.5 before the text shows
    // it.
    EXPECT_EQ(host.Edit->Value(), 2.5);
    EXPECT_EQ(host.Text(), QStringLiteral("2.7"));
    host.Leave();
    EXPECT_EQ(host.Text(), QStringLiteral("2.5"));
}

TEST(TFloatEdit, BoundsAndNotANumber)
{
    TEditHost<TFloatEdit> host;
    host.Edit->SetValue(5);
    host.Changes = 0;
    host.Edit->SetMin(10.5);
    EXPECT_EQ(host.Edit->Value(), 10.5);
    EXPECT_EQ(host.Text(), QStringLiteral("10.5"));
    EXPECT_EQ(host.Changes, 1);
    host.Edit->SetValue(1000);
    EXPECT_EQ(host.Edit->Value(), 100);
    // Not-a-number becomes the minimum. It is the third change after the raised minimum (10.5) and
    // the clipped 1000 (100).
    host.Edit->SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(host.Edit->Value(), 10.5);
    EXPECT_EQ(host.Changes, 3);
    // The maximum is now below the minimum of 10.5. Max wins, so even not-a-number gives 2.5 from
    // here on.
    host.Edit->SetMax(2.5);
    EXPECT_EQ(host.Edit->Value(), 2.5) << "crossed bounds keep Max";
    EXPECT_EQ(host.Text(), QStringLiteral("2.5"));
    host.Edit->SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(host.Edit->Value(), 2.5);
}

TEST(TFloatEdit, StepsByIncrement)
{
    TEditHost<TFloatEdit> host;
    host.Edit->SetIncrement(0.5);
    host.Edit->SetValue(2);
    // Keys and buttons share the increment: 2, 2.5, 3, then back over 2.5 to 2.
    QTest::keyClick(host.Box(), Qt::Key_Up);
    EXPECT_EQ(host.Text(), QStringLiteral("2.5"));
    QTest::mouseClick(host.Edit->UpDown1()->UpButton(), Qt::LeftButton);
    EXPECT_EQ(host.Text(), QStringLiteral("3"));
    QTest::mouseClick(host.Edit->UpDown1()->DownButton(), Qt::LeftButton);
    QTest::keyClick(host.Box(), Qt::Key_Down);
    EXPECT_EQ(host.Edit->Value(), 2);
}

TEST(TCustomFloatEdit, StepsByOneAndShowsItsFormat)
{
    TEditHost<TCustomFloatEdit> host;
    host.Edit->SetValue(2.5);
    QTest::keyClick(host.Box(), Qt::Key_Up);
    EXPECT_EQ(host.Text(), QStringLiteral("3.5"));
    // A new format rewrites the text at once. With no decimals, 3.5 is shown rounded up as 4.
    host.Edit->SetFormat(QStringLiteral("0.00"));
    EXPECT_EQ(host.Text(), QStringLiteral("3.50"));
    host.Edit->SetFormat(QStringLiteral("0"));
    EXPECT_EQ(host.Text(), QStringLiteral("4"));
}
