#pragma once

#include <QString>

class QTextBrowser;

// Clicks, with the mouse, the link whose text is `linkText` in a rich-text
// pane: scrolls it into view and clicks its middle. False when the pane shows
// no such text.
bool ClickLinkText(QTextBrowser* browser, const QString& linkText);
