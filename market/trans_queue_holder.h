#pragma once

#include <market/bet_requests.h>

#include <QString>

#include <memory>

class ITransQueue;

// The program-wide transaction queue. The main window starts it once the
// exchange session has logged in and stops it at logout and when it closes;
// the automated markets queue their requests through it. Start and stop are
// meant for the user-interface thread; AddReqToTransQueue may be called from
// any thread.

// Stops the queue there is (as StopTransQueue), then makes a new one with the
// exchange host of the "bfhost" switch ("" without it) and the session's
// token, starts it and makes it the program-wide queue.
void StartTransQueue(const QString& BetfairHost, const QString& ASessionToken);

// Asks the queue to stop, waits for its thread (up to about 5 s while
// requests still run), clears the program-wide reference and frees the
// queue. Nothing when there is none.
void StopTransQueue();

// Whether a program-wide queue exists.
bool TransQueueExists();
// The exchange host the program-wide queue was given ("" without one).
QString TransQueueBetfairHost();

// Queues the request on the stand-in when one is installed, else on the
// program-wide queue: false, with nothing queued, when there is neither;
// raises "Queue has been terminated." while the queue stops.
bool AddReqToTransQueue(const IRequestPtr& ATransReq);

// Puts a stand-in in place of the program-wide queue for every later
// AddReqToTransQueue (tests); none gives the program-wide queue back.
void SetTransQueueOverride(const std::shared_ptr<ITransQueue>& queue);
