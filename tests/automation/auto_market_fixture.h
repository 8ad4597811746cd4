#pragma once

#include <automation/auto_market.h>
#include <exchange/exchange_api.h>
#include <market/trans_queue.h>
#include <model/bet_records.h>
#include <model/market_notifier.h>
#include <tests/support/test_support.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// An automated market whose header, selections and bets a test sets through
// the market's own holders and bet application, and which counts its
// bets-refreshed processing.
class TScriptedAutoMarket : public TAutoMarket {
public:
    using TAutoMarket::TAutoMarket;
    using TAutoMarket::AddUncheckedTradingBet;
    using TAutoMarket::ApplyCancelledBets;
    using TAutoMarket::SetInitialized;

    void SetHeader(const QString& status, qint32 inplayDelay, bool turningInplay);
    void SetInplayDelay(qint32 inplayDelay);
    // A selection with best back and lay prices.
    void AddSelection(qint32 selectionId, double handicap = 0, double back = 0, double lay = 0);
    // The selection's last traded price.
    void SetLastPriceMatched(qint32 selectionId, double price, double handicap = 0);
    // Applies bet lines (EncodeBetLine) as a bets refresh does, running the
    // bets-refreshed processing.
    void PushBets(const QStringList& matchedLines, const QStringList& unmatchedLines);
    int BetsHookCount() const { return FBetsHookCount.load(); }

protected:
    void AfterRefreshBets(TObject* sender, const Exception* error) override;

private:
    std::atomic<int> FBetsHookCount{0};
};

// An unmatched exchange bet line of the test market.
QString UnmatchedLine(const QString& betId, qint64 selectionId, TBidType side, double price = 2.0,
                      double size = 5, double handicap = 0, TBetCategory category = bcE,
                      TBetPersistence persistence = bpNone);
QString PlaceLine(qint64 selectionId, TBidType side = btBack, TBetPersistence persistence = bpNone,
                  double price = 2.0, double stake = 5, double handicap = 0);
QString ReplaceLine(const QString& betId, double currentPrice, double newPrice);
// `count` cancel lines for bets "1", "2", ...
QString CancelLines(int count);
// Report lines as the exchange client gives them back.
QString PlaceReport(const QString& betId, TBidType side, double price, double size, qint64 selectionId = 11);
QString CancelReport(const QString& betId, bool success, double sizeCancelled, TBidType side = btBack,
                     const QString& errorCode = {});
// A matched portion of a bet on selection 11, or on the one given.
QString MatchedLine(const QString& betId, TBidType side, double price, double size, const QString& matchId,
                    qint64 selectionId = 11);

// A transaction queue that records what it is given, stamps ProcessedTime
// on the program's clock and completes each request on a thread of its own,
// through the one completion every queue uses: with the scripted result or
// error, at once or when the test releases it.
class TFakeTransQueue : public ITransQueue {
public:
    TFakeTransQueue() = default;
    // Completes whatever is still held (as terminated) and joins its threads.
    ~TFakeTransQueue() override;
    TFakeTransQueue(const TFakeTransQueue&) = delete;
    TFakeTransQueue& operator=(const TFakeTransQueue&) = delete;

    void AddReqToQueue(const IRequestPtr& ATransReq) override;

    // How the next completions end: the result text, or the error when its
    // message is not empty.
    void SetResult(const QString& transRes);
    void SetError(const QString& message);
    // Work out the result per request instead (empty error: success).
    std::function<std::pair<QString, QString>(const IRequestPtr&)> Script;
    // Held requests wait for Release.
    void SetHold(bool hold);
    // Refuse every request as a stopping queue does.
    void SetRefuse(bool refuse);
    // Completes `count` held requests (all when negative), oldest first.
    void Release(int count = -1);

    std::vector<IRequestPtr> Requests() const;
    int Count() const;
    int CompletedCount() const { return FCompleted.load(); }
    // Joins every completion thread started so far.
    void Drain();

private:
    void Complete(const IRequestPtr& request);

    mutable std::mutex FLock;
    std::vector<IRequestPtr> FRequests;
    std::deque<IRequestPtr> FHeld;
    std::vector<std::thread> FThreads;
    QString FResult = QStringLiteral("OK");
    QString FError;
    bool FHold = false;
    bool FRefuse = false;
    std::atomic<int> FCompleted{0};
};

// Puts a fake queue in place of the program's one for its lifetime.
class TScopedFakeQueue {
public:
    TScopedFakeQueue();
    ~TScopedFakeQueue();
    TScopedFakeQueue(const TScopedFakeQueue&) = delete;
    TScopedFakeQueue& operator=(const TScopedFakeQueue&) = delete;
    TFakeTransQueue& operator*() const { return *FQueue; }
    TFakeTransQueue* operator->() const { return FQueue.get(); }

private:
    std::shared_ptr<TFakeTransQueue> FQueue = std::make_shared<TFakeTransQueue>();
};

// Records the messages a market shows (user-interface thread).
class TMessageListener : public TMarketListener {
public:
    void HandleAsyncMessageDlg(TBaseMarketNotifier* sender, const QString& msg, TMsgDlgType dlgType,
                               TMsgDlgButtons buttons) override;
    void HandleTransListChange(TBaseMarketNotifier* sender, TListChange flag) override;
    QStringList Messages;
    int TransListChanges = 0;
};

// An exchange client that is never asked anything by these tests: a market
// holds it as its own session.
class TIdleExchangeAPI : public TExchangeAPI {
public:
    bool GetMarket(int, int, QString&, QString&, QString&) override { return false; }
    bool GetAccountFunds(int, double&, double&, double&) override { return false; }
    bool GetMarketPricesCompressed(int, int, bool, TDateTime, bool, bool, int, QString&, QString&, QString&,
                                   QString&, QString&, QString&) override
    {
        return false;
    }
    bool GetCompleteMarketPricesCompressed(int, int, bool, TDateTime, bool, bool, QString&, QString&,
                                           QString&, QString&, QString&, QString&) override
    {
        return false;
    }
    bool CancelBets(int, int, bool, const QString&, const QString&, const QString&, QString&) override
    {
        return false;
    }
    bool PlaceBets(int, int, bool, const QString&, const QString&, const QString&, int, QString&,
                   const QString&) override
    {
        return false;
    }
    bool ChangeBPs(int, int, bool, const QString&, QString&) override { return false; }
    bool ReplaceBets(int, int, bool, int, const QString&, QString&) override { return false; }
    bool GetMarketNavigationMenu(QString&) override { return false; }
    bool GetMUBets(int, int, bool, TDateTime, QString&, QString&, QString&) override { return false; }
};
