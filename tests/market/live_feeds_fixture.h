#pragma once

#include "exchange_session_fixture.h"

#include <tests/exchange_double/exchange_double_betting.h>

#include <QString>

#include <memory>
#include <string>

// The live feeds against the local exchange: logged in with a main client,
// the score roles pointed at the double's score service and the salt set to
// the one it checks; the feeds' lists, caches and rows start empty and every
// worker has ended before the next test. `Betting` answers the catalogue.
class LiveFeedsTest : public ExchangeSessionTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static void SetScoresSalt(const QString& salt);
    // Waits until no worker runs and their queued ends were delivered.
    static void WaitForWorkers();

    // A soccer match-odds market of the event: the two teams and the draw.
    static TDoubleMarket SoccerMarket(const std::string& marketId, const std::string& eventId,
                                      const std::string& home, const std::string& away);

    std::unique_ptr<TDoubleBetting> Betting;
};
