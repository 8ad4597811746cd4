// The tests' input through the top-level window: a click lands on whatever a
// person would hit at that point, and says so when it is not the widget meant.

#include <tests/support/test_support.h>
#include <tests/ui/support/window_input.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh 300x200 window with a button at the top and a line edit below it. The
// button ends above y 50 and the edit starts at y 100, so a test can cover one and leave the other
// clear.
class WindowInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FWindow.resize(300, 200);
        FButton = new QPushButton(QStringLiteral("Press"), &FWindow);
        FButton->setObjectName(QStringLiteral("pressButton"));
        FButton->setGeometry(10, 10, 120, 40);
        FEdit = new QLineEdit(&FWindow);
        FEdit->setGeometry(10, 100, 200, 30);
        FWindow.show();
        // The clicks need a window that is really on the screen. If it is not exposed in time, the
        // fatal failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    }

    // Parent of both widgets, so its destructor deletes them; the two pointers below own nothing.
    QWidget FWindow;
    QPushButton* FButton = nullptr;
    QLineEdit* FEdit = nullptr;
};

TEST_F(WindowInputTest, AClickReachesTheWidgetUnderThePoint)
{
    int clicks = 0;
    QObject::connect(FButton, &QPushButton::clicked, &FWindow, [&clicks] { ++clicks; });
    EXPECT_TRUE(ClickThroughWindow(FButton));
    EXPECT_EQ(clicks, 1);
}

TEST_F(WindowInputTest, ACoveredWidgetIsNotClickedAndTheFailureNamesWhatCoversIt)
{
    int clicks = 0;
    QObject::connect(FButton, &QPushButton::clicked, &FWindow, [&clicks] { ++clicks; });
    auto* cover = new QLabel(QStringLiteral("over it"), &FWindow);
    cover->setObjectName(QStringLiteral("cover"));
    cover->setAutoFillBackground(true);
    // Takes in the whole button (x 10 to 129, y 10 to 49), so whichever point of it is clicked
    // lies under the label.
    cover->setGeometry(0, 0, 200, 80);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    cover->show();
    cover->raise();

    const auto result = ClickThroughWindow(FButton);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("QLabel 'cover'"), std::string::npos) << result.message();
    EXPECT_EQ(clicks, 0);

    // The same click now gets through, which shows that the refusal came from the cover and not
    // from the button.
    cover->hide();
    EXPECT_TRUE(ClickThroughWindow(FButton));
    EXPECT_EQ(clicks, 1);
}

TEST_F(WindowInputTest, AnotherWindowOverThePointCoversIt)
{
    QWidget other;
    other.setObjectName(QStringLiteral("otherWindow"));
    other.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The top-left corner is put on the button's own in screen coordinates, and 150x60 is larger
    // than the button's 120x40, so no part of it is left free.
    other.setGeometry(QRect(FButton->mapToGlobal(QPoint(0, 0)), QSize(150, 60)));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.raise();

    const auto result = ClickThroughWindow(FButton);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("otherWindow"), std::string::npos) << result.message();
}

TEST_F(WindowInputTest, KeysGoToTheFocusWidgetAndTheWindowsShortcuts)
{
    EXPECT_TRUE(ClickThroughWindow(FEdit));
    // The focus can arrive later than the click, and the text typed next goes to whichever widget
    // has it.
    ASSERT_TRUE(WaitFor([this] { return FEdit->hasFocus(); }));
    TypeThroughWindow(&FWindow, QStringLiteral("2.5"));
    EXPECT_EQ(FEdit->text(), QStringLiteral("2.5"));

    int fired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X), &FWindow);
    QObject::connect(shortcut, &QShortcut::activated, &FWindow, [&fired] { ++fired; });
    // The shortcut belongs to the window and has the default window context, so it fires although
    // the key is sent by way of the button.
    KeyThroughWindow(FButton, Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(fired, 1);
}

} // namespace
