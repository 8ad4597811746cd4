#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right and starts a new row when the next item
// would not fit: a tool strip that shows every control whole in a narrow
// window instead of cutting the last ones off. Each row's items are centred
// on the row's height.
class TFlowLayout final : public QLayout {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFlowLayout)

public:
    explicit TFlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing);
    ~TFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    // Places a widget before the item at `index` (at the end when the index
    // is out of range).
    void insertWidget(int index, QWidget* widget);
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The height the items take in `rect`, placing them unless only measuring.
    int Arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> FItems;
    int FHorizontalSpacing;
    int FVerticalSpacing;
};
