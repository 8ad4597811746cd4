#pragma once

#include <QString>
#include <QStringList>

// Where rule actions may send messages. A strategy file can come from
// anywhere, and an action in it could mail the user's markets and results to
// someone else; so a message goes only to targets the user confirmed on this
// computer. Confirmed targets are kept in the settings; the strategy editor
// confirms what the user types and asks about what files bring in.
//
// A target is a text: "mailto:" and an e-mail address (lower case), or
// "telegram:" and a chat id. Safe from any thread.

inline constexpr char MessageTargetsSettingsGroup[] = "Common/Settings";
inline constexpr char ConfirmedMessageTargetsName[] = "ConfirmedMessageTargets";
// "%1": the target as MessageTargetDisplay shows it.
inline constexpr char SUnconfirmedMessageTarget[]
    = "This action sends to %1, which is not confirmed on this computer.";

QString MailMessageTarget(const QString& address);
QString TelegramMessageTarget(const QString& chatId);
// "a@b.com" or "Telegram chat 12345".
QString MessageTargetDisplay(const QString& target);

QStringList ConfirmedMessageTargets();
bool IsMessageTargetConfirmed(const QString& target);
// Adds the target to the confirmed ones (once).
void ConfirmMessageTarget(const QString& target);
// Takes it off again.
void ForgetMessageTarget(const QString& target);

// An action that sends messages names its targets.
class IMessageTargetHolder {
public:
    virtual ~IMessageTargetHolder() = default;
    // Every target the action would send to as it stands; none when it
    // names none (or none that can be read).
    virtual QStringList MessageTargets() const = 0;
};

// The targets of the holder that are not confirmed.
QStringList UnconfirmedMessageTargets(const IMessageTargetHolder& holder);
