#pragma once

#include <string>

using X509 = struct x509_st;
using EVP_PKEY = struct evp_pkey_st;

// The certificates of the local exchange: a test CA and server certificates
// it signs. The build keeps them in its own folder (made by the first test
// program that needs them, under a lock, and used by every later one until
// they near their end); a process reads them once, on first use. The CA's PEM
// file stays at one path for the life of the build folder.
enum class TDoubleCertificate {
    // Signed by the test CA, for "localhost" and "127.0.0.1": what the
    // clients trust once they are given the CA file.
    Trusted,
    // Signed by the test CA but for another host name only: a client that
    // checks host names must refuse it.
    WrongHost,
    // For "localhost" and "127.0.0.1" but signed by a second CA that no client
    // is ever given: a client that checks the chain must refuse it.
    UntrustedIssuer,
    // Signed by the test CA for the exchange's own hosts (ExchangeHostNames):
    // what a local CA must never be able to vouch for.
    ExchangeHost,
};

// The names the ExchangeHost certificate is made for, as a subjectAltName.
inline constexpr char ExchangeHostNames[]
    = "DNS:api.betfair.com,DNS:identitysso.betfair.com,DNS:stream-api.betfair.com";

struct TDoubleKeyPair {
    X509* Certificate = nullptr; // owned by the process-wide store
    EVP_PKEY* Key = nullptr;     // owned by the process-wide store
};

// The server certificate and key of the given kind.
TDoubleKeyPair DoubleServerCertificate(TDoubleCertificate kind);

// The test CA as PEM text, and the path of a file holding it.
const std::string& DoubleCaCertificatePem();
const std::string& DoubleCaCertificateFile();
