/*
 * Declares the tennis board, the soccer board and the text grid, with the goal and card items a
 * caller hands over and the hint window the soccer board and grid each hold. A caller sets values
 * through the writers, and the widgets paint themselves from their stored copies in paintEvent.
 * Changes that affect the rows go through the private AdjustHeight. The soccer board also exposes
 * its item rectangles and hint text, the same ones its own mouse handling and painting use.
 */
#pragma once

#include <model/date_time.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

// A forward declaration is enough for the unique_ptr below, but the widgets holding a hint must
// then define their destructors where QLabel is complete.
class QLabel;

// Painted live score boards over a dark background. Each writer stores a
// changed value and repaints; with AutoSize on a board's height follows its
// font.

enum TTennisServing { tsNone, tsPlayer1, tsPlayer2 };
// In progress, the points and current set are green and the event time is shown; once finished
// they are white and the server's dot is gone.
enum TTennisStatus { stInProgress, stFinished };
enum TSoccerCard { scYellow, scRed };

// A goal on the timeline. Goals of one side with the same minute are drawn side by side in the
// order of the collection.
struct TGoalItem {
    int Minute = 0;
    // May be left empty; the hint then shows the minute alone.
    QString Scorer;
};
using TGoalCollection = std::vector<TGoalItem>;

// A card on the timeline, spread within its minute like the goals. Its type picks the fill colour,
// and is named in the hint only when several cards are hit at once.
struct TCardItem {
    int Minute = 0;
    QString FaultBy;
    TSoccerCard CardType = scYellow;
};
using TCardCollection = std::vector<TCardItem>;

// The small window a board shows its hint in: its bottom edge 4 px above the
// pointer, its left at the pointer.
class TBoardHint {
public:
    // Takes the pointer in screen coordinates. A maxWidth below 50 is raised to 50.
    void Show(const QString& text, const QPoint& globalPointer, int maxWidth);
    void Hide();
    // The text shown; empty while no hint is shown.
    QString Text() const;
    // Null while no hint is shown. The window belongs to this object and is destroyed by Hide, so
    // the pointer must not be kept.
    QWidget* Window() const;

private:
    // Existing means shown: there is no separate visibility flag.
    std::unique_ptr<QLabel> FWindow;
};

// Three text rows: each player with set scores and points, then the time or "Finished", the
// competition and the column captions. It has no hints and handles no mouse events.
class TTennisScoreBoard : public QWidget {
    Q_OBJECT

public:
    explicit TTennisScoreBoard(QWidget* parent = nullptr);

    QString Player1Name() const { return FPlayer1Name; }
    void SetPlayer1Name(const QString& value);
    QString Player2Name() const { return FPlayer2Name; }
    void SetPlayer2Name(const QString& value);
    QString Player1SetScores() const { return FPlayer1SetScores; }
    void SetPlayer1SetScores(const QString& value);
    QString Player2SetScores() const { return FPlayer2SetScores; }
    void SetPlayer2SetScores(const QString& value);
    // Returned without the surrounding blanks the caller may have passed.
    QString Player1PointsWon() const { return FPlayer1PointsWon; }
    void SetPlayer1PointsWon(const QString& value);
    QString Player2PointsWon() const { return FPlayer2PointsWon; }
    void SetPlayer2PointsWon(const QString& value);
    // The dot after the server's name is drawn only while the match is in progress.
    TTennisServing Serving() const { return FServing; }
    void SetServing(TTennisServing value);
    TTennisStatus Status() const { return FStatus; }
    void SetStatus(TTennisStatus value);
    TDateTime EventTime() const { return FEventTime; }
    void SetEventTime(TDateTime value);
    QString CompetitionName() const { return FCompetitionName; }
    void SetCompetitionName(const QString& value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AdjustHeight();
    // Defined in the source file, which is enough because it is private and used only there.
    template <class T> void Store(T& field, const T& value);

    QString FPlayer1Name, FPlayer2Name;
    QString FPlayer1SetScores, FPlayer2SetScores;
    QString FPlayer1PointsWon, FPlayer2PointsWon;
    TTennisServing FServing = tsNone;
    TTennisStatus FStatus = stInProgress;
    TDateTime FEventTime = 0;
    QString FCompetitionName;
    bool FAutoSize = true;
};

// Two rows before the match, with the teams and the start time, and three once HasTimeline holds,
// with the score, the status and the timeline of goals and cards.
class TSoccerScoreBoard : public QWidget {
    Q_OBJECT

public:
    explicit TSoccerScoreBoard(QWidget* parent = nullptr);
    ~TSoccerScoreBoard() override;

    QString HomeTeamName() const { return FHomeTeamName; }
    void SetHomeTeamName(const QString& value);
    QString AwayTeamName() const { return FAwayTeamName; }
    void SetAwayTeamName(const QString& value);
    int HomeTeamScore() const { return FHomeTeamScore; }
    void SetHomeTeamScore(int value);
    int AwayTeamScore() const { return FAwayTeamScore; }
    void SetAwayTeamScore(int value);
    // "HT" and "FT" are drawn as words and other texts as given; the same text also sets how far
    // the timeline is filled.
    QString Status() const { return FStatus; }
    void SetStatus(const QString& value);
    TDateTime StartTime() const { return FStartTime; }
    void SetStartTime(TDateTime value);
    QString CompetitionName() const { return FCompetitionName; }
    void SetCompetitionName(const QString& value);
    const TGoalCollection& HomeGoals() const { return FHomeGoals; }
    void SetHomeGoals(const TGoalCollection& value);
    const TGoalCollection& AwayGoals() const { return FAwayGoals; }
    void SetAwayGoals(const TGoalCollection& value);
    const TCardCollection& HomeCards() const { return FHomeCards; }
    void SetHomeCards(const TCardCollection& value);
    const TCardCollection& AwayCards() const { return FAwayCards; }
    void SetAwayCards(const TCardCollection& value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

    // Whether the timeline row is drawn: a status, or a goal scored.
    bool HasTimeline() const;
    // Where an item of a collection is drawn (in board coordinates).
    QRect GoalRect(const TGoalCollection& goals, int index) const;
    // Both functions take only this board's own collections, recognised by address, and throw
    // std::logic_error for another one. The index must be valid.
    QRect CardRect(const TCardCollection& cards, int index) const;
    // The hint for a pointer at `point`; empty when nothing is under it.
    QString HintAt(const QPoint& point) const;
    const TBoardHint& Hint() const { return FHint; }
    const QImage& Ball() const { return FBall; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void AdjustHeight();
    int TextHeight() const;
    // Pass resize for a field that HasTimeline reads, so that the height follows.
    template <class T> void Store(T& field, const T& value, bool resize = false);
    template <class Item>
    QRect ItemRect(const std::vector<Item>& items, int index, QSize size, int centreY) const;

    QString FHomeTeamName, FAwayTeamName;
    int FHomeTeamScore = 0;
    int FAwayTeamScore = 0;
    QString FStatus;
    TDateTime FStartTime = 0;
    QString FCompetitionName;
    // The addresses of these members tell the home side from the away side, so they must stay four
    // separate objects.
    TGoalCollection FHomeGoals, FAwayGoals;
    TCardCollection FHomeCards, FAwayCards;
    bool FAutoSize = true;
    // Made once in the constructor; its size is also the size of a goal's rectangle.
    QImage FBall;
    TBoardHint FHint;
};

// A small grid of texts with hints on its header row.
class TStringTable : public QWidget {
    Q_OBJECT

public:
    explicit TStringTable(QWidget* parent = nullptr);
    ~TStringTable() override;

    int ColCount() const { return FColCount; }
    void SetColCount(int value);
    int RowCount() const { return FRowCount; }
    void SetRowCount(int value);
    QColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(const QColor& value) { FBackgroundColor = value; }
    QColor GridLineColor() const { return FGridLineColor; }
    void SetGridLineColor(const QColor& value) { FGridLineColor = value; }
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor& value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

    // Both indexes must lie below the current counts; they are not checked.
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    QString ColHint(int col) const;
    void SetColHint(int col, const QString& text);

    int RowHeight() const { return FRowHeight; }
    int ColWidth(int col) const;
    const TBoardHint& Hint() const { return FHint; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Brings the cells and hints in line with the counts, so it must run after either count
    // changes.
    void Resize();
    void AdjustHeight();

    int FColCount = 5;
    int FRowCount = 3;
    QColor FBackgroundColor = QColor(0x33, 0x33, 0x33);
    QColor FGridLineColor = Qt::white;
    QColor FFontColor = Qt::white;
    bool FAutoSize = true;
    // Zero until the constructor's first AdjustHeight, then 1.5 text heights, rounded.
    int FRowHeight = 0;
    // Indexed by row, then by column.
    std::vector<QStringList> FCells;
    QStringList FColHints;
    TBoardHint FHint;
};

// The ball picture of a size's name ("BALL_12" .. "BALL_24").
QImage SoccerBallPicture(const QString& name);
