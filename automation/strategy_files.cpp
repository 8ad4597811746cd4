/*
 * Saves strategies as text files in one folder, loads them back and stores the SMTP passwords of
 * their rules apart from those files. Saving turns the strategy's name into a file name, writes
 * the file and only then stores the secrets. Loading reads each file within a TOutsideReadScope, a
 * per-thread marker that collects problems and tells TSmtpPassword that the data comes from
 * outside. A strategy that was read in part is kept with a load error mark, and that mark makes
 * the next save back up the damaged file first.
 */
#include <automation/strategy_files.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/message_targets.h>

#include <model/component_copy.h>
#include <model/component_stream.h>
#include <model/data_folders.h>
#include <model/option_cipher.h>
#include <model/rc4.h>
#include <model/secret_store.h>
#include <model/settings_store.h>
#include <model/text_utils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// The innermost read scope of this thread, or null when no outside read is going on. Being per
// thread, it keeps one thread's problems out of another's read.
thread_local TOutsideReadScope* CurrentReadScope = nullptr;

// The marks of a strategy loaded with an error, kept on the strategy object
// itself (never streamed).
constexpr char LoadErrorProperty[] = "StrategyLoadError";
// The path the strategy was read from. The backup is taken from here, since the file may have
// another name than the strategy's present one gives.
constexpr char LoadedFileProperty[] = "StrategyLoadedFile";

// The enciphered fallback of SMTP passwords when no secret store answers.
constexpr char SmtpPasswordsGroup[] = "Common/Options/SmtpPasswords";
constexpr char SmtpPasswordCipherKeyName[] = "SmtpPasswordCipherKey";
constexpr char SmtpPasswordCipherKeyDefault[] = "p7;Vx#2q@L!dN9&zT^4k=Rw%Jm8*Ye6$";

// Both kinds of slash count on every platform, along with the control characters;
// StrategyFileBaseName puts "_" in their place.
bool IsNameBreaker(char32_t c)
{
    return c == U'/' || c == U'\\' || c < 0x20 || c == 0x7F;
}

// Text cut to at most `maxBytes` bytes of UTF-8, whole characters only.
QString CutToUtf8Bytes(const QString& text, int maxBytes)
{
    QString result;
    int bytes = 0;
    for (char32_t c : text.toUcs4()) {
        const int size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Stops at the first character that does not fit, even if a shorter one follows. With 4
        // bytes allowed, "aéé" gives "aé": 1 + 2 = 3 bytes fit, another 2 would make 5.
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        result += QString::fromUcs4(&c, 1);
    }
    return result;
}

// The strategy's block and every block below it, parents first: the objects
// a whole read would have called Loaded on.
void CallLoaded(TStreamable& object, int depth = 0)
{
    if (depth > MaxStreamNesting)
        return;
    object.Loaded();
    for (TStreamable* child : object.StreamChildren())
        if (child)
            CallLoaded(*child, depth + 1);
}

// Looks only at the direct children of each rule. An exception from a holder leaves the loop and
// reaches the caller of SaveStrategyFile, by which time the file is already written.
void StoreRuleSecrets(const TAutoStrategy& strategy)
{
    for (int i = 0; i < strategy.RuleCount(); ++i) {
        const std::shared_ptr<TAutoRule> rule = strategy.GetRule(i);
        for (TStreamable* child : rule->StreamChildren())
            if (auto* holder = dynamic_cast<ISecretHolder*>(child))
                holder->StoreSecrets();
    }
}

// Appends without clearing, so that LoadStrategiesFolder can gather the targets of all files in
// one list.
void ListTargetsOf(const TAutoStrategy& strategy, const QString& fileName,
    std::vector<TUnconfirmedTarget>& list)
{
    for (int i = 0; i < strategy.RuleCount(); ++i) {
        const std::shared_ptr<TAutoRule> rule = strategy.GetRule(i);
        for (TStreamable* child : rule->StreamChildren()) {
            const auto* holder = dynamic_cast<const IMessageTargetHolder*>(child);
            if (!holder)
                continue;
            for (const QString& target : UnconfirmedMessageTargets(*holder))
                list.push_back({fileName, strategy.StrategyName(), rule->RuleName(), target});
        }
    }
}

void MarkLoadError(TAutoStrategy& strategy, const QString& fileName, const QString& error)
{
    strategy.setProperty(LoadErrorProperty, error);
    strategy.setProperty(LoadedFileProperty, fileName);
}

void ClearLoadError(TAutoStrategy& strategy)
{
    // An invalid QVariant removes a dynamic property, after which StrategyLoadError gives an empty
    // text, the sign of no error.
    strategy.setProperty(LoadErrorProperty, QVariant());
    strategy.setProperty(LoadedFileProperty, QVariant());
}

// Keeps a file as it was, beside it.
void BackUpFile(const QString& fileName)
{
    if (!QFile::exists(fileName))
        return;
    const QString backup = fileName + QLatin1String(StrategyBackupExtension);
    // QFile::copy does not overwrite, so the former backup has to go first. If it cannot be
    // removed the copy fails too, and the exception ends the save before the original is replaced.
    QFile::remove(backup);
    if (!QFile::copy(fileName, backup))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\".").arg(backup));
}

// Windows-1252 bytes of a text: the reverse of FromWindows1252; a character
// the code page lacks becomes "?".
QByteArray ToWindows1252(const QString& text)
{
    // Built once from FromWindows1252 for the bytes 0x80 to 0x9F, so both directions agree. The
    // euro sign, U+20AC, is byte 0x80 there: it sits at index 0 and is turned back into 0x80 + 0.
    static const std::array<char16_t, 32> High = [] {
        std::array<char16_t, 32> table {};
        for (int b = 0; b < 32; ++b)
            table[static_cast<std::size_t>(b)]
                = FromWindows1252(QByteArray(1, static_cast<char>(0x80 + b))).at(0).unicode();
        return table;
    }();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const char16_t code = c.unicode();
        // In these ranges the code page and Unicode have equal codes, so the code itself is the
        // byte.
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            bytes.append(static_cast<char>(code));
            continue;
        }
        char byte = '?';
        for (int b = 0; b < 32; ++b)
            if (High[static_cast<std::size_t>(b)] == code)
                byte = static_cast<char>(0x80 + b);
        bytes.append(byte);
    }
    return bytes;
}

int HexDigit(QChar c)
{
    const char16_t code = c.unicode();
    if (code >= u'0' && code <= u'9')
        return code - u'0';
    if (code >= u'A' && code <= u'F')
        return code - u'A' + 10;
    if (code >= u'a' && code <= u'f')
        return code - u'a' + 10;
    return -1;
}

// Keeps the low byte of each UTF-16 unit of the key, so U+0141 counts as 0x41. Encoding and
// decoding must both take the key from here to match.
QByteArray StrategyPassKeyBytes()
{
    QByteArray bytes;
    for (QChar c : StrategyPassKey())
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    return bytes;
}

// The secret's name holds a slash, which QSettings would read as a group separator. As hex digits
// it stays one key: "SMTP/" becomes "534d54502f".
QString SmtpSettingPath(const QString& name)
{
    return QLatin1String(SmtpPasswordsGroup) + QLatin1Char('/')
        + QString::fromLatin1(name.toUtf8().toHex());
}

// Reading and writing share this one source of the key; a password enciphered with another key
// could not be read back.
QByteArray SmtpSettingKey(const ISettingsStore& store)
{
    return OptionCipherKey(store, SmtpPasswordCipherKeyName, SmtpPasswordCipherKeyDefault, true);
}

} // namespace

// ---- Component files ------------------------------------------------------------------

void SaveComponentToTextFile(const TStreamable& component, const QString& fileName)
{
    // The whole text is made before the file is touched; SaveBytesToFile
    // writes it aside and renames it over the old file.
    SaveBytesToFile(ObjectToText(component), fileName);
}

void LoadComponentFromTextFile(TStreamable& component, const QString& fileName)
{
    // Read before the scope opens, so a file that cannot be opened throws without having started
    // an outside read.
    const QByteArray data = LoadBytesFromFile(fileName);
    const TOutsideReadScope scope;
    ReadObjectText(data, component);
}

// Scopes nest as a stack linked through FOuter, so they must end on the same thread and in reverse
// order, as local variables do.
TOutsideReadScope::TOutsideReadScope()
    : FOuter(CurrentReadScope)
{
    CurrentReadScope = this;
}

TOutsideReadScope::~TOutsideReadScope()
{
    CurrentReadScope = FOuter;
    // A read inside another one reports to it as well.
    if (FOuter)
        FOuter->FProblems += FProblems;
}

bool IsReadingOutsideInput()
{
    return CurrentReadScope != nullptr;
}

// The message goes to the innermost scope and reaches outer ones when that scope ends. Outside any
// scope it is dropped.
void NoteOutsideReadProblem(const QString& message)
{
    if (CurrentReadScope)
        CurrentReadScope->FProblems.append(message);
}

// ---- Strategy files -------------------------------------------------------------------

QString StrategiesFolder()
{
    const QString data = GetUserDataFolder(true);
    return data.isEmpty() ? QString() : data + QLatin1String(StrategiesFolderName);
}

QString StrategyFileBaseName(const QString& strategyName)
{
    // The name is the user's text and a file may hold anything: it must name
    // one file inside the folder, never a path out of it.
    QString name;
    // "Lay/Back" becomes "Lay_Back". Different names can thus give the same file name, which is
    // why SaveStrategyFile compares files and not names.
    for (char32_t c : strategyName.trimmed().toUcs4())
        name += IsNameBreaker(c) ? QStringLiteral("_") : QString::fromUcs4(&c, 1);
    name = CutToUtf8Bytes(name, MaxStrategyFileNameBytes);
    // Tested after replacing and cutting, as the result is what counts. A name of blanks only is
    // empty after trimming and is refused here.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw EStrategyFileError(QString::fromLatin1(SInvalidStrategyName));
    return name + QLatin1String(StrategyFileExtension);
}

QString StrategyFileName(const QString& strategyName)
{
    // The name is checked before the folder, so an unusable name gives EStrategyFileError even
    // when there is no data folder.
    const QString baseName = StrategyFileBaseName(strategyName);
    const QString folder = StrategiesFolder();
    if (folder.isEmpty())
        throw EFCreateError(QStringLiteral("There is no data folder for strategies."));
    return JoinPath(folder, baseName);
}

QString SaveStrategyFile(TAutoStrategy& strategy, const QString& previousName)
{
    const QString fileName = StrategyFileName(strategy.StrategyName());
    if (!CreateFolderPath(StrategiesFolder()))
        throw EFCreateError(QStringLiteral("Cannot create the folder \"%1\".").arg(StrategiesFolder()));
    // The damaged file may hold parts that the load could not take in, and saving under the same
    // name would replace them. Hence the backup comes before the write.
    if (!StrategyLoadError(strategy).isEmpty())
        BackUpFile(strategy.property(LoadedFileProperty).toString());
    SaveComponentToTextFile(strategy, fileName);
    // Cleared only once the file is written: after a failed save the mark is still there, and the
    // next attempt makes the backup again.
    ClearLoadError(strategy);
    QString previousFile;
    if (!previousName.trimmed().isEmpty()) {
        try {
            previousFile = StrategyFileName(previousName);
        } catch (const EStrategyFileError&) {
            // A name that never had a file of its own.
        }
        // A changed name can still lead to the same file, as from "a/b" to "a_b". Reporting that
        // file as the previous one would offer the file just written for deletion.
        if (previousFile == fileName)
            previousFile.clear();
    }
    // After the file: a store that does not answer must not cost the edits.
    StoreRuleSecrets(strategy);
    return previousFile;
}

QStringList DeleteUnusedStrategyFiles(const QStringList& files, const QStringList& namesInUse)
{
    std::vector<std::filesystem::path> inUse;
    for (const QString& name : namesInUse) {
        try {
            inUse.emplace_back(QFile::encodeName(StrategyFileName(name)).constData());
        } catch (const Exception&) {
            // A name that has no file.
        }
    }
    QStringList failed;
    for (const QString& file : files) {
        // A file that is already gone counts as done, not as failed.
        if (file.isEmpty() || !QFileInfo::exists(file))
            continue;
        const std::filesystem::path path(QFile::encodeName(file).constData());
        const bool used = std::any_of(inUse.begin(), inUse.end(), [&path](const std::filesystem::path& other) {
            std::error_code error;
            // Equal paths settle it first. The equivalent call also finds one file under two
            // spellings, such as different case where the file system ignores case; with the error
            // code it gives false for a missing path and does not throw.
            return other == path || std::filesystem::equivalent(other, path, error);
        });
        if (used)
            continue;
        if (!QFile::remove(file))
            failed.append(file);
    }
    return failed;
}

TLoadedStrategies LoadStrategiesFolder()
{
    TLoadedStrategies result;
    const QString folder = StrategiesFolder();
    if (folder.isEmpty())
        return result;
    const QDir dir(folder);
    // Hidden files are included because a strategy name may begin with a dot, which hides its file
    // on Unix systems. Sorting by name keeps the load order steady.
    const QStringList names = dir.entryList(
        {QLatin1String("*") + QLatin1String(StrategyFileExtension)}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const QString fileName = dir.filePath(name);
        auto strategy = std::make_shared<TAutoStrategy>();
        // Stays open beyond the load itself: it receives the problems of the inner scope in
        // LoadComponentFromTextFile, and it keeps CallLoaded below within an outside read, without
        // which TSmtpPassword::Loaded would do nothing.
        const TOutsideReadScope scope;
        bool keep = true;
        try {
            LoadComponentFromTextFile(*strategy, fileName);
        } catch (const EFOpenError& e) {
            result.Errors.push_back({fileName, 0, e.Message()});
            keep = false;
        } catch (const Exception& e) {
            const auto* readError = dynamic_cast<const EReadError*>(&e);
            result.Errors.push_back({fileName, readError ? readError->Line() : 0, e.Message()});
            // Nothing read at all: nothing to show.
            keep = !strategy->StrategyName().isEmpty() || strategy->RuleCount() > 0;
            if (keep) {
                MarkLoadError(*strategy, fileName, e.Message());
                try {
                    // The exception cut the read short, so the Loaded calls are made here for the
                    // part that was read. If one of them throws, the rest are left out, but the
                    // strategy is still kept.
                    CallLoaded(*strategy);
                } catch (const Exception& loadedError) {
                    result.Errors.push_back({fileName, 0, loadedError.Message()});
                }
            }
        }
        for (const QString& problem : scope.Problems())
            result.Errors.push_back({fileName, 0, problem});
        if (keep) {
            ListTargetsOf(*strategy, fileName, result.UnconfirmedTargets);
            result.Strategies.push_back(std::move(strategy));
        }
    }
    return result;
}

QString StrategyLoadError(const TAutoStrategy& strategy)
{
    return strategy.property(LoadErrorProperty).toString();
}

void CopyStrategyLoadMark(const TAutoStrategy& source, TAutoStrategy& destination)
{
    // An unmarked source gives invalid values, so copying also clears a mark on the destination.
    // Without the mark, a copy that is edited and saved would replace the damaged file without a
    // backup.
    destination.setProperty(LoadErrorProperty, source.property(LoadErrorProperty));
    destination.setProperty(LoadedFileProperty, source.property(LoadedFileProperty));
}

std::vector<TUnconfirmedTarget> UnconfirmedTargetsOf(const TAutoStrategy& strategy, const QString& fileName)
{
    std::vector<TUnconfirmedTarget> list;
    ListTargetsOf(strategy, fileName, list);
    return list;
}

// ---- Secrets of rules -----------------------------------------------------------------

QString StrategyPassKey()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(StrategyPassKeySettingsGroup));
    const QString key = settings
                            .value(QLatin1String(StrategyPassKeySettingsName),
                                QLatin1String(StrategyPassKeyDefault))
                            .toString();
    // A key stored as empty text counts as not set, just like a missing one.
    return key.isEmpty() ? QString(QLatin1String(StrategyPassKeyDefault)) : key;
}

QString EncodeStrategyPass(const QString& password)
{
    // The password is trimmed, turned into Windows-1252 bytes, enciphered and written as two hex
    // digits a byte, so 8 characters give 16 digits. A character outside the code page is "?" from
    // here on and does not come back when decoded.
    const QByteArray bytes = RC4CryptAnsiStr(ToWindows1252(password.trimmed()), StrategyPassKeyBytes());
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString DecodeStrategyPass(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    // Takes whole pairs only, so a single digit left at the end is ignored: "A1B" gives one byte,
    // 10 * 16 + 1 = 161.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text.mid(i, 2)));
        bytes.append(static_cast<char>(high * 16 + low));
    }
    if (bytes.isEmpty())
        return QString();
    // RC4 is its own inverse with the same key, so the enciphering call also deciphers.
    return FromWindows1252(RC4CryptAnsiStr(bytes, StrategyPassKeyBytes()));
}

QString SmtpSecretName(const QString& user, const QString& host, int port)
{
    // This text is the key under which a password is found again, so a change to its form would
    // orphan the stored ones. Another user, host or port means another entry.
    return QStringLiteral("SMTP/%1@%2:%3").arg(user, host).arg(port);
}

std::optional<QString> ReadSmtpPassword(const QString& name)
{
    // When a secret store is there its answer is final: a secret it lacks is not looked for in the
    // settings.
    if (const std::shared_ptr<ISecretStore> secrets = SecretStore())
        return secrets->ReadSecret(name);
    TQtSettingsStore store;
    const QString path = SmtpSettingPath(name);
    if (!store.Contains(path))
        return std::nullopt;
    return DecipherOptionText(store.Value(path).toByteArray(), SmtpSettingKey(store));
}

void WriteSmtpPassword(const QString& name, const QString& password)
{
    if (const std::shared_ptr<ISecretStore> secrets = SecretStore()) {
        // An empty password means removal, in the secret store as well as in the settings.
        if (password.isEmpty())
            secrets->DeleteSecret(name);
        else
            secrets->WriteSecret(name, password);
        return;
    }
    TQtSettingsStore store;
    const QString path = SmtpSettingPath(name);
    if (password.isEmpty())
        store.Remove(path);
    else
        store.SetValue(path, EncipherOptionText(password, SmtpSettingKey(store)));
    store.Sync();
}

void TSmtpPassword::DefineProperty(TFiler& filer)
{
    // Copied into the writing function below, which therefore does not depend on later changes of
    // FValue.
    const QString password = FValue.trimmed();
    filer.DefineProperty(
        QStringLiteral("Pass"),
        [this](const TStreamValue& value) {
            try {
                FValue = DecodeStrategyPass(value.AsString());
            } catch (const EConvertError&) {
                // A damaged password costs the password, not the strategy.
                FValue.clear();
                NoteOutsideReadProblem(QString::fromLatin1(SMalformedStrategyPass));
            }
        },
        [password] { return TStreamValue::String(EncodeStrategyPass(password)); },
        IsWritingMemoryCopy() && !password.isEmpty());
}

void TSmtpPassword::Loaded(const QString& user, const QString& host, int port)
{
    // In-memory copies carry the password as it is.
    if (!IsReadingOutsideInput())
        return;
    const QString name = SmtpSecretName(user, host, port);
    try {
        // A password that came with the file goes into the store; without one, the value is
        // fetched from there. If the store fails, FValue keeps what it had and the failure is
        // noted as a problem, so the strategy still loads.
        if (!FValue.trimmed().isEmpty())
            WriteSmtpPassword(name, FValue.trimmed());
        else
            FValue = ReadSmtpPassword(name).value_or(QString());
    } catch (const Exception& e) {
        NoteOutsideReadProblem(e.Message());
    }
}

void TSmtpPassword::Store(const QString& user, const QString& host, int port) const
{
    // An empty password may only be one the store did not give at loading:
    // it must not wipe the stored one.
    const QString password = FValue.trimmed();
    if (!password.isEmpty())
        WriteSmtpPassword(SmtpSecretName(user, host, port), password);
}
