#pragma once

class QApplication;

// While a modal window of the program shows (a bet confirmation, a question),
// the program's stay-on-top windows step down among the other windows, so
// that the modal window opens above every window of the program and takes
// the click; they go back on top once the last modal window has closed.
// Installing again changes nothing.
void KeepModalWindowsAboveStayOnTop(QApplication& app);
