/*
 * Turns one value of a fault list into a concrete disturbance of the exchange double. Faults of
 * the connection or of the whole HTTP answer are injected into TExchangeDouble for the operation's
 * path; faults inside a well-formed betting answer are queued as a rejection in TDoubleBetting. A
 * test arms the fault first and then makes the call, and can ask NothingApplied what to expect of
 * the bets afterwards.
 */
#include <tests/exchange_double/betting_faults.h>

#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/exchange_double_betting.h>

// The switch has no default, so that a compiler can warn when an enumerator is added without a
// text; the return after it covers values outside the list.
const char* BettingFaultName(TBettingFault fault)
{
    switch (fault) {
    case TBettingFault::None:
        return "none";
    case TBettingFault::LostAfterApplying:
        return "answer lost after applying";
    case TBettingFault::DroppedAfterApplying:
        return "connection dropped after applying";
    case TBettingFault::SlowAfterApplying:
        return "answer after the read time-out";
    case TBettingFault::Unavailable:
        return "HTTP 503";
    case TBettingFault::NotJson:
        return "not JSON";
    case TBettingFault::TooManyRequests:
        return "TOO_MANY_REQUESTS";
    case TBettingFault::SessionExpired:
        return "INVALID_SESSION_INFORMATION";
    case TBettingFault::TimedOut:
        return "TIMEOUT_ERROR";
    case TBettingFault::SomeInstructionsFail:
        return "some instructions fail";
    case TBettingFault::ReplacePlacePartFails:
        return "replace: place part fails";
    case TBettingFault::MatchedMeanwhile:
        return "matched meanwhile";
    }
    return "";
}

// True for the faults whose answer replaces the operation, so that it is not run. None, TimedOut
// and MatchedMeanwhile give false: there bets can exist or change.
bool NothingApplied(TBettingFault fault)
{
    return fault == TBettingFault::Unavailable || fault == TBettingFault::NotJson
        || fault == TBettingFault::TooManyRequests || fault == TBettingFault::SessionExpired;
}

void ArmBettingFault(TExchangeDouble& exchange, TDoubleBetting& betting, TBettingFault fault,
    const TBettingFaultTarget& target)
{
    const std::string route = TExchangeDouble::BettingPath(target.Operation);
    // The marker is written without a space after the colon, as compact JSON has it: for market
    // 1.5 it is "marketId":"1.5". A body spaced differently would not match.
    auto inject = [&](TDoubleFault value) {
        value.Once();
        if (!target.MarketId.empty())
            value.When("\"marketId\":\"" + target.MarketId + "\"");
        exchange.InjectFault(route, value);
    };
    TDoubleRejection rejection;
    rejection.MarketId = target.MarketId;
    switch (fault) {
    case TBettingFault::None:
        break;
    case TBettingFault::LostAfterApplying:
        inject(TDoubleFault::LostAfterApplying(false));
        break;
    case TBettingFault::DroppedAfterApplying:
        inject(TDoubleFault::LostAfterApplying(true));
        break;
    case TBettingFault::SlowAfterApplying:
        // The answer must come after the client has given up, so the delay is counted from its own
        // limit: with 1000 ms it is 1700 ms.
        inject(TDoubleFault::DelayAfterApplying(target.ReadTimeOutMs + 700));
        break;
    case TBettingFault::Unavailable:
        inject(TDoubleFault::HttpStatus(
            503, "<html><body>Service Unavailable</body></html>", "text/html"));
        break;
    case TBettingFault::NotJson:
        inject(TDoubleFault::NotJson());
        break;
    case TBettingFault::TooManyRequests:
        inject(TDoubleFault::ApiError("TOO_MANY_REQUESTS", "Too many requests"));
        break;
    case TBettingFault::SessionExpired:
        // Only the answer says so: the session itself stays open in the double, and the next call
        // with the same token is served.
        inject(TDoubleFault::ApiError(
            "INVALID_SESSION_INFORMATION", "The session token passed is invalid or expired"));
        break;
    case TBettingFault::TimedOut:
        rejection.TimedOut = true;
        rejection.AppearAfterMs = target.TimedOutAppearAfterMs;
        betting.RejectNext(target.Operation, rejection);
        break;
    case TBettingFault::SomeInstructionsFail:
        // Placing and the other operations fail for different reasons, so the code follows the
        // operation. Instruction 0, the first, is the one that fails.
        rejection.ErrorCode
            = target.Operation == "placeOrders" ? "INVALID_ODDS" : "BET_TAKEN_OR_LAPSED";
        rejection.Instruction = 0;
        rejection.Partial = true;
        betting.RejectNext(target.Operation, rejection);
        break;
    case TBettingFault::ReplacePlacePartFails:
        rejection.ErrorCode = "INVALID_ODDS";
        rejection.PlacePartOnly = true;
        betting.RejectNext(target.Operation, rejection);
        break;
    case TBettingFault::MatchedMeanwhile:
        // Matching is done right here while arming, not when the next call arrives. Without a bet
        // id nothing is armed.
        if (!target.MatchBetId.empty())
            betting.MatchOrder(target.MatchBetId, target.MatchSize);
        break;
    }
}
