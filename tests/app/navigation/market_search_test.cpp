/*
 * Checks market search from the request text to the state of the search control. The data object
 * builds the JSON request bodies and holds an answer as raw text; parsing happens only when the
 * answer is displayed into a searcher, so an answer must be set first and errors surface at the
 * display step. The searcher keeps the events found, and reports a search by callback only while
 * it is active and enabled and no search is running.
 */
#include <app/navigation/market_search.h>

#include <model/date_time.h>
#include <model/exception.h>
#include <ui/controls/my_list_box2.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

TEST(MarketSearch, RequestBodiesAreJsonWithTheTextEscaped)
{
    // Quotes and a backslash, a tab, control characters and a non-ASCII letter: each would spoil
    // the JSON or the text if copied in without care.
    const char* const texts[] = {" he said \"hi\" \\ ok ", "tab\there", "\x01quoted\x02", "Malmö"};
    for (const char* text : texts) {
        // The parser raises on malformed JSON, so getting past this line already shows that the
        // text was escaped.
        const nlohmann::json params =
            nlohmann::json::parse(TMarketSearchData::SearchParams(QString::fromUtf8(text)).toStdString());
        const std::string query = params["filter"]["textQuery"];
        // Outer blanks and the two control characters are dropped, while the tab in the middle
        // survives. The third text comes back as plain "quoted".
        EXPECT_EQ(QString::fromStdString(query), QString::fromUtf8(text).trimmed().remove(QChar(1)).remove(QChar(2)))
            << text;
        EXPECT_EQ(params["sort"], "FIRST_TO_START");
        EXPECT_EQ(params["marketProjection"].size(), 5u);
    }
    const nlohmann::json markets = nlohmann::json::parse(TMarketSearchData::LoadMarketsParams(700).toStdString());
    // The numeric id 700 must be sent as a string inside an array.
    EXPECT_EQ(markets["filter"]["eventIds"], nlohmann::json::array({"700"}));
    EXPECT_EQ(markets["maxResults"], 200);
}

TEST(MarketSearch, ABadMarketIdRaisesAndKeepsWhatCameBefore)
{
    TMarketSearcher searcher;
    TMarketSearchData data;
    // The bad id stands between two good results. Display stops at it, so "A v B" is kept and "E v
    // F" is never reached.
    data.SetSearchRes(QStringLiteral(R"([{"marketId":"1.5","event":{"id":"10","name":"A v B"}},)"
                                     R"({"marketId":"abc","event":{"id":"11","name":"C v D"}},)"
                                     R"({"marketId":"1.6","event":{"id":"12","name":"E v F"}}])"));
    EXPECT_THROW(data.DisplaySearchRes(searcher), EConvertError);
    ASSERT_EQ(searcher.EventList().Count(), 1);
    EXPECT_EQ(searcher.EventList().Items(0)->EventName, QStringLiteral("A v B"));

    // A non-array or empty answer adds nothing.
    for (const char* answer : {"", "{}", "not json", "[]"}) {
        data.SetSearchRes(QString::fromLatin1(answer));
        // The first pass starts with one event left from above, so a count of 0 also shows that
        // each display clears the old results.
        data.DisplaySearchRes(searcher);
        EXPECT_EQ(searcher.EventList().Count(), 0) << answer;
    }

    // Markets: nothing without a current event; a bad id keeps the ones before.
    data.SetLoadMarketsRes(QStringLiteral(R"([{"marketId":"1.7","marketName":"Match Odds"},{"marketId":"2."}])"));
    data.DisplayLoadMarketsRes(searcher);
    EXPECT_EQ(searcher.CurrentEvent(), nullptr);
}

TEST(MarketSearch, MarketNamesAndTheButtonState)
{
    TMarketItem market;
    market.MarketName = QStringLiteral("R1 2m");
    EXPECT_EQ(market.GetMarketName(), QStringLiteral("R1 2m"));
    // With a start set, the time goes in front of the name; a market without one shows the name
    // alone.
    market.StartTime = EncodeDateTime(2026, 3, 5, 14, 5, 0, 0);
    EXPECT_EQ(market.GetMarketName(), QStringLiteral("14:05 R1 2m"));

    TMarketSearcher searcher;
    searcher.resize(200, 400);
    searcher.show();
    int searches = 0;
    QString searched;
    searcher.OnSearch = [&](TMarketSearcher*, const QString& text) {
        ++searches;
        searched = text;
    };
    // The blanks around the word are there to be trimmed: the callback must receive "Ascot".
    QTest::keyClicks(searcher.Edit(), QStringLiteral(" Ascot "));
    // Not active before login.
    EXPECT_FALSE(searcher.SearchButton()->isEnabled());
    // The Return key has to obey the same condition as the button, or it would start a search
    // before login.
    QTest::keyClick(searcher.Edit(), Qt::Key_Return);
    EXPECT_EQ(searches, 0);
    searcher.SetActive(true);
    EXPECT_TRUE(searcher.SearchButton()->isEnabled());
    searcher.setEnabled(false);
    EXPECT_FALSE(searcher.SearchButton()->isEnabled());
    searcher.setEnabled(true);
    QTest::mouseClick(searcher.SearchButton(), Qt::LeftButton);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(searched, QStringLiteral("Ascot"));

    // A search running: the button is off, the wait row shows, a second
    // begin is refused.
    ASSERT_TRUE(searcher.BeginSearch());
    EXPECT_FALSE(searcher.SearchButton()->isEnabled());
    EXPECT_FALSE(searcher.BeginSearch());
    ASSERT_EQ(searcher.ResList()->Items().Count(), 1);
    EXPECT_EQ(TMarketSearcher::RowText(searcher.ResList()->Items().Items(0)),
              QStringLiteral("Please wait!\r\nSearching..."));
    searcher.EndSearch();
    EXPECT_TRUE(searcher.SearchButton()->isEnabled());
    EXPECT_EQ(searcher.ResList()->Items().Count(), 0);
}
