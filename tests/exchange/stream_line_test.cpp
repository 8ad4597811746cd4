/*
 * Checks the parser that reads the head fields of a stream line, and the text helpers that split
 * comma lists and mask the session in printed lines. The parser has three outcomes the tests keep
 * apart: true for a line it took, false for text that is not a well-formed object, and
 * EStreamFormatError for a field of the wrong kind. One parser and one line object may be used
 * again for the next text, so old fields must not show through. Large lines are read with each
 * kernel the processor runs, copied or padded in place, to check both the fields and the memory
 * kept.
 */
#include <exchange/stream_api.h>
#include <exchange/stream_line.h>
#include <tests/exchange/stream_api_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <random>
#include <string>
#include <vector>

TEST(StreamLineTest, ReadsTheHeadFields)
{
    TStreamLineParser parser;
    TStreamLine line;
    ASSERT_TRUE(parser.Parse(R"({"op":"mcm","id":"12","initialClk":"I","clk":"C","pt":1,"ct":"SUB_IMAGE",)"
                             R"("mc":[{"id":"1.2","rc":[{"id":5}]}],"status":503})",
                             line));
    // The head id comes as the text "12" and reads as a number. The ids nested inside "mc" must
    // not overwrite it.
    EXPECT_EQ(line.Op, "mcm");
    EXPECT_EQ(line.Id, 12);
    EXPECT_EQ(line.InitialClk, "I");
    EXPECT_EQ(line.Clk, "C");
    EXPECT_EQ(line.Ct, "SUB_IMAGE");
    EXPECT_TRUE(line.Status503);

    ASSERT_TRUE(parser.Parse(R"({"op":"status","statusCode":"FAILURE","errorCode":"E","errorMessage":null,)"
                             R"("connectionClosed":true})",
                             line));
    EXPECT_EQ(line.Op, "status");
    // The same line object was filled by the first message with id 12 and status 503. This message
    // has neither, so 0 here and false below show that each parse starts from cleared fields.
    EXPECT_EQ(line.Id, 0);
    EXPECT_EQ(line.ErrorCode, "E");
    EXPECT_TRUE(line.ErrorMessage.empty());
    EXPECT_TRUE(line.ConnectionClosed);
    EXPECT_FALSE(line.Status503);
}

TEST(StreamLineTest, NonObjectsAreNotTakenAndWrongKindsRaise)
{
    TStreamLineParser parser;
    TStreamLine line;
    // These give false and do not raise: empty text, values that are not objects, and objects with
    // broken syntax. A number such as 01 belongs here too, since JSON allows no leading zero.
    for (const char* text : {"", "x", "[1]", "\"op\"", "7", R"({"op":"status")", R"({"op" "status"})",
                             R"({"op":"status","connectionClosed":trje})", R"({"op":"status","id":3e})",
                             R"({"op":"status","id":-})", R"({"op":"status","id":01})"})
        EXPECT_FALSE(parser.Parse(text, line)) << text;
    // These are well-formed objects whose fields have the wrong kind or range, so they raise.
    // 4294967296 is 2 to the power 32 and does not fit a 32-bit id.
    for (const char* text : {R"({"op":1})", R"({"id":"1.5"})", R"({"id":"12a"})", R"({"id":""})",
                             R"({"id":2.5})", R"({"id":4294967296})", R"({"ct":["x"]})",
                             R"({"connectionClosed":1})"})
        EXPECT_THROW(parser.Parse(text, line), EStreamFormatError) << text;
    // A status other than an integer is no error, only not 503.
    ASSERT_TRUE(parser.Parse(R"({"op":"mcm","status":"503"})", line));
    EXPECT_FALSE(line.Status503);
}

TEST(StreamLineTest, SeededMutationsNeverCrash)
{
    std::vector<std::string> samples = {
        R"({"op":"connection","connectionId":"002-051134157842-432409"})",
        R"({"op":"status","id":2,"statusCode":"SUCCESS","connectionClosed":false})",
        R"({"op":"mcm","id":2,"clk":"APIDAO4EAK8D","pt":1471370165625,"ct":"HEARTBEAT"})",
        R"({"op":"ocm","id":"3","initialClk":"x","clk":"y","oc":[{"id":"1.1","orc":[{"id":5,"uo":[]}]}]})",
    };
    // Recorded exchange lines, when they are at hand.
    const QString resources = FixturesDir() + QStringLiteral("/betfair/tests/resources");
    // A missing directory gives an empty list, and the test then runs on the four samples above.
    for (const QString& name : QDir(resources).entryList({QStringLiteral("streaming_*.json")})) {
        QFile file(resources + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            samples.push_back(file.readAll().trimmed().left(4000).toStdString());
    }
    // The seed is fixed, so the generator gives the same sequence in each run and a failure can be
    // repeated.
    std::mt19937 random(4242);
    TStreamLineParser parser;
    int parsed = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = MutatedStreamLine(samples[random() % samples.size()], random, 6);
        TStreamLine line;
        // EStreamFormatError is the one exception a mutated line may raise. Another type would
        // leave the loop and fail the test.
        try {
            parsed += parser.Parse(text, line) ? 1 : 0;
        } catch (const EStreamFormatError&) {
        }
    }
    // Some mutated lines must still parse, or the loop would have tried nothing but rejection.
    EXPECT_GT(parsed, 0);
}

TEST(StreamLineTest, CommaItemsHonourQuotes)
{
    struct TCase {
        const char* Text;
        std::vector<std::string> Items;
    };
    // Items stay texts, so "1.10" keeps its last zero. Blanks around items and a comma at the end
    // add nothing, a comma within quotes does not split, and a doubled quote within quotes stands
    // for one quote.
    const TCase cases[] = {
        {"", {}},
        {"1.2,1.10", {"1.2", "1.10"}},
        {R"("1.10","1.2")", {"1.10", "1.2"}},
        {" 1.1 , 1.2 ,", {"1.1", "1.2"}},
        {R"("a,b",c)", {"a,b", "c"}},
        {R"("a""b")", {"a\"b"}},
        {R"("1.1" , "1.2")", {"1.1", "1.2"}},
    };
    for (const TCase& entry : cases) {
        std::vector<std::string> items;
        for (const QString& item : SplitCommaItems(QString::fromUtf8(entry.Text)))
            items.push_back(item.toStdString());
        EXPECT_EQ(items, entry.Items) << entry.Text;
        EXPECT_EQ(CountCommaItems(QString::fromUtf8(entry.Text)), static_cast<int>(entry.Items.size())) << entry.Text;
    }
}

TEST(StreamLineTest, PrintedLinesMaskTheSession)
{
    EXPECT_EQ(MaskedStreamLine(R"({"op":"authentication", "id":1, "appKey":"k", "session":"tok/en+1"})"),
              R"({"op":"authentication", "id":1, "appKey":"k", "session":"***"})");
    // The escaped quote inside the value does not end it, so the whole of a\"b is masked. The word
    // session as the value of x is left alone, since only the key counts.
    EXPECT_EQ(MaskedStreamLine(R"({"session" : "a\"b", "x":"session"})"), R"({"session" : "***", "x":"session"})");
    EXPECT_EQ(MaskedStreamLine(R"({"op":"heartbeat", "id":2})"), R"({"op":"heartbeat", "id":2})");
    // A value with no closing quote is masked to the end of the line, and no quote is added.
    EXPECT_EQ(MaskedStreamLine(R"({"session":"unterminated)"), R"({"session":"***)");
}

// A subscription's image is one line of megabytes; a market may send nothing
// after it for a long time, so its buffers must not wait for the next line.
TEST(StreamLineTest, ALargeLinesBuffersAreGivenBackOnceRead)
{
    std::string items;
    // The 12000 items make a line of roughly 625,000 characters.
    for (int i = 0; i < 12000; ++i)
        items += std::string(i ? "," : "") + R"({"id":"1.)" + std::to_string(i) + R"(","rc":[{"id":5,"atb":[[1.5,20.25]]}]})";
    const std::string plain = R"({"op":"mcm","id":7,"clk":"big","ct":"SUB_IMAGE","mc":[)" + items + "]}";
    // With a definition the line takes the general reader.
    const std::string general = R"({"op":"mcm","id":7,"clk":"big","ct":"SUB_IMAGE","mc":[{"id":"1.1","marketDefinition":{"status":"OPEN"}},)"
                                + items + "]}";
    constexpr std::size_t bound = 1024 * 1024;
    for (const char* kernel : {"icelake", "haswell", "westmere", "fallback"}) {
        if (!TStreamLineParser::KernelRunsHere(kernel))
            continue;
        SCOPED_TRACE(kernel);
        for (const std::string* text : {&plain, &general}) {
            for (const bool padded : {false, true}) {
                TStreamLineParser parser(kernel);
                TStreamLine line;
                // The padded copy is a named variable so that the text read in place still exists
                // when the fields are checked.
                const std::string copy = PaddedStreamLine(*text);
                const bool read = padded ? parser.ParsePadded(copy, line) : parser.Parse(*text, line);
                ASSERT_TRUE(read);
                EXPECT_LT(parser.HeldBytes(), bound);
                // The line's texts are still there.
                EXPECT_EQ(line.Op, "mcm");
                EXPECT_EQ(line.Ct, "SUB_IMAGE");
                EXPECT_EQ(line.Clk, "big");
            }
        }
    }
}

// An image line of megabytes grows the reader's buffers; the ordinary line
// after it gives them back. Every line still reads whole, in either order,
// copied or in place, with every reader this processor runs.
TEST(StreamLineTest, LargeAndSmallLinesAlternate)
{
    std::string items;
    for (int i = 0; i < 12000; ++i)
        items += std::string(i ? "," : "") + R"({"id":"1.)" + std::to_string(i) + R"(","rc":[{"id":5,"atb":[[1.5,20.25]]}]})";
    const std::string large = R"({"op":"mcm","id":7,"clk":"big","ct":"SUB_IMAGE","mc":[)" + items + "]}";
    ASSERT_GT(large.size(), 512u * 1024);
    const std::string small = R"({"op":"mcm","id":8,"clk":"small","mc":[{"id":"1.2"}]})";
    for (const char* kernel : {"icelake", "haswell", "westmere", "fallback"}) {
        if (!TStreamLineParser::KernelRunsHere(kernel))
            continue;
        SCOPED_TRACE(kernel);
        // One parser serves all twelve reads. The order of texts covers each step between sizes:
        // large to small, small to small, small to large and large to large.
        TStreamLineParser parser(kernel);
        for (const bool padded : {false, true}) {
            for (const std::string* text : {&large, &small, &small, &large, &large, &small}) {
                TStreamLine line;
                const std::string copy = PaddedStreamLine(*text);
                const bool read = padded ? parser.ParsePadded(copy, line) : parser.Parse(*text, line);
                ASSERT_TRUE(read);
                EXPECT_EQ(line.Op, "mcm");
                EXPECT_EQ(line.Clk, text == &large ? "big" : "small");
                EXPECT_EQ(line.Id, text == &large ? 7 : 8);
            }
        }
    }
}
