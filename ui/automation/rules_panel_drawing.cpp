/*
 * Turns a rule into rows of text in three columns, paints them, and ties the links in the text to
 * properties of the rule's components. Measuring counts the rows, RuleCellRect places them, and
 * PaintRuleEntry fills them; the count and the painting must agree, or text runs out of its entry.
 * While painting, each description line is split at its links, and the rectangle of each link that
 * has a reference goes into the caller's TLinkRects. FindSelectionIdent goes the other way, from
 * such a reference back to the object it names. Laid-out text is kept in one cache shared by all
 * painting here.
 */
#include <ui/automation/rules_panel_drawing.h>

#include <automation/auto_rule.h>
#include <automation/rule_components.h>
#include <automation/rule_idents.h>
#include <model/persistent.h>
#include <model/record_fields.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>

namespace {

// Ends the part of a condition line that PaintRuleEntry marks with the colours of the condition's
// last state.
const QLatin1String kDebugSeparator(" | ");

// Splits at any style of line end, so "a\r\nb\rc" gives three lines. An empty description still
// gives one empty line, not an empty list.
QStringList DescrLines(const QString& descr)
{
    QString text = descr;
    // The pairs must go first: replacing single "\r" before them would turn each "\r\n" into two
    // line ends and add a blank row.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

QStringList ActionLines(const TAutoRule& rule)
{
    // Without an action the list is empty; both the line count and the painting then provide one
    // row for "n/a".
    const TRuleAction* action = rule.Action();
    if (!action)
        return {};
    return DescrLines(action->GetActionDescr());
}

// Strips blanks and quotes from both ends of an attribute value.
QString StripQuotes(const QString& text)
{
    QString result = text.trimmed();
    auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    // The two ends are stripped independently, so the quotes need not match or come in pairs. The
    // bounds keep start from passing end: text made only of quotes gives an empty result.
    qsizetype start = 0;
    qsizetype end = result.size();
    while (start < end && isQuote(result.at(start)))
        ++start;
    while (end > start && isQuote(result.at(end - 1)))
        --end;
    return result.mid(start, end - start).trimmed();
}

// Shaping a line of text costs far more than drawing it, and a running panel
// draws the same lines again and again: lines are kept laid out, per font.
class TTextCache {
public:
    struct TEntry {
        QStaticText Text;
        int Width = 0;
    };

    // The reference points into the hash and holds only until the next Get, which may insert into
    // the table or clear it. Use it at once, or ask again.
    const TEntry& Get(const QString& text, const QFont& font)
    {
        TFontTexts& texts = Of(font);
        auto found = texts.Entries.constFind(text);
        if (found != texts.Entries.constEnd())
            return *found;
        // A full table is emptied as a whole instead of dropping old entries one by one; lines
        // still in use are laid out again at their next drawing.
        if (texts.Entries.size() >= kMaxEntries)
            texts.Entries.clear();
        TEntry entry;
        entry.Text.setText(text);
        // Without this, text that looks like HTML would be taken as rich text, and a name with
        // tags in it would not appear as written.
        entry.Text.setTextFormat(Qt::PlainText);
        entry.Text.setPerformanceHint(QStaticText::AggressiveCaching);
        // Does the layout now, for an unscaled painter and this font, so that the first drawing
        // need not do it.
        entry.Text.prepare(QTransform(), font);
        entry.Width = texts.Metrics.horizontalAdvance(text);
        return *texts.Entries.insert(text, std::move(entry));
    }

    QString Elided(const QString& text, const QFont& font, int width)
    {
        TFontTexts& texts = Of(font);
        // The width belongs to the key because the same text is cut differently in a wider column.
        // Width 80 and "Run" give "80\nRun"; the number ends at the first line break, so no two
        // pairs share a key.
        const QString key = QString::number(width) + QLatin1Char('\n') + text;
        auto found = texts.Elided.constFind(key);
        if (found != texts.Elided.constEnd())
            return *found;
        if (texts.Elided.size() >= kMaxEntries)
            texts.Elided.clear();
        return *texts.Elided.insert(key, texts.Metrics.elidedText(text, Qt::ElideRight, width));
    }

    int Height(const QFont& font) { return Of(font).Metrics.height(); }

private:
    // The limit holds for each of the two tables of each font, not for the cache as a whole.
    static constexpr qsizetype kMaxEntries = 4096;
    static constexpr size_t kMaxFonts = 16;

    struct TFontTexts {
        explicit TFontTexts(const QFont& font)
            : Font(font)
            , Metrics(font)
        {
        }
        QFont Font;
        QFontMetrics Metrics;
        QHash<QString, TEntry> Entries;
        QHash<QString, QString> Elided;
    };

    // Finds the tables of a font by comparing fonts, so bold and underlined variants get their
    // own. When a new font would exceed the limit, the tables of all fonts go, and with them every
    // reference handed out before.
    TFontTexts& Of(const QFont& font)
    {
        for (auto& texts : FFonts)
            if (texts->Font == font)
                return *texts;
        if (FFonts.size() >= kMaxFonts)
            FFonts.clear();
        FFonts.push_back(std::make_unique<TFontTexts>(font));
        return *FFonts.back();
    }

    // Held by pointer so that a TFontTexts keeps its address when the vector grows.
    std::vector<std::unique_ptr<TFontTexts>> FFonts;
};

// Built at the first call and kept until the program ends. It takes no lock, so all drawing
// through it must stay on one thread.
TTextCache& TextCache()
{
    static TTextCache cache;
    return cache;
}

// Measures in the painter's current font, so the font has to be set before the call, just as for
// DrawPlain.
int TextWidth(const QPainter& painter, const QString& text)
{
    return TextCache().Get(text, painter.font()).Width;
}

// One line, left and vertically centred, cut with an ellipsis when too wide.
void DrawPlain(QPainter& painter, const QRect& rect, const QString& text)
{
    // A caller that has moved the left edge past the right one, as after a long link, hands in a
    // negative width; it counts as zero.
    const int width = std::max(0, rect.width());
    const QFont& font = painter.font();
    // The full text is looked up first for its width. Only when that is too wide is the shortened
    // text fetched, which then has a cache entry of its own.
    const TTextCache::TEntry* entry = &TextCache().Get(text, font);
    if (entry->Width > width)
        entry = &TextCache().Get(TextCache().Elided(text, font, width), font);
    // Static text is placed by its top left corner, not its baseline, so half the spare height is
    // added: a 16 pixel row and a 12 pixel font start the text 2 pixels down.
    const int height = TextCache().Height(font);
    painter.drawStaticText(
        QPoint(rect.left(), rect.top() + (rect.height() - height) / 2), entry->Text);
}

// A line with links: the plain parts and the link texts side by side, each
// link recorded under its reference.
void DrawLinkedText(QPainter& painter, const QRect& cell, const TLinkMarkup& first,
    const TRuleComponent* component, bool runtime, TLinkRects& links)
{
    // The part of the cell still free; its left edge moves right past each piece drawn.
    QRect rest = cell;
    std::optional<TLinkMarkup> part = first;
    while (part) {
        if (!part->Before.isEmpty()) {
            DrawPlain(painter, rest, part->Before);
            rest.setLeft(rest.left() + TextWidth(painter, part->Before));
        }
        QFont linkFont = painter.font();
        linkFont.setUnderline(runtime);
        // The link font must be in the painter for both the drawing and the measuring, as both
        // read it from there. Restoring brings back the plain font for the text that follows.
        painter.save();
        painter.setFont(linkFont);
        // A runner's name is shown as it is, whatever characters it holds.
        DrawPlain(painter, rest, part->Text);
        const int width = TextWidth(painter, part->Text);
        painter.restore();
        // Empty for a component that is null or no longer in its rule: the text is still drawn,
        // but nothing is recorded to click on. A recorded link covers the full height of the cell.
        const QString ref = GetRefString(component, part->PropName);
        if (!ref.isEmpty())
            links.Record(ref, QRect(rest.left(), cell.top(), width, cell.height()));
        rest.setLeft(rest.left() + width);
        if (part->After.isEmpty())
            break;
        // The text after one link is parsed afresh for the next, so a line may hold several. If it
        // has "<a" but no complete link, it is drawn as it stands and the loop ends.
        std::optional<TLinkMarkup> next;
        if (part->After.contains(QLatin1String("<a")))
            next = ParseLinkMarkup(part->After);
        if (!next) {
            DrawPlain(painter, rest, part->After);
            break;
        }
        part = std::move(next);
    }
}

// A line whose mark-up is incomplete falls through to plain drawing, tags included, so no text is
// lost.
void DrawDescrLine(QPainter& painter, const QRect& cell, const QString& line,
    const TRuleComponent* component, bool runtime, TLinkRects& links)
{
    if (line.contains(QLatin1String("<a"))) {
        if (const std::optional<TLinkMarkup> markup = ParseLinkMarkup(line)) {
            DrawLinkedText(painter, cell, *markup, component, runtime, links);
            return;
        }
    }
    DrawPlain(painter, cell, line);
}

} // namespace

QRect RuleCellRect(const TRuleEntryLayout& layout, int line, int column)
{
    const QRect& entry = layout.Entry;
    const int top = entry.top() + 2 + line * layout.LineHeight;
    const int w0 = layout.Widths[0];
    const int w1 = layout.Widths[1];
    int left = 0;
    int right = 0;
    switch (column) {
    case 0:
        left = entry.left() + 2;
        right = entry.left() + w0;
        break;
    case 1:
        left = entry.left() + w0;
        right = entry.left() + w0 + w1;
        break;
    default:
        left = entry.left() + w0 + w1;
        // The entry's right edge as the list gives it (one past its last pixel) less one.
        right = entry.left() + entry.width() - 1;
        break;
    }
    // Right and bottom as edges, as the cells abut.
    return QRect(QPoint(left, top), QPoint(right - 1, top + layout.LineHeight - 1));
}

QRect RuleCheckBoxRect(const TRuleEntryLayout& layout, QSize indicator)
{
    const QRect cell = RuleCellRect(layout, 0, 0);
    const int top = cell.top() + (cell.height() - indicator.height()) / 2;
    return QRect(QPoint(cell.left(), top), indicator);
}

// Has to follow PaintRuleEntry row by row; a row added there must be counted here. With two action
// lines, one condition and both times on, the name column decides with 5 rows, and a condition
// error makes it 6.
int RuleEntryLineCount(const TAutoRule* rule)
{
    if (!rule)
        return 1;
    // At least one, for the "n/a" row of a rule without an action; the conditions likewise.
    const int actionLines = std::max(1, static_cast<int>(ActionLines(*rule).size()));
    const int conditionLines = std::max(1, rule->ConditionCount());
    const int nameLines = 3 + (rule->StartTimeOn() ? 1 : 0) + (rule->EndTimeOn() ? 1 : 0);
    int lines = std::max({actionLines, conditionLines, nameLines});
    // The errors lie below the longest column, across the entry, so each adds a row instead of
    // competing for the maximum.
    if (!rule->ConditionErrorMsg().isEmpty())
        ++lines;
    if (!rule->LastErrorMsg().isEmpty())
        ++lines;
    return lines;
}

int MeasureRuleEntry(const TAutoRule* rule, int lineHeight)
{
    // Of the 3 extra pixels, 2 are the margin above the first row that RuleCellRect adds. Five
    // rows of 16 give 83.
    return RuleEntryLineCount(rule) * lineHeight + 3;
}

TEntryColors RuleEntryColors(const TAutoRule& rule, bool drawn, const QPalette& palette)
{
    // Selection comes before the rule's own state, and RepeatForAll changes the colour of an
    // enabled rule only.
    if (drawn)
        return {palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText)};
    if (rule.Enabled())
        return {QColor(rule.RepeatForAll() ? ApplyToAllEntryColor : EnabledEntryColor),
            QColor(Qt::black)};
    return {QColor(DisabledEntryColor), QColor(DimEntryTextColor)};
}

TEntryColors ConditionStateColors(TConditionState state)
{
    switch (state) {
    case csFalse:
        return {QColor(255, 0, 0), QColor(Qt::white)};
    case csTrue:
        return {QColor(0, 255, 0), QColor(Qt::black)};
    default:
        return {QColor(208, 208, 208), QColor(Qt::black)};
    }
}

// For 'Use <a href="Runner">Bob</a> now', open is 4, tagEnd 20 and close 24. That gives Before
// "Use ", Text "Bob", PropName "Runner" and After " now". Only the first link is taken; later ones
// stay in After for the caller to parse.
std::optional<TLinkMarkup> ParseLinkMarkup(const QString& line)
{
    const qsizetype open = line.indexOf(QLatin1String("<a"));
    if (open < 0)
        return std::nullopt;
    // Searched from the start of the line, so a "</a>" standing before the "<a" makes the test of
    // tagEnd below fail and the line counts as having no link.
    const qsizetype close = line.indexOf(QLatin1String("</a>"));
    if (close < 0)
        return std::nullopt;
    const qsizetype tagEnd = line.indexOf(QLatin1Char('>'), open + 2);
    if (tagEnd < 0 || tagEnd > close)
        return std::nullopt;
    TLinkMarkup markup;
    markup.Before = line.left(open);
    markup.After = line.mid(close + 4);
    markup.Text = line.mid(tagEnd + 1, close - tagEnd - 1);
    // The name of the attribute is not looked at: everything after the first "=" is the property
    // name. A tag without "=" is still a link, with an empty PropName.
    const QString attributes = line.mid(open + 2, tagEnd - open - 2).trimmed();
    const qsizetype equals = attributes.indexOf(QLatin1Char('='));
    markup.PropName = equals < 0 ? QString() : StripQuotes(attributes.mid(equals + 1));
    return markup;
}

// For a rule with Id 7, the action's property "Runner" gives "7.A.Runner" and that of the second
// condition "7.C.1.Runner". The index is the condition's present position, so a reference goes
// stale when conditions are moved or removed.
QString GetRefString(const TRuleComponent* component, const QString& propName)
{
    if (!component || !component->Rule())
        return {};
    const TAutoRule* rule = component->Rule();
    const QString ruleId = QString::number(rule->Id());
    if (dynamic_cast<const TRuleAction*>(component)) {
        // A component may still point to its rule without being the rule's action; it then gets no
        // reference.
        if (rule->Action() != component)
            return {};
        return ruleId + QLatin1String(".A.") + propName.trimmed();
    }
    if (const auto* condition = dynamic_cast<const TRuleCondition*>(component)) {
        const int index = rule->IndexOfCondition(condition);
        if (index < 0)
            return {};
        return ruleId + QLatin1String(".C.") + QString::number(index) + QLatin1Char('.')
            + propName.trimmed();
    }
    return {};
}

// The reverse of GetRefString: "7.C.1.Runner" gives RuleId 7, Kind "C", ConditionIndex 1 and
// PropName "Runner". Items beyond those needed are ignored.
bool ParseRefString(const QString& ref, TRefParts& parts)
{
    const QStringList items = ref.split(QLatin1Char('.'));
    if (items.size() < 3)
        return false;
    const QString kind = items.at(1).trimmed();
    if (kind != QLatin1String("A") && kind != QLatin1String("C"))
        throw ERuleException(QString::fromLatin1(SInvalidRefString).arg(ref));
    if (kind == QLatin1String("C") && items.size() < 4)
        throw ERuleException(QString::fromLatin1(SInvalidRefString).arg(ref));
    // Reset only after the form has been checked, so a false result or a bad kind leaves the
    // caller's values alone. For an action ConditionIndex stays at -1.
    parts = TRefParts();
    parts.RuleId = RecordStrToInt(items.at(0));
    parts.Kind = kind.at(0);
    if (kind == QLatin1String("A")) {
        parts.PropName = items.at(2).trimmed();
    } else {
        parts.ConditionIndex = RecordStrToInt(items.at(2));
        parts.PropName = items.at(3).trimmed();
    }
    return true;
}

// Follows the reference step by step, from rule to component to property to object. A step that
// finds nothing returns the empty result, while exceptions from ParseRefString pass through to the
// caller.
TSelectionIdentRef FindSelectionIdent(const QString& ref, const std::vector<TAutoRule*>& rules)
{
    TSelectionIdentRef result;
    TRefParts parts;
    if (!ParseRefString(ref, parts))
        return result;
    const auto found = std::find_if(rules.begin(), rules.end(),
        [&](const TAutoRule* rule) { return rule && rule->Id() == parts.RuleId; });
    if (found == rules.end())
        return result;
    // Stays null for a rule without an action or an index outside the present conditions, as an
    // old reference may have.
    TRuleComponent* component = nullptr;
    if (parts.Kind == QLatin1Char('A'))
        component = (*found)->Action();
    else if (parts.ConditionIndex >= 0 && parts.ConditionIndex < (*found)->ConditionCount())
        component = (*found)->GetCondition(parts.ConditionIndex);
    if (!component)
        return result;
    const TStreamClassInfo& info = StreamClassInfo(component->metaObject());
    const TPropertyInfo* property = info.Find(parts.PropName);
    // The kind is checked before the value is read as an object; the cast below then rejects
    // objects that are no TSelectionIdent.
    if (!property || property->Kind != TPropertyKind::pkObject)
        return result;
    auto* ident = dynamic_cast<TSelectionIdent*>(
        PropertyObject(TStreamTarget::OfObject(component), *property));
    if (!ident)
        return result;
    // The three fields are set together at the very end, so a null Ident means that none of them
    // is set. PropName is the name from the class information, not the text of the reference.
    result.Ident = ident;
    result.Component = component;
    result.PropName = property->Name;
    return result;
}

void TLinkRects::Record(const QString& ref, const QRect& rect)
{
    for (const auto& item : FItems) {
        if (item->Ref == ref) {
            item->R = rect;
            return;
        }
    }
    // Each item is allocated on its own, so a pointer from LinkAt survives later additions and is
    // good until that link is removed or the list is cleared.
    FItems.push_back(std::make_unique<TRectData>(TRectData {rect, ref}));
}

const TRectData* TLinkRects::LinkAt(QPoint point) const
{
    for (const auto& item : FItems)
        if (item->R.contains(point))
            return item.get();
    return nullptr;
}

void TLinkRects::RemoveIf(const std::function<bool(const TRectData&)>& remove)
{
    // Going backwards, an erase moves only items already visited. The index is signed so that it
    // can reach -1, where an empty list starts.
    for (auto i = static_cast<qsizetype>(FItems.size()) - 1; i >= 0; --i)
        if (remove(*FItems[static_cast<size_t>(i)]))
            FItems.erase(FItems.begin() + i);
}

QFont RulesListFont()
{
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

QSize RulesCheckBoxSize(const QWidget* widget)
{
    // PaintRuleEntry chooses the style in the same way, so the size measured is that of the box
    // drawn.
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return QSize(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget),
        style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget));
}

int RulesLineHeight(const QFont& font, const QWidget* widget)
{
    const QFontMetrics metrics(font);
    const int textHeight = metrics.boundingRect(QStringLiteral("|()bp")).height();
    // The font's own height is included because DrawPlain centres by it; a lower row would let the
    // text start above its cell.
    return std::max({textHeight, metrics.height(), RulesCheckBoxSize(widget).height()});
}

// Paints the background first, then the three columns, then the errors below the longest of them.
// Links are added to `links` without clearing it, so one list can serve several entries; a caller
// that wants a fresh list clears it beforehand.
void PaintRuleEntry(QPainter& painter, const TAutoRule& rule, const TRuleEntryLayout& layout,
    const TRulePaintOptions& options, TLinkRects& links)
{
    painter.save();
    painter.setFont(options.Font);
    const QRect& entry = layout.Entry;
    const TEntryColors colors = RuleEntryColors(rule, options.Drawn, options.Palette);
    const QColor frameColor = options.Drawn ? options.Palette.color(QPalette::HighlightedText)
                                            : options.Palette.color(QPalette::WindowText);
    painter.fillRect(entry, colors.Background);
    // The bottom edge lies one pixel below the entry, so neighbours share it.
    painter.setPen(frameColor);
    // With a brush left in the painter, the frame's drawRect would fill over the background.
    painter.setBrush(Qt::NoBrush);
    // The outline of drawRect reaches one pixel beyond the given width and height. Hence the width
    // less one keeps the right edge inside the entry, while the full height puts the bottom edge
    // just below it.
    painter.drawRect(QRect(entry.left(), entry.top(), entry.width() - 1, entry.height()));

    int nameLeft = 0;
    if (!options.Runtime) {
        const QRect box = RuleCheckBoxRect(layout, RulesCheckBoxSize(options.Widget));
        QStyleOptionButton option;
        option.rect = box;
        option.palette = options.Palette;
        if (!options.Drawn) {
            // The entries are light in both looks: so is their check box.
            option.palette.setColor(QPalette::Base, Qt::white);
            option.palette.setColor(QPalette::Window, colors.Background);
            option.palette.setColor(QPalette::Text, Qt::black);
            option.palette.setColor(QPalette::WindowText, Qt::black);
            option.palette.setColor(QPalette::Button, colors.Background);
            option.palette.setColor(QPalette::ButtonText, Qt::black);
        }
        // The box is always drawn as usable; the rule's Enabled shows only as the tick.
        option.state
            = QStyle::State_Enabled | (rule.Enabled() ? QStyle::State_On : QStyle::State_Off);
        const QStyle* style = options.Widget ? options.Widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, options.Widget);
        // Moves only the rule's name past the box and a gap of 4 pixels; the rows below start at
        // the cell's left edge.
        nameLeft = box.width() + 4;
    }

    const QColor textColor = colors.Text;
    // On the highlight background the fixed grey might not be readable, so a selected entry uses
    // its one text colour throughout.
    const QColor dimColor = options.Drawn ? colors.Text : QColor(DimEntryTextColor);
    // The next free row of the first column. At the end it must equal nameLines of
    // RuleEntryLineCount.
    int line = 0;
    // Name, bold.
    {
        QRect cell = RuleCellRect(layout, line++, 0);
        cell.setLeft(cell.left() + nameLeft);
        QFont bold = options.Font;
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(textColor);
        DrawPlain(painter, cell, rule.RuleName());
        painter.setFont(options.Font);
    }
    if (rule.StartTimeOn() || rule.EndTimeOn()) {
        painter.setPen(dimColor);
        if (rule.StartTimeOn())
            DrawPlain(painter, RuleCellRect(layout, line++, 0),
                QStringLiteral("From: %1").arg(rule.StartTime()->GetDescr()));
        if (rule.EndTimeOn())
            DrawPlain(painter, RuleCellRect(layout, line++, 0),
                QStringLiteral("To: %1").arg(rule.EndTime()->GetDescr()));
    }
    painter.setPen(textColor);
    if (options.Runtime)
        DrawPlain(painter, RuleCellRect(layout, line++, 0),
            QStringLiteral("Executed: %1/%2").arg(rule.ExecCount()).arg(rule.MaxExecCount()));
    else
        DrawPlain(painter, RuleCellRect(layout, line++, 0),
            QStringLiteral("Execute: %1 time(s)").arg(rule.MaxExecCount()));
    DrawPlain(painter, RuleCellRect(layout, line++, 0),
        QStringLiteral("Wait: %1 sec(s)").arg(rule.WaitTimeSec()));
    // From here on the number of rows used by the longest column so far, which is also the index
    // of the first row free for errors.
    int longest = line;

    // Action.
    const TRuleAction* action = rule.Action();
    const QStringList actionLines
        = action ? ActionLines(rule) : QStringList {QStringLiteral("n/a")};
    for (int i = 0; i < actionLines.size(); ++i) {
        // Only the first line of an enabled rule's action stands out, and not in a selected entry,
        // where blue could vanish in the highlight.
        const bool blue = i == 0 && rule.Enabled() && !options.Drawn;
        painter.setPen(blue ? QColor(Qt::blue) : textColor);
        DrawDescrLine(
            painter, RuleCellRect(layout, i, 1), actionLines.at(i), action, options.Runtime, links);
    }
    longest = std::max(longest, static_cast<int>(actionLines.size()));

    // Conditions.
    const std::vector<TConditionData> conditions = rule.GetConditionDescr();
    painter.setPen(textColor);
    if (conditions.empty())
        DrawPlain(painter, RuleCellRect(layout, 0, 2), QStringLiteral("n/a"));
    for (size_t i = 0; i < conditions.size(); ++i) {
        // Each condition has one row, and descriptions and conditions are matched by position, so
        // both must come in the same order.
        const QRect cell = RuleCellRect(layout, static_cast<int>(i), 2);
        const QString& text = conditions[i].Description;
        painter.setPen(textColor);
        DrawDescrLine(
            painter, cell, text, rule.GetCondition(static_cast<int>(i)), options.Runtime, links);
        // In "True | Price > 5" the separator is found at 4, so "True" is painted again over the
        // line just drawn, on the state's colour. A selected entry keeps its plain look.
        const qsizetype separator = text.indexOf(kDebugSeparator);
        if (separator >= 0 && !options.Drawn) {
            const QString marked = text.left(separator);
            const TEntryColors state = ConditionStateColors(conditions[i].LastState);
            QRect part = cell;
            // One pixel more than the text, but no wider than the cell, so that the colour does
            // not spill out of the column.
            part.setWidth(
                std::min(cell.width(), painter.fontMetrics().horizontalAdvance(marked) + 1));
            painter.fillRect(part, state.Background);
            painter.setPen(state.Text);
            // Over the text drawn before, at the same place: never elided.
            painter.drawText(part, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, marked);
        }
    }
    longest = std::max(longest, static_cast<int>(conditions.size()));

    // Errors across the entry.
    const QColor errorColor = options.Drawn ? colors.Text : QColor(ErrorEntryTextColor);
    painter.setPen(errorColor);
    // Starts in the first column but runs to just inside the frame's right edge, so a long message
    // may use the full width of the entry.
    auto errorRect = [&](int errorLine) {
        QRect cell = RuleCellRect(layout, errorLine, 0);
        cell.setRight(entry.right() - 1);
        return cell;
    };
    const QString conditionError = rule.ConditionErrorMsg();
    // Rows count from 0, so after three used rows the error goes to row 3 and the increment frees
    // row 4 for the action error.
    if (!conditionError.isEmpty())
        DrawPlain(painter, errorRect(longest++),
            QStringLiteral("Condition Error: %1").arg(conditionError));
    const QString actionError = rule.LastErrorMsg();
    if (!actionError.isEmpty())
        DrawPlain(
            painter, errorRect(longest++), QStringLiteral("Action Error: %1").arg(actionError));
    painter.restore();
}
