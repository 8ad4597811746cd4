#pragma once

#include <model/message_dialog_types.h>

#include <QString>

class QMessageBox;

// A question that must not end up hidden behind another window: a message
// box that stays on top of all windows, comes to the front and holds the
// whole program until answered. Its owner is the active window (none when
// there is none).

// The buttons such a box offers for the buttons asked for: exactly Yes, No
// and Cancel; exactly Yes and No; exactly OK and Cancel; OK for any other set.
TMsgDlgButtons MessageBoxButtons(TMsgDlgButtons asked);
// The result of a pressed button: OK 1, Cancel 2, Abort 3, Retry 4, Ignore
// 5, Yes 6, No 7, anything else 0.
int MessageBoxResult(TMsgDlgBtn pressed);

// The box itself, not yet shown (ShowMessageBox shows it).
QMessageBox* CreateMessageBox(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);

// Shows the box with the caption and icon of `type`; the result of the
// pressed button (closing the box counts as its Cancel, or its OK when it has
// only OK). Goes through the message-box test handler (message_dlg.h).
int ShowMessageBox(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);
