#pragma once

#include "exchange_double_betting.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Markets of the local exchange made from recorded exchange data: the
// catalogue answer of a market and its stream file, read up to the last
// change while the market was open (so the books are those before the off),
// with every time moved so that the market starts `startsIn` after `now`.

// The recorded Sheffield greyhound race of the fixtures: the win market
// "OR 280m" and the place market "To Be Placed".
inline constexpr const char* RecordedWinMarketId = "1.197931750";
inline constexpr const char* RecordedPlaceMarketId = "1.197931751";

// One market from a catalogue file and a stream file; false with `error`
// set when a file is missing or unreadable.
bool LoadRecordedMarket(const std::string& catalogueFile, const std::string& streamFile,
                        std::chrono::system_clock::time_point now, std::chrono::minutes startsIn,
                        TDoubleMarket& market, std::string& error);

// Both Sheffield markets, from the recorded-data folder.
bool LoadRecordedSheffieldMarkets(const std::string& fixturesDir,
                                  std::chrono::system_clock::time_point now,
                                  std::vector<TDoubleMarket>& markets, std::string& error);

// The navigation menu of the markets as the exchange sends it: their event
// type, a group of their country, their event with its markets; and beside
// the groups one race per event and start with the same markets.
std::string RecordedNavigationMenu(const std::vector<TDoubleMarket>& markets);

class TExchangeDouble;

// Recorded markets served live: every recorded catalogue below a folder
// ("catalogues/<market id>.json" beside its stream file "<market id>"), with
// starts moved to minutes from now, a navigation menu of them, and the
// recorded price changes up to the off replayed in a loop, into the order
// book that the polled prices and the bets meet and onto the Stream API.
class TRecordedReplay {
public:
    TRecordedReplay();
    ~TRecordedReplay();
    TRecordedReplay(const TRecordedReplay&) = delete;
    TRecordedReplay& operator=(const TRecordedReplay&) = delete;

    // False with `error` set when the folder holds no readable pair.
    bool Load(const std::string& fixturesDir, std::chrono::system_clock::time_point now,
              std::chrono::minutes startsIn, std::string& error);
    const std::vector<TDoubleMarket>& Markets() const { return FMarkets; }

    // The markets into `betting` (installed on `exchange`), the menu, and
    // the stream's image; every market at its first recorded book.
    void Install(TExchangeDouble& exchange, TDoubleBetting& betting);
    // The next recorded change of every market, into the book and onto the
    // stream; after the last, the first again.
    void Step();
    // Steps every `period` on a thread of its own until Stop.
    void Start(std::chrono::milliseconds period);
    void Stop();

private:
    struct TReplayed;
    void Apply(TReplayed& market, std::size_t index, bool pushToStream);

    std::vector<TDoubleMarket> FMarkets;
    std::vector<std::unique_ptr<TReplayed>> FReplayed;
    TExchangeDouble* FExchange = nullptr;
    TDoubleBetting* FBetting = nullptr;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStopping = false;
};
