/*
 * Gives trading tests a local exchange that offers the recorded race. SetUp copies the race's
 * runners and prices into the double's market, then sets the global session and starts the
 * transaction queue. A gate shared with the double's handler can hold placements open. TearDown
 * opens it, lets outstanding requests finish, stops the queue and only then resets the global
 * settings.
 */
#include "race_exchange_fixture.h"

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/trans_queue_holder.h>
#include <model/account_currency.h>
#include <model/contender.h>

#include <QCoreApplication>
#include <QTest>

#include <nlohmann/json.hpp>

void TRaceAtExchangeTest::SetUp()
{
    TExchangeDoubleTest::SetUp();
    if (!Race.Loaded())
        GTEST_SKIP() << Race.Error().toStdString();
    Betting = std::make_unique<TDoubleBetting>();
    Betting->Install(Double());
    TDoubleMarket market;
    market.MarketId = ExchangeMarketId();
    market.MarketName = "Race";
    market.EventTypeId = "7";
    market.EventTypeName = "Horse Racing";
    market.BettingType = "ODDS";
    market.MarketType = "WIN";
    {
        auto selections = Race.Market()->Selections().ReadLocked();
        for (const auto& item : *selections) {
            const TContender* runner = item ? item->AsContender() : nullptr;
            if (!runner)
                continue;
            TDoubleRunner at;
            at.SelectionId = runner->ContenderId();
            at.Name = runner->ContenderName().toStdString();
            // A side priced under 1.01, the lowest valid odds, keeps an empty book; otherwise it
            // gets one level of 500.
            if (runner->BackOdd3() >= 1.01)
                at.AvailableToBack = {{runner->BackOdd3(), 500}};
            if (runner->LayOdd1() >= 1.01)
                at.AvailableToLay = {{runner->LayOdd1(), 500}};
            market.Runners.push_back(at);
        }
    }
    Betting->AddMarket(market);
    SetGlobalSessionToken(QString::fromStdString(Token));
    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    // Kept so that TearDown can put it back, whatever minimum a test sets.
    FMinBetSize = GetAccountMinBetSize();
    StartTransQueue(QString(), QString::fromStdString(Token));
}

void TRaceAtExchangeTest::TearDown()
{
    // Null when SetUp skipped before installing anything: TearDown runs after a skip too.
    if (!Betting)
        return;
    // Held calls must be let go first, or the wait below would run to its 15 second limit.
    ReleasePlacements();
    // What is still under way ends before the queue goes.
    (void)QTest::qWaitFor([this] { return Race.Market()->TransReqCount() == 0; }, 15000);
    StopTransQueue();
    SetSessionAPICreator({});
    ClearGlobalSessionToken();
    SetAccountMinBetSize(FMinBetSize);
    Betting.reset();
    QCoreApplication::processEvents();
}

std::string TRaceAtExchangeTest::ExchangeMarketId()
{
    return "1." + std::to_string(TRecordedRace::MarketId);
}

void TRaceAtExchangeTest::HoldPlacements()
{
    FGate = std::make_shared<TGate>();
    // The handler owns a share of the gate, so the mutex outlasts the fixture if a call is still
    // waiting on it.
    const std::shared_ptr<TGate> gate = FGate;
    Double().SetOperation(TDoubleEndpoint::Betting, "placeOrders",
        [gate](const nlohmann::json&, const TDoubleContext&) -> nlohmann::json {
            std::unique_lock lock(gate->Lock);
            gate->Opened.wait(lock, [&] { return gate->Open; });
            throw TDoubleApiError("INVALID_INPUT_DATA", "held by the test");
        });
}

void TRaceAtExchangeTest::ReleasePlacements()
{
    if (!FGate)
        return;
    {
        // Set under the lock, so a handler that has just found the gate shut cannot miss the
        // notification.
        std::lock_guard lock(FGate->Lock);
        FGate->Open = true;
    }
    FGate->Opened.notify_all();
}

bool TRaceAtExchangeTest::WaitForCalls(const std::string& operation, size_t count) const
{
    return QTest::qWaitFor(
        [&] { return Double().CallsTo(TExchangeDouble::BettingPath(operation)).size() >= count; }, 15000);
}

std::vector<std::string> TRaceAtExchangeTest::BettingCalls() const
{
    std::string prefix = TExchangeDouble::BettingPath("x");
    // Cuts the one-letter operation and its trailing slash, leaving the part that betting paths
    // share.
    prefix.resize(prefix.size() - 2);
    std::vector<std::string> names;
    for (const TDoubleCall& call : Double().Calls()) {
        if (call.Path.rfind(prefix, 0) != 0)
            continue;
        std::string name = call.Path.substr(prefix.size());
        while (!name.empty() && name.back() == '/')
            name.pop_back();
        names.push_back(name);
    }
    return names;
}
