#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

using X509_STORE = struct x509_store_st;
using SSL_CTX = struct ssl_ctx_st;

// The certificates every TLS connection of the program trusts (HTTPS and the
// Stream API socket alike): the system's CAs and, for the hosts the endpoint
// table lets it vouch for, those of its extra CA file. Certificates are always
// checked; this is the one place that says against what.

// A reference to the shared store for a connection to `host` (a name or an
// address) as the endpoint table is now; nullptr when a CA file cannot be
// read. The caller frees the reference with X509_STORE_free.
X509_STORE* AcquireTrustStore(const QString& host);
// Gives a TLS context to `host` the shared store in place of its own;
// false when the store cannot be had.
bool UseTrustStore(SSL_CTX* context, const QString& host);
// The same for a new connection of a libcurl handle (from its
// CURLOPT_SSL_CTX_FUNCTION): the host is that of the address the handle is
// connecting to, a redirection's included.
bool UseTrustStoreForCurl(void* curl, SSL_CTX* context);
// Reads the system's CAs now; false when they cannot be read.
bool PreloadTrustStore();

// Whether a server's certificate chain (DER, the server's own first, then
// the intermediates it sent) verifies against the shared store for `host`
// (a name or an IP address), as a TLS client of the program would check it:
// for the browser, which checks against a store of its own.
bool VerifyServerCertificateChain(const std::vector<QByteArray>& derChain, const QString& host);
