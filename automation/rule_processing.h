#pragma once

#include <atomic>

// What a strategy pass needs beside the rule model: when its wait for the
// executions it started must end early, and the texts it logs.

// While it lives, strategy passes on this thread stop waiting for their
// started executions as soon as `stop` is set (the scheduler thread hands in
// its own termination flag). Scopes nest; the innermost one counts.
class TPassStopScope {
public:
    explicit TPassStopScope(const std::atomic<bool>& stop);
    ~TPassStopScope();
    TPassStopScope(const TPassStopScope&) = delete;
    TPassStopScope& operator=(const TPassStopScope&) = delete;

private:
    const std::atomic<bool>* FPrevious;
};

// A pass on this thread must stop waiting: its thread's stop flag is set or
// the rule thread pool takes no more tasks (the program is closing).
bool PassWaitMustEnd();

// How often a pass looks at the wait objects of its executions.
inline constexpr int PassWaitSliceMs = 10;

// Added to the message of an error that ended a pass at a rule.
inline constexpr char SLaterRulesNotProcessed[] = " The later rules of the strategy were not processed.";
// Logged for a rule whose execution still ran when its pass stopped waiting.
inline constexpr char SPassStoppedWaiting[] =
    "The strategy pass stopped waiting for this rule's action, which is still running.";
// Raised when an execution cannot be started because the pool is closed.
inline constexpr char SRulePoolClosed[] = "The rule thread pool takes no more actions.";
// The debug text of a condition that raised.
inline constexpr char SConditionError[] = "Error";
