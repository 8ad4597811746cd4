// Damaged navigation documents, search answers and My Markets files: each
// either reads or raises, never crashes.
#include <app/navigation/market_menu.h>
#include <app/navigation/market_menu_data.h>
#include <app/navigation/market_search.h>

#include <model/object_file.h>
#include <ui/controls/my_list_box2.h>
#include <tests/support/test_support.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// A valid document to start from, with one branch through a group to a match and one to a race
// meeting that also holds a RACE node, so that the edits hit several kinds of node.
const char* const MutatedMenuText =
    R"({"type":"GROUP","name":"ROOT","id":0,"children":[{"type":"EVENT_TYPE","name":"Soccer","id":1,"children":[)"
    R"({"type":"GROUP","name":"Sweden","id":11,"children":[{"type":"EVENT","name":"Malmö FF v AIK","id":5,)"
    R"("countryCode":"SE","children":[{"type":"MARKET","name":"Match Odds","id":"1.77","exchangeId":"1",)"
    R"("marketType":"MATCH_ODDS","marketStartTime":"2026-03-05T12:00:00.000Z","numberOfWinners":1}]}]}]},)"
    R"({"type":"EVENT_TYPE","name":"Horse Racing","id":7,"children":[{"type":"GROUP","name":"GB","id":71,)"
    R"("children":[{"type":"EVENT","name":"Ascot (GB) 5th Mar","id":8,"children":[{"type":"RACE","name":"x",)"
    R"("id":"1.9"},{"type":"MARKET","name":"R1 2m4f Hcap","id":"1.88","marketType":"WIN",)"
    R"("marketStartTime":"2026-03-05T14:05:00.000Z"}]}]}]}]})";

// The second result lacks the event type, competition, event name and market time, so absent
// fields are met even where no edit falls.
const char* const SearchText =
    R"([{"marketId":"1.101","marketName":"Match Odds","description":{"bettingType":"ODDS",)"
    R"("marketTime":"2026-03-05T12:00:00.000Z"},"eventType":{"id":"7","name":"Horse Racing"},)"
    R"("competition":{"id":"3","name":"Cup"},"event":{"id":"500","name":"A v B","openDate":"2026-03-05T12:00:00.000Z"}},)"
    R"({"marketId":"1.102","marketName":"Win","description":{"bettingType":"ODDS"},"event":{"id":"501"}}])";

// Works on its own copy, so each call starts from the intact text. It makes one to six edits, each
// at a random byte.
QByteArray Mutate(QByteArray text, std::mt19937& random)
{
    const int edits = 1 + static_cast<int>(random() % 6);
    // A removal can empty the text, and the modulo by its size below would then divide by zero, so
    // the loop ends first.
    for (int e = 0; e < edits && !text.isEmpty(); ++e) {
        const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(text.size()));
        switch (random() % 4) {
        case 0:
            // The string has 11 characters, mostly JSON punctuation, so the index runs from 0 to
            // 10 and never picks the terminating null.
            text[at] = "{}[]\",:.0a-"[random() % 11];
            break;
        case 1:
            text.remove(at, 1 + static_cast<qsizetype>(random() % 20));
            break;
        case 2:
            // Repeats up to 15 bytes from elsewhere in the text, which can double keys, brackets
            // or parts of ids.
            text.insert(at, text.mid(static_cast<qsizetype>(random() % static_cast<unsigned>(text.size())), 15));
            break;
        default:
            // Any byte value may appear, including ones that are not valid UTF-8. The conversion
            // to QString replaces those, so the parser sees odd characters but well-formed text.
            text[at] = static_cast<char>(random() % 256);
            break;
        }
    }
    return text;
}

// Fills every node the way a user opening each of them would.
void OpenAll(const TMarketMenuData& data, TNewBFMenuItem* root, TNewBFMenuItem* node, int depth)
{
    data.PopulateNode(root, nullptr, node);
    // Puts a bound on the walk whatever the damaged document describes. The intact one reaches
    // depth 4, at the markets; a node at depth 7 is still filled, but its children are not
    // visited.
    if (depth > 6)
        return;
    for (int i = 0; i < node->ChildItems.Count(); ++i)
        if (node->ChildItems.Items(i)->MenuItemType != itMarket)
            OpenAll(data, root, node->ChildItems.Items(i), depth + 1);
}

} // namespace

TEST(NavigationMutation, DamagedDocumentsAndAnswersNeverCrash)
{
    // A fixed seed gives the same 2000 documents on every run, so a failing round can be repeated.
    std::mt19937 random(20261215);
    // One searcher serves all rounds, so each answer is displayed over whatever the one before
    // left behind.
    TMarketSearcher searcher;
    for (int round = 0; round < 2000; ++round) {
        const QString menu = QString::fromUtf8(Mutate(QByteArray(MutatedMenuText), random));
        // A raise is an accepted outcome, and it skips only the rest of this block: the search
        // half of the round still runs.
        try {
            TMarketMenuData data(QStringLiteral("/nonexistent"));
            TMenuLoadResult result;
            // Builds by hand the result that a load would deliver, so the damaged document is
            // installed without any download.
            result.Replaced = true;
            result.Menu = std::make_shared<const nlohmann::json>(MenuDocument::ParseMenu(menu));
            data.Install(result);
            TNewBFMenuItem root;
            OpenAll(data, &root, &root, 0);
        } catch (const std::exception&) {
        }
        TMarketSearchData search;
        search.SetSearchRes(QString::fromUtf8(Mutate(QByteArray(SearchText), random)));
        try {
            search.DisplaySearchRes(searcher);
        } catch (const std::exception&) {
        }
        if (searcher.EventList().Count() > 0) {
            // Runs the end of a search over events taken from a damaged answer, including those
            // kept from an answer that raised half way. The count is not checked; getting through
            // is the test.
            searcher.EndSearch();
            searcher.ResList()->Items().Count();
        }
    }
}

TEST(NavigationMutation, DamagedMyMarketsFilesLoadEmptyOrWhole)
{
    RegisterObjectFileClasses();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TMarketMenu3 menu;
    // Both folders are the same, so there is no separate older copy from which entries could come.
    menu.SetMyMarketsFolders(folder.path(), folder.path());
    menu.AddMyMarket(QStringLiteral("Match Odds"), 77, 1, mtOdds, 46000, QStringLiteral("A v B - Match Odds"),
                     QString());
    menu.AddMyMarket(QStringLiteral("Win"), 88, 1, mtAHDouble, 46001, QStringLiteral("Ascot - Win"),
                     QStringLiteral("x"));
    // The menu writes the starting file itself, so the damage is done to the format that saves
    // really produce.
    menu.SaveMyMarkets();
    QFile file(menu.MyMarketsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();
    std::mt19937 random(4711);
    for (int round = 0; round < 300; ++round) {
        // Always damages the original and not the last round's output, so damage does not pile up
        // and each round is independent of the one before.
        const QByteArray text = MutateObjectLines(original, random, {"mtUnknown", "mtFixedOdds", "-1", "''"});
        QFile out(menu.MyMarketsFile());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        // Closed before the refresh, so the whole text is on disk when the menu reads it.
        out.close();
        // There is no catch here, unlike in the test above: the refresh has to deal with a damaged
        // file itself, and a raise fails the test.
        ASSERT_TRUE(menu.BeginRefreshMarkets());
        menu.EndRefreshMarkets();
        // The original holds two entries. The looser limit of four allows for damage that changes
        // the number, but would still catch entries adding up over the 300 refreshes.
        EXPECT_LE(menu.GetMyMarketCount(), 4);
    }
}
