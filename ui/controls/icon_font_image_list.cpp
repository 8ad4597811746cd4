/*
 * Draws glyphs of the font resource into images and keeps a list of glyph descriptions beside
 * them. AddIcon appends to both FItems and FImages, and RecreateBitmaps replays the descriptions
 * to redraw everything. Setting FontColor alone redraws nothing; RecreateBitmaps has to be called
 * after it.
 */
#include <ui/controls/icon_font_image_list.h>

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRawFont>

namespace {

// The font read once from the resources; glyphs are drawn from this font
// itself, so no other installed font of the same family can stand in.
const QByteArray& IconFontData()
{
    // Read on the first call only; if the resource cannot be opened, the empty result is kept for
    // the rest of the run.
    static const QByteArray data = [] {
        QFile file(QString::fromLatin1(IconFontResource));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return data;
}

} // namespace

QString LoadIconFont()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFontFromData(IconFontData());
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QImage RenderIconGlyph(char32_t codePoint, const QColor& colour, int width, int height)
{
    // At least 1 x 1, because a zero size would give a null image that cannot be painted on.
    QImage picture(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    const QRawFont font(IconFontData(), height);
    if (!font.isValid())
        return picture;
    const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&codePoint, 1));
    // Glyph index 0 is the font's missing-glyph entry, so it counts as not found.
    if (glyphs.isEmpty() || glyphs.first() == 0)
        return picture;
    const QPainterPath path = font.pathForGlyph(glyphs.first());
    if (path.isEmpty())
        return picture;
    const QRectF bounds = path.boundingRect();
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the centre of the outline's box to the picture's centre. In a 16 x 16 picture, an
    // outline centred at (8, -6) moves by (0, 14).
    painter.translate(width / 2.0 - bounds.center().x(), height / 2.0 - bounds.center().y());
    painter.fillPath(path, colour);
    return picture;
}

TIconFontImageList::TIconFontImageList() = default;

void TIconFontImageList::AddIcon(char32_t codePoint, const QString& name, const QColor& colour)
{
    // The item keeps `colour` as given, even when invalid. The colour resolved below goes only
    // into the pixels, so a redraw picks up a changed FontColor or palette.
    FItems.push_back({codePoint, name, colour});
    const QColor drawn = colour.isValid() ? colour
        : FontColor.isValid()             ? FontColor
                                          : QGuiApplication::palette().color(QPalette::WindowText);
    TCustomImageList::Add(RenderIconGlyph(codePoint, drawn, FWidth, FHeight));
}

void TIconFontImageList::SetIconSize(int width, int height)
{
    FWidth = width;
    FHeight = height;
    RecreateBitmaps();
}

void TIconFontImageList::RecreateBitmaps()
{
    BeginUpdate();
    // AddIcon appends to FItems, so the loop needs its own copy to walk.
    const std::vector<TIconFontItem> items = FItems;
    FItems.clear();
    FImages.clear();
    for (const TIconFontItem& item : items)
        AddIcon(item.CodePoint, item.Name, item.Color);
    // Makes an empty list notify too; with icons it merges into the single notice that EndUpdate
    // sends.
    Change();
    EndUpdate();
}
