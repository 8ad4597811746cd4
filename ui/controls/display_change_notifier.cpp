/*
 * Passes changes of screens and of the application's font on to registered clients. The
 * constructor connects to the application and to each screen, and both the signals and the event
 * filter end in DisplayChanged, which works through the client list by handle.
 * DisplayChangeNotifier hands out one shared instance tied to the application object.
 */
#include <ui/controls/display_change_notifier.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <exception>

TMyDisplayChangeNotifier::TMyDisplayChangeNotifier(QObject* parent)
    : QObject(parent)
{
    // Without a GUI application nothing is watched, but clients can still be added and
    // DisplayChanged called directly.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    for (QScreen* screen : QGuiApplication::screens())
        WatchScreen(screen);
    // The new screen is watched before the clients hear of it, so its own later changes are
    // reported too.
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        WatchScreen(screen);
        DisplayChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &TMyDisplayChangeNotifier::DisplayChanged);
    // Window metrics (title bars, menus, scroll bars) follow the font, whose
    // change the application hears as an event.
    app->installEventFilter(this);
}

void TMyDisplayChangeNotifier::WatchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &TMyDisplayChangeNotifier::DisplayChanged);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &TMyDisplayChangeNotifier::DisplayChanged);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &TMyDisplayChangeNotifier::DisplayChanged);
}

TMyDisplayChangeNotifier::TClientHandle TMyDisplayChangeNotifier::AddClient(TClient client)
{
    // Handles count up from 1 and are not reused, so a stale handle cannot remove a later client.
    const TClientHandle handle = FNextHandle++;
    FClients.push_back({handle, std::move(client)});
    return handle;
}

void TMyDisplayChangeNotifier::RemoveClient(TClientHandle handle)
{
    std::erase_if(FClients, [handle](const TEntry& entry) { return entry.Handle == handle; });
}

void TMyDisplayChangeNotifier::DisplayChanged()
{
    // Clients may add or remove clients while they are called: walk a copy of
    // the handles and call only those still registered.
    std::vector<TClientHandle> round;
    round.reserve(FClients.size());
    for (const TEntry& entry : FClients)
        round.push_back(entry.Handle);
    // A client may delete the notifier; after that, touching FClients would be invalid, so the
    // round stops.
    const QPointer<TMyDisplayChangeNotifier> alive(this);
    try {
        for (const TClientHandle handle : round) {
            const auto found = std::find_if(FClients.begin(), FClients.end(),
                [handle](const TEntry& entry) { return entry.Handle == handle; });
            if (found == FClients.end())
                continue;
            // A copy, because the client may remove itself or add others, which would destroy or
            // move the stored function while it runs.
            const TClient client = found->Client;
            client(this);
            if (!alive)
                return;
        }
    } catch (const std::exception& e) {
        qWarning("A display change client failed: %s", e.what());
    } catch (...) {
        qWarning("A display change client failed");
    }
}

bool TMyDisplayChangeNotifier::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of other objects too, hence the check of
    // the receiver.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationFontChange)
        DisplayChanged();
    return QObject::eventFilter(watched, event);
}

TMyDisplayChangeNotifier& DisplayChangeNotifier()
{
    // The pointer turns null when the application deletes its child, so a later call makes a new
    // notifier.
    static QPointer<TMyDisplayChangeNotifier> instance;
    if (!instance)
        instance = new TMyDisplayChangeNotifier(QCoreApplication::instance());
    return *instance;
}
