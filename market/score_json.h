#pragma once

// Reading the score service's answers, for the sources of the score feeds
// only: it pulls in nlohmann::json.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <functional>

// An integer member: a JSON number (truncated) or a text holding a decimal
// integer; `fallback` when missing, anything else or out of range.
int ScoreInt(const nlohmann::json& owner, const char* key, int fallback);

// Walks an answer: a JSON array whose elements carry a
// "recommendedRefreshPeriod" and a "result" array. Calls `onItem` for each
// result item; an item that raises is skipped. The period of the last
// element (0 when it has none); 0 and no calls when the answer is not a JSON
// array.
int ForEachScoreItem(const QByteArray& answer, const std::function<void(const nlohmann::json& item)>& onItem);
