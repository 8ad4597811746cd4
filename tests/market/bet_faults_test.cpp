// Bets under faults: every bet request runs through the real transaction
// queue and exchange client against the local exchange, which loses,
// delays, refuses or half-applies the call; then the market reads its bets
// once. Whatever happened, the market must list exactly what the exchange
// holds, the request must not claim what the exchange did not do, and no
// request may reach the exchange twice.

#include <market/trans_queue.h>
#include <market/transaction_market.h>

#include <exchange/betfair_api.h>
#include <exchange/http_client.h>
#include <model/bet_records.h>
#include <model/main_thread_notify.h>
#include <model/record_fields.h>
#include <model/thread_holders.h>
#include <tests/exchange_double/betting_faults.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>

#include "trans_queue_fixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int TheExchangeId = 1;
constexpr int FirstMarketId = 5001;
constexpr qint64 Selections[] = {11, 22, 33};
// Every market offers a little to back and to lay around 3.0, so that some
// bets match at once and others wait.
constexpr double OfferPrice = 3.0;

std::string MarketText(int marketId)
{
    return "1." + std::to_string(marketId);
}

// The text by which the local exchange tells a market's calls apart.
std::string MarketBodyText(int marketId)
{
    return "\"marketId\":\"" + MarketText(marketId) + "\"";
}

TDoubleMarket FaultMarket(int marketId)
{
    TDoubleMarket market;
    market.MarketId = MarketText(marketId);
    market.EventTypeId = "7"; // not soccer: the market may read incrementally
    for (const qint64 id : Selections) {
        TDoubleRunner runner;
        runner.SelectionId = id;
        runner.Name = "Runner " + std::to_string(id);
        runner.AvailableToBack = {{OfferPrice, 6}};
        runner.AvailableToLay = {{OfferPrice + 0.1, 6}};
        market.Runners.push_back(runner);
    }
    return market;
}

// A market object that submits bet requests as the automated market does:
// it lists them in process until the queue has them dropped.
class TBetsMarket : public TTransactionMarket, public ITransReqOwner {
public:
    using TTransactionMarket::TTransactionMarket;

    void Submit(const ITransReqPtr& request, const std::shared_ptr<TBetsMarket>& self)
    {
        request->SetExchangeId(TheExchangeId);
        request->SetMarketId(MarketId());
        request->SetMarket(std::weak_ptr<ITransReqOwner>(std::shared_ptr<ITransReqOwner>(self)));
        std::lock_guard<std::mutex> lock(FLock);
        FInProcess.push_back(request);
    }

    void RemoveTransReq(const ITransReqPtr& request) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        std::erase(FInProcess, request);
    }
    qint32 TransReqInplayDelay() override { return 0; }
    void UpdateRaceDistance() override {}

    int InProcessCount() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return static_cast<int>(FInProcess.size());
    }
    QString LastBetsError() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FBetsError;
    }

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override {}
    void AfterRefreshBets(TObject* sender, const Exception* error) override
    {
        TTransactionMarket::AfterRefreshBets(sender, error);
        std::lock_guard<std::mutex> lock(FLock);
        FBetsError = error ? error->Message() : QString();
    }

private:
    mutable std::mutex FLock;
    std::vector<ITransReqPtr> FInProcess;
    QString FBetsError;
};

// One bet as the exchange holds it and as a market lists it: the unmatched
// remainder of a bet, or one match of it.
struct TBetKey {
    QString BetId;
    QString MatchId; // "" for the unmatched remainder
    bool operator<(const TBetKey& other) const
    {
        return std::tie(BetId, MatchId) < std::tie(other.BetId, other.MatchId);
    }
};

struct TBetShape {
    qint64 SelectionId = 0;
    double Price = 0;
    double Size = 0;
    TBetPersistence Persistence = bpNone; // unmatched remainders only
    bool operator==(const TBetShape& other) const
    {
        return SelectionId == other.SelectionId && std::fabs(Price - other.Price) < 0.001
            && std::fabs(Size - other.Size) < 0.001 && Persistence == other.Persistence;
    }
};

TBetPersistence PersistenceOf(const std::string& word)
{
    return word == "PERSIST" ? bpIP : word == "MARKET_ON_CLOSE" ? bpSP : bpNone;
}

std::map<TBetKey, TBetShape> BookBets(const std::vector<TDoubleOrder>& orders)
{
    std::map<TBetKey, TBetShape> bets;
    for (const TDoubleOrder& order : orders) {
        const QString betId = QString::fromStdString(order.BetId);
        if (order.SizeRemaining > 0.001)
            bets[{betId, QString()}] = {order.SelectionId, order.Price, order.SizeRemaining,
                                        PersistenceOf(order.PersistenceType)};
        for (const TDoubleMatch& match : order.Matches)
            bets[{betId, QString::fromStdString(match.MatchId)}] = {order.SelectionId, match.Price,
                                                                    match.Size, bpNone};
    }
    return bets;
}

std::map<TBetKey, TBetShape> MarketBets(TBetsMarket& market)
{
    std::map<TBetKey, TBetShape> bets;
    {
        auto unmatched = market.UnmatchedBets().ReadLocked();
        for (int i = 0; i < unmatched->Count(); ++i) {
            const TSingleBet& bet = (*unmatched)[i];
            bets[{bet.BetRefId(), QString()}] = {bet.ContenderId(), bet.Odds(), bet.Stake(),
                                                 bet.BetPersistence()};
        }
    }
    auto matched = market.MatchedBets().ReadLocked();
    for (int i = 0; i < matched->Count(); ++i) {
        const TSingleBet& bet = (*matched)[i];
        bets[{bet.BetRefId(), bet.MatchId()}] = {bet.ContenderId(), bet.Odds(), bet.Stake(), bpNone};
    }
    return bets;
}

// What a market lists against what the exchange holds.
struct TBookDiff {
    int Lost = 0;    // held by the exchange, not listed (or listed otherwise)
    int Phantom = 0; // listed, not held (or held otherwise)
    std::string Details;
};

TBookDiff CompareWithBook(TBetsMarket& market, const std::vector<TDoubleOrder>& orders)
{
    const auto book = BookBets(orders);
    const auto listed = MarketBets(market);
    TBookDiff diff;
    auto shapeOf = [](const std::map<TBetKey, TBetShape>& bets, const TBetKey& key) {
        const auto found = bets.find(key);
        if (found == bets.end())
            return std::string("none");
        char text[96];
        std::snprintf(text, sizeof text, "%lld %.2f@%.2f p%d", static_cast<long long>(found->second.SelectionId),
                      found->second.Size, found->second.Price, static_cast<int>(found->second.Persistence));
        return std::string(text);
    };
    auto describe = [&](const char* what, const TBetKey& key) {
        if (diff.Details.size() < 600)
            diff.Details += std::string(what) + " " + key.BetId.toStdString() + "/" + key.MatchId.toStdString()
                + " (exchange " + shapeOf(book, key) + ", market " + shapeOf(listed, key) + "); ";
    };
    for (const auto& [key, shape] : book) {
        const auto found = listed.find(key);
        if (found == listed.end() || !(found->second == shape)) {
            ++diff.Lost;
            describe("lost", key);
        }
    }
    for (const auto& [key, shape] : listed) {
        const auto found = book.find(key);
        if (found == book.end() || !(found->second == shape)) {
            ++diff.Phantom;
            describe("phantom", key);
        }
    }
    return diff;
}

// Bets the exchange holds twice for one action: place lines carry a stake no
// other line has, and a replaced bet has one replacement at most.
int DoubledBets(const std::vector<TDoubleOrder>& orders)
{
    std::map<long long, int> placedByStake;
    std::map<std::string, int> replacements;
    for (const TDoubleOrder& order : orders) {
        if (order.ReplacedBetId.empty())
            ++placedByStake[std::llround(order.Size * 100)];
        else
            ++replacements[order.ReplacedBetId];
    }
    int doubled = 0;
    for (const auto& [stake, count] : placedByStake)
        doubled += count - 1;
    for (const auto& [betId, count] : replacements)
        doubled += count - 1;
    return doubled;
}

enum class TOperation { Place, Cancel, Update, Replace };

const char* RouteOf(TOperation operation)
{
    switch (operation) {
    case TOperation::Place:
        return "placeOrders";
    case TOperation::Cancel:
        return "cancelOrders";
    case TOperation::Update:
        return "updateOrders";
    case TOperation::Replace:
        return "replaceOrders";
    }
    return "";
}

// The kinds of fault, as the table and the soak arm them.
using TFault = TBettingFault;

// Everything one bet operation did and what came of it.
struct TActionResult {
    bool Completed = false;
    bool Failed = false;
    QString Error;
    QString Report;
    int Calls = 0; // calls of the operation's route for this action
};

// The outcome claims only what the exchange did: every report line of a
// request that completed without error is checked against the book.
std::string UntrueClaims(TOperation operation, const TActionResult& result, int instructionCount,
                         const TDoubleBetting& betting)
{
    if (result.Failed)
        return {};
    const QStringList lines = SplitRecordLines(result.Report);
    std::string untrue;
    if (operation != TOperation::Replace && lines.size() != instructionCount)
        untrue += "success with " + std::to_string(lines.size()) + " report lines for "
            + std::to_string(instructionCount) + " instructions; ";
    for (const QString& line : lines) {
        switch (operation) {
        case TOperation::Place: {
            TPlaceReport report;
            if (!DecodePlaceReport(line, report)) {
                untrue += "unreadable place line; ";
            } else if (!report.BetId.isEmpty()
                       && betting.Order(report.BetId.toStdString()).BetId.empty()) {
                untrue += "placed " + report.BetId.toStdString() + " is not held; ";
            }
            break;
        }
        case TOperation::Cancel: {
            TCancelReport report;
            if (!DecodeCancelReport(line, report))
                untrue += "unreadable cancel line; ";
            else if (report.Success && betting.Order(report.BetId.toStdString()).Executable())
                untrue += "cancelled " + report.BetId.toStdString() + " still stands; ";
            break;
        }
        case TOperation::Update: {
            TUpdateReport report;
            if (!DecodeUpdateReport(line, report))
                untrue += "unreadable update line; ";
            else if (report.Success
                     && PersistenceOf(betting.Order(report.BetId.toStdString()).PersistenceType)
                         != report.NewPersistence)
                untrue += "updated " + report.BetId.toStdString() + " keeps its persistence; ";
            break;
        }
        case TOperation::Replace: {
            TReplaceReport report;
            if (!DecodeReplaceReport(line, report)) {
                untrue += "unreadable replace line; ";
                break;
            }
            const TDoubleOrder added = betting.Order(report.NewBetId.toStdString());
            if (added.BetId.empty() || added.ReplacedBetId != report.CancelledBetId.toStdString())
                untrue += "replacement " + report.NewBetId.toStdString() + " is not held; ";
            if (betting.Order(report.CancelledBetId.toStdString()).Executable())
                untrue += "replaced " + report.CancelledBetId.toStdString() + " still stands; ";
            break;
        }
        }
    }
    return untrue;
}

class BetFaultsTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        Betting = std::make_unique<TDoubleBetting>();
        Betting->Install(Double());
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        Queue = std::make_unique<TTransQueueThread>(QString(), QString::fromStdString(Token));
        Queue->Start();
    }

    void TearDown() override
    {
        Double().ClearFaults();
        Queue.reset();
        for (const auto& [id, market] : Markets)
            EXPECT_EQ(market->InProcessCount(), 0) << id;
        EXPECT_TRUE(WaitUntil([] { return RunningWorkerThreadCount() == 0; }, 15s));
        QCoreApplication::processEvents();
        Markets.clear();
        ReadAPIs = {};
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        Betting.reset();
    }

    std::shared_ptr<TBetsMarket> AddMarket(int marketId)
    {
        Betting->AddMarket(FaultMarket(marketId));
        std::lock_guard<std::mutex> lock(FMarketsLock);
        auto market = std::make_shared<TBetsMarket>(TheExchangeId, marketId);
        market->MarketInfo().WriteLocked()->SetMarketStatus(QStringLiteral("OPEN"));
        // A few clients read for all markets: each kept connection holds a
        // worker of the local exchange.
        std::shared_ptr<TBetfairAPI>& api = ReadAPIs[Markets.size() % ReadAPIs.size()];
        if (!api) {
            api = std::make_shared<TBetfairAPI>();
            api->SetSessionToken(QString::fromStdString(Token));
        }
        market->SetBFAPI(api);
        Markets[marketId] = market;
        return market;
    }

    size_t RouteCalls(const char* route, int marketId) const
    {
        size_t count = 0;
        for (const TDoubleCall& call : Double().CallsTo(TExchangeDouble::BettingPath(route)))
            count += call.Body.find(MarketBodyText(marketId)) != std::string::npos ? 1 : 0;
        return count;
    }

    // Queues the request for the market and waits for its completion.
    TActionResult Run(const std::shared_ptr<TBetsMarket>& market, const ITransReqPtr& request,
                      TOperation operation)
    {
        const size_t before = RouteCalls(RouteOf(operation), market->MarketId());
        market->Submit(request, market);
        TCompletionProbe probe;
        probe.Attach(request);
        Queue->AddReqToQueue(request);
        TActionResult result;
        result.Completed = probe.WaitForCompletion(90s);
        result.Failed = probe.Record().Failed;
        result.Error = probe.Record().ErrorMessage;
        result.Report = request->TransRes();
        result.Calls = static_cast<int>(RouteCalls(RouteOf(operation), market->MarketId()) - before);
        return result;
    }

    // One bets read of the market; its error, "" when it read.
    static QString Refresh(TBetsMarket& market)
    {
        // The exchange serves three bet reads of an account at a time and
        // refuses more; the rows read at once, so a refused read is made
        // again, as the next poll would.
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        for (;;) {
            market.AsyncRefreshBetsInternal();
            // Generous: under a sanitiser dozens of markets read at once.
            if (!WaitUntil([&] { return !market.InAsync(); }, 90s))
                return QStringLiteral("the bets read did not end");
            const QString error = market.LastBetsError();
            if (!error.startsWith(QLatin1String("TOO_MANY_REQUESTS")) || std::chrono::steady_clock::now() > deadline)
                return error;
            std::this_thread::yield();
        }
    }

    std::unique_ptr<TDoubleBetting> Betting;
    std::unique_ptr<TTransQueueThread> Queue;
    std::array<std::shared_ptr<TBetfairAPI>, 4> ReadAPIs;
    std::mutex FMarketsLock;
    std::map<int, std::shared_ptr<TBetsMarket>> Markets;
};

// Stakes no other place line of the test has, so that a bet placed twice
// shows in the book.
class TStakes {
public:
    double Next() { return (FCents.fetch_add(1) + 200) / 100.0; }

private:
    std::atomic<int> FCents{0};
};

// Backs and lays by turns: `waiting` ones far from the offers, the others at
// the offered price, where the backs match at once and the lays wait.
QString PlaceLines(int count, TStakes& stakes, bool waiting)
{
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        const TBidType side = i % 2 ? btLay : btBack;
        const double price = !waiting ? OfferPrice : side == btBack ? 5.0 : 2.0;
        lines << EncodePlaceInstruction(Selections[i % 3], side, bpNone, price, stakes.Next(), 0, bcE, 0);
    }
    return JoinRecordLines(lines);
}

// The bets a market lists as unmatched, as instruction material.
struct TOpenBet {
    QString BetId;
    qint64 SelectionId = 0;
    TBidType Side = btBack;
    double Price = 0;
    double Size = 0;
    TBetPersistence Persistence = bpNone;
};

std::vector<TOpenBet> OpenBets(TBetsMarket& market)
{
    std::vector<TOpenBet> bets;
    auto unmatched = market.UnmatchedBets().ReadLocked();
    for (int i = 0; i < unmatched->Count(); ++i) {
        const TSingleBet& bet = (*unmatched)[i];
        bets.push_back({bet.BetRefId(), bet.ContenderId(), bet.BidType(), bet.Odds(), bet.Stake(),
                        bet.BetPersistence()});
    }
    return bets;
}

QString InstructionLines(TOperation operation, const std::vector<TOpenBet>& bets, double newPrice)
{
    QStringList lines;
    for (const TOpenBet& bet : bets) {
        switch (operation) {
        case TOperation::Cancel:
            lines << EncodeCancelInstruction(bet.BetId, bet.SelectionId, bet.Side, 0, bet.Price, bet.Size, 0);
            break;
        case TOperation::Update:
            lines << EncodeUpdateInstruction(bet.BetId, bet.SelectionId, bet.Side, 0, bet.Price, bet.Size,
                                             bet.Persistence, bet.Persistence == bpIP ? bpNone : bpIP);
            break;
        case TOperation::Replace: {
            TReplaceInstruction value;
            value.BetId = bet.BetId;
            value.SelectionId = bet.SelectionId;
            value.Side = bet.Side;
            value.Persistence = bet.Persistence;
            value.Stake = bet.Size;
            value.CurrentPrice = bet.Price;
            value.NewPrice = newPrice;
            lines << EncodeReplaceInstruction(value);
            break;
        }
        case TOperation::Place:
            break;
        }
    }
    return JoinRecordLines(lines);
}

ITransReqPtr MakeRequest(TOperation operation, const QString& lines)
{
    switch (operation) {
    case TOperation::Place: {
        auto request = std::make_shared<TPlaceBetsReq>(true);
        request->SetBetsToPlace(lines);
        return request;
    }
    case TOperation::Cancel: {
        auto request = std::make_shared<TCancelBetsReq>(true);
        request->SetBetsToCancel(lines);
        return request;
    }
    case TOperation::Update: {
        auto request = std::make_shared<TUpdateBetsReq>(true);
        request->SetBetsToUpdate(lines);
        return request;
    }
    case TOperation::Replace: {
        auto request = std::make_shared<TReplaceBetsReq>(true);
        request->SetBetsToReplace(lines);
        return request;
    }
    }
    return nullptr;
}

// The client gives a bet call up this long after sending it.
int ReadTimeOutMs(TOperation operation)
{
    return operation == TOperation::Place || operation == TOperation::Replace ? 10000 : 5000;
}

// Arms `fault` for the next call of the operation's route for the market.
void ArmFault(TExchangeDouble& exchange, TDoubleBetting& betting, TFault fault, TOperation operation,
              int marketId, const std::vector<TOpenBet>& targets)
{
    TBettingFaultTarget target;
    target.Operation = RouteOf(operation);
    target.ReadTimeOutMs = ReadTimeOutMs(operation);
    target.MarketId = MarketText(marketId);
    if (!targets.empty()) {
        target.MatchBetId = targets.front().BetId.toStdString();
        target.MatchSize = targets.front().Size;
    }
    ArmBettingFault(exchange, betting, fault, target);
}

struct TRow {
    TFault Fault;
    TOperation Operation;
    int Lines;
};

struct TRowResult {
    std::string Failure; // "" when the row held
};

} // namespace

// Each fault against each operation, for one bet and for a batch of 60. The
// rows run side by side, each on a market of its own.
TEST_F(BetFaultsTest, EveryBetEndsKnownUnderEachFault)
{
    std::vector<TRow> rows;
    const TFault common[] = {TFault::None,          TFault::LostAfterApplying, TFault::DroppedAfterApplying,
                             TFault::SlowAfterApplying, TFault::Unavailable,   TFault::NotJson,
                             TFault::TooManyRequests, TFault::SessionExpired,  TFault::SomeInstructionsFail};
    for (const TOperation operation :
         {TOperation::Place, TOperation::Cancel, TOperation::Update, TOperation::Replace}) {
        for (const int lines : {1, 60}) {
            for (const TFault fault : common) {
                // One instruction cannot fail beside others.
                if (fault == TFault::SomeInstructionsFail && lines == 1)
                    continue;
                rows.push_back({fault, operation, lines});
            }
            if (operation == TOperation::Place)
                rows.push_back({TFault::TimedOut, operation, lines});
            if (operation == TOperation::Replace)
                rows.push_back({TFault::ReplacePlacePartFails, operation, lines});
            if (operation != TOperation::Place)
                rows.push_back({TFault::MatchedMeanwhile, operation, lines});
        }
    }

    TStakes stakes;
    std::vector<TRowResult> results(rows.size());
    std::vector<std::shared_ptr<TBetsMarket>> markets;
    for (size_t i = 0; i < rows.size(); ++i)
        markets.push_back(AddMarket(FirstMarketId + static_cast<int>(i)));

    auto runRow = [&](size_t index) {
        const TRow& row = rows[index];
        TBetsMarket& market = *markets[index];
        const int marketId = market.MarketId();
        std::string& failure = results[index].Failure;
        auto fail = [&](const std::string& text) { failure += text + "; "; };

        // The bets the operation works on, placed and read without a fault;
        // their price keeps them waiting unmatched. (A place row places them
        // too: the queue's sessions then talk over kept connections.)
        {
            const TActionResult setup =
                Run(markets[index], MakeRequest(TOperation::Place, PlaceLines(row.Lines, stakes, true)),
                    TOperation::Place);
            if (setup.Failed)
                return fail("setup failed: " + setup.Error.toStdString());
            if (const QString error = Refresh(market); !error.isEmpty())
                return fail("setup read: " + error.toStdString());
        }
        const std::vector<TOpenBet> targets = OpenBets(market);
        if (static_cast<int>(targets.size()) != row.Lines)
            return fail("setup left " + std::to_string(targets.size()) + " open bets");
        const QString lines = row.Operation == TOperation::Place
            ? PlaceLines(row.Lines, stakes, false)
            : InstructionLines(row.Operation, targets, 4.0);
        const auto before = Betting->Orders(MarketText(marketId));

        ArmFault(Double(), *Betting, row.Fault, row.Operation, marketId, targets);
        const TActionResult result = Run(markets[index], MakeRequest(row.Operation, lines), row.Operation);
        if (!result.Completed)
            return fail("the request did not complete");
        if (result.Calls != 1)
            fail("sent " + std::to_string(result.Calls) + " times");
        // The moment after which timed-out bets appear.
        if (row.Fault == TFault::TimedOut)
            Betting->SettleTimedOut();
        if (const std::string untrue = UntrueClaims(row.Operation, result, row.Lines, *Betting); !untrue.empty())
            fail("untrue outcome: " + untrue);
        if (row.Fault == TFault::None && result.Failed)
            fail("failed without a fault: " + result.Error.toStdString());
        if (row.Fault != TFault::None && row.Fault != TFault::SomeInstructionsFail
            && row.Fault != TFault::ReplacePlacePartFails && row.Fault != TFault::MatchedMeanwhile
            && !result.Failed)
            fail("succeeded although the answer was " + std::string(BettingFaultName(row.Fault)));
        const auto after = Betting->Orders(MarketText(marketId));
        if (NothingApplied(row.Fault) && BookBets(after).size() != BookBets(before).size())
            fail("the exchange changed under a refusal");

        if (const QString error = Refresh(market); !error.isEmpty())
            return fail("bets read: " + error.toStdString());
        const TBookDiff diff = CompareWithBook(market, Betting->Orders(MarketText(marketId)));
        if (diff.Lost || diff.Phantom)
            fail("market differs from the exchange: " + diff.Details);
        if (const int doubled = DoubledBets(after))
            fail(std::to_string(doubled) + " bets doubled");
    };

    // A dozen rows at a time keep the exchange's answers well inside the
    // client's time-outs even under a sanitiser; the rows that wait out a
    // time-out go first, side by side.
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_partition(order.begin(), order.end(),
                          [&](size_t i) { return rows[i].Fault == TFault::SlowAfterApplying; });
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 12; ++worker)
        threads.emplace_back([&] {
            for (size_t taken = next++; taken < order.size(); taken = next++)
                runRow(order[taken]);
        });
    for (std::thread& thread : threads)
        thread.join();

    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(results[i].Failure, "")
            << RouteOf(rows[i].Operation) << " of " << rows[i].Lines << " line(s), fault "
            << BettingFaultName(rows[i].Fault);
}

// The one fault that used to double a bet: the exchange places it and the
// kept connection dies before a byte of the answer. The client must not send
// the call again; the request fails and the next read shows the bet.
TEST_F(BetFaultsTest, APlaceWhoseConnectionDiesAfterApplyingIsNotSentAgain)
{
    const auto market = AddMarket(FirstMarketId);
    TStakes stakes;
    // A first place opens the queue's session and its connection.
    ASSERT_FALSE(Run(market, MakeRequest(TOperation::Place, PlaceLines(1, stakes, true)), TOperation::Place).Failed);
    ASSERT_EQ(Queue->GetSessionCount(), 1);

    ArmFault(Double(), *Betting, TFault::DroppedAfterApplying, TOperation::Place, market->MarketId(), {});
    const TActionResult result =
        Run(market, MakeRequest(TOperation::Place, PlaceLines(3, stakes, true)), TOperation::Place);
    ASSERT_TRUE(result.Completed);
    EXPECT_TRUE(result.Failed);
    EXPECT_EQ(result.Error, QLatin1String(RequestNotRepeatedMessage));
    EXPECT_EQ(result.Calls, 1);
    const auto orders = Betting->Orders(MarketText(market->MarketId()));
    EXPECT_EQ(orders.size(), 4u);
    EXPECT_EQ(DoubledBets(orders), 0);

    ASSERT_EQ(Refresh(*market), QString());
    const TBookDiff diff = CompareWithBook(*market, orders);
    EXPECT_EQ(diff.Lost + diff.Phantom, 0) << diff.Details;
    EXPECT_EQ(OpenBets(*market).size(), 4u);
}

namespace {

// A whole number from the environment, or `fallback`.
int EnvNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// The faults the soak draws from for an operation.
std::vector<TFault> SoakFaults(TOperation operation, bool slow)
{
    std::vector<TFault> faults = {TFault::LostAfterApplying, TFault::DroppedAfterApplying, TFault::Unavailable,
                                  TFault::NotJson,           TFault::TooManyRequests,      TFault::SessionExpired,
                                  TFault::SomeInstructionsFail};
    if (slow)
        faults.push_back(TFault::SlowAfterApplying);
    if (operation == TOperation::Place)
        faults.push_back(TFault::TimedOut);
    if (operation == TOperation::Replace)
        faults.push_back(TFault::ReplacePlacePartFails);
    return faults;
}

// What the soak counted.
struct TSoakCounts {
    std::mutex Lock;
    int Operations = 0;
    int Completed = 0;
    int Failed = 0;
    int UntrueOutcomes = 0;
    int RepeatedSends = 0;
    int MarketMoves = 0;
    std::map<std::string, int> FaultsByKind;
    std::string Details;
};

} // namespace

// Several markets, random operations through the queue with a random fault
// in about one call in ten and the exchange matching bets now and then; at
// the end every market reads all its bets and must list exactly what the
// exchange holds. SKELVOR_BET_SOAK_OPERATIONS and SKELVOR_BET_SOAK_SEED make
// a longer or another run; SKELVOR_BET_SOAK_SLOW=1 adds answers that come
// after the client's time-out (each costs the time-out).
TEST_F(BetFaultsTest, SoakOfRandomOperationsUnderRandomFaults)
{
    const int operations = EnvNumber("SKELVOR_BET_SOAK_OPERATIONS", 240);
    const unsigned seed = static_cast<unsigned>(EnvNumber("SKELVOR_BET_SOAK_SEED", 56101));
    const bool slow = EnvNumber("SKELVOR_BET_SOAK_SLOW", 0) != 0;
    constexpr int MarketCount = 6;

    std::vector<std::shared_ptr<TBetsMarket>> markets;
    for (int i = 0; i < MarketCount; ++i)
        markets.push_back(AddMarket(FirstMarketId + i));
    TStakes stakes;
    TSoakCounts counts;

    auto runMarket = [&](int index) {
        const std::shared_ptr<TBetsMarket>& market = markets[static_cast<size_t>(index)];
        const int marketId = market->MarketId();
        std::mt19937 random(seed + static_cast<unsigned>(index));
        auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
        auto pick = [&](size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(random); };
        const int share = operations / MarketCount + (index < operations % MarketCount ? 1 : 0);
        for (int step = 0; step < share; ++step) {
            std::vector<TOpenBet> open = OpenBets(*market);
            // The exchange matches a waiting bet, in part or in full.
            if (!open.empty() && chance(0.08)) {
                const TOpenBet& bet = open[pick(open.size())];
                if (Betting->Order(bet.BetId.toStdString()).Executable()) {
                    // Stakes are whole pennies at the exchange, parts of them too.
                    const double half = std::floor(bet.Size * 50) / 100;
                    Betting->MatchOrder(bet.BetId.toStdString(), chance(0.5) ? bet.Size : half);
                    std::lock_guard<std::mutex> lock(counts.Lock);
                    ++counts.MarketMoves;
                }
            }
            TOperation operation = TOperation::Place;
            if (!open.empty()) {
                const int draw = static_cast<int>(pick(100));
                operation = draw < 40   ? TOperation::Place
                    : draw < 60         ? TOperation::Cancel
                    : draw < 75         ? TOperation::Update
                                        : TOperation::Replace;
            }
            const int lines = chance(0.05) ? 60 : 1 + static_cast<int>(pick(3));
            QString text;
            std::vector<TOpenBet> targets;
            if (operation == TOperation::Place) {
                text = PlaceLines(lines, stakes, chance(0.5));
            } else {
                std::shuffle(open.begin(), open.end(), random);
                targets.assign(open.begin(), open.begin() + std::min<size_t>(open.size(), lines));
                text = InstructionLines(operation, targets, chance(0.5) ? 4.0 : 2.5);
            }
            // Sixty instructions at most in one call, as the owners split them.
            const int instructions = static_cast<int>(SplitRecordLines(text).size());
            std::string fault;
            if (chance(0.1)) {
                const std::vector<TFault> kinds = SoakFaults(operation, slow);
                TFault kind = kinds[pick(kinds.size())];
                if (kind == TFault::SomeInstructionsFail && instructions < 2)
                    kind = TFault::LostAfterApplying;
                ArmFault(Double(), *Betting, kind, operation, marketId, targets);
                fault = BettingFaultName(kind);
            }
            const TActionResult result = Run(market, MakeRequest(operation, text), operation);
            const std::string untrue = UntrueClaims(operation, result, instructions, *Betting);
            {
                std::lock_guard<std::mutex> lock(counts.Lock);
                ++counts.Operations;
                counts.Completed += result.Completed ? 1 : 0;
                counts.Failed += result.Failed ? 1 : 0;
                if (!fault.empty())
                    ++counts.FaultsByKind[fault];
                if (!untrue.empty()) {
                    ++counts.UntrueOutcomes;
                    if (counts.Details.size() < 800)
                        counts.Details += std::string(RouteOf(operation)) + " under '" + fault + "': " + untrue;
                }
                counts.RepeatedSends += std::max(0, result.Calls - 1);
            }
            if (chance(0.7))
                Refresh(*market);
        }
    };

    // Faults are armed per market and used up by the call they are armed
    // for, so the markets' threads never meet each other's.
    std::vector<std::thread> threads;
    for (int i = 0; i < MarketCount; ++i)
        threads.emplace_back(runMarket, i);
    for (std::thread& thread : threads)
        thread.join();

    Betting->SettleTimedOut();
    int lost = 0;
    int phantom = 0;
    std::vector<TDoubleOrder> all;
    std::string details;
    int ordinaryDiffs = 0;
    std::string ordinaryDetails;
    for (const auto& market : markets) {
        // An ordinary read first, incremental when the market reads so.
        Refresh(*market);
        const TBookDiff ordinary = CompareWithBook(*market, Betting->Orders(MarketText(market->MarketId())));
        ordinaryDiffs += ordinary.Lost + ordinary.Phantom;
        ordinaryDetails += ordinary.Details;
        market->ResetMatchedSince();
        const QString error = Refresh(*market);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        const auto orders = Betting->Orders(MarketText(market->MarketId()));
        all.insert(all.end(), orders.begin(), orders.end());
        const TBookDiff diff = CompareWithBook(*market, orders);
        lost += diff.Lost;
        phantom += diff.Phantom;
        details += diff.Details;
    }
    const int doubled = DoubledBets(all);

    std::string faults;
    int faultCount = 0;
    for (const auto& [kind, count] : counts.FaultsByKind) {
        faults += "  " + kind + ": " + std::to_string(count) + "\n";
        faultCount += count;
    }
    std::printf("bet soak, seed %u: %d operations on %d markets (%d failed), %d bets at the exchange, "
                "%d matched by the market meanwhile\n"
                "faults injected: %d\n%s"
                "lost %d, phantom %d, doubled %d; untrue outcomes %d, calls sent twice %d; "
                "differences after an ordinary read %d\n",
                seed, counts.Operations, MarketCount, counts.Failed, static_cast<int>(all.size()),
                counts.MarketMoves, faultCount, faults.c_str(), lost, phantom, doubled, counts.UntrueOutcomes,
                counts.RepeatedSends, ordinaryDiffs);
    EXPECT_EQ(counts.Completed, counts.Operations);
    EXPECT_EQ(lost, 0) << details;
    EXPECT_EQ(phantom, 0) << details;
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(counts.UntrueOutcomes, 0) << counts.Details;
    EXPECT_EQ(counts.RepeatedSends, 0);
    EXPECT_EQ(ordinaryDiffs, 0) << ordinaryDetails;
}
