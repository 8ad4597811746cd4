#pragma once

#include <automation/rule_types.h>

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QWidget;
class TAutoRule;
class TRuleComponent;
class TSelectionIdent;

// How the rules panel measures and paints one rule: three columns ("Name",
// "Action", "Condition(s)") of text lines on a grid of FLineHeight rows, the
// link mark-up of runner names turned into clickable rectangles.

// Error texts that tests and callers check.
inline constexpr char SInvalidRefString[] = "Invalid Ref string (%1)";

// The colours of an entry and of a condition's marked part.
inline constexpr QRgb ApplyToAllEntryColor = qRgb(225, 255, 255);
inline constexpr QRgb EnabledEntryColor = qRgb(255, 255, 225);
inline constexpr QRgb DisabledEntryColor = qRgb(224, 224, 208);
// Grey and red dark enough to read on the entries' light backgrounds.
inline constexpr QRgb DimEntryTextColor = qRgb(96, 96, 96);
inline constexpr QRgb ErrorEntryTextColor = qRgb(192, 0, 0);

// One entry's place: its rectangle, the line height and the header's three
// section widths.
struct TRuleEntryLayout {
    QRect Entry;
    int LineHeight = 0;
    std::array<int, 3> Widths {100, 100, 100};
};

// Line `line` of column `column` (0 "Name", 1 "Action", 2 "Condition(s)").
QRect RuleCellRect(const TRuleEntryLayout& layout, int line, int column);
// The Enabled check box of editing mode: `indicator` big, at the left edge of
// the first name cell, centred in it; drawn there and hit-tested there.
QRect RuleCheckBoxRect(const TRuleEntryLayout& layout, QSize indicator);

// The number of text lines of a rule's entry (null: one).
int RuleEntryLineCount(const TAutoRule* rule);
// The entry's height: its lines plus 3 pixels.
int MeasureRuleEntry(const TAutoRule* rule, int lineHeight);

struct TEntryColors {
    QColor Background;
    QColor Text;
};
// The entry's colours: the palette's highlight when drawn selected, else by
// the rule's Enabled and RepeatForAll.
TEntryColors RuleEntryColors(const TAutoRule& rule, bool drawn, const QPalette& palette);
// The marked (debug) part of a condition line in its last state.
TEntryColors ConditionStateColors(TConditionState state);

// A description line split at its first link: the text before, the link's
// text, the property it names, and the text after.
struct TLinkMarkup {
    QString Before;
    QString Text;
    QString PropName;
    QString After;
};
// Nothing when the line holds no complete link ("<a", ">", "</a>").
std::optional<TLinkMarkup> ParseLinkMarkup(const QString& line);

// A reference to a selection property of a rule's action ("<rule>.A.<prop>")
// or condition ("<rule>.C.<index>.<prop>"); the rule part is the rule's Id,
// unique among the live rules and never written anywhere. Empty when the
// component is in no rule or is neither action nor condition of it.
QString GetRefString(const TRuleComponent* component, const QString& propName);

struct TRefParts {
    qint32 RuleId = 0;
    QChar Kind;
    int ConditionIndex = -1;
    QString PropName;
};
// False for fewer than three parts. Raises ERuleException SInvalidRefString
// for a kind other than "A" and "C" or a "C" of three parts, and
// EConvertError for a rule or index that is no integer.
bool ParseRefString(const QString& ref, TRefParts& parts);

// What a reference names, found among `rules` (the first with the Id).
struct TSelectionIdentRef {
    TSelectionIdent* Ident = nullptr;
    TRuleComponent* Component = nullptr;
    QString PropName;
};
TSelectionIdentRef FindSelectionIdent(const QString& ref, const std::vector<TAutoRule*>& rules);

// The link rectangles found by the last paint, one per reference, in the
// order found.
struct TRectData {
    QRect R;
    QString Ref;
};

class TLinkRects {
public:
    void Clear() { FItems.clear(); }
    // Records the rectangle of a reference; a reference met again keeps its
    // place and takes the new rectangle.
    void Record(const QString& ref, const QRect& rect);
    // The first link containing `point`; null when none.
    const TRectData* LinkAt(QPoint point) const;
    // Drops, last first, the links for which `remove` holds.
    void RemoveIf(const std::function<bool(const TRectData&)>& remove);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TRectData& At(int index) const { return *FItems.at(static_cast<size_t>(index)); }

private:
    std::vector<std::unique_ptr<TRectData>> FItems;
};

// What a paint needs beyond the rule.
struct TRulePaintOptions {
    // Running mode: executions counted, links underlined, no check box.
    bool Runtime = false;
    // Selected in a list that has the focus.
    bool Drawn = false;
    QFont Font;
    QPalette Palette;
    // For the style's check box (may be null).
    QWidget* Widget = nullptr;
};

// The list font: the application's font at 8 pt.
QFont RulesListFont();
// The larger of the text height of "|()bp" in `font` and the check box's.
int RulesLineHeight(const QFont& font, const QWidget* widget);
// The style's check box size.
QSize RulesCheckBoxSize(const QWidget* widget);

// Paints the entry of `rule` into layout.Entry and records its links.
void PaintRuleEntry(QPainter& painter, const TAutoRule& rule, const TRuleEntryLayout& layout,
    const TRulePaintOptions& options, TLinkRects& links);
