#pragma once

#include <exchange/stream_changes.h>

#include <memory>
#include <string>
#include <string_view>

class TStreamMarketCache;
class TStreamOrderCache;
class TStreamLineParser;

// Hands the items of change messages to a market cache and an order cache
// (either may be missing: its messages are then read and left alone).
class TStreamCacheSink : public TStreamChangeSink {
public:
    TStreamCacheSink(TStreamMarketCache* markets, TStreamOrderCache* orders);
    void BeginMarketChanges(bool fullImage) override;
    void MarketChange(const TStreamMarketChange& item, bool fullImage) override;
    void BeginOrderChanges(bool fullImage) override;
    void OrderChange(const TStreamOrderChange& item, bool fullImage) override;

private:
    TStreamMarketCache* FMarkets;
    TStreamOrderCache* FOrders;
};

// Reads stream lines into the caches on the caller's thread, as the work
// thread does: for tools and tests.
class TStreamCacheReader {
public:
    TStreamCacheReader(TStreamMarketCache* markets, TStreamOrderCache* orders = nullptr);
    // With the line reader built for one instruction set (see
    // TStreamLineParser).
    TStreamCacheReader(const char* kernelName, TStreamMarketCache* markets);
    ~TStreamCacheReader();
    TStreamCacheReader(const TStreamCacheReader&) = delete;
    TStreamCacheReader& operator=(const TStreamCacheReader&) = delete;

    // False when the line is not a JSON object; raises EStreamFormatError
    // for a value of the wrong kind. `op` receives the line's "op".
    bool ReadLine(std::string_view line, std::string_view* op = nullptr);
    // The same for a PaddedStreamLine, read where it is (the stream client
    // reads its lines so, each followed by the padding).
    bool ReadPaddedLine(const std::string& padded, std::string_view* op = nullptr);

private:
    TStreamCacheSink FSink;
    std::unique_ptr<TStreamLineParser> FParser;
};
