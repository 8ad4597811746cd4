#include <app/keychain_secret_store.h>
#include <app/options/fm_options.h>
#include <model/app_options.h>
#include <model/option_cipher.h>
#include <model/settings_store.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QTemporaryDir>

#include <signal.h>

namespace {

// Set by the ctest entry that starts a session bus of its own with a
// throw-away keyring. Without it these tests never reach a secret service:
// the user's own keyring is no place for test data.
bool UnderTestKeyring()
{
    return qEnvironmentVariable("SKELVOR_TEST_KEYRING") == QLatin1String("1");
}

#define SKIP_WITHOUT_TEST_KEYRING()                                                                     \
    do {                                                                                                \
        if (!UnderTestKeyring())                                                                        \
            GTEST_SKIP() << "needs the throw-away keyring of the ctest entry KeychainSecretStoreKeyring " \
                            "(dbus-run-session with gnome-keyring-daemon)";                             \
    } while (false)

const QString TestService = QStringLiteral("SkelvorTest");

// The secret service's process on the test's own session bus; 0 when none.
uint SecretServicePid()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return 0;
    const QDBusReply<uint> pid = bus->servicePid(QStringLiteral("org.freedesktop.secrets"));
    return pid.isValid() ? pid.value() : 0;
}

// What the options dialog says beside the token field under the store the
// program's start-up probe finds.
QString TokenPlaceShownUnder(const std::shared_ptr<ISecretStore>& probed)
{
    SetSecretStore(probed);
    TOptions options{QString(), QString()};
    TOptionsForm form(nullptr, &options);
    form.LoadFromOptions();
    auto* label = form.findChild<QLabel*>(QStringLiteral("lbTelegramBotTokenPlace"));
    const QString text = label ? label->text() : QStringLiteral("(no label)");
    SetSecretStore(nullptr);
    return text;
}

} // namespace

TEST(KeychainSecretStore, WithoutASecretServiceTheProbeFindsNone)
{
    if (UnderTestKeyring())
        GTEST_SKIP() << "a secret service runs here";
    // A bus address where nothing listens: the process cannot reach any
    // service, the user's own included.
    QTemporaryDir dir;
    qputenv("DBUS_SESSION_BUS_ADDRESS", QString(QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/no-bus")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    EXPECT_EQ(ProbeKeychainSecretStore(TestService), nullptr);
}

TEST(KeychainSecretStore, SecretsAreWrittenReadAndDeleted)
{
    SKIP_WITHOUT_TEST_KEYRING();
    const auto store = ProbeKeychainSecretStore(TestService);
    ASSERT_NE(store, nullptr) << "the test keyring did not answer";
    const QString name = QStringLiteral("RoundTrip");
    store->DeleteSecret(name);
    EXPECT_EQ(store->ReadSecret(name), std::nullopt);
    store->WriteSecret(name, QStringLiteral("12345:ABC-def_\u00e9"));
    EXPECT_EQ(store->ReadSecret(name), QStringLiteral("12345:ABC-def_\u00e9"));
    store->WriteSecret(name, QStringLiteral("second"));
    // Another store of the same service sees what this one wrote.
    TKeychainSecretStore other(TestService);
    EXPECT_EQ(other.ReadSecret(name), QStringLiteral("second"));
    // Services keep apart.
    TKeychainSecretStore elsewhere(TestService + QStringLiteral("Other"));
    EXPECT_EQ(elsewhere.ReadSecret(name), std::nullopt);
    store->DeleteSecret(name);
    EXPECT_EQ(other.ReadSecret(name), std::nullopt);
    // Deleting what is not there is no failure.
    EXPECT_NO_THROW(store->DeleteSecret(name));
}

TEST(KeychainSecretStore, TheOptionsMoveTheirTokenIntoTheService)
{
    SKIP_WITHOUT_TEST_KEYRING();
    const auto store = ProbeKeychainSecretStore(TestService);
    ASSERT_NE(store, nullptr) << "the test keyring did not answer";
    store->DeleteSecret(QStringLiteral("TelegramBotToken"));

    // A token written enciphered into the settings while there was no service.
    TMemorySettingsStore settings;
    const QString setting = QStringLiteral("Common/Options/TelegramBotToken");
    settings.SetValue(setting, EncipherOptionText(QStringLiteral("777:moved"), QByteArray(TelegramTokenCipherKeyDefault)));

    SetSecretStore(store);
    TOptions options(QStringLiteral("Common"), QStringLiteral("Settings"));
    options.SetStore(&settings);
    options.ReadOptions();
    EXPECT_EQ(options.TelegramBotToken(), QStringLiteral("777:moved"));
    EXPECT_FALSE(settings.Contains(setting));
    EXPECT_EQ(TKeychainSecretStore(TestService).ReadSecret(QStringLiteral("TelegramBotToken")), QStringLiteral("777:moved"));

    options.SetTelegramBotToken(QString());
    options.WriteOptions();
    EXPECT_EQ(TKeychainSecretStore(TestService).ReadSecret(QStringLiteral("TelegramBotToken")), std::nullopt);
    EXPECT_FALSE(settings.Contains(setting));
    SetSecretStore(nullptr);
}

TEST(KeychainSecretStore, AServiceThatDoesNotAnswerIsGoneForTheRun)
{
    SKIP_WITHOUT_TEST_KEYRING();
    TKeychainSecretStore store(TestService, 500);
    ASSERT_NO_THROW(store.ReadSecret(QStringLiteral("Any")));
    const uint pid = SecretServicePid();
    ASSERT_NE(pid, 0u) << "no secret service on the test bus";
    // The service of this test's own bus stops answering for a while.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    EXPECT_THROW(store.ReadSecret(QStringLiteral("Any")), ESecretStoreError);
    ::kill(static_cast<pid_t>(pid), SIGCONT);
    EXPECT_FALSE(store.Answering());
    // Its answer may come now, but the store asks no more.
    EXPECT_THROW(store.WriteSecret(QStringLiteral("Any"), QStringLiteral("x")), ESecretStoreError);
    EXPECT_THROW(store.ReadSecret(QStringLiteral("Any")), ESecretStoreError);
}

TEST(KeychainSecretStore, TheOptionsDialogNamesTheKeyringThatAnswers)
{
    SKIP_WITHOUT_TEST_KEYRING();
    const auto store = ProbeKeychainSecretStore(TestService);
    ASSERT_NE(store, nullptr) << "the test keyring did not answer";
    EXPECT_EQ(TokenPlaceShownUnder(store), QStringLiteral("in the desktop keyring"));
}

TEST(KeychainSecretStore, WithoutASecretServiceTheOptionsDialogNamesTheSettingsFile)
{
    if (UnderTestKeyring())
        GTEST_SKIP() << "a secret service runs here";
    QTemporaryDir dir;
    qputenv("DBUS_SESSION_BUS_ADDRESS", QString(QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/no-bus")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    EXPECT_EQ(TokenPlaceShownUnder(ProbeKeychainSecretStore(TestService)),
        QStringLiteral("in the settings file, readable by anyone who can read your files"));
}
