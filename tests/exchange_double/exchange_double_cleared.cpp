// listClearedOrders of the local exchange: settled bets the test sets,
// filtered by settled date, grouped by market when asked, in pages.
#include "exchange_double.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <limits>
#include <map>

using nlohmann::json;

namespace {

// Raises the API error a bad request is answered with; being noreturn, it lets the checks below
// carry on without an else branch.
[[noreturn]] void Invalid(const std::string& details)
{
    throw TDoubleApiError("INVALID_INPUT_DATA", details);
}

// Milliseconds since 1970 of an ISO-8601 UTC text.
qint64 UtcMs(const std::string& text, const std::string& what)
{
    // The text needs its trailing "Z": Qt reads an ISO time without a zone as local time, which
    // would shift the comparisons.
    const QDateTime value = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!value.isValid())
        Invalid(what + " is not a date");
    return value.toMSecsSinceEpoch();
}

// An absent or null member gives the fallback. A negative number, a text or a fraction is refused,
// and so is 2.0, which the JSON library holds as a float.
long long Count(const json& params, const char* key, long long fallback)
{
    const auto found = params.find(key);
    if (found == params.end() || found->is_null())
        return fallback;
    if (!found->is_number_integer() || found->get<long long>() < 0)
        Invalid(std::string(key) + " is not a whole number");
    return found->get<long long>();
}

} // namespace

void TExchangeDouble::SetClearedOrders(const std::string& jsonArray)
{
    // With exceptions off, malformed text parses to a discarded value, which is not an array, so
    // both mistakes end here, before the stored bets are touched.
    if (!json::parse(jsonArray, nullptr, false).is_array())
        throw std::invalid_argument("the cleared orders are not a JSON array");
    auto lock = Locked();
    FClearedOrders = jsonArray;
}

void TExchangeDouble::SetClearedOrdersPageSize(int pageSize)
{
    auto lock = Locked();
    FClearedPageSize = pageSize;
}

// Starts again with no bets and pages of 1000, so a test sets its own bets and page size after
// this call.
void TExchangeDouble::InstallClearedOrders()
{
    FClearedOrders = "[]";
    FClearedPageSize = 1000;
    SetOperation(TDoubleEndpoint::Betting, "listClearedOrders", [this](const json& params, const TDoubleContext&) {
        const std::string status = params.value("betStatus", std::string());
        if (status.empty())
            Invalid("betStatus is required");
        json bets;
        long long pageSize = 0;
        {
            // Bets and page size are copied under one lock and the rest works on the copies, so a
            // setter called meanwhile affects only later requests.
            auto lock = Locked();
            bets = json::parse(FClearedOrders);
            pageSize = FClearedPageSize;
        }
        // Another status gets an empty answer, not an error, though the remaining parameters are
        // still checked.
        if (status != "SETTLED")
            bets = json::array();

        // A missing bound stays at the limit of the type and so excludes nothing; both bounds are
        // inclusive.
        qint64 from = std::numeric_limits<qint64>::min();
        qint64 to = std::numeric_limits<qint64>::max();
        if (const auto range = params.find("settledDateRange"); range != params.end() && range->is_object()) {
            if (range->contains("from"))
                from = UtcMs(range->at("from").get<std::string>(), "settledDateRange.from");
            if (range->contains("to"))
                to = UtcMs(range->at("to").get<std::string>(), "settledDateRange.to");
        }
        const std::string groupBy = params.value("groupBy", std::string("BET"));
        if (groupBy != "BET" && groupBy != "MARKET")
            Invalid("groupBy " + groupBy + " is not served here");
        const bool describe = params.value("includeItemDescription", false);

        // One record per bet, or per market with its bets' sums and the
        // latest settled date.
        std::vector<json> records;
        std::map<std::string, size_t> marketRecord;
        for (const json& bet : bets) {
            const std::string settled = bet.value("settledDate", std::string());
            // Parsed even when no range is asked, so one bet with an unreadable date fails the
            // whole request.
            const qint64 when = UtcMs(settled, "settledDate");
            if (when < from || when > to)
                continue;
            json record = {{"eventTypeId", bet.value("eventTypeId", std::string())},
                           {"eventId", bet.value("eventId", std::string())},
                           {"marketId", bet.value("marketId", std::string())},
                           {"settledDate", settled},
                           {"profit", bet.value("profit", 0.0)},
                           {"betCount", 1}};
            if (groupBy == "MARKET") {
                record["commission"] = bet.value("commission", 0.0);
                // Maps the market to the index its record is about to take. For bets in markets A,
                // B, A the indexes are 0 and 1, and the third bet finds 0 and is added to that
                // record.
                const auto [found, added] = marketRecord.try_emplace(record["marketId"].get<std::string>(),
                                                                     records.size());
                if (!added) {
                    json& total = records[found->second];
                    total["profit"] = total["profit"].get<double>() + record["profit"].get<double>();
                    total["commission"] = total["commission"].get<double>() + record["commission"].get<double>();
                    total["betCount"] = total["betCount"].get<int>() + 1;
                    // Dates are compared as times, but the original text of the latest one is
                    // kept.
                    if (UtcMs(total["settledDate"].get<std::string>(), "settledDate") < when)
                        total["settledDate"] = settled;
                    continue;
                }
            } else {
                record["betId"] = bet.value("betId", std::string());
            }
            // A market's record keeps the description of its first bet within the range, since
            // later bets are only summed.
            if (describe)
                record["itemDescription"] = {{"marketType", bet.value("marketType", std::string())}};
            records.push_back(std::move(record));
        }
        // Oldest first, with ties in the order the bets were set. Sorting must follow the
        // grouping, as it makes the indexes in marketRecord stale.
        std::stable_sort(records.begin(), records.end(), [](const json& a, const json& b) {
            return UtcMs(a["settledDate"].get<std::string>(), "settledDate")
                   < UtcMs(b["settledDate"].get<std::string>(), "settledDate");
        });

        const long long first = Count(params, "fromRecord", 0);
        const long long asked = Count(params, "recordCount", 0);
        // Zero or no recordCount means a full page, and a larger one is cut to the page size: 5
        // asked with pages of 2 gives 2.
        const long long size = asked == 0 ? pageSize : std::min(asked, pageSize);
        json page = json::array();
        // A fromRecord past the end yields an empty page.
        for (long long i = first; i < static_cast<long long>(records.size()) && i < first + size; ++i)
            page.push_back(records[static_cast<size_t>(i)]);
        // With 5 records and pages of 2, fromRecord 2 sends records 2 and 3 and reports more, as 4
        // < 5; fromRecord 4 sends the last and reports none.
        return json{{"clearedOrders", page},
                    {"moreAvailable", first + size < static_cast<long long>(records.size())}};
    });
}
