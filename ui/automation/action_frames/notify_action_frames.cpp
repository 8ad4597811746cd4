/*
 * Edits the actions that beep, play a sound file, send e-mail or send a Telegram message, and lets
 * the user try the sound or look up a chat. Each frame loads and saves after its base class and
 * skips an action of another class. The message frames remember the targets an action had when
 * loaded; on save, targets not among them are confirmed, while loaded ones wait for the button of
 * TMessageTargetNote. A load must therefore come before the save. The chat lookup answers later,
 * and EndDetecting closes it whichever way it ends.
 */
#include <ui/automation/action_frames/notify_action_frames.h>

#include <automation/actions/message_actions.h>
#include <automation/actions/sound_display_actions.h>
#include <automation/message_targets.h>
#include <model/app_options.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/secret_store.h>
#include <model/translation.h>
#include <ui/automation/fm_avail_telegram_chats.h>
#include <ui/automation/fm_msg_variables.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/sounds.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// The limits go in before the value, so the starting value is set with the range 0 to max already
// in force.
TIntEdit* NewIntEdit(QWidget* parent, const char* name, int max, int value)
{
    auto* edit = new TIntEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->SetMin(0);
    edit->SetMax(max);
    edit->SetValue(value);
    return edit;
}

QLineEdit* NewLineEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QPlainTextEdit* NewMemo(QWidget* parent)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QStringLiteral("edText"));
    // A scroll bar that is there from the start keeps the width for text the same when the message
    // outgrows the box, so its lines do not wrap anew.
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Room for five lines and 12 pixels for the edges: with a line spacing of 16 the memo is 5 *
    // 16 + 12 = 92 pixels high.
    memo->setFixedHeight(memo->fontMetrics().lineSpacing() * 5 + 12);
    return memo;
}

QGroupBox* NewGroup(QWidget* parent, const char* name, const char* title)
{
    auto* group = new QGroupBox(TranslateText(title), parent);
    group->setObjectName(QLatin1String(name));
    return group;
}

QPushButton* NewVariablesButton(QWidget* frame)
{
    auto* button = new QPushButton(TranslateText("Variables..."), frame);
    button->setObjectName(QStringLiteral("btnVariables"));
    // The window is looked up at the click, since the frame may not yet stand in its final window
    // when the button is made. The frame is also the context of the connection, so the handler
    // goes when the frame does.
    QObject::connect(button, &QPushButton::clicked, frame, [frame] { ShowMsgVariables(frame->window()); });
    return button;
}

// A button's click handler that shows what it raises, as the application's
// handler would.
template <typename F> auto ShowingErrors(F f)
{
    // The callable is copied into the handler, which outlives this call. Catching here matters
    // because Qt does not support exceptions that leave a slot and pass through its signal code.
    return [f] {
        try {
            f();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    };
}

// The play (a triangle) or stop (a square) picture in the button's text
// colour, so that it reads in either look.
QIcon PlayStopIcon(bool stop, const QColor& color)
{
    // On the 32 by 32 canvas the square covers 8 to 24 both ways. The triangle runs from 9 to 26
    // across and from 6 to 26 down, with its tip at half height, 16.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (stop) {
        painter.drawRect(QRectF(8, 8, 16, 16));
    } else {
        const QPointF triangle[] = {{9, 6}, {26, 16}, {9, 26}};
        painter.drawPolygon(triangle, 3);
    }
    // Painting has to end before the pixmap is copied into the icon, as a pixmap should not be
    // copied while a painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// ---------------------------------------------------------------- beep

TBeepActionSettingsFrame::TBeepActionSettingsFrame(QWidget* parent)
    : TBaseRuleActionFrame(parent)
{
    QGroupBox* group = NewGroup(BackgroundPanel(), "gbBeep", "Beep Parameters");
    auto* form = new QFormLayout(group);
    // Both fields take 0 to 10000; the starting values 1000 and 10 stand until an action is
    // loaded.
    edFreq = NewIntEdit(group, "edFreq", 10000, 1000);
    edDur = NewIntEdit(group, "edDur", 10000, 10);
    form->addRow(TranslateText("Frequency"), edFreq);
    form->addRow(TranslateText("Duration (ms)"), edDur);
    AddToBackground(group);
}

void TBeepActionSettingsFrame::DataToCtrls(TRuleAction* Action)
{
    TBaseRuleActionFrame::DataToCtrls(Action);
    if (auto* action = dynamic_cast<TBeepAction*>(Action)) {
        edFreq->SetValue(action->Frequency());
        edDur->SetValue(action->Duration());
    }
}

void TBeepActionSettingsFrame::CtrlsToData(TRuleAction* Action)
{
    TBaseRuleActionFrame::CtrlsToData(Action);
    if (auto* action = dynamic_cast<TBeepAction*>(Action)) {
        action->SetFrequency(edFreq->Value());
        action->SetDuration(edDur->Value());
    }
}

// ---------------------------------------------------------------- sound

TPlaySoundActionFrame::TPlaySoundActionFrame(QWidget* parent)
    : TBaseRuleActionFrame(parent)
    , FPlayer(new TWavePlayerNew(this))
{
    FPlayer->setObjectName(QStringLiteral("WavePlayerNew1"));
    QGroupBox* group = NewGroup(BackgroundPanel(), "gbSoundFile", "Sound File");
    auto* layout = new QVBoxLayout(group);
    auto* caption = new QLabel(TranslateText("Sound filename (*.wav)"), group);
    layout->addWidget(caption);
    auto* row = new QHBoxLayout;
    edSoundFn = NewLineEdit(group, "edSoundFn");
    caption->setBuddy(edSoundFn);
    row->addWidget(edSoundFn, 1);
    btnBrowse = new QPushButton(TranslateText("&Browse..."), group);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    row->addWidget(btnBrowse);
    cmdPlayStop = new QAction(TranslateText("Play"), this);
    cmdPlayStop->setObjectName(QStringLiteral("cmdPlayStop"));
    btnPlayStop = new QToolButton(group);
    btnPlayStop->setObjectName(QStringLiteral("btnPlayStop"));
    // The button takes its text, picture and enabled state from the action, so UpdatePlayStop has
    // to change nothing but cmdPlayStop.
    btnPlayStop->setDefaultAction(cmdPlayStop);
    row->addWidget(btnPlayStop);
    layout->addLayout(row);
    AddToBackground(group);

    // Browse runs its dialog through this member, so the way of asking can be replaced without
    // changing Browse. An empty string stands for a cancelled dialog.
    ExecOpenDialog = [](QFileDialog& dialog) {
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
            ? dialog.selectedFiles().first()
            : QString();
    };
    connect(btnBrowse, &QPushButton::clicked, this, ShowingErrors([this] { Browse(); }));
    // When PlayStop throws for a missing file, UpdatePlayStop is skipped. Nothing has started
    // playing in that case, so the picture shown is still right.
    connect(cmdPlayStop, &QAction::triggered, this, ShowingErrors([this] {
        PlayStop();
        UpdatePlayStop();
    }));
    // The command follows the name typed and the player's end.
    connect(edSoundFn, &QLineEdit::textChanged, this, [this] { UpdatePlayStop(); });
    FPlayer->OnComplete = [this](QObject*) { UpdatePlayStop(); };
    UpdatePlayStop();
}

TPlaySoundActionFrame::~TPlaySoundActionFrame()
{
    // The player is a child of the frame and is deleted by the QObject base, after this class's
    // own part is gone. Without this line a late completion could call UpdatePlayStop on a
    // half-destroyed frame.
    FPlayer->OnComplete = nullptr;
}

QString TPlaySoundActionFrame::DefaultSoundFolder()
{
    // Taken from the program's folder, not from the current directory, so it does not depend on
    // where the program was started.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Sound"));
}

void TPlaySoundActionFrame::DataToCtrls(TRuleAction* Action)
{
    TBaseRuleActionFrame::DataToCtrls(Action);
    if (auto* action = dynamic_cast<TPlaySoundAction*>(Action))
        edSoundFn->setText(action->SoundFn().trimmed());
}

void TPlaySoundActionFrame::CtrlsToData(TRuleAction* Action)
{
    TBaseRuleActionFrame::CtrlsToData(Action);
    if (auto* action = dynamic_cast<TPlaySoundAction*>(Action))
        action->SetSoundFn(edSoundFn->text().trimmed());
}

void TPlaySoundActionFrame::Browse()
{
    // A frame that is a window of its own returns itself from window(); the dialog then gets no
    // parent.
    QFileDialog dialog(window() != this ? window() : nullptr);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setNameFilters(
        {TranslateText("Wave audio files (*.wav)"), TranslateText("All files (*.*)")});
    const QString current = edSoundFn->text().trimmed();
    if (!current.isEmpty()) {
        // The dialog opens where the typed file lies, with its name filled in. A relative name is
        // resolved against the current directory by absolutePath.
        const QFileInfo file(current);
        dialog.setDirectory(file.absolutePath());
        dialog.selectFile(file.fileName());
    } else {
        dialog.setDirectory(DefaultSoundFolder());
    }
    const QString chosen = ExecOpenDialog(dialog);
    // Qt returns paths with forward slashes; on Windows this turns them into backslashes. Setting
    // the text also triggers UpdatePlayStop through textChanged.
    if (!chosen.isEmpty())
        edSoundFn->setText(QDir::toNativeSeparators(chosen));
}

void TPlaySoundActionFrame::PlayStop()
{
    // While a sound plays the command means stop, so the file name is not looked at, even if it
    // has been edited since the start.
    if (FPlayer->IsPlaying()) {
        FPlayer->Stop();
        return;
    }
    const QString fileName = edSoundFn->text().trimmed();
    const QFileInfo file(fileName);
    // A folder fails this test as well as a missing file. The message names the file without its
    // folder: for a missing sounds/a.wav it says that a.wav does not exist.
    if (!file.isFile())
        throw Exception(TranslateText("File (%1) does not exist.").arg(file.fileName()));
    FPlayer->FileName = fileName;
    FPlayer->Play();
}

void TPlaySoundActionFrame::changeEvent(QEvent* event)
{
    TBaseRuleActionFrame::changeEvent(event);
    // Another look: the picture is drawn again in its colours.
    if (event->type() == QEvent::PaletteChange) {
        // UpdatePlayStop returns early when the picture has not changed. Forgetting the shown
        // picture makes it draw again with the new palette.
        FShownImage = piNone;
        UpdatePlayStop();
    }
}

void TPlaySoundActionFrame::UpdatePlayStop()
{
    // The enabled state is set on each call, before the early return below, because it depends on
    // the text and not on the picture.
    cmdPlayStop->setEnabled(!edSoundFn->text().trimmed().isEmpty());
    const TPlayImage image = FPlayer->IsPlaying() ? piStop : piPlay;
    if (image == FShownImage)
        return;
    FShownImage = image;
    cmdPlayStop->setIcon(PlayStopIcon(image == piStop, palette().color(QPalette::ButtonText)));
    cmdPlayStop->setText(image == piStop ? TranslateText("Stop") : TranslateText("Play"));
}

// ---------------------------------------------------------------- targets

TMessageTargetNote::TMessageTargetNote(QWidget* parent, std::function<QStringList()> targets)
    : QWidget(parent)
    , lbNote(new QLabel(this))
    , btnConfirm(new QPushButton(TranslateText("Confirm"), this))
    , FTargets(std::move(targets))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lbNote->setObjectName(QStringLiteral("lbUnconfirmed"));
    lbNote->setWordWrap(true);
    layout->addWidget(lbNote, 1);
    btnConfirm->setObjectName(QStringLiteral("btnConfirm"));
    layout->addWidget(btnConfirm, 0, Qt::AlignTop);
    // The targets are asked for again at the click, so what gets confirmed is what the field holds
    // now. The note then updates and disappears once nothing is left unconfirmed.
    connect(btnConfirm, &QPushButton::clicked, this, [this] {
        for (const QString& target : FTargets())
            ConfirmMessageTarget(target);
        UpdateNote();
    });
    // The note starts hidden and does not ask for targets by itself; its owner has to call
    // UpdateNote after loading and when the field changes.
    setVisible(false);
}

// Lists the targets not yet confirmed and hides the whole widget, button included, when there are
// none. With targets A, B and C and B confirmed, the note names A and C.
void TMessageTargetNote::UpdateNote()
{
    QStringList shown;
    for (const QString& target : FTargets()) {
        if (!IsMessageTargetConfirmed(target))
            shown.append(MessageTargetDisplay(target));
    }
    lbNote->setText(shown.isEmpty()
            ? QString()
            : TranslateText(SUnconfirmedMessageTarget).arg(shown.join(QStringLiteral(", "))));
    setVisible(!shown.isEmpty());
}

// A target typed in this frame counts as the user's own choice, while one that came with the rule
// does not. With A and B loaded and B and C saved, C is confirmed and B keeps the state it had.
void TMessageTargets::ConfirmTyped(const QStringList& current) const
{
    for (const QString& target : current) {
        if (!FLoaded.contains(target))
            ConfirmMessageTarget(target);
    }
}

// ---------------------------------------------------------------- e-mail

TSendEmailActionFrame::TSendEmailActionFrame(QWidget* parent)
    : TMarketActionFrame(parent)
{
    QGroupBox* smtp = NewGroup(BackgroundPanel(), "gbSmtp", "SMTP settings");
    auto* smtpForm = new QFormLayout(smtp);
    edHost = NewLineEdit(smtp, "edHost");
    edPort = NewIntEdit(smtp, "edPort", 99999, 25);
    edUsername = NewLineEdit(smtp, "edUsername");
    edPassword = NewLineEdit(smtp, "edPassword");
    // The password is never shown, nor offered to other programs.
    edPassword->setEchoMode(QLineEdit::Password);
    chkUseSSL = new TCheckBoxEx(TranslateText("Use SSL/TLS"), smtp);
    chkUseSSL->setObjectName(QStringLiteral("chkUseSSL"));
    edFromName = NewLineEdit(smtp, "edFromName");
    edFromAddr = NewLineEdit(smtp, "edFromAddr");
    smtpForm->addRow(TranslateText("SMTP host:"), edHost);
    smtpForm->addRow(TranslateText("Port:"), edPort);
    smtpForm->addRow(TranslateText("Username:"), edUsername);
    smtpForm->addRow(TranslateText("Password:"), edPassword);
    // The password is only as safe as the place that keeps it.
    lbPasswordPlace = new QLabel(SecretPlaceText(), smtp);
    lbPasswordPlace->setObjectName(QStringLiteral("lbPasswordPlace"));
    lbPasswordPlace->setWordWrap(true);
    smtpForm->addRow(QString(), lbPasswordPlace);
    smtpForm->addRow(QString(), chkUseSSL);
    smtpForm->addRow(TranslateText("From name:"), edFromName);
    smtpForm->addRow(TranslateText("From address:"), edFromAddr);
    AddToBackground(smtp);

    QGroupBox* message = NewGroup(BackgroundPanel(), "gbMessage", "E-mail Message");
    auto* messageForm = new QFormLayout(message);
    edToAddr = NewLineEdit(message, "edToAddr");
    // The callback reads edToAddr, which is created just above; it must exist before the first
    // UpdateNote.
    ToAddrNote = new TMessageTargetNote(message, [this] { return CurrentTargets(); });
    ToAddrNote->setObjectName(QStringLiteral("ToAddrNote"));
    edSubject = NewLineEdit(message, "edSubject");
    edText = NewMemo(message);
    btnVariables = NewVariablesButton(this);
    // The button moves into the message group, but its handler still belongs to the frame it was
    // made with.
    btnVariables->setParent(message);
    messageForm->addRow(TranslateText("To:"), edToAddr);
    messageForm->addRow(QString(), ToAddrNote);
    messageForm->addRow(TranslateText("Subject:"), edSubject);
    messageForm->addRow(TranslateText("Message:"), edText);
    messageForm->addRow(QString(), btnVariables);
    AddToBackground(message);

    // The clicked signal comes from the user and not from setChecked, so loading an action does
    // not pass through the port change.
    connect(chkUseSSL, &QCheckBox::clicked, this, [this](bool checked) { UseSSLClicked(checked); });
    // Fires for typing and for setText alike, so the note follows the recipients while they are
    // edited.
    connect(edToAddr, &QLineEdit::textChanged, ToAddrNote, &TMessageTargetNote::UpdateNote);
}

QStringList TSendEmailActionFrame::CurrentTargets() const
{
    // The action reads its recipients' list as it will when it sends.
    TSendEmailAction probe;
    // A scratch action does the splitting, so the action being edited stays untouched until
    // CtrlsToData.
    probe.SetToAddr(edToAddr->text());
    return probe.MessageTargets();
}

void TSendEmailActionFrame::DataToCtrls(TRuleAction* Action)
{
    TMarketActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TSendEmailAction*>(Action);
    if (!action)
        return;
    // While this is set UseSSLClicked does nothing, so the loaded port and SSL setting stay
    // exactly as the action holds them.
    FInUpdate = true;
    edHost->setText(action->Host());
    edPort->SetValue(action->Port());
    edUsername->setText(action->User());
    edPassword->setText(action->Pass());
    // Read again at each load, as the text was first set when the frame was built and the answer
    // may differ by now.
    lbPasswordPlace->setText(SecretPlaceText());
    edFromName->setText(action->FromName());
    edFromAddr->setText(action->FromAddr());
    chkUseSSL->setChecked(action->UseSSL());
    edToAddr->setText(action->ToAddr());
    edSubject->setText(action->Subject());
    edText->setPlainText(action->Text());
    FInUpdate = false;
    // Records the action's own targets as the starting point for ConfirmTyped. Without it,
    // recipients that came with the rule would count as typed by the user on save.
    FTargets.Loaded(action->MessageTargets());
    // Called outright because setText sends no textChanged when the text stays the same, though
    // the confirmations may have changed meanwhile.
    ToAddrNote->UpdateNote();
}

void TSendEmailActionFrame::CtrlsToData(TRuleAction* Action)
{
    TMarketActionFrame::CtrlsToData(Action);
    auto* action = dynamic_cast<TSendEmailAction*>(Action);
    if (!action)
        return;
    action->SetHost(edHost->text());
    action->SetPort(edPort->Value());
    action->SetUser(edUsername->text());
    action->SetPass(edPassword->text());
    action->SetFromName(edFromName->text());
    action->SetFromAddr(edFromAddr->text());
    action->SetUseSSL(chkUseSSL->isChecked());
    action->SetToAddr(edToAddr->text());
    action->SetSubject(edSubject->text());
    action->SetText(edText->toPlainText());
    // Must follow SetToAddr: MessageTargets is asked after the new recipients are in the action,
    // so the ones just typed are included.
    FTargets.ConfirmTyped(action->MessageTargets());
}

void TSendEmailActionFrame::UseSSLClicked(bool checked)
{
    if (FInUpdate)
        return;
    // Swaps the port just between 25 and 587. Ticking the box turns 25 into 587 and unticking
    // turns it back; a port such as 2525 was entered on purpose and stays either way.
    const int port = edPort->Value();
    if (checked && port == 25)
        edPort->SetValue(587);
    else if (!checked && port == 587)
        edPort->SetValue(25);
}

// ---------------------------------------------------------------- Telegram

TMarketSendTelegramMsgActionFrame::TMarketSendTelegramMsgActionFrame(QWidget* parent)
    : TMarketActionFrame(parent)
{
    QGroupBox* group = NewGroup(BackgroundPanel(), "gbTelegram", "Telegram Text Message");
    auto* layout = new QVBoxLayout(group);
    auto* chatRow = new QHBoxLayout;
    auto* chatCaption = new QLabel(TranslateText("Chat_ID:"), group);
    chatRow->addWidget(chatCaption);
    edChatId = NewLineEdit(group, "edChatId");
    chatCaption->setBuddy(edChatId);
    chatRow->addWidget(edChatId, 1);
    btnListAvailableChatIds = new QPushButton(TranslateText("<-- Auto-Detect Chat_ID..."), group);
    btnListAvailableChatIds->setObjectName(QStringLiteral("btnListAvailableChatIds"));
    chatRow->addWidget(btnListAvailableChatIds);
    layout->addLayout(chatRow);
    lbError = new QLabel(group);
    lbError->setObjectName(QStringLiteral("lbError"));
    lbError->setWordWrap(true);
    // Makes the error text selectable with the mouse, so the user can copy it.
    lbError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbError->setVisible(false);
    layout->addWidget(lbError);
    ChatIdNote = new TMessageTargetNote(group, [this] { return CurrentTargets(); });
    ChatIdNote->setObjectName(QStringLiteral("ChatIdNote"));
    layout->addWidget(ChatIdNote);
    layout->addWidget(new QLabel(TranslateText("Message:"), group));
    edText = NewMemo(group);
    layout->addWidget(edText);
    btnVariables = NewVariablesButton(this);
    btnVariables->setParent(group);
    layout->addWidget(btnVariables, 0, Qt::AlignLeft);
    AddToBackground(group);

    auto* descr = new QWidget(BackgroundPanel());
    descr->setObjectName(QStringLiteral("plDescr"));
    descr->setAutoFillBackground(true);
    // The panel borrows the tooltip colours by putting them in the Window and WindowText roles.
    // The background colour shows because setAutoFillBackground is on.
    QPalette tip = descr->palette();
    tip.setColor(QPalette::Window, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::WindowText, tip.color(QPalette::ToolTipText));
    descr->setPalette(tip);
    auto* descrLayout = new QVBoxLayout(descr);
    lbDescr = new QLabel(descr);
    lbDescr->setObjectName(QStringLiteral("lbDescr"));
    lbDescr->setWordWrap(true);
    lbDescr->setTextFormat(Qt::RichText);
    // The label shows rich text, so the translated parts are escaped first; a < or & in a
    // translation would otherwise be read as markup. The link colour is given explicitly to match
    // the tooltip text.
    lbDescr->setText(
        TranslateText("Before using this action, please configure a Telegram Bot. The following "
                      "article provides detailed guidance to help you set it up and use the "
                      "action efficiently.")
            .toHtmlEscaped()
        + QStringLiteral("<br><br><a href=\"%1\" style=\"color:%2\"><b>%3</b></a>")
              .arg(QLatin1String(TelegramHelpTopic), tip.color(QPalette::ToolTipText).name(),
                  TranslateText("Learn how to send Telegram messages with Skelvor").toHtmlEscaped()));
    descrLayout->addWidget(lbDescr);
    // The link holds a help topic, so it goes to ShowHelpTopic rather than to the system's browser
    // through the label.
    connect(lbDescr, &QLabel::linkActivated, this,
        [this](const QString& link) { ShowHelpTopic(this, link); });
    AddToBackground(descr);

    connect(btnListAvailableChatIds, &QPushButton::clicked, this,
        ShowingErrors([this] { ListAvailableChatIds(); }));
    connect(edChatId, &QLineEdit::textChanged, ChatIdNote, &TMessageTargetNote::UpdateNote);
}

// The child widgets are still alive at this point, since QWidget deletes them later, so
// EndDetecting may still enable the button.
TMarketSendTelegramMsgActionFrame::~TMarketSendTelegramMsgActionFrame()
{
    // The answer will find the frame gone and be dropped: its cursor ends here.
    EndDetecting();
}

QStringList TMarketSendTelegramMsgActionFrame::CurrentTargets() const
{
    // A blank field yields no target at all, which hides the note. Trimming matches what
    // CtrlsToData stores, so the note and the saved action speak of the same chat.
    const QString chatId = edChatId->text().trimmed();
    return chatId.isEmpty() ? QStringList() : QStringList{TelegramMessageTarget(chatId)};
}

void TMarketSendTelegramMsgActionFrame::DataToCtrls(TRuleAction* Action)
{
    TMarketActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TMarketSendTelegramMsgAction*>(Action);
    if (!action)
        return;
    edChatId->setText(action->ChatId().trimmed());
    edText->setPlainText(action->Text());
    FTargets.Loaded(action->MessageTargets());
    ChatIdNote->UpdateNote();
}

void TMarketSendTelegramMsgActionFrame::CtrlsToData(TRuleAction* Action)
{
    TMarketActionFrame::CtrlsToData(Action);
    auto* action = dynamic_cast<TMarketSendTelegramMsgAction*>(Action);
    if (!action)
        return;
    action->SetChatId(edChatId->text().trimmed());
    action->SetText(edText->toPlainText());
    // Comes after SetChatId for the same reason as in the e-mail frame: the targets must be those
    // of the new chat.
    FTargets.ConfirmTyped(action->MessageTargets());
}

// Starts one lookup at a time; the flag turns away a second call while an answer is due. The old
// error is hidden first, so it cannot be taken for the result of the new lookup.
void TMarketSendTelegramMsgActionFrame::ListAvailableChatIds()
{
    if (FDetecting)
        return;
    lbError->setVisible(false);
    btnListAvailableChatIds->setEnabled(false);
    FDetecting = true;
    BeginBusyCursor();
    try {
        AsyncGetAvailableChats(this, AppOptions().TelegramBotToken(),
            [this](const TChatList& chats, const Exception* error) { ChatsAnswered(chats, error); });
    } catch (...) {
        // If the request cannot even start, no answer will come to end it, so the cursor and
        // button are restored here. The exception goes on to ShowingErrors, which shows it.
        EndDetecting();
        throw;
    }
}

// Reached from the answer, from a failed start and from the destructor. The flag lets one of them
// through per lookup, so each BeginBusyCursor is matched by one EndBusyCursor.
void TMarketSendTelegramMsgActionFrame::EndDetecting()
{
    if (!FDetecting)
        return;
    FDetecting = false;
    EndBusyCursor();
    btnListAvailableChatIds->setEnabled(true);
}

void TMarketSendTelegramMsgActionFrame::ChatsAnswered(const TChatList& chats, const Exception* error)
{
    // Done before anything else, so the cursor and button are back on every path below, including
    // the early returns.
    EndDetecting();
    QString errorText = error ? error->Message().trimmed() : QString();
    // An answer without an error but also without chats is shown like an error, with its own text.
    if (!error && chats.empty())
        errorText = TranslateText(SNoChatsDetected);
    if (!errorText.isEmpty()) {
        lbError->setText(TranslateText("Error: ") + errorText);
        lbError->setVisible(true);
        return;
    }
    // A single chat leaves nothing to choose and goes straight into the field. Setting the text
    // also updates the note, where the chat shows until it is confirmed.
    if (chats.size() == 1) {
        edChatId->setText(chats.front().Id);
        return;
    }
    // The list of chats may still be open when the frame is deleted. The QPointer then turns null
    // and the choice is dropped, where a plain pointer would dangle.
    QPointer<QLineEdit> chatId = edChatId;
    // The lower left corner of the button in screen coordinates: for a button 24 pixels high, the
    // point (0, 24) inside it is mapped, so the list opens right under it.
    const QPoint below = btnListAvailableChatIds->mapToGlobal(
        QPoint(0, btnListAvailableChatIds->height()));
    ShowAvailTelegramChats(chats, below, [chatId](const QString& id) {
        if (chatId)
            chatId->setText(id);
    });
}
