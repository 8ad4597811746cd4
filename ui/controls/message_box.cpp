#include <ui/controls/message_box.h>

#include <ui/controls/message_dlg.h>

#include <QApplication>
#include <QTimer>

TMsgDlgButtons MessageBoxButtons(TMsgDlgButtons asked)
{
    for (const TMsgDlgButtons offered : {TMsgDlgButtons {mbYes, mbNo, mbCancel},
             TMsgDlgButtons {mbYes, mbNo}, TMsgDlgButtons {mbOK, mbCancel}}) {
        if (asked == offered)
            return offered;
    }
    return TMsgDlgButtons {mbOK};
}

int MessageBoxResult(TMsgDlgBtn pressed)
{
    switch (pressed) {
    case mbOK:
    case mbCancel:
    case mbAbort:
    case mbRetry:
    case mbIgnore:
    case mbYes:
    case mbNo:
        return MessageDlgResult(pressed);
    default:
        return mrNone;
    }
}

QMessageBox* CreateMessageBox(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    // Qt knows no system-modal box: it holds every window of the program (as
    // every message box does) and stays above all others.
    QMessageBox* box
        = CreateMessageDlg(QApplication::activeWindow(), text, type, MessageBoxButtons(buttons));
    box->setObjectName(QStringLiteral("MessageBox"));
    // After the modality: setting that re-parents the box and resets its flags.
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

int ShowMessageBox(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    QMessageBox* box = CreateMessageBox(text, type, buttons);
    QTimer::singleShot(0, box, [box] {
        box->raise();
        box->activateWindow();
    });
    return ExecMessageDlg(box, MessageBoxResult);
}
