#include <app/keychain_secret_store.h>
#include <app/startup.h>
#include <model/exception.h>
#include <model/settings_store.h>

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    try {
        UseProgramSettingsFormat();
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrala Software"));
        QCoreApplication::setApplicationName(QStringLiteral("Skelvor"));
        ApplyStartupRules([] { return ProbeKeychainSecretStore(); });
        ApplyShutdownRules();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skelvor: %s\n", e.what());
        return 1;
    }
}
