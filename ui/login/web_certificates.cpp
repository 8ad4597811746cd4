/*
 * Converts the browser's certificate chain to DER and lets the program's own verification accept
 * or reject it.
 */
#include <ui/login/web_certificates.h>

#include <exchange/trust_store.h>

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QWebEngineCertificateError>

#include <vector>

void DecideCertificateError(const QWebEngineCertificateError& error)
{
    std::vector<QByteArray> chain;
    const QList<QSslCertificate> certificates = error.certificateChain();
    for (const QSslCertificate& certificate : certificates)
        chain.push_back(certificate.toDer());
    // accept and reject are not const; the copy shares its state with `error`, so the decision
    // reaches the browser.
    QWebEngineCertificateError decision = error;
    if (error.isOverridable() && VerifyServerCertificateChain(chain, error.url().host()))
        decision.acceptCertificate();
    else
        decision.rejectCertificate();
}
