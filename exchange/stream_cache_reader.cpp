/*
 * Feeds the changes found in stream lines into a market cache and an order cache. Both read
 * methods run the reader's parser with its sink, and the sink passes each change on to the cache
 * concerned. A null cache is skipped. The reader doesn't own the caches, so they must outlive its
 * use.
 */
#include "stream_cache_reader.h"

#include <exchange/stream_line.h>
#include <exchange/stream_market_cache.h>
#include <exchange/stream_order_cache.h>

TStreamCacheSink::TStreamCacheSink(TStreamMarketCache* markets, TStreamOrderCache* orders)
    : FMarkets(markets)
    , FOrders(orders)
{
}

void TStreamCacheSink::BeginMarketChanges(bool fullImage)
{
    if (FMarkets)
        FMarkets->BeginChanges(fullImage);
}

void TStreamCacheSink::MarketChange(const TStreamMarketChange& item, bool fullImage)
{
    if (FMarkets)
        FMarkets->ApplyChange(item, fullImage);
}

void TStreamCacheSink::BeginOrderChanges(bool fullImage)
{
    // Price changes held from earlier lines reach their markets before the
    // bets of a later line do.
    if (FMarkets)
        FMarkets->FireHeldChanges();
    // A missing order cache skips only this step; the held price changes have already been fired.
    if (FOrders)
        FOrders->BeginChanges(fullImage);
}

void TStreamCacheSink::OrderChange(const TStreamOrderChange& item, bool fullImage)
{
    if (FOrders)
        FOrders->ApplyChange(item, fullImage);
}

TStreamCacheReader::TStreamCacheReader(TStreamMarketCache* markets, TStreamOrderCache* orders)
    : FSink(markets, orders)
    , FParser(std::make_unique<TStreamLineParser>())
{
}

TStreamCacheReader::TStreamCacheReader(const char* kernelName, TStreamMarketCache* markets)
    : FSink(markets, nullptr)
    , FParser(std::make_unique<TStreamLineParser>(kernelName))
{
}

// Defaulted here because deleting the parser through unique_ptr needs its complete type, which the
// header only declares.
TStreamCacheReader::~TStreamCacheReader() = default;

namespace {

template <typename TParse>
bool ReadWith(TParse&& parse, std::string_view* op)
{
    TStreamLine fields;
    const bool read = parse(fields);
    // Set even when the parse returned false, but left untouched when it throws.
    if (op)
        *op = fields.Op;
    return read;
}

} // namespace

bool TStreamCacheReader::ReadLine(std::string_view line, std::string_view* op)
{
    return ReadWith([&](TStreamLine& fields) { return FParser->Parse(line, fields, &FSink); }, op);
}

bool TStreamCacheReader::ReadPaddedLine(const std::string& padded, std::string_view* op)
{
    return ReadWith([&](TStreamLine& fields) { return FParser->ParsePadded(padded, fields, &FSink); }, op);
}
