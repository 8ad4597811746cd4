#pragma once

#include <QAbstractScrollArea>
#include <QPoint>

#include <functional>

class QPainter;

// Scrolling base by whole rows and columns: a position is the index of the
// first visible row or column; the subclass says how many there are and which
// is the largest first-visible index.
class TCustomScrollBox : public QAbstractScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCustomScrollBox)

public:
    explicit TCustomScrollBox(QWidget* parent = nullptr);

    void UpdateScrollBars();
    QPoint ScrollPos() const { return {FxScrollPos, FyScrollPos}; }
    // Caps at the largest positions (negative values store 0); leaves the bars
    // and the painting alone.
    void SetScrollPos(QPoint pos);

    std::function<void(TCustomScrollBox* sender)> OnScroll;

protected:
    virtual int GetPageUpPos() const;
    virtual int GetPageDownPos() const;
    virtual int GetRowCount() const = 0;
    virtual int GetColCount() const = 0;
    virtual int GetMaxRowPos() const = 0;
    virtual int GetMaxColPos() const = 0;
    virtual void DrawScrolled(QPainter& painter, int xPos, int yPos) = 0;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    bool FInUpdateScrollBars = false;
    int FyScrollPos = 0;
    int FxScrollPos = 0;

private:
    void ScrollAction(Qt::Orientation orientation, int action);
};
