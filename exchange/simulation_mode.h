#pragma once

// The program-wide simulation flag: on, bets go to the local matcher instead
// of the exchange and data requests are throttled harder. Any thread may read
// or write it.
bool GetGlobalSimulationMode();
void SetGlobalSimulationMode(bool value);
