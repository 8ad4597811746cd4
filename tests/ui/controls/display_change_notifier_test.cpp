/*
 * Checks the object that tells registered clients about display changes. Clients are callbacks
 * that run in the order they were added and may be removed through the handle AddClient returned,
 * even while a round is running. The tests start rounds directly with DisplayChanged, or
 * indirectly through screen signals and application settings, and count the calls.
 */
#include <ui/controls/display_change_notifier.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QScreen>

#include <stdexcept>
#include <vector>

TEST(TMyDisplayChangeNotifier, CallsEachClientOnceInOrder)
{
    TMyDisplayChangeNotifier notifier;
    std::vector<int> calls;
    const auto client = [&calls](int id) {
        return [&calls, id](TMyDisplayChangeNotifier*) { calls.push_back(id); };
    };
    notifier.AddClient(client(1));
    notifier.AddClient(client(2));
    // The same id is added again as a separate client, so it is called a second time, in its own
    // place after 2.
    notifier.AddClient(client(1));
    notifier.DisplayChanged();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}

TEST(TMyDisplayChangeNotifier, SenderIsTheNotifier)
{
    TMyDisplayChangeNotifier notifier;
    TMyDisplayChangeNotifier* sender = nullptr;
    notifier.AddClient([&sender](TMyDisplayChangeNotifier* s) { sender = s; });
    notifier.DisplayChanged();
    EXPECT_EQ(sender, &notifier);
}

TEST(TMyDisplayChangeNotifier, ClientsRemovedDuringARoundAreNotCalled)
{
    TMyDisplayChangeNotifier notifier;
    std::vector<int> calls;
    TMyDisplayChangeNotifier::TClientHandle self = 0;
    TMyDisplayChangeNotifier::TClientHandle later = 0;
    // The handles are captured by reference because they get their values only after this callback
    // is built. Both are set before the first round starts.
    self = notifier.AddClient([&](TMyDisplayChangeNotifier* n) {
        calls.push_back(1);
        n->RemoveClient(self);
        n->RemoveClient(later);
    });
    notifier.AddClient([&](TMyDisplayChangeNotifier*) { calls.push_back(2); });
    later = notifier.AddClient([&](TMyDisplayChangeNotifier*) { calls.push_back(3); });
    notifier.DisplayChanged();
    notifier.DisplayChanged();
    // The first round calls 1, which removes itself and 3, and then goes on to 2. The second round
    // finds only 2.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(notifier.ClientCount(), 1);
}

TEST(TMyDisplayChangeNotifier, AFailingClientEndsTheRoundQuietly)
{
    TMyDisplayChangeNotifier notifier;
    std::vector<int> calls;
    notifier.AddClient([&](TMyDisplayChangeNotifier*) { calls.push_back(1); });
    notifier.AddClient([&](TMyDisplayChangeNotifier*) {
        calls.push_back(2);
        throw std::runtime_error("client failed");
    });
    notifier.AddClient([&](TMyDisplayChangeNotifier*) { calls.push_back(3); });
    // The exception must not leave DisplayChanged. It also ends the round, so the third client is
    // not reached.
    EXPECT_NO_THROW(notifier.DisplayChanged());
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(TMyDisplayChangeNotifier, FollowsScreensAndTheFontOnly)
{
    TMyDisplayChangeNotifier notifier;
    int calls = 0;
    notifier.AddClient([&calls](TMyDisplayChangeNotifier*) { ++calls; });

    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Qt signals are public, so emitting one by hand reaches the notifier without a real change of
    // the screen.
    emit screen->geometryChanged(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(calls, 1);
    emit screen->logicalDotsPerInchChanged(144);
    EXPECT_EQ(calls, 2);

    const QFont font = QApplication::font();
    QFont bigger = font;
    bigger.setPointSize(font.pointSize() + 3);
    QApplication::setFont(bigger);
    EXPECT_EQ(calls, 3);
    // Putting the font back is a change as well, which takes the count from 3 to 4. It also keeps
    // the larger font from reaching later tests.
    QApplication::setFont(font);
    EXPECT_EQ(calls, 4);

    const QPalette palette = QApplication::palette();
    QPalette other = palette;
    other.setColor(QPalette::Window, Qt::darkRed);
    QApplication::setPalette(other);
    QApplication::setPalette(palette);
    // Sent straight to the application object, the event is handled before sendEvent returns, so
    // an unwanted call would already be counted below.
    QEvent language(QEvent::LanguageChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &language);
    EXPECT_EQ(calls, 4) << "other settings call no client";
}

TEST(TMyDisplayChangeNotifier, OneForTheProgram)
{
    TMyDisplayChangeNotifier& first = DisplayChangeNotifier();
    EXPECT_EQ(&first, &DisplayChangeNotifier());
    // As a child of the application object, the shared notifier is deleted along with it.
    EXPECT_EQ(first.parent(), QCoreApplication::instance());
}
