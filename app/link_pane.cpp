/*
 * Builds rich-text panes that leave link clicks to their window, and works out how tall such a
 * pane must be for a given width.
 */
#include "link_pane.h"

#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtMath>

QTextBrowser* NewLinkPane(const char* name, QWidget* parent, bool asLabel)
{
    auto* pane = new QTextBrowser(parent);
    pane->setObjectName(QLatin1String(name));
    pane->setOpenLinks(false);
    pane->setOpenExternalLinks(false);
    if (asLabel) {
        pane->setFrameShape(QFrame::NoFrame);
        pane->setFocusPolicy(Qt::NoFocus);
        QPalette palette = pane->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
        pane->setPalette(palette);
    }
    return pane;
}

int LinkPaneTextHeight(const QTextBrowser* pane, int width)
{
    // Measured on a copy: the pane's own document follows the pane's size.
    QTextDocument measure;
    measure.setDefaultFont(pane->font());
    measure.setDefaultStyleSheet(pane->document()->defaultStyleSheet());
    measure.setHtml(pane->toHtml());
    // The bar's width comes off even while no bar shows, so the text is never measured wider than
    // the space beside one: 300 with a 15-pixel bar wraps at 285.
    measure.setTextWidth(width - pane->verticalScrollBar()->sizeHint().width());
    return qCeil(measure.size().height()) + 2 * pane->frameWidth() + 4;
}
