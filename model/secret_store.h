#pragma once

#include <model/exception.h>

#include <QString>

#include <memory>
#include <optional>

// A secret store that did not answer or refused an operation.
class ESecretStoreError : public ExceptionOf<ESecretStoreError> {
public:
    using ExceptionOf::ExceptionOf;
};

// The desktop's store of secrets (passwords, tokens), kept out of the
// settings file. The window layer installs one when a secret service
// answers; without one, secrets fall back to enciphered settings.
class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    // The secret of that name; none when nothing is stored under it. Raises
    // ESecretStoreError when the store fails.
    virtual std::optional<QString> ReadSecret(const QString& name) = 0;
    virtual void WriteSecret(const QString& name, const QString& value) = 0;
    // Nothing when there is no such secret.
    virtual void DeleteSecret(const QString& name) = 0;
};

// The installed store, or none. Set on the user-interface thread at start.
std::shared_ptr<ISecretStore> SecretStore();
void SetSecretStore(std::shared_ptr<ISecretStore> store);

// Where the secrets are kept, as the windows name it beside a secret field.
inline constexpr char SSecretInKeyring[] = "in the desktop keyring";
inline constexpr char SSecretInSettingsFile[] = "in the settings file, readable by anyone who can read your files";
// The one that holds now: the keyring while a store is installed.
QString SecretPlaceText();
// The event log's entry that says so when the secrets are in the settings
// file.
inline constexpr char SSecretsInSettingsFileLog[]
    = "No desktop keyring answers: the Telegram bot token and the e-mail passwords are kept %1.";
