/*
 * Checks how command line switches are recognised and how their values are taken out. The first
 * test covers the comparisons on a single argument; the others cover the searches through a whole
 * list, which skip the program path in its first entry. Args builds such lists for the tables.
 */
#include <model/command_line.h>

#include <gtest/gtest.h>

namespace {

// Puts a program path in front, as in a real argument list; without it the searches would skip the
// first switch of a case.
QStringList Args(std::initializer_list<const char*> texts)
{
    QStringList list {QStringLiteral("/usr/bin/skelvor")};
    for (const char* t : texts)
        list.append(QString::fromUtf8(t));
    return list;
}

} // namespace

// One leading '-' or '/' makes a switch, and the rest is compared without regard to case.
// "--debug" is therefore compared as "-debug" and fails. The name comparison stops at the
// separator, so "-bfhostx:y" has the name "bfhostx".
TEST(CommandLine, SwitchForms)
{
    const struct {
        const char* argument;
        bool isSwitch, equalsDebug, nameIsBfhost;
    } cases[] = {
        {"-debug", true, true, false},
        {"/DEBUG", true, true, false},
        {"debug", false, false, false},
        {"-debug:1", true, false, false},
        {"-BFHOST:exhost", true, false, true},
        {"/bfhost", true, false, true},
        {"-bfhostx:y", true, false, false},
        {"", false, false, false},
        {"--debug", true, false, false},
        {"-", true, false, false},
    };
    for (const auto& c : cases) {
        const QString argument = QString::fromUtf8(c.argument);
        EXPECT_EQ(IsSwitch(argument), c.isSwitch) << c.argument;
        EXPECT_EQ(SwitchEquals(argument, QStringLiteral("debug")), c.equalsDebug) << c.argument;
        EXPECT_EQ(
            SwitchNameEquals(argument, QStringLiteral("bfhost"), QLatin1Char(':')), c.nameIsBfhost)
            << c.argument;
    }
}

TEST(CommandLine, HasCmdLineSwitch)
{
    const struct {
        QStringList args;
        bool expected;
    } cases[] = {
        {Args({"-debug"}), true}, {Args({"x", "/Debug"}), true},
        {Args({"-debug:1"}), false}, // a switch with a value does not count
        {Args({}), false},
        {QStringList {QStringLiteral("-debug")}, false}, // the program itself is never read
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasCmdLineSwitch(c.args, QStringLiteral("debug")), c.expected)
            << c.args.join(QLatin1Char(' ')).toStdString();
}

// The first matching switch wins, and its value is all that follows the first colon, so
// "-bfhost:a:b" gives "a:b". A missing or empty value yields the fallback but still counts as
// found.
TEST(CommandLine, GetCmdLineSwitchValue)
{
    const QString fallback = QStringLiteral("default");
    const struct {
        QStringList args;
        bool found;
        const char* value;
    } cases[] = {
        {Args({"-BFHOST:exhost"}), true, "exhost"},
        {Args({"/bfhost"}), true, "default"},
        {Args({"-bfhost:"}), true, "default"},
        {Args({}), false, "default"},
        {Args({"-other:x"}), false, "default"},
        {Args({"-bfhost:a:b"}), true, "a:b"},
        {Args({"-bfhost:first", "-bfhost:second"}), true, "first"},
        {Args({"bfhost:x"}), false, "default"},
        {Args({"-eurosign:164"}), false, "default"},
    };
    for (const auto& c : cases) {
        // The old content shows that the value is overwritten even when the switch is absent.
        QString value = QStringLiteral("stale");
        EXPECT_EQ(GetCmdLineSwitchValue(c.args, QStringLiteral("bfhost"), value, fallback), c.found)
            << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(value, QString::fromUtf8(c.value)) << c.args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(CommandLine, ReadsTheProgramsOwnArguments)
{
    // The test program runs without such switches.
    QString value;
    EXPECT_FALSE(HasCmdLineSwitch(QStringLiteral("skelvor-no-such-switch")));
    // The fallback is stored although the result is false, so a caller may use the value without
    // testing the result.
    EXPECT_FALSE(GetCmdLineSwitchValue(
        QStringLiteral("skelvor-no-such-switch"), value, QStringLiteral("128")));
    EXPECT_EQ(value, QStringLiteral("128"));
}
