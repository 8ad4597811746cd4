#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class TExtContender;

// Where the mouse cursor is on the screen; none when it cannot be read. The
// grid reads QCursor::pos() unless a test sets its own source.
using TCursorPosSource = std::function<std::optional<QPoint>()>;

// The pop-up with a runner's race-card details the market grid shows while
// the mouse rests on a horse's name: nine lines of a bold label and its
// value, in the tool-tip colours. A tool-tip window that never takes the
// focus; its owner, the grid, creates, moves and frees it.
class TMarketViewHint : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketViewHint)

public:
    // Gap between the text box and the window's left and top edges.
    static constexpr int TextLeft = 8;
    static constexpr int TextTop = 4;
    // The box the details are measured in, and what the window adds to it.
    static constexpr int MeasureBox = 400;
    static constexpr int ExtraWidth = 32;
    static constexpr int ExtraHeight = 8;
    // What activation adds to the height.
    static constexpr int ActivateExtraHeight = 4;

    explicit TMarketViewHint(QWidget* owner);

    // Copies the runner's race-card details.
    void AssignRunner(const TExtContender& runner);

    // The nine lines as drawn: the translated label with ": " and the value
    // (none for a stall draw of "0" or a jockey claim that is no integer).
    std::vector<std::pair<QString, QString>> Lines() const;
    // The size the details need: every label, ": " and raw value measured in
    // bold, word-wrapped in the measuring box, plus the extra width and height.
    QSize CalcHintSize() const;
    // Takes the caption and the bounds, 4 pixels taller, moved back inside the
    // available area of its screen where it sticks out below, right or left,
    // and shows the window without activating it.
    void ActivateHint(QRect rect, const QString& hint);

    QString JockeyName, SaddleclothNumber, StallDraw, Trainer, AgeWeight, Form, JockeyClaim,
        Wearing;
    int DaysSinceLastRun = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont BoldFont() const;
};
