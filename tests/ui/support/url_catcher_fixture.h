/*
 * Registers itself with QDesktopServices for four URL schemes while it lives, so that opening such
 * a URL calls the Open slot, which records it in order for a test to inspect.
 */
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

// Catches what would be handed to the desktop, so nothing is launched.
class TUrlCatcher final : public QObject {
    Q_OBJECT

public:
    TUrlCatcher()
    {
        // Qt finds the handler by name, so Open must stay an invokable slot.
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    ~TUrlCatcher() override
    {
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> Opened;

public slots:
    void Open(const QUrl& url) { Opened.append(url); }
};

