/*
 * Stacks panes in a box with draggable bars between them and keeps each pane's share of the
 * height. Free functions do the arithmetic on plain numbers; the box feeds them the panes'
 * heights, ratios and minimum sizes, and ApplySpans puts the result on the widgets. ResizePanes
 * lays out from the stored ratios, while AlignPanes and EqualizePanes set heights and then
 * recompute the ratios. FInUpdate keeps layouts from nesting, FLoading holds them back while a
 * streamed pane is added, and box and panes unlink from each other whichever dies first. Layout,
 * bar painting and dragging work for soHorizontal.
 */
#include <ui/charts/my_splitter_box.h>

#include <ui/charts/ratio_holder.h>
#include <ui/controls/color_helpers.h>

#include <model/stream_class_registry.h>

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Sums of ratios are compared with this much slack.
constexpr double RatioTolerance = 1e-9;

// A whole number of pixels, halves to even.
int RoundPixels(double value)
{
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

// ---- The arithmetic.

int PaneSpace(int clientSize, int paneCount, int splitterSize)
{
    // The bars lie between panes, one fewer than there are panes: 500 pixels, three panes and bars
    // of 4 leave 492.
    return clientSize - (paneCount - 1) * splitterSize;
}

double PaneRatio(int paneSize, int space)
{
    // A box too small for its own bars gives 0 instead of a division by zero or a negative share.
    return space > 0 ? static_cast<double>(paneSize) / space : 0.0;
}

void NormalizeRatios(std::vector<double>& ratios, double target)
{
    double sum = 0;
    for (double ratio : ratios)
        sum += ratio;
    // Ratios that sum to about zero have no proportions to scale and stay as they are; the negated
    // test also stops a NaN sum. Otherwise {1, 1, 2} with target 1 becomes {0.25, 0.25, 0.5}.
    if (!(sum > RatioTolerance) || std::fabs(sum - target) <= RatioTolerance)
        return;
    for (double& ratio : ratios)
        ratio = target * ratio / sum;
}

std::optional<double> RoomForNewPane(int paneSize, int clientSize, int paneCount, int splitterSize)
{
    // `paneCount` is the count before the new pane, which brings one more bar. With 500 pixels,
    // two panes and bars of 4 the space is 492; a new pane of 123 takes 0.25 and leaves 0.75 to
    // the others.
    const int space = clientSize - paneCount * splitterSize;
    if (space <= 0)
        return std::nullopt;
    // A pane larger than the space leaves the others nothing, not a negative share.
    return std::max(1.0 - static_cast<double>(paneSize) / space, 0.0);
}

std::vector<int> ProportionalPaneSizes(const std::vector<double>& ratios,
    const std::vector<int>& minSizes, int clientSize, int splitterSize)
{
    const int count = static_cast<int>(ratios.size());
    const int space = PaneSpace(clientSize, count, splitterSize);
    std::vector<int> sizes(ratios.size());
    long long total = static_cast<long long>(count - 1) * splitterSize;
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        // `minSizes` needs an entry for each ratio. Raising a pane to its minimum can make the
        // total larger than the box.
        sizes[i] = std::max(RoundPixels(space * ratios[i]), minSizes[i]);
        total += sizes[i];
    }
    // Just an excess is dealt with here; pixels left over by rounding down go to the last pane in
    // StackPanes.
    long long excess = total - clientSize;
    // Panes give up height from the last upwards, none below its minimum. With 100 pixels, bars of
    // 4, ratios 0.5, 0.25, 0.25 and minimums of 30, the sizes start as 46, 30, 30 and exceed the
    // box by 14; the lower two have nothing to spare, so the first shrinks to 32.
    for (int i = count - 1; i >= 0 && excess >= 1; --i) {
        auto& size = sizes[static_cast<std::size_t>(i)];
        const int spare = size - minSizes[static_cast<std::size_t>(i)];
        if (spare <= 0)
            continue;
        const int given = static_cast<int>(std::min<long long>(excess, spare));
        size -= given;
        excess -= given;
    }
    // If the minimums alone do not fit, some excess remains and the sizes add up to more than the
    // box.
    return sizes;
}

std::vector<int> EqualPaneSizes(const std::vector<int>& minSizes, int clientSize, int splitterSize)
{
    const int count = static_cast<int>(minSizes.size());
    const int space = PaneSpace(clientSize, count, splitterSize);
    std::vector<int> sizes(minSizes.size());
    for (int i = 0; i < count; ++i)
        sizes[static_cast<std::size_t>(i)]
            = std::max(MulDiv(i + 1, space, count) - MulDiv(i, space, count),
                minSizes[static_cast<std::size_t>(i)]);
    return sizes;
}

std::vector<TPaneSpan> StackPanes(const std::vector<int>& sizes, const std::vector<int>& minSizes,
    int clientSize, int splitterSize)
{
    std::vector<TPaneSpan> spans(sizes.size());
    int top = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const bool last = i + 1 == sizes.size();
        spans[i].Top = top;
        // The last pane takes what is left, whatever its own size says: sizes 30, 30, 20 in 100
        // pixels with bars of 4 start at 0, 34 and 68, and the last becomes 32. A minimum can
        // still push it past the lower edge.
        spans[i].Size = std::max(last ? clientSize - top : sizes[i], minSizes[i]);
        top += spans[i].Size + splitterSize;
    }
    return spans;
}

int LimitBarPos(
    int pos, TPaneSpan above, int minAbove, TPaneSpan below, int minBelow, int splitterSize)
{
    // `pos` is the middle of the bar, so half a bar is added to the topmost place its upper edge
    // may have. For panes at 0 to 50 and 54 to 100, minimums of 20 and a bar of 4, the limits are
    // 22 and 78.
    const int lowest = above.Top + minAbove + splitterSize / 2;
    const int highest = below.Bottom() + splitterSize / 2 - minBelow - splitterSize;
    if (pos > highest)
        pos = highest;
    // Tested last, so the upper pane's minimum wins when there is no room for both.
    if (pos < lowest)
        pos = lowest;
    return pos;
}

std::pair<TPaneSpan, TPaneSpan> DropBar(
    int pos, TPaneSpan above, int minAbove, TPaneSpan below, int minBelow, int splitterSize)
{
    // `y` is the bar's upper edge. With panes at 0 to 50 and 54 to 100 and a bar of 4, a drop at
    // 62 gives 60: the upper pane grows to 60, the lower one starts at 64 with 36 and still ends
    // at 100.
    const int y = std::min(pos - splitterSize / 2, below.Bottom() - minBelow - splitterSize);
    const int old = above.Size;
    above.Size = std::max(y - above.Top, minAbove);
    // The lower pane keeps its bottom: it takes what the upper one gives up
    // and gives what the upper one takes.
    below.Size += old - above.Size;
    below.Top = above.Bottom() + splitterSize;
    below.Size = std::max(below.Size, minBelow);
    return {above, below};
}

// ---- The box.

TMySplitterBox::TMySplitterBox(QWidget* parent)
    : QWidget(parent)
    , FSplitter(new TSplitterCtrl(this))
{
    setAutoFillBackground(true);
    setCursor(Qt::SplitVCursor);
}

TMySplitterBox::~TMySplitterBox()
{
    // Keeps RemovePane from laying out the remaining panes again for each one that leaves.
    FDestroying = true;
    // Last pane first; each goes back to its owner.
    while (!FPanes.isEmpty()) {
        TMyPane* pane = FPanes.last();
        // SetMySplitterBox(nullptr) takes the pane off the list through RemovePane; any other
        // entry is removed by hand, so each round shortens the list. The links must be cut here:
        // QWidget's destructor deletes child panes after this class's members are gone, and a pane
        // still linked would then call back into the box.
        if (pane && pane->FMySplitterBox == this)
            pane->SetMySplitterBox(nullptr);
        else
            FPanes.removeLast();
    }
}

void TMySplitterBox::SetOrientation(TOrientation value)
{
    FOrientation = value;
    // The cursor shows the direction a bar moves in, across the line it draws.
    setCursor(value == soHorizontal ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void TMySplitterBox::SetSplitterSize(int value)
{
    if (value == FSplitterSize)
        return;
    FSplitterSize = value;
    update();
}

void TMySplitterBox::SetSplitterColor(TColor value)
{
    if (value == FSplitterColor)
        return;
    FSplitterColor = value;
    update();
}

void TMySplitterBox::SetSplitterMoveColor(TColor value)
{
    if (value == FSplitterMoveColor)
        return;
    FSplitterMoveColor = value;
    // This colour is used by the moving bar, not by the box's own painting.
    FSplitter->update();
}

TMyPane* TMySplitterBox::Panes(int index) const
{
    return FPanes.at(index);
}

double TMySplitterBox::SizeRatioOf(const TMyPane* pane) const
{
    if (FPanes.isEmpty())
        return 0;
    if (FOrientation == soVertical)
        return PaneRatio(pane->width(), PaneSpace(width(), PaneCount(), FSplitterSize));
    // Depends on the current pane count, so a pane has to be on the list before its ratio is
    // taken.
    return PaneRatio(pane->height(), PaneSpace(height(), PaneCount(), FSplitterSize));
}

void TMySplitterBox::NormalizePaneRatios(double target)
{
    std::vector<double> ratios;
    ratios.reserve(static_cast<std::size_t>(FPanes.size()));
    for (const auto& pane : FPanes)
        ratios.push_back(pane->FSizeRatio);
    ::NormalizeRatios(ratios, target);
    // The scaled values go back by position, so the list must not change in between.
    for (qsizetype i = 0; i < FPanes.size(); ++i)
        FPanes[i]->FSizeRatio = ratios[static_cast<std::size_t>(i)];
}

std::vector<int> TMySplitterBox::MinSizes() const
{
    std::vector<int> sizes;
    sizes.reserve(static_cast<std::size_t>(FPanes.size()));
    for (const auto& pane : FPanes)
        sizes.push_back(pane->FMinPaneSize);
    return sizes;
}

void TMySplitterBox::AddPane(TMyPane* pane)
{
    // Shrinks the others' ratios to make room. RoomForNewPane counts the coming bar, so it uses
    // the same space as UpdateSizeRatio below, and old and new ratios together make 1 if the old
    // ones had a positive sum. Nothing is moved and the Qt parent is not changed here.
    if (!FLoading && FProportionalResize) {
        if (const auto room = RoomForNewPane(pane->height(), height(), PaneCount(), FSplitterSize))
            NormalizePaneRatios(*room);
    }
    FPanes.append(pane);
    pane->FMySplitterBox = this;
    pane->UpdateSizeRatio();
}

void TMySplitterBox::RemovePane(TMyPane* pane, bool dying)
{
    const qsizetype index = FPanes.indexOf(pane);
    if (index < 0)
        return;
    // Off the list before any layout, so the others share out the freed height.
    FPanes.removeAt(index);
    pane->FMySplitterBox = nullptr;
    // A pane going away needs no new home; one that stays goes back to its
    // owner, hidden.
    if (!dying && pane->parentWidget() == this) {
        // A pane owned by the box itself, as a streamed one is, stays its child and is just
        // hidden.
        QWidget* owner = pane->FOwner;
        if (owner != this)
            pane->setParent(owner);
        pane->hide();
    }
    if (FDestroying)
        return;
    // Either the ratios are scaled up to fill the box, or the heights stay and the last pane takes
    // the rest.
    if (FProportionalResize)
        ResizePanes();
    else
        AlignPanes();
}

// `spans` has one entry per pane, in list order.
void TMySplitterBox::ApplySpans(const std::vector<TPaneSpan>& spans, bool updateRatios)
{
    for (qsizetype i = 0; i < FPanes.size(); ++i) {
        const TPaneSpan& span = spans[static_cast<std::size_t>(i)];
        FPanes[i]->setGeometry(0, span.Top, width(), span.Size);
    }
    if (updateRatios)
        for (const auto& pane : FPanes)
            pane->UpdateSizeRatio();
}

void TMySplitterBox::AlignPanes()
{
    // The flag makes a nested call return at once, for instance when moving a pane leads back
    // here.
    if (FInUpdate || FPanes.isEmpty() || FOrientation != soHorizontal)
        return;
    FInUpdate = true;
    if (FPanes.size() == 1) {
        FPanes.first()->setGeometry(rect());
        FPanes.first()->UpdateSizeRatio();
    } else {
        std::vector<int> sizes;
        for (const auto& pane : FPanes)
            sizes.push_back(pane->height());
        // Current heights are the input, so the ratios are recomputed to match what the panes
        // really got.
        ApplySpans(StackPanes(sizes, MinSizes(), height(), FSplitterSize), true);
    }
    FInUpdate = false;
    update();
}

void TMySplitterBox::ResizePanes()
{
    if (FInUpdate || FPanes.isEmpty() || FOrientation != soHorizontal)
        return;
    FInUpdate = true;
    if (FPanes.size() == 1) {
        FPanes.first()->setGeometry(rect());
        FPanes.first()->UpdateSizeRatio();
    } else {
        NormalizePaneRatios(1);
        std::vector<double> ratios;
        for (const auto& pane : FPanes)
            ratios.push_back(pane->FSizeRatio);
        const std::vector<int> minSizes = MinSizes();
        const std::vector<int> sizes
            = ProportionalPaneSizes(ratios, minSizes, height(), FSplitterSize);
        // The ratios are not recomputed: rounding and minimum sizes would creep into them, and a
        // box made small and then large again would not regain its proportions.
        ApplySpans(StackPanes(sizes, minSizes, height(), FSplitterSize), false);
    }
    FInUpdate = false;
    update();
}

void TMySplitterBox::EqualizePanes()
{
    if (FInUpdate || FPanes.isEmpty() || FOrientation != soHorizontal)
        return;
    FInUpdate = true;
    if (FPanes.size() == 1) {
        FPanes.first()->setGeometry(rect());
        FPanes.first()->UpdateSizeRatio();
    } else {
        const std::vector<int> minSizes = MinSizes();
        // Equal heights are a new division, so unlike in ResizePanes the ratios are taken from the
        // result.
        ApplySpans(StackPanes(EqualPaneSizes(minSizes, height(), FSplitterSize), minSizes, height(),
                       FSplitterSize),
            true);
    }
    FInUpdate = false;
    update();
}

QRect TMySplitterBox::BarRect(int index) const
{
    const TMyPane* pane = FPanes.at(index);
    // The bar fills the gap right below the pane, so painting and hit testing follow the panes'
    // actual places.
    return {0, pane->y() + pane->height(), width(), FSplitterSize};
}

void TMySplitterBox::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (FOrientation != soHorizontal || FPanes.size() < 2)
        return;
    QPainter painter(this);
    const QColor color = ToQColor(FSplitterColor);
    for (int i = 0; i + 1 < PaneCount(); ++i)
        painter.fillRect(BarRect(i), color);
}

void TMySplitterBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (FInUpdate || FLoading)
        return;
    if (FProportionalResize)
        ResizePanes();
    else
        AlignPanes();
}

int TMySplitterBox::LimitPos(int pos) const
{
    // Needs a bar being held with a pane on either side; the mouse handlers see to that before
    // calling.
    const TMyPane* above = FPanes.at(FBarDragging);
    const TMyPane* below = FPanes.at(FBarDragging + 1);
    return LimitBarPos(pos, {above->y(), above->height()}, above->FMinPaneSize,
        {below->y(), below->height()}, below->FMinPaneSize, FSplitterSize);
}

void TMySplitterBox::ShowMovingBar(int pos)
{
    if (FOrientation == soHorizontal)
        FSplitter->setGeometry(0, pos - FSplitterSize / 2, width(), FSplitterSize);
    else
        FSplitter->setGeometry(pos - FSplitterSize / 2, 0, FSplitterSize, height());
    if (!FSplitter->isVisible()) {
        FSplitter->show();
        // Raised when it appears, since panes added after it would otherwise cover it.
        FSplitter->raise();
    }
}

void TMySplitterBox::mousePressEvent(QMouseEvent* event)
{
    FBarDragging = -1;
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && FOrientation == soHorizontal)
        for (int i = 0; i + 1 < PaneCount(); ++i)
            if (BarRect(i).contains(at)) {
                FBarDragging = i;
                break;
            }
    // A press beside the bars, or with another button, goes on to the base class and starts no
    // drag.
    if (FBarDragging < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    FOldMousePos = LimitPos(at.y());
    ShowMovingBar(FOldMousePos);
}

void TMySplitterBox::mouseMoveEvent(QMouseEvent* event)
{
    // Panes can leave during a drag; without the second test LimitPos would index past the list.
    if (FBarDragging < 0 || FBarDragging + 1 >= PaneCount()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    FOldMousePos = LimitPos(event->position().toPoint().y());
    ShowMovingBar(FOldMousePos);
}

void TMySplitterBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (FBarDragging < 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Panes may have left while the bar was held.
    if (FBarDragging + 1 < PaneCount()) {
        TMyPane* above = FPanes.at(FBarDragging);
        TMyPane* below = FPanes.at(FBarDragging + 1);
        // The raw release position will do, as DropBar applies the minimum sizes itself.
        const auto [upper, lower] = DropBar(event->position().toPoint().y(),
            {above->y(), above->height()}, above->FMinPaneSize, {below->y(), below->height()},
            below->FMinPaneSize, FSplitterSize);
        above->setGeometry(0, upper.Top, width(), upper.Size);
        below->setGeometry(0, lower.Top, width(), lower.Size);
        // Restacks the whole box from the two new heights and refreshes the ratios, so that the
        // next proportional resize keeps the dragged division.
        AlignPanes();
    }
    FBarDragging = -1;
    FSplitter->hide();
    // Called once the drag state is cleared and the moving bar hidden, so the handler finds the
    // box at rest.
    if (OnSplitterMoved)
        OnSplitterMoved(this);
}

bool TMySplitterBox::IsPropertyStored(const TPropertyInfo& property) const
{
    return property.Property.propertyIndex() >= QWidget::staticMetaObject.propertyCount();
}

QList<TStreamable*> TMySplitterBox::StreamChildren() const
{
    QList<TStreamable*> children;
    for (const auto& pane : FPanes)
        if (pane)
            children.append(pane.data());
    return children;
}

TStreamable* TMySplitterBox::AdoptStreamChild(std::unique_ptr<TStreamable> child)
{
    // A child of another class is refused and freed by `child`.
    auto* pane = dynamic_cast<TMyPane*>(child.get());
    if (!pane)
        return nullptr;
    child.release();
    // The reader is filling the box: the pane takes its place without
    // squeezing the others; the box lays them out once the whole stream is in.
    pane->FOwner = this;
    // Its height is not stored: it starts with none and gets its share when
    // the box lays the panes out.
    pane->setGeometry(0, 0, width(), 0);
    // Makes AddPane skip the squeezing; the pane, still without height, gets a ratio of 0 for now.
    FLoading = true;
    pane->SetMySplitterBox(this);
    FLoading = false;
    pane->setParent(this);
    pane->show();
    return pane;
}

TStreamable* TMySplitterBox::FindStreamChild(const QString& name) const
{
    for (const auto& pane : FPanes)
        if (pane && pane->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return pane.data();
    return nullptr;
}

void TMySplitterBox::Loaded()
{
    AlignPanes();
}

// ---- The pane.

TMyPane::TMyPane(QWidget* owner)
    : QWidget(owner)
    , FOwner(owner)
{
    setAutoFillBackground(true);
    // The box's split cursor is for its bars only.
    setCursor(Qt::ArrowCursor);
}

TMyPane::~TMyPane()
{
    // Told that the pane is dying, the box drops it without giving it a new parent, then closes
    // the gap.
    if (FMySplitterBox)
        FMySplitterBox->RemovePane(this, true);
}

void TMyPane::UpdateSizeRatio()
{
    FSizeRatio = FMySplitterBox ? FMySplitterBox->SizeRatioOf(this) : 0.0;
}

void TMyPane::SetMySplitterBox(TMySplitterBox* box)
{
    if (box == FMySplitterBox)
        return;
    // The old box is left before the new one is joined, so a pane is on one list at a time;
    // RemovePane clears the link and AddPane sets it.
    if (FMySplitterBox)
        FMySplitterBox->RemovePane(this, false);
    if (box)
        box->AddPane(this);
}

void TMyPane::SetParentComponent(QWidget* parent)
{
    if (auto* box = qobject_cast<TMySplitterBox*>(parent))
        SetMySplitterBox(box);
    // Comes last and decides the parent, since leaving an old box may have handed the pane to its
    // owner. Qt hides a widget whose parent changes, so it has to be shown again.
    setParent(parent);
}

bool TMyPane::IsPropertyStored(const TPropertyInfo& property) const
{
    return property.Property.propertyIndex() >= QWidget::staticMetaObject.propertyCount();
}

// ---- The moving bar.

TSplitterCtrl::TSplitterCtrl(TMySplitterBox* box)
    : QWidget(box)
    , FBox(box)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse events pass through to the box, which runs the drag; the bar is just a picture of it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void TSplitterCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(FBox->SplitterMoveColor()));
}

void RegisterChartPaneClasses()
{
    // The stream reader makes objects by these names, so they must match the class names written
    // in the streams.
    RegisterStreamClass<TMySplitterBox>(QStringLiteral("TMySplitterBox"));
    RegisterStreamClass<TMyPane>(QStringLiteral("TMyPane"));
    RegisterStreamClass<TRatioHolder>(QStringLiteral("TRatioHolder"));
}
