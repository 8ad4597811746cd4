#pragma once

#include <model/secret_store.h>

#include <QString>

#include <memory>

namespace QKeychain {
class Job;
}

// How long one request to the desktop's secret service may take. A service
// that may ask the user to unlock a keyring answers within this time only when
// it is unlocked already; one that does not answer is taken as no service for
// the rest of the run.
inline constexpr int SecretServiceTimeoutMs = 3000;

// The name under which the program's secrets lie in the secret service.
inline constexpr char SecretServiceName[] = "Skelvor";

// The desktop's secret service (the freedesktop Secret Service, KWallet)
// reached through qtkeychain. Each request runs in a local event loop of the
// calling thread, which must be the user-interface thread. Nothing is ever
// stored outside the service: qtkeychain's plain-text fallback stays off.
class TKeychainSecretStore final : public ISecretStore {
public:
    explicit TKeychainSecretStore(const QString& service, int timeoutMs = SecretServiceTimeoutMs);

    std::optional<QString> ReadSecret(const QString& name) override;
    void WriteSecret(const QString& name, const QString& value) override;
    void DeleteSecret(const QString& name) override;

    // False once a request went unanswered: the service's queue is stuck
    // behind it, so every later request fails at once.
    bool Answering() const { return FAnswering; }

private:
    // Runs the job to its end; raises ESecretStoreError when it does not end
    // in time, and then lets the job go (it frees itself should the service
    // answer at last).
    void Run(std::unique_ptr<QKeychain::Job>& job);

    const QString FService;
    const int FTimeoutMs;
    bool FAnswering = true;
};

// A store when a secret service answers a look-up within the time-out, else
// none (the program then keeps its secrets in enciphered settings). Reports
// which it is, with the reason, in the program's debug output.
std::shared_ptr<ISecretStore> ProbeKeychainSecretStore(const QString& service = QLatin1String(SecretServiceName),
                                                       int timeoutMs = SecretServiceTimeoutMs);
