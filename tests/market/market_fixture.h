#pragma once

#include <market/transaction_market.h>

#include <exchange/bf_api_exception.h>
#include <exchange/exchange_api.h>
#include <model/exception.h>
#include <model/market_notifier.h>
#include <tests/support/test_support.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <ostream>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// One call of the scripted exchange client.
struct TScriptedCall {
    QString Operation; // "GetMarket", "GetMarketPricesCompressed", ...
    int ExchangeId = 0;
    int MarketId = 0;
    bool InSimulation = false;
    TDateTime MatchedSince = 0;
    bool VirtualBets = false;
    bool TradedVolume = false;
    int BestPricesDepth = -1;
    std::thread::id Thread;
};

// An exchange client for unit tests of the market's frame: answers the
// market reads with the texts it is given, or fails or declines as told, and
// records every call. Exchange traffic itself is tested against the local
// exchange.
class TScriptedExchangeAPI : public TExchangeAPI {
public:
    // Answers.
    QString MarketInfo, Runners, Silks;
    QString PriceData, PricesHeader, MatchedBets, UnmatchedBets, VoidedBets, TradedVolume;
    // Every read answers false (nothing read).
    std::atomic<bool> Decline{false};
    // Every read raises EBFAPIException with this message when not empty.
    QString FailMessage;
    // Runs inside every read, before it answers (on the reading thread).
    std::function<void(const QString& operation)> OnCall;

    std::vector<TScriptedCall> Calls() const;
    int CallCount() const;

    bool GetMarket(int AExchangeId, int AMarketId, QString& AMarketInfo, QString& ARunners,
                   QString& ASilksV2Data) override;
    bool GetMarketPricesCompressed(int AExchangeId, int AMarketId, bool AInSimulation,
                                   TDateTime AMatchedSince, bool VirtualBets, bool ATradedVolume,
                                   int BestPricesDepth, QString& APriceData, QString& AMarketInfo,
                                   QString& AMatchedBets, QString& AUnmatchedBets,
                                   QString& AVoidedBets, QString& AMarketTradedVolumeCompressed) override;
    bool GetCompleteMarketPricesCompressed(int AExchangeId, int AMarketId, bool AInSimulation,
                                           TDateTime AMatchedSince, bool VirtualBets,
                                           bool ATradedVolume, QString& APriceData,
                                           QString& AMarketInfo, QString& AMatchedBets,
                                           QString& AUnmatchedBets, QString& AVoidedBets,
                                           QString& AMarketTradedVolumeCompressed) override;
    bool GetMUBets(int AExchangeId, int AMarketId, bool AInSimulation, TDateTime AMatchedSince,
                   QString& AMatchedBets, QString& AUnmatchedBets, QString& AVoidedBets) override;

    // Not used by the market object: they raise.
    bool GetAccountFunds(int, double&, double&, double&) override;
    bool CancelBets(int, int, bool, const QString&, const QString&, const QString&, QString&) override;
    bool PlaceBets(int, int, bool, const QString&, const QString&, const QString&, int, QString&,
                   const QString&) override;
    bool ChangeBPs(int, int, bool, const QString&, QString&) override;
    bool ReplaceBets(int, int, bool, int, const QString&, QString&) override;
    bool GetMarketNavigationMenu(QString&) override;

private:
    bool Answer(TScriptedCall call);
    // Both price reads record their call and hand out the same scripted texts.
    bool AnswerPrices(const TScriptedCall& call, QString& APriceData, QString& AMarketInfo,
                      QString& AMatchedBets, QString& AUnmatchedBets, QString& AVoidedBets,
                      QString& AMarketTradedVolumeCompressed);

    mutable std::mutex FLock;
    std::vector<TScriptedCall> FCalls;
};

// One hook call of the test market.
struct THookCall {
    QString Hook;
    bool SenderIsMarket = false;
    bool SenderIsNull = false;
    QString ErrorClass; // "" without error
    QString ErrorMessage;
    bool OnMainThread = false;
    bool InAsync = false;
};

// The smallest automated market: the hooks of the automated market record
// their calls (and may be told to fail or to wait), and the price and bets
// applications record what they were given.
class TTestAutoMarket : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;

    // Hook names to raise Exception("<hook> failed") in.
    QStringList FailingHooks;
    // Runs at the start of every hook, before it records (on its thread).
    std::function<void(const QString& hook)> OnHook;
    // Raise from ApplyMarketPricesData / ApplyBetsData when not empty.
    QString FailApplyPrices;
    QString FailApplyBets;

    std::vector<THookCall> HookCalls() const;
    QStringList HookNames() const;
    int HookCount(const QString& hook) const;
    std::vector<TMarketPricesRead> PriceReads() const;
    struct TBetsApplication {
        QString Matched, Unmatched, Voided;
        bool VersionChanged = false;
        bool RemovedChanged = false;
        TDateTime MatchedSince = 0;
    };
    std::vector<TBetsApplication> BetsApplications() const;
    struct TStartChange {
        TDateTime NewStart = 0;
        TDateTime OldStart = 0;
    };
    std::vector<TStartChange> StartChanges() const;
    int RecalcCount() const { return FRecalcCount.load(); }
    int RaceDistanceCount() const { return FRaceDistanceCount.load(); }
    int BFAPIChangeCount() const { return FBFAPIChangeCount.load(); }
    void ClearRecords();

    void SetInitialized(bool value) override;
    void RecalcSelectionsPL() override;
    void UpdateRaceDistance() override;

    // The protected steps, opened for tests.
    using TReadOnlyMarket::CompletePushedRefresh;
    using TReadOnlyMarket::HandleMarketVersionChange;
    using TReadOnlyMarket::HybridCount;

protected:
    void AfterRefreshBets(TObject* sender, const Exception* error) override;
    void AfterRefreshMarket(TObject* sender, const Exception* error) override;
    void AfterRefreshMarketPricesStandard(TObject* sender, const Exception* error) override;
    void AfterRefreshMarketPricesHybrid(TObject* sender, const Exception* error) override;
    void AfterRefreshMarketPricesComplete(TObject* sender, const Exception* error) override;
    void AfterBFAPIChange() override;
    void HandleMarketStartTimeChange(TDateTime aNewStartTime, TDateTime aOldStartTime) override;
    void ApplyMarketPricesData(const TMarketPricesRead& read) override;
    void ApplyBetsData(const QString& matched, const QString& unmatched, bool versionChanged,
                       bool removedChanged, TDateTime matchedSince, const QString& voided) override;

private:
    void Record(const QString& hook, TObject* sender, const Exception* error);

    mutable std::mutex FLock;
    std::vector<THookCall> FHookCalls;
    std::vector<TMarketPricesRead> FPriceReads;
    std::vector<TBetsApplication> FBetsApplications;
    std::vector<TStartChange> FStartChanges;
    std::atomic<int> FRecalcCount{0};
    std::atomic<int> FRaceDistanceCount{0};
    std::atomic<int> FBFAPIChangeCount{0};
};

// One notification a listener received.
struct TNotification {
    QString Kind; // "Market", "Bets", "PricesStandard", "PricesHybrid", "PricesComplete"
    QString ErrorClass;
    QString ErrorMessage;
    bool OnMainThread = false;
    TBaseMarketNotifier* Sender = nullptr;
};

// A listener that records what it receives (on the user-interface thread).
class TRecordingListener : public TMarketListener {
public:
    void HandleRefreshBets(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarket(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesStandard(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesHybrid(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesComplete(TBaseMarketNotifier* sender, const Exception* error) override;

    std::vector<TNotification> Received;
    int Count(const QString& kind) const;
    // The last notification of that kind, if any.
    std::optional<TNotification> Last(const QString& kind) const;

private:
    void Add(const QString& kind, TBaseMarketNotifier* sender, const Exception* error);
};

// Texts of the market records, for the tests.
QString MarketInfoText(int eventTypeId, int eventId, const QString& marketName, TDateTime start,
                       const QString& bettingTypeWord = QStringLiteral("ODDS"));
QString RunnerLine(int selectionId, const QString& name, double handicap = 0, int sortPriority = 1);
QString SilkLine(int selectionId, const QString& coloursFile, int cloth = 1, int stall = 2);
