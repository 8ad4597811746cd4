#pragma once

// Process-wide settings applied once at start-up, before any window exists:
// numbers are written and read with "." whatever the system's regional
// settings say, and the HTTPS library is initialised while only one thread
// runs.
void ApplyStartupRules();

// The matching end of the program, after the message loop: background work is
// stopped and joined and the exchange clients are let go, so that no thread
// outlives what it uses.
void ApplyShutdownRules();
