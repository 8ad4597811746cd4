#pragma once

#include <automation/telegram_bot.h>
#include <ui/automation/fr_action_bases.h>

#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TCheckBoxEx;
class TIntEdit;
class TWavePlayerNew;

// The settings of the actions that notify the user: a beep, a wave file, an
// e-mail and a Telegram message. User-interface thread only; the Telegram
// chat request runs on a worker and answers here.

class TBeepActionSettingsFrame : public TBaseRuleActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBeepActionSettingsFrame)

public:
    explicit TBeepActionSettingsFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TIntEdit* edFreq;
    TIntEdit* edDur;
};

class TPlaySoundActionFrame : public TBaseRuleActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlaySoundActionFrame)

public:
    // The button's pictures.
    enum TPlayImage { piNone = 0, piPlay = 1, piStop = 2 };

    explicit TPlaySoundActionFrame(QWidget* parent = nullptr);
    ~TPlaySoundActionFrame() override;

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    // Runs the open dialog and gives the chosen file ("" when cancelled);
    // tests answer in its place.
    std::function<QString(QFileDialog& dialog)> ExecOpenDialog;

    // "Sound" beside the program.
    static QString DefaultSoundFolder();
    // The picture the button shows now.
    TPlayImage ShownImage() const { return FShownImage; }
    TWavePlayerNew* WavePlayerNew1() const { return FPlayer; }

    QLineEdit* edSoundFn;
    QPushButton* btnBrowse;
    QToolButton* btnPlayStop;
    QAction* cmdPlayStop;

protected:
    void changeEvent(QEvent* event) override;

private:
    void Browse();
    // Raises "File (%s) does not exist." for a missing file.
    void PlayStop();
    void UpdatePlayStop();

    TWavePlayerNew* FPlayer;
    TPlayImage FShownImage = piNone;
};

// The note under a message target that is not confirmed on this computer,
// with the button that confirms it.
class TMessageTargetNote : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMessageTargetNote)

public:
    // `targets`: what the field names now.
    TMessageTargetNote(QWidget* parent, std::function<QStringList()> targets);

    // Shows the note while any target is unconfirmed.
    void UpdateNote();

    QLabel* lbNote;
    QPushButton* btnConfirm;

private:
    std::function<QStringList()> FTargets;
};

// What a message frame sends to: the targets loaded with the action may be
// confirmed only by the user's own click; those typed here the user has
// just chosen, so saving confirms them.
class TMessageTargets {
public:
    void Loaded(const QStringList& targets) { FLoaded = targets; }
    // Confirms the targets that were not loaded.
    void ConfirmTyped(const QStringList& current) const;

private:
    QStringList FLoaded;
};

class TSendEmailActionFrame : public TMarketActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSendEmailActionFrame)

public:
    explicit TSendEmailActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    // The recipients the field names now.
    QStringList CurrentTargets() const;

    QLineEdit* edHost;
    TIntEdit* edPort;
    QLineEdit* edUsername;
    QLineEdit* edPassword;
    QLabel* lbPasswordPlace;
    TCheckBoxEx* chkUseSSL;
    QLineEdit* edFromName;
    QLineEdit* edFromAddr;
    QLineEdit* edToAddr;
    TMessageTargetNote* ToAddrNote;
    QLineEdit* edSubject;
    QPlainTextEdit* edText;
    QPushButton* btnVariables;

private:
    void UseSSLClicked(bool checked);

    bool FInUpdate = false;
    TMessageTargets FTargets;
};

// The help page of the Telegram action.
inline constexpr char TelegramHelpTopic[] = "Send_Telegram_Message.htm";
inline constexpr char SNoChatsDetected[] = "No chats detected. Please send a message to your "
                                           "Telegram Bot or add (or re-add) it to a Telegram Group.";

class TMarketSendTelegramMsgActionFrame : public TMarketActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketSendTelegramMsgActionFrame)

public:
    explicit TMarketSendTelegramMsgActionFrame(QWidget* parent = nullptr);
    ~TMarketSendTelegramMsgActionFrame() override;

    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    QStringList CurrentTargets() const;
    // A chat request is running.
    bool Detecting() const { return FDetecting; }

    QLineEdit* edChatId;
    QPushButton* btnListAvailableChatIds;
    QLabel* lbError;
    TMessageTargetNote* ChatIdNote;
    QPlainTextEdit* edText;
    QPushButton* btnVariables;
    QLabel* lbDescr;

private:
    void ListAvailableChatIds();
    void ChatsAnswered(const TChatList& chats, const Exception* error);
    void EndDetecting();

    bool FDetecting = false;
    TMessageTargets FTargets;
};
