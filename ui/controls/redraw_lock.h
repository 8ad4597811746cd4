#pragma once

class QWidget;

// Holds a widget's redrawing back for a scope (a page switch, a list refill)
// and gives it back as the widget itself had it, then redraws it once.
//
// A widget inside a parent whose updates are off reads `updatesEnabled()`
// false too, but that state is the parent's to give back. Turning the
// widget's own updates off again at the end would keep the widget, and every
// pane in it, blank after the parent resumes; so the lock remembers only the
// widget's own switch.
class TRedrawLock {
public:
    enum TRedrawEnd {
        reNone, // the caller redraws what changed
        reUpdate, // one queued redraw of the widget
        reRepaint, // the widget and its children redrawn at once
    };

    explicit TRedrawLock(QWidget* widget, TRedrawEnd end = reUpdate);
    ~TRedrawLock();
    TRedrawLock(const TRedrawLock&) = delete;
    TRedrawLock& operator=(const TRedrawLock&) = delete;

private:
    QWidget* FWidget;
    TRedrawEnd FEnd;
    bool FOwnWasOff;
};
