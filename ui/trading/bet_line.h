#pragma once

#include <QString>
#include <Qt>

class QLabel;
class QWidget;
class TFloatEdit;
class TOddsEdit;

// The columns shared by the bet confirmation dialogs' heads and bet lines:
// runner, odds, stake, then up to three results (if win, if lose, if placed).
namespace BetLine {
inline constexpr int ColX[] = {8, 168, 298, 428, 528, 628};
inline constexpr int ColWidth[] = {152, 120, 120, 92, 92, 92};
inline constexpr int HeaderHeight = 20;
inline constexpr int LineHeight = 36;
// Body widths with two and with three result columns.
inline constexpr int NarrowBodyWidth = 628;
inline constexpr int WideBodyWidth = 728;
} // namespace BetLine

// A label in column col of a head or bet line, y pixels down.
QLabel* MakeBetLineLabel(const QString& name, const QString& text, QWidget* parent, int col, int y,
    int height, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

// Shows a runner's name, and the same as its tooltip, exactly as the exchange
// spelt it: names are outside text, never mark-up (which would let a name
// make Qt load pictures from local files).
void SetContenderText(QLabel* label, const QString& name);

// How the odds edit of a bet line steps with its arrows.
enum class TOddsStep { Ladder, Cent };

// A bet line of the given width: the runner's name in bold, the odds edit
// (1.01 .. 1000, showing 100) and the stake edit (0 .. 999999, showing 0) in
// their columns. The results are the caller's.
QWidget* MakeBetLinePanel(const QString& name, QWidget* parent, int width,
    const QString& contenderName, QLabel*& contender, TOddsEdit*& odds, TFloatEdit*& stake,
    TOddsStep step);
