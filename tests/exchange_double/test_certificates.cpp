#include "test_certificates.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const char* what)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw std::runtime_error(std::string("test certificates: ") + what + ": " + text);
}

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
    X509V3_set_ctx(&ctx, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        Fail("extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`; self-signed when issuer is null.
X509* NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     bool isCa, const char* subjectAltName)
{
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 60L * 60 * 24 * 30);
    X509_set_pubkey(certificate, key);

    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Skelvor test exchange"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));

    if (isCa) {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(certificate, signer, NID_subject_alt_name, subjectAltName);
    }
    AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
    if (issuer)
        AddExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");

    if (X509_sign(certificate, issuer ? issuerKey : key, EVP_sha256()) <= 0)
        Fail("signing");
    return certificate;
}

std::string ToPem(X509* certificate)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

struct TStore {
    EVP_PKEY* CaKey = nullptr;
    X509* Ca = nullptr;
    EVP_PKEY* OtherCaKey = nullptr;
    X509* OtherCa = nullptr;
    TDoubleKeyPair Trusted;
    TDoubleKeyPair WrongHost;
    TDoubleKeyPair UntrustedIssuer;
    std::string CaPem;
    std::filesystem::path Folder;
    std::string CaFile;

    TStore()
    {
        CaKey = NewKey();
        Ca = NewCertificate(CaKey, "Skelvor Test CA", nullptr, nullptr, true, nullptr);
        OtherCaKey = NewKey();
        OtherCa = NewCertificate(OtherCaKey, "Skelvor Other CA", nullptr, nullptr, true, nullptr);

        const char* loopback = "DNS:localhost,IP:127.0.0.1";
        Trusted.Key = NewKey();
        Trusted.Certificate = NewCertificate(Trusted.Key, "localhost", Ca, CaKey, false, loopback);
        WrongHost.Key = NewKey();
        WrongHost.Certificate = NewCertificate(WrongHost.Key, "exchange.invalid", Ca, CaKey, false,
                                               "DNS:exchange.invalid");
        UntrustedIssuer.Key = NewKey();
        UntrustedIssuer.Certificate =
            NewCertificate(UntrustedIssuer.Key, "localhost", OtherCa, OtherCaKey, false, loopback);

        CaPem = ToPem(Ca);
        std::random_device random;
        Folder = std::filesystem::temp_directory_path()
                 / ("skelvor-test-ca-" + std::to_string(::getpid()) + "-"
                    + std::to_string(random()));
        std::filesystem::create_directories(Folder);
        std::filesystem::permissions(Folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        CaFile = (Folder / "ca.pem").string();
        std::ofstream(CaFile, std::ios::binary) << CaPem;
    }

    ~TStore()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
        for (TDoubleKeyPair* pair : {&Trusted, &WrongHost, &UntrustedIssuer}) {
            X509_free(pair->Certificate);
            EVP_PKEY_free(pair->Key);
        }
        X509_free(Ca);
        X509_free(OtherCa);
        EVP_PKEY_free(CaKey);
        EVP_PKEY_free(OtherCaKey);
    }

    TStore(const TStore&) = delete;
    TStore& operator=(const TStore&) = delete;
};

TStore& Store()
{
    static TStore store;
    return store;
}

} // namespace

TDoubleKeyPair DoubleServerCertificate(TDoubleCertificate kind)
{
    TStore& store = Store();
    switch (kind) {
    case TDoubleCertificate::WrongHost:
        return store.WrongHost;
    case TDoubleCertificate::UntrustedIssuer:
        return store.UntrustedIssuer;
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
    return Store().CaFile;
}
