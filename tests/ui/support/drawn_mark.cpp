/*
 * The mark's paint event sets a flag, and the wait requests a repaint and runs the event loop
 * until that flag is set or the time-out passes.
 */
#include <tests/ui/support/drawn_mark.h>

#include <QPainter>
#include <QTest>

TDrawnMark::TDrawnMark(QWidget* window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("DrawnMark"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 1, 1);
    // Above the window's own children, so that none of them covers it.
    raise();
    show();
}

bool TDrawnMark::WaitUntilDrawn(int timeoutMs)
{
    // Cleared before the request, so that an earlier paint cannot satisfy this wait.
    FDrawn = false;
    update();
    return QTest::qWaitFor([this] { return FDrawn; }, timeoutMs);
}

void TDrawnMark::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), palette().window());
    FDrawn = true;
}
