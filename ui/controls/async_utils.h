#pragma once

// Shows the busy cursor at once for an action whose work goes on elsewhere,
// and takes it away when a 50 ms wait on a worker thread has ended and its
// completion has come back through the user-interface thread's queue, so it
// stays until the interface has dealt with what was queued before it. Pulses
// nest with every other busy cursor. User-interface thread only.
void ShowBusyCursorAsync();

constexpr int kBusyCursorPulseMs = 50;
