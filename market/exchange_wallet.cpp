#include <market/exchange_wallet.h>

#include <exchange/exchange_api.h>
#include <model/clock.h>
#include <model/exception.h>

#include <exception>
#include <mutex>
#include <utility>

// What a refresh writes. It lives apart from the wallet so that a refresh
// still running when the wallet is freed writes into something alive.
struct TExchangeWallet::TState {
    mutable std::mutex FLock; // guards everything below
    std::optional<double> FBalance;
    std::optional<double> FCommissionDiscount;
    std::optional<double> FExposure;
    QString FLastErrorMsg;
    TDateTime FLastRefreshTime = 0;

    // The wallet's client. A refresh works on its own reference, so closing
    // the session while one runs cannot pull the client from under it.
    mutable std::mutex FAPILock;
    std::shared_ptr<TExchangeAPI> FBFAPI;
};

TExchangeWallet::TExchangeWallet(qint32 AExchangeId)
    : FExchangeId(AExchangeId)
    , FState(std::make_shared<TState>())
{
}

TExchangeWallet::~TExchangeWallet() = default;

std::optional<double> TExchangeWallet::Balance() const
{
    std::lock_guard guard(FState->FLock);
    return FState->FBalance;
}

std::optional<double> TExchangeWallet::CommissionDiscount() const
{
    std::lock_guard guard(FState->FLock);
    return FState->FCommissionDiscount;
}

std::optional<double> TExchangeWallet::Exposure() const
{
    std::lock_guard guard(FState->FLock);
    return FState->FExposure;
}

TDateTime TExchangeWallet::LastRefreshTime() const
{
    std::lock_guard guard(FState->FLock);
    return FState->FLastRefreshTime;
}

QString TExchangeWallet::LastErrorMsg() const
{
    std::lock_guard guard(FState->FLock);
    return FState->FLastErrorMsg;
}

std::shared_ptr<TWorkThreadNew> TExchangeWallet::AsyncRefreshBalance(void* Data,
                                                                    TEndDataEvent AEndDataEvent,
                                                                    const TWorkContext& context)
{
    std::shared_ptr<TExchangeAPI> api;
    {
        std::lock_guard guard(FState->FAPILock);
        if (!FState->FBFAPI)
            FState->FBFAPI = CreateSessionAPI();
        api = FState->FBFAPI;
    }
    // After a new login the main client carries the new token; a client made
    // before it still holds the old one.
    const std::shared_ptr<TExchangeAPI> mainAPI = SessionAPIClient();
    const QString token = mainAPI ? mainAPI->SessionToken() : GetGlobalSessionToken();
    if (api->SessionToken() != token)
        api->SetSessionToken(token);

    const std::shared_ptr<TState> state = FState;
    const qint32 exchangeId = FExchangeId;
    return ExecDataInWorkThreadQueued(
        context, Data,
        [state, api, exchangeId](TObject*, void*) { RefreshBalance(*state, *api, exchangeId); },
        std::move(AEndDataEvent));
}

void TExchangeWallet::CloseAPISession()
{
    std::shared_ptr<TExchangeAPI> api;
    {
        std::lock_guard guard(FState->FAPILock);
        api = std::exchange(FState->FBFAPI, nullptr);
    }
    // Freed outside the lock: a client's destructor waits for a call still
    // running on it.
    api.reset();
}

void TExchangeWallet::RefreshBalance(TState& state, TExchangeAPI& api, qint32 exchangeId)
{
    double balance = 0;
    double discount = 0;
    double exposure = 0;
    bool answered = false;
    try {
        answered = api.GetAccountFunds(exchangeId, balance, discount, exposure);
    } catch (...) {
        const QString message = ExceptionMessage(std::current_exception());
        {
            std::lock_guard guard(state.FLock);
            state.FLastRefreshTime = Clock().Now();
            state.FBalance.reset();
            state.FExposure.reset();
            state.FLastErrorMsg = message;
        }
        throw;
    }
    std::lock_guard guard(state.FLock);
    state.FLastRefreshTime = Clock().Now();
    if (answered) {
        state.FBalance = balance;
        state.FCommissionDiscount = discount;
        state.FExposure = exposure;
        state.FLastErrorMsg.clear();
    }
}

namespace {

std::mutex GUKWalletLock;
// Made while the program loads: the wallet holds no client and touches
// nothing else until it is first refreshed.
std::shared_ptr<TExchangeWallet> GUKWallet = std::make_shared<TExchangeWallet>(1);

} // namespace

std::shared_ptr<TExchangeWallet> UKWallet()
{
    std::lock_guard guard(GUKWalletLock);
    return GUKWallet;
}

void SetUKWallet(std::shared_ptr<TExchangeWallet> wallet)
{
    std::shared_ptr<TExchangeWallet> previous;
    {
        std::lock_guard guard(GUKWalletLock);
        previous = std::exchange(GUKWallet, std::move(wallet));
    }
    previous.reset();
}

double GetCommissionDiscount(qint32 ExchangeId)
{
    if (ExchangeId != 1)
        throw Exception(QStringLiteral("Unknown ExchangeId (%1)").arg(ExchangeId));
    const std::shared_ptr<TExchangeWallet> wallet = UKWallet();
    if (!wallet)
        throw Exception(QStringLiteral("UKWallet is unassigned!"));
    return wallet->CommissionDiscount().value_or(0);
}
