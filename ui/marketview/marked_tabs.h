#pragma once

#include <QColor>

class QPainter;
class QRect;
class QTabWidget;
class QWidget;

// A page can be marked so its tab stands out (the market view marks its
// "Automation" page while the market runs a strategy). Marked tabs stand out
// only under a style of the "Styles" folder; the system look draws them as
// any other tab.

inline constexpr char MarkedPageProperty[] = "Tag";
inline const QColor MarkedTabColor{0xFF, 0x7F, 0x3F};

void SetPageMarked(QWidget* page, bool marked);
bool IsPageMarked(const QWidget* page);
// Whether the active style is one of the "Styles" folder.
bool MarkedTabsShown();

// Paints the caption of tab `index` of `tabs` over the shape the style drew:
// a marked tab under a style is filled orange with its caption in white, at
// left + 2M, top + M (M: half the height the text leaves); any other tab gets
// its caption in the style's text colour at the same place.
void PaintTabCaption(QPainter& painter, const QTabWidget& tabs, int index, const QRect& rect, bool selected);
