// Runs the local exchange until Ctrl+C or SIGTERM and prints the settings
// that point the program at it. With "--apply" it also writes them (and the
// native login) into the program's settings and takes them back when it
// stops. With "--fixtures <folder>" it serves the recorded markets of that
// folder, their prices moving as recorded, to bet on.
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_recorded.h>

#include <exchange/endpoints.h>
#include <model/app_options.h>
#include <model/settings_store.h>

#include <QCoreApplication>
#include <QSettings>

#include <csignal>
#include <cstring>
#include <iostream>

namespace {

// How often the recorded prices move on.
constexpr int ReplayPeriodMs = 500;

} // namespace

int main(int argc, char* argv[])
{
    bool apply = false;
    std::string fixtures;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--apply") == 0) {
            apply = true;
        } else if (std::strcmp(argv[i], "--fixtures") == 0 && i + 1 < argc) {
            // The increment consumes the folder name. A trailing "--fixtures" without a folder
            // fails the i + 1 < argc check and ends in the usage branch instead.
            fixtures = argv[++i];
        } else {
            std::cout << "usage: exchange_double [--apply] [--fixtures <folder>]\n"
                         "  --apply     write the settings and the native login into the program's settings\n"
                         "              while running\n"
                         "  --fixtures  serve the recorded markets below the folder (catalogues/<id>.json\n"
                         "              beside the stream file <id>), starting in minutes, prices replayed\n";
            // Asking for help is a success (0); an argument that is not understood gives 2, apart
            // from the 1 of a failed start.
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }

    // Block the stop signals before any thread starts so that only sigwait
    // below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the mask of the thread that creates it, which is why this comes ahead
    // of the servers and the replay.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    UseProgramSettingsFormat();
    QCoreApplication app(argc, argv);
    // These two names select the store that a default-constructed QSettings opens, so they must be
    // set before the blocks below that write and take back the settings.
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrala Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Skelvor"));

    // Destruction runs in reverse order: the replay goes first and joins its thread while the
    // betting and the exchange it points to still exist.
    TExchangeDouble exchange;
    TDoubleBetting betting;
    TRecordedReplay replay;
    try {
        exchange.Start();
        // The program's login wants a vendor id, as a real account has.
        exchange.UpdateAccount(TExchangeDouble::DefaultUserName,
                               [](TDoubleAccount& account) { account.VendorClientId = 4711; });
        // The replay's Install also installs the betting, so each branch does that exactly once.
        if (fixtures.empty()) {
            betting.Install(exchange);
        } else {
            std::string error;
            // A failed load is thrown to share the exit path of a failed start. Nothing has been
            // written to the settings by then, so returning 1 leaves nothing to undo.
            if (!replay.Load(fixtures, std::chrono::system_clock::now(), std::chrono::minutes(30), error))
                throw std::runtime_error(error);
            replay.Install(exchange, betting);
            replay.Start(std::chrono::milliseconds(ReplayPeriodMs));
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    const std::string group = TEndpoints::SettingsGroup;
    std::cout << "Local exchange serving on " << exchange.BaseUrl() << "\n\n"
              << "Settings (group \"" << group << "\"):\n"
              << "  BaseURL=" << exchange.BaseUrl() << "\n"
              << "  Stream=" << exchange.Stream().BaseUrl() << "\n"
              << "  ExtraCAFile=" << DoubleCaCertificateFile() << "\n\n"
              << "Account: user name \"" << TExchangeDouble::DefaultUserName << "\", password \""
              << TExchangeDouble::DefaultPassword << "\"\n"
              << "Application key expected: " << exchange.AppKey() << "\n";
    for (const TDoubleMarket& market : replay.Markets())
        std::cout << "Market " << market.MarketId << ": " << market.EventName << " - " << market.MarketName
                  << ", starts " << market.MarketStartTime << "\n";

    const QString loginTypeKey = SettingsPath(
        SettingsPath(QLatin1String(CommonSettingsGroup), QLatin1String(OptionsSection)), QStringLiteral("LoginType"));
    // Stays invalid when the key was absent, which tells the end of the run whether to put a value
    // back or remove the key.
    QVariant savedLoginType;
    if (apply) {
        QSettings settings;
        savedLoginType = settings.value(loginTypeKey);
        // The login type lies outside the endpoint group, so it is written by its full path before
        // beginGroup, which would put its prefix in front of the key.
        settings.setValue(loginTypeKey, static_cast<int>(ltNative));
        settings.beginGroup(QLatin1String(TEndpoints::SettingsGroup));
        settings.setValue(QStringLiteral("BaseURL"), QString::fromStdString(exchange.BaseUrl()));
        settings.setValue(QStringLiteral("Stream"), QString::fromStdString(exchange.Stream().BaseUrl()));
        settings.setValue(QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile()));
        settings.endGroup();
        // Writes the values out now, since this process then sits in sigwait while the program is
        // meant to read them.
        settings.sync();
        std::cout << "\nWritten into the settings of " << settings.fileName().toStdString()
                  << " until this program stops, with the native login.\n"
                  << "Log in with user name \"" << TExchangeDouble::DefaultUserName << "\" and password \""
                  << TExchangeDouble::DefaultPassword << "\".\n";
    }
    std::cout << "\nPress Ctrl+C to stop." << std::endl;

    int received = 0;
    // As the signals are blocked, neither ends the process by its default action, and the clean-up
    // below gets to run. One that arrived during the start is still pending and is taken here at
    // once.
    sigwait(&stopSignals, &received);

    if (apply) {
        QSettings settings;
        settings.beginGroup(QLatin1String(TEndpoints::SettingsGroup));
        settings.remove(QStringLiteral("BaseURL"));
        settings.remove(QStringLiteral("Stream"));
        settings.remove(QStringLiteral("ExtraCAFile"));
        settings.endGroup();
        if (savedLoginType.isValid())
            settings.setValue(loginTypeKey, savedLoginType);
        else
            settings.remove(loginTypeKey);
        settings.sync();
    }
    // Joins the replay thread first, so no step pushes a change to the stream while the exchange
    // shuts down.
    replay.Stop();
    exchange.Stop();
    std::cout << "Stopped; " << exchange.Calls().size() << " requests served." << std::endl;
    return 0;
}
