#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QScreen;

// Turns changes of the display into one plain event: a screen added or
// removed, a screen's geometry or dots per inch changed, the application's
// font changed (the window metrics follow it). One per program.
class TMyDisplayChangeNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyDisplayChangeNotifier)

public:
    using TClient = std::function<void(TMyDisplayChangeNotifier* sender)>;
    using TClientHandle = quint64;

    explicit TMyDisplayChangeNotifier(QObject* parent = nullptr);

    // Appends a client (the same one may be added twice) and returns the
    // handle that removes it.
    TClientHandle AddClient(TClient client);
    void RemoveClient(TClientHandle handle);
    int ClientCount() const { return static_cast<int>(FClients.size()); }

public slots:
    // Calls every client in the order they were added. A client removed
    // during the round is not called; an exception of a client ends the round
    // and goes no further.
    void DisplayChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WatchScreen(QScreen* screen);

    struct TEntry {
        TClientHandle Handle;
        TClient Client;
    };
    std::vector<TEntry> FClients;
    TClientHandle FNextHandle = 1;
};

// The program's notifier, made on first use and freed with the application.
TMyDisplayChangeNotifier& DisplayChangeNotifier();
