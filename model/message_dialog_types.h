#pragma once

#include <model/trading_types.h>

// What the core asks the user interface to show in a message box: the kind of
// message and the buttons it offers. The user interface maps them to its own
// message boxes.
enum TMsgDlgType : std::uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : std::uint8_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};

using TMsgDlgButtons = TEnumSet<TMsgDlgBtn>;
