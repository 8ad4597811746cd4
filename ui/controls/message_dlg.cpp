/*
 * Builds, shows and answers message boxes, and puts error display and window commands on top of
 * them. CreateMessageDlg tags the box with its message type and each button with its TMsgDlgBtn;
 * ExecMessageDlg reads the tags back to turn the clicked button into a result. MessageDlg and
 * ShowException go through that pair, so a handler in CurrentHandler can answer in place of a
 * visible box. ExecMessageDlg deletes the box, which must not be used after the call.
 */
#include <ui/controls/message_dlg.h>

#include <model/exception.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace {

// The innermost live handler, or null while boxes are really shown; it has no locking.
TScopedMessageBoxHandler* CurrentHandler = nullptr;

// Dynamic property names, written in CreateMessageDlg and read back later. Both sides must use the
// same name, since reading an unset property just yields an invalid value.
const char kButtonProperty[] = "MsgDlgBtn";
const char kTypeProperty[] = "MsgDlgType";

struct TButtonFace {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Standard;
};

// In the order the buttons are offered; "All" has no standard face.
constexpr TButtonFace kButtonFaces[] = {
    {mbYes, QMessageBox::Yes},
    {mbNo, QMessageBox::No},
    {mbOK, QMessageBox::Ok},
    {mbCancel, QMessageBox::Cancel},
    {mbAbort, QMessageBox::Abort},
    {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore},
    {mbAll, QMessageBox::NoButton},
    {mbNoToAll, QMessageBox::NoToAll},
    {mbYesToAll, QMessageBox::YesToAll},
    {mbHelp, QMessageBox::Help},
    {mbClose, QMessageBox::Close},
};

TMsgDlgButtons ButtonsOf(const QMessageBox* box)
{
    TMsgDlgButtons result;
    TMsgDlgBtn button {};
    for (const QAbstractButton* shown : box->buttons()) {
        if (MessageDlgButtonOf(shown, button))
            result.Include(button);
    }
    return result;
}

} // namespace

QString MessageDlgCaption(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    case mtCustom:
        break;
    }
    return {};
}

QMessageBox::Icon MessageDlgIcon(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

int MessageDlgResult(TMsgDlgBtn button)
{
    switch (button) {
    case mbOK:
        return mrOk;
    case mbCancel:
        return mrCancel;
    case mbAbort:
        return mrAbort;
    case mbRetry:
        return mrRetry;
    case mbIgnore:
        return mrIgnore;
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    case mbAll:
        return mrAll;
    case mbNoToAll:
        return mrNoToAll;
    case mbYesToAll:
        return mrYesToAll;
    case mbHelp:
        return mrHelp;
    case mbClose:
        return mrClose;
    }
    return mrNone;
}

QMessageBox* CreateMessageDlg(
    QWidget* parent, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    QWidget* owner = parent ? parent : QApplication::activeWindow();
    auto* box = new QMessageBox(owner);
    box->setObjectName(QStringLiteral("MessageDlg"));
    box->setIcon(MessageDlgIcon(type));
    box->setWindowTitle(MessageDlgCaption(type));
    box->setProperty(kTypeProperty, static_cast<int>(type));
    // Messages carry outside texts (exchange errors, names): never mark-up.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setWindowModality(Qt::ApplicationModal);
    if (buttons.IsEmpty())
        buttons.Include(mbOK);
    // Walks the table and not the set, so the order does not depend on how the set was built:
    // {mbCancel, mbYes} adds Yes, then Cancel.
    for (const auto& face : kButtonFaces) {
        if (!buttons.Contains(face.Button))
            continue;
        QAbstractButton* button = face.Standard != QMessageBox::NoButton
            ? box->addButton(face.Standard)
            : box->addButton(QStringLiteral("&All"), QMessageBox::AcceptRole);
        button->setProperty(kButtonProperty, static_cast<int>(face.Button));
    }
    return box;
}

// `result` is written only on success, so the caller's value survives a false. A null button,
// which clickedButton gives when none was clicked, also returns false.
bool MessageDlgButtonOf(const QAbstractButton* button, TMsgDlgBtn& result)
{
    if (!button)
        return false;
    const QVariant value = button->property(kButtonProperty);
    if (!value.isValid())
        return false;
    result = static_cast<TMsgDlgBtn>(value.toInt());
    return true;
}

int ExecMessageDlg(QMessageBox* box, int (*resultOf)(TMsgDlgBtn button))
{
    // The handler's answer is returned as it is, without `resultOf`, so a test must answer with
    // the final result code. `owned` deletes the unshown box even if the answer throws.
    if (CurrentHandler) {
        const std::unique_ptr<QMessageBox> owned(box);
        TMessageBoxCall call;
        call.Text = box->text();
        call.Caption = box->windowTitle();
        call.Icon = box->icon();
        call.Buttons = ButtonsOf(box);
        call.Flags = box->windowFlags();
        call.Modality = box->windowModality();
        call.Owner = box->parentWidget();
        call.Type = static_cast<TMsgDlgType>(box->property(kTypeProperty).toInt());
        CurrentHandler->FCalls.append(call);
        return CurrentHandler->FAnswer(call);
    }
    // The owner may go while the box waits; the box goes with it then.
    const QPointer<QMessageBox> guard(box);
    box->exec();
    // Null when the box was destroyed during exec(); reading or deleting it below would then touch
    // freed memory.
    if (!guard)
        return mrCancel;
    TMsgDlgBtn pressed {};
    const int result
        = MessageDlgButtonOf(box->clickedButton(), pressed) ? resultOf(pressed) : mrCancel;
    delete box;
    return result;
}

int MessageDlg(QWidget* parent, const QString& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    return ExecMessageDlg(CreateMessageDlg(parent, text, type, buttons));
}

void ShowException(const QString& message)
{
    QString text = message;
    // Only a final letter or digit gets the full stop: "Timeout" becomes "Timeout.", while
    // "Done!", "Failed (5)" and an empty text stay as they are.
    if (!text.isEmpty() && text.back().isLetterOrNumber())
        text += u'.';
    QMessageBox* box = CreateMessageDlg(nullptr, text, mtError, TMsgDlgButtons {mbOK});
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    ExecMessageDlg(box);
}

void ShowException(const std::exception& error)
{
    // The program's own exceptions hand over their message directly; any other what() is bytes,
    // decoded in the local 8-bit encoding.
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        ShowException(own->Message());
    else
        ShowException(QString::fromLocal8Bit(error.what()));
}

void ShowException(const std::exception_ptr& error)
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
}

TScopedMessageBoxHandler::TScopedMessageBoxHandler(int result)
    : TScopedMessageBoxHandler([result](const TMessageBoxCall&) { return result; })
{
}

// Saves the handler in force before taking its place, which makes the nesting work. Handlers must
// be destroyed in reverse order of creation, as scoped locals are, or CurrentHandler could point
// at a dead one.
TScopedMessageBoxHandler::TScopedMessageBoxHandler(TAnswer answer)
    : FAnswer(std::move(answer))
    , FPrevious(CurrentHandler)
{
    CurrentHandler = this;
}

TScopedMessageBoxHandler::~TScopedMessageBoxHandler()
{
    CurrentHandler = FPrevious;
}

// A std::exception from `step` is shown first, and `after` starts only once that box is answered.
// `after` stands outside the try, so its own exceptions reach the caller, and it must hold a
// callable.
void RunShowingErrors(const std::function<void()>& step, const std::function<void()>& after)
{
    try {
        step();
    } catch (const std::exception& error) {
        ShowException(error);
    }
    after();
}

// The window owns the action, and addAction is what makes the shortcut work there without a menu.
// `run` and `after` live in the connection, so anything they capture by reference must outlive the
// action.
QAction* NewWindowCommand(QWidget* window, const char* name, const QString& caption, const QKeySequence& shortcut,
    std::function<void()> run, std::function<void()> after)
{
    auto* action = new QAction(caption, window);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    QObject::connect(action, &QAction::triggered, window,
        [run = std::move(run), after = std::move(after)] { RunShowingErrors(run, after); });
    window->addAction(action);
    return action;
}
