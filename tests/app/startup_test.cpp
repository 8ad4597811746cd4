/*
 * Sets a numeric locale with a decimal comma, runs the startup rules and checks that the C
 * library, Qt and the program's own formatter all write the point.
 */
#include <app/startup.h>
#include <model/number_format.h>

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cstdio>

TEST(Startup, NumbersUseThePointWhateverTheLocale)
{
    // A German numeric locale, when the machine has one, writes "2,5".
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    ApplyStartupRules();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 2.5);
    EXPECT_STREQ(buf, "2.5");
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral("."));
    EXPECT_EQ(FormatDecimal2(2.5), QStringLiteral("2.5"));
}
