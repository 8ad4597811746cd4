#pragma once

#include <QtGlobal>

#include <memory>

class TAutoMarket;
class TBetfair;
class QWidget;

// What the market view needs of the window that holds the program's market
// registry (the main window, which sits above this folder and implements it).
// Every call runs on the user-interface thread.
class IMarketViewHost {
public:
    virtual ~IMarketViewHost() = default;

    // The start page of the work area.
    virtual void ShowStartPage() = 0;
    virtual void HideStartPage() = 0;
    // Tells the market refresh registry what the frame shows (its page, the
    // price depth and the price display).
    virtual void UpdateMarketMan(QWidget* frame) = 0;
    // The exchange session; none before the window has one.
    virtual TBetfair* HostSession() = 0;
    // Whether the session is logged in.
    virtual bool HostLoggedIn() const = 0;
};

// The registered host; none when there is no such window.
IMarketViewHost* MarketViewHost();
void SetMarketViewHost(IMarketViewHost* host);
