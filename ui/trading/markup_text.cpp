/*
 * Turns the small title mark-up into Qt rich text and reads its colour texts. MarkupToRichText
 * walks the text once from left to right: it tries the known tags, then the entities, and
 * otherwise escapes or copies one character. FontTag recognises a font tag, FontAttribute picks
 * out its attributes, and their values pass through ParseMarkupColor and CssColor. Counts of open
 * bold and font tags keep stray closing tags from becoming mark-up and let the end close what was
 * left open.
 */
#include "markup_text.h"

#include <ui/trading/market_grid_cells.h>

#include <QRegularExpression>

namespace {

// Capture 1 is the whole attribute list, as the outer group encloses the repeated one; it is empty
// for a plain "<f>". The leading ^ ties the match to the current position, so a tag further on is
// not taken.
const QRegularExpression& FontTag()
{
    static const QRegularExpression re(QStringLiteral(
        R"(^<f((?:\s+(?:color|bgcolor)\s*=\s*"\$[0-9A-Fa-f]{6}")*)\s*>)"));
    return re;
}

const QRegularExpression& FontAttribute()
{
    static const QRegularExpression re(
        QStringLiteral(R"re((color|bgcolor)\s*=\s*"(\$[0-9A-Fa-f]{6})")re"));
    return re;
}

// The lowest byte is red and the third one blue, so the bytes are written in reverse: "$FFE6BA"
// becomes "#bae6ff".
QString CssColor(TColor color)
{
    return QStringLiteral("#%1%2%3")
        .arg(color & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((color >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

} // namespace

// `color` is left untouched when the result is false.
bool ParseMarkupColor(const QString& text, TColor& color)
{
    if (text.size() != 7 || text.front() != QLatin1Char('$'))
        return false;
    bool ok = false;
    const uint value = text.mid(1).toUInt(&ok, 16);
    if (!ok)
        return false;
    color = static_cast<TColor>(value);
    return true;
}

QString MarkupToRichText(const QString& markup)
{
    static const char* const entities[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&#39;"};
    QString out;
    out.reserve(markup.size() + 32);
    int openFonts = 0;
    int openBold = 0;
    qsizetype i = 0;
    const qsizetype n = markup.size();
    while (i < n) {
        const QStringView rest = QStringView(markup).mid(i);
        if (rest.startsWith(u"<b>")) {
            out += QLatin1String("<b>");
            ++openBold;
            i += 3;
            continue;
        }
        // A closing tag counts only while one of its kind is open; a stray one falls through and
        // is escaped as text.
        if (rest.startsWith(u"</b>") && openBold > 0) {
            out += QLatin1String("</b>");
            --openBold;
            i += 4;
            continue;
        }
        if (rest.startsWith(u"</f>") && openFonts > 0) {
            out += QLatin1String("</span>");
            --openFonts;
            i += 4;
            continue;
        }
        if (rest.startsWith(u"<f")) {
            const auto match = FontTag().match(rest.toString());
            if (match.hasMatch()) {
                bool hasColor = false;
                bool hasBack = false;
                TColor color = clBlack;
                TColor back = clWhite;
                auto attributes = FontAttribute().globalMatch(match.captured(1));
                while (attributes.hasNext()) {
                    const auto attribute = attributes.next();
                    TColor value = 0;
                    if (!ParseMarkupColor(attribute.captured(2), value))
                        continue;
                    // When an attribute is repeated, the last one wins.
                    if (attribute.captured(1) == QLatin1String("color")) {
                        color = value;
                        hasColor = true;
                    } else {
                        back = value;
                        hasBack = true;
                    }
                }
                // With one colour missing the background or text is unknown here, so the given one
                // stays as it is.
                if (hasColor && hasBack)
                    color = ReadableTextColor(color, back);
                QString style;
                if (hasColor)
                    style += QLatin1String("color:") + CssColor(color) + QLatin1Char(';');
                if (hasBack)
                    style += QLatin1String("background-color:") + CssColor(back) + QLatin1Char(';');
                // A tag without attributes still opens a span, so that its "</f>" has something to
                // close.
                out += QLatin1String("<span style=\"") + style + QLatin1String("\">");
                ++openFonts;
                i += match.capturedLength(0);
                continue;
            }
        }
        // A listed entity passes unchanged; any other "&" is escaped, so "&nbsp;" comes out as
        // "&amp;nbsp;".
        if (rest.startsWith(u'&')) {
            bool known = false;
            for (const char* entity : entities) {
                const QLatin1String text(entity);
                if (rest.startsWith(text)) {
                    out += text;
                    i += text.size();
                    known = true;
                    break;
                }
            }
            if (known)
                continue;
            out += QLatin1String("&amp;");
            ++i;
            continue;
        }
        const QChar c = markup.at(i);
        if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else if (c == u'"')
            out += QLatin1String("&quot;");
        else
            out += c;
        ++i;
    }
    // Closes what the input left open: "<b>x" gives "<b>x</b>".
    while (openFonts-- > 0)
        out += QLatin1String("</span>");
    while (openBold-- > 0)
        out += QLatin1String("</b>");
    return out;
}
