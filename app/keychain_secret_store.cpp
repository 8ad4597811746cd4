#include <app/keychain_secret_store.h>

#include <qt6keychain/keychain.h>

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

namespace {

template <class TJob> std::unique_ptr<QKeychain::Job> NewJob(const QString& service, const QString& name)
{
    std::unique_ptr<QKeychain::Job> job = std::make_unique<TJob>(service);
    job->setAutoDelete(false);
    // Never the plain-text store of qtkeychain: a secret goes to the service
    // or stays where the options keep it.
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

ESecretStoreError JobError(const char* what, const QString& name, const QKeychain::Job& job)
{
    return ESecretStoreError(QStringLiteral("The secret service could not %1 \"%2\": %3")
                                 .arg(QLatin1String(what), name, job.errorString()));
}

} // namespace

TKeychainSecretStore::TKeychainSecretStore(const QString& service, int timeoutMs)
    : FService(service)
    , FTimeoutMs(timeoutMs)
{
}

void TKeychainSecretStore::Run(std::unique_ptr<QKeychain::Job>& job)
{
    if (!FAnswering)
        throw ESecretStoreError(QStringLiteral("The secret service did not answer earlier in this run."));
    bool finished = false;
    {
        QEventLoop loop;
        QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&finished, &loop] {
            finished = true;
            loop.quit();
        });
        QTimer::singleShot(FTimeoutMs, &loop, &QEventLoop::quit);
        job->start();
        if (!finished)
            loop.exec();
    }
    if (finished)
        return;
    // The service's queue waits for this job; later ones would wait behind
    // it, so the service counts as gone for the run. The job frees itself
    // should an answer still come.
    FAnswering = false;
    job->setAutoDelete(true);
    job.release();
    throw ESecretStoreError(QStringLiteral("The secret service did not answer within %1 ms.").arg(FTimeoutMs));
}

std::optional<QString> TKeychainSecretStore::ReadSecret(const QString& name)
{
    auto job = NewJob<QKeychain::ReadPasswordJob>(FService, name);
    Run(job);
    if (job->error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw JobError("read", name, *job);
    return static_cast<const QKeychain::ReadPasswordJob&>(*job).textData();
}

void TKeychainSecretStore::WriteSecret(const QString& name, const QString& value)
{
    auto job = NewJob<QKeychain::WritePasswordJob>(FService, name);
    static_cast<QKeychain::WritePasswordJob&>(*job).setTextData(value);
    Run(job);
    if (job->error() != QKeychain::NoError)
        throw JobError("store", name, *job);
}

void TKeychainSecretStore::DeleteSecret(const QString& name)
{
    auto job = NewJob<QKeychain::DeletePasswordJob>(FService, name);
    Run(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw JobError("delete", name, *job);
}

std::shared_ptr<ISecretStore> ProbeKeychainSecretStore(const QString& service, int timeoutMs)
{
    auto store = std::make_shared<TKeychainSecretStore>(service, timeoutMs);
    try {
        // Any name will do: an answer, found or not, shows a working service.
        store->ReadSecret(QStringLiteral("TelegramBotToken"));
    } catch (const ESecretStoreError& e) {
        qInfo("No desktop secret service (%s); secrets stay in the enciphered settings.", e.what());
        return nullptr;
    }
    qInfo("Secrets are kept by the desktop secret service.");
    return store;
}
