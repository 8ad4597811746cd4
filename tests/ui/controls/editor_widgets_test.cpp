/*
 * Drives the odds edit, the radio buttons and check boxes, the busy cursor and two small helpers
 * with QTest input, then compares shown text, values, sizes and handler calls. Stepping tests put
 * the odds edit in a TEditHost and press its spin buttons through ClickUp and ClickDown, while the
 * radio test reads the order of handler calls from TRadioGroup's log. Most widgets are built
 * inside their own test, but the override cursor and the held modifiers belong to the application,
 * so the tests that change those must put them back before they end.
 */
#include <ui/controls/editor_widgets.h>

#include <model/betting_math.h>
#include <tests/ui/controls/edit_host_fixture.h>

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

#include <vector>

namespace {

void ClickUp(TOddsEdit* edit)
{
    QTest::mouseClick(edit->UpDown1()->UpButton(), Qt::LeftButton);
}

void ClickDown(TOddsEdit* edit)
{
    QTest::mouseClick(edit->UpDown1()->DownButton(), Qt::LeftButton);
}

// Three radio buttons on one panel whose handlers write their index to a log.
struct TRadioGroup {
    TRadioGroup()
    {
        auto* layout = new QHBoxLayout(&Panel);
        for (int i = 0; i < 3; ++i) {
            auto* button = new TRadioButtonEx(QStringLiteral("Option %1").arg(i), &Panel);
            button->setObjectName(QStringLiteral("rb%1").arg(i));
            button->OnClick = [this, i](TRadioButtonEx*) { Log.push_back(i); };
            layout->addWidget(button);
            Buttons.append(button);
        }
        Panel.show();
    }

    QWidget Panel;
    // Non-owning, because Panel is the parent of the buttons and deletes them.
    QList<TRadioButtonEx*> Buttons;
    std::vector<int> Log;
};

} // namespace

TEST(TOddsEdit, SnapsToTheLadderUnlessTheIncrementIsCustom)
{
    TOddsEdit edit;
    EXPECT_EQ(edit.Min(), 1.01);
    EXPECT_EQ(edit.Max(), 1000);
    EXPECT_FALSE(edit.UseCustomIncrement());
    EXPECT_EQ(edit.CustomIncrement(), 0.01);

    // Ladder prices run in steps of 0.02 just above 2, so 2.03 lies between two of them and lands
    // on 2.02.
    edit.SetValue(2.03);
    // Without this check the next one would also pass if neither the edit nor RoundToValidOdds
    // changed the price.
    EXPECT_NE(edit.Value(), 2.03);
    EXPECT_EQ(edit.Value(), RoundToValidOdds(2.03));
    EXPECT_EQ(edit.Edit1()->text(), QStringLiteral("2.02"));
    // Values outside the range are clipped to its nearer end: 1234 becomes 1000 and 0.5 becomes
    // 1.01.
    edit.SetValue(1234);
    EXPECT_EQ(edit.Edit1()->text(), QStringLiteral("1000"));
    edit.SetValue(0.5);
    EXPECT_EQ(edit.Edit1()->text(), QStringLiteral("1.01"));

    // With a custom increment the ladder no longer applies, so the same 2.03 is now kept exactly.
    edit.SetUseCustomIncrement(true);
    edit.SetValue(2.03);
    EXPECT_EQ(edit.Value(), 2.03);
    EXPECT_EQ(edit.Edit1()->text(), QStringLiteral("2.03"));
}

TEST(TOddsEdit, ArrowsWalkTheLadderWithinItsEnds)
{
    // The step depends on the price and on the direction. Around 2 it is 0.01 downwards (1.99) but
    // 0.02 upwards (2.02); from 990 it is 10, and below 3.35 it is 0.05. At 1000 and 1.01 a step
    // past the end leaves the price alone. The texts carry no trailing zeros, hence "2" and "3.3".
    const struct {
        double from;
        bool up;
        const char* shown;
    } cases[] = {
        {1.99, true, "2"},
        {2, true, "2.02"},
        {2, false, "1.99"},
        {1000, true, "1000"},
        {1.01, false, "1.01"},
        {1.01, true, "1.02"},
        {990, true, "1000"},
        {3.35, false, "3.3"},
    };
    for (const auto& c : cases) {
        // A new host for each row keeps one row's value and focus from affecting the next.
        TEditHost<TOddsEdit> host;
        host.Edit->SetValue(c.from);
        c.up ? ClickUp(host.Edit) : ClickDown(host.Edit);
        EXPECT_EQ(host.Text(), QString::fromLatin1(c.shown)) << c.from << (c.up ? " up" : " down");
    }
    // The Up key has to take the same ladder step as the upper button.
    TEditHost<TOddsEdit> host;
    host.Edit->SetValue(1.99);
    QTest::keyClick(host.Box(), Qt::Key_Up);
    EXPECT_EQ(host.Text(), QStringLiteral("2"));
}

TEST(TOddsEdit, CustomIncrementStepsByItsOwnAmount)
{
    TEditHost<TOddsEdit> host;
    host.Edit->SetUseCustomIncrement(true);
    host.Edit->SetCustomIncrement(0.05);
    // The custom step is the same on both sides of 2: 2.03 + 0.05 = 2.08, and two steps down give
    // 1.98.
    host.Edit->SetValue(2.03);
    ClickUp(host.Edit);
    EXPECT_EQ(host.Text(), QStringLiteral("2.08"));
    ClickDown(host.Edit);
    ClickDown(host.Edit);
    EXPECT_EQ(host.Text(), QStringLiteral("1.98"));
    // 999.99 + 0.05 would be 1000.04, so the step is cut off at the maximum.
    host.Edit->SetValue(999.99);
    ClickUp(host.Edit);
    EXPECT_EQ(host.Text(), QStringLiteral("1000"));
}

TEST(TOddsEdit, TypedPriceIsSnapped)
{
    TEditHost<TOddsEdit> host;
    host.Edit->SetValue(100);
    // Setting the start value may count as a change, so the counter starts again here.
    host.Changes = 0;
    // The comma is read as the decimal point. 3.33 lies between 3.30 and 3.35 and is nearer to
    // 3.35; the value is snapped while the box still has the focus, and the text is checked after
    // leaving it.
    host.Type(QStringLiteral("3,33"));
    EXPECT_EQ(host.Edit->Value(), 3.35);
    host.Leave();
    EXPECT_EQ(host.Text(), QStringLiteral("3.35"));
    // Only a lower bound, since texts passed through on the way to the full price may change the
    // value as well.
    EXPECT_GE(host.Changes, 1);
}

TEST(RadioButtonIndex, FirstCallRunsEveryHandlerThenOnlyTheRequestedOne)
{
    TRadioGroup group;
    // No button is checked yet, which is reported as -1.
    EXPECT_EQ(GetRadioButtonIndex(group.Buttons), -1);

    // The first call on a group runs the three handlers in order and then the requested one, which
    // gives 0, 1, 2 and then 1 again. The requested button ends up checked.
    SetRadioButtonIndex(group.Buttons, 1);
    EXPECT_EQ(group.Log, (std::vector<int> {0, 1, 2, 1}));
    EXPECT_EQ(GetRadioButtonIndex(group.Buttons), 1);
    EXPECT_EQ(group.Buttons.first()->Tag(), -1);

    // From here on a call logs just the button it checks, and nothing if that button is checked
    // already.
    group.Log.clear();
    SetRadioButtonIndex(group.Buttons, 2);
    EXPECT_EQ(group.Log, (std::vector<int> {2}));
    SetRadioButtonIndex(group.Buttons, 2);
    EXPECT_EQ(group.Log, (std::vector<int> {2})) << "an already checked button runs nothing";

    // An index outside the list is clipped to its nearer end: -1 checks button 0, and 9 checks
    // button 2.
    SetRadioButtonIndex(group.Buttons, -1);
    EXPECT_EQ(GetRadioButtonIndex(group.Buttons), 0);
    SetRadioButtonIndex(group.Buttons, 9);
    EXPECT_EQ(GetRadioButtonIndex(group.Buttons), 2);

    group.Log.clear();
    // The point is near the left edge at half height, where the indicator is, because the middle
    // of a wide button may lie outside the area that reacts to clicks.
    QTest::mouseClick(
        group.Buttons.at(1), Qt::LeftButton, {}, QPoint(5, group.Buttons.at(1)->height() / 2));
    EXPECT_EQ(group.Log, (std::vector<int> {1}));
    EXPECT_EQ(GetRadioButtonIndex(group.Buttons), 1);
}

TEST(TCheckBoxEx, ClickFiresOnEveryChangeByUserOrCode)
{
    QWidget panel;
    auto* box = new TCheckBoxEx(QStringLiteral("&Enabled"), &panel);
    int clicks = 0;
    box->OnClick = [&](TCheckBoxEx* sender) {
        EXPECT_EQ(sender, box);
        ++clicks;
    };
    panel.show();
    box->setChecked(true);
    EXPECT_EQ(clicks, 1);
    // Setting the state it already has is no change, so the count stays at 1. The mouse click
    // below then unchecks the box and brings it to 2.
    box->setChecked(true);
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(box->isChecked());
}

TEST(EditorWidgets, SizeToTheirCaptionOnlyWithAutoSize)
{
    QWidget panel;
    auto* box = new TCheckBoxEx(QStringLiteral("Go"), &panel);
    auto* radio = new TRadioButtonEx(QStringLiteral("Go"), &panel);
    const QFontMetrics metrics = box->fontMetrics();
    const QStyle* style = box->style();
    // Measured without the ampersand that SetCaption gets below: it marks the shortcut letter and
    // is not drawn, so it must not add to the width.
    const int captionWidth = metrics.horizontalAdvance(QStringLiteral("A much longer caption"));
    // The space between indicator and caption is the style's own, but at least 5 pixels.
    const int gap = std::max(5, style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box));

    box->SetCaption(QStringLiteral("A much &longer caption"));
    EXPECT_NEAR(box->width(),
        captionWidth + style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) + gap, 1);
    // The taller of the indicator and the text line plus 2 pixels decides the height.
    EXPECT_EQ(box->height(),
        std::max(
            style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, box), metrics.height() + 2));
    radio->SetCaption(QStringLiteral("A much longer caption"));
    EXPECT_GT(radio->width(), captionWidth);

    const QSize before = box->size();
    // While auto size is off, a much shorter caption must leave the size as it was.
    box->SetAutoSize(false);
    box->SetCaption(QStringLiteral("Go"));
    EXPECT_EQ(box->size(), before);
    box->SetAutoSize(true);
    EXPECT_LT(box->width(), before.width()) << "switching it on re-sizes at once";

    QFont big = box->font();
    big.setPointSize(big.pointSize() * 2);
    const int small = box->height();
    // The caption stays the same here, so the growth comes from the font change alone.
    box->setFont(big);
    EXPECT_GT(box->height(), small);
}

TEST(BusyCursor, NestedLevelsKeepTheWaitCursorUntilTheLastPop)
{
    // An override cursor left over from elsewhere would make the null checks below meaningless, so
    // the test stops here if there is one.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    PushBusyCursor();
    PushBusyCursor();
    PopBusyCursor();
    // Two pushes and one pop leave one level open. This has to be an ASSERT because the next line
    // dereferences the pointer.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(BusyCursorLevel(), 1);
    PopBusyCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The level stops at 0 rather than falling to -1, so the next push would again be the first
    // level.
    PopBusyCursor();
    EXPECT_EQ(BusyCursorLevel(), 0) << "an unpaired pop changes nothing";
}

TEST(EditorWidgets, EnableEditControlGreysTheBox)
{
    QLineEdit box;
    EnableEditControl(&box, false);
    EXPECT_FALSE(box.isEnabled());
    // The disabled box takes the application's button colour as its background, and enabling it
    // brings back the normal base colour.
    EXPECT_EQ(box.palette().color(QPalette::Disabled, QPalette::Base),
        QApplication::palette().color(QPalette::Button));
    EnableEditControl(&box, true);
    EXPECT_TRUE(box.isEnabled());
    EXPECT_EQ(box.palette().color(QPalette::Active, QPalette::Base),
        QApplication::palette().color(QPalette::Base));
}

TEST(EditorWidgets, IsKeyDownSeesHeldModifiersOnly)
{
    QWidget window;
    window.show();
    // The window must be on screen first, because the key events below are sent to its native
    // window handle.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWindow* handle = window.windowHandle();
    EXPECT_FALSE(IsKeyDown(Qt::Key_Shift));
    // Sent to the QWindow rather than the widget, so the event takes Qt's window system path,
    // which updates the application's modifier state.
    QTest::keyPress(handle, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(IsKeyDown(Qt::Key_Shift));
    EXPECT_FALSE(IsKeyDown(Qt::Key_Control));
    EXPECT_FALSE(IsKeyDown(Qt::Key_A));
    // Also clears the modifier state, which would otherwise stay set for later tests in the same
    // process.
    QTest::keyRelease(handle, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_FALSE(IsKeyDown(Qt::Key_Shift));
}
