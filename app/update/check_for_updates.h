#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TVerInfo;

// The check for a new version: before the main window exists and from the
// "Check for Updates..." command. The service's answer is cached for half a
// day in an enciphered file of the user's data folder; the user's choices
// ("Remind Me Later", "Skip This Version") live in the options group of the
// settings.

// The settings group and values of the user's choices.
inline constexpr char UpdateOptionsGroup[] = "Common/Options";
inline constexpr char SkippedVersionsName[] = "SkippedVersions";
inline constexpr char ReminderOriginName[] = "ReminderOrigin";

// The key the cache is enciphered with: a setting, with this default.
inline constexpr char VerInfoCacheKeySetting[] = "Common/Settings/VerInfoCacheKey";
inline constexpr char VerInfoCacheKeyDefault[] = "qR7vX2mK9pL";

// The paths of the service, after its base address.
inline constexpr char VerInfoPathPrefix[] = "/verinfo/";

// How long a cached answer stays fresh, in days.
inline constexpr double VerInfoCacheFreshDays = 0.5;
// A reminder is due when more days than this have passed since it was set.
inline constexpr double ReminderDueDays = 3.0;

// Texts the user sees (through the translation routine).
inline constexpr char SUpToDate[] = "Your version (%1) of %2 is up to date!";
inline constexpr char SOnlyHttpsLinks[]
    = "The address \"%1\" was not opened: only secure (https) web pages are opened.";
inline constexpr char SLinkNotOpened[] = "The address \"%1\" could not be opened: no web browser took it.";

// The answers of the new-version dialog.
enum TNewVersionAnswer { nvaRemindLater = 0, nvaSkip = 1, nvaDownload = 2, nvaClosed = 3 };

// Runs the whole check; true when the program may go on, false when it must
// stop. Start-up passes (false, false) and ends the program on false; the
// menu command passes (true, true) and ignores the result. `parent` is the
// window the dialogs belong to (none at start-up).
bool CheckForUpdates(bool force, bool manual, QWidget* parent = nullptr);

// The service's answer: from a fresh cache unless `force`, else downloaded
// under the "Software Update" dialog and cached. False when there is none
// and no error (no address of the service is set); raises the download's
// error otherwise.
bool GetVerInfoText(bool force, QString& text, QWidget* parent = nullptr);

// The cache file of the running version ("cache_vi_514.dat" in the data folder).
QString VerInfoCacheFileName();
// Reads the cache: false when it is missing, stale, undecipherable or not XML.
bool ReadVerInfoCache(QString& text);
// Writes the cache; false when the file cannot be written.
bool WriteVerInfoCache(const QString& text);

// The two addresses of the service to try, in order, each followed by the
// running version's path. The endpoint table's "VersionInfo" and
// "VersionInfoFallback" give them; with probability one half they are tried
// in the other order. Empty when neither is set.
QStringList VerInfoUrls();
// Replaces the source of the coin toss (a number below `bound`); an empty
// function puts back the system's random numbers. For tests.
using TVerInfoRandom = std::function<int(int bound)>;
void SetVerInfoRandom(TVerInfoRandom random);

// The user's two lists in the settings.
void AddSkippedVersion(const QString& version);
bool IsVersionSkipped(const QString& version);
void SetReminderOrigin(const QString& version);
// Raises EConvertError for a stored time that is not one.
bool IsReminderDue(const QString& version);

// The dialogs of the decision.
int ShowNewVersionDialog(const TVerInfo& info, bool manual, QWidget* parent = nullptr);
void ShowVersionDisabledDialog(QWidget* parent = nullptr);

// Opens a web page named by the service (download page, a link in a change
// line): only https addresses with a host are opened, anything else shows
// an error. True when the page was handed to the browser.
bool OpenVerInfoLink(const QString& address, QWidget* parent);
