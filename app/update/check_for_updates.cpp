/*
 * Decides whether the running program may go on, by comparing its version number with the latest
 * one the version service names. CheckForUpdates drives the steps: GetVerInfoText takes the answer
 * from the cache file or the download dialog, the skip and reminder lists may then silence a newer
 * version, and otherwise the user's choice in the dialog updates those lists or opens the download
 * page. The lists and the cache key live in QSettings. The random source is the only state this
 * code itself keeps in memory between calls, and RandomLock guards it.
 */
#include "check_for_updates.h"

#include "fm_check_for_updates.h"
#include "fm_new_ver_avail.h"
#include "ver_info.h"

#include <exchange/endpoints.h>
#include <model/clock.h>
#include <model/data_folders.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/rc4.h>
#include <model/text_utils.h>
#include <model/translation.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/message_dlg.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QUrl>

#include <mutex>

namespace {

QString Tr(const char* text)
{
    return TranslateText(QString::fromUtf8(text));
}

QString Running()
{
    return QString::fromLatin1(ProductVersion);
}

// Reading and writing the cache both take the key from here, so after the setting changes the old
// file no longer deciphers to XML and the next check downloads again.
QString CacheKey()
{
    const QString key = QSettings().value(QLatin1String(VerInfoCacheKeySetting)).toString();
    return key.isEmpty() ? QString::fromLatin1(VerInfoCacheKeyDefault) : key;
}

std::mutex RandomLock;
TVerInfoRandom& RandomSource()
{
    static TVerInfoRandom random;
    return random;
}

int RandomBelow(int bound)
{
    // The lock is held while the replacement source runs, so that source must not call
    // SetVerInfoRandom: the mutex is not recursive.
    std::lock_guard lock(RandomLock);
    if (RandomSource())
        return RandomSource()(bound);
    return static_cast<int>(QRandomGenerator::global()->bounded(bound));
}

QString OptionKey(const char* name)
{
    return QLatin1String(UpdateOptionsGroup) + QLatin1Char('/') + QLatin1String(name);
}

// A list value: the text split at ";" (an empty text is an empty list).
QStringList ReadList(const char* name)
{
    const QString value = QSettings().value(OptionKey(name)).toString();
    return value.isEmpty() ? QStringList() : value.split(QLatin1Char(';'));
}

// The list is a copy, so sorting leaves the caller's order alone. Entries are joined with ";", so
// one that held a ";" would come back from ReadList as two.
void WriteList(const char* name, QStringList list)
{
    list.sort();
    QSettings settings;
    settings.setValue(OptionKey(name), list.join(QLatin1Char(';')));
}

// The entry "version=time" of the reminder list, -1 when there is none.
qsizetype FindReminder(const QStringList& list, const QString& version)
{
    // An entry without "=" is compared whole. The match is case-sensitive, unlike that of the
    // skipped versions.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const qsizetype equals = list[i].indexOf(QLatin1Char('='));
        if (list[i].left(equals < 0 ? list[i].size() : equals) == version)
            return i;
    }
    return -1;
}

int FixedNumber(const QString& text, int from, int count)
{
    bool ok = false;
    const int value = text.mid(from, count).toInt(&ok);
    if (!ok)
        throw EConvertError(
            QStringLiteral("'%1' is not a valid integer value").arg(text.mid(from, count)));
    return value;
}

void ShowUpdateInfo(QWidget* parent, const QString& text)
{
    MessageDlg(parent, text, mtInformation, {mbOK});
}

void ShowUpdateError(QWidget* parent, const QString& text)
{
    MessageDlg(parent, text, mtError, {mbOK});
}

} // namespace

QString VerInfoCacheFileName()
{
    // The request path also carries the running version, so a per-version name keeps an updated
    // program from reading the answer meant for its predecessor.
    return GetUserDataFolder(true) + QStringLiteral("cache_vi_%1.dat").arg(VersionToInt(Running()));
}

bool ReadVerInfoCache(QString& text)
{
    // Whatever fails in here counts as having no cache, which makes GetVerInfoText download
    // instead of failing the check.
    try {
        const QString fileName = VerInfoCacheFileName();
        const QFileInfo info(fileName);
        if (!info.exists())
            return false;
        // Times are in days: a file 0.4 days old is fresh, one exactly 0.5 days old is stale.
        const TDateTime modified = QDateTimeToDateTime(info.lastModified());
        const TDateTime now = Clock().Now();
        // A time ahead of now (a clock put back) counts as fresh.
        if (!(now - modified < VerInfoCacheFreshDays || modified > now))
            return false;
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray plain = RC4CryptAnsiStr(file.readAll(), CacheKey().toUtf8());
        const QString decoded = QString::fromUtf8(plain);
        // RC4 yields bytes under any key and reports no mismatch, so the XML declaration is what
        // tells a readable cache from one written with another key.
        if (!StartsWithXmlDeclaration(decoded))
            return false;
        text = decoded.trimmed();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WriteVerInfoCache(const QString& text)
{
    const QByteArray enciphered = RC4CryptAnsiStr(text.toUtf8(), CacheKey().toUtf8());
    // RC4 keeps the length, so an empty result for a non-empty text means that enciphering failed;
    // returning here leaves the existing file as it was.
    if (!text.isEmpty() && enciphered.isEmpty())
        return false;
    try {
        SaveBytesToFile(enciphered, VerInfoCacheFileName());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void SetVerInfoRandom(TVerInfoRandom random)
{
    std::lock_guard lock(RandomLock);
    RandomSource() = std::move(random);
}

QStringList VerInfoUrls()
{
    const QString path = QLatin1String(VerInfoPathPrefix) + Running();
    QStringList urls;
    // The order of the roles is the default order of the addresses. With only one base address set
    // the list has one entry and no random number is drawn.
    for (TEndpointRole role : {erVersionInfo, erVersionInfoFallback}) {
        const QString base = Endpoints().BaseUrl(role, ldCOM);
        if (!base.isEmpty())
            urls.append(base + path);
    }
    // Half of the programs start with the other address, so that neither
    // carries every request.
    if (urls.size() == 2 && RandomBelow(20) < 10)
        urls.swapItemsAt(0, 1);
    return urls;
}

bool GetVerInfoText(bool force, QString& text, QWidget* parent)
{
    // With `force` the cache is not read, but the downloaded answer still replaces it below.
    if (!force && ReadVerInfoCache(text))
        return true;
    text.clear();
    const QStringList urls = VerInfoUrls();
    if (urls.isEmpty())
        return false;
    TCheckForUpdatesForm form(urls, parent);
    if (form.exec() == QDialog::Accepted) {
        text = form.VerInfo();
        // The result is ignored on purpose: a cache that cannot be written only costs another
        // download next time.
        WriteVerInfoCache(text);
        return true;
    }
    // A dialog that ends unaccepted without a message is no error: the caller gets false and the
    // check ends quietly.
    if (!form.ErrorMsg().isEmpty())
        throw Exception(form.ErrorMsg());
    return false;
}

void AddSkippedVersion(const QString& version)
{
    QStringList list = ReadList(SkippedVersionsName);
    if (list.contains(version, Qt::CaseInsensitive))
        return;
    list.append(version);
    WriteList(SkippedVersionsName, list);
}

bool IsVersionSkipped(const QString& version)
{
    return ReadList(SkippedVersionsName).contains(version, Qt::CaseInsensitive);
}

void SetReminderOrigin(const QString& version)
{
    // IsReminderDue cuts this text at fixed positions, so the format must keep its 19 characters
    // and their places.
    const QString now
        = DateTimeToQDateTime(Clock().Now()).toString(QStringLiteral("yyyy-MM-dd_HH:mm:ss"));
    QStringList list = ReadList(ReminderOriginName);
    const qsizetype found = FindReminder(list, version);
    const QString entry = version + QLatin1Char('=') + now;
    // Replacing the entry keeps one per version and starts the waiting time again.
    if (found >= 0)
        list[found] = entry;
    else
        list.append(entry);
    WriteList(ReminderOriginName, list);
}

bool IsReminderDue(const QString& version)
{
    const QStringList list = ReadList(ReminderOriginName);
    const qsizetype found = FindReminder(list, version);
    if (found < 0)
        return true;
    const QString& entry = list[found];
    // An entry without "=" gives index -1, so the value is the whole entry: "2.0" has 3
    // characters, fewer than 19, the origin stays 0 and the reminder is due.
    const QString value = entry.mid(entry.indexOf(QLatin1Char('=')) + 1);
    TDateTime origin = 0;
    if (value.size() >= 19)
        origin = EncodeDateTime(FixedNumber(value, 0, 4), FixedNumber(value, 5, 2),
            FixedNumber(value, 8, 2), FixedNumber(value, 11, 2), FixedNumber(value, 14, 2),
            FixedNumber(value, 17, 2), 0);
    // Exactly 3.0 days is not yet due, nor is an origin ahead of the clock, whose difference is
    // negative.
    return Clock().Now() - origin > ReminderDueDays;
}

int ShowNewVersionDialog(const TVerInfo& info, bool manual, QWidget* parent)
{
    TNewVerAvailForm form(info, manual, parent);
    const int answer = form.exec();
    // Results outside 0 to 2 become nvaClosed, so the caller's switch meets only the enum's
    // values.
    return answer >= nvaRemindLater && answer <= nvaDownload ? answer : nvaClosed;
}

void ShowVersionDisabledDialog(QWidget* parent)
{
    TCurrVerDisabledForm form(SupportEmailAddress(), parent);
    form.exec();
}

bool OpenVerInfoLink(const QString& address, QWidget* parent)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
    {
        if (ShellOpen(url.toString()))
            return true;
        ShowUpdateError(parent, Tr(SLinkNotOpened).arg(address));
        return false;
    }
    ShowUpdateError(parent, Tr(SOnlyHttpsLinks).arg(address));
    return false;
}

bool CheckForUpdates(bool force, bool manual, QWidget* parent)
{
    try {
        QString text;
        if (!GetVerInfoText(force, text, parent))
            return true;
        const std::unique_ptr<TVerInfo> info = ParseVerInfo(text);
        const int running = VersionToInt(Running());
        const int latest = VersionToInt(info->LatestVerNum);
        const bool enabled = info->CurrVerEnabled();
        const QString upToDate = Tr(SUpToDate).arg(Running(), QString::fromLatin1(ProductName));
        if (running < latest) {
            // The skip and reminder lists count only for an automatic check of a version that is
            // still enabled; a manual check or a disabled version always brings up the dialog.
            const bool due = enabled && !manual
                ? !IsVersionSkipped(info->LatestVerNum) && IsReminderDue(info->LatestVerNum)
                : true;
            if (!due)
                return true;
            switch (ShowNewVersionDialog(*info, manual, parent)) {
            case nvaRemindLater:
                SetReminderOrigin(info->LatestVerNum);
                return true;
            case nvaSkip:
                AddSkippedVersion(info->LatestVerNum);
                return true;
            case nvaDownload:
                // The program ends for a download that started; one that did
                // not (the address was refused, the desktop had no browser)
                // leaves it as closing the dialog would, after saying why.
                if (OpenVerInfoLink(info->LatestVerUpdUrl, parent))
                    return false;
                // Without a started download, an enabled version goes on and a disabled one ends
                // the program.
                return enabled;
            default:
                return enabled;
            }
        }
        if (running == latest) {
            if (!enabled) {
                ShowVersionDisabledDialog(parent);
                return false;
            }
            if (manual)
                ShowUpdateInfo(parent, upToDate);
            return true;
        }
        // Reached when the running version is above the latest, such as 515 against 514; it is
        // reported as up to date.
        if (manual)
            ShowUpdateInfo(parent, upToDate);
        return true;
    } catch (const Exception& e) {
        // A failed automatic check stays silent and lets the program start, so an unreachable
        // service does not block it.
        if (manual)
            ShowUpdateError(parent, e.Message());
        return true;
    }
}
