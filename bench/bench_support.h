#pragma once

// Helpers the benchmarks share.

#include <exchange/endpoints.h>
#include <tests/exchange_double/test_certificates.h>

#include <QHash>
#include <QString>

#include <ctime>
#include <string>
#include <string_view>

// The calling thread's processor time in seconds: the machine is shared, and
// a pause of the thread must not count against what is measured.
inline double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The whole process's processor time in seconds.
inline double ProcessCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Every `from` in `text` made `to` (the recorded lines replayed as other
// markets).
inline void ReplaceEvery(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The endpoint table pointed at a local exchange (TExchangeDouble): its API,
// its stream, and its CA trusted. Only benchmarks built with the local
// exchange call it.
template <class TExchange>
void PointBenchEndpointsAt(TExchange& exchange)
{
    QHash<QString, QString> endpoints;
    endpoints.insert(QStringLiteral("BaseURL"), QString::fromStdString(exchange.BaseUrl()));
    endpoints.insert(QStringLiteral("Stream"), QString::fromStdString(exchange.Stream().BaseUrl()));
    endpoints.insert(QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile()));
    Endpoints().Apply(endpoints);
}
