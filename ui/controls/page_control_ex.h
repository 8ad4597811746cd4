#pragma once

#include <QTabBar>
#include <QTabWidget>

#include <functional>

class QPainter;

// Paints a tab's caption over the tab the style drew: the tab's index, its
// rectangle and whether it is the selected one.
using TDrawTabEvent = std::function<void(QPainter& painter, int index, const QRect& rect, bool selected)>;

// A tab bar whose tabs the application style draws and whose captions a host
// may paint, with the tab under the mouse tracked as the hot one.
class TTabBarEx : public QTabBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTabBarEx)

public:
    explicit TTabBarEx(QWidget* parent = nullptr);

    // The tab under the mouse, -1 for none.
    int HotTabIndex() const { return FHotTabIndex; }
    // Whether the host paints the captions: a hook is set and the tabs are
    // plain ones on top; otherwise the bar paints as Qt's own.
    bool ThemedOwnerDraw() const;
    // Follows the tab under the point; repaints only the old and new hot tabs.
    void UpdateHotTabIndex(QPoint pos);

    TDrawTabEvent OnDrawTab;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int FHotTabIndex = -1;
    QRect FHotTabRect;
};

// A tab widget on a TTabBarEx.
class TPageControlEx : public QTabWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPageControlEx)

public:
    explicit TPageControlEx(QWidget* parent = nullptr);

    TTabBarEx* TabBar() const { return FTabBar; }
    int HotTabIndex() const { return FTabBar->HotTabIndex(); }
    void SetOnDrawTab(TDrawTabEvent handler);

private:
    TTabBarEx* FTabBar;
};
