#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPolygon>
#include <QWidget>

class QTimer;

// "Sort by:" followed by the caption of the host menu's checked item and an
// arrow for the direction; a click opens the menu. The control only reflects
// the menu: its radio items choose the key, two more with the action
// property "GroupIndex" 1 choose the direction ("Tag" 0 ascending, 1
// descending). It looks at the menu four times a second.
class TSortByCtrl final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSortByCtrl)

public:
    explicit TSortByCtrl(QWidget* parent = nullptr);
    ~TSortByCtrl() override;

    QMenu* DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(QMenu* menu) { FDropDownMenu = menu; }
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    const QColor& Color() const { return FColor; }
    void SetColor(const QColor& color);

    // The text painted: the caption and the checked item's caption.
    QString DisplayText() const;
    // The text as painted: cut with an ellipsis where the arrow needs the room.
    QString ShownText() const;
    // Whether the arrow points down (ascending).
    bool ArrowDown() const;
    // The area that lights up under the cursor.
    QRect HotRect() const;
    static const QPolygon& DownArrow();
    static const QPolygon& UpArrow();

public Q_SLOTS:
    // The timer's tick: repaints when the checked item changed.
    void RedrawTimerTick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QAction* CheckedItem() const;
    int TextWidth() const;

    QPointer<QMenu> FDropDownMenu;
    QPointer<QAction> FLastDrawnItem;
    QTimer* FRedrawTimer;
    QString FCaption;
    QColor FColor;
    bool FHot = false;
};
