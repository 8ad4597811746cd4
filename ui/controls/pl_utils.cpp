/*
 * Turns profit and loss figures into coloured pieces of text and draws them as one line in a
 * widget. A setter stores its value and, when it differs, marks the line stale; the pieces are
 * rebuilt later, in UpdateLine, when LayoutText next measures or paints. Measuring and painting
 * share LayoutText, so an auto-sized label gets the width it then draws. Code that changes
 * FFigures or the font must set FLineStale, or the old line stays on screen.
 */
#include <ui/controls/pl_utils.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/paint_utils.h>

#include <model/betting_math.h>
#include <model/number_format.h>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

double ShownPL(double figure, bool netPL, double commission, double commissionDiscount)
{
    return netPL ? figure - CalcCommission(figure, commission, commissionDiscount) : figure;
}

QString PLFigureText(double shown, const QString& currencySign, const QString& plFormat)
{
    // The sign is text, not part of the pattern: a "0" or "." in it must not
    // become a digit place.
    const QString digits = FormatFloat(plFormat, shown);
    // The minus is taken off the digits and written again before the sign; digits without a
    // leading minus get the sign as they are.
    if (digits.startsWith(QLatin1Char('-')))
        return QLatin1Char('-') + currencySign + QStringView(digits).mid(1);
    return currencySign + digits;
}

std::vector<TPLPiece> WhatIfPLPieces(const TWhatIfPLFigures& f)
{
    std::vector<TPLPiece> pieces;
    // The colour follows the value after commission but before rounding: 0 takes PositiveColor,
    // while -0.001 takes NegativeColor even where the pattern rounds it to zero.
    const auto figure = [&](double value) {
        const double shown = ShownPL(value, f.NetPL, f.Commission, f.CommissionDiscount);
        pieces.push_back({PLFigureText(shown, f.CurrencySign, f.PLFormat), shown < 0 ? f.NegativeColor : f.PositiveColor});
    };
    const auto separator = [&] { pieces.push_back({QString::fromUtf16(kPLSeparator), clWindowText}); };
    // Serves the current and the what-if figures alike, so both halves of the line keep the same
    // order; single is used for mkWinOnly alone and place for mkEachWay alone.
    const auto figures = [&](double win, double place, double lose, double single) {
        switch (f.MarketKind) {
        case mkWinOnly: figure(single); break;
        case mkPlace:
            figure(win);
            separator();
            figure(lose);
            break;
        case mkEachWay:
            figure(win);
            separator();
            figure(place);
            separator();
            figure(lose);
            break;
        }
    };

    // Current figures that are zero are left out unless forced. The test covers only the figures
    // the market kind shows: with mkPlace a non-zero PL or PLIfPlace does not bring them up.
    bool current = f.ForceShowPL;
    switch (f.MarketKind) {
    case mkWinOnly: current = current || f.PL != 0; break;
    case mkPlace: current = current || f.PLIfWin != 0 || f.PLIfLose != 0; break;
    case mkEachWay: current = current || f.PLIfWin != 0 || f.PLIfPlace != 0 || f.PLIfLose != 0; break;
    }
    if (current)
        figures(f.PLIfWin, f.PLIfPlace, f.PLIfLose, f.PL);
    // What-if figures are written even when zero. The space parts the marker from the current
    // figures and is dropped when the marker opens the line.
    if (f.ShowFuturePL) {
        pieces.push_back({(pieces.empty() ? QString() : QStringLiteral(" ")) + QString::fromUtf16(kWhatIfMarker), clWindowText});
        figures(f.FuturePLIfWin, f.FuturePLIfPlace, f.FuturePLIfLose, f.FuturePL);
    }
    return pieces;
}

bool FuturePLDiffers(const TWhatIfPLFigures& f)
{
    // Differences below 0.005 count as none, so 10.004 against 10.00 is no change and 10.01 is.
    // The raw figures are compared, before commission and rounding.
    const auto differs = [](double future, double current) { return std::fabs(future - current) >= 0.005; };
    switch (f.MarketKind) {
    case mkWinOnly: return differs(f.FuturePL, f.PL);
    case mkPlace: return differs(f.FuturePLIfWin, f.PLIfWin) || differs(f.FuturePLIfLose, f.PLIfLose);
    case mkEachWay:
        return differs(f.FuturePLIfWin, f.PLIfWin) || differs(f.FuturePLIfPlace, f.PLIfPlace)
            || differs(f.FuturePLIfLose, f.PLIfLose);
    }
    return false;
}

TWhatIfPLLabel::TWhatIfPLLabel(QWidget* parent) : QWidget(parent) { }

// One path for the properties of type double, the field chosen by member pointer. A value that
// CompareDouble finds equal is not stored, so the getter keeps returning the earlier one.
void TWhatIfPLLabel::SetFigure(double TWhatIfPLFigures::*field, double value)
{
    if (CompareDouble(FFigures.*field, value) == 0)
        return;
    FFigures.*field = value;
    Changed();
}

void TWhatIfPLLabel::SetPL(double value)
{
    SetFigure(&TWhatIfPLFigures::PL, value);
}

void TWhatIfPLLabel::SetFuturePL(double value)
{
    SetFigure(&TWhatIfPLFigures::FuturePL, value);
}

void TWhatIfPLLabel::SetPLIfWin(double value)
{
    SetFigure(&TWhatIfPLFigures::PLIfWin, value);
}

void TWhatIfPLLabel::SetPLIfPlace(double value)
{
    SetFigure(&TWhatIfPLFigures::PLIfPlace, value);
}

void TWhatIfPLLabel::SetPLIfLose(double value)
{
    SetFigure(&TWhatIfPLFigures::PLIfLose, value);
}

void TWhatIfPLLabel::SetFuturePLIfWin(double value)
{
    SetFigure(&TWhatIfPLFigures::FuturePLIfWin, value);
}

void TWhatIfPLLabel::SetFuturePLIfPlace(double value)
{
    SetFigure(&TWhatIfPLFigures::FuturePLIfPlace, value);
}

void TWhatIfPLLabel::SetFuturePLIfLose(double value)
{
    SetFigure(&TWhatIfPLFigures::FuturePLIfLose, value);
}

void TWhatIfPLLabel::SetCommission(double value)
{
    SetFigure(&TWhatIfPLFigures::Commission, value);
}

void TWhatIfPLLabel::SetCommissionDiscount(double value)
{
    SetFigure(&TWhatIfPLFigures::CommissionDiscount, value);
}

void TWhatIfPLLabel::SetMarketKind(TMarketKind value)
{
    if (StoreChanged(FFigures.MarketKind, value))
        Changed();
}

void TWhatIfPLLabel::SetShowFuturePL(bool value)
{
    if (StoreChanged(FFigures.ShowFuturePL, value))
        Changed();
}

void TWhatIfPLLabel::SetNetPL(bool value)
{
    if (StoreChanged(FFigures.NetPL, value))
        Changed();
}

void TWhatIfPLLabel::SetForceShowPL(bool value)
{
    if (StoreChanged(FFigures.ForceShowPL, value))
        Changed();
}

void TWhatIfPLLabel::SetCurrencySign(const QString& value)
{
    if (StoreChanged(FFigures.CurrencySign, value))
        Changed();
}

void TWhatIfPLLabel::SetPLFormat(const QString& value)
{
    if (StoreChanged(FFigures.PLFormat, value))
        Changed();
}

// Colours change nothing in the size of the line: repaint only.
void TWhatIfPLLabel::SetPositiveColor(TColor value)
{
    if (!StoreChanged(FFigures.PositiveColor, value))
        return;
    FLineStale = true;
    update();
}

void TWhatIfPLLabel::SetNegativeColor(TColor value)
{
    if (!StoreChanged(FFigures.NegativeColor, value))
        return;
    FLineStale = true;
    update();
}

void TWhatIfPLLabel::SetAutoSize(bool value)
{
    if (StoreChanged(FAutoSize, value))
        AdjustSize();
}

void TWhatIfPLLabel::Changed()
{
    // Must come before AdjustSize, which would otherwise measure the old pieces.
    FLineStale = true;
    if (FAutoSize)
        AdjustSize();
    // Needed besides the resize: new figures can be as wide as the old ones, and then the size
    // does not change.
    update();
}

void TWhatIfPLLabel::UpdateLine()
{
    if (!FLineStale)
        return;
    FLineStale = false;
    const std::vector<TPLPiece> pieces = WhatIfPLPieces(FFigures);
    // Pieces whose text stays keep their shaping.
    FLineTexts.resize(pieces.size());
    // Both lists run in parallel, one entry for each piece; LayoutText reads them by the same
    // index.
    FLineColors.resize(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        FLineTexts[i].Set(pieces[i].Text, font());
        FLineColors[i] = pieces[i].Color;
    }
}

QSize TWhatIfPLLabel::LayoutText(const QRect& rect, QPainter* painter)
{
    UpdateLine();
    // On the dark look's background the profit and loss colours (green and
    // red by default) are lightened until they read at 4.5:1.
    const QColor background = palette().color(backgroundRole());
    const bool dark = ContrastRatio(background, Qt::white) > ContrastRatio(background, Qt::black);
    // Each piece starts where the previous one ends: widths 30, 5 and 28 from left 10 end at 73
    // and return a width of 63. The rectangle's right edge is not looked at, and an empty line
    // still has the font's height.
    int x = rect.left();
    for (std::size_t i = 0; i < FLineTexts.size(); ++i) {
        if (painter) {
            const QColor colour = ToQColor(FLineColors[i]);
            painter->setPen(dark ? ReadableOn(colour, background) : colour);
            FLineTexts[i].Draw(*painter, {x, rect.top()});
        }
        x += FLineTexts[i].Width();
    }
    return {x - rect.left(), QFontMetrics(font()).height()};
}

void TWhatIfPLLabel::AdjustSize()
{
    if (!FAutoSize || !parentWidget())
        return;
    resize(LayoutText(rect(), nullptr));
}

void TWhatIfPLLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    LayoutText(rect(), &painter);
}

// A new font changes the line's size as much as a new figure does.
void TWhatIfPLLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    // The cached texts were shaped for the old font; the base call above has already scheduled the
    // repaint.
    FLineStale = true;
    AdjustSize();
}
