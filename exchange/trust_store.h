#pragma once

using X509_STORE = struct x509_store_st;

// The certificates every TLS connection of the program trusts (HTTPS and the
// Stream API socket alike): the system's CAs and those of the endpoint table's
// extra CA file. Certificates are always checked; this is the one place that
// says against what.

// A reference to the shared store for the endpoint table's extra CA file as
// it is now; nullptr when a CA file cannot be read. The caller frees the
// reference with X509_STORE_free.
X509_STORE* AcquireTrustStore();
// Reads the system's CAs now; false when they cannot be read.
bool PreloadTrustStore();
