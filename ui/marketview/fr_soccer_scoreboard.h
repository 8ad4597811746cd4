#pragma once

#include <QFrame>

class QToolButton;
class QWidget;
class TSoccerScoreBoard;
class TStringTable;

// The soccer score board with its collapsible table of team statistics.
class TSoccerScoreboardFrame : public QFrame {
    Q_OBJECT

public:
    // The statistics columns: header, hint.
    static constexpr int StatsColumnCount = 19;

    explicit TSoccerScoreboardFrame(QWidget* parent = nullptr);

    bool StatsEnabled() const { return FStatsEnabled; }
    void SetStatsEnabled(bool value);
    // Expanded is the arrow button's tag 1.
    bool StatsExpanded() const;
    void SetStatsExpanded(bool value);
    // The score panel takes the board's height.
    void UpdateScorePanelSize();
    void btnShowHideClick();

    QWidget* plScore = nullptr;
    QWidget* plData = nullptr;
    TSoccerScoreBoard* SoccerScoreBoard1 = nullptr;
    QWidget* plArrow = nullptr;
    QToolButton* btnShowHide = nullptr;
    TStringTable* stStats = nullptr;

signals:
    // The arrow was clicked (after the toggle).
    void ShowHideClicked();

private:
    bool FStatsEnabled = false;
};

// The up (expanded) and down (collapsed) arrow pictures of the button.
QPixmap SoccerStatsArrow(bool up);
