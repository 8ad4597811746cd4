#pragma once

#include <ui/marketview/click_bet_plan.h>
#include <ui/trading/stake_buttons.h>

#include <model/date_time.h>
#include <model/trading_types.h>

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class TAutoMarket;
class TAutoStrategy;
class TBetfair;
class QImage;
class QWidget;
class TMarketViewFrame;

// A market as the My Markets list keeps it.
struct TMyMarketRequest {
    QString MarketName;
    qint32 MarketId = 0;
    QString FullMarketName;
    TDateTime StartTimeGMT = 0;
    TBettingType BettingType = mtUnknown;
    qint32 ExchangeId = 0;
};

// The runner of one ladder column.
struct TLadderSelectionInfo {
    qint32 SelectionId = 0;
    double Handicap = 0;
};

// Which runners a market shows as ladder columns, in column order; kept per
// market for the whole run, so the choice survives switching markets.
class TLadderEvent {
public:
    TLadderEvent(qint32 exchangeId, qint32 marketId)
        : ExchangeId(exchangeId)
        , MarketId(marketId)
    {
    }
    void AddSelection(qint32 selectionId, double handicap)
    {
        SelectionList.push_back({selectionId, handicap});
    }
    const qint32 ExchangeId;
    const qint32 MarketId;
    std::vector<TLadderSelectionInfo> SelectionList;
};

// The stake button last used on one selection's ladder.
struct TStakeInfo {
    qint32 SelectionId = 0;
    double Handicap = 0;
    TStakeButton StakeButton = sb1;
};

// The stake memory of one market.
struct TMarketStakeInfo {
    qint32 ExchangeId = 0;
    qint32 MarketId = 0;
    std::vector<std::unique_ptr<TStakeInfo>> StakeInfoList;
};

// A separate market window carries this property set to true.
inline constexpr char SeparateMarketWindowProperty[] = "SeparateMarketWindow";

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

    // The ladder events of the run: none when the market has none yet;
    // AddLadderEvent keeps the event for the run.
    virtual TLadderEvent* FindLadderEvent(qint32 marketId, qint32 exchangeId) = 0;
    virtual TLadderEvent* AddLadderEvent(std::unique_ptr<TLadderEvent> event) = 0;
    // The stake memory: an entry matches by selection id and a handicap
    // within 0.001. UpdateStakeInfo makes a missing entry (with sb1) first.
    virtual TStakeInfo* FindStakeInfo(qint32 exchangeId, qint32 marketId, double handicap,
                                      qint32 selectionId) = 0;
    virtual TStakeInfo* AddStakeInfo(qint32 exchangeId, qint32 marketId,
                                     std::unique_ptr<TStakeInfo> stakeInfo) = 0;
    virtual void UpdateStakeInfo(qint32 exchangeId, qint32 marketId, TStakeButton stakeButton,
                                 double handicap, qint32 selectionId) = 0;

    // Gives the market a strategy (none: takes its strategy away); true when
    // its strategy changed. Errors (a market not yet initialised) reach the
    // caller.
    virtual bool AssignStrategyToMarket(const std::shared_ptr<TAutoMarket>& market,
                                        const TAutoStrategy* strategy)
    {
        Q_UNUSED(market);
        Q_UNUSED(strategy);
        return false;
    }
    // A ladder's exchange chart download ended (a null picture when it
    // failed): every market view's columns showing the runner take it.
    virtual void UpdateLadderChart(qint32 exchangeId, qint32 marketId, TDateTime refreshTime,
        const QImage& chart, double handicap, qint32 selectionId)
    {
        Q_UNUSED(exchangeId);
        Q_UNUSED(marketId);
        Q_UNUSED(refreshTime);
        Q_UNUSED(chart);
        Q_UNUSED(handicap);
        Q_UNUSED(selectionId);
    }
    // The strategy editor changed strategies: the markets' copies follow.
    virtual void DoStrategiesChanged() {}
    // The watch list window lets go of its in-place strategy chooser.
    virtual void ReleaseStrCombo() {}
    // The trading panel as it stands now, read at each click; false (the
    // values untouched) when the host has no panel.
    virtual bool GetClickTradingParams(TClickTradingParams& params) const
    {
        Q_UNUSED(params);
        return false;
    }

    // ---- The header's commands --------------------------------------------------------------
    // The navigation menu's My Markets (false, nothing done without a menu).
    virtual bool IsInMyMarkets(qint32 marketId, qint32 exchangeId) const
    {
        Q_UNUSED(marketId);
        Q_UNUSED(exchangeId);
        return false;
    }
    virtual void AddMyMarket(const TMyMarketRequest& entry) { Q_UNUSED(entry); }
    virtual void RemoveMyMarket(qint32 marketId, qint32 exchangeId)
    {
        Q_UNUSED(marketId);
        Q_UNUSED(exchangeId);
    }
    // Raises what writing the file raises.
    virtual void SaveMyMarkets() {}
    // The main window's "Watch List..." command.
    virtual void ShowWatchListWindow() {}
    // Whether the window reads prices by polling (a manual refresh makes
    // sense) rather than from the stream.
    virtual bool HostPollsPrices() const { return true; }

    // ---- Separate market windows ------------------------------------------------------------
    // A separate market window registers while it is open.
    virtual void AddMarketViewForm(QWidget* form) { Q_UNUSED(form); }
    virtual void RemoveMarketViewForm(QWidget* form) { Q_UNUSED(form); }
    virtual int MarketViewFormCount() const { return 0; }
    // The window's own embedded market view; none without one.
    virtual TMarketViewFrame* MainMarketViewFrame() const { return nullptr; }
    // Shows the market in the window's own view.
    virtual void SwitchToMarket(const std::shared_ptr<TAutoMarket>& market) { Q_UNUSED(market); }
    // The navigation menu selects no market.
    virtual void DeselectNavigationMarket() {}
};

// The registered host; none when there is no such window.
IMarketViewHost* MarketViewHost();
void SetMarketViewHost(IMarketViewHost* host);
