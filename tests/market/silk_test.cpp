/*
 * Table tests for the text and picture address shown for a race runner. Age and weight are joined
 * into one short text, and a picture name becomes an https address below the content host of a
 * login domain. Built addresses go back through IsSilkColoursUrl, so builder and check have to
 * agree. The address tests share the Endpoints() table, which the fixture fills before each test
 * and reloads afterwards. The last test converts a whole record and expects both conversions in
 * the result.
 */
#include <market/silk.h>

#include <exchange/endpoints.h>
#include <model/market_records.h>

#include <gtest/gtest.h>

#include <QHash>

namespace {

// A weight in pounds is rounded to a whole number and split by 14: 133 is 9 times 14 plus 7, shown
// as 9-7. The age goes in front with a slash.
TEST(FormatAgeWeightTest, ComposesAgeAndWeight)
{
    struct TCase {
        // Blanks around the age are dropped, and an empty age takes the slash with it, as in 0-13.
        const char* Age;
        // A unit other than pounds follows the number unchanged. That number keeps two decimals at
        // most: 58.126 becomes 58.13, while 60.5 gains no zero.
        const char* Units;
        double Weight;
        const char* Expected;
    };
    // The two half-pound rows pin the rounding together: 140.5 goes down to 140, which is 10-0,
    // and 141.5 goes up to 142, which is 10-2. Rounding halves upwards would give 10-1 for the
    // first.
    const TCase cases[] = {
        {"5", "pounds", 133, "5/9-7"},
        {"", "kg", 60.5, "60.5kg"},
        {" 4 ", "pounds", 140, "4/10-0"},
        // Halves go to the even number of pounds.
        {"4", "pounds", 140.5, "4/10-0"},
        {"4", "pounds", 141.5, "4/10-2"},
        {"4", "pounds", 133.4, "4/9-7"},
        {"", "pounds", 13, "0-13"},
        {"6", "kg", 58, "6/58kg"},
        {"6", "kg", 58.126, "6/58.13kg"},
        // Only the exact unit word means stones and pounds.
        {"6", "Pounds", 133, "6/133Pounds"},
        {"", "", 0, "0"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(FormatAgeWeight(QString::fromUtf8(c.Age), QString::fromUtf8(c.Units), c.Weight),
                  QString::fromUtf8(c.Expected))
            << c.Age << " " << c.Units << " " << c.Weight;
    }
}

class SilkColoursUrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ldAU has a host and port of its own. ldSE and ldRO have no entry here, and the expected
        // addresses show them falling back to the plain Content host.
        Endpoints().Apply({{QStringLiteral("Content"), QStringLiteral("https://content.example.com")},
                           {QStringLiteral("Content_ldAU"), QStringLiteral("https://content.example.com.au:8443")}});
    }
    // Endpoints() outlives the test, so the example hosts must not stay in it for the tests that
    // follow.
    void TearDown() override { Endpoints().Load(); }
};

TEST_F(SilkColoursUrlTest, BuildsTheNameBelowTheContentHost)
{
    struct TCase {
        const char* Name;
        TLoginDomain Domain;
        const char* Expected;
    };
    // A percent sign is encoded like other special characters: %2e%2e becomes %252e%252e, which
    // decodes to the literal name and not to two dots. Slashes survive as folder separators, so
    // empty, dot and dot-dot segments have to give an empty address instead.
    const TCase cases[] = {
        {"1234567.jpg", ldCOM, "https://content.example.com/feeds_images/Horses/SilkColours/1234567.jpg"},
        {"  1234567.jpg ", ldSE, "https://content.example.com/feeds_images/Horses/SilkColours/1234567.jpg"},
        {"1234567.jpg", ldAU, "https://content.example.com.au:8443/feeds_images/Horses/SilkColours/1234567.jpg"},
        // Characters that would leave the path are encoded into the name.
        {"a b.jpg", ldCOM, "https://content.example.com/feeds_images/Horses/SilkColours/a%20b.jpg"},
        {"a?b#c", ldCOM, "https://content.example.com/feeds_images/Horses/SilkColours/a%3Fb%23c"},
        {"x@evil.example:80", ldRO, "https://content.example.com/feeds_images/Horses/SilkColours/x%40evil.example%3A80"},
        {"%2e%2e", ldCOM, "https://content.example.com/feeds_images/Horses/SilkColours/%252e%252e"},
        // The exchange's names hold a folder; each segment is encoded alone.
        {"c20230728utt/00879257.jpg", ldCOM,
         "https://content.example.com/feeds_images/Horses/SilkColours/c20230728utt/00879257.jpg"},
        {" c1/a b/x?y.jpg ", ldAU,
         "https://content.example.com.au:8443/feeds_images/Horses/SilkColours/c1/a%20b/x%3Fy.jpg"},
        {"c1/x@evil.example:80", ldCOM,
         "https://content.example.com/feeds_images/Horses/SilkColours/c1/x%40evil.example%3A80"},
        // No picture, or a name that would climb out of the folder.
        {"", ldCOM, ""},
        {"   ", ldCOM, ""},
        {"..", ldCOM, ""},
        {".", ldCOM, ""},
        {"../../etc/passwd", ldCOM, ""},
        {"sub/../../1.jpg", ldCOM, ""},
        {"sub/./1.jpg", ldCOM, ""},
        {"sub//1.jpg", ldCOM, ""},
        {"sub/", ldCOM, ""},
        {"/etc/passwd", ldCOM, ""},
        {"..\\1.jpg", ldCOM, ""},
        {"sub\\1.jpg", ldCOM, ""},
        {"https://evil.example/1.jpg", ldCOM, ""},
        {"file:/etc/passwd", ldCOM, ""},
        {"c20230728utt:1/1.jpg", ldCOM, ""},
    };
    for (const TCase& c : cases) {
        const QString url = SilkColoursUrl(QString::fromUtf8(c.Name), c.Domain);
        EXPECT_EQ(url, QString::fromUtf8(c.Expected)) << c.Name;
        // An empty address means no picture, so there is nothing to check. The others must pass
        // for the same domain; a change to the encoding in one function needs its match in the
        // other.
        if (!url.isEmpty()) {
            EXPECT_TRUE(IsSilkColoursUrl(url, c.Domain)) << url.toStdString();
        }
    }
}

TEST_F(SilkColoursUrlTest, NoAddressWithoutAnHttpsContentHost)
{
    // The content host is configured with plain http here. The builder returns nothing, and the
    // check refuses even an address that matches the configured entry, so https is required
    // whatever the configuration says.
    Endpoints().Apply({{QStringLiteral("Content"), QStringLiteral("http://content.example.com")}});
    EXPECT_EQ(SilkColoursUrl(QStringLiteral("1.jpg"), ldCOM), QString());
    EXPECT_FALSE(IsSilkColoursUrl(QStringLiteral("http://content.example.com/feeds_images/Horses/SilkColours/1.jpg"), ldCOM));
}

TEST_F(SilkColoursUrlTest, OnlyColoursPicturesOnTheContentHostMayBeFetched)
{
    // Encoded separators count like plain ones: a%2Fb.jpg and a%5Cb.jpg decode to names with a
    // slash or a backslash, and %2e to a dot segment. SilkColoursUrl would not build the entry
    // starting with %20 either, since it trims the name first.
    const char* refused[] = {
        "http://content.example.com/feeds_images/Horses/SilkColours/1.jpg",
        "https://evil.example/feeds_images/Horses/SilkColours/1.jpg",
        "https://content.example.com.evil.example/feeds_images/Horses/SilkColours/1.jpg",
        "https://content.example.com:444/feeds_images/Horses/SilkColours/1.jpg",
        "https://user:pw@content.example.com/feeds_images/Horses/SilkColours/1.jpg",
        "https://content.example.com/feeds_images/Horses/SilkColours/1.jpg?x=1",
        "https://content.example.com/feeds_images/Horses/SilkColours/1.jpg#top",
        "https://content.example.com/feeds_images/Horses/SilkColours/",
        "https://content.example.com/feeds_images/Horses/SilkColours/../../secret",
        "https://content.example.com/feeds_images/Horses/SilkColours/..%2Fb.jpg",
        "https://content.example.com/feeds_images/Horses/SilkColours/a%2Fb.jpg",
        "https://content.example.com/feeds_images/Horses/SilkColours/a//b.jpg",
        "https://content.example.com/feeds_images/Horses/SilkColours/a/",
        "https://content.example.com/feeds_images/Horses/SilkColours/a/%2e/b.jpg",
        "https://content.example.com/feeds_images/Horses/SilkColours/a/%2E%2E/%2E%2E/b.jpg",
        "https://content.example.com/feeds_images/Horses/SilkColours/a%5Cb.jpg",
        "https://content.example.com/feeds_images/Horses/SilkColours/https:/x.jpg",
        "https://content.example.com/feeds_images/Horses/SilkColours/%20a/b.jpg",
        "https://content.example.com/other/1.jpg",
        "file:///feeds_images/Horses/SilkColours/1.jpg",
        "",
    };
    for (const char* url : refused)
        EXPECT_FALSE(IsSilkColoursUrl(QString::fromUtf8(url), ldCOM)) << url;
    // Host names do not depend on case, so capitals in the host are accepted.
    EXPECT_TRUE(IsSilkColoursUrl(QStringLiteral("https://CONTENT.example.com/feeds_images/Horses/SilkColours/1.jpg"), ldCOM));
    EXPECT_TRUE(IsSilkColoursUrl(
        QStringLiteral("https://content.example.com/feeds_images/Horses/SilkColours/c20230728utt/00879257.jpg"), ldCOM));
    // Each domain has its own host.
    EXPECT_FALSE(IsSilkColoursUrl(QStringLiteral("https://content.example.com/feeds_images/Horses/SilkColours/1.jpg"), ldAU));
}

TEST_F(SilkColoursUrlTest, RecordFillsEveryField)
{
    // Field names differ between the two types, as with ClothNumber and SaddleCloth, so the pairs
    // are spelled out. Those get 7 and StallDraw gets 9, so swapping the two fails the test.
    TRunnerMetadataRecord record;
    record.SelectionId = 42;
    record.DaysSinceLastRun = 21;
    record.JockeyClaim = 3;
    record.ClothNumber = 7;
    record.StallDraw = 9;
    record.ColoursDescription = QStringLiteral("Royal blue, white cap");
    record.TrainerName = QStringLiteral("J Smith");
    record.Age = QStringLiteral("5");
    record.Form = QStringLiteral("1-23");
    record.Wearing = QStringLiteral("blinkers");
    record.ColoursFilename = QStringLiteral("555.jpg");
    record.OwnerName = QStringLiteral("Owner Ltd");
    record.JockeyName = QStringLiteral("A Rider");
    record.ColourType = QStringLiteral("b");
    record.SexType = QStringLiteral("g");
    record.Bred = QStringLiteral("IRE");
    record.ForecastPriceNumerator = 7;
    record.ForecastPriceDenominator = 2;
    record.OfficialRating = 88;
    record.WeightUnits = QStringLiteral("pounds");
    record.WeightValue = 133;
    const auto silk = SilkFromRecord(record, ldCOM);
    EXPECT_EQ(silk->SelectionId, 42);
    EXPECT_EQ(silk->DaysSince, 21);
    EXPECT_EQ(silk->JockeyClaim, 3);
    EXPECT_EQ(silk->SaddleCloth, 7);
    EXPECT_EQ(silk->StallDraw, 9);
    EXPECT_EQ(silk->SilksText, QStringLiteral("Royal blue, white cap"));
    EXPECT_EQ(silk->TrainerName, QStringLiteral("J Smith"));
    EXPECT_EQ(silk->AgeWeight, QStringLiteral("5/9-7"));
    EXPECT_EQ(silk->Form, QStringLiteral("1-23"));
    EXPECT_EQ(silk->Wearing, QStringLiteral("blinkers"));
    // The file name is expanded with the ldCOM host from SetUp, which is why this test needs the
    // fixture.
    EXPECT_EQ(silk->SilksURL, QStringLiteral("https://content.example.com/feeds_images/Horses/SilkColours/555.jpg"));
    EXPECT_EQ(silk->OwnerName, QStringLiteral("Owner Ltd"));
    EXPECT_EQ(silk->JockeyName, QStringLiteral("A Rider"));
    EXPECT_EQ(silk->Colour, QStringLiteral("b"));
    EXPECT_EQ(silk->Sex, QStringLiteral("g"));
    EXPECT_EQ(silk->Bred, QStringLiteral("IRE"));
    EXPECT_EQ(silk->FcstPriceNum, 7);
    EXPECT_EQ(silk->FcstPriceDenom, 2);
    EXPECT_EQ(silk->OfficialRating, 88);
}

} // namespace
