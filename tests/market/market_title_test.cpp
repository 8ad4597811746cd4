/*
 * Checks how a market's title and sport are derived from its header. The title tests fill a
 * TMarketInfo, format it and compare the whole marked-up text, while the sport and full-name tests
 * read the header through a parts object, both before and after it is filled. Two small helpers
 * are tested alongside them: the colour text that uses the same form as the title's markup, and
 * the test for a single occurrence of a piece of text.
 */
#include "market_parts_fixture.h"

#include <market/market_helpers.h>
#include <model/date_time.h>
#include <model/market_info.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row of the title test. An empty string or a false WithStartTime stands for a part the title
// has to do without, including the separator that would go with it.
struct TTitleCase {
    std::string Name;
    qint32 EventTypeId;
    QString EventName;
    bool WithStartTime;
    QString MarketName;
    QString CompName;
    QString RaceStatus;
    QString Expected;
};

// GoogleTest finds this by argument lookup and prints the case name on a failure instead of the
// raw bytes of the struct.
void PrintTo(const TTitleCase& c, std::ostream* out)
{
    *out << c.Name;
}

class MarketTitleTest : public ::testing::TestWithParam<TTitleCase> {
};

TEST_P(MarketTitleTest, FullNameWithMarkup)
{
    const TTitleCase& c = GetParam();
    TMarketInfo info;
    info.SetEventTypeId(c.EventTypeId);
    info.SetEventName(c.EventName);
    if (c.WithStartTime)
        info.SetMarketStartTime(EncodeDateTime(2024, 5, 17, 19, 45, 0, 0));
    info.SetMarketName(c.MarketName);
    info.SetCompName(c.CompName);
    info.SetRaceStatus(c.RaceStatus);
    EXPECT_EQ(FormatMarketTitle(info).toStdString(), c.Expected.toStdString());
}

// Opening markup of the race status. The space at its end belongs to the title, as does the one
// after the status text.
const QString Status = QStringLiteral("<f color=\"$FFFFFF\" bgcolor=\"$808080\"> ");

// Start time and status appear when set, and the market name is trimmed. A competition goes in
// brackets before the dash for tennis, but not for soccer, and not when the title has a second
// dash, as with Del-Potro. Markup characters inside names are escaped, so the title's own tags are
// the only ones in the result.
INSTANTIATE_TEST_SUITE_P(
    Markets, MarketTitleTest,
    ::testing::Values(
        TTitleCase{"race", 7, QStringLiteral("Chelmsford"), true, QStringLiteral(" 1m Hcap "), {}, {},
                   QStringLiteral("<b>Chelmsford - 19:45 1m Hcap</b>")},
        TTitleCase{"race_with_status", 7, QStringLiteral("Chelmsford"), true, QStringLiteral("1m Hcap"),
                   {}, QStringLiteral("Off"),
                   QStringLiteral("<b>Chelmsford - 19:45 1m Hcap | ") + Status +
                       QStringLiteral("Off </f></b>")},
        TTitleCase{"status_alone", 7, {}, false, {}, {}, QStringLiteral("Off"),
                   QStringLiteral("<b>") + Status + QStringLiteral("Off </f></b>")},
        TTitleCase{"tennis_with_competition", 2, QStringLiteral("Nadal v Federer"), false,
                   QStringLiteral("Match Odds"), QStringLiteral("Wimbledon"), {},
                   QStringLiteral("<b>Nadal v Federer (Wimbledon) - Match Odds</b>")},
        TTitleCase{"tennis_two_dashes", 2, QStringLiteral("Nadal v Del-Potro"), false,
                   QStringLiteral("Match Odds"), QStringLiteral("Wimbledon"), {},
                   QStringLiteral("<b>Nadal v Del-Potro - Match Odds</b>")},
        TTitleCase{"tennis_without_competition", 2, QStringLiteral("Nadal v Federer"), false,
                   QStringLiteral("Match Odds"), {}, {},
                   QStringLiteral("<b>Nadal v Federer - Match Odds</b>")},
        TTitleCase{"names_escaped", 2, QStringLiteral("<b>A</b> & <img src=x>"), false,
                   QStringLiteral("Match Odds"), QStringLiteral("<i>Cup"), QStringLiteral("<a href=y>"),
                   QStringLiteral("<b>&lt;b&gt;A&lt;/b&gt; &amp; &lt;img src=x&gt; (&lt;i&gt;Cup) - Match Odds | ") + Status +
                       QStringLiteral("&lt;a href=y&gt; </f></b>")},
        TTitleCase{"soccer_keeps_competition_out", 1, QStringLiteral("Arsenal v Spurs"), false,
                   QStringLiteral("Match Odds"), QStringLiteral("Premier League"), {},
                   QStringLiteral("<b>Arsenal v Spurs - Match Odds</b>")}),
    [](const auto& row) { return row.param.Name; });

// The text has blue first and red last, two digits each: red 0x12, green 0x34, blue 0xAB give
// $AB3412. Small values keep their leading zero, as 0x0B does in $0B0A00.
TEST(ColorToHexStrTest, BlueGreenRedInUpperCase)
{
    struct TCase {
        TRgbColor Color;
        const char* Expected;
    };
    const TCase cases[] = {
        {MakeRgbColor(255, 255, 255), "$FFFFFF"},
        {MakeRgbColor(128, 128, 128), "$808080"},
        {MakeRgbColor(255, 0, 0), "$0000FF"},
        {MakeRgbColor(0x12, 0x34, 0xAB), "$AB3412"},
        {0x00000A0Bu, "$0B0A00"}, // alpha plays no part
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ColorToHexStr(c.Color), QLatin1String(c.Expected)) << c.Expected;
}

// Overlapping matches count separately, so "aa" occurs twice in "aaa" and the answer is false. An
// empty part is never found once.
TEST(ContainsOnceTest, ExactlyOneOccurrence)
{
    struct TCase {
        const char* Text;
        const char* Part;
        bool Expected;
    };
    const TCase cases[] = {
        {"A v B - Match Odds", "-", true}, {"A-B - Match Odds", "-", false}, {"A v B", "-", false},
        {"aaa", "aa", false},              {"abcab", "ca", true},           {"abc", "", false},
        {"", "-", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ContainsOnce(QLatin1String(c.Text), QLatin1String(c.Part)), c.Expected)
            << c.Text << " / " << c.Part;
}

// The sport decides the return value alone. In-play state, event id and turning in-play are handed
// out through the reference arguments even when the market is of another sport. Type 4339 is
// racing without being a horse race.
TEST(EventTypeTest, MarketsOfEachSport)
{
    struct TCase {
        qint32 EventTypeId;
        bool Soccer;
        bool Tennis;
        bool HorseRace;
        bool Racing;
    };
    const TCase cases[] = {
        {1, true, false, false, false},
        {2, false, true, false, false},
        {7, false, false, true, true},
        {4339, false, false, false, true},
        {6423, false, false, false, false},
    };
    for (const TCase& c : cases) {
        TTestMarketParts market;
        market.ChangeHeader([&](TMarketInfo& info) {
            info.SetEventTypeId(c.EventTypeId);
            info.SetEventId(29001234);
            info.SetInplayDelay(5);
            info.SetTurningInplay(true);
        });
        bool inPlay = false;
        qint32 eventId = 0;
        bool turning = false;
        EXPECT_EQ(GetMarketEventTypeId(market.Parts()), c.EventTypeId);
        EXPECT_EQ(IsSoccerMarket(market.Parts(), inPlay, eventId), c.Soccer) << c.EventTypeId;
        EXPECT_TRUE(inPlay);
        EXPECT_EQ(eventId, 29001234);
        // Cleared so that the next check proves the tennis call sets it, not the soccer call
        // before it.
        inPlay = false;
        EXPECT_EQ(IsTennisMarket(market.Parts(), inPlay, eventId), c.Tennis) << c.EventTypeId;
        EXPECT_TRUE(inPlay);
        EXPECT_EQ(IsHorseRaceMarket(market.Parts(), turning, inPlay, eventId), c.HorseRace)
            << c.EventTypeId;
        EXPECT_TRUE(turning);
        EXPECT_EQ(IsRacingEventType(c.EventTypeId), c.Racing) << c.EventTypeId;
    }

    TTestMarketParts before;
    // The start values differ from the expected ones, which shows that a market without a filled
    // header overwrites them with false and 0 rather than leaving them alone.
    bool inPlay = true;
    qint32 eventId = -1;
    EXPECT_FALSE(IsSoccerMarket(before.Parts(), inPlay, eventId));
    EXPECT_FALSE(inPlay);
    EXPECT_EQ(eventId, 0);
}

// The name is plain text without the title's markup, and a header not yet filled gives an empty
// string.
TEST(MarketFullNameTest, ReadFromTheHeader)
{
    TTestMarketParts market;
    EXPECT_EQ(GetMarketFullName(market.Parts()), QString());
    market.ChangeHeader([](TMarketInfo& info) {
        info.SetEventName(QStringLiteral("Chelmsford"));
        info.SetMarketName(QStringLiteral("1m Hcap"));
    });
    EXPECT_EQ(GetMarketFullName(market.Parts()), QStringLiteral("Chelmsford - 1m Hcap"));
}

} // namespace
