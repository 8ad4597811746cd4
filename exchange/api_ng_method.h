#pragma once

#include <cstdint>

// The API-NG operations that answer caches and call statistics name. The
// first six, in this order, are the navigation lists of the market selector.
enum TAPINGMethod : std::uint8_t {
    ngListCompetitions,
    ngListCountries,
    ngListEventTypes,
    ngListEvents,
    ngListMarketCatalogue,
    ngListMarketTypes,
};
