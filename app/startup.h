#pragma once

#include <functional>
#include <memory>

class ISecretStore;

// Makes the program's secret store at start-up; none keeps secrets in the
// enciphered settings.
using TSecretStoreMaker = std::function<std::shared_ptr<ISecretStore>()>;

// Process-wide settings applied once at start-up, before any window exists:
// numbers are written and read with "." whatever the system's regional
// settings say, and the HTTPS library is initialised while only one thread
// runs. The data folder is made the owner's alone and cleared of the
// temporary files of saves that never ended before the strategies are read.
// Then the settings file is made private, the secret store installed,
// the options and view settings read, the throttle bound to its option and
// the run's event log opened (old logs deleted) when the options ask for it.
// The program passes the desktop's secret service; without a maker no secret
// store is installed.
void ApplyStartupRules(const TSecretStoreMaker& makeSecretStore = {});

// The matching end of the program, after the message loop: background work is
// stopped and joined and the exchange clients are let go, so that no thread
// outlives what it uses; then the options are freed and, last, the event log
// is closed so that it keeps every thread's last entries: with its closing
// line after a session, without it (`sessionRan` off) when the start was
// refused before one began.
void ApplyShutdownRules(bool sessionRan = true);
