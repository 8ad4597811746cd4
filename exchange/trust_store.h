#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

using X509_STORE = struct x509_store_st;
using SSL_CTX = struct ssl_ctx_st;

// The certificates every TLS connection of the program trusts (HTTPS and the
// Stream API socket alike): the system's CAs and those of the endpoint table's
// extra CA file. Certificates are always checked; this is the one place that
// says against what.

// A reference to the shared store for the endpoint table's extra CA file as
// it is now; nullptr when a CA file cannot be read. The caller frees the
// reference with X509_STORE_free.
X509_STORE* AcquireTrustStore();
// Gives a TLS context the shared store in place of its own (libcurl's
// SSL-context callbacks call it for each new connection); false when the
// store cannot be had.
bool UseTrustStore(SSL_CTX* context);
// Reads the system's CAs now; false when they cannot be read.
bool PreloadTrustStore();

// Whether a server's certificate chain (DER, the server's own first, then
// the intermediates it sent) verifies against the shared store for `host`
// (a name or an IP address), as a TLS client of the program would check it:
// for the browser, which checks against a store of its own.
bool VerifyServerCertificateChain(const std::vector<QByteArray>& derChain, const QString& host);
