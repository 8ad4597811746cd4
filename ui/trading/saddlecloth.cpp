/*
 * Draws numbered saddle-cloth icons from a fixed colour table. SaddleclothIndex turns a runner's
 * number text into a table index, SaddleclothColors looks up the colours, and
 * CreateSaddleclothBitmap paints the cloth and the number, which is the index plus one.
 */
#include <ui/trading/saddlecloth.h>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <array>

namespace {

// In order of cloth number, background before text: index 0 is cloth 1, white on red.
constexpr std::array<TSaddleclothColors, SaddleclothCount> ClothColors{{
    {0xFF0000, 0xFFFFFF}, {0xFFFFFF, 0x000000}, {0x0000FF, 0xFFFFFF}, {0xFFFF00, 0x000000},
    {0x008000, 0xFFFFFF}, {0x000000, 0xFFFF00}, {0xFFA500, 0x000000}, {0xFFC0CB, 0x000000},
    {0x40E0D0, 0x000000}, {0x800080, 0xFFFFFF}, {0x808080, 0xFF0000}, {0x00FF00, 0x000000},
    {0x654321, 0xFFFFFF}, {0x800000, 0xFFFF00}, {0xBDB76B, 0x000000}, {0xADD8E6, 0xFF4500},
    {0x000080, 0xFFFFFF}, {0x006400, 0xFFFF00}, {0x002366, 0xFF0000}, {0xFF00FF, 0xFFFF00},
    {0xE6E6FA, 0x000080}, {0x21435F, 0xFFFFFF}, {0x9FE2BF, 0x006400}, {0x808000, 0xFFFFFF},
}};

// Text sizes are points at 96 dots per inch, as the icons are designed.
constexpr int DotsPerMeterAt96Dpi = 3780;

// Sizes tried before giving up on a larger one: far above anything a cell
// could hold.
constexpr int LargestFontSize = 200;

} // namespace

// An index outside the table makes at() throw std::out_of_range.
TSaddleclothColors SaddleclothColors(int index)
{
    return ClothColors.at(static_cast<size_t>(index));
}

// Spaces around the number are ignored: " 7 " gives 6, while "0", "25" and "1A" give -1.
int SaddleclothIndex(const QString& saddleclothNumber)
{
    bool ok = false;
    const int number = saddleclothNumber.trimmed().toInt(&ok);
    return ok && number >= 1 && number <= SaddleclothCount ? number - 1 : -1;
}

QImage CreateSaddleclothBitmap(int index, int width, int height, const QString& fontName)
{
    // At least one pixel each way, since an empty QImage would be null and could not be filled.
    QImage bitmap(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    // 96 dots per inch / 0.0254 m is about 3780. Fixing it makes a point size cover the same
    // pixels on any screen.
    bitmap.setDotsPerMeterX(DotsPerMeterAt96Dpi);
    bitmap.setDotsPerMeterY(DotsPerMeterAt96Dpi);
    bitmap.fill(Qt::white);
    if (index < 0 || index >= SaddleclothCount || width <= 0 || height <= 0)
        return bitmap;
    const TSaddleclothColors colors = SaddleclothColors(index);

    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // For a 33 x 26 icon this is 26 / 4 = 6, a radius of 3.
    const int corner = std::min(width, height) / 4;
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor::fromRgb(colors.Background));
    // The ellipse of the corner is `corner` wide: its radius half of that.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), corner / 2.0, corner / 2.0);

    QFont font(fontName);
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    // For 33 x 26 the text may take 27 x 21 pixels.
    const int maxWidth = width * 5 / 6;
    const int maxHeight = height * 5 / 6;
    int size = 1;
    // Stops at the first size that is too large and keeps the one before. Measuring "24" for every
    // cloth gives them all the same text size.
    for (int candidate = 1; candidate <= LargestFontSize; ++candidate) {
        font.setPointSize(candidate);
        const QFontMetrics metrics(font, &bitmap);
        if (metrics.horizontalAdvance(QStringLiteral("24")) > maxWidth || metrics.height() > maxHeight)
            break;
        size = candidate;
    }
    font.setPointSize(size);
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(colors.Text));
    const QFontMetrics metrics(font, &bitmap);
    const QString text = QString::number(index + 1);
    // drawText places the baseline, so the ascent is added to the top of the centred line.
    const int left = (width - metrics.horizontalAdvance(text)) / 2;
    const int top = (height - metrics.height()) / 2;
    painter.drawText(left, top + metrics.ascent(), text);
    return bitmap;
}
