#include "trust_store.h"

#include <exchange/endpoints.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <vector>

namespace {

// The certificates every connection trusts: the system's CAs and those of the
// endpoint table's extra CA file. Reading the system's bundle costs tens of
// milliseconds (far more under a sanitiser) and libcurl would repeat it for
// every new connection, inside its connect time-out; here it is read once and
// the finished store is shared by every connection until the extra file
// changes.
class TTrustStore {
public:
    ~TTrustStore()
    {
        for (X509* certificate : FSystem)
            X509_free(certificate);
        X509_STORE_free(FStore);
        X509_STORE_free(FSystemStore);
    }

    // A reference to the store for the extra CA file `extraCaFile` ("" for
    // the system's CAs alone); nullptr when a file cannot be read. The caller
    // frees the reference.
    X509_STORE* Acquire(const QString& extraCaFile)
    {
        std::lock_guard<std::mutex> locker(FLock);
        if (!LoadSystem())
            return nullptr;
        if (extraCaFile.isEmpty()) {
            if (!FSystemStore)
                FSystemStore = Build(QString());
            if (!FSystemStore)
                return nullptr;
            X509_STORE_up_ref(FSystemStore);
            return FSystemStore;
        }
        const QFileInfo info(extraCaFile);
        const QString key = extraCaFile + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|')
                            + QString::number(info.lastModified().toMSecsSinceEpoch());
        if (!FStore || key != FKey) {
            X509_STORE* store = Build(extraCaFile);
            if (!store)
                return nullptr;
            X509_STORE_free(FStore);
            FStore = store;
            FKey = key;
        }
        X509_STORE_up_ref(FStore);
        return FStore;
    }

    bool Preload()
    {
        std::lock_guard<std::mutex> locker(FLock);
        return LoadSystem();
    }

private:
    // The CA bundle and folder libcurl was built to trust.
    bool LoadSystem()
    {
        if (FSystemLoaded)
            return true;
        CURL* handle = curl_easy_init();
        if (!handle)
            return false;
        char* bundle = nullptr;
        char* folder = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CAINFO, &bundle);
        curl_easy_getinfo(handle, CURLINFO_CAPATH, &folder);
        const QByteArray bundlePath(bundle ? bundle : "");
        FSystemFolder = QByteArray(folder ? folder : "");
        curl_easy_cleanup(handle);
        if (!bundlePath.isEmpty()) {
            QFile file(QString::fromLocal8Bit(bundlePath));
            if (!file.open(QIODevice::ReadOnly) || !ReadCertificates(file.readAll(), FSystem))
                return false;
        }
        FSystemLoaded = true;
        return true;
    }

    X509_STORE* Build(const QString& extraCaFile) const
    {
        X509_STORE* store = X509_STORE_new();
        if (!store)
            return nullptr;
        for (X509* certificate : FSystem)
            X509_STORE_add_cert(store, certificate);
        if (!FSystemFolder.isEmpty()) {
            X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
            if (lookup)
                X509_LOOKUP_add_dir(lookup, FSystemFolder.constData(), X509_FILETYPE_PEM);
        }
        // As libcurl sets up its own stores: an intermediate in the store may
        // end a chain.
        X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
        if (!extraCaFile.isEmpty()) {
            std::vector<X509*> extra;
            QFile file(extraCaFile);
            const bool read = file.open(QIODevice::ReadOnly) && ReadCertificates(file.readAll(), extra);
            for (X509* certificate : extra) {
                X509_STORE_add_cert(store, certificate);
                X509_free(certificate);
            }
            if (!read) {
                X509_STORE_free(store);
                return nullptr;
            }
        }
        return store;
    }

    // The certificates of a PEM text appended to `certificates`; false when
    // there is none.
    static bool ReadCertificates(const QByteArray& pem, std::vector<X509*>& certificates)
    {
        BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
        if (!bio)
            return false;
        const std::size_t before = certificates.size();
        while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
            certificates.push_back(certificate);
        ERR_clear_error(); // the end of the text reads as an error
        BIO_free(bio);
        return certificates.size() > before;
    }

    std::mutex FLock;
    bool FSystemLoaded = false;
    std::vector<X509*> FSystem;
    QByteArray FSystemFolder;
    // The system's CAs alone, and with the extra file of `FKey`.
    X509_STORE* FSystemStore = nullptr;
    X509_STORE* FStore = nullptr;
    QString FKey;
};

TTrustStore& TrustStore()
{
    // Never destroyed: connections may still be set up while the program ends.
    static auto* store = new TTrustStore;
    return *store;
}

} // namespace

X509_STORE* AcquireTrustStore(const QString& host)
{
    return TrustStore().Acquire(Endpoints().ExtraCaFileFor(host));
}

bool UseTrustStore(SSL_CTX* context, const QString& host)
{
    X509_STORE* store = AcquireTrustStore(host);
    if (!store)
        return false;
    SSL_CTX_set1_cert_store(context, store);
    X509_STORE_free(store);
    return true;
}

bool UseTrustStoreForCurl(void* curl, SSL_CTX* context)
{
    // The address libcurl connects to now: after a redirection, the new one.
    char* address = nullptr;
    if (curl_easy_getinfo(static_cast<CURL*>(curl), CURLINFO_EFFECTIVE_URL, &address) != CURLE_OK)
        return false;
    const QString host = QUrl(QString::fromUtf8(address ? address : "")).host();
    return UseTrustStore(context, host);
}

bool PreloadTrustStore()
{
    return TrustStore().Preload();
}

bool VerifyServerCertificateChain(const std::vector<QByteArray>& derChain, const QString& host)
{
    if (derChain.empty() || host.isEmpty())
        return false;
    std::vector<X509*> certificates;
    const auto freeAll = [&certificates] {
        for (X509* certificate : certificates)
            X509_free(certificate);
    };
    for (const QByteArray& der : derChain) {
        const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
        X509* certificate = d2i_X509(nullptr, &data, static_cast<long>(der.size()));
        if (!certificate) {
            freeAll();
            return false;
        }
        certificates.push_back(certificate);
    }
    STACK_OF(X509)* intermediates = sk_X509_new_null();
    for (std::size_t i = 1; i < certificates.size(); ++i)
        sk_X509_push(intermediates, certificates[i]);
    X509_STORE* store = AcquireTrustStore(host);
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    bool verified = false;
    if (store && context && intermediates
        && X509_STORE_CTX_init(context, store, certificates.front(), intermediates) == 1) {
        X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
        const QByteArray name = host.toUtf8();
        // An address is checked against the certificate's IP entries, a name
        // against its DNS names.
        const bool hostSet = X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1
            || X509_VERIFY_PARAM_set1_host(param, name.constData(), name.size()) == 1;
        verified = hostSet && X509_verify_cert(context) == 1;
    }
    ERR_clear_error();
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
    sk_X509_free(intermediates);
    freeAll();
    return verified;
}
