#pragma once

#include <automation/actions/action_family.h>
#include <automation/message_targets.h>
#include <automation/strategy_files.h>

#include <QString>
#include <QStringList>

#include <array>

// The actions that notify the user from a rule: an e-mail through an SMTP
// server and a message to a Telegram chat through the user's bot. Both fill
// placeholders such as "{$MARKET_NAME}" with values of the action's market
// before sending, and both send only to targets the user confirmed on this
// computer.

inline constexpr char SPLUnavailable[] = "Profit/Loss unavailable. Market is not Settled.";
inline constexpr char SFailedToRetrieveMarketPL[] = "Failed to retrieve market profit/loss.";
inline constexpr char STelegramBotTokenUndefined[] = "The Telegram Bot Token is undefined!";
// "%1": the answer's description.
inline constexpr char SFailedToSendTelegramMsg[] = "Failed to send the message. Error: %1";

// The placeholders, in the order in which they are replaced.
inline constexpr std::array<const char*, 15> MsgPlaceholders = {"{$MARKET_PL}", "{$MARKET_NET_PL}",
    "{$MARKET_BF_NET_PL}", "{$CURRENT_DATE}", "{$CURRENT_TIME}", "{$MARKET_NAME}", "{$MARKET_TYPE}",
    "{$MARKET_VOLUME}", "{$NUMBER_OF_RUNNERS}", "{$NUMBER_OF_WINNERS}", "{$MARKET_START_TIME}",
    "{$STRATEGY_NAME}", "{$EVENT_NAME}", "{$COMPETITION_NAME}", "{$MARKET_STATUS}"};

// The settled P/L the exchange reports for a market that is not in the
// account's list yet: a pause for the exchange to settle it, then one
// refresh of the list, waited for at most this long, checked this often.
inline constexpr int SettledPLSettleMs = 3000;
inline constexpr int SettledPLRefreshWaitMs = 5000;
inline constexpr int SettledPLPollMs = 10;

// The base of the message actions: the placeholders.
class TCustomMsgSenderAction : public TMarketAction {
    Q_OBJECT
public:
    // The text with the placeholders of the action's market filled in, each
    // in the order of MsgPlaceholders; a value is not filled again except by
    // the placeholders after its own. Names are case-sensitive. A text
    // without "{$", an action without a rule or a rule without a market
    // gives the text as it is. Looks the market up as Exec does (it may wait
    // for another market, and for the exchange's settled P/L about 8 s).
    // Raises EActionException SPLUnavailable, SFailedToRetrieveMarketPL and
    // the market lookup's errors.
    QString CompileVars(const QString& text) const;
};

// "Send E-mail". The SMTP password lives in the secret store; in-memory
// copies of the action carry it as the extra property "Pass", files and the
// clipboard never do (older files that hold it move it to the store).
class TSendEmailAction : public TCustomMsgSenderAction, public ISecretHolder, public IMessageTargetHolder {
    Q_OBJECT
    Q_PROPERTY(QString FromName READ FromName WRITE SetFromName)
    Q_PROPERTY(QString FromAddr READ FromAddr WRITE SetFromAddr)
    Q_PROPERTY(QString ToAddr READ ToAddr WRITE SetToAddr)
    Q_PROPERTY(QString Subject READ Subject WRITE SetSubject)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString Host READ Host WRITE SetHost)
    Q_PROPERTY(int Port READ Port WRITE SetPort)
    Q_PROPERTY(QString User READ User WRITE SetUser)
    Q_PROPERTY(bool UseSSL READ UseSSL WRITE SetUseSSL)
public:
    TSendEmailAction();

    QString FromName() const { return FFromName; }
    void SetFromName(const QString& value) { FFromName = value; }
    QString FromAddr() const { return FFromAddr; }
    void SetFromAddr(const QString& value) { FFromAddr = value; }
    QString ToAddr() const { return FToAddr; }
    void SetToAddr(const QString& value) { FToAddr = value; }
    QString Subject() const { return FSubject; }
    void SetSubject(const QString& value) { FSubject = value; }
    QString Text() const { return FText; }
    void SetText(const QString& value) { FText = value; }
    QString Host() const { return FHost; }
    void SetHost(const QString& value) { FHost = value; }
    int Port() const { return FPort; }
    void SetPort(int value) { FPort = value; }
    QString User() const { return FUser; }
    void SetUser(const QString& value) { FUser = value; }
    bool UseSSL() const { return FUseSSL; }
    void SetUseSSL(bool value) { FUseSSL = value; }
    QString Pass() const { return FPass.Value(); }
    void SetPass(const QString& value) { FPass.SetValue(value); }

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    // The title, the market line and the sender, recipients and subject as
    // set: placeholders are not filled (that may wait on the exchange).
    QString GetActionDescr() const override;
    void DefineProperties(TFiler& filer) override;
    void Loaded() override;
    void StoreSecrets() override;
    // The recipients; none when the list cannot be read.
    QStringList MessageTargets() const override;

private:
    QString FFromName;
    QString FFromAddr;
    QString FToAddr;
    QString FSubject;
    QString FText;
    QString FHost;
    int FPort = 25;
    QString FUser;
    bool FUseSSL = false;
    TSmtpPassword FPass;
};

// "Send Telegram Message": a message to a chat through the bot whose token
// is the option TelegramBotToken (read at each send).
class TMarketSendTelegramMsgAction : public TCustomMsgSenderAction, public IMessageTargetHolder {
    Q_OBJECT
    Q_PROPERTY(QString ChatId READ ChatId WRITE SetChatId)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    TMarketSendTelegramMsgAction();

    QString ChatId() const { return FChatId; }
    void SetChatId(const QString& value) { FChatId = value; }
    QString Text() const { return FText; }
    void SetText(const QString& value) { FText = value; }

    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    // The title, the market line, the chat id with its last four characters
    // hidden and the text on one line, cut at 100 characters.
    QString GetActionDescr() const override;
    QStringList MessageTargets() const override;

private:
    QString FChatId;
    QString FText;
};

// Settings-frame class names.
inline constexpr char SendEmailActionFrameClass[] = "TSendEmailActionFrame";
inline constexpr char SendTelegramMsgActionFrameClass[] = "TMarketSendTelegramMsgActionFrame";
