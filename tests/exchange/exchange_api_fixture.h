#pragma once

#include <exchange/exchange_api.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <vector>

// An exchange client that answers from memory: each data operation counts
// one data request through the client's throttle, the bet operations count
// transactions by their lines, as a real client does, all under the instance
// lock. `OnCall` runs inside the instance lock (tests block or inspect there).
class TTestExchangeAPI : public TExchangeAPI {
public:
    TTestExchangeAPI() = default;

    bool GetMarket(int AExchangeId, int AMarketId, QString& AMarketInfo, QString& Runners,
                   QString& ASilksV2Data) override;
    bool GetAccountFunds(int AExchangeId, double& AvailBalance, double& CommissionDiscount,
                         double& Exposure) override;
    bool GetMarketPricesCompressed(int AExchangeId, int AMarketId, bool AInSimulation,
                                   TDateTime AMatchedSince, bool VirtualBets, bool TradedVolume,
                                   int BestPricesDepth, QString& APriceData, QString& AMarketInfo,
                                   QString& MatchedBets, QString& UnmatchedBets,
                                   QString& VoidedBets,
                                   QString& AMarketTradedVolumeCompressed) override;
    bool GetCompleteMarketPricesCompressed(int AExchangeId, int AMarketId, bool AInSimulation,
                                           TDateTime AMatchedSince, bool VirtualBets,
                                           bool TradedVolume, QString& APriceData,
                                           QString& AMarketInfo, QString& MatchedBets,
                                           QString& UnmatchedBets, QString& VoidedBets,
                                           QString& AMarketTradedVolumeCompressed) override;
    bool CancelBets(int AExchangeId, int AMarketId, bool AInSimulation, const QString& BetIds,
                    const QString& AUnmatchedBets, const QString& AMatchedBets,
                    QString& ACancelBetsRes) override;
    bool PlaceBets(int AExchangeId, int AMarketId, bool AInSimulation, const QString& Bets,
                   const QString& AUnmatchedBets, const QString& AMatchedBets, int InplayDelay,
                   QString& APlaceBetsRes, const QString& ACustomerRef = QString()) override;
    bool ChangeBPs(int AExchangeId, int AMarketId, bool AInSimulation,
                   const QString& Instructions, QString& InstructionResults) override;
    bool ReplaceBets(int AExchangeId, int AMarketId, bool AInSimulation, int AInplayDelay,
                     const QString& AReplaceBetsReq, QString& AReplaceBetsRes) override;
    bool GetMarketNavigationMenu(QString& AMenu) override;
    bool GetMUBets(int AExchangeId, int AMarketId, bool AInSimulation, TDateTime AMatchedSince,
                   QString& MatchedBets, QString& UnmatchedBets, QString& VoidedBets) override;

    QString SimulationAppKey() const override { return FSimulationKey; }

    QString FSimulationKey = QStringLiteral("SIM-KEY");
    std::function<void()> OnCall;

private:
    bool DataCall(const QString& method);
    bool BetCall(const QString& method, const QString& lines);
};

// Number of non-empty lines of a CR LF text.
int CountLines(const QString& text);

// Sets the program-wide simulation flag for a scope.
class TSimulationModeScope {
public:
    explicit TSimulationModeScope(bool value);
    ~TSimulationModeScope();
    TSimulationModeScope(const TSimulationModeScope&) = delete;
    TSimulationModeScope& operator=(const TSimulationModeScope&) = delete;

private:
    bool FPrevious;
};

// Sets the global session token for a scope and clears it afterwards.
class TSessionTokenScope {
public:
    explicit TSessionTokenScope(const QString& token);
    ~TSessionTokenScope();
    TSessionTokenScope(const TSessionTokenScope&) = delete;
    TSessionTokenScope& operator=(const TSessionTokenScope&) = delete;
};

// Installs a maker of TTestExchangeAPI clients for a scope.
class TTestCreatorScope {
public:
    TTestCreatorScope();
    explicit TTestCreatorScope(TSessionAPICreator creator);
    ~TTestCreatorScope();
    TTestCreatorScope(const TTestCreatorScope&) = delete;
    TTestCreatorScope& operator=(const TTestCreatorScope&) = delete;
};

// The stored transaction counters of the given client ids start and end
// empty (the settings live in the test location of the test main). Test
// programs run in parallel share that file, so every test keeps to client ids
// of its own.
class TBetCounterSettingsScope {
public:
    explicit TBetCounterSettingsScope(std::initializer_list<int> vendorClientIds);
    ~TBetCounterSettingsScope();
    TBetCounterSettingsScope(const TBetCounterSettingsScope&) = delete;
    TBetCounterSettingsScope& operator=(const TBetCounterSettingsScope&) = delete;

    static QString Value(const QString& name);
    static bool Contains(const QString& name);
    static void SetValue(const QString& name, const QString& value);

private:
    void Clear();
    std::vector<int> FIds;
};
