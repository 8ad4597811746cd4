#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>

// Every test process writes its settings to a folder of its own.
TEST(TestSettings, LiveInAFolderOfThisProcess)
{
    QSettings settings;
    settings.setValue(QStringLiteral("Common/Probe"), 1);
    settings.sync();
    EXPECT_FALSE(settings.fileName().startsWith(QDir::homePath() + QStringLiteral("/.config")));
    EXPECT_TRUE(settings.fileName().contains(QStringLiteral("Ostrala Software")));
    settings.remove(QStringLiteral("Common/Probe"));
}
