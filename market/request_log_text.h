#pragma once

class TEventLogEntry;

// Rewrites the description of a bet operation's log entry into its report:
// a headline saying what was done and whether it worked, the error, the
// timing, the market and the initiator, then one indented line per bet. The
// entry's request must be a transaction request (place, cancel, replace or
// persistence change); any other entry stays as it is. Runs on the log
// writer's thread; reads the request and the market's selections and header
// under their locks, one at a time.
void FormatRequestLogText(TEventLogEntry& entry);

// Makes the event log complete bet operations' entries with it.
void InstallRequestLogFormatter();
