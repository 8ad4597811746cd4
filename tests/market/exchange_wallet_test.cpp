/*
 * Checks how a wallet takes over account funds from the exchange and how its commission discount
 * reaches the market's profit and loss. A typical test sets figures or a fault on the local
 * exchange, runs a refresh and compares what the wallet then holds. The program-wide session token
 * and main client are shared state, so a test that logs in again sets the token first and then
 * recreates the client. The last part loads a discount into the global wallet and compares results
 * net of commission.
 */
#include "market_parts_fixture.h"
#include "exchange_session_fixture.h"

#include <exchange/exchange_api.h>
#include <market/exchange_wallet.h>
#include <market/market_helpers.h>
#include <model/clock.h>
#include <model/exception.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace {

using WalletTest = ExchangeSessionTest;

const std::string FundsPath = TExchangeDouble::AccountPath("getAccountFunds");

// Changes the account on the exchange side only. A wallet shows the new figures after its next
// refresh.
void SetFunds(TExchangeDouble& exchange, double balance, double exposure, double discount)
{
    exchange.UpdateAccount(TExchangeDouble::DefaultUserName, [=](TDoubleAccount& account) {
        account.AvailableToBetBalance = balance;
        account.Exposure = exposure;
        account.DiscountRate = discount;
    });
}

// As std::string a failed comparison prints readable text, and the value can be streamed into a
// failure message.
std::string Text(const QString& text)
{
    return text.toStdString();
}

TEST_F(WalletTest, NothingIsKnownBeforeTheFirstRefresh)
{
    TExchangeWallet wallet(1);
    EXPECT_EQ(wallet.ExchangeId(), 1);
    EXPECT_FALSE(wallet.Balance().has_value());
    EXPECT_FALSE(wallet.CommissionDiscount().has_value());
    EXPECT_FALSE(wallet.Exposure().has_value());
    EXPECT_EQ(wallet.LastRefreshTime(), 0);
    EXPECT_EQ(wallet.LastErrorMsg(), QString());
    EXPECT_EQ(Double().CallsTo(FundsPath).size(), 0u) << "no client is made before a refresh";
}

TEST_F(WalletTest, RefreshStoresTheFunds)
{
    SetFunds(Double(), 1234.5, -56.75, 20);
    TExchangeWallet wallet(1);
    // Taken before the refresh, so that the stored time can be bounded from both sides without
    // knowing the exact moment.
    const TDateTime before = Clock().Now();

    EXPECT_EQ(Text(Refresh(wallet)), "");

    // An empty optional never equals a plain value, so this checks presence and amount in one
    // step.
    EXPECT_EQ(wallet.Balance(), 1234.5);
    EXPECT_EQ(wallet.Exposure(), -56.75);
    EXPECT_EQ(wallet.CommissionDiscount(), 20);
    EXPECT_EQ(wallet.LastErrorMsg(), QString());
    EXPECT_GE(wallet.LastRefreshTime(), before);
    EXPECT_LE(wallet.LastRefreshTime(), Clock().Now());
    const TDoubleCall call = Double().LastCallTo(FundsPath);
    // The quotes are part of the search, so only a JSON string that is exactly UK matches, not a
    // longer word containing it.
    EXPECT_NE(call.Body.find("\"UK\""), std::string::npos) << call.Body;
    EXPECT_EQ(call.Header("X-Authentication"), Token);
}

// One way to make a refresh fail. Break runs after a first successful refresh and gets the token
// in use, so a case can damage the exchange or just the session.
struct TFailureCase {
    std::string Name;
    std::function<void(TExchangeDouble&, const std::string& token)> Break;
    std::string MessagePart; // "" when any message will do
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const TFailureCase& c, std::ostream* out)
{
    *out << c.Name;
}

class WalletFailureTest : public WalletTest, public ::testing::WithParamInterface<TFailureCase> {
};

// Balance and exposure become unknown after a failure, while the discount survives as the last
// known value. The wallet object is the same throughout, so the final part also shows that a
// failure is not permanent.
TEST_P(WalletFailureTest, ForgetsBalanceAndExposureAndKeepsTheDiscount)
{
    const TFailureCase& c = GetParam();
    SetFunds(Double(), 500, -20, 15);
    TExchangeWallet wallet(1);
    // The first refresh has to succeed. Otherwise the wallet would hold no balance to lose and the
    // checks below would pass without proving anything.
    ASSERT_EQ(Text(Refresh(wallet)), "");
    const TDateTime firstRefresh = wallet.LastRefreshTime();

    c.Break(Double(), Token);
    const QString error = Refresh(wallet);

    EXPECT_FALSE(error.isEmpty());
    // Searching for an empty MessagePart succeeds at position 0, so those cases only require that
    // some message exists.
    EXPECT_NE(Text(error).find(c.MessagePart), std::string::npos) << Text(error);
    EXPECT_EQ(wallet.LastErrorMsg(), error);
    EXPECT_FALSE(wallet.Balance().has_value());
    EXPECT_FALSE(wallet.Exposure().has_value());
    EXPECT_EQ(wallet.CommissionDiscount(), 15);
    // Not strictly greater, because both refreshes may fall on the same clock reading.
    EXPECT_GE(wallet.LastRefreshTime(), firstRefresh);

    // A later success brings everything back and clears the error.
    Double().Reset();
    Double().UpdateAccount(TExchangeDouble::DefaultUserName, [](TDoubleAccount& account) {
        account.AvailableToBetBalance = 600;
    });
    // One of the cases has expired the old token, so a new session is opened for all of them. The
    // token is set before the main client is recreated, so that the new client starts with it.
    const std::string token = Double().OpenSession();
    SetGlobalSessionToken(QString::fromStdString(token));
    RecreateMainSessionAPI();
    EXPECT_EQ(Text(Refresh(wallet)), "");
    // 600 differs from the 500 of the first refresh, so a stale balance could not pass here.
    EXPECT_EQ(wallet.Balance(), 600);
    EXPECT_EQ(wallet.LastErrorMsg(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WalletFailureTest,
    ::testing::Values(
        TFailureCase{"exchange_error",
                     [](TExchangeDouble& exchange, const std::string&) {
                         // The lambda only throws, so its return type has to be spelled out; it
                         // would otherwise be deduced as void.
                         exchange.SetOperation(TDoubleEndpoint::Account, "getAccountFunds",
                                               [](const auto&, const auto&) -> nlohmann::json {
                                                   throw TDoubleApiError("TOO_MANY_REQUESTS");
                                               });
                     },
                     "TOO_MANY_REQUESTS"},
        TFailureCase{"session_expired",
                     [](TExchangeDouble& exchange, const std::string& token) {
                         exchange.ExpireSession(token);
                     },
                     ""},
        TFailureCase{"server_error",
                     [](TExchangeDouble& exchange, const std::string&) {
                         exchange.InjectFault(FundsPath, TDoubleFault::HttpStatus(
                                                             503, "Service Unavailable", "text/plain"));
                     },
                     ""},
        TFailureCase{"connection_closed",
                     [](TExchangeDouble& exchange, const std::string&) {
                         exchange.InjectFault(FundsPath, TDoubleFault::Close());
                     },
                     ""}),
    [](const auto& row) { return row.param.Name; });

// Goes through success, failure and then an empty answer. The empty answer counts as no error for
// the callback, yet it neither restores the balance nor clears the message left by the failure.
TEST_F(WalletTest, AnEmptyAnswerChangesNothingButTheTime)
{
    SetFunds(Double(), 500, -20, 15);
    TExchangeWallet wallet(1);
    ASSERT_EQ(Text(Refresh(wallet)), "");
    Double().ExpireSession(Token);
    const QString error = Refresh(wallet);
    ASSERT_FALSE(error.isEmpty());
    const TDateTime failedAt = wallet.LastRefreshTime();

    // The expired session would make the next refresh fail by itself, so a valid login comes first
    // and only then the empty answer is arranged.
    const std::string token = Double().OpenSession();
    SetGlobalSessionToken(QString::fromStdString(token));
    RecreateMainSessionAPI();
    Double().InjectFault(FundsPath, TDoubleFault::Empty());
    EXPECT_EQ(Text(Refresh(wallet)), "");

    EXPECT_FALSE(wallet.Balance().has_value());
    EXPECT_FALSE(wallet.Exposure().has_value());
    // 15 still comes from the first refresh; neither of the two later ones touched it.
    EXPECT_EQ(wallet.CommissionDiscount(), 15);
    EXPECT_EQ(wallet.LastErrorMsg(), error);
    EXPECT_GE(wallet.LastRefreshTime(), failedAt);
}

TEST_F(WalletTest, ARefreshAfterANewLoginUsesTheNewToken)
{
    TExchangeWallet wallet(1);
    // Runs under the old token, so a wallet that held on to its first login would be caught by the
    // second refresh.
    ASSERT_EQ(Text(Refresh(wallet)), "");

    // Log in again: the old session ends, the main client carries the new one.
    const std::string token = Double().OpenSession();
    Double().ExpireSession(Token);
    SetGlobalSessionToken(QString::fromStdString(token));
    RecreateMainSessionAPI();

    EXPECT_EQ(Text(Refresh(wallet)), "");
    EXPECT_EQ(Double().LastCallTo(FundsPath).Header("X-Authentication"), token);
    // No test step set the funds, so this is the balance the exchange gives its default account.
    EXPECT_EQ(wallet.Balance(), 1000);
}

// A missing token is reported to the caller by an exception from the call itself, not through the
// callback.
TEST_F(WalletTest, RefreshBeforeLoginRaisesAtOnce)
{
    ClearGlobalSessionToken();
    TExchangeWallet wallet(1);
    bool called = false;
    try {
        wallet.AsyncRefreshBalance(nullptr, [&](TObject*, void*, const Exception*) { called = true; });
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("The Session Token is not defined."));
    }
    // Gives a queued end event the chance to arrive before the test concludes that there is none.
    PumpEvents(50);
    EXPECT_FALSE(called);
    EXPECT_EQ(wallet.LastRefreshTime(), 0);
}

// The first pass closes the session and the second destroys the wallet while the answer is
// outstanding. In both the callback must still run and report success.
TEST_F(WalletTest, ClosingTheSessionOrFreeingTheWalletDuringARefreshIsSafe)
{
    for (const bool freeWallet : {false, true}) {
        auto wallet = std::make_unique<TExchangeWallet>(1);
        // The delay keeps the request open long enough to interrupt it. It applies once, so the
        // follow-up refresh is answered normally.
        Double().InjectFault(FundsPath, TDoubleFault::Delay(200).Once());
        bool done = false;
        // Differs from the empty string that stands for success, so only the callback can make the
        // check below pass.
        QString error = QStringLiteral("none");
        wallet->AsyncRefreshBalance(nullptr, [&](TObject*, void*, const Exception* ex) {
            error = ex ? ex->Message() : QString();
            done = true;
        });
        // Waits until the request has reached the exchange; closing earlier would test a refresh
        // that had not been sent.
        ASSERT_TRUE(Double().WaitForCalls(1, std::chrono::seconds(5)));
        if (freeWallet)
            wallet.reset();
        else
            wallet->CloseAPISession();
        ASSERT_TRUE(PumpUntil([&] { return done; }, 10000)) << freeWallet;
        EXPECT_EQ(Text(error), "") << freeWallet;
        if (!freeWallet) {
            EXPECT_EQ(wallet->Balance(), 1000);
            // The next refresh makes a client of its own again.
            EXPECT_EQ(Text(Refresh(*wallet)), "");
        }
        // Without this the second pass would count calls of the first one, and its wait would end
        // before its own request arrived.
        Double().ClearCalls();
    }
}

TEST_F(WalletTest, CommissionDiscountOfTheGlobalWallet)
{
    const auto expectError = [](qint32 exchangeId, const QString& message) {
        try {
            GetCommissionDiscount(exchangeId);
            ADD_FAILURE() << "no exception for " << exchangeId;
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), message);
        }
    };
    // The program starts with a wallet that knows no discount yet.
    EXPECT_NE(UKWallet(), nullptr);
    EXPECT_EQ(GetCommissionDiscount(1), 0);

    // With no wallet, id 1 reports the missing wallet but id 2 still reports an unknown exchange,
    // so that error does not depend on a wallet being set.
    SetUKWallet(nullptr);
    expectError(1, QStringLiteral("UKWallet is unassigned!"));
    expectError(2, QStringLiteral("Unknown ExchangeId (2)"));

    SetUKWallet(std::make_shared<TExchangeWallet>(1));
    EXPECT_EQ(GetCommissionDiscount(1), 0);
    expectError(2, QStringLiteral("Unknown ExchangeId (2)"));
    expectError(0, QStringLiteral("Unknown ExchangeId (0)"));

    SetFunds(Double(), 100, 0, 12.5);
    ASSERT_EQ(Text(Refresh(*UKWallet())), "");
    EXPECT_EQ(GetCommissionDiscount(1), 12.5);

    // The discount from the refresh above, 12.5, must outlive this failure.
    Double().InjectFault(FundsPath, TDoubleFault::HttpStatus(500, "{}"));
    EXPECT_NE(Text(Refresh(*UKWallet())), "");
    EXPECT_EQ(GetCommissionDiscount(1), 12.5) << "a failed refresh keeps the discount";
}

// ---- Commission discount in the market's P/L ------------------------------

struct TDiscountCase {
    std::string Name;
    bool DiscountAllowed;
    double RangeNetBest;      // one winner, back 10 at 3: 20 before commission
    double PlaceNetBest;      // two winners: 10, 10 and 15 of profit
    double SettledNet;        // one winner: 30 before commission
};

void PrintTo(const TDiscountCase& c, std::ostream* out)
{
    *out << c.Name;
}

class CommissionDiscountTest : public WalletTest,
                               public ::testing::WithParamInterface<TDiscountCase> {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the refresh below needs its session token and client
        // creator.
        ExchangeSessionTest::SetUp();
        SetFunds(Double(), 1000, 0, 20);
        SetUKWallet(std::make_shared<TExchangeWallet>(1));
        ASSERT_EQ(Text(Refresh(*UKWallet())), "");
        ASSERT_EQ(GetCommissionDiscount(1), 20);
    }
};

// Every case is computed with and without the discount. Commission reduces a profit only, so the
// worst results are the same in both cases.
TEST_P(CommissionDiscountTest, DiscountOnlyWhereTheMarketAllowsIt)
{
    const TDiscountCase& c = GetParam();
    double worst = 0;
    double best = 0;

    TTestMarketParts oneWinner;
    oneWinner.SetOddsMarket(1, 5, c.DiscountAllowed);
    oneWinner.AddSelection(1);
    oneWinner.AddSelection(2);
    oneWinner.AddMatchedBet(1, btBack, 3, 10);
    // Back 10 at 3 wins 20 or loses 10. Net of commission the 20 becomes 20 x 0.96 = 19.2 with the
    // discount and 20 x 0.95 = 19 without.
    ASSERT_TRUE(CalcMarketPLRange(oneWinner.Parts(), true, worst, best));
    EXPECT_NEAR(best, c.RangeNetBest, 1e-9);
    EXPECT_NEAR(worst, -10, 1e-9);
    // With false the range is taken before commission, so the best is 20 whether or not the
    // discount is allowed.
    ASSERT_TRUE(CalcMarketPLRange(oneWinner.Parts(), false, worst, best));
    EXPECT_NEAR(best, 20, 1e-9);

    TTestMarketParts place;
    place.SetOddsMarket(2, 5, c.DiscountAllowed);
    for (qint32 id : {1, 2, 3, 4})
        place.AddSelection(id);
    place.AddMatchedBet(1, btBack, 2, 10);
    place.AddMatchedBet(2, btLay, 3, 10);
    place.AddMatchedBet(3, btBack, 4, 5);
    // Best: 1 and 3 win and 2 loses, 10 + 15 + 10 = 35, which is 33.6 or 33.25 net. Worst: 2 and 4
    // win, -20 - 10 - 5 = -35. Selection 4 carries no bet and so lets both backs lose together.
    ASSERT_TRUE(CalcMarketPLRange(place.Parts(), true, worst, best));
    EXPECT_NEAR(best, c.PlaceNetBest, 1e-9);
    EXPECT_NEAR(worst, -35, 1e-9);

    TTestMarketParts closed;
    closed.SetOddsMarket(1, 5, c.DiscountAllowed);
    closed.ChangeHeader([](TMarketInfo& info) { info.SetMarketStatus(QStringLiteral("CLOSED")); });
    closed.AddSelection(1, 0, rsWinner);
    closed.AddSelection(2, 0, rsLoser);
    closed.AddMatchedBet(1, btBack, 3, 10);
    closed.AddMatchedBet(2, btLay, 4, 10);
    double gross = 0;
    double net = 0;
    // The winning back earns 20 and the lay of the loser earns its stake of 10. The 30 becomes
    // 28.8 at 4 % or 28.5 at 5 %.
    ASSERT_TRUE(CalcSettledMarketPL(closed.Parts(), gross, net));
    EXPECT_NEAR(gross, 30, 1e-9);
    EXPECT_NEAR(net, c.SettledNet, 1e-9);
}

// 5 % commission, 4 % after the account's 20 % discount.
INSTANTIATE_TEST_SUITE_P(Markets, CommissionDiscountTest,
                         ::testing::Values(TDiscountCase{"discount_allowed", true, 19.2, 33.6, 28.8},
                                           TDiscountCase{"no_discount", false, 19, 33.25, 28.5}),
                         [](const auto& row) { return row.param.Name; });

} // namespace
