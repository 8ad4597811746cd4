#pragma once

#include <QImage>
#include <QRgb>
#include <QString>

// Saddle cloths have numbers 1 to 24; index = number - 1.
inline constexpr int SaddleclothCount = 24;
// The size of the icons that stand for silks in races in the United States.
inline constexpr int SaddleclothIconWidth = 33;
inline constexpr int SaddleclothIconHeight = 26;
inline constexpr char SaddleclothFontName[] = "Tahoma";

struct TSaddleclothColors {
    QRgb Background;
    QRgb Text;
};

// The colours of the cloth with the index (0 to 23).
TSaddleclothColors SaddleclothColors(int index);

// The index (0 to 23) of a saddle-cloth text that reads as a whole number
// from 1 to 24; -1 otherwise.
int SaddleclothIndex(const QString& saddleclothNumber);

// A width x height picture of the cloth with the index: its colour in a
// rounded rectangle outlined in black, and its number in bold, centred, at
// the largest size at which "24" fits five sixths of each side. The font
// falls back to the installed sans-serif one when `fontName` is missing. An
// index outside 0 to 23 leaves the picture as created (white).
QImage CreateSaddleclothBitmap(int index, int width, int height, const QString& fontName);
