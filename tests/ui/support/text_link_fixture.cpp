/*
 * Turns a text match in a QTextBrowser into a real mouse click, by putting the cursor halfway into
 * the first match and clicking where that cursor is drawn.
 */
#include "text_link_fixture.h"

#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

bool ClickLinkText(QTextBrowser* browser, const QString& linkText)
{
    const QTextCursor found = browser->document()->find(linkText);
    if (found.isNull())
        return false;
    QTextCursor middle(browser->document());
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    browser->setTextCursor(middle);
    browser->ensureCursorVisible();
    const QPoint point = browser->cursorRect(middle).center();
    // cursorRect gives viewport coordinates, and it is read after the scrolling.
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    return true;
}
