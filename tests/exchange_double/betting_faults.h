#pragma once

// The faults a betting call can meet at the local exchange, as the fault
// tables and soaks of the market and automation tests arm them.

#include <string>

class TExchangeDouble;
class TDoubleBetting;

enum class TBettingFault {
    None,
    LostAfterApplying, // the connection closes after the headers
    DroppedAfterApplying, // the connection closes without a byte
    SlowAfterApplying, // answered after the client has given up
    Unavailable, // HTTP 503, nothing done
    NotJson, // an HTML page, nothing done
    TooManyRequests, // the exchange's throttle, nothing done
    SessionExpired, // INVALID_SESSION_INFORMATION, nothing done
    TimedOut, // "TIMEOUT": the bets appear later
    SomeInstructionsFail, // one instruction fails, the others go through
    ReplacePlacePartFails, // the old bet is cancelled, the new one refused
    MatchedMeanwhile, // the first bet was matched before the call came
};

const char* BettingFaultName(TBettingFault fault);

// Whether the exchange carries nothing of the call out under the fault.
bool NothingApplied(TBettingFault fault);

// Where a fault is armed: the betting operation ("placeOrders", ...), how long
// the client waits for its answer, and optionally one market only.
struct TBettingFaultTarget {
    std::string Operation;
    int ReadTimeOutMs = 0;
    std::string MarketId; // "": a call for any market
    int TimedOutAppearAfterMs = 200; // when timed-out bets appear
    std::string MatchBetId; // MatchedMeanwhile: the bet matched first
    double MatchSize = 0;
};

// Arms `fault` for the next call of the target's operation.
void ArmBettingFault(TExchangeDouble& exchange, TDoubleBetting& betting, TBettingFault fault,
    const TBettingFaultTarget& target);
