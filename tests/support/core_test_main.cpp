#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include <clocale>

// Core tests run under a plain QCoreApplication, with the C numeric rules the
// program sets at start-up.
int main(int argc, char* argv[])
{
    // Settings and data folders go to a test location, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrala Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Skelvor"));
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
