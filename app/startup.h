#pragma once

// Process-wide settings applied once at start-up, before any window exists:
// numbers are written and read with "." whatever the system's regional
// settings say.
void ApplyStartupRules();
