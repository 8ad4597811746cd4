#pragma once

#include <tests/support/test_support.h>

#include <QWidget>

class QPaintEvent;

// A mark of one pixel in a window that tells when the window has drawn what
// it was asked to: a window draws everything it has pending in one go, so
// once the mark, asked last, has been drawn, so has all asked before it. The
// mark draws itself whole, so nothing beneath it is drawn for it.
class TDrawnMark final : public QWidget {
    Q_DISABLE_COPY_MOVE(TDrawnMark)

public:
    // Made in `window` (a top-level widget), which owns it.
    explicit TDrawnMark(QWidget* window);
    // Asks the window to draw the mark, and waits until it has.
    bool WaitUntilDrawn(int timeoutMs = WaitMs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FDrawn = false;
};
