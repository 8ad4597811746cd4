/*
 * Times two jobs with Google Benchmark: building a rules page as HTML and comparing it with an
 * earlier build, and painting a soccer score board into an image. Each function prepares its data
 * once before its loop, so only the loop body is measured, and the two share no state. The board
 * is painted off screen but is still a Qt widget, so a QApplication has to exist before that
 * benchmark runs.
 */
#include <model/date_time.h>
#include <model/market_info.h>
#include <ui/marketview/rules_page.h>
#include <ui/marketview/score_boards.h>

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

// The market view builds its rules page at every header refresh and loads it
// only when it changed: building a typical page and finding it unchanged is
// what each refresh pays. Target: 30 µs.

namespace {

void BM_RulesPageUnchanged(benchmark::State& state)
{
    TNonRunners removed;
    for (int i = 0; i < 3; ++i) {
        auto runner = std::make_unique<TNonRunner>();
        runner->SetRunnerName(QStringLiteral("Withdrawn Runner %1").arg(i));
        runner->SetReductionFactor(7.5 + i);
        // The day falls as the hour rises: 15 December 09:30, 14 December 10:30, 13 December
        // 11:30, so the list runs from the latest removal to the earliest.
        runner->SetRemovalDateTime(EncodeDateTime(2026, 12, 15 - i, 9 + i, 30, 0, 0));
        removed.push_back(std::move(runner));
    }
    TRulesPageInput input;
    input.RulesText = QStringLiteral("<b>MARKET INFORMATION</b><br><br>For further information "
                                     "please see <a href=\"https://example.com/rules\">"
                                     "Rules &amp; Regs</a>.<br><br>Who will win this race? Betfair "
                                     "Non-Runner Rule applies. This market will "
                                     "turn in-play at the off with unmatched bets (excluding those "
                                     "with a \u201CKeep\u201D persistence) "
                                     "cancelled. Dead heat rules apply. Place terms: 3 places.");
    input.RulesText = input.RulesText.repeated(4);
    input.BettingType = mtOdds;
    input.NumberOfWinners = 1;
    input.ExchangeId = 1;
    // The input holds a plain pointer, so the list must outlive every build in the loop.
    input.RemovedRunners = &removed;
    input.StartTimeUtc = EncodeDateTime(2026, 12, 15, 18, 55, 0, 0);
    input.TimeZone = QStringLiteral("GMT");
    // A fixed time, 1 h 55 min before the start, keeps the input identical on every pass; a live
    // clock could change the page.
    input.Now = EncodeDateTime(2026, 12, 15, 17, 0, 0, 0);
    // Built outside the loop, so the reference page adds nothing to the measured time.
    const QString last = BuildRulesPage(input).Html;
    for (auto _ : state) {
        const TRulesPage page = BuildRulesPage(input);
        benchmark::DoNotOptimize(page.Html == last);
    }
}
BENCHMARK(BM_RulesPageUnchanged)->Unit(benchmark::kMicrosecond);

// A 1300 px soccer board in the second half with six goals and four cards,
// painted into an image as the screen would. Target: 0.5 ms.
void BM_SoccerBoardPaint(benchmark::State& state)
{
    TSoccerScoreBoard board;
    board.setFont(QFont(QStringLiteral("Tahoma"), 10));
    board.resize(1300, 10);
    board.SetHomeTeamName(QStringLiteral("Arsenal"));
    board.SetAwayTeamName(QStringLiteral("Chelsea"));
    board.SetCompetitionName(QStringLiteral("English Premier League"));
    // The scores match the goal lists below, four and two, and no event is later than the 67th
    // minute.
    board.SetHomeTeamScore(4);
    board.SetAwayTeamScore(2);
    board.SetStatus(QStringLiteral("67'"));
    board.SetHomeGoals({{12, QStringLiteral("Saka")}, {30, QStringLiteral("Havertz")},
        {30, QStringLiteral("Rice")}, {58, QStringLiteral("Odegaard")}});
    board.SetAwayGoals({{33, QStringLiteral("Palmer")}, {61, QStringLiteral("Jackson")}});
    board.SetHomeCards(
        {{20, QStringLiteral("Rice"), scYellow}, {49, QStringLiteral("White"), scYellow}});
    board.SetAwayCards(
        {{44, QStringLiteral("Caicedo"), scYellow}, {61, QStringLiteral("Caicedo"), scRed}});
    // Sized after the setters have run, so the image fits the board as it then stands.
    QImage image(board.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        board.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
// The 0.5 ms target reads as 500 in this unit.
BENCHMARK(BM_SoccerBoardPaint)->Unit(benchmark::kMicrosecond);

} // namespace
