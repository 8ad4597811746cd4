#pragma once

#include <model/color_utils.h>
#include <model/persistent.h>

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Panes stacked top to bottom with bars between them that the user drags to
// share the height; the price chart window keeps its chart and one pane per
// oscillator in such a box. User-interface thread only.

// ---- The arithmetic of the layout, on plain numbers.

// Where a pane lies along the stacking direction.
struct TPaneSpan {
    int Top = 0;
    int Size = 0;

    int Bottom() const { return Top + Size; }
    bool operator==(const TPaneSpan&) const = default;
};

// The height left for `paneCount` panes: the client height less the bars
// between them.
int PaneSpace(int clientSize, int paneCount, int splitterSize);
// A pane's share of that space. A box that has no height yet (panes added
// while its window is built) has no space to share: the share is then 0, never
// an infinite or NaN ratio that would reach the saved indicator file.
double PaneRatio(int paneSize, int space);
// Scales the ratios to sum to `target`; nothing when their sum is not above 0
// or already equals the target.
void NormalizeRatios(std::vector<double>& ratios, double target);
// The sum the ratios of the `paneCount` panes already in a box scale to, so
// that a newcomer of `paneSize` finds room: none when the box has no space.
std::optional<double> RoomForNewPane(int paneSize, int clientSize, int paneCount, int splitterSize);
// Sizes from ratios that sum to 1, each at least its minimum; when they do
// not fit, the excess is taken from the last pane first, none going below
// its minimum.
std::vector<int> ProportionalPaneSizes(const std::vector<double>& ratios,
    const std::vector<int>& minSizes, int clientSize, int splitterSize);
// Equal shares of the space, rounded so that they add up to it, each at least
// its minimum.
std::vector<int> EqualPaneSizes(const std::vector<int>& minSizes, int clientSize, int splitterSize);
// The panes one under the other, a bar apart, each at least its minimum; the
// last reaches the bottom. (Panes kept at their minimums may reach below it.)
std::vector<TPaneSpan> StackPanes(const std::vector<int>& sizes, const std::vector<int>& minSizes,
    int clientSize, int splitterSize);
// The position of the bar between `above` and `below` held so that neither
// pane would get smaller than its minimum (the lower limit wins).
int LimitBarPos(
    int pos, TPaneSpan above, int minAbove, TPaneSpan below, int minBelow, int splitterSize);
// The two panes once the bar between them is released at `pos`: the lower
// pane keeps its bottom, neither goes below its minimum.
std::pair<TPaneSpan, TPaneSpan> DropBar(
    int pos, TPaneSpan above, int minAbove, TPaneSpan below, int minBelow, int splitterSize);

// ---- The widgets.

class TMyPane;
class TSplitterCtrl;

class TMySplitterBox : public QWidget, public TStreamable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMySplitterBox)

public:
    // soHorizontal: horizontal bars, panes stacked top to bottom.
    enum TOrientation { soHorizontal, soVertical };
    Q_ENUM(TOrientation)

private:
    Q_PROPERTY(TOrientation Orientation READ Orientation WRITE SetOrientation)
    Q_PROPERTY(int SplitterSize READ SplitterSize WRITE SetSplitterSize)
    Q_PROPERTY(int SplitterColor READ SplitterColor WRITE SetSplitterColor)
    Q_PROPERTY(int SplitterMoveColor READ SplitterMoveColor WRITE SetSplitterMoveColor)
    Q_PROPERTY(bool ProportionalResize READ ProportionalResize WRITE SetProportionalResize)
    Q_CLASSINFO("default:Orientation", "soHorizontal")
    Q_CLASSINFO("default:SplitterSize", "3")
    Q_CLASSINFO("default:SplitterColor", "0")
    Q_CLASSINFO("default:SplitterMoveColor", "0")
    Q_CLASSINFO("default:ProportionalResize", "True")

public:
    explicit TMySplitterBox(QWidget* parent = nullptr);
    ~TMySplitterBox() override;

    TOrientation Orientation() const { return FOrientation; }
    // Sets the split cursor of the orientation.
    void SetOrientation(TOrientation value);
    int SplitterSize() const { return FSplitterSize; }
    void SetSplitterSize(int value);
    TColor SplitterColor() const { return FSplitterColor; }
    void SetSplitterColor(TColor value);
    TColor SplitterMoveColor() const { return FSplitterMoveColor; }
    void SetSplitterMoveColor(TColor value);
    bool ProportionalResize() const { return FProportionalResize; }
    void SetProportionalResize(bool value) { FProportionalResize = value; }

    int PaneCount() const { return static_cast<int>(FPanes.size()); }
    // The panes in stacking order.
    TMyPane* Panes(int index) const;
    TSplitterCtrl* Splitter() const { return FSplitter; }
    // The bar being dragged, -1 when none.
    int BarDragging() const { return FBarDragging; }

    // Stacks the panes keeping their heights; the last fills the rest.
    void AlignPanes();
    // Stacks the panes from their ratios (ratios are kept).
    void ResizePanes();
    // Gives all panes equal heights.
    void EqualizePanes();

    // Fired after the user released a bar.
    std::function<void(TMySplitterBox* sender)> OnSplitterMoved;

    TStreamTarget StreamTarget() const override { return TStreamTarget::OfObject(this); }
    QString StreamName() const override { return objectName(); }
    void SetStreamName(const QString& name) override { setObjectName(name); }
    bool IsPropertyStored(const TPropertyInfo& property) const override;
    // The panes, in order: they are written inside the box.
    QList<TStreamable*> StreamChildren() const override;
    // A pane read inside the box joins it.
    TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child) override;
    TStreamable* FindStreamChild(const QString& name) const override;
    void Loaded() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TMyPane;
    void AddPane(TMyPane* pane);
    void RemovePane(TMyPane* pane, bool dying);
    double SizeRatioOf(const TMyPane* pane) const;
    void NormalizePaneRatios(double target);
    // Places the panes at the spans and, when asked, recomputes every ratio.
    void ApplySpans(const std::vector<TPaneSpan>& spans, bool updateRatios);
    std::vector<int> MinSizes() const;
    QRect BarRect(int index) const;
    int LimitPos(int pos) const;
    void ShowMovingBar(int pos);

    QList<QPointer<TMyPane>> FPanes;
    TSplitterCtrl* FSplitter;
    TOrientation FOrientation = soHorizontal;
    int FSplitterSize = 3;
    TColor FSplitterColor = clBlack;
    TColor FSplitterMoveColor = clBlack;
    bool FProportionalResize = true;
    int FBarDragging = -1;
    int FOldMousePos = 0;
    bool FInUpdate = false;
    bool FLoading = false;
    bool FDestroying = false;
};

// One pane of a box. It belongs to whoever made it (the widget given to the
// constructor): the box only stacks it, and leaving the box it goes back to
// that owner, hidden (or stands alone when it had none). A pane destroyed
// while in its box leaves it.
class TMyPane : public QWidget, public TStreamable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyPane)
    Q_PROPERTY(int MinPaneSize READ MinPaneSize WRITE SetMinPaneSize)
    Q_CLASSINFO("default:MinPaneSize", "30")

public:
    explicit TMyPane(QWidget* owner = nullptr);
    ~TMyPane() override;

    // The pane never gets smaller.
    int MinPaneSize() const { return FMinPaneSize; }
    void SetMinPaneSize(int value) { FMinPaneSize = value; }
    // The pane's share of the height the box has for panes.
    double SizeRatio() const { return FSizeRatio; }
    void SetSizeRatio(double value) { FSizeRatio = value; }
    void UpdateSizeRatio();

    TMySplitterBox* MySplitterBox() const { return FMySplitterBox; }
    // Leaves the old box and joins the new one. Joining does not parent the
    // pane: set its height, then its box, then parent it on the box.
    void SetMySplitterBox(TMySplitterBox* box);
    QWidget* Owner() const { return FOwner; }

    // The box, as the streams see the pane's parent.
    TMySplitterBox* ParentComponent() const { return FMySplitterBox; }
    // A splitter box as the parent joins it; the pane is parented on it.
    void SetParentComponent(QWidget* parent);

    TStreamTarget StreamTarget() const override { return TStreamTarget::OfObject(this); }
    QString StreamName() const override { return objectName(); }
    void SetStreamName(const QString& name) override { setObjectName(name); }
    bool IsPropertyStored(const TPropertyInfo& property) const override;

private:
    friend class TMySplitterBox;
    QPointer<QWidget> FOwner;
    QPointer<TMySplitterBox> FMySplitterBox;
    int FMinPaneSize = 30;
    double FSizeRatio = 0;
};

// The bar shown while the user drags one: the box's SplitterMoveColor over
// its whole area.
class TSplitterCtrl : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSplitterCtrl)

public:
    explicit TSplitterCtrl(TMySplitterBox* box);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TMySplitterBox* FBox;
};

// The classes stored indicator files name: the box, its panes and the ratio
// holder.
void RegisterChartPaneClasses();
