#pragma once

#include <model/color_utils.h>

#include <QString>

// The title mark-up the market helpers write ("<b>", "</b>",
// "<f color=\"$BBGGRR\" bgcolor=\"$BBGGRR\">", "</f>", and the entities
// "&lt;", "&gt;", "&amp;", "&quot;", "&#39;") as Qt rich text. Nothing else
// becomes mark-up: any other "<" or "&" shows as itself. A colour pair that
// would read below 4.5:1 has its text colour moved until it reads.
QString MarkupToRichText(const QString& markup);

// The colour of a "$BBGGRR" text; false for any other text.
bool ParseMarkupColor(const QString& text, TColor& color);
