#pragma once

#include <ui/controls/image_list.h>

#include <QColor>
#include <QString>

#include <vector>

// The icon font the program ships ("Material Design Icons"), registered with
// the application once; returns its family name ("" when it cannot be loaded).
QString LoadIconFont();
inline constexpr char IconFontResource[] = ":/fonts/materialdesignicons-webfont.ttf";

// One glyph of the icon font drawn into a width x height picture in `colour`,
// the glyph's own outline centred, its size the picture's height. A code
// point the font lacks gives a transparent picture.
QImage RenderIconGlyph(char32_t codePoint, const QColor& colour, int width, int height);

// One glyph of an icon-font list: its code point, and its colour (invalid:
// the list's font colour).
struct TIconFontItem {
    char32_t CodePoint = 0;
    QString Name;
    QColor Color;
};

// An image list drawn from the icon font: each image is one glyph.
class TIconFontImageList : public TCustomImageList {
public:
    TIconFontImageList();

    // The colour of glyphs without their own; invalid: the palette's window text.
    QColor FontColor;
    const std::vector<TIconFontItem>& IconFontItems() const { return FItems; }
    void AddIcon(char32_t codePoint, const QString& name, const QColor& colour = {});
    // A new size draws the glyphs again.
    void SetIconSize(int width, int height);
    // Draws every glyph again at the list's size.
    void RecreateBitmaps();

private:
    std::vector<TIconFontItem> FItems;
};
