#pragma once

#include <model/message_dialog_types.h>

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QMessageBox>
#include <QString>

#include <exception>
#include <functional>

// The program's message boxes: the kind of message gives the icon and the
// caption, the buttons asked for are shown, and the pressed button comes back
// as a modal result.

// Dialog results, with the codes the program has always used.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

// "Warning", "Error", "Information", "Confirm"; empty for a custom message.
QString MessageDlgCaption(TMsgDlgType type);
// Warning, critical, information and question; none for a custom message.
QMessageBox::Icon MessageDlgIcon(TMsgDlgType type);
// The result of pressing a button.
int MessageDlgResult(TMsgDlgBtn button);

// A message box with the caption and icon of `type` and a button for each of
// `buttons` in their usual order (OK alone when none is asked for), owned by
// `parent` or, without one, by the active window. Not yet shown.
QMessageBox* CreateMessageDlg(
    QWidget* parent, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);
// The button a box made above stands for; false for a button it did not make.
bool MessageDlgButtonOf(const QAbstractButton* button, TMsgDlgBtn& result);

// Shows the box modally (or hands it to the test handler in force) and
// returns the result (`resultOf`) of the button pressed: mrCancel when it was
// closed without one. Deletes the box.
int ExecMessageDlg(QMessageBox* box, int (*resultOf)(TMsgDlgBtn button) = MessageDlgResult);

// Asks the user, modally: the result of the pressed button.
int MessageDlg(QWidget* parent, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);

// The program's error display: the error's message in an error box captioned
// with the program's name, a full stop added when the text lacks one.
void ShowException(const QString& message);
void ShowException(const std::exception& error);
void ShowException(const std::exception_ptr& error);

// A window's command run at the window's edge: an error is shown, then
// `after` runs whatever happened (the window enables its commands again).
void RunShowingErrors(const std::function<void()>& step, const std::function<void()>& after);
// A command of `window`, its shortcut acting in the window, run by
// RunShowingErrors.
QAction* NewWindowCommand(QWidget* window, const char* name, const QString& caption, const QKeySequence& shortcut,
    std::function<void()> run, std::function<void()> after);

// What a message box was about to show, as the test handler sees it.
struct TMessageBoxCall {
    QString Text;
    QString Caption;
    TMsgDlgType Type = mtCustom;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    // The buttons shown.
    TMsgDlgButtons Buttons;
    Qt::WindowFlags Flags;
    Qt::WindowModality Modality = Qt::NonModal;
    // The window that owns the box; null for none.
    QWidget* Owner = nullptr;
};

// For tests: while it lives, every message box is recorded and answered by it
// instead of being shown. Handlers nest; the innermost answers.
class TScopedMessageBoxHandler {
public:
    using TAnswer = std::function<int(const TMessageBoxCall& call)>;

    // Answers every box with `result`.
    explicit TScopedMessageBoxHandler(int result = mrOk);
    explicit TScopedMessageBoxHandler(TAnswer answer);
    ~TScopedMessageBoxHandler();
    TScopedMessageBoxHandler(const TScopedMessageBoxHandler&) = delete;
    TScopedMessageBoxHandler& operator=(const TScopedMessageBoxHandler&) = delete;

    const QList<TMessageBoxCall>& Calls() const { return FCalls; }

private:
    friend int ExecMessageDlg(QMessageBox* box, int (*resultOf)(TMsgDlgBtn button));

    TAnswer FAnswer;
    QList<TMessageBoxCall> FCalls;
    TScopedMessageBoxHandler* FPrevious;
};
