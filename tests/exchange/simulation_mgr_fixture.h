#pragma once

#include <exchange/simulation_mgr.h>
#include <model/thread_holders.h>

#include <QString>

#include <vector>

// A live market for the matcher's feeds: plain holders filled by the test.
class TTestSimMarket : public ISimulatedMarketSource {
public:
    struct TLevel {
        double Price = 0;
        double Amount = 0;
    };
    // The whole state of one runner as a refresh would leave it.
    struct TRunner {
        qint32 Id = 0;
        std::vector<TLevel> Back;
        std::vector<TLevel> Lay;
        std::vector<TLevel> Traded;
        double ActualSP = 0;
        double Handicap = 0;
    };

    explicit TTestSimMarket(int marketId = 1000, int exchangeId = 1);

    int SimExchangeId() const override { return FExchangeId; }
    int SimMarketId() const override { return FMarketId; }
    TThreadSelections& SimSelections() override { return FSelections; }
    TThreadMarketInfo& SimMarketInfo() override { return FMarketInfo; }

    // Replaces the runner with the same id and handicap, or adds it.
    void SetRunner(const TRunner& runner);
    void RemoveRunner(qint32 id, double handicap = 0);
    void SetStatus(const QString& status);
    void SetInplayDelay(int seconds);
    void SetBSPMarket(bool value);
    void SetTurningInplay(bool value);

private:
    int FExchangeId;
    int FMarketId;
    TThreadSelections FSelections;
    TThreadMarketInfo FMarketInfo;
};
