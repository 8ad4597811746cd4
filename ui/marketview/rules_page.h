#pragma once

#include <model/date_time.h>
#include <model/market_info.h>
#include <model/trading_types.h>

#include <QString>

#include <optional>

// What the "Rules" page of a market view shows.
struct TRulesPageInput {
    QString RulesText;
    TBettingType BettingType = mtUnknown;
    int NumberOfWinners = 0;
    int ExchangeId = 0;
    const TNonRunners* RemovedRunners = nullptr;
    TDateTime StartTimeUtc = 0;
    // The account's time zone, as the session names it ("GMT").
    QString TimeZone;
    bool Dark = false;
    // The local now: a runner withdrawn today shows its time only.
    TDateTime Now = 0;
};

struct TRulesPage {
    // "yyyy-mm-dd hh:nn (zone)" in local time.
    QString StartTime;
    // The kind of market; none where the label keeps its text.
    std::optional<QString> MarketType;
    QString Html;
};

TRulesPage BuildRulesPage(const TRulesPageInput& input);

// The removed runners as an HTML table; empty when there are none.
QString BuildNonRunnersTable(const TNonRunners& removed, const QString& timeZone, TDateTime now);
