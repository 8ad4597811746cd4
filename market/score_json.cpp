/*
 * Reads loosely typed numbers and walks the result lists of score answers, passing each item to a
 * callback and returning the refresh period.
 */
#include <market/score_json.h>

#include <exchange/api_json.h>

#include <cmath>
#include <exception>
#include <limits>

using nlohmann::json;

int ScoreInt(const json& owner, const char* key, int fallback)
{
    const json* value = JsonFind(owner, key);
    if (!value)
        return fallback;
    double number = 0;
    if (value->is_number()) {
        // Truncation goes towards zero, so 7.9 gives 7 and -7.9 gives -7.
        number = std::trunc(value->get<double>());
    } else if (value->is_string()) {
        bool ok = false;
        const qlonglong parsed = QString::fromStdString(value->get_ref<const std::string&>()).trimmed().toLongLong(&ok);
        if (!ok)
            return fallback;
        number = static_cast<double>(parsed);
    } else {
        return fallback;
    }
    // The check must precede the cast, because converting a double outside int's range is
    // undefined; 2147483648 gives the fallback.
    if (!std::isfinite(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(number);
}

int ForEachScoreItem(const QByteArray& answer, const std::function<void(const json& item)>& onItem)
{
    const json parsed = JsonParse(answer);
    if (!parsed.is_array())
        return 0;
    int period = 0;
    for (const json& element : parsed) {
        // Read before the result check, so an element without a result array still sets the
        // period, replacing the one before.
        period = ScoreInt(element, "recommendedRefreshPeriod", 0);
        const json* result = JsonFind(element, "result");
        if (!result || !result->is_array())
            continue;
        for (const json& item : *result) {
            try {
                onItem(item);
            } catch (const std::exception&) {
                // A record the service got wrong costs that record only.
            }
        }
    }
    return period;
}
