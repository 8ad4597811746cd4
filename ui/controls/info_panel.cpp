/*
 * Turns the prices and amounts set on a panel into five short texts and paints them side by side
 * in bordered boxes. Free functions do the arithmetic, wording, colours and geometry without
 * touching a widget; the class holds the inputs and calls them afresh in each paint. The setters
 * store a value and ask for a repaint, while font and cell padding also change the height and so
 * go through UpdateHeight.
 */
#include <ui/controls/info_panel.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/paint_utils.h>

#include <model/betting_math.h>
#include <model/number_format.h>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

// The smaller side is the base and the sign tells which side is larger: back 300 against lay 100
// gives 200, back 100 against lay 250 gives -150. Equal sides, two empty ones included, give 0
// rather than none.
std::optional<double> CalcWoM(TWoMType type, const TWoMAmounts& a)
{
    double back = 0;
    double lay = 0;
    // The numbering runs opposite ways on the two sides, so the best levels pair as BackAmt3 with
    // LayAmt1 and the third-best as BackAmt1 with LayAmt3. A new type must pick mirrored levels,
    // or it compares different depths.
    switch (type) {
    case wmType1:
        back = a.BackAmt3 + a.BackAmt2 + a.BackAmt1;
        lay = a.LayAmt1 + a.LayAmt2 + a.LayAmt3;
        break;
    case wmType2:
        back = a.BackAmt2 + a.BackAmt1;
        lay = a.LayAmt2 + a.LayAmt3;
        break;
    case wmType3:
        back = a.BackAmt3 + a.BackAmt1;
        lay = a.LayAmt1 + a.LayAmt3;
        break;
    case wmType4:
        back = a.BackAmt3 + a.BackAmt2;
        lay = a.LayAmt1 + a.LayAmt2;
        break;
    case wmType5:
        back = a.BackAmt3;
        lay = a.LayAmt1;
        break;
    case wmType6:
        back = a.BackAmt2;
        lay = a.LayAmt2;
        break;
    case wmType7:
        back = a.BackAmt1;
        lay = a.LayAmt3;
        break;
    }
    if (lay > back) {
        // The smaller side is the divisor, so an empty one has no percentage.
        if (back <= 0)
            return std::nullopt;
        return -(lay * 100 / back - 100);
    }
    if (back > lay) {
        if (lay <= 0)
            return std::nullopt;
        return back * 100 / lay - 100;
    }
    return 0.0;
}

QString WoMText(std::optional<double> wom)
{
    if (!wom)
        return {};
    return FormatFloat(*wom >= 0 ? u"+0%" : u"0%", *wom);
}

TColor WoMBackground(std::optional<double> wom, const TWoMColors& colors, TColor normal)
{
    // The threshold itself counts as reached: at 200, a value of -150 stays normal and -200 is
    // coloured. With HighlightIfExceeds off, any value but 0 is coloured.
    if (!wom || (colors.HighlightIfExceeds && std::abs(*wom) < colors.HighlightThreshold))
        return normal;
    if (*wom > 0)
        return colors.IfPriceLengthens;
    if (*wom < 0)
        return colors.IfPriceShortens;
    return normal;
}

QString InfoAmountText(double amount, const QString& currencySign)
{
    if (CompareDouble(amount, 0.001) <= 0)
        return {};
    QString text = amount >= 1000 ? FormatFloat(u"0.#", amount / 1000) + QLatin1Char('K') : FormatFloat(u"0", amount);
    // A longer sign, such as a three-letter code, is left out altogether.
    if (currencySign.size() == 1)
        text.prepend(currencySign);
    return text;
}

QString ImpliedProbabilityText(double lastPriceMatched)
{
    return lastPriceMatched > 0 ? FormatFloat(u"0.#%", 100 / lastPriceMatched) : QString();
}

QString LastPriceText(double lastPriceMatched)
{
    return lastPriceMatched > 0 ? FormatFloat(u"0.##", lastPriceMatched) : QString();
}

// Multiplying before dividing keeps rounding from adding up. Width 128 gives 0-26, 25-52, 51-77,
// 76-97 and 96-128, so the fourth cell is the narrowest and the last takes what remains.
std::array<TCellSpan, 5> InfoPanelCells(int width)
{
    return {{
        {0, width / 5 + 1},
        {width / 5, 2 * width / 5 + 1},
        {2 * width / 5, 3 * width / 5 + 1},
        {3 * width / 5, 3 * width / 4 + 1},
        {3 * width / 4, width},
    }};
}

int InfoPanelHeight(const QFont& font, int vertCellPadding)
{
    // Styles are cleared so that the height does not depend on them. A line height of 16 with
    // padding 3 gives 16 + 6 + 1 = 23.
    QFont normal = font;
    normal.setBold(false);
    normal.setItalic(false);
    normal.setUnderline(false);
    normal.setStrikeOut(false);
    // The height of any one-line text, "WA" included, is the line height.
    return QFontMetrics(normal).height() + 2 * vertCellPadding + 1;
}

TInfoPanel::TInfoPanel(QWidget* parent) : QWidget(parent)
{
    resize(128, height());
    // Without a parent the height waits for the ParentChange event, which changeEvent handles.
    if (parent)
        UpdateHeight();
}

// The member pointer picks the amount, so the six amount setters share one path for storing and
// repainting.
void TInfoPanel::SetAmount(double TWoMAmounts::*field, double value)
{
    StoreAndRepaint(*this, FAmounts.*field, value);
}

void TInfoPanel::SetBackAmt1(double value)
{
    SetAmount(&TWoMAmounts::BackAmt1, value);
}

void TInfoPanel::SetBackAmt2(double value)
{
    SetAmount(&TWoMAmounts::BackAmt2, value);
}

void TInfoPanel::SetBackAmt3(double value)
{
    SetAmount(&TWoMAmounts::BackAmt3, value);
}

void TInfoPanel::SetLayAmt1(double value)
{
    SetAmount(&TWoMAmounts::LayAmt1, value);
}

void TInfoPanel::SetLayAmt2(double value)
{
    SetAmount(&TWoMAmounts::LayAmt2, value);
}

void TInfoPanel::SetLayAmt3(double value)
{
    SetAmount(&TWoMAmounts::LayAmt3, value);
}

void TInfoPanel::SetLastPriceMatched(double value)
{
    StoreAndRepaint(*this, FLastPriceMatched, value);
}

void TInfoPanel::SetTotalMatchedVolume(double value)
{
    StoreAndRepaint(*this, FTotalMatchedVolume, value);
}

void TInfoPanel::SetLTA(double value)
{
    StoreAndRepaint(*this, FLTA, value);
}

void TInfoPanel::SetCurrencySign(const QString& value)
{
    StoreAndRepaint(*this, FCurrencySign, value);
}

void TInfoPanel::SetWoMType(TWoMType value)
{
    StoreAndRepaint(*this, FWoMType, value);
}

void TInfoPanel::SetWoMColorIfPriceLengthens(TColor value)
{
    StoreAndRepaint(*this, FWoMColors.IfPriceLengthens, value);
}

void TInfoPanel::SetWoMColorIfPriceShortens(TColor value)
{
    StoreAndRepaint(*this, FWoMColors.IfPriceShortens, value);
}

void TInfoPanel::SetWoMHighlightIfExceeds(bool value)
{
    StoreAndRepaint(*this, FWoMColors.HighlightIfExceeds, value);
}

void TInfoPanel::SetWoMHighlightThreshold(int value)
{
    StoreAndRepaint(*this, FWoMColors.HighlightThreshold, value);
}

void TInfoPanel::SetDarkMode(bool value)
{
    StoreAndRepaint(*this, FDarkMode, value);
}

void TInfoPanel::SetVertCellPadding(int value)
{
    // An unchanged padding must not cause a resize.
    if (!StoreChanged(FVertCellPadding, value))
        return;
    UpdateHeight();
    update();
}

void TInfoPanel::HighlightLTP(TColor highlightColor)
{
    // The colour stays stored after StopHighlightLTP; the flag alone decides whether paintEvent
    // uses it.
    FInHighlightLTP = true;
    FHighlightColor = highlightColor;
    update();
}

void TInfoPanel::StopHighlightLTP()
{
    FInHighlightLTP = false;
    update();
}

void TInfoPanel::UpdateHeight()
{
    resize(width(), InfoPanelHeight(font(), FVertCellPadding));
}

void TInfoPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A widget can inherit its font from its parent, so a new parent may change the line height
    // just as a new font does.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ParentChange)
        UpdateHeight();
}

void TInfoPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const TColor normal = NormalBackground();
    const QColor border = ToQColor(BorderColor());
    DrawBox(painter, rect(), ToQColor(normal), border);

    const std::optional<double> wom = WoM();
    const auto cells = InfoPanelCells(w);
    QFont boldFont = font();
    boldFont.setBold(true);
    const int lineHeight = QFontMetrics(font()).height();
    const auto cell = [&](TInfoCell index, TColor background, const QString& text, bool bold) {
        // Right is exclusive while a QRect built from two points includes both, hence the - 1.
        // Cells are painted left to right, and each later one draws over the border column it
        // shares.
        const QRect box(QPoint(cells[index].Left, 0), QPoint(cells[index].Right - 1, h - 1));
        DrawBox(painter, box, ToQColor(background), border);
        TCachedText& cached = FCellTexts[index];
        // The text must be set before Width is asked, since the centring below depends on it.
        cached.Set(text, bold ? boldFont : font());
        painter.setPen(ToQColor(ContrastTextColor(background)));
        // The bold cell is also centred by the normal font's line height, so that the five texts
        // start at the same height.
        cached.Draw(painter, {box.left() + (box.width() - cached.Width()) / 2, (h - lineHeight) / 2});
    };
    cell(icWoM, WoMBackground(wom, FWoMColors, normal), WoMText(wom), false);
    cell(icProbability, normal, ImpliedProbabilityText(FLastPriceMatched), false);
    cell(icLastPrice, FInHighlightLTP ? FHighlightColor : normal, LastPriceText(FLastPriceMatched), true);
    cell(icLastAmount, normal, InfoAmountText(FLTA, FCurrencySign), false);
    cell(icTotalMatched, normal, InfoAmountText(FTotalMatchedVolume, FCurrencySign), false);
}
