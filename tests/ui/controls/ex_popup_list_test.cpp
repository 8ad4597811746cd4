/*
 * Checks the events that announce a menu opening and closing to the active window. Each test
 * installs the popup list through the fixture, opens real QMenus and lets a TPopupEventRecorder on
 * the application collect what is sent. A full run is an enter event, then a closed event, then an
 * exit event, all for the outermost menu. The window has to be active before the recorder and the
 * menu are created, since it is the expected receiver.
 */
#include <ui/controls/ex_popup_list.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

// Records the popup events any object of the application receives.
class TPopupEventRecorder final : public QObject {
public:
    // A filter on the application object sees events before their receivers do, so the windows
    // under test need no code of their own.
    TPopupEventRecorder() { QCoreApplication::instance()->installEventFilter(this); }
    ~TPopupEventRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }

    // Receiver and Menu are plain pointers for comparison and own nothing.
    struct TReceived {
        QEvent::Type Type;
        QObject* Receiver;
        QMenu* Menu;
    };
    std::vector<TReceived> Received;

    // Reduces the log to the event types in order of arrival, so that a whole sequence can be
    // compared at once.
    std::vector<QEvent::Type> Types() const
    {
        std::vector<QEvent::Type> types;
        for (const auto& r : Received)
            types.push_back(r.Type);
        return types;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type must be checked before the cast below, because just these three events are
        // taken to be TExPopupEvent objects.
        const auto type = event->type();
        if (type == kExPopupEnterMenuLoop || type == kExPopupExitMenuLoop || type == kExPopupMenuClosed)
            Received.push_back({type, watched, static_cast<TExPopupEvent*>(event)->Menu()});
        // Returning false passes the event on, so recording does not alter delivery.
        return false;
    }
};

class ExPopupList : public ::testing::Test {
protected:
    // Runs before each test although the application object outlives them, so installing again has
    // to be harmless.
    void SetUp() override { InstallExPopupList(); }

    // Returns a window that already has the activation. The wait is checked with EXPECT because
    // ASSERT needs a function returning void.
    std::unique_ptr<QWidget> ActiveWindow()
    {
        auto window = std::make_unique<QWidget>();
        window->resize(200, 150);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }
};

} // namespace

TEST_F(ExPopupList, ShowingAndClosingAMenuTellsTheActiveWindow)
{
    const auto window = ActiveWindow();
    TPopupEventRecorder recorder;
    QMenu menu(window.get());
    menu.addAction(QStringLiteral("One"));
    menu.addAction(QStringLiteral("Two"));
    menu.popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_EQ(recorder.Types(), std::vector<QEvent::Type>{kExPopupEnterMenuLoop});

    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_EQ(recorder.Received.size(), 1u) << "highlighting items sends nothing";

    // Escape closes the menu. The closed event comes before the exit event, and both still carry
    // the menu's pointer.
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_FALSE(menu.isVisible());
    ASSERT_EQ(recorder.Types(), (std::vector<QEvent::Type>{kExPopupEnterMenuLoop, kExPopupMenuClosed, kExPopupExitMenuLoop}));
    for (const auto& received : recorder.Received) {
        EXPECT_EQ(received.Receiver, window.get());
        EXPECT_EQ(received.Menu, &menu);
    }
}

TEST_F(ExPopupList, SubmenusStayInTheSameLoop)
{
    const auto window = ActiveWindow();
    TPopupEventRecorder recorder;
    QMenu menu(window.get());
    QMenu* sub = menu.addMenu(QStringLiteral("More"));
    sub->addAction(QStringLiteral("Inner"));
    menu.popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // The submenu is opened directly instead of through its parent's item. Neither showing nor
    // hiding it adds an event; hiding the outer menu is what ends the loop.
    sub->popup(window->mapToGlobal(QPoint(60, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
    sub->hide();
    EXPECT_EQ(recorder.Types(), std::vector<QEvent::Type>{kExPopupEnterMenuLoop});
    menu.hide();
    EXPECT_EQ(recorder.Types(), (std::vector<QEvent::Type>{kExPopupEnterMenuLoop, kExPopupMenuClosed, kExPopupExitMenuLoop}));
}

TEST_F(ExPopupList, WithoutAnActiveWindowNothingIsSentAndTheMenuWorks)
{
    // Takes away the receiver, so the recorder must stay empty while the menu still works.
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    TPopupEventRecorder recorder;
    QMenu menu;
    QAction* action = menu.addAction(QStringLiteral("Only"));
    int triggered = 0;
    QObject::connect(action, &QAction::triggered, &menu, [&triggered] { ++triggered; });
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // Down highlights the single item and Return triggers it, which also closes the menu.
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Return);
    EXPECT_EQ(triggered, 1);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(recorder.Received.empty());
}

TEST_F(ExPopupList, InstallsOnce)
{
    // This is at least the second call, after the one in SetUp, yet the application must have a
    // single list among its direct children.
    InstallExPopupList();
    EXPECT_EQ(QCoreApplication::instance()->findChildren<TExPopupList*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}
