#pragma once

#include <QTreeWidget>

// A report-style list that never shows a horizontal scroll bar, however wide
// its columns: the columns that do not fit are cut at the right edge.
class TNoHScrollListView : public QTreeWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TNoHScrollListView)

public:
    explicit TNoHScrollListView(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void updateGeometries() override;
};
