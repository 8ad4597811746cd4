#pragma once

#include <model/date_time.h>
#include <model/list_utils.h>

#include <QString>

#include <functional>
#include <memory>

class Exception;

// The settled profit or loss, net of commission, of every market the account
// settled since the start of yesterday, read from the exchange's
// listClearedOrders. Refreshes run one at a time on a worker thread; the
// rows accumulate for the session.

// One settled market.
class TMPL {
public:
    QString MarketId; // "exchange id.market number", as the exchange writes it
    QString MarketType;
    int EventTypeId = 0;
    TDateTime SettledDate = 0; // local time
    double PL = 0;             // profit minus commission
};

using TMPLList = TThreadList<std::unique_ptr<TMPL>>;

// Sorted by settled date, oldest first.
TMPLList& AccountPLList();
// Local time of the last successful refresh; 0 before the first.
TDateTime AccountPLRefreshTime();

// Called on the user-interface thread at the end of a refresh, with the
// failure (a copy) or null.
using TEndProc = std::function<void(const Exception* ex)>;

// Starts a refresh unless one is running (then nothing happens and the end
// procedure is not called). The window runs from 10 minutes before the
// newest settled market (not before today's midnight; yesterday's midnight
// while nothing is known) to a minute from now; every page of the answer is
// read before any row changes, so a failed refresh keeps the rows and the
// refresh time. When the worker cannot start, the failure passes on.
void AsyncRefreshAccountPL(TEndProc AEndProc);

// The sum of the markets settled since `StartTime` whose type is in the
// comma-separated `MarketTypes` and whose sport is in `EventTypeIds` (an
// empty list allows any). False, and the rows untouched, unless the last
// successful refresh lies less than 15 seconds back.
bool GetAccountPLSince(const QString& EventTypeIds, const QString& MarketTypes, double& PL, TDateTime StartTime);

// The P/L of one settled market; false (and 0) when it is not known.
bool GetMarketSettledPL(int ExchangeId, int MarketId, double& PL);

// Frees the rows and the feed's exchange client (when the session ends); the
// sums answer false until the next refresh.
void FreeAccountPLData();

// The rows of one or more answers of listClearedOrders (JSON texts), merged
// into the list and sorted. Raises when an answer is not one or a row is
// unreadable; the list is unchanged then.
void ApplyClearedOrders(const QList<QByteArray>& pages);
