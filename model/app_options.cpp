/*
 * Loads, limits and saves the options, and owns the shared instance behind AppOptions. ReadOptions
 * first takes the values that need handling of their own (older names, enciphered texts, a token
 * in a secret store), then lets TCustomOptions read its part, and applies the limits last.
 * FStoredSpecial keeps those special values as they stood at the last read or save;
 * WriteSpecialValues compares with it and writes what differs. A reading step that throws is
 * logged and the following steps still run.
 */
#include <model/app_options.h>

#include <model/option_cipher.h>
#include <model/rc4.h>
#include <model/secret_store.h>
#include <model/settings_store.h>

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

#include <exception>

namespace {

// The names of the special values. The user name and the token lie in
// "Options", the rest in the options' own section.
const QString UserNameValue = QStringLiteral("UserNameNew2");
// Consulted only when the newer entry is absent; a save removes it.
const QString LegacyUserNameValue = QStringLiteral("UserNameNew");
const QString RememberUsernameValue = QStringLiteral("RememberUsername");
const QString TelegramBotTokenValue = QStringLiteral("TelegramBotToken");

// The path ignores the key and section of the options object, so objects that share a store also
// share the user name, its flag and the token.
QString PrivatePath(const QString& name)
{
    return SettingsPath(QLatin1String(OptionsPrivateGroup), name);
}

// Qt knows the program's directory only once the application object exists, so a TOptions has to
// be built after it.
QString SoundFile(const char* name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Sound/") + QLatin1String(name);
}

// Runs one step of reading; a failure is logged with the step and the
// reading goes on with the next step.
template <typename TStep>
void ReadStep(int step, const char* what, TStep&& body)
{
    // Nothing thrown by a step leaves this function. What the step had set before the throw stays
    // set, and the rest keeps its earlier value.
    try {
        body();
    } catch (const std::exception& e) {
        qWarning("Reading the options, step %d (%s) failed: %s", step, what, e.what());
    } catch (...) {
        qWarning("Reading the options, step %d (%s) failed.", step, what);
    }
}

// Runs `body` on the options' own store, or on the program's settings file.
template <typename TBody>
void WithStore(ISettingsStore* own, TBody&& body)
{
    if (own) {
        body(*own);
        return;
    }
    // This store lives only for the call, so the body must not keep a reference to it.
    TQtSettingsStore store;
    body(store);
}

// Worked out anew for each read and save, so that WriteSpecialValues can compare it with
// FStoredUserNameKey and notice another key.
QByteArray UserNameKey(const ISettingsStore& store)
{
    return OptionCipherKey(store, UserNameCipherKeyName, UserNameCipherKeyDefault, true);
}

QByteArray TelegramTokenKey(const ISettingsStore& store)
{
    return OptionCipherKey(store, TelegramTokenCipherKeyName, TelegramTokenCipherKeyDefault, true);
}

// Gives nothing for an absent or unreadable value, which lets the caller fall back with value_or.
// The text " 12 " gives 12, while "12x" gives nothing.
std::optional<int> StoredInt(const ISettingsStore& store, const QString& key)
{
    const QVariant value = store.Value(key);
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const int result = value.toString().trimmed().toInt(&ok);
    // A value held as a bool has the text "true" or "false", which fails the parse above, so its
    // number is taken directly: 0 or 1.
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::Bool)
        return value.toInt();
    return ok ? std::optional<int>(result) : std::nullopt;
}

// Text is parsed with a point as the decimal sign whatever the locale: "2.5" gives 2.5 and "2,5"
// gives nothing. A value held as an int also goes through its text, so 10 gives 10.0.
std::optional<double> StoredDouble(const ISettingsStore& store, const QString& key)
{
    const QVariant value = store.Value(key);
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const double result = value.typeId() == QMetaType::Double ? value.toDouble() : value.toString().trimmed().toDouble(&ok);
    // The flag stays false when the value was already a double, so the type has to be tested as
    // well.
    return value.typeId() == QMetaType::Double || ok ? std::optional<double>(result) : std::nullopt;
}

// Accepts a bool, a number or the words true and false in any case: "TRUE" gives true, "0" false,
// "2" true, and "yes" gives nothing, so the caller's current value stays.
std::optional<bool> StoredBool(const ISettingsStore& store, const QString& key)
{
    const QVariant value = store.Value(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::Int)
        return value.toBool();
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? std::optional<bool>(number != 0) : std::nullopt;
}

// For values that may contain a comma, here the older user name and the notes font. Without the
// join, QVariant gives an empty text for a list of several parts.
QString StoredText(const QVariant& value)
{
    // An unquoted "a,b" in the file reads as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// Guards the making and freeing of GlobalOptions, the owner. CurrentOptions repeats its pointer,
// so that AppOptions takes no lock once the object exists.
std::mutex GlobalLock;
std::unique_ptr<TOptions> GlobalOptions;
std::atomic<TOptions*> CurrentOptions{nullptr};

}  // namespace

// Sets the defaults that no field initializer gives: the sound files, whose paths depend on the
// program's directory, the notes font and the shortcuts. Nothing is read from a store here.
TOptions::TOptions(const QString& key, const QString& section)
    : TCustomOptions(key, section), FAppShortcuts(std::make_unique<TAppShortcuts>())
{
    FSoundFn1 = SoundFile("1_min.wav");
    FSoundFn2 = SoundFile("inplay.wav");
    FSoundFn3 = SoundFile("suspended.wav");
    FSoundFn4 = SoundFile("partially_matched_short.wav");
    FSoundFn5 = SoundFile("fully_matched_short.wav");
    FNotesFont.Name = QStringLiteral("Tahoma");
    FNotesFont.Size = 10;
    FNotesFont.Style = 0;
    FNotesFont.Color = clBlack;
    AddDefaultAppShortcuts(*FAppShortcuts);
    UpdateOptionsCache();
    // With the defaults as the comparison base, a save made before any read writes only the
    // special values changed since construction.
    FStoredSpecial = SpecialValues();
}

TOptions::~TOptions() = default;

TFontSpec TOptions::NotesFont() const
{
    std::lock_guard lock(FTextLock);
    return FNotesFont;
}

void TOptions::SetNotesFont(const TFontSpec& value)
{
    std::lock_guard lock(FTextLock);
    FNotesFont = value;
}

// Null and the object's own collection are ignored. The collection object itself is never
// replaced, so a pointer from AppShortcuts() still points to it afterwards.
void TOptions::SetAppShortcuts(TAppShortcuts* value)
{
    if (value && value != FAppShortcuts.get())
        FAppShortcuts->Assign(*value);
}

// FStoredSpecial is left alone, so the next save sees the copied special values as changes
// wherever they differ from the store.
void TOptions::Assign(const TCustomOptions& source)
{
    TCustomOptions::Assign(source);
    // Options of another class have only the base part to give, and copying an object to itself
    // has nothing to do.
    const auto* options = qobject_cast<const TOptions*>(&source);
    if (!options || options == this)
        return;
    // The getter returns a copy and releases the source's lock before the setter takes this
    // object's lock. The two locks are never held together, so crosswise copies cannot deadlock.
    SetUserName(options->UserName());
    SetRememberUsername(options->RememberUsername());
    SetBackStake(options->BackStake());
    SetLayStake(options->LayStake());
    SetLayStakeIsLiability(options->LayStakeIsLiability());
    SetBetPersistence(options->BetPersistence());
    SetTelegramBotToken(options->TelegramBotToken());
    SetNotesFont(options->NotesFont());
}

// The getters lock one after another, so the set is consistent only while no one is setting
// values; both reading and saving rely on that.
TOptions::TSpecialValues TOptions::SpecialValues() const
{
    TSpecialValues values;
    values.UserName = UserName();
    values.RememberUsername = RememberUsername();
    values.BackStake = BackStake();
    values.LayStake = LayStake();
    values.LayStakeIsLiability = LayStakeIsLiability();
    values.BetPersistence = BetPersistence();
    values.TelegramBotToken = TelegramBotToken();
    values.NotesFont = FontToText(NotesFont());
    return values;
}

void TOptions::ReadOptions()
{
    FUserNameToMigrate = false;
    ReadStep(0, "opening the settings", [this] { WithStore(Store(), [this](ISettingsStore& store) { ReadSpecialValues(store); }); });
    // Taken before TCustomOptions reads its part. A value whose step failed is recorded as it
    // stands in memory, so the next save does not take it for a change.
    FStoredSpecial = SpecialValues();
    ReadStep(9, "cipher keys", [this] {
        WithStore(Store(), [this](ISettingsStore& store) {
            FStoredUserNameKey = UserNameKey(store);
            FStoredTokenKey = TelegramTokenKey(store);
        });
    });
    TCustomOptions::ReadOptions();
    // Has to come last, because the call above may bring in values outside the limits.
    ApplyBounds();
}

// The steps are independent, and a missing entry leaves the current value. Older entries are used
// only where the newer one is absent, so a newer setting wins.
void TOptions::ReadSpecialValues(ISettingsStore& store)
{
    const QString section = SettingsPath(Key(), Section());
    const auto path = [&section](const char* name) { return SettingsPath(section, QLatin1String(name)); };

    ReadStep(1, "login domain", [&] {
        if (store.Contains(path("LoginDomainNew")))
            return;
        // A missing or unreadable entry counts as 0 and selects the domain with ordinal 0. The old
        // numbers 1 and 2 are translated, and other numbers below LoginDomainCount keep their
        // ordinal.
        const int old = StoredInt(store, path("LoginDomain")).value_or(0);
        // The older list had Romania and Sweden where the newer has
        // Australia; a value of no domain keeps the default.
        if (old == 1)
            SetLoginDomainNew(ldRO);
        else if (old == 2)
            SetLoginDomainNew(ldSE);
        else if (old >= 0 && old < LoginDomainCount)
            SetLoginDomainNew(static_cast<TLoginDomain>(old));
    });
    ReadStep(2, "user name", [&] {
        if (store.Contains(PrivatePath(UserNameValue))) {
            SetUserName(DecipherOptionText(store.Value(PrivatePath(UserNameValue)).toByteArray(), UserNameKey(store)));
        } else if (store.Contains(PrivatePath(LegacyUserNameValue))) {
            // Latin-1 maps each character up to U+00FF to the byte of the same number, which gives
            // back the enciphered bytes. RC4 is symmetric, so the same call that enciphers also
            // deciphers.
            const QByteArray stored = StoredText(store.Value(PrivatePath(LegacyUserNameValue))).toLatin1();
            const QByteArray key = OptionCipherKey(store, LegacyUserNameKeyName, LegacyUserNameKeyDefault, false);
            SetUserName(FromWindows1252(RC4CryptAnsiStr(stored, key)));
            // The snapshot will equal the name just read, so without this flag a save would see no
            // change and would still remove the older entry, losing the name.
            FUserNameToMigrate = true;
        }
    });
    ReadStep(3, "remember user name", [&] {
        SetRememberUsername(StoredBool(store, PrivatePath(RememberUsernameValue)).value_or(RememberUsername()));
    });
    ReadStep(4, "manual stakes", [&] {
        SetBackStake(StoredDouble(store, path("ManualBackStake")).value_or(BackStake()));
        SetLayStake(StoredDouble(store, path("ManualLayStake")).value_or(LayStake()));
        SetLayStakeIsLiability(StoredBool(store, path("StakeIsLiability")).value_or(LayStakeIsLiability()));
    });
    ReadStep(5, "bet persistence", [&] {
        // A number outside bpNone to bpSP is ignored and does not fall through to the older flag,
        // which counts only when there is no readable number.
        if (const auto stored = StoredInt(store, path("BetPersistence"))) {
            if (*stored >= bpNone && *stored <= bpSP)
                SetBetPersistence(static_cast<TBetPersistence>(*stored));
        } else if (StoredBool(store, path("UseKeepBets")).value_or(false)) {
            SetBetPersistence(bpIP);
        }
    });
    ReadStep(6, "bot token", [&] { ReadTelegramBotToken(store); });
    ReadStep(7, "older shortcuts", [&] {
        // Once the shortcuts have a group of their own, the older single values must not override
        // it.
        if (store.ChildGroups(section).contains(QStringLiteral("AppShortcuts")))
            return;
        static constexpr const char* Names[] = {"SC_CancelAll",    "SC_AmendBet",      "SC_DutchingBack",
                                                "SC_DutchingLay", "SC_UseAvailPrice", "SC_UseMostProfitPrice"};
        // An older value goes by name to the default entry, by that entry's key to the shortcut in
        // the collection, and is then set as its key combination. A name missing at one of these
        // stages is skipped.
        for (const char* name : Names)
            for (const TDefaultAppShortcut& entry : DefaultAppShortcuts())
                if (qstrcmp(entry.PropertyName, name) == 0)
                    if (TAppShortcut* shortcut = FAppShortcuts->FindAppShortcut(entry.Key))
                        if (const auto stored = StoredInt(store, path(name)))
                            shortcut->SetShortcut(static_cast<TShortCut>(*stored));
    });
    ReadStep(8, "notes font", [&] {
        const QVariant stored = store.Value(path("NotesFont"));
        if (!stored.isValid())
            return;
        TFontSpec font = NotesFont();
        TextToFont(StoredText(stored), font);
        SetNotesFont(font);
    });
}

// The secret store, where there is one, takes precedence over the settings file. A token found
// only in the file is moved over, and the file's entry is then dropped in either case.
void TOptions::ReadTelegramBotToken(ISettingsStore& store)
{
    const QString settingPath = PrivatePath(TelegramBotTokenValue);
    const auto secrets = SecretStore();
    // Deciphers only when called, so an entry that the secret store overrides is dropped without
    // being read.
    const auto fromSetting = [&] { return DecipherOptionText(store.Value(settingPath).toByteArray(), TelegramTokenKey(store)); };
    if (!secrets) {
        SetTelegramBotToken(fromSetting());
        return;
    }
    const std::optional<QString> secret = secrets->ReadSecret(TelegramBotTokenValue);
    if (secret) {
        SetTelegramBotToken(*secret);
    } else if (store.Contains(settingPath)) {
        // A token of the settings file moves into the secret store.
        const QString token = fromSetting();
        if (!token.isEmpty())
            secrets->WriteSecret(TelegramBotTokenValue, token);
        SetTelegramBotToken(token);
    }
    // Comes after WriteSecret, so an exception from it leaves the file's entry in place for the
    // next start.
    if (store.Contains(settingPath)) {
        store.Remove(settingPath);
        store.Sync();
    }
}

// Most of these setters take a value as given, so the limits hold only from here. A time interval
// of 0.1 becomes 0.2, a balance rate of 5 becomes 10, and a request threshold of 25 becomes 20.
void TOptions::ApplyBounds()
{
    if (ManualTimeInterval() < MinManualTimeInterval)
        SetManualTimeInterval(MinManualTimeInterval);
    if (RefreshBalanceRate() < MinRefreshBalanceRate)
        SetRefreshBalanceRate(MinRefreshBalanceRate);
    if (APIDataReqThreshold() > MaxAPIDataReqThresholdValue)
        SetAPIDataReqThreshold(MaxAPIDataReqThresholdValue);
    if (LoginType() > ltWBEdge)
        SetLoginType(ltNative);
    // The setter itself clamps, so storing the value back is enough.
    SetPosCount(PosCount());
}

void TOptions::WriteOptions()
{
    TCustomOptions::WriteOptions();
    // Options with a parent leave the special values alone; only an object without one stores
    // them.
    if (ParentOptions())
        return;
    WithStore(Store(), [this](ISettingsStore& store) {
        WriteSpecialValues(store);
        store.Sync();
    });
    // Only once they are safely stored, so that a failed save is tried again.
    FStoredSpecial = SpecialValues();
    FUserNameToMigrate = false;
}

void TOptions::WriteSpecialValues(ISettingsStore& store)
{
    const QString section = SettingsPath(Key(), Section());
    const auto path = [&section](const char* name) { return SettingsPath(section, QLatin1String(name)); };
    const TSpecialValues current = SpecialValues();
    const TSpecialValues& stored = FStoredSpecial;
    const QByteArray userNameKey = UserNameKey(store);
    // Written on a change, on migration from the older entry, or when the key differs, since the
    // stored bytes could not be read with the new key. An empty name needs no rewriting for a new
    // key.
    if (FUserNameToMigrate || current.UserName != stored.UserName
        || (!current.UserName.isEmpty() && userNameKey != FStoredUserNameKey)) {
        if (current.UserName.isEmpty())
            store.Remove(PrivatePath(UserNameValue));
        else
            store.SetValue(PrivatePath(UserNameValue), EncipherOptionText(current.UserName, userNameKey));
    }
    FStoredUserNameKey = userNameKey;
    // Follows the writing of the newer entry, because the older user name is among those removed.
    for (const char* old : {"UserNameNew", "UserName", "Password", "RememberPassword"})
        if (store.Contains(PrivatePath(QLatin1String(old))))
            store.Remove(PrivatePath(QLatin1String(old)));
    if (current.RememberUsername != stored.RememberUsername)
        store.SetValue(PrivatePath(RememberUsernameValue), current.RememberUsername);
    if (current.BackStake != stored.BackStake)
        store.SetValue(path("ManualBackStake"), current.BackStake);
    if (current.LayStake != stored.LayStake)
        store.SetValue(path("ManualLayStake"), current.LayStake);
    if (current.LayStakeIsLiability != stored.LayStakeIsLiability)
        store.SetValue(path("StakeIsLiability"), current.LayStakeIsLiability);
    if (current.BetPersistence != stored.BetPersistence)
        store.SetValue(path("BetPersistence"), static_cast<int>(current.BetPersistence));
    const QByteArray tokenKey = TelegramTokenKey(store);
    // The key matters only while the token lies in the settings file; with a secret store a new
    // key causes no write.
    if (current.TelegramBotToken != stored.TelegramBotToken
        || (!current.TelegramBotToken.isEmpty() && !SecretStore() && tokenKey != FStoredTokenKey))
        WriteTelegramBotToken(store);
    FStoredTokenKey = tokenKey;
    if (current.NotesFont != stored.NotesFont)
        store.SetValue(path("NotesFont"), current.NotesFont);
}

// The token is kept in one place: storing it in the secret store removes the file's entry. An
// empty token deletes the stored one instead of storing an empty text.
void TOptions::WriteTelegramBotToken(ISettingsStore& store)
{
    const QString settingPath = PrivatePath(TelegramBotTokenValue);
    const QString token = TelegramBotToken();
    if (const auto secrets = SecretStore()) {
        if (token.isEmpty())
            secrets->DeleteSecret(TelegramBotTokenValue);
        else
            secrets->WriteSecret(TelegramBotTokenValue, token);
        if (store.Contains(settingPath))
            store.Remove(settingPath);
        return;
    }
    if (token.isEmpty())
        store.Remove(settingPath);
    else
        store.SetValue(settingPath, EncipherOptionText(token, TelegramTokenKey(store)));
}

TOptions& AppOptions()
{
    // The acquire pairs with the release below, so a thread that sees the pointer also sees the
    // finished object.
    if (TOptions* options = CurrentOptions.load(std::memory_order_acquire))
        return *options;
    std::lock_guard lock(GlobalLock);
    // Another thread may have made the object while this one waited for the lock. The constructor
    // runs under that lock, so it must not call AppOptions itself.
    if (!GlobalOptions) {
        GlobalOptions = std::make_unique<TOptions>(QLatin1String(CommonSettingsGroup), QLatin1String(OptionsSection));
        CurrentOptions.store(GlobalOptions.get(), std::memory_order_release);
    }
    return *GlobalOptions;
}

void FreeAppOptions()
{
    std::lock_guard lock(GlobalLock);
    // The pointer is cleared before the object goes, so that a new call cannot pick up a dying
    // one. References handed out earlier become invalid.
    CurrentOptions.store(nullptr, std::memory_order_release);
    GlobalOptions.reset();
}
