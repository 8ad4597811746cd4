/*
 * Makes the certificates the local test servers present: one good, one for another host name, one
 * from a different authority and one for the exchange's host names, plus the PEM of the authority
 * that clients are to trust. The first call of a public function builds the one TStore of the
 * process. It loads a stored set from the cache folder under a file lock, or makes a new set and
 * writes it; without a cache folder it uses a private temporary one that is deleted at the end.
 * The public functions then hand out what the store owns.
 */
#include "test_certificates.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace {

// Adds the oldest entry of OpenSSL's error queue to the message, so stale entries have to be
// cleared elsewhere for it to name the real cause.
[[noreturn]] void Fail(const char* what)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw std::runtime_error(std::string("test certificates: ") + what + ": " + text);
}

// Gives a new P-256 key that the caller must free. The context is released before Fail, because
// Fail throws.
EVP_PKEY* NewKey()
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_CTX_set_group_name(ctx, "P-256") <= 0
        || EVP_PKEY_keygen(ctx, &key) <= 0) {
        EVP_PKEY_CTX_free(ctx);
        Fail("key generation");
    }
    EVP_PKEY_CTX_free(ctx);
    return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    // Names issuer and subject so that values such as "hash" and "keyid:always" can be worked out
    // from them. The subject's public key therefore has to be set before extensions are added.
    X509V3_set_ctx(&ctx, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        Fail("extension");
    // Stores a copy at the end of the list, so the extension made here is still ours to free.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`; self-signed when issuer is null.
X509* NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     bool isCa, const char* subjectAltName)
{
    X509* certificate = X509_new();
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(certificate, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // The top bit is the sign in a DER integer; clearing it keeps the serial number within 16
    // bytes.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    // Valid from an hour ago, so a clock that is slightly behind still accepts it, and for 30 days
    // (2,592,000 s) from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 60L * 60 * 24 * 30);
    X509_set_pubkey(certificate, key);

    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Skelvor test exchange"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate is its own signer. Its issuer name is copied from its own subject,
    // so the name has to be complete by this point.
    X509* signer = issuer ? issuer : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));

    // An authority may only sign certificates and revocation lists; a server certificate may only
    // sign handshakes and carries the host names clients compare. subjectAltName is not used for
    // an authority and may be null there.
    if (isCa) {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(certificate, signer, NID_subject_alt_name, subjectAltName);
    }
    // Every certificate made here gets this identifier, so an issuer has one for the authority
    // identifier below to refer to.
    AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
    if (issuer)
        AddExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");

    // Comes last, since the signature covers all the fields and extensions set above.
    if (X509_sign(certificate, issuer ? issuerKey : key, EVP_sha256()) <= 0)
        Fail("signing");
    return certificate;
}

std::string ToPem(X509* certificate, EVP_PKEY* key = nullptr)
{
    // Writes the certificate first and the key, unencrypted, after it; ReadPair reads them in that
    // order.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    if (key)
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied before the BIO is freed.
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string ReadFile(const std::filesystem::path& path)
{
    // A missing file gives an empty text, which ReadPair then turns down like a damaged one.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Written beside its final name and renamed, so that a reader never sees half
// a file.
void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    // In the same folder, because a rename replaces a file in one step only within a file system.
    const std::filesystem::path temporary = path.string() + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush())
            throw std::runtime_error("test certificates: cannot write " + temporary.string());
    }
    // Done before the rename, so a key never stands under its final name with wider permissions.
    std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    std::filesystem::rename(temporary, path);
}

// A certificate and, when the text holds one, its key.
bool ReadPair(const std::string& pem, X509*& certificate, EVP_PKEY** key)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    // Reads on from where the certificate ended. A null `key` means that only the certificate is
    // wanted, as for the authority.
    if (key)
        *key = certificate ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    // A failed read is an expected case here, and its errors must not turn up in a later,
    // unrelated message.
    ERR_clear_error();
    if (certificate && (!key || *key))
        return true;
    // On failure both results are released and set to null, so the caller never holds half a pair.
    X509_free(certificate);
    certificate = nullptr;
    if (key) {
        EVP_PKEY_free(*key);
        *key = nullptr;
    }
    return false;
}

// Usable for a whole test run from now on.
bool StillValid(X509* certificate)
{
    // More than a day must be left: a set made for 30 days is used for about 29 and then replaced.
    // X509_cmp_time gives 0 for an unreadable time, which counts as expired too.
    time_t tomorrow = time(nullptr) + 24 * 3600;
    return X509_cmp_time(X509_get0_notAfter(certificate), &tomorrow) > 0;
}

// Holds an exclusive lock on a file for its life: test programs that ctest
// starts side by side make the certificates once and share them.
class TFileLock {
public:
    explicit TFileLock(const std::filesystem::path& path)
        : FHandle(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600))
    {
        if (FHandle < 0)
            throw std::runtime_error("test certificates: cannot open " + path.string());
        // Waits for as long as another process holds the lock; a signal only starts the wait
        // again.
        while (::flock(FHandle, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(FHandle);
                throw std::runtime_error("test certificates: cannot lock " + path.string());
            }
        }
    }
    // Closing the only handle gives up the lock; the file itself stays for the next user.
    ~TFileLock() { ::close(FHandle); }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int FHandle;
};

// The certificates of the local exchange. With a cache folder (the build
// folder's, given by the build) they are made by the first test program that
// needs them and read from there by every later one until they near their
// end; otherwise each process makes its own in a private temporary folder.
struct TStore {
    TDoubleKeyPair Trusted;
    TDoubleKeyPair WrongHost;
    TDoubleKeyPair UntrustedIssuer;
    TDoubleKeyPair ExchangeHost;
    std::string CaPem;
    std::filesystem::path Folder;
    // Set only for the private folder; the cache folder must outlive the process.
    bool OwnFolder = false;
    std::string CaFile;

    TStore()
    {
#ifdef SKELVOR_TEST_CERTIFICATES_DIR
        Folder = SKELVOR_TEST_CERTIFICATES_DIR;
        std::filesystem::create_directories(Folder);
        std::filesystem::permissions(Folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        // Held to the end of the constructor, over both reading and making: a second program waits
        // here and then finds the finished set.
        TFileLock lock(Folder / ".lock");
        if (!Load())
            Make();
#else
        std::random_device random;
        // The process number and a random number keep the folders of programs running side by side
        // apart.
        Folder = std::filesystem::temp_directory_path()
                 / ("skelvor-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(Folder);
        std::filesystem::permissions(Folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        OwnFolder = true;
        Make();
#endif
        CaFile = (Folder / "ca.pem").string();
    }

    ~TStore()
    {
        if (OwnFolder) {
            std::error_code ignored;
            std::filesystem::remove_all(Folder, ignored);
        }
        Free();
    }

    TStore(const TStore&) = delete;
    TStore& operator=(const TStore&) = delete;

private:
    void Free()
    {
        // Null pointers are fine for both calls, and clearing each pair makes a second call
        // harmless; Load relies on that when only part of a set was read.
        for (TDoubleKeyPair* pair : {&Trusted, &WrongHost, &UntrustedIssuer, &ExchangeHost}) {
            X509_free(pair->Certificate);
            EVP_PKEY_free(pair->Key);
            *pair = TDoubleKeyPair();
        }
    }

    // The stored set, when it is whole, fits together and lasts the run.
    bool Load()
    {
        X509* ca = nullptr;
        // Stops at the first file that cannot be read; the pairs after it stay null.
        const bool loaded = ReadPair(ReadFile(Folder / "ca.pem"), ca, nullptr)
                            && ReadPair(ReadFile(Folder / "trusted.pem"), Trusted.Certificate, &Trusted.Key)
                            && ReadPair(ReadFile(Folder / "wrong-host.pem"), WrongHost.Certificate, &WrongHost.Key)
                            && ReadPair(ReadFile(Folder / "untrusted-issuer.pem"), UntrustedIssuer.Certificate,
                                        &UntrustedIssuer.Key)
                            && ReadPair(ReadFile(Folder / "exchange-host.pem"), ExchangeHost.Certificate,
                                        &ExchangeHost.Key);
        // Borrowed from the certificate, so it is not freed and is used only while `ca` lives.
        EVP_PKEY* caKey = ca ? X509_get0_pubkey(ca) : nullptr;
        // Checking the signatures catches files from different sets. The pair of the other
        // authority must fail against this one, or tests of an unknown issuer would prove nothing.
        const bool fits = loaded && caKey && StillValid(ca) && StillValid(Trusted.Certificate)
                          && StillValid(WrongHost.Certificate) && StillValid(UntrustedIssuer.Certificate)
                          && StillValid(ExchangeHost.Certificate) && X509_verify(ExchangeHost.Certificate, caKey) == 1
                          && X509_verify(Trusted.Certificate, caKey) == 1
                          && X509_verify(WrongHost.Certificate, caKey) == 1
                          && X509_verify(UntrustedIssuer.Certificate, caKey) != 1;
        ERR_clear_error();
        // On failure the pairs are emptied, so that Make does not overwrite pointers that still
        // own something.
        if (fits)
            CaPem = ToPem(ca);
        else
            Free();
        X509_free(ca);
        return fits;
    }

    void Make()
    {
        // Two authorities are made, but only the first is published as trusted; the second exists
        // to sign the certificate that clients have to reject.
        EVP_PKEY* caKey = NewKey();
        X509* ca = NewCertificate(caKey, "Skelvor Test CA", nullptr, nullptr, true, nullptr);
        EVP_PKEY* otherCaKey = NewKey();
        X509* otherCa = NewCertificate(otherCaKey, "Skelvor Other CA", nullptr, nullptr, true, nullptr);

        // Covers both ways of naming the local servers, so a client may connect by name or by
        // address.
        const char* loopback = "DNS:localhost,IP:127.0.0.1";
        Trusted.Key = NewKey();
        Trusted.Certificate = NewCertificate(Trusted.Key, "localhost", ca, caKey, false, loopback);
        WrongHost.Key = NewKey();
        // The authority is right and only the name is wrong, so a rejection can come only from the
        // host name check.
        WrongHost.Certificate =
            NewCertificate(WrongHost.Key, "exchange.invalid", ca, caKey, false, "DNS:exchange.invalid");
        UntrustedIssuer.Key = NewKey();
        // The reverse case: the names fit and only the issuer is unknown.
        UntrustedIssuer.Certificate =
            NewCertificate(UntrustedIssuer.Key, "localhost", otherCa, otherCaKey, false, loopback);
        ExchangeHost.Key = NewKey();
        ExchangeHost.Certificate
            = NewCertificate(ExchangeHost.Key, "api.betfair.com", ca, caKey, false, ExchangeHostNames);
        CaPem = ToPem(ca);

        // The CA goes last: a set without it is made again.
        std::error_code ignored;
        // Removed before the first new file is written: if the program dies halfway, no ca.pem is
        // there, Load fails and the next program starts afresh.
        std::filesystem::remove(Folder / "ca.pem", ignored);
        WriteFile(Folder / "trusted.pem", ToPem(Trusted.Certificate, Trusted.Key));
        WriteFile(Folder / "wrong-host.pem", ToPem(WrongHost.Certificate, WrongHost.Key));
        WriteFile(Folder / "untrusted-issuer.pem", ToPem(UntrustedIssuer.Certificate, UntrustedIssuer.Key));
        WriteFile(Folder / "exchange-host.pem", ToPem(ExchangeHost.Certificate, ExchangeHost.Key));
        WriteFile(Folder / "ca.pem", CaPem);

        X509_free(ca);
        X509_free(otherCa);
        // The authorities' keys are not written to the folder, so nothing can be added to a stored
        // set later; it is replaced as a whole.
        EVP_PKEY_free(caKey);
        EVP_PKEY_free(otherCaKey);
    }
};

TStore& Store()
{
    // Built at the first call, also when threads race for it, and destroyed at the end of the
    // process. When the constructor throws, the next call tries again.
    static TStore store;
    return store;
}

} // namespace

// The pointers in the returned pair still belong to the store: callers must not free them and have
// to take a reference of their own to keep them longer.
TDoubleKeyPair DoubleServerCertificate(TDoubleCertificate kind)
{
    TStore& store = Store();
    switch (kind) {
    case TDoubleCertificate::WrongHost:
        return store.WrongHost;
    case TDoubleCertificate::UntrustedIssuer:
        return store.UntrustedIssuer;
    case TDoubleCertificate::ExchangeHost:
        return store.ExchangeHost;
    case TDoubleCertificate::Trusted:
        break;
    }
    return store.Trusted;
}

const std::string& DoubleCaCertificatePem()
{
    return Store().CaPem;
}

const std::string& DoubleCaCertificateFile()
{
    // With a private folder the file disappears when the store is destroyed, so the path is good
    // only while this process runs.
    return Store().CaFile;
}
