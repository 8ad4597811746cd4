/*
 * Checks how strategies are saved to and loaded from the strategies folder, with a fixed golden
 * text as the reference for the format. The tests follow a strategy from its name to a file name,
 * through saving, renaming and deleting, and back through LoadStrategiesFolder, which returns
 * strategies and errors side by side, so a damaged file can yield both. Mail passwords take a path
 * of their own: an older file's enciphered password moves to the secret store, or to the settings
 * when there is none, and is left out of later saves. The folder, the settings and the secret
 * store are shared by the whole process, so the fixture resets the folder and the store around
 * each test, while a test that changes the settings has to clean up after itself.
 */
#include "rule_idents_fixture.h"
#include "rule_values_fixture.h"

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_files.h>

#include <model/component_copy.h>
#include <model/component_stream.h>
#include <model/secret_store.h>
#include <model/text_utils.h>

#include <tests/support/fake_secret_store.h>
#include <tests/support/test_support.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <random>

namespace {

// Every test starts with an empty strategies folder and no secret store.
class StrategyFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterIdentTestClasses();
        QDir(StrategiesFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(StrategiesFolder()));
        // With no store set, SMTP passwords go to the settings, so a test that wants a store must
        // set one before it loads or saves.
        SetSecretStore(nullptr);
    }
    void TearDown() override
    {
        QDir(StrategiesFolder()).removeRecursively();
        SetSecretStore(nullptr);
    }

    static QString InFolder(const QString& name) { return StrategiesFolder() + QLatin1Char('/') + name; }
    // Hidden files are listed because a name such as ".._.._escape.vx" starts with a dot, which
    // hides it on Unix. Folders are left out, so a folder that blocks a file name does not show up
    // here.
    static QStringList FolderFiles()
    {
        return QDir(StrategiesFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

// The strategy the golden file holds: a name with an apostrophe, the example
// rule of the format's description with an action and a condition, and a
// rule with a long name, no action, and its condition.
std::shared_ptr<TAutoStrategy> GoldenStrategy()
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("It's golden"));
    auto first = std::make_shared<TAutoRule>(0.0);
    first->SetEnabled(true);
    first->SetRuleName(QStringLiteral("Rule #1"));
    first->SetStartTimeOn(true);
    first->StartTime()->SetKind(tkEventStart);
    first->StartTime()->SetEventStartRelation(tpBefore);
    first->StartTime()->SetEventStartRelationValue(5);
    first->StartTime()->SetEventStartRelationDuration(durMinutes);
    first->SetMaxExecCount(1);
    first->SetWaitTimeSec(10);
    // Only the fields that matter are set; the golden text also pins which of the others are
    // written with their defaults.
    auto condition = std::make_unique<TIdentTestCondition>();
    condition->SelectionIdent()->SetIdentKind(ikByPos);
    condition->SelectionIdent()->SetPos(1);
    condition->Price()->SetPriceKind(pkBackPrice);
    condition->Price()->Offset()->SetSign(osMinus);
    condition->Price()->Offset()->SetValue(2);
    first->AddCondition(std::move(condition));
    auto action = std::make_unique<TIdentTestAction>();
    action->SelectionIdent()->SetName(QStringLiteral("The Draw"));
    action->Stake()->SetValue(2.5);
    // Set after the condition, yet the action comes first in the file: the writer puts a rule's
    // action before its conditions, whatever the order of the calls.
    first->SetAction(std::move(action));
    strategy->AddRule(first);

    auto second = std::make_shared<TAutoRule>(0.0);
    // 64 + 6 = 70 characters, long enough for the writer to break the text into a literal of 64
    // and one of 6, joined by a plus.
    second->SetRuleName(QString(64, QLatin1Char('a')) + QStringLiteral("bcdefg"));
    second->SetMaxExecCount(3);
    second->SetRepeatForAll(true);
    second->AddCondition(std::make_unique<TIdentTestCondition>());
    strategy->AddRule(second);
    return strategy;
}

// The apostrophe is written as its character code 39 between two literals, and numbers with a
// fraction carry 18 decimals. Values that do not apply are left out: no EndTime lines while
// EndTimeOn is False, no SelectionIdent.Name while the name is empty. A change to any line here is
// a change to the format users' files are in.
const char* const GoldenLines[] = {
    "object TAutoStrategy",
    "  StrategyName = 'It'#39's golden'",
    "  object TAutoRule",
    "    Enabled = True",
    "    RuleName = 'Rule #1'",
    "    StartTimeOn = True",
    "    StartTime.Kind = tkEventStart",
    "    StartTime.EventStartRelation = tpBefore",
    "    StartTime.EventStartRelationValue = 5",
    "    StartTime.EventStartRelationDuration = durMinutes",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TIdentTestAction",
    "      SelectionIdent.IdentKind = ikByName",
    "      SelectionIdent.Name = 'The Draw'",
    "      Price.PriceKind2 = pkBack",
    "      Price.Offset.Kind = okTicks",
    "      Price.Offset.Sign = osPlus",
    "      Price.Offset.Value = 0.000000000000000000",
    "      Stake.StakeType = stFixedAmount",
    "      Stake.Value = 2.500000000000000000",
    "      Stake.StakeIsLiability = False",
    "      Amount.MarketAmount = maFixed",
    "      Sorting.SortBy = sbBetfairRow",
    "      Sorting.SortOrder = soAsc",
    "      ScoreOffset.Value = 0",
    "      ScoreOffset.Sign = osPlus",
    "    end",
    "    object TIdentTestCondition",
    "      SelectionIdent.IdentKind = ikByPos",
    "      SelectionIdent.Pos = 1",
    "      Price.PriceKind = pkBackPrice",
    "      Price.Offset.Kind = okTicks",
    "      Price.Offset.Sign = osMinus",
    "      Price.Offset.Value = 2.000000000000000000",
    "      VolumePrice.PriceKind = pk3AnyOdds",
    "      PriceTime.TimeKind = tk2Now",
    "      VolumeOffset.Kind = ok2Value",
    "      VolumeOffset.Sign = osPlus",
    "      VolumeOffset.Value = 0.000000000000000000",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = ",
    "      'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' +",
    "      'bcdefg'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 3",
    "    WaitTimeSec = 10",
    "    RepeatForAll = True",
    "    object TIdentTestCondition",
    "      SelectionIdent.IdentKind = ikByName",
    "      Price.PriceKind = pkFixedPrice",
    "      VolumePrice.PriceKind = pk3AnyOdds",
    "      PriceTime.TimeKind = tk2Now",
    "      VolumeOffset.Kind = ok2Value",
    "      VolumeOffset.Sign = osPlus",
    "      VolumeOffset.Value = 0.000000000000000000",
    "    end",
    "  end",
    "end",
};

QByteArray GoldenText()
{
    // Each line ends in CR LF, the last one included, because the comparison with the saved file
    // is by bytes.
    QByteArray text;
    for (const char* line : GoldenLines)
        text += QByteArray(line) + "\r\n";
    return text;
}

TEST_F(StrategyFiles, TheGoldenStrategyIsWrittenByteForByteAndReadsBackEqual)
{
    const auto strategy = GoldenStrategy();
    // The empty second argument says that the strategy had no earlier name, so there is no old
    // file to deal with.
    SaveStrategyFile(*strategy, QString());
    const QString fileName = InFolder(QStringLiteral("It's golden.vx"));
    ASSERT_EQ(StrategyFileName(strategy->StrategyName()), fileName);
    EXPECT_EQ(LoadBytesFromFile(fileName), GoldenText());

    const TLoadedStrategies loaded = LoadStrategiesFolder();
    ASSERT_EQ(loaded.Strategies.size(), 1u);
    EXPECT_TRUE(loaded.Errors.empty());
    const auto& read = loaded.Strategies.front();
    EXPECT_TRUE(ComponentsEqual(*read, *strategy));
    EXPECT_EQ(StrategyLoadError(*read), QString());
    // A rule's Id is not in the file. Each loaded rule gets a new one, and ComponentsEqual passes
    // all the same.
    EXPECT_NE(read->GetRule(0)->Id(), strategy->GetRule(0)->Id());
    auto* condition = dynamic_cast<TIdentTestCondition*>(read->GetRule(0)->GetCondition(0));
    ASSERT_NE(condition, nullptr);
    // The links back to the owners are not in the file either, so the reader has to set them again
    // on what it creates.
    EXPECT_EQ(condition->SelectionIdent()->OwnerComp(), condition);
    EXPECT_EQ(condition->Rule(), read->GetRule(0).get());
}

TEST_F(StrategyFiles, NamesBecomeOneFileInsideTheFolder)
{
    struct TCase {
        QString Name;
        QString File; // "" when refused
    };
    const QString longName = QString(300, QChar(0x00E9)); // two bytes each
    // Outer blanks go, and slashes, backslashes and control characters each become one underscore.
    // Only a name that is empty, "." or ".." after that trimming is refused; "..." is an ordinary
    // name. The limit counts UTF-8 bytes and never splits a character: 100 two-byte letters make
    // 200 bytes and fit, while after a leading x only 99 fit, 1 + 198 = 199, since one more would
    // make 201.
    const TCase cases[] = {
        {QStringLiteral("  Lay the draw  "), QStringLiteral("Lay the draw.vx")},
        {QStringLiteral("../../escape"), QStringLiteral(".._.._escape.vx")},
        {QStringLiteral("a\\b/c"), QStringLiteral("a_b_c.vx")},
        {QStringLiteral("tab\there\nnew") + QChar(0x7F), QStringLiteral("tab_here_new_.vx")},
        {QStringLiteral("..."), QStringLiteral("....vx")},
        {longName, QString(100, QChar(0x00E9)) + QStringLiteral(".vx")},
        {QStringLiteral("x") + longName, QStringLiteral("x") + QString(99, QChar(0x00E9)) + QStringLiteral(".vx")},
        {QString(), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("."), QString()},
        {QStringLiteral(" .. "), QString()},
    };
    for (const TCase& c : cases) {
        if (c.File.isEmpty()) {
            // ErrorOf gives "" when nothing is raised, so a name that is wrongly accepted fails
            // here too.
            EXPECT_EQ(ErrorOf([&] { StrategyFileName(c.Name); }), QString::fromLatin1(SInvalidStrategyName))
                << c.Name.toStdString();
            continue;
        }
        EXPECT_EQ(StrategyFileBaseName(c.Name), c.File);
        // The limit covers the name alone; the 3 is for ".vx".
        EXPECT_LE(StrategyFileBaseName(c.Name).toUtf8().size(), MaxStrategyFileNameBytes + 3);
        auto strategy = std::make_shared<TAutoStrategy>();
        strategy->SetStrategyName(c.Name);
        SaveStrategyFile(*strategy, QString());
        // The strategy keeps its own name.
        EXPECT_EQ(strategy->StrategyName(), c.Name);
    }
    // Every file landed in the folder, nothing beside or above it.
    QStringList expected;
    for (const TCase& c : cases)
        if (!c.File.isEmpty())
            expected.append(c.File);
    // Both lists are sorted the same way, since the folder's own order need not match that of
    // QStringList.
    expected.sort();
    QStringList files = FolderFiles();
    files.sort();
    EXPECT_EQ(files, expected);
    EXPECT_FALSE(QFile::exists(QDir(StrategiesFolder()).absoluteFilePath(QStringLiteral("../../escape.vx"))));
    // Names that make hidden files load like any other.
    EXPECT_EQ(LoadStrategiesFolder().Strategies.size(), static_cast<std::size_t>(expected.size()));
}

TEST_F(StrategyFiles, ARenameDeletesTheOldFileOnlyAfterASuccessfulSave)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Old"));
    SaveStrategyFile(*strategy, QString());
    // Kept to show after each failed save that the old file is untouched to the byte.
    const QByteArray oldText = LoadBytesFromFile(InFolder(QStringLiteral("Old.vx")));

    // The new file cannot be written (a folder has its name): the old stays.
    ASSERT_TRUE(QDir().mkpath(InFolder(QStringLiteral("Blocked.vx"))));
    strategy->SetStrategyName(QStringLiteral("Blocked"));
    EXPECT_THROW(SaveStrategyFile(*strategy, QStringLiteral("Old")), EFCreateError);
    EXPECT_EQ(LoadBytesFromFile(InFolder(QStringLiteral("Old.vx"))), oldText);

    // The tree cannot be written (a child's name is no identifier): neither
    // the file of that name nor the old one changes.
    strategy->SetStrategyName(QStringLiteral("Old"));
    auto rule = std::make_shared<TAutoRule>(0.0);
    rule->setObjectName(QStringLiteral("not a name"));
    strategy->AddRule(rule);
    // The strategy is called Old again, so this save aims at the existing file. The failure has to
    // come before that file is overwritten, or a good strategy would be lost to a bad one.
    EXPECT_THROW(SaveStrategyFile(*strategy, QStringLiteral("Old")), EWriteError);
    EXPECT_EQ(LoadBytesFromFile(InFolder(QStringLiteral("Old.vx"))), oldText);
    // Without the rule that cannot be written, the next save can succeed.
    strategy->RemoveRule(rule.get());

    strategy->SetStrategyName(QStringLiteral("New"));
    // Saving under a new name deletes nothing; it returns the old file's path, which the caller
    // passes on to DeleteUnusedStrategyFiles when all saves are done. That way two strategies can
    // swap names without one deleting the other's new file.
    const QString oldFile = SaveStrategyFile(*strategy, QStringLiteral("Old"));
    EXPECT_EQ(oldFile, InFolder(QStringLiteral("Old.vx")));
    EXPECT_EQ(FolderFiles(), QStringList({QStringLiteral("New.vx"), QStringLiteral("Old.vx")}))
        << "the old file goes only once every strategy is saved";
    // Not while a strategy is saved under that name.
    EXPECT_EQ(DeleteUnusedStrategyFiles({oldFile}, {QStringLiteral("New"), QStringLiteral("Old")}), QStringList());
    EXPECT_TRUE(QFile::exists(oldFile));
    // The result lists the files that could not be deleted. An empty path and a file that does not
    // exist are passed over and do not count as failures.
    EXPECT_EQ(DeleteUnusedStrategyFiles({oldFile, QString(), InFolder(QStringLiteral("None.vx"))}, {QStringLiteral("New")}),
        QStringList());
    EXPECT_EQ(FolderFiles(), QStringList({QStringLiteral("New.vx")}));
    // The same name again, or an earlier name that never had a file, gives
    // nothing to delete.
    EXPECT_EQ(SaveStrategyFile(*strategy, QStringLiteral(" New ")), QString());
    // An earlier name that is itself refused as a file name gives an empty path here, not an
    // exception.
    EXPECT_EQ(SaveStrategyFile(*strategy, QStringLiteral("..")), QString());
    EXPECT_TRUE(QFile::exists(InFolder(QStringLiteral("New.vx"))));

    // A file that cannot be deleted (a folder with something in it holds its
    // name) is named.
    const QString stuck = InFolder(QStringLiteral("Stuck.vx"));
    ASSERT_TRUE(QDir().mkpath(stuck + QStringLiteral("/inside")));
    EXPECT_EQ(DeleteUnusedStrategyFiles({stuck}, {QStringLiteral("New")}), QStringList({stuck}));
}

TEST_F(StrategyFiles, ACutFileLoadsMarkedListedAndIsKeptAtItsFirstSave)
{
    QByteArray cut = GoldenText();
    // The first rule's condition uses ikByPos, so this text occurs only in the second rule and
    // exactly one value is spoiled.
    cut.replace("    object TIdentTestCondition\r\n      SelectionIdent.IdentKind = ikByName",
        "    object TIdentTestCondition\r\n      SelectionIdent.IdentKind = ikNoSuchKind");
    const QString fileName = InFolder(QStringLiteral("cut.vx"));
    SaveBytesToFile(cut, fileName);
    // A file without any readable object gives an error and no strategy, while the .txt file is
    // ignored altogether. That makes one strategy and two errors.
    SaveBytesToFile("garbage\r\n", InFolder(QStringLiteral("garbage.vx")));
    SaveBytesToFile("ignored", InFolder(QStringLiteral("notes.txt")));

    const TLoadedStrategies loaded = LoadStrategiesFolder();
    ASSERT_EQ(loaded.Strategies.size(), 1u);
    ASSERT_EQ(loaded.Errors.size(), 2u);
    EXPECT_EQ(loaded.Errors[0].FileName, fileName);
    EXPECT_EQ(loaded.Errors[0].Line, 55);
    EXPECT_TRUE(loaded.Errors[0].Message.contains(QString::fromUtf16(SReadInvalidValue)));
    EXPECT_EQ(loaded.Errors[1].FileName, InFolder(QStringLiteral("garbage.vx")));
    const auto& strategy = loaded.Strategies.front();
    EXPECT_EQ(StrategyLoadError(*strategy), loaded.Errors[0].Message);
    // What was read before the error stays, the links resolved.
    EXPECT_EQ(strategy->StrategyName(), QStringLiteral("It's golden"));
    ASSERT_EQ(strategy->RuleCount(), 2);
    EXPECT_EQ(strategy->GetRule(0)->ConditionCount(), 1);
    // The condition being read when the error struck stays with its rule, although its remaining
    // values were never reached.
    EXPECT_EQ(strategy->GetRule(1)->ConditionCount(), 1);

    strategy->SetStrategyName(QStringLiteral("cut"));
    // The strategy takes the name of the damaged file, so this save replaces that file. The
    // original bytes go to a .bak file first, and a save that succeeds clears the load error.
    SaveStrategyFile(*strategy, QStringLiteral("It's golden"));
    EXPECT_EQ(LoadBytesFromFile(fileName + QStringLiteral(".bak")), cut);
    EXPECT_NE(LoadBytesFromFile(fileName), cut);
    EXPECT_EQ(StrategyLoadError(*strategy), QString());
    // Only the first save keeps the original.
    strategy->SetNotes(QStringLiteral("edited"));
    // The load error is gone by now, so this is an ordinary save. Were the .bak written again, it
    // would replace the original with the already shortened strategy.
    SaveStrategyFile(*strategy, QStringLiteral("cut"));
    EXPECT_EQ(LoadBytesFromFile(fileName + QStringLiteral(".bak")), cut);
}

TEST_F(StrategyFiles, ARuleWithTwoActionBlocksKeepsItsFirstActionAndIsListed)
{
    // The first rule's action block twice, the second naming another
    // selection.
    const QByteArray golden = GoldenText();
    const QByteArray action = "    object TIdentTestAction\r\n      SelectionIdent.IdentKind = ikByName\r\n"
                              "      SelectionIdent.Name = 'The Draw'\r\n";
    // The offsets below rest on this text being found; indexOf would give -1 otherwise and the cut
    // would land in the wrong place.
    ASSERT_TRUE(golden.contains(action));
    // The closing text is 4 blanks, "end" and CR LF, 9 bytes in all, so adding 9 gives the
    // position just behind the action's block.
    const qsizetype actionEnd = golden.indexOf("    end\r\n", golden.indexOf(action)) + 9;
    QByteArray second = golden.mid(golden.indexOf(action), actionEnd - golden.indexOf(action));
    second.replace("'The Draw'", "'Second'");
    QByteArray twice = golden;
    twice.insert(actionEnd, second);
    const QString fileName = InFolder(QStringLiteral("two.vx"));
    SaveBytesToFile(twice, fileName);

    const TLoadedStrategies loaded = LoadStrategiesFolder();
    ASSERT_EQ(loaded.Strategies.size(), 1u);
    ASSERT_EQ(loaded.Errors.size(), 1u);
    EXPECT_EQ(loaded.Errors[0].FileName, fileName);
    EXPECT_EQ(loaded.Errors[0].Line, 30) << "the second action's header";
    EXPECT_TRUE(loaded.Errors[0].Message.contains(
        QString::fromLatin1(SRuleSecondAction).arg(QStringLiteral("Rule #1"), QStringLiteral("TIdentTestAction"))))
        << loaded.Errors[0].Message.toStdString();
    const auto& strategy = loaded.Strategies.front();
    EXPECT_EQ(StrategyLoadError(*strategy), loaded.Errors[0].Message);
    // Reading stops at the second action, so the second rule is not reached and only the first can
    // be relied on.
    ASSERT_GE(strategy->RuleCount(), 1);
    auto* kept = dynamic_cast<TIdentTestAction*>(strategy->GetRule(0)->Action());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->SelectionIdent()->Name(), QStringLiteral("The Draw"));
    EXPECT_EQ(kept->Rule(), strategy->GetRule(0).get());

    // The same through the reader of one file.
    auto read = std::make_shared<TAutoStrategy>();
    // For a single file the error is raised instead of listed, but the strategy still keeps what
    // was read up to then.
    EXPECT_THROW(LoadComponentFromTextFile(*read, fileName), EReadError);
    ASSERT_GE(read->RuleCount(), 1);
    ASSERT_NE(read->GetRule(0)->Action(), nullptr);
}

TEST_F(StrategyFiles, ThePassCodecReadsOlderFilesAndKeepsItsKeyInASetting)
{
    for (const QString& password : {QStringLiteral("secret"), QStringLiteral("p\u00E4ss\u20AC")}) {
        const QString encoded = EncodeStrategyPass(QStringLiteral("  ") + password + QStringLiteral(" "));
        EXPECT_EQ(encoded, encoded.toUpper());
        // Each character becomes one byte, written as two hex digits, even the euro sign, which
        // would take three bytes in UTF-8.
        EXPECT_EQ(encoded.size(), password.size() * 2);
        EXPECT_EQ(DecodeStrategyPass(encoded), password);
        // A single digit left over at the end is ignored, not treated as an error.
        EXPECT_EQ(DecodeStrategyPass(encoded + QStringLiteral("F")), password);
    }
    EXPECT_EQ(DecodeStrategyPass(QString()), QString());
    // Each pair must be two hex digits. A lenient number parser would accept a sign or a blank, so
    // "+1" and " 1" are checked as well as "0G".
    EXPECT_THROW(DecodeStrategyPass(QStringLiteral("0G")), EConvertError);
    EXPECT_THROW(DecodeStrategyPass(QStringLiteral("+1")), EConvertError);
    EXPECT_THROW(DecodeStrategyPass(QStringLiteral(" 1")), EConvertError);
    EXPECT_EQ(DecodeStrategyPass(EncodeStrategyPass(QStringLiteral("x")).toLower()), QStringLiteral("x"));

    EXPECT_EQ(StrategyPassKey(), QString::fromLatin1(StrategyPassKeyDefault));
    const QString encoded = EncodeStrategyPass(QStringLiteral("secret"));
    QSettings settings;
    // The key is looked up on each call, so a changed setting takes effect at once. It also means
    // that a password enciphered under one key needs that same key to be read.
    settings.setValue(QStringLiteral("Common/Settings/StrategyPassKey"), QStringLiteral("other"));
    EXPECT_NE(EncodeStrategyPass(QStringLiteral("secret")), encoded);
    // Settings outlast the test, so the key has to go again; without it the default applies and
    // the first result comes back.
    settings.remove(QStringLiteral("Common/Settings/StrategyPassKey"));
    EXPECT_EQ(EncodeStrategyPass(QStringLiteral("secret")), encoded);
}

// An older strategy file whose mail action holds its password.
QByteArray MailStrategyText(const QString& pass)
{
    // The password is placed between the quotes as it is, without escaping, so it must not contain
    // an apostrophe. The texts passed in are made of digits and Latin letters.
    return "object TAutoStrategy\r\n"
           "  StrategyName = 'Mail'\r\n"
           "  object TAutoRule\r\n"
           "    Enabled = True\r\n"
           "    StartTimeOn = False\r\n"
           "    EndTimeOn = False\r\n"
           "    MaxExecCount = 1\r\n"
           "    WaitTimeSec = 10\r\n"
           "    object TMailTestAction\r\n"
           "      Host = 'smtp.example.com'\r\n"
           "      Port = 587\r\n"
           "      User = 'me'\r\n"
           "      Pass = '"
        + pass.toLatin1()
        + "'\r\n"
          "    end\r\n"
          "  end\r\n"
          "end\r\n";
}

// For strategies whose first rule has a TMailTestAction, as MailStrategyText gives; a failed cast
// would yield null. The strategy owns the action, so the reference is good only as long as the
// strategy lives.
TMailTestAction& MailAction(const TAutoStrategy& strategy)
{
    return *dynamic_cast<TMailTestAction*>(strategy.GetRule(0)->Action());
}

TEST_F(StrategyFiles, AnOldFilesPasswordMovesToTheStoreAndNeverBack)
{
    // The store must be in place before the folder is loaded, since loading is what moves the
    // password into it.
    auto store = std::make_shared<TFakeSecretStore>();
    SetSecretStore(store);
    SaveBytesToFile(MailStrategyText(EncodeStrategyPass(QStringLiteral("hunter2"))),
        InFolder(QStringLiteral("Mail.vx")));
    TLoadedStrategies loaded = LoadStrategiesFolder();
    ASSERT_EQ(loaded.Strategies.size(), 1u);
    EXPECT_TRUE(loaded.Errors.empty());
    const QString secretName = QStringLiteral("SMTP/me@smtp.example.com:587");
    // The secret's name is made of user, host and port, so actions that share one mail account
    // also share one password.
    EXPECT_EQ(SmtpSecretName(QStringLiteral("me"), QStringLiteral("smtp.example.com"), 587), secretName);
    EXPECT_EQ(store->Secrets[secretName], QStringLiteral("hunter2"));
    const auto strategy = loaded.Strategies.front();
    EXPECT_EQ(MailAction(*strategy).FPass.Value(), QStringLiteral("hunter2"));

    // In-memory copies carry it; files and the clipboard never do.
    const std::shared_ptr<TAutoRule> copy = CloneRule(*strategy->GetRule(0), false, false);
    EXPECT_EQ(dynamic_cast<TMailTestAction*>(copy->Action())->FPass.Value(), QStringLiteral("hunter2"));
    const QByteArray clipboard = ObjectToText(*strategy->GetRule(0), {true});
    // Looks for the property's name and not for the password, so an enciphered value would be
    // caught too.
    EXPECT_FALSE(clipboard.contains("Pass"));
    SaveStrategyFile(*strategy, QStringLiteral("Mail"));
    EXPECT_FALSE(LoadBytesFromFile(InFolder(QStringLiteral("Mail.vx"))).contains("Pass"));

    // Read again, the action takes the password from the store.
    loaded = LoadStrategiesFolder();
    ASSERT_EQ(loaded.Strategies.size(), 1u);
    EXPECT_EQ(MailAction(*loaded.Strategies.front()).FPass.Value(), QStringLiteral("hunter2"));

    // A new password reaches the store when the strategy is saved.
    MailAction(*loaded.Strategies.front()).FPass.SetValue(QStringLiteral("changed"));
    SaveStrategyFile(*loaded.Strategies.front(), QStringLiteral("Mail"));
    EXPECT_EQ(store->Secrets[secretName], QStringLiteral("changed"));
}

TEST_F(StrategyFiles, WithoutAStoreThePasswordLivesEncipheredInTheSettings)
{
    SaveBytesToFile(MailStrategyText(EncodeStrategyPass(QStringLiteral("hunter2"))),
        InFolder(QStringLiteral("Mail.vx")));
    TLoadedStrategies loaded = LoadStrategiesFolder();
    ASSERT_EQ(loaded.Strategies.size(), 1u);
    SaveStrategyFile(*loaded.Strategies.front(), QStringLiteral("Mail"));
    // The file no longer holds the password in any form, so the reload below can only get it from
    // the settings.
    EXPECT_FALSE(LoadBytesFromFile(InFolder(QStringLiteral("Mail.vx"))).contains("Pass"));
    QSettings settings;
    // Writes out pending changes and takes in those made through other QSettings objects before
    // the keys are searched.
    settings.sync();
    // Every key is searched because the password must not appear readable under any name.
    for (const QString& key : settings.allKeys())
        EXPECT_FALSE(settings.value(key).toString().contains(QLatin1String("hunter2"))) << key.toStdString();
    loaded = LoadStrategiesFolder();
    EXPECT_EQ(MailAction(*loaded.Strategies.front()).FPass.Value(), QStringLiteral("hunter2"));
    // Writing an empty password removes the entry: reading it then gives nullopt, not an empty
    // text. It also keeps the password from staying behind in the settings, which the fixture does
    // not clear.
    WriteSmtpPassword(SmtpSecretName(QStringLiteral("me"), QStringLiteral("smtp.example.com"), 587), QString());
    EXPECT_EQ(ReadSmtpPassword(SmtpSecretName(QStringLiteral("me"), QStringLiteral("smtp.example.com"), 587)),
        std::nullopt);
}

TEST_F(StrategyFiles, AMalformedPasswordCostsThePasswordNotTheStrategy)
{
    auto store = std::make_shared<TFakeSecretStore>();
    SetSecretStore(store);
    SaveBytesToFile(MailStrategyText(QStringLiteral("12ZZ")), InFolder(QStringLiteral("Mail.vx")));
    const TLoadedStrategies loaded = LoadStrategiesFolder();
    ASSERT_EQ(loaded.Strategies.size(), 1u);
    ASSERT_EQ(loaded.Errors.size(), 1u);
    EXPECT_EQ(loaded.Errors[0].Message, QString::fromLatin1(SMalformedStrategyPass));
    // The bad password is listed as an error, but the strategy is not marked as damaged, because
    // everything else in the file was read.
    EXPECT_EQ(StrategyLoadError(*loaded.Strategies.front()), QString());
    EXPECT_EQ(MailAction(*loaded.Strategies.front()).FPass.Value(), QString());
    // Nothing is stored for a password that could not be decoded, so an entry that already works
    // would not be replaced by an empty one.
    EXPECT_TRUE(store->Secrets.empty());
}

// Drops, repeats or swaps whole lines, flips bits or writes random bytes.
QByteArray Mutate(const QByteArray& text, std::mt19937& random)
{
    // About one input in ten is pure noise of 0 to 399 bytes. The array can start uninitialised
    // because the loop sets each byte.
    if (random() % 10 == 0) {
        QByteArray bytes(static_cast<qsizetype>(random() % 400), Qt::Uninitialized);
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        return bytes;
    }
    // Split at the line feed only, so each carriage return stays with its line and moves along
    // with it.
    QList<QByteArray> lines = text.split('\n');
    // qMax avoids a division by zero for a size of 0. The index 0 that comes back then is not
    // valid, so callers check for an empty list or line first.
    auto pick = [&random](qsizetype size) {
        return static_cast<qsizetype>(random() % static_cast<quint32>(qMax<qsizetype>(size, 1)));
    };
    const int rounds = 1 + static_cast<int>(random() % 4);
    // Removing lines can empty the list before the rounds, 1 to 4 of them, are used up.
    for (int round = 0; round < rounds && !lines.isEmpty(); ++round) {
        const qsizetype at = pick(lines.size());
        switch (random() % 4) {
        case 0: lines.removeAt(at); break;
        case 1: lines.insert(at, lines[pick(lines.size())]); break;
        case 2: lines.swapItemsAt(at, pick(lines.size())); break;
        default:
            if (!lines[at].isEmpty()) {
                const qsizetype byte = pick(lines[at].size());
                // Flips one of the byte's 8 bits, which can turn a letter into another one, a
                // quote or even a line feed.
                lines[at][byte] = static_cast<char>(lines[at][byte] ^ (1 << (random() % 8)));
            }
        }
    }
    return lines.join('\n');
}

TEST_F(StrategyFiles, MutatedFilesGiveAStrategyOrAListedError)
{
    // With a store set, passwords decoded from the samples stay in memory and do not end up in the
    // settings.
    SetSecretStore(std::make_shared<TFakeSecretStore>());
    const QByteArray samples[] = {GoldenText(), MailStrategyText(EncodeStrategyPass(QStringLiteral("pw"))),
        MailStrategyText(QStringLiteral("A1B2"))};
    // The seed is fixed and the standard defines the generator's sequence, so a failing input
    // comes up again on the next run.
    std::mt19937 random(20261215);
    int strategies = 0;
    for (int i = 0; i < 300; ++i) {
        // Every fourth sample holds one of its blocks twice (two actions in a
        // rule among them).
        const QByteArray sample = i % 4 == 3 ? RepeatObjectBlock(samples[i % 3], random()) : samples[i % 3];
        // Every eighth input skips the mutation. Since 7, 15, 23 and so on also leave 3 when
        // divided by 4, each of these has a repeated block that reaches the reader undamaged.
        const QByteArray text = i % 8 == 7 ? sample : Mutate(sample, random);
        QFile file(InFolder(QStringLiteral("fuzz.vx")));
        // The same file is overwritten each time, so the folder never holds more than one strategy
        // file, hence the limit of one strategy per load.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
        file.close();
        const TLoadedStrategies loaded = LoadStrategiesFolder();
        ASSERT_LE(loaded.Strategies.size(), 1u);
        // A file may give a strategy, an error or both, but it must not vanish without a word.
        ASSERT_TRUE(!loaded.Strategies.empty() || !loaded.Errors.empty()) << text.toStdString();
        for (const TStrategyFileError& error : loaded.Errors)
            ASSERT_FALSE(error.Message.isEmpty());
        for (const auto& strategy : loaded.Strategies) {
            ++strategies;
            // What was read writes and reads back.
            auto again = std::make_shared<TAutoStrategy>();
            ASSERT_NO_THROW(ReadObjectText(ObjectToText(*strategy), *again)) << text.toStdString();
        }
    }
    // Without this floor the loop would also pass if each input were turned down and no strategy
    // ever reached the write and read check.
    EXPECT_GT(strategies, 100);
}

} // namespace
