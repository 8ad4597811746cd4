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
