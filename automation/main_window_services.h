#pragma once

#include <model/date_time.h>

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class TAutoMarket;
class TReadOnlyMarket;

// What the automation asks of the main window. The main window implements it
// and registers itself for its life; before it is made and after it is gone
// there is none, and callers test for that. Every call runs on the
// user-interface thread.
class IMainWindowServices {
public:
    virtual ~IMainWindowServices() = default;

    // The window's automated market of those ids; when it has none, one is
    // made in the window's current simulation mode with the provisional
    // start time and name and kept in the window's market list. None when the
    // window cannot make it.
    virtual std::shared_ptr<TAutoMarket> GetAutoMarket(qint32 exchangeId, qint32 marketId,
                                                       TDateTime tmpMarketStartTime,
                                                       const QString& tmpMarketName) = 0;
    // The window's market object of those ids; none when the window has none
    // (never makes one).
    virtual std::shared_ptr<TAutoMarket> FindMarket(qint32 exchangeId, qint32 marketId)
    {
        Q_UNUSED(exchangeId);
        Q_UNUSED(marketId);
        return nullptr;
    }
    // Shows the market to the user: brings its separate window to the front,
    // or makes it the market of the main market view.
    virtual void SwitchToMarket(const std::shared_ptr<TAutoMarket>& market) = 0;
    // Calls `callback` with the market of the main market view and of each
    // separate market window.
    virtual void EnumMarketViewFrames(
        const std::function<void(const std::shared_ptr<TReadOnlyMarket>& market)>& callback) = 0;
};

// The registered main window; none when there is no main window.
// User-interface thread only.
IMainWindowServices* MainWindowServices();
// Registers the main window (none to unregister).
void SetMainWindowServices(IMainWindowServices* services);
