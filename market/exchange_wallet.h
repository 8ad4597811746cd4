#pragma once

#include <model/date_time.h>
#include <model/events.h>
#include <model/main_thread_notify.h>

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

class TExchangeAPI;

// The account funds of one exchange: available balance, exposure and
// commission discount, with the time and the error of the last refresh. A
// value without content means "not known": from creation until the first
// successful refresh, and for balance and exposure after a failed one (the
// discount keeps its last value then).
//
// The wallet refreshes through an exchange client of its own, made on the
// first refresh and carrying the main client's session token. Readers on any
// thread get copies.
class TExchangeWallet {
public:
    explicit TExchangeWallet(qint32 AExchangeId);
    ~TExchangeWallet();
    TExchangeWallet(const TExchangeWallet&) = delete;
    TExchangeWallet& operator=(const TExchangeWallet&) = delete;

    qint32 ExchangeId() const { return FExchangeId; }
    std::optional<double> Balance() const;
    std::optional<double> CommissionDiscount() const;
    std::optional<double> Exposure() const;
    // End of the last refresh attempt, successful or not; 0 before the first.
    TDateTime LastRefreshTime() const;
    // The message of the last failed refresh; empty after a successful one.
    QString LastErrorMsg() const;

    // Reads the account funds in a worker thread. Makes the wallet's client
    // on first use (CreateSessionAPI: raises before login) and gives it the
    // main client's token when that changed (a new login). The end event runs
    // on the user-interface thread with `Data` and a copy of the failure, if
    // any, unless `context` has gone by then. The refresh keeps what it needs
    // alive, so the wallet may be freed or its client closed meanwhile.
    std::shared_ptr<TWorkThreadNew> AsyncRefreshBalance(
        void* Data, TEndDataEvent AEndDataEvent,
        const TWorkContext& context = TWorkContext::Unbound());

    // Drops the wallet's client; the next refresh makes a new one.
    void CloseAPISession();

private:
    struct TState;
    // The worker's part: reads the funds and stores them, or on a failure
    // forgets balance and exposure, keeps the message and raises again.
    static void RefreshBalance(TState& state, TExchangeAPI& api, qint32 exchangeId);

    const qint32 FExchangeId;
    std::shared_ptr<TState> FState;
};

// The wallet of the exchange with id 1, read by every commission
// computation. It exists from the program's start to its end; it makes no
// client before its first refresh, and the main window closes its client
// (CloseAPISession) when it closes, before the exchange clients are let go.
std::shared_ptr<TExchangeWallet> UKWallet();
// Replaces the global wallet (none: no wallet, as after the program's end).
void SetUKWallet(std::shared_ptr<TExchangeWallet> wallet);

// The commission discount (percent) of the exchange's wallet, 0 while it is
// not known. Raises Exception "Unknown ExchangeId (%d)" for any exchange but
// 1 and "UKWallet is unassigned!" without a global wallet.
double GetCommissionDiscount(qint32 ExchangeId);
