// The live score boards: their geometry, what they paint, their hints, and
// the market view filling them from the score service's data.
#include <automation/auto_market.h>
#include <market/score_service.h>
#include <market/soccer_scores.h>
#include <market/tennis_scores.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <ui/controls/dpi_utils.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/fr_soccer_scoreboard.h>
#include <ui/marketview/market_view_host.h>
#include <ui/marketview/score_board_layout.h>
#include <ui/marketview/score_boards.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Checks the score boards from the bottom up: the functions that compute columns, timeline
// positions and bar fills, then the widgets painted into images, then a market view frame fed from
// the score lists. The painting tests set values, grab the widget and look for colours in areas
// worked out with the same layout functions, so they follow the font height. The market view tests
// write a record into a score list, bind a market with the same event id and read the boards back.
// The lists and the host outlive a test, so the fixture resets them.
const QColor LiveGreen(0x10, 0xD4, 0x40);

TEST(ScoreBoardLayout, TennisColumns)
{
    // Two sets still reserve three columns and four sets reserve five. The longer of the two lists
    // decides, so one player's missing scores do not narrow the board.
    EXPECT_EQ(TennisSetColumnCount(QStringLiteral("6,4"), QStringLiteral("3")), 3);
    EXPECT_EQ(TennisSetColumnCount(QStringLiteral("6,4,3,2"), QStringLiteral("4,6,6,1")), 5);
    EXPECT_EQ(TennisSetColumnCount(QStringLiteral("6,4,3,2,1"), QStringLiteral("")), 5);
    // Besides the three set columns the area holds two more, each twice the height of 16 wide: 5 x
    // 32 = 160, so it starts at 240.
    EXPECT_EQ(TennisScoreAreaLeft(400, 3, 16), 400 - 5 * 32);
    // An answer naming more sets than a match has still gets five columns.
    EXPECT_EQ(TennisSetColumnCount(QStringLiteral("6,4,3,2,1,7"), QStringLiteral("1")), 5);
    EXPECT_EQ(TennisSetColumnCount(QStringLiteral("6,").repeated(100000), QString()), 5);
    // Shown is cut to the limit passed in, while Count keeps the number of sets in the answer. The
    // difference tells a caller that the latest set is not among those drawn.
    const TTennisSets sets = TennisSets(QStringLiteral("6,4,3,2,1,7,5"), 5);
    EXPECT_EQ(sets.Shown, QStringList({QStringLiteral("6"), QStringLiteral("4"), QStringLiteral("3"),
                                       QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(sets.Count, 7);
    EXPECT_EQ(TennisSets(QStringLiteral("6,4"), 5).Shown, QStringList({QStringLiteral("6"), QStringLiteral("4")}));
    // An empty list still counts as one entry, not none.
    EXPECT_EQ(TennisSets(QString(), 3).Count, 1);
}

TEST(ScoreBoardLayout, SoccerTimelineAndSpread)
{
    // With a 5 px margin the halves run 5..195 and 205..395 on 400 px.
    EXPECT_EQ(SoccerMinuteX(0, 400, 5), 5);
    EXPECT_EQ(SoccerMinuteX(45, 400, 5), 195);
    // Each half is 190 px wide here. Minute 46 is 1/45 into the second half, 205 + 4.2 = 209, so
    // it lands beyond the 10 px gap.
    EXPECT_EQ(SoccerMinuteX(46, 400, 5), 209);
    EXPECT_EQ(SoccerMinuteX(90, 400, 5), 395);
    EXPECT_EQ(SoccerMinuteX(120, 400, 5), 395);
    // On 1300 px a half is 640 px wide: 5 + 640 x 30 / 45 = 431.7, rounded to 432.
    EXPECT_EQ(SoccerMinuteX(30, 1300, 5), 432);
    // Two goals of one side at 30' with a 12 px ball: no room on 400 px, a
    // little on 1300 px.
    EXPECT_EQ(SoccerItemCentres(30, 2, 12, 400, 5), (std::vector<int> {132, 132}));
    // The two centres are 3 px apart, less than the 12 px of a ball, so the balls still overlap
    // but can be told apart.
    EXPECT_EQ(SoccerItemCentres(30, 2, 12, 1300, 5), (std::vector<int> {430, 433}));
    EXPECT_EQ(SoccerItemCentres(30, 1, 12, 1300, 5), (std::vector<int> {432}));
    // Minutes past 90 (or below 0) shared by items spread as at the end.
    EXPECT_EQ(SoccerItemCentres(93, 3, 12, 1300, 5), SoccerItemCentres(90, 3, 12, 1300, 5));
    EXPECT_EQ(SoccerItemCentres(-2, 2, 12, 1300, 5), SoccerItemCentres(0, 2, 12, 1300, 5));

    // 67' is 74.4 % of 90 minutes; the 24.4 points beyond the half are doubled to 48.9 % of the
    // second bar. 30' is 33.3 %, doubled to 66.7 % of the first. Time added to the first half, as
    // in 45'+2, must not start the second bar, and a text that is neither a minute nor HT or FT
    // leaves both empty.
    const struct {
        const char* status;
        double first, second;
    } progress[] = {{"HT", 100, 0}, {"FT", 100, 100}, {"67'", 100, (67 * 100.0 / 90 - 50) * 2},
        {"30'", 30 * 200.0 / 90, 0}, {"", 0, 0}, {"Postponed", 0, 0}, {"45'+2", 100, 0}};
    for (const auto& p : progress) {
        const double value = SoccerMatchProgress(QString::fromLatin1(p.status));
        EXPECT_NEAR(SoccerFirstHalfFill(value), p.first, 1e-9) << p.status;
        EXPECT_NEAR(SoccerSecondHalfFill(value), p.second, 1e-9) << p.status;
    }
    EXPECT_NEAR(SoccerSecondHalfFill(SoccerMatchProgress(QStringLiteral("67'"))), 48.89, 0.01);
    EXPECT_EQ(SoccerBallName(12), QStringLiteral("BALL_12"));
    // There is no ball of 16, so it falls back to 15; 30 ends at 24.
    EXPECT_EQ(SoccerBallName(16), QStringLiteral("BALL_15"));
    EXPECT_EQ(SoccerBallName(18), QStringLiteral("BALL_18"));
    EXPECT_EQ(SoccerBallName(21), QStringLiteral("BALL_21"));
    EXPECT_EQ(SoccerBallName(30), QStringLiteral("BALL_24"));
}

// Whether a pixel of the area is of the colour's kind (glyphs are smoothed,
// so texts are looked for by hue, not exact value).
bool HasColour(const QImage& image, const QRect& area, const QColor& colour)
{
    // Only LiveGreen selects the green test. Any other colour passed in makes the function look
    // for near-white, whatever that colour is.
    const bool green = colour == LiveGreen;
    // The area is clipped to the image. One wholly outside it has no pixels to visit and gives
    // false, so a check that a colour is absent proves something only for an area on the board.
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right());
             ++x) {
            const QColor c = image.pixelColor(x, y);
            // LiveGreen itself is 16, 212, 64, and 212 passes both limits, 76 and 104. The slack
            // admits glyph edges blended with the background, while white fails because its
            // channels are equal.
            if (green ? c.green() > c.red() + 60 && c.green() > c.blue() + 40
                      : c.red() > 200 && c.green() > 200 && c.blue() > 200)
                return true;
        }
    return false;
}

QImage Shot(QWidget& widget)
{
    // Grabbing renders a widget even if it was never shown, which the tennis tests rely on. Image
    // pixels equal widget coordinates at a device pixel ratio of 1, as the area checks assume.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(TennisScoreBoard, ServerDotAndGreenOnlyWhileInProgress)
{
    TTennisScoreBoard board;
    // Only the width of 600 matters: the board keeps to its own height of three text rows, as
    // checked below.
    board.resize(600, 10);
    board.SetPlayer1Name(QStringLiteral("Nadal"));
    board.SetPlayer2Name(QStringLiteral("Federer"));
    board.SetPlayer1SetScores(QStringLiteral("6,4"));
    board.SetPlayer2SetScores(QStringLiteral("3,2"));
    board.SetPlayer1PointsWon(QStringLiteral(" 30 "));
    board.SetPlayer2PointsWon(QStringLiteral("15"));
    // No status is set before the first shot, so a new board has to paint as a match in progress.
    board.SetServing(tsPlayer1);
    EXPECT_EQ(board.Player1PointsWon(), QStringLiteral("30"));
    const int h = QFontMetrics(board.font()).height();
    EXPECT_EQ(board.height(), 3 * h);
    const int nameEnd
        = h / 4 + QFontMetrics(board.font()).horizontalAdvance(QStringLiteral("Nadal"));
    // The dot is looked for in a square one row high, directly after the name of the serving
    // player.
    const QRect dotArea(nameEnd, 0, h, h);
    // Five columns of 2 * h reach from x0 to the right edge: three for the sets, and the points in
    // the last 4 * h.
    const int x0 = TennisScoreAreaLeft(600, 3, h);
    const QRect pointsArea(x0 + 6 * h, 0, 4 * h, 2 * h);
    QImage image = Shot(board);
    EXPECT_TRUE(HasColour(image, dotArea, LiveGreen));
    EXPECT_TRUE(HasColour(image, pointsArea, LiveGreen));
    // The current set (column 2) is green, the first is not.
    EXPECT_TRUE(HasColour(image, QRect(x0 + 2 * h, 0, 2 * h, h), LiveGreen));
    EXPECT_FALSE(HasColour(image, QRect(x0, 0, 2 * h, 2 * h), LiveGreen));

    // The serving player stays set, so the dot disappears because of the status alone. The points
    // are still painted, now in white.
    board.SetStatus(stFinished);
    image = Shot(board);
    EXPECT_FALSE(HasColour(image, dotArea, LiveGreen));
    EXPECT_FALSE(HasColour(image, pointsArea, LiveGreen));
    EXPECT_FALSE(HasColour(image, QRect(0, 0, 600, 3 * h), LiveGreen));
    EXPECT_TRUE(HasColour(image, pointsArea, Qt::white));
}

// Thousands of sets in the answer: the board draws five set columns and the
// points beside them, the names keep their place.
TEST(TennisScoreBoard, AnAnswerOfThousandsOfSetsDrawsFiveColumns)
{
    TTennisScoreBoard board;
    board.resize(600, 10);
    // Ten thousand sixes and a final 3 make 10001 sets for one player against a single set for the
    // other.
    board.SetPlayer1SetScores(QStringLiteral("6,").repeated(10000) + QStringLiteral("3"));
    board.SetPlayer2SetScores(QStringLiteral("4"));
    const int h = QFontMetrics(board.font()).height();
    const int x0 = TennisScoreAreaLeft(600, 5, h);
    // Seven columns of 2 * h must leave some board at the left, because a pixel is sampled at x0 -
    // 2.
    ASSERT_GT(x0, 10);
    const QImage image = Shot(board);
    // Both samples lie below the two players' rows, on either side of the score area's left edge,
    // where the background colour changes.
    EXPECT_EQ(QColor(image.pixel(x0 + 1, 2 * h + 1)), QColor(0x23, 0x23, 0x23)) << "the score area";
    EXPECT_EQ(QColor(image.pixel(x0 - 2, 2 * h + 1)), QColor(0x33, 0x33, 0x33)) << "the board left of it";
    // The last set drawn is no current set: the current one is not shown.
    EXPECT_FALSE(HasColour(image, QRect(x0, 0, 10 * h, h), LiveGreen));
}

// Base of the tests on one soccer board 400 px wide. The board is really shown, since the hints
// depend on mouse moves reaching an exposed window. Row height and margin come from the board's
// own font, so the tests are not tied to one font size.
class SoccerBoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Board.resize(400, 10);
        Board.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Board));
    }
    TSoccerRows Rows() const { return SoccerRows(QFontMetrics(Board.font()).height()); }
    // The middle of the third row, where the bars are. Without a timeline the board has two rows
    // and this point lies below it.
    int BarY() const { return 2 * Rows().RowHeight + Rows().RowHeight / 2; }

    TSoccerScoreBoard Board;
};

TEST_F(SoccerBoardTest, BeforeKickOffTwoRowsWithTheDate)
{
    EXPECT_FALSE(Board.HasTimeline());
    EXPECT_EQ(Board.height(), 2 * Rows().RowHeight);
    QImage image = Shot(Board);
    const QRect secondRow(0, Rows().RowHeight, 400, Rows().RowHeight);
    // The row is checked while still empty, so the white found after SetStartTime can only come
    // from the date.
    EXPECT_FALSE(HasColour(image, secondRow, Qt::white));
    Board.SetStartTime(EncodeDateTime(2024, 3, 9, 15, 0, 0, 0));
    image = Shot(Board);
    EXPECT_TRUE(HasColour(image, secondRow, Qt::white));
    // A score alone brings in the timeline row; no status is needed.
    Board.SetHomeTeamScore(1);
    EXPECT_EQ(Board.height(), 3 * Rows().RowHeight);
}

TEST_F(SoccerBoardTest, TheBarsFollowTheMatch)
{
    const TSoccerRows rows = Rows();
    const int firstMid = SoccerMinuteX(22, 400, rows.Margin);
    const int secondStart = SoccerMinuteX(47, 400, rows.Margin);
    // 20 of 45 minutes is 44 % of the second bar and 27 of 45 is 60 %, so these two points lie on
    // either side of the 48.9 % filled at 67'.
    const int secondAt48 = SoccerMinuteX(45 + 20, 400, rows.Margin);
    const int secondAt60 = SoccerMinuteX(45 + 27, 400, rows.Margin);
    // Takes a new shot on every call, so it sees the status set just before.
    const auto green = [&](int x) {
        const QColor c = Shot(Board).pixelColor(x, BarY());
        return c.green() > c.red() + 40;
    };
    Board.SetStatus(QStringLiteral("HT"));
    EXPECT_TRUE(green(firstMid));
    EXPECT_FALSE(green(secondStart));
    Board.SetStatus(QStringLiteral("FT"));
    EXPECT_TRUE(green(firstMid));
    EXPECT_TRUE(green(SoccerMinuteX(88, 400, rows.Margin)));
    // 67': the second half filled to about 48.9 %.
    Board.SetStatus(QStringLiteral("67'"));
    EXPECT_TRUE(green(secondStart));
    EXPECT_TRUE(green(secondAt48));
    EXPECT_FALSE(green(secondAt60));
}

TEST_F(SoccerBoardTest, HintsNameTheCardsAndGoalsUnderThePointer)
{
    Board.SetStatus(QStringLiteral("60'"));
    // One name is padded with blanks and one is empty: the hint trims the first and drops the
    // comma along with the second.
    Board.SetHomeCards({{20, QStringLiteral(" Smith "), scYellow}, {20, QString(), scRed},
        {70, QStringLiteral("Jones"), scYellow}});
    Board.SetAwayGoals({{55, QStringLiteral("Kane")}});
    // Two cards in one place: both, with their colours.
    QTest::mouseMove(&Board, Board.CardRect(Board.HomeCards(), 0).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Board.Hint().Text().isEmpty(); }, WaitMs));
    EXPECT_EQ(Board.Hint().Text(), QStringLiteral("20', yellow, Smith\n20', red"));
    // The card at 70' stands alone, so its hint leaves the colour out.
    const QRect single = Board.CardRect(Board.HomeCards(), 2);
    QTest::mouseMove(&Board, single.center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Board.Hint().Text() == QStringLiteral("70', Jones"); }, WaitMs));
    // The hint window ends more than 3 px above the pointer and so does not lie under it.
    EXPECT_LT(
        Board.Hint().Window()->geometry().bottom(), Board.mapToGlobal(single.center()).y() - 3);
    QTest::mouseMove(&Board, Board.GoalRect(Board.AwayGoals(), 0).center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Board.Hint().Text() == QStringLiteral("55', Kane"); }, WaitMs));
    // Nothing under the pointer: the hint goes.
    QTest::mouseMove(&Board, QPoint(2, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Board.Hint().Window() == nullptr; }, WaitMs));
    // Items of another board are not this board's.
    TCardCollection other {{1, QString(), scRed}};
    EXPECT_THROW(Board.CardRect(other, 0), std::logic_error);
}

TEST(StringTable, ColumnsGrowKeepingTextsAndHintsFollowThePointer)
{
    TStringTable table;
    table.resize(600, 40);
    table.SetCell(0, 0, QStringLiteral("a"));
    // Cells are addressed by column, then row: this text sits in the third row, which the height
    // of three rows has to cover.
    table.SetCell(4, 2, QStringLiteral("e"));
    table.SetColHint(1, QStringLiteral("Second"));
    table.SetColCount(19);
    EXPECT_EQ(table.Cell(0, 0), QStringLiteral("a"));
    EXPECT_EQ(table.Cell(4, 2), QStringLiteral("e"));
    EXPECT_EQ(table.Cell(18, 2), QString());
    EXPECT_EQ(table.height(), 3 * table.RowHeight());
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // The second column starts where the first ends. Its hint belongs to the top row, so the same
    // x one row further down has to close it.
    const int secondLeft = table.ColWidth(0);
    QTest::mouseMove(&table, QPoint(secondLeft + 2, 2));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return table.Hint().Text() == QStringLiteral("Second"); }, WaitMs));
    QTest::mouseMove(&table, QPoint(secondLeft + 2, table.RowHeight() + 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return table.Hint().Window() == nullptr; }, WaitMs));
}

// ---- The market view's boards ----------------------------------------------------------------

constexpr qint32 SoccerEventId = 29000001;
constexpr qint32 TennisEventId = 29000002;

// An open market tied to the score records by its event id. Type 1 goes with the soccer board and
// type 2 with the tennis board. The market id is the event id plus one, so looking up scores by
// market id would find no record.
std::shared_ptr<TAutoMarket> SportMarket(qint32 eventTypeId, qint32 eventId)
{
    auto market = std::make_shared<TAutoMarket>(1, eventId + 1);
    auto info = market->MarketInfo().WriteLocked();
    info->SetMarketName(QStringLiteral("Match Odds"));
    info->SetEventTypeId(eventTypeId);
    info->SetEventId(eventId);
    info->SetCompName(QStringLiteral("Premier League"));
    info->SetInplayDelay(5);
    info->SetMarketStatus(QStringLiteral("OPEN"));
    return market;
}

// Neighbouring figures differ within a team and between teams: base 1 gives 1 goal, 2 corners and
// 3 yellow cards, base 2 gives 2, 3 and 4. A value put in the wrong cell therefore shows.
TTeamStats Stats(int base)
{
    TTeamStats stats;
    stats.PossessionTime = 55;
    stats.Goals = base;
    stats.Corners = base + 1;
    stats.RedCards = 0;
    stats.YellowCards = base + 2;
    stats.Attacks = 40;
    stats.DangerousAttacks = 20;
    stats.Passes = -1;
    return stats;
}

// Runs a whole market view frame over the score lists. The host is set before the frame is built
// and unset after it is destroyed, so the frame has a host for its whole life. The lists are
// emptied last, which keeps records from reaching the next test.
class MarketViewScoresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMarketViewHost(&Host);
        Settings = std::make_unique<TSettings>(QString(), QString());
        Frame = std::make_unique<TMarketViewFrame>(nullptr, Settings.get());
        Frame->resize(1066, 668);
        Frame->show();
    }
    void TearDown() override
    {
        Frame.reset();
        SetMarketViewHost(nullptr);
        ClearSSDataList(SoccerScoreList());
        ClearTSDataList(TennisScoreList());
    }
    // Adds the event and fills the record found for it under the list's lock; a second call
    // overwrites the fields. With stats false the away team's statistics keep their defaults while
    // the home team has its own, and that must be enough to hide the table.
    TSSData* PutSoccer(bool stats)
    {
        AddSoccerScoreEvent(SoccerEventId);
        auto items = SoccerScoreList().LockList();
        TSSData* record = FindScoreEvent(*items, SoccerEventId);
        record->HomeTeamName = QStringLiteral("Arsenal");
        record->AwayTeamName = QStringLiteral("Chelsea");
        record->HomeScore = 2;
        record->AwayScore = 1;
        record->MatchStatus = QStringLiteral("HT");
        record->ServerLastUpdated = Clock().Now();
        record->HomeGoals = {{12, QStringLiteral("Saka")}, {40, QStringLiteral("Odegaard")}};
        record->AwayGoals = {{33, QStringLiteral("Palmer")}};
        record->HomeCards = {{20, ctYellow, QStringLiteral("Rice")}};
        record->HomeTeamStats = Stats(2);
        record->AwayTeamStats = stats ? Stats(1) : TTeamStats();
        return record;
    }
    // Waits until the view has left its initial page. A failed ASSERT here ends this helper but
    // not the test that called it, so the callers check the board's visibility with an ASSERT of
    // their own.
    void Bind(const std::shared_ptr<TAutoMarket>& market)
    {
        Frame->SetMarket(market);
        static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame->plInitPage->isVisible(); }, WaitMs));
    }

    TLadderHost Host;
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TMarketViewFrame> Frame;
};

TEST_F(MarketViewScoresTest, TheSoccerBoardShowsTheMatchAndItsStatistics)
{
    PutSoccer(true);
    Settings->FFootballStatsExpanded = true;
    // The frame has settings separate from those it was made from, so the option is set in both,
    // and the cache is updated before the market is bound.
    Frame->Settings()->FFootballStatsExpanded = true;
    Frame->Settings()->UpdateOptionsCache();
    Bind(SportMarket(1, SoccerEventId));
    TSoccerScoreboardFrame& frame = *Frame->SoccerScoreboardFrame1;
    ASSERT_TRUE(frame.isVisible());
    EXPECT_FALSE(Frame->TennisScoreBoard1->isVisible());
    const TSoccerScoreBoard& board = *frame.SoccerScoreBoard1;
    EXPECT_EQ(board.HomeTeamName(), QStringLiteral("Arsenal"));
    EXPECT_EQ(board.HomeTeamScore(), 2);
    EXPECT_EQ(board.Status(), QStringLiteral("HT"));
    EXPECT_EQ(board.CompetitionName(), QStringLiteral("Premier League"));
    EXPECT_EQ(board.HomeGoals().size(), 2u);
    EXPECT_EQ(board.HomeCards().front().FaultBy, QStringLiteral("Rice"));
    EXPECT_TRUE(frame.plArrow->isVisible());
    EXPECT_TRUE(frame.stStats->isVisible());
    // Row 0 holds the headings, row 1 the home team and row 2 the away team. The 2 in the away row
    // is its corners, base 1 plus one.
    EXPECT_EQ(frame.stStats->Cell(0, 1), QStringLiteral("Arsenal"));
    EXPECT_EQ(frame.stStats->Cell(1, 1), QStringLiteral("55%"));
    EXPECT_EQ(frame.stStats->Cell(3, 2), QStringLiteral("2"));
    EXPECT_EQ(frame.stStats->Cell(18, 1), QStringLiteral("-"));
    EXPECT_EQ(frame.stStats->Cell(1, 0), QStringLiteral("Poss"));
    EXPECT_EQ(frame.stStats->ColHint(15), QStringLiteral("Injures"));

    // Collapsing stores the choice; the next board starts collapsed.
    QTest::mouseClick(frame.btnShowHide, Qt::LeftButton);
    EXPECT_FALSE(frame.stStats->isVisible());
    EXPECT_FALSE(Frame->Settings()->FFootballStatsExpanded);
    // ... and reaches the settings the frame was made from.
    EXPECT_FALSE(Settings->FFootballStatsExpanded);
    // Refills the board from the list. Had the click changed only the table and not the setting,
    // this call would expand it again.
    Frame->ShowSoccerScore();
    EXPECT_FALSE(frame.StatsExpanded());

    // A team without statistics: no arrow, no table.
    PutSoccer(false);
    Frame->ShowSoccerScore();
    EXPECT_FALSE(frame.plArrow->isVisible());
    EXPECT_FALSE(frame.stStats->isVisible());
    // The setting off hides the board although data exist.
    Frame->Settings()->FShowFootballLiveScore = false;
    Frame->ShowSoccerScore();
    EXPECT_FALSE(frame.isVisible());
}

TEST_F(MarketViewScoresTest, TheTennisBoardKeepsAStatusItDoesNotKnow)
{
    AddTennisScoreEvent(TennisEventId);
    {
        // Here and below the list is locked in a block of its own, so the lock is released before
        // the view is asked to read the list.
        auto items = TennisScoreList().LockList();
        TTSData* record = FindScoreEvent(*items, TennisEventId);
        record->ResponseCode = QStringLiteral("OK");
        record->EventStatus = QStringLiteral("IN_PROGRESS");
        record->Player1Name = QStringLiteral("Nadal");
        record->Player2Name = QStringLiteral("Federer");
        record->Player1SetScores = QStringLiteral("6,4");
        record->Player2SetScores = QStringLiteral("3,2");
        // The record numbers the serving player; 2 has to arrive as tsPlayer2.
        record->Server = 2;
        record->ServerLastUpdated = Clock().Now();
    }
    Bind(SportMarket(2, TennisEventId));
    TTennisScoreBoard& board = *Frame->TennisScoreBoard1;
    ASSERT_TRUE(board.isVisible());
    EXPECT_EQ(board.Serving(), tsPlayer2);
    EXPECT_EQ(board.Status(), stInProgress);
    {
        auto items = TennisScoreList().LockList();
        FindScoreEvent(*items, TennisEventId)->EventStatus = QStringLiteral("FINISHED");
    }
    Frame->ShowTennisScore();
    EXPECT_EQ(board.Status(), stFinished);
    {
        auto items = TennisScoreList().LockList();
        FindScoreEvent(*items, TennisEventId)->EventStatus = QStringLiteral("SUSPENDED");
        FindScoreEvent(*items, TennisEventId)->ServerLastUpdated = Clock().Now();
    }
    // The service's data are not valid with such a status: the board goes,
    // keeping what it showed.
    Frame->ShowTennisScore();
    EXPECT_EQ(board.Status(), stFinished);
    EXPECT_FALSE(board.isVisible());
    // The soccer board must not take the place the tennis board leaves.
    EXPECT_FALSE(Frame->SoccerScoreboardFrame1->isVisible());
}

} // namespace
