#pragma once

class QWebEngineCertificateError;

// The embedded browser's answer to a certificate its own store does not
// accept. The browser's store does not know the program's extra CAs (how a
// test trusts its local exchange): the program's trust store decides, and a
// chain that does not verify there, host name included, is refused. Every
// page of the program's browser hands its certificate errors here.
void DecideCertificateError(const QWebEngineCertificateError& error);
