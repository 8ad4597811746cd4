/*
 * Shows a read-only list of the placeholders that a message template may use, with a note on their
 * purpose. The constructor fills the list from MsgVariableNames; the first show restores or
 * centres the window, and done saves its placement. FPlaced links the two steps, so that a dialog
 * never shown saves nothing.
 */
#include <ui/automation/fm_msg_variables.h>

#include <model/translation.h>
#include <ui/controls/dm_app_data.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// The names are not passed through TranslateText, unlike the captions, so they read the same in
// every language. They are kept in alphabetical order, which is also the order shown.
QStringList MsgVariableNames()
{
    return {
        QStringLiteral("{$COMPETITION_NAME}"),
        QStringLiteral("{$CURRENT_DATE}"),
        QStringLiteral("{$CURRENT_TIME}"),
        QStringLiteral("{$EVENT_NAME}"),
        QStringLiteral("{$MARKET_NAME}"),
        QStringLiteral("{$MARKET_NET_PL}"),
        QStringLiteral("{$MARKET_PL}"),
        QStringLiteral("{$MARKET_START_TIME}"),
        QStringLiteral("{$MARKET_STATUS}"),
        QStringLiteral("{$MARKET_TYPE}"),
        QStringLiteral("{$MARKET_VOLUME}"),
        QStringLiteral("{$NUMBER_OF_RUNNERS}"),
        QStringLiteral("{$NUMBER_OF_WINNERS}"),
        QStringLiteral("{$STRATEGY_NAME}"),
    };
}

TMsgVariablesForm::TMsgVariablesForm(QWidget* parent)
    : QDialog(parent)
    , FVariables(new QPlainTextEdit(this))
    , FOk(new QPushButton(TranslateText("&OK"), this))
{
    // The placement is kept under this name.
    setObjectName(QStringLiteral("MsgVariablesForm"));
    setWindowTitle(TranslateText("Message Variables"));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(TranslateText("Variables"), this);
    caption->setObjectName(QStringLiteral("lbVariables"));
    layout->addWidget(caption);
    FVariables->setObjectName(QStringLiteral("mmVariables"));
    // Read-only still lets the user select and copy a name, which a disabled box would not.
    FVariables->setReadOnly(true);
    FVariables->setLineWrapMode(QPlainTextEdit::NoWrap);
    FVariables->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FVariables->setPlainText(MsgVariableNames().join(QLatin1Char('\n')));
    layout->addWidget(FVariables, 1);
    auto* note = new QLabel(TranslateText("The variables above can be used in the message/subject "
                                          "template. They are replaced with corresponding "
                                          "information in the actual message."),
        this);
    note->setObjectName(QStringLiteral("lbNote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FOk->setObjectName(QStringLiteral("btnOk"));
    FOk->setDefault(true);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(FOk);
    layout->addLayout(buttons);
    resize(360, 400);
}

void TMsgVariablesForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show event can come more than once; placing the window again would undo a move the user
    // has made since.
    if (FPlaced)
        return;
    FPlaced = true;
    RestorePlacementOrCentre(*this, true);
}

void TMsgVariablesForm::done(int result)
{
    // Accepting, Escape and the window's close button all end in done, so the placement is saved
    // whichever way the dialog closes. It is saved before the base class hides the window.
    if (AppData && FPlaced)
        AppData->AppRegStorage.SavePlacement(*this, true);
    QDialog::done(result);
}

void ShowMsgVariables(QWidget* owner)
{
    // The dialog hangs on the owner's top-level window; without an owner it has no parent.
    TMsgVariablesForm form(owner ? owner->window() : nullptr);
    form.exec();
}
