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

// The "result" member of a recorded JSON-RPC answer below the fixtures
// folder, as JSON text; "" when the file is absent or holds no result.
QByteArray RecordedAnswerResult(const QString& relativePath);
