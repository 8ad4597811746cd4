/*
 * Checks how the update service's XML answer becomes a record of version fields, and how version
 * texts become comparable integers. One complete document literal serves twice: its values are
 * compared field by field, and it is the seed for random damage. Text that does not open with an
 * XML declaration must end in EAbort with a fixed message, while text that passes that look and
 * fails in the parser must end in a plain Exception. Handlers for EAbort therefore stand before
 * those for Exception, so that the two outcomes stay apart.
 */
#include <app/update/ver_info.h>
#include <model/exception.h>

#include <gtest/gtest.h>

#include <random>

namespace {

// The literal opens directly with the declaration because a blank before it would make the parser
// abort. Child names differ on purpose: changes sit in c, line, a and b, and a version sits in an
// element called anything, so entries must be taken by place and not by tag. The ö and the &amp;
// check the decoding of UTF-8 and of entities.
const char* const FullDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- the service's answer -->
<verinfo>
  <currversion><vn>5.14</vn><status>ACTIVE</status></currversion>
  <latestversion>
    <vn>5.20</vn>
    <app_url>https://downloads.example.com/skelvor-5.20.tar.gz</app_url>
    <upd_url>https://downloads.example.com/skelvor</upd_url>
    <releasedate>2026-12-01</releasedate>
    <changes><c>Faster ladders</c><line>Malmö races &amp; more</line></changes>
  </latestversion>
  <earliestversions>
    <v><vn>5.18</vn><changes><a>One</a><b>Two</b></changes></v>
    <anything><vn>5.16</vn></anything>
  </earliestversions>
</verinfo>
)";

} // namespace

TEST(VerInfo, VersionTextsAsNumbers)
{
    // The result is the number times 100, rounded: "5.149" gives 514.9 and so 515. A comma counts
    // as the decimal point and outer blanks are ignored. The fraction is decimal, so "5.2" is 520
    // and ranks above "5.14". What is no number, or is too large for an int as "1e30" is, gives 0.
    const struct {
        const char* Text;
        int Expected;
    } cases[] = {
        {"5.14", 514},
        {"5,14", 514},
        {"6", 600},
        {" 5.2 ", 520},
        {"5.149", 515},
        {"abc", 0},
        {"", 0},
        {"5.1.4", 0},
        {"1e30", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionToInt(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
    // This ties the test to the current ProductVersion, so the number has to change together with
    // that constant.
    EXPECT_EQ(VersionToInt(QString::fromLatin1(ProductVersion)), 514);
}

TEST(VerInfo, ReadsEveryFieldOfTheDocument)
{
    const auto info = ParseVerInfo(QString::fromUtf8(FullDocument));
    EXPECT_EQ(info->CurrVerNum, QStringLiteral("5.14"));
    EXPECT_EQ(info->CurrVerStatus, QStringLiteral("ACTIVE"));
    EXPECT_TRUE(info->CurrVerEnabled());
    EXPECT_EQ(info->LatestVerNum, QStringLiteral("5.20"));
    EXPECT_EQ(
        info->LatestVerAppUrl, QStringLiteral("https://downloads.example.com/skelvor-5.20.tar.gz"));
    EXPECT_EQ(info->LatestVerUpdUrl, QStringLiteral("https://downloads.example.com/skelvor"));
    EXPECT_EQ(info->LatestVerRelDate, QStringLiteral("2026-12-01"));
    // Counts are asserted before items are read, so a missing entry ends the test instead of
    // reaching past the end.
    ASSERT_EQ(info->LatestVerChanges.Count(), 2);
    EXPECT_EQ(info->LatestVerChanges.Item(0).ChangeInfo, QStringLiteral("Faster ladders"));
    EXPECT_EQ(info->LatestVerChanges.Item(1).ChangeInfo, QStringLiteral("Malmö races & more"));
    ASSERT_EQ(info->EarliestVersions.Count(), 2);
    EXPECT_EQ(info->EarliestVersions.Item(0).VerNumber, QStringLiteral("5.18"));
    ASSERT_EQ(info->EarliestVersions.Item(0).Changes.Count(), 2);
    EXPECT_EQ(info->EarliestVersions.Item(0).Changes.Item(1).ChangeInfo, QStringLiteral("Two"));
    EXPECT_EQ(info->EarliestVersions.Item(1).VerNumber, QStringLiteral("5.16"));
    // A version without a changes element is still listed, with an empty collection.
    EXPECT_EQ(info->EarliestVersions.Item(1).Changes.Count(), 0);
}

TEST(VerInfo, OnlyEnabledOrActiveInThatCaseKeepTheVersionUsable)
{
    for (const char* status : {"ENABLED", "ACTIVE"}) {
        TVerInfo info;
        info.CurrVerStatus = QString::fromLatin1(status);
        EXPECT_TRUE(info.CurrVerEnabled()) << status;
    }
    // The comparison neither folds case nor trims, so "active" and "Enabled " fail. The empty
    // status is what a record holds when no verinfo was found, and it counts as not enabled.
    for (const char* status : {"", "DISABLED", "active", "Enabled "}) {
        TVerInfo info;
        info.CurrVerStatus = QString::fromLatin1(status);
        EXPECT_FALSE(info.CurrVerEnabled()) << status;
    }
}

TEST(VerInfo, ATextThatIsNotXmlAbortsWithItsMessage)
{
    // The third text is valid apart from its leading blank: the declaration has to be the very
    // first thing.
    for (const char* text :
        {"", "<html>down for maintenance</html>", " <?xml version=\"1.0\"?><verinfo/>", "{}"}) {
        try {
            ParseVerInfo(QString::fromUtf8(text));
            // ADD_FAILURE lets the loop go on to the remaining texts, where FAIL would leave the
            // test.
            ADD_FAILURE() << "no abort for " << text;
        } catch (const EAbort& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(SVerInfoNotXml));
        }
    }
    // The declaration passes the first look in any letter case; the parser
    // itself then refuses one that is not in lower case.
    EXPECT_TRUE(StartsWithXmlDeclaration(QStringLiteral("<?XmL version=\"1.0\"?>")));
    try {
        ParseVerInfo(QStringLiteral("<?XML version=\"1.0\"?><verinfo/>"));
        ADD_FAILURE() << "no error";
    } catch (const EAbort&) {
        ADD_FAILURE() << "an upper-case declaration is no silent abort";
    } catch (const Exception&) {
    }
}

TEST(VerInfo, ADocumentTypeIsRemovedBeforeParsing)
{
    // An outside entity would otherwise be fetched or refused; the document
    // type goes, from its start to its first ">".
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\"?>\n<!doctype verinfo SYSTEM \"file:///etc/passwd\">\n"
        "<verinfo><latestversion><vn>5.30</vn></latestversion></verinfo>");
    // XML knows DOCTYPE in capitals alone, so the lower-case one would stop the parser. Reading
    // 5.30 shows that it was cut out beforehand, whatever its letter case.
    EXPECT_EQ(ParseVerInfo(text)->LatestVerNum, QStringLiteral("5.30"));
}

TEST(VerInfo, WithoutVerinfoAmongTheTopLevelNodesEveryFieldIsEmpty)
{
    // Here verinfo lies one level too deep, under answer. It is not searched for there, and its
    // absence is no error: the record comes back with empty fields.
    const auto info
        = ParseVerInfo(QStringLiteral("<?xml version=\"1.0\"?><answer><verinfo><latestversion><vn>9"
                                      "</vn></latestversion></verinfo></answer>"));
    EXPECT_TRUE(info->LatestVerNum.isEmpty());
    EXPECT_TRUE(info->CurrVerStatus.isEmpty());
    EXPECT_EQ(info->LatestVerChanges.Count(), 0);
}

TEST(VerInfo, AMalformedDocumentRaisesTheParsersError)
{
    try {
        ParseVerInfo(QStringLiteral(
            "<?xml version=\"1.0\"?><verinfo><latestversion><vn>5.2</latestversion>"));
        FAIL() << "no error";
    } catch (const EAbort&) {
        FAIL() << "a parse error is no silent abort";
    } catch (const Exception& e) {
        // The start of the message is pinned and the rest is left open.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Invalid version information")))
            << e.Message().toStdString();
    }
}

TEST(VerInfo, CollectionsAddAndInsertInPlace)
{
    // Add and Insert return the new entry by reference, so it is filled in place. The steps give
    // b, then a b, then a b c.
    TVerChanges changes;
    changes.Add().ChangeInfo = QStringLiteral("b");
    changes.Insert(0).ChangeInfo = QStringLiteral("a");
    changes.Add().ChangeInfo = QStringLiteral("c");
    ASSERT_EQ(changes.Count(), 3);
    EXPECT_EQ(changes.Item(0).ChangeInfo + changes.Item(1).ChangeInfo + changes.Item(2).ChangeInfo,
        QStringLiteral("abc"));
    TVersions versions;
    versions.Add().VerNumber = QStringLiteral("5.16");
    versions.Insert(0).VerNumber = QStringLiteral("5.18");
    EXPECT_EQ(versions.Item(0).VerNumber, QStringLiteral("5.18"));
    EXPECT_EQ(versions.Count(), 2);
}

TEST(VerInfo, MutatedAnswersNeverCrashTheParser)
{
    const QByteArray original(FullDocument);
    // The fixed seed makes each run produce the same damaged texts, so a failure can be repeated.
    std::mt19937 random(20261215);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text = original;
        const int edits = 1 + static_cast<int>(random() % 6);
        // Truncating at 0 or removing a range can empty the text. The loop then stops, since the
        // modulo by its size would divide by zero.
        for (int e = 0; e < edits && !text.isEmpty(); ++e) {
            const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(text.size()));
            switch (random() % 4) {
            case 0:
                text[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                // The range may run past the end; QByteArray clips it, as it does for mid below.
                text.remove(at, 1 + static_cast<qsizetype>(random() % 20));
                break;
            case 2:
                text.insert(at,
                    text.mid(
                        static_cast<qsizetype>(random() % static_cast<unsigned>(text.size())), 15));
                break;
            default:
                text.truncate(at);
                break;
            }
        }
        // Both a record and an Exception are accepted. A crash or a throw of another type fails
        // the test.
        try {
            const auto info = ParseVerInfo(QString::fromUtf8(text));
            (void)VersionToInt(info->LatestVerNum);
        } catch (const Exception&) {
        }
    }
}
