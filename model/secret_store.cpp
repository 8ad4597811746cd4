/*
 * Keeps one process-wide secret store behind a mutex; callers get their own shared_ptr, so a store
 * they hold outlives its replacement.
 */
#include <model/secret_store.h>

#include <model/translation.h>

#include <mutex>

namespace {

std::mutex StoreLock;
std::shared_ptr<ISecretStore> InstalledStore;

}  // namespace

std::shared_ptr<ISecretStore> SecretStore()
{
    std::lock_guard lock(StoreLock);
    return InstalledStore;
}

void SetSecretStore(std::shared_ptr<ISecretStore> store)
{
    std::lock_guard lock(StoreLock);
    InstalledStore = std::move(store);
}

QString SecretPlaceText()
{
    return TranslateText(SecretStore() ? SSecretInKeyring : SSecretInSettingsFile);
}
