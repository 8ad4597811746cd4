#pragma once

#include <model/color_utils.h>

#include <QFrame>
#include <QPixmap>
#include <QTimer>

#include <functional>
#include <vector>

enum THeaderPosition : std::uint8_t { hpTop, hpLeft };

// The sizes a collapse (or an expansion) goes through, along the height for
// a header on top or the width for one on the left: one step at least, then
// the header alone (H + 1) or the expanded size.
std::vector<int> CollapseSizes(int expandedSize, int headerSize, int steps, bool collapse);

// A panel with a coloured header strip whose button collapses the panel to
// the header and expands it back, optionally in timed steps.
class TCollapsePanel : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCollapsePanel)
    Q_PROPERTY(bool Collapsed READ Collapsed WRITE SetCollapsed)
    Q_PROPERTY(int CollapseSteps READ CollapseSteps WRITE SetCollapseSteps)
    Q_PROPERTY(int CollapseDelay READ CollapseDelay WRITE SetCollapseDelay)
    Q_PROPERTY(int HeaderSize READ HeaderSize WRITE SetHeaderSize)
    Q_PROPERTY(THeaderPosition HeaderPosition READ HeaderPosition WRITE SetHeaderPosition)
    Q_PROPERTY(TColor HeaderColor READ HeaderColor WRITE SetHeaderColor)
    Q_PROPERTY(QPixmap MinButtonGlyph READ MinButtonGlyph WRITE SetMinButtonGlyph)
    Q_PROPERTY(QPixmap MaxButtonGlyph READ MaxButtonGlyph WRITE SetMaxButtonGlyph)

public:
    explicit TCollapsePanel(QWidget* parent = nullptr);

    bool Collapsed() const { return FCollapsed; }
    void SetCollapsed(bool value);
    int CollapseSteps() const { return FCollapseSteps; }
    void SetCollapseSteps(int value);
    int CollapseDelay() const { return FCollapseDelay; }
    void SetCollapseDelay(int value);
    int HeaderSize() const { return FHeaderSize; }
    void SetHeaderSize(int value);
    THeaderPosition HeaderPosition() const { return FHeaderPosition; }
    void SetHeaderPosition(THeaderPosition value);
    TColor HeaderColor() const { return FHeaderColor; }
    void SetHeaderColor(TColor value);
    const QPixmap& MinButtonGlyph() const { return FMinButtonGlyph; }
    void SetMinButtonGlyph(const QPixmap& value);
    const QPixmap& MaxButtonGlyph() const { return FMaxButtonGlyph; }
    void SetMaxButtonGlyph(const QPixmap& value);
    int ExpandedHeight() const { return FExpandedHeight; }
    int ExpandedWidth() const { return FExpandedWidth; }
    // A collapse or an expansion is under way.
    bool InProcess() const { return FInProcess; }

    // The button of the header: expand while collapsed, collapse otherwise.
    QRect ButtonRect() const;
    // Scales the header with the rest of the window (m / d).
    void ChangeScale(int m, int d);
    const QTimer& AnimationTimer() const { return FTimer; }

    std::function<void(TCollapsePanel*)> OnCollapseExpand;

public Q_SLOTS:
    // The next size of a running collapse or expansion; the timer's tick.
    void AnimationStep();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CollapseExpand(bool collapse);
    void ApplySize(int size);
    void Finish();

    bool FCollapsed = false;
    int FHeaderSize = 20;
    THeaderPosition FHeaderPosition = hpTop;
    TColor FHeaderColor = RGBColor(45, 111, 191);
    int FExpandedHeight = 0;
    int FExpandedWidth = 0;
    QPixmap FMinButtonGlyph;
    QPixmap FMaxButtonGlyph;
    int FCollapseDelay = 0;
    int FCollapseSteps = 0;
    bool FInProcess = false;
    // The sizes still to come in a running animation, and where it is.
    std::vector<int> FSizes;
    std::size_t FNextSize = 0;
    QTimer FTimer;
};
