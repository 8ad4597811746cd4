#pragma once

#include <functional>

// The alerts the program can sound, for matched bets, a market turning
// in-play or being suspended, and an event about to start.
enum TSoundAlert { saBetIsFullyMatched, saBetIsPartiallyMatched, saInplay, saSuspended, saPrestart };

// Queues an alert from any thread: the installed handler receives it on the
// user-interface thread, in the order queued. Without a handler, or without
// an application object to run the queue, the alert is dropped.
void QueueSoundAlert(TSoundAlert alert);

// Installs the receiver of queued alerts (the window layer's alert manager);
// an empty function removes it.
void SetSoundAlertHandler(std::function<void(TSoundAlert)> handler);
