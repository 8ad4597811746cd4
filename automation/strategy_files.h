#pragma once

#include <model/exception.h>
#include <model/persistent.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class TAutoStrategy;

// Strategy files: each strategy in the text form of the object streams, as
// "<name>.vx" in the folder "Strategies" of the user's data folder, read at
// start-up into one new strategy each. Files are outside input: a file that
// cannot be read whole still gives what was read before the error, marked
// with that error, and the first save of such a strategy keeps the file as
// it was beside it ("<file>.bak").
//
// Secrets never go into a file or the clipboard: the SMTP password of an
// e-mail action lives in the secret store of the options (or, without one,
// in an enciphered setting). Older files that hold it ("Pass") still read;
// the password then moves into the store and the next save leaves it out.
// Everything here runs on the user-interface thread.

class EStrategyFileError : public ExceptionOf<EStrategyFileError> {
public:
    using ExceptionOf::ExceptionOf;
};

inline constexpr char SInvalidStrategyName[] = "Invalid strategy name.";
inline constexpr char SMalformedStrategyPass[]
    = "The saved e-mail password could not be read; it was left empty.";
inline constexpr char StrategiesFolderName[] = "Strategies";
inline constexpr char StrategyFileExtension[] = ".vx";
inline constexpr char StrategyBackupExtension[] = ".bak";
// The longest file name made from a strategy name, extension aside (UTF-8
// bytes; file systems take 255).
inline constexpr int MaxStrategyFileNameBytes = 200;

// ---- Component files ------------------------------------------------------------

// Writes the component in the text form into the file. The file is replaced
// only once the whole text is written (a failure leaves the old one). Raises
// EWriteError, EFCreateError.
void SaveComponentToTextFile(const TStreamable& component, const QString& fileName);
// Reads the file's text form into the component (its properties, and its
// children made by registered class name) as outside input (see
// TOutsideReadScope). Raises EFOpenError, and EReadError with what was read
// before the error left in the component.
void LoadComponentFromTextFile(TStreamable& component, const QString& fileName);

// A read of outside input (a file, the clipboard) on this thread, for the
// scope's life. Objects read within it may keep secrets they find in the
// store, and note problems that do not stop the read; the innermost scope
// collects them.
class TOutsideReadScope {
public:
    TOutsideReadScope();
    ~TOutsideReadScope();
    TOutsideReadScope(const TOutsideReadScope&) = delete;
    TOutsideReadScope& operator=(const TOutsideReadScope&) = delete;

    const QStringList& Problems() const { return FProblems; }

private:
    friend void NoteOutsideReadProblem(const QString& message);
    TOutsideReadScope* FOuter;
    QStringList FProblems;
};

bool IsReadingOutsideInput();
// Adds a problem to the innermost scope; nothing outside any.
void NoteOutsideReadProblem(const QString& message);

// ---- Strategy files ---------------------------------------------------------------

// "Strategies" in the user's data folder (without a trailing "/"); empty
// when the system has no data folder.
QString StrategiesFolder();
// The file name (no folder) of a strategy name: the trimmed name with "/",
// "\" and control characters as "_", cut to MaxStrategyFileNameBytes, and
// ".vx". Raises EStrategyFileError SInvalidStrategyName for a name that
// leaves "", "." or "..".
QString StrategyFileBaseName(const QString& strategyName);
// The strategy's file in StrategiesFolder().
QString StrategyFileName(const QString& strategyName);

// Saves the strategy as its file, keeping first the file of a strategy that
// was loaded with an error as "<file>.bak". The secrets of its rules go to
// the secret store last. Returns the file of the name the strategy had
// before (`previousName`, empty for none) when that is another file, and ""
// otherwise: it is not deleted here, since another strategy saved in the same
// round may take that name (DeleteUnusedStrategyFiles, once all are saved).
// Raises EStrategyFileError, EWriteError, EFCreateError, and the store's
// errors.
QString SaveStrategyFile(TAutoStrategy& strategy, const QString& previousName);

// Deletes each of `files` that exists and that no strategy named in
// `namesInUse` is saved as now (the same file, whatever the letter case of a
// file system that ignores it). Returns the files that could not be deleted.
QStringList DeleteUnusedStrategyFiles(const QStringList& files, const QStringList& namesInUse);

// A problem with one file of the folder, for the strategy editor to show.
struct TStrategyFileError {
    QString FileName;
    int Line = 0; // 0 when no line is known
    QString Message;
};

// A rule of a loaded strategy whose action sends messages to a target the
// user has not confirmed on this computer (see message_targets.h): the
// editor asks about it; until then the action refuses to send.
struct TUnconfirmedTarget {
    QString FileName;
    QString StrategyName;
    QString RuleName;
    QString Target;
};

struct TLoadedStrategies {
    std::vector<std::shared_ptr<TAutoStrategy>> Strategies;
    std::vector<TStrategyFileError> Errors;
    std::vector<TUnconfirmedTarget> UnconfirmedTargets;
};

// Every "*.vx" file of the strategies folder, in name order, as a new
// strategy each; a file that fails after something was read gives the
// strategy as read, marked with the error (StrategyLoadError); actions that
// send to targets not confirmed are listed. Never raises for a file's
// content.
TLoadedStrategies LoadStrategiesFolder();

// The error of the read that loaded the strategy; empty when it was read
// whole or has been saved since.
QString StrategyLoadError(const TAutoStrategy& strategy);
// Gives `destination` the load error of `source` (and the file it came from),
// or none: an editor's copy saves as its original would.
void CopyStrategyLoadMark(const TAutoStrategy& source, TAutoStrategy& destination);
// The targets the strategy's actions would send to that are not confirmed.
std::vector<TUnconfirmedTarget> UnconfirmedTargetsOf(const TAutoStrategy& strategy, const QString& fileName = {});

// ---- Secrets of rules ---------------------------------------------------------------

// An action or condition that keeps a secret outside the strategy file puts
// it into the secret store when its strategy is saved.
class ISecretHolder {
public:
    virtual ~ISecretHolder() = default;
    virtual void StoreSecrets() = 0;
};

// The key of the "Pass" property of older strategy files: a setting, with the
// key those files were written with as its default.
inline constexpr char StrategyPassKeySettingsGroup[] = "Common/Settings";
inline constexpr char StrategyPassKeySettingsName[] = "StrategyPassKey";
inline constexpr char StrategyPassKeyDefault[] = "k%tRw3&*!";
QString StrategyPassKey();

// The "Pass" text: the trimmed password in Windows-1252, RC4 under
// StrategyPassKey, two upper-case hexadecimal digits per byte.
QString EncodeStrategyPass(const QString& password);
// The reverse; an odd last character is ignored. Raises EConvertError for a
// pair that is no hexadecimal number.
QString DecodeStrategyPass(const QString& text);

// The secret-store name of an SMTP account's password: "SMTP/<User>@<Host>:<Port>".
QString SmtpSecretName(const QString& user, const QString& host, int port);
// The stored password; none when nothing is stored. Raises ESecretStoreError.
std::optional<QString> ReadSmtpPassword(const QString& name);
// Stores the password (an empty one deletes it). Raises ESecretStoreError,
// ESettingsError.
void WriteSmtpPassword(const QString& name, const QString& password);

// The SMTP password of an e-mail action. In-memory copies of the action carry
// it as the extra property "Pass"; files and the clipboard never do. A
// password read from outside input moves into the store; an action read from
// outside input without one takes the stored one.
class TSmtpPassword {
public:
    QString Value() const { return FValue; }
    void SetValue(const QString& value) { FValue = value; }

    // Call from the action's DefineProperties.
    void DefineProperty(TFiler& filer);
    // Call from the action's Loaded with its account.
    void Loaded(const QString& user, const QString& host, int port);
    // Puts a non-empty password into the store under the account
    // (ISecretHolder); clearing a stored one is WriteSmtpPassword's.
    void Store(const QString& user, const QString& host, int port) const;

private:
    QString FValue;
};
