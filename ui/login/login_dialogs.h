#pragma once

class TBetfair;

// Gives the session's native logins the login dialog for their credentials
// and the verification-code dialog for their two-factor codes.
void BindLoginDialogs(TBetfair& session);
