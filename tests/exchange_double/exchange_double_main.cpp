// Runs the local exchange until Ctrl+C and prints the settings that point the
// program at it. With "--apply" it also writes them into the program's
// settings and removes them again when it stops.
#include <tests/exchange_double/exchange_double.h>

#include <exchange/endpoints.h>
#include <model/settings_store.h>

#include <QCoreApplication>
#include <QSettings>

#include <csignal>
#include <cstring>
#include <iostream>

int main(int argc, char* argv[])
{
    bool apply = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--apply") == 0) {
            apply = true;
        } else {
            std::cout << "usage: exchange_double [--apply]\n"
                         "  --apply  write the settings into the program's settings while running\n";
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }

    // Block the stop signals before any thread starts so that only sigwait
    // below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    UseProgramSettingsFormat();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrala Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Skelvor"));

    TExchangeDouble exchange;
    try {
        exchange.Start();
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

    if (apply) {
        QSettings settings;
        settings.beginGroup(QLatin1String(TEndpoints::SettingsGroup));
        settings.setValue(QStringLiteral("BaseURL"), QString::fromStdString(exchange.BaseUrl()));
        settings.setValue(QStringLiteral("Stream"), QString::fromStdString(exchange.Stream().BaseUrl()));
        settings.setValue(QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile()));
        settings.endGroup();
        settings.sync();
        std::cout << "\nWritten into the settings of " << settings.fileName().toStdString()
                  << " until this program stops.\n";
    }
    std::cout << "\nPress Ctrl+C to stop." << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);

    if (apply) {
        QSettings settings;
        settings.beginGroup(QLatin1String(TEndpoints::SettingsGroup));
        settings.remove(QStringLiteral("BaseURL"));
        settings.remove(QStringLiteral("Stream"));
        settings.remove(QStringLiteral("ExtraCAFile"));
        settings.endGroup();
        settings.sync();
    }
    exchange.Stop();
    std::cout << "Stopped; " << exchange.Calls().size() << " requests served." << std::endl;
    return 0;
}
