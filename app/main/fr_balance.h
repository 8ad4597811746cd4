#pragma once

#include <QImage>
#include <QWidget>

class QColor;
class QFrame;
class QLabel;
class QToolButton;

// The arrow pictures of the show/hide button: left while the panel is
// expanded, right while it is collapsed; drawn from the icon font in the
// button's text colour.
QImage BalanceArrowImage(bool left, const QColor& colour, int side);

// The balance panel of the account area: the balance text and, at its left
// edge, a button that folds the panel to the button alone and back, in a few
// quick steps.
class TBalanceFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBalanceFrame)

public:
    static constexpr int FrameHeight = 29;
    static constexpr int ButtonWidth = 16;

    explicit TBalanceFrame(QWidget* parent = nullptr);
    ~TBalanceFrame() override;

    bool Collapsed() const { return FCollapsed; }
    // Animates when the value changes.
    void SetCollapsed(bool value);
    int CollapseSteps() const { return FCollapseSteps; }
    void SetCollapseSteps(int value) { FCollapseSteps = qMax(0, value); }
    int CollapseDelay() const { return FCollapseDelay; }
    void SetCollapseDelay(int value) { FCollapseDelay = qMax(0, value); }
    // The width the panel has when expanded (remembered when it collapses).
    int ExpandedWidth() const { return FExpandedWidth; }

    QLabel* lbTotalBalance() const { return FTotalBalance; }
    // The button's click toggles the panel unless a host connects it
    // elsewhere (the main window stores the choice too).
    QToolButton* btnShowHide() const { return FShowHide; }
    // Toggles Collapsed under the busy cursor.
    void btnShowHideClick();

protected:
    void changeEvent(QEvent* event) override;

private:
    void UpdateArrow();
    void SetStepWidth(int width);

    QFrame* FBackground = nullptr;
    QLabel* FTotalBalance = nullptr;
    QToolButton* FShowHide = nullptr;
    bool FCollapsed = false;
    int FCollapseSteps = 10;
    int FCollapseDelay = 5;
    int FExpandedWidth = 0;
};
