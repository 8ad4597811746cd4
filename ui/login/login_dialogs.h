#pragma once

class TBetfair;

// Gives the session's native logins the login dialog for their credentials
// and the verification-code dialog for their two-factor codes.
void BindLoginDialogs(TBetfair& session);

// Whether the login windows offer the simulation choice. While they do not,
// their "Simulation Mode" box is disabled and unchecked, the stored choice
// is left as it is, and every login runs live: a session never starts in a
// mode the program cannot switch to. Offered unless turned off.
void SetSimModeChoiceEnabled(bool enabled);
bool SimModeChoiceEnabled();
