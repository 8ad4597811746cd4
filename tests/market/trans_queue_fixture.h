#pragma once

#include <exchange/exchange_api.h>
#include <market/bet_requests.h>
#include <model/exception.h>

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One bet operation a test session received.
struct TQueueBetCall {
    QString Method; // "PlaceBets", "CancelBets", "ReplaceBets", "ChangeBPs"
    int ExchangeId = 0;
    int MarketId = 0;
    bool InSimulation = false;
    QString Lines;
    QString UnmatchedBets;
    QString MatchedBets;
    int InplayDelay = -1; // -1 for operations without one
    const TExchangeAPI* Session = nullptr;
};

// How the test sessions answer a bet operation.
enum class TQueueAnswer { Succeed, ReturnFalse, RaiseExchangeError, RaiseStdError };

// The exchange the test sessions of the transaction queue talk to, kept in
// memory and shared by every session the queue makes. While it lives it is
// the maker of exchange clients and the program has a session token. Each bet
// operation is recorded when it arrives; with blocking on it then waits until
// the test lets it go (Release) or blocking ends. Its answer is the method
// and the lines ("PlaceBets|<lines>").
class TQueueTestExchange {
public:
    explicit TQueueTestExchange(const QString& token = QStringLiteral("queue-test-token"));
    ~TQueueTestExchange();
    TQueueTestExchange(const TQueueTestExchange&) = delete;
    TQueueTestExchange& operator=(const TQueueTestExchange&) = delete;

    void SetAnswer(TQueueAnswer answer);
    void SetBlocking(bool blocking);
    // Lets `count` blocked (or future) operations go, oldest first.
    void Release(int count = 1);

    std::vector<TQueueBetCall> Calls() const;
    // Operations that have returned, in the order they returned.
    std::vector<TQueueBetCall> Finished() const;
    int InFlight() const;
    bool WaitForCalls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool WaitForInFlight(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool WaitForFinished(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The sessions made so far, in creation order (expired once freed).
    std::vector<std::weak_ptr<TExchangeAPI>> Sessions() const;
    int SessionsMade() const;

    // Called by the test sessions.
    bool BetCall(TQueueBetCall call, QString& result);

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    TQueueAnswer FAnswer = TQueueAnswer::Succeed;
    bool FBlocking = false;
    int FPermits = 0;
    int FInFlight = 0;
    std::vector<TQueueBetCall> FCalls;
    std::vector<TQueueBetCall> FFinished;
    std::vector<std::weak_ptr<TExchangeAPI>> FSessions;
};

// An exchange client whose bet operations go to a TQueueTestExchange; its data
// operations answer empty.
class TQueueTestAPI : public TExchangeAPI {
public:
    explicit TQueueTestAPI(TQueueTestExchange& exchange)
        : FExchange(exchange)
    {
    }

    bool GetMarket(int, int, QString&, QString&, QString&) override { return true; }
    bool GetAccountFunds(int, double&, double&, double&) override { return true; }
    bool GetMarketPricesCompressed(int, int, bool, TDateTime, bool, bool, int, QString&, QString&,
                                   QString&, QString&, QString&, QString&) override
    {
        return true;
    }
    bool GetCompleteMarketPricesCompressed(int, int, bool, TDateTime, bool, bool, QString&,
                                           QString&, QString&, QString&, QString&,
                                           QString&) override
    {
        return true;
    }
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
    bool GetMarketNavigationMenu(QString&) override { return true; }
    bool GetMUBets(int, int, bool, TDateTime, QString&, QString&, QString&) override
    {
        return true;
    }

private:
    TQueueTestExchange& FExchange;
};

// A market that submits requests: it lists them in process until the queue
// has them dropped. Owned by a shared_ptr, as markets are.
class TTestTransReqOwner : public ITransReqOwner,
                           public std::enable_shared_from_this<TTestTransReqOwner> {
public:
    explicit TTestTransReqOwner(qint32 inplayDelay = 0)
        : FInplayDelay(inplayDelay)
    {
    }

    // Sets Market, lists the request and returns it.
    template <typename TReqPtr>
    TReqPtr Submit(const TReqPtr& request)
    {
        request->SetMarket(weak_from_this());
        std::lock_guard<std::mutex> lock(FLock);
        FInProcess.push_back(request);
        return request;
    }

    void RemoveTransReq(const ITransReqPtr& ATransReq) override;
    qint32 TransReqInplayDelay() override { return FInplayDelay; }

    int InProcessCount() const;
    int RemoveCount() const;

private:
    const qint32 FInplayDelay;
    mutable std::mutex FLock;
    std::vector<ITransReqPtr> FInProcess;
    int FRemoveCount = 0;
};

// What the completion callbacks of one request saw.
struct TCompletionRecord {
    int OnCompleteCount = 0;
    int CompleteProcCount = 0;
    // Order of the calls: "OnComplete", "CompleteProc".
    std::vector<QString> Order;
    QString ErrorMessage;
    QString ErrorClassName;
    bool Failed = false;
    bool CompletedInCallback = false;
    // The owner's count of requests in process during OnComplete.
    int InProcessDuringCallback = -1;
};

// Installs OnComplete and CompleteProc handlers that record into a shared
// record, and lets tests wait for completion.
class TCompletionProbe {
public:
    TCompletionProbe() = default;

    void Attach(const IRequestPtr& request,
                const std::shared_ptr<TTestTransReqOwner>& owner = nullptr);
    TCompletionRecord Record() const;
    bool WaitForCompletion(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    struct TShared {
        std::mutex Lock;
        std::condition_variable Changed;
        TCompletionRecord Record;
    };
    std::shared_ptr<TShared> FShared = std::make_shared<TShared>();
};

// Polls `condition` (without running the event loop) until it holds or the
// time-out passes; whether it holds at the end.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Place, cancel, replace and update lines for the tests.
QString TestPlaceLine(double stake = 5, double price = 2.5);
QString TestCancelLine(int betId = 1001);
QString TestReplaceLine(int betId = 1001);
QString TestUpdateLine(int betId = 1001);
