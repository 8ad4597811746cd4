/*
 * Feeds text records for the header, the runner list and the race card to a test market and checks
 * what ApplyMarketData makes of them. The race card is read first, then the betting type is
 * checked, and only then do header, runners and selections change. Removed runners kept in the
 * header decide which runners get a selection, and race card entries decide which become
 * TExtContender objects. The fixture fixes the content host and the login domain, which are global
 * and go into the silk addresses.
 */
#include "market_fixture.h"

#include <exchange/endpoints.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <model/date_utils.h>
#include <model/market_records.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace {

// Local time, which is why the header check below converts it with LocalTimeToUTC.
const TDateTime Start = EncodeDateTime(2024, 5, 1, 19, 45, 0, 0);

QString Lines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

class MarketInfoApplyTest : public ::testing::Test {
protected:
    // The host and domain set here are global state, so each test starts from the same pair
    // whatever ran before it, and the expected silk addresses can be written out in full.
    void SetUp() override
    {
        Endpoints().Apply({{QStringLiteral("Content"), QStringLiteral("https://content.example.com")}});
        SetGlobalLoginDomain(ldCOM);
        Market = std::make_shared<TTestAutoMarket>(1, 123456789);
    }
    // The endpoint table outlives the fixture, so the example host must not stay in it for tests
    // that run later.
    void TearDown() override { Endpoints().Load(); }

    // Stores removed runners in the header, as a price read would.
    void SetRemovedRunners(const QString& text)
    {
        // Parsed before the header is locked, so the lookup of names in the runner list does not
        // run under the header's write lock.
        TNonRunners removed = Market->ParseRemovedRunners(text);
        auto info = Market->MarketInfo().WriteLocked();
        info->SetRemovedRunners(removed);
    }

    QStringList SelectionNames()
    {
        QStringList names;
        auto selections = Market->Selections().ReadLocked();
        for (const auto& item : *selections)
            names.append(static_cast<const TContender*>(item.get())->ContenderName());
        return names;
    }

    int RunnerCount()
    {
        auto runners = Market->Runners().ReadLocked();
        return static_cast<int>(runners->size());
    }

    std::shared_ptr<TTestAutoMarket> Market;
};

TEST_F(MarketInfoApplyTest, HeaderTakesTheFieldsOfTheRecord)
{
    Market->ApplyMarketData(MarketInfoText(7, 31415, QStringLiteral("1m Hcap"), Start),
                            RunnerLine(11, QStringLiteral("Alpha")), QString());
    EXPECT_EQ(Market->EventTypeId(), 7);
    EXPECT_EQ(Market->EventId(), 31415);
    auto info = Market->MarketInfo().ReadLocked();
    EXPECT_EQ(info->EventTypeId(), 7);
    EXPECT_EQ(info->EventTypeName(), QStringLiteral("Horse Racing"));
    EXPECT_EQ(info->EventId(), 31415);
    EXPECT_EQ(info->EventName(), QStringLiteral("Chelmsford"));
    EXPECT_EQ(info->MarketName(), QStringLiteral("1m Hcap"));
    EXPECT_TRUE(info->PersistenceEnabled());
    EXPECT_TRUE(info->BSPMarket());
    EXPECT_EQ(CompareDateTimes(info->MarketStartTime(), Start), 0);
    // The record carries local time; the header keeps that and its UTC counterpart, and the two
    // must agree whatever the time zone of the machine.
    EXPECT_EQ(CompareDateTimes(info->MarketStartTimeGMT(), LocalTimeToUTC(Start)), 0);
    EXPECT_EQ(info->BettingType(), mtOdds);
    EXPECT_TRUE(info->TurningInplay());
    EXPECT_EQ(info->MarketType(), QStringLiteral("WIN"));
    EXPECT_DOUBLE_EQ(info->MarketBaseRate(), 5);
    EXPECT_TRUE(info->DiscountAllowed());
    EXPECT_EQ(info->MarketDescription(), QStringLiteral("Rules of the race"));
    EXPECT_TRUE(info->MarketDescriptionHasDate());
    EXPECT_DOUBLE_EQ(info->EachWayDivisor(), 4);
    EXPECT_EQ(info->CountryISO3(), QStringLiteral("GB"));
    EXPECT_EQ(info->CompId(), 77);
    EXPECT_EQ(info->CompName(), QStringLiteral("Evening card"));
    // The 19:45 is the local start, not the UTC one: at UTC+1 the latter would read 18:45.
    EXPECT_EQ(info->GetFullMarketName(), QStringLiteral("Chelmsford - 19:45 1m Hcap"));
}

// A refusal is an exception thrown after the race card is stored but before the header is written,
// so a refused market stays without event type, name, selections and start change. SOMETHING_NEW
// shows that an unknown word is refused too and not taken for plain odds.
TEST_F(MarketInfoApplyTest, UnsupportedBettingTypesAreRefusedBeforeAnythingButTheRaceCardChanges)
{
    struct TCase {
        const char* Word;
        const char* Message; // empty: accepted
    };
    const TCase cases[] = {
        {"LINE", "Line Betting is not supported!"},
        {"RANGE", "Range Betting is not supported!"},
        {"FIXED_ODDS", "Fixed Odds Betting is not supported!"},
        {"SOMETHING_NEW", "Unknown is not supported!"},
        {"ODDS", ""},
        {"ASIAN_HANDICAP_DOUBLE_LINE", ""},
        {"ASIAN_HANDICAP_SINGLE_LINE", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Word);
        // A fresh market for each word, as header and selections left by an accepted one would
        // spoil the checks for empty values.
        auto market = std::make_shared<TTestAutoMarket>(1, 5);
        const QString info = MarketInfoText(1, 9, QStringLiteral("Match Odds"), Start, QString::fromUtf8(c.Word));
        const QString runners = RunnerLine(11, QStringLiteral("Home"));
        const QString silks = SilkLine(11, QStringLiteral("11.jpg"));
        if (*c.Message == '\0') {
            EXPECT_NO_THROW(market->ApplyMarketData(info, runners, silks));
            EXPECT_EQ(market->Selections().Count(), 1);
            continue;
        }
        try {
            market->ApplyMarketData(info, runners, silks);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
        // The race card was read; header and runners were not touched.
        EXPECT_EQ(market->CopySilks().size(), 1u);
        EXPECT_EQ(market->EventTypeId(), 0);
        EXPECT_TRUE(market->MarketInfo().ReadLocked()->MarketName().isEmpty());
        EXPECT_EQ(market->Selections().Count(), 0);
        EXPECT_TRUE(market->StartChanges().empty());
    }
}

TEST_F(MarketInfoApplyTest, StartTimeChangeIsReportedWithNewAndOldTime)
{
    const QString runners = RunnerLine(11, QStringLiteral("Alpha"));
    Market->ApplyMarketData(MarketInfoText(7, 1, QStringLiteral("7f Hcap"), Start), runners, QString());
    // Drops whatever the first read recorded, so only the changes that follow are counted.
    Market->ClearRecords();

    const TDateTime later = Start + OneMinute;
    Market->ApplyMarketData(MarketInfoText(7, 1, QStringLiteral("7f Hcap"), later), runners, QString());
    const auto changes = Market->StartChanges();
    ASSERT_EQ(changes.size(), 1u);
    // With Start at 19:45 the report must give 19:46 as new and 19:45 as old. The old time has to
    // be saved before the header is overwritten, because the hook finds the header already
    // changed.
    EXPECT_EQ(CompareDateTimes(changes[0].NewStart, later), 0);
    EXPECT_EQ(CompareDateTimes(changes[0].OldStart, Start), 0);
    // The header already holds the new time when the hook runs.
    EXPECT_EQ(CompareDateTimes(Market->MarketInfo().ReadLocked()->MarketStartTime(), later), 0);

    Market->ApplyMarketData(MarketInfoText(7, 1, QStringLiteral("7f Hcap"), later), runners, QString());
    EXPECT_EQ(Market->StartChanges().size(), 1u) << "the same start again changes nothing";

    // One millisecond is a change.
    Market->ApplyMarketData(MarketInfoText(7, 1, QStringLiteral("7f Hcap"), later + OneMillisecond),
                            runners, QString());
    EXPECT_EQ(Market->StartChanges().size(), 2u);
}

// The removal list in the header outlives a later read of the market, and that read consults it:
// of runners 11, 12 and 13 only 11 and 13 get a selection. The runner list keeps all three,
// because a removed runner's name is looked up there.
TEST_F(MarketInfoApplyTest, RemovedRunnerGetsNoSelectionButStaysAmongTheRunners)
{
    Market->ApplyMarketData(MarketInfoText(7, 1, QStringLiteral("7f"), Start),
                            RunnerLine(11, QStringLiteral("Alpha")), QString());
    SetRemovedRunners(EncodeRemovedRunnerRecord(12, 0, 14.5, Start));
    // Removed before the runner was ever listed: its name is not known.
    EXPECT_EQ(Market->CopyRemovedRunners().at(0)->RunnerName(), QStringLiteral("Unknown"));

    Market->ApplyMarketData(MarketInfoText(7, 1, QStringLiteral("7f"), Start),
                            Lines({RunnerLine(11, QStringLiteral("Alpha")), RunnerLine(12, QStringLiteral("Bravo")),
                                   RunnerLine(13, QStringLiteral("Charlie"))}),
                            QString());
    EXPECT_EQ(RunnerCount(), 3);
    EXPECT_EQ(SelectionNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Charlie")}));
    // Now the runner list names it.
    const TNonRunners parsed = Market->ParseRemovedRunners(EncodeRemovedRunnerRecord(12, 0, 14.5, Start));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0]->RunnerName(), QStringLiteral("Bravo"));
    EXPECT_DOUBLE_EQ(parsed[0]->ReductionFactor(), 14.5);
}

// Existing selections are matched to the new runner list and not rebuilt: 1 and 3 stay, 2 goes
// because it is no longer listed, 4 is added at the end, and the line that cannot be parsed is
// skipped. A name is taken over only while the selection has none.
TEST_F(MarketInfoApplyTest, SelectionsFollowTheRunnerList)
{
    const QString info = MarketInfoText(1, 1, QStringLiteral("Match Odds"), Start);
    Market->ApplyMarketData(info,
                            Lines({RunnerLine(1, QStringLiteral("Home")), RunnerLine(2, QStringLiteral("Away")),
                                   RunnerLine(3, QStringLiteral("The Draw"))}),
                            QString());
    {
        // Prices of an existing selection, and a selection without a name.
        auto selections = Market->Selections().WriteLocked();
        auto* home = FindContender(*selections, 1, 0);
        ASSERT_NE(home, nullptr);
        // An amount that no record carries, so it can be found again only if the selection's
        // prices survive the next read.
        home->SetBackAmount(2.5, 100);
        home->SetContenderName(QString());
    }
    Market->ApplyMarketData(info,
                            Lines({RunnerLine(1, QStringLiteral("Home side")), RunnerLine(3, QStringLiteral("The Draw")),
                                   QStringLiteral("not a runner line"), RunnerLine(4, QStringLiteral("Late entry"))}),
                            QString());
    EXPECT_EQ(SelectionNames(),
              (QStringList{QStringLiteral("Home side"), QStringLiteral("The Draw"), QStringLiteral("Late entry")}));
    {
        auto selections = Market->Selections().ReadLocked();
        EXPECT_DOUBLE_EQ(FindContender(*selections, 1, 0)->GetBackAmount(2.5), 100) << "prices stay";
    }
    // A named selection keeps its name.
    Market->ApplyMarketData(info, Lines({RunnerLine(1, QStringLiteral("Renamed")), RunnerLine(3, QStringLiteral("The Draw")),
                                         RunnerLine(4, QStringLiteral("Late entry"))}),
                            QString());
    EXPECT_EQ(SelectionNames().at(0), QStringLiteral("Home side"));
    EXPECT_EQ(RunnerCount(), 3);
    // The drawn name comes from the runner list, which takes the new names on each read, so it
    // shows Renamed while the selection still says Home side.
    EXPECT_EQ(Market->GetSelectionNameToDraw(1, 0), QStringLiteral("Renamed"));
}

// The selection id alone does not identify a runner here: 5 is listed at -1.5 and at 0.5, and each
// gets its own selection. Lookups have to pass both values.
TEST_F(MarketInfoApplyTest, HandicapRunnersAreTellApartByHandicap)
{
    Market->ApplyMarketData(MarketInfoText(1, 1, QStringLiteral("Asian Handicap"), Start, QStringLiteral("ASIAN_HANDICAP_DOUBLE_LINE")),
                            Lines({RunnerLine(5, QStringLiteral("Home"), -1.5), RunnerLine(5, QStringLiteral("Home"), 0.5),
                                   RunnerLine(6, QStringLiteral("Away"), 1.5)}),
                            QString());
    EXPECT_EQ(Market->Selections().Count(), 3);
    EXPECT_EQ(Market->GetSelectionNameToDraw(5, 0.5), QStringLiteral("Home +0.5"));
    // Handicaps match within a small tolerance: -1.5004 is 0.0004 away from the listed -1.5.
    EXPECT_EQ(Market->GetSelectionNameToDraw(5, -1.5004), QStringLiteral("Home -1.5"));
    // Handicap 1.5 is listed, but for runner 6; a half match gives an empty name.
    EXPECT_EQ(Market->GetSelectionNameToDraw(5, 1.5), QString());
    EXPECT_EQ(Market->GetSelectionNameToDraw(99, 0), QString());
}

// A runner with a race card entry becomes a TExtContender in the selections as well as in the
// runners, and one without stays a plain contender. The blanks around the file name are trimmed
// before the address is built, and the broken line adds no entry.
TEST_F(MarketInfoApplyTest, RaceCardMakesExtendedRunners)
{
    Market->ApplyMarketData(MarketInfoText(7, 1, QStringLiteral("7f"), Start),
                            Lines({RunnerLine(11, QStringLiteral("Alpha")), RunnerLine(12, QStringLiteral("Bravo"))}),
                            Lines({SilkLine(11, QStringLiteral(" 11.jpg "), 4, 6), QStringLiteral("broken|line")}));
    ASSERT_EQ(Market->CopySilks().size(), 1u);
    {
        auto selections = Market->Selections().ReadLocked();
        const auto* alpha = dynamic_cast<const TExtContender*>(FindContender(*selections, 11, 0));
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha->SaddleclothNumber(), QStringLiteral("4"));
        EXPECT_EQ(alpha->StallDraw(), QStringLiteral("6"));
        EXPECT_EQ(alpha->PicUrl(), QStringLiteral("https://content.example.com/feeds_images/Horses/SilkColours/11.jpg"));
        EXPECT_EQ(alpha->PicDescr(), QStringLiteral("Emerald green"));
        EXPECT_EQ(alpha->JockeyName(), QStringLiteral("J Jockey"));
        EXPECT_EQ(alpha->Trainer(), QStringLiteral("T Trainer"));
        EXPECT_EQ(alpha->AgeWeight(), QStringLiteral("5/9-7"));
        EXPECT_EQ(alpha->Form(), QStringLiteral("21-3"));
        EXPECT_EQ(alpha->DaysSinceLastRun(), 14);
        EXPECT_EQ(alpha->JockeyClaim(), QStringLiteral("3"));
        EXPECT_EQ(alpha->Wearing(), QStringLiteral("cheekpieces"));
        EXPECT_EQ(alpha->ContenderName(), QStringLiteral("Alpha"));
        const auto* bravo = FindContender(*selections, 12, 0);
        // Needed before the cast: a missing runner would also give null from dynamic_cast and pass
        // the next check.
        ASSERT_NE(bravo, nullptr);
        EXPECT_EQ(dynamic_cast<const TExtContender*>(bravo), nullptr);
    }
    {
        auto runners = Market->Runners().ReadLocked();
        EXPECT_NE(dynamic_cast<const TExtContender*>(FindContender(*runners, 11, 0)), nullptr);
    }
    // An empty race card keeps the last one; a new one replaces it.
    Market->ApplyMarketData(MarketInfoText(7, 1, QStringLiteral("7f"), Start),
                            RunnerLine(11, QStringLiteral("Alpha")), QString());
    EXPECT_EQ(Market->CopySilks().size(), 1u);
    Market->ApplyMarketData(MarketInfoText(7, 1, QStringLiteral("7f"), Start), RunnerLine(11, QStringLiteral("Alpha")),
                            Lines({SilkLine(21, QStringLiteral("21.jpg")), SilkLine(22, QString())}));
    const std::vector<TSilk> silks = Market->CopySilks();
    // The new race card replaces the old one and is not merged with it: the entry for 11 is gone.
    ASSERT_EQ(silks.size(), 2u);
    EXPECT_EQ(silks[0].SelectionId, 21);
    EXPECT_TRUE(silks[1].SilksURL.isEmpty()) << "no file, no address";
}

TEST_F(MarketInfoApplyTest, SilkAddressesComeFromTheLoginDomainsContentHost)
{
    // The key with the domain suffix wins over the plain one while that domain is set.
    Endpoints().Apply({{QStringLiteral("Content"), QStringLiteral("https://content.example.com")},
                       {QStringLiteral("Content_ldAU"), QStringLiteral("https://content-au.example.com")}});
    SetGlobalLoginDomain(ldAU);
    Market->ParseSilks(Lines({SilkLine(1, QStringLiteral("1.jpg")), SilkLine(2, QStringLiteral("../../x?y"))}));
    // The domain is switched back before the silks are copied, yet the ldAU host is expected:
    // addresses are built while parsing, not on reading.
    SetGlobalLoginDomain(ldCOM);
    const std::vector<TSilk> silks = Market->CopySilks();
    ASSERT_EQ(silks.size(), 2u);
    EXPECT_EQ(silks[0].SilksURL, QStringLiteral("https://content-au.example.com/feeds_images/Horses/SilkColours/1.jpg"));
    // A file name with path steps and a question mark gets no address, but the entry itself stays
    // in the list.
    EXPECT_TRUE(silks[1].SilksURL.isEmpty());
}

// A header that cannot be decoded is skipped without an exception, and the runner list that came
// with it is applied all the same.
TEST_F(MarketInfoApplyTest, UndecodableHeaderIsSkippedWithoutError)
{
    Market->ApplyMarketData(QStringLiteral("garbage"), RunnerLine(11, QStringLiteral("Alpha")), QString());
    QStringList badId = MarketInfoText(7, 1, QStringLiteral("7f"), Start).split(QLatin1Char('|'));
    badId[2] = QStringLiteral("not-a-number");
    Market->ApplyMarketData(badId.join(QLatin1Char('|')), RunnerLine(11, QStringLiteral("Alpha")), QString());
    EXPECT_EQ(Market->EventTypeId(), 0);
    EXPECT_TRUE(Market->StartChanges().empty());
    // Runner 11 came in with both calls and is matched the second time, so it is counted once.
    EXPECT_EQ(Market->Selections().Count(), 1);
}

// SameRemovedRunners ignores the order of the items but not their number. Handicaps are compared
// with a tolerance, so 0.5004 equals 0.5, while a factor of 11 against 10 or a new name makes the
// lists differ.
TEST_F(MarketInfoApplyTest, RemovedRunnerListsCompareByEveryField)
{
    const auto make = [](qint32 id, double handicap, double factor, TDateTime removal, const char* name) {
        auto runner = std::make_unique<TNonRunner>();
        runner->SetSelectionId(id);
        runner->SetHandicap(handicap);
        runner->SetReductionFactor(factor);
        runner->SetRemovalDateTime(removal);
        runner->SetRunnerName(QString::fromUtf8(name));
        return runner;
    };
    TNonRunners a;
    a.push_back(make(1, 0, 10, Start, "One"));
    a.push_back(make(2, 0.5, 20, Start, "Two"));
    struct TCase {
        const char* What;
        std::function<void(TNonRunners&)> Change;
        bool Same;
    };
    const TCase cases[] = {
        {"same items in another order", [&](TNonRunners& b) { std::swap(b[0], b[1]); }, true},
        {"handicap within tolerance", [](TNonRunners& b) { b[1]->SetHandicap(0.5004); }, true},
        {"another handicap", [](TNonRunners& b) { b[1]->SetHandicap(1.5); }, false},
        {"another factor", [](TNonRunners& b) { b[0]->SetReductionFactor(11); }, false},
        {"another name", [](TNonRunners& b) { b[0]->SetRunnerName(QStringLiteral("Uno")); }, false},
        {"another removal time", [](TNonRunners& b) { b[0]->SetRemovalDateTime(Start + 1); }, false},
        {"one more", [&](TNonRunners& b) { b.push_back(make(3, 0, 5, Start, "Three")); }, false},
        {"one less", [](TNonRunners& b) { b.pop_back(); }, false},
    };
    for (const TCase& c : cases) {
        TNonRunners b;
        // b needs items of its own: were they shared with a, a change would show in both lists and
        // they would still compare as the same.
        AssignNonRunners(b, a);
        c.Change(b);
        EXPECT_EQ(TReadOnlyMarket::SameRemovedRunners(a, b), c.Same) << c.What;
    }
    // The tolerance ends between these two values: 0.5009 is 0.0009 off and matches, 0.502 is
    // 0.002 off and does not. The result points at the item in the list, so it must not be used
    // after that item is gone.
    EXPECT_EQ(TReadOnlyMarket::FindRemovedRunner(a, 2, 0.5009), a[1].get());
    EXPECT_EQ(TReadOnlyMarket::FindRemovedRunner(a, 2, 0.502), nullptr);
    EXPECT_EQ(TReadOnlyMarket::FindRemovedRunner(a, 3, 0), nullptr);
    EXPECT_TRUE(Market->ParseRemovedRunners(QString()).empty());
    // Entries are split by bars and fields by commas. Only the first entry is usable: junk lacks
    // fields, and x,y,z,w has four but none is a number.
    EXPECT_EQ(Market->ParseRemovedRunners(QStringLiteral("1,0,5,") + QString(ZeroRecordDateTime)
                                          + QStringLiteral("|junk|x,y,z,w"))
                  .size(),
              1u);
}

} // namespace
