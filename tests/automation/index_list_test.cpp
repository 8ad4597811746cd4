/*
 * Checks the reading of index lists such as "1,3-5,E2" in layers: tokens, syntax items, single
 * places and finally positions in a list of known size. Syntax items keep their text, and numbers
 * are worked out later, so a text can be well formed and still fail when its positions are asked
 * for. The last test sends random texts through the position and place readers.
 */
#include "rule_values_fixture.h"

#include <automation/index_list.h>

#include <model/exception.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <random>
#include <vector>

namespace {

// The items of a list written back: "1", "3-5", "E2".
QStringList Items(const QString& text)
{
    QStringList items;
    // The items share a base type, so the dynamic type tells a single place from a range. An item
    // of neither type would be missing from the result.
    for (const auto& item : ParseIndexList(text)) {
        if (const auto* index = dynamic_cast<const TIndex*>(item.get()))
            items << index->Index;
        else if (const auto* range = dynamic_cast<const TRange*>(item.get()))
            items << range->FromIndex + QLatin1Char('-') + range->ToIndex;
    }
    return items;
}


} // namespace

TEST(IndexListTest, PlacesAndRangesInTheOrderOfTheText)
{
    struct TCase {
        const char* Text;
        const char* Items; // joined by "|"
    };
    // Items keep the spelling and order of the text: "5-2" is not turned round, "007" keeps its
    // zeros and "e2" its case. Blanks and one trailing comma are dropped.
    const TCase cases[] = {
        {"1,3-5,E2", "1|3-5|E2"},
        {"5-2", "5-2"},
        {"1,", "1"},
        {"", ""},
        {" \t 1 , 3 -\t5 ,e2 , ", "1|3-5|e2"},
        {"E-e7", "E-e7"},
        {"007", "007"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Items(QLatin1String(c.Text)).join(QLatin1Char('|')), QLatin1String(c.Items));
    }
}

TEST(IndexListTest, SyntaxErrorsNameTheToken)
{
    struct TCase {
        const char* Text;
        const char* Message;
    };
    // "Unknown item" comes where a place was expected, "Unexpected item" where a comma, a dash or
    // the end could follow. At the end of the text the named token is empty, as for "1-". The wide
    // blank's literal is split because the hex escape would otherwise take in the digit 3.
    const TCase cases[] = {
        {",1", "Unknown item \",\""},
        {"1-x", "Unknown item \"x\""},
        {"1 2", "Unexpected item \"2\""},
        {"1,,2", "Unknown item \",\""},
        {"1-", "Unknown item \"\""},
        {"-1", "Unknown item \"-\""},
        {"1-2-3", "Unexpected item \"-\""},
        {"E2x", "Unexpected item \"x\""},
        {"3;4", "Unexpected item \";\""},
        {"12\xE2\x80\x83" "3", "Unexpected item \"3\""}, // a wide blank is skipped, and ends the number
        {"\xC3\xA9" "1", "Unknown item \"\xC3\xA9\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ErrorOf([&] { ParseIndexList(QString::fromUtf8(c.Text)); }), QString::fromUtf8(c.Message));
    }
}

TEST(IndexListTest, TheScanerTellsOfEachItem)
{
    // Handlers run while the text is being read, so a listener may have acted on part of a list
    // before the error is raised.
    QStringList heard;
    TMyScaner scaner;
    scaner.SetOnIndex([&](TObject* sender, const QString& index) {
        EXPECT_EQ(sender, &scaner);
        heard << QStringLiteral("index ") + index;
    });
    scaner.SetOnRange([&](TObject* sender, const QString& from, const QString& to) {
        EXPECT_EQ(sender, &scaner);
        heard << QStringLiteral("range ") + from + QLatin1Char(' ') + to;
    });
    // Items before a syntax error have been told.
    EXPECT_EQ(ErrorOf([&] { scaner.Parse(QStringLiteral("2,E1-4,x")); }), QStringLiteral("Unknown item \"x\""));
    EXPECT_EQ(heard, QStringList({QStringLiteral("index 2"), QStringLiteral("range E1 4")}));
}

TEST(IndexListTest, TheTokenizer)
{
    // The parser stands on its first token once constructed, so the loop reads before it calls
    // NextToken. Blanks yield no token, and a character with no meaning of its own comes back as
    // its own code.
    TMyParser parser(QStringLiteral(" 12,E-e3 ?"));
    const std::vector<std::pair<char16_t, QString>> expected = {
        {TMyParser::toNumber, QStringLiteral("12")}, {u',', QStringLiteral(",")},
        {TMyParser::toFromEnd, QStringLiteral("E")}, {u'-', QStringLiteral("-")},
        {TMyParser::toFromEnd, QStringLiteral("e3")}, {u'?', QStringLiteral("?")},
        {TMyParser::toEOF, QString()},
    };
    for (const auto& [token, text] : expected) {
        EXPECT_EQ(parser.Token(), token);
        EXPECT_EQ(parser.TokenString(), text);
        parser.NextToken();
    }
    // The loop has already stepped past the end, so this shows that NextToken stays at toEOF.
    EXPECT_EQ(parser.Token(), TMyParser::toEOF);
}

TEST(IndexListTest, ReadingAPlace)
{
    struct TCase {
        const char* Text;
        bool Ok;
        int Number;
        bool FromEnd;
    };
    // In these cases the result is false just for the empty text. Other unreadable numbers return
    // true with -1, so a caller must check the number as well. Stray letters are skipped ("x7y"
    // gives 7), a dot or comma makes the number unreadable, and 2147483648 no longer fits an int.
    const TCase cases[] = {
        {"3", true, 3, false},
        {"E2", true, 2, true},
        {"e12", true, 12, true},
        {"E", true, -1, true},
        {"x7y", true, 7, false},
        {"1.5", true, -1, false},
        {"1,000", true, -1, false},
        {"2147483647", true, 2147483647, false},
        {"2147483648", true, -1, false},
        {"E99999999999999999999", true, -1, true},
        {"", false, -1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        int number = 0;
        bool fromEnd = false;
        EXPECT_EQ(ParseIndexText(QLatin1String(c.Text), number, fromEnd), c.Ok);
        EXPECT_EQ(number, c.Number);
        EXPECT_EQ(fromEnd, c.FromEnd);
    }
}

TEST(IndexListTest, PositionsInAListOfSelections)
{
    struct TCase {
        const char* Text;
        std::vector<int> Positions;
    };
    // Six selections: positions 0 to 5.
    const TCase cases[] = {
        {"1,3-5,E2", {0, 2, 3, 4}},
        {"5-2", {1, 2, 3, 4}},
        {"E1-E3", {3, 4, 5}},
        {"2,1-3,E5,2", {1, 0, 2}},
        {"E1,6", {5}},
        {"", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(IndexListPositions(QLatin1String(c.Text), 6, [](int position) { FAIL() << position; }),
                  c.Positions);
    }
}

TEST(IndexListTest, PlacesOutsideTheListAndUnreadablePlaces)
{
    // The caller says what a place outside the list means; a range with an
    // end outside is left out whole when the caller lets it pass.
    std::vector<int> outside;
    const auto note = [&outside](int position) { outside.push_back(position); };
    EXPECT_EQ(IndexListPositions(QStringLiteral("0,2,7,E9,3-99999999,E0,1-2"), 6, note), (std::vector<int>{1, 0}));
    // The reported positions are 0 - 1, 7 - 1, 6 - 9, 99999999 - 1 and 6 - 0. The huge range is
    // reported once by its bad end and not walked through.
    EXPECT_EQ(outside, (std::vector<int>{-1, 6, -3, 99999998, 6}));

    // The handler gets a zero-based position and adds 1 for the message, so E7 of six is position
    // -1 and shows as 0.
    const auto raise = [](int position) {
        throw Exception(QStringLiteral("Selection Index (%1) is out of range.").arg(position + 1));
    };
    EXPECT_EQ(ErrorOf([&] { IndexListPositions(QStringLiteral("1,E7"), 6, raise); }),
              QStringLiteral("Selection Index (0) is out of range."));
    EXPECT_EQ(ErrorOf([&] { IndexListPositions(QStringLiteral("2-9"), 6, raise); }),
              QStringLiteral("Selection Index (9) is out of range."));
    // A lone "E" passes the syntax but holds no number, so the error comes from the reading of the
    // place and the range handler is not asked.
    EXPECT_EQ(ErrorOf([&] { IndexListPositions(QStringLiteral("1,E"), 6, raise); }),
              QStringLiteral("Unable to parse Idx string \"E\""));
    EXPECT_EQ(ErrorOf([&] { IndexListPositions(QStringLiteral("1-99999999999"), 6, raise); }),
              QStringLiteral("Unable to parse Idx string \"99999999999\""));
    EXPECT_EQ(ErrorOf([&] { IndexListPositions(QStringLiteral("1 2"), 6, raise); }),
              QStringLiteral("Unexpected item \"2\""));
}

// Index lists come from strategy files and the user's typing: whatever the
// text, the reading gives positions or raises one of our exceptions.
TEST(IndexListTest, RandomTextsNeverCrash)
{
    std::mt19937 random(20261214);
    const char16_t alphabet[] = u"0123456789Ee,,--  \t.x;\x00e9\x2003";
    // The array also holds the terminating zero, which is left out of the draw. Comma, dash and
    // space stand twice in the alphabet and so come up more often.
    const int letters = static_cast<int>(std::size(alphabet)) - 1;
    std::uniform_int_distribution<int> pick(0, letters - 1);
    std::uniform_int_distribution<int> length(0, 24);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int i = length(random); i > 0; --i)
            text += QChar(alphabet[pick(random)]);
        // Every fiftieth text ends in digits too large for an int, which random digits alone would
        // seldom give.
        if (round % 50 == 0)
            text += QStringLiteral("99999999999");
        try {
            // The empty handler lets outside places pass, so this proves they are left out of the
            // result and not merely reported.
            const std::vector<int> positions = IndexListPositions(text, 8, [](int) {});
            for (const int position : positions)
                ASSERT_TRUE(position >= 0 && position < 8) << text.toStdString();
            ++accepted;
        } catch (const Exception&) {
        }
        // This call has no try around it: reading a single place must not raise, whatever the
        // text.
        int number = 0;
        bool fromEnd = false;
        ParseIndexText(text, number, fromEnd);
        EXPECT_GE(number, -1);
    }
    // Without enough accepted texts the range check above would hardly run.
    EXPECT_GT(accepted, 1000);
}
