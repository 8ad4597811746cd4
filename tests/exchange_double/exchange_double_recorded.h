#pragma once

#include "exchange_double_betting.h"

#include <chrono>
#include <string>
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
