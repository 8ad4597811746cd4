#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class QCheckBox;
class QLineEdit;

// Drives modal dialogs from inside their own event loops: each step waits
// for the next modal window of its class to show and then acts on it as a
// user would. Steps run one per window, in order. A window that no step
// takes is rejected after the time-out, so that a test fails rather than
// hangs; Stray counts them.
class TDialogDriver : public QObject {
public:
    explicit TDialogDriver(int timeoutMs = 15000);
    ~TDialogDriver() override;
    TDialogDriver(const TDialogDriver&) = delete;
    TDialogDriver& operator=(const TDialogDriver&) = delete;

    template <class T> void Then(std::function<void(T*)> action)
    {
        FSteps.push_back({[](QWidget* window) { return qobject_cast<T*>(window) != nullptr; },
            [action](QWidget* window) { action(qobject_cast<T*>(window)); }});
    }

    bool Finished() const { return FSteps.empty(); }
    int Stray() const { return FStray; }

private:
    void Poll();

    struct TStep {
        std::function<bool(QWidget*)> Matches;
        std::function<void(QWidget*)> Act;
    };
    std::deque<TStep> FSteps;
    QPointer<QWidget> FLast;
    QTimer FTimer;
    int FIdleMs = 0;
    int FTimeoutMs;
    int FStray = 0;
};

// A mouse click on the box's indicator (a click beside its text would miss
// when the layout makes the box wider than its contents).
void ClickCheckBox(QCheckBox* box);
// The same click through the box's window, as a person gives it: a box
// covered, scrolled away or outside the window fails the test.
void ClickCheckBoxThroughWindow(QCheckBox* box);
// Replaces the text of a line edit by typing: select all, then the keys.
void TypeInto(QWidget* edit, const QString& text);
// The same for a box that takes no control keys (the number edits): the
// whole text selected as a triple click does, then the keys, then Enter.
void TypeOver(QLineEdit* edit, const QString& text);
// Replaces the text of a line edit as a person does, through its window: a
// click in the box, Ctrl+A, then the keys (a box covered, scrolled away or
// outside the window fails the test).
void TypeOverThroughWindow(QLineEdit* edit, const QString& text);
