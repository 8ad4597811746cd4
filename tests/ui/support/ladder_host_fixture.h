#pragma once

#include <ui/marketview/market_view_host.h>

#include <memory>
#include <utility>
#include <vector>

// The main window's ladder memory for the market view's tests, benchmarks and
// pictures: the ladder events of every market, and the stake buttons
// recorded.
class TLadderHost : public IMarketViewHost {
public:
    void ShowStartPage() override {}
    void HideStartPage() override {}
    void UpdateMarketMan(QWidget*) override {}
    TBetfair* HostSession() override { return nullptr; }
    bool HostLoggedIn() const override { return true; }
    TLadderEvent* FindLadderEvent(qint32 marketId, qint32 exchangeId) override
    {
        for (const auto& event : Events)
            if (event->MarketId == marketId && event->ExchangeId == exchangeId)
                return event.get();
        return nullptr;
    }
    TLadderEvent* AddLadderEvent(std::unique_ptr<TLadderEvent> event) override
    {
        Events.push_back(std::move(event));
        return Events.back().get();
    }
    TStakeInfo* FindStakeInfo(qint32, qint32, double, qint32 selectionId) override
    {
        for (TStakeInfo& info : Memory)
            if (info.SelectionId == selectionId)
                return &info;
        return nullptr;
    }
    TStakeInfo* AddStakeInfo(qint32, qint32, std::unique_ptr<TStakeInfo>) override { return nullptr; }
    void UpdateStakeInfo(qint32, qint32, TStakeButton button, double, qint32 selectionId) override
    {
        Stakes.push_back({selectionId, button});
    }
    std::vector<std::unique_ptr<TLadderEvent>> Events;
    // The stake memory the tests set up.
    std::vector<TStakeInfo> Memory;
    std::vector<std::pair<qint32, TStakeButton>> Stakes;
};

// The trading panel with "Confirm" ticked and stakes of 5: clicks that bet
// ask through the confirmation dialogs.
class TConfirmingHost : public TLadderHost {
public:
    bool GetClickTradingParams(TClickTradingParams& params) const override
    {
        params = TClickTradingParams();
        params.Confirm = true;
        params.BackStake = 5;
        params.LayStake = 5;
        return true;
    }
};
