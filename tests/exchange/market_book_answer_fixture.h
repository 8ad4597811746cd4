#pragma once

#include <QByteArray>
#include <QString>

// listMarketBook answers shaped as the exchange sends them, shared by the
// adapter tests and the benchmarks so that both read the same bytes.

// A 20-runner market with `depth` back and lay offers a runner, 100 traded
// prices, the starting-price block with its taken amounts, and on each runner
// two of the user's orders with three matches (one runner's bet partly
// voided). About 100 kB with three offers a side.
QByteArray SyntheticMarketBookAnswer(int depth);

// One runner with `orders` orders of one bet and `matches` matches of it,
// listed from the highest match id ("m0000" upwards) down. Every seventh
// match, from the first, has a negative size of a million; the others 1.0.
// Order k was matched and voided for 1 + k % 6 (nothing remains), so only
// voided lines come of it.
QByteArray VoidedMatchesAnswer(int orders, int matches);

// The "result" member of a recorded JSON-RPC answer below the fixtures
// folder, as JSON text; "" when the file is absent or holds no result.
QByteArray RecordedAnswerResult(const QString& relativePath);
