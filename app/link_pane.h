#pragma once

class QString;
class QTextBrowser;
class QWidget;

// A read-only rich-text pane whose links are handed to the window
// (anchorClicked) and never followed by the pane itself. A label pane has no
// frame and the window's colours, like a label.
QTextBrowser* NewLinkPane(const char* name, QWidget* parent, bool asLabel);

// The height the pane's text needs at `width` pixels, in the pane's font.
int LinkPaneTextHeight(const QTextBrowser* pane, int width);
